/*
 * Both conversions are thin calls into the body code; PlainTextToHTML passes UTF-8 line bytes
 * because its composer is labelled "utf-8", and the two must match.
 */
#include "mail/engine/html_text_conversion.h"

#include "mail/engine/html_to_plain.h"
#include "mail/engine/msg_body.h"
#include "mail/engine/text_lines.h"

namespace vl {

void HTMLToPlainText(QString& text) { text = HtmlBodyToPlainText(text); }

QString PlainTextToHTML(const QString& text) {
  TMsgBody composer;
  composer.CharSet = "utf-8";
  for (const QString& line : SplitTextLines(text)) composer.Body.append(line.toUtf8());
  return composer.BuildHTMLText().join(QStringLiteral("\r\n"));
}

}  // namespace vl
