#include "mail/engine/html_text_conversion.h"

#include <QRegularExpression>

#include "mail/engine/html_to_plain.h"
#include "mail/engine/msg_body.h"

namespace vl {

void HTMLToPlainText(QString& text) { text = HtmlBodyToPlainText(text); }

QString PlainTextToHTML(const QString& text) {
  TMsgBody composer;
  composer.CharSet = "utf-8";
  static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
  for (const QString& line : text.split(kLineBreak)) composer.Body.append(line.toUtf8());
  return composer.BuildHTMLText().join(QStringLiteral("\r\n"));
}

}  // namespace vl
