/*
 * Turns plain text into HTML in which URLs or e-mail addresses are links. LinkifyURLs and
 * LinkifyEmails each hand Linkify a pattern and a callback that builds target and label from a
 * match; Linkify does the scanning, escaping and joining. The patterns are function-local statics,
 * built on first use and shared by later calls.
 */
#include "mail/engine/link_decorator.h"

#include <functional>

#include "mail/engine/html_entities.h"

namespace vl {
namespace {

QRegularExpression Compiled(const QString& pattern) {
  QRegularExpression expression(pattern);
  expression.optimize();  // compiled once, before any thread shares it
  return expression;
}

struct TLink {
  QString target;
  QString label;
};

// The text with every match of pattern replaced by the link makeLink gives.
QString Linkify(const QString& text, const QRegularExpression& pattern, THtmlEscaper escape, bool* linked,
                const std::function<TLink(const QRegularExpressionMatch&)>& makeLink) {
  // Matching runs on the raw text and each piece is escaped afterwards. Escaping first would turn
  // the '&' of a query into an entity that the pattern would then take into the target.
  QString result;
  qsizetype pos = 0;
  bool any = false;
  QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    if (match.capturedLength() == 0) continue;
    any = true;
    const TLink link = makeLink(match);
    result += escape(text.mid(pos, match.capturedStart() - pos));
    result += QStringLiteral("<a href=\"") + EscapeHtml(link.target) + QStringLiteral("\">") + escape(link.label) +
              QStringLiteral("</a>");
    pos = match.capturedEnd();
  }
  result += escape(text.mid(pos));
  // Written on both outcomes, so the caller need not preset it.
  if (linked != nullptr) *linked = any;
  return result;
}

}  // namespace

const QRegularExpression& URLPattern() {
  static const QRegularExpression pattern = Compiled(
      QStringLiteral(R"((?i)((FILE|FTP|GOPHER|HTTP|HTTPS)://|www\.)([\w\d\-]+(\.[\w\d\-]+)+)(:\d\d?\d?\d?\d?)?)"
                     R"((((/[%+\w\d\-\\\.~,]*)+)*)(\?[^\s]*)?(#[\w\d\-%+]+)?)"));
  return pattern;
}

const QRegularExpression& EmailPattern() {
  static const QRegularExpression pattern = Compiled(QStringLiteral(
      R"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+(\?[^\s=&]+=[^\s=&]+(&[^\s=&]+=[^\s=&]+)*)?)"));
  return pattern;
}

QString LinkifyURLs(const QString& text, int pieces, THtmlEscaper escape, bool* linked) {
  return Linkify(text, URLPattern(), escape, linked, [pieces](const QRegularExpressionMatch& match) {
    const bool www = match.captured(1).compare(u"www.", Qt::CaseInsensitive) == 0;
    TLink link;
    link.target = www ? QStringLiteral("http://") + match.captured(0) : match.captured(0);
    if (pieces & lpScheme) link.label += www ? QStringLiteral("http://") : match.captured(1);
    if (pieces & lpHost) link.label += www ? match.captured(1) + match.captured(3) : match.captured(3);
    if (pieces & lpPort) link.label += match.captured(5);
    if (pieces & lpPath) link.label += match.captured(6);
    // The anchor, group 10, has no piece of its own: it stays in the target but does not show in
    // the label.
    if (pieces & lpQuery) link.label += match.captured(9);
    return link;
  });
}

QString LinkifyEmails(const QString& text, THtmlEscaper escape, bool* linked) {
  return Linkify(text, EmailPattern(), escape, linked, [](const QRegularExpressionMatch& match) {
    // An optional "?name=value" tail belongs to the match, so it appears in both target and label.
    return TLink{QStringLiteral("mailto:") + match.captured(0), match.captured(0)};
  });
}

}  // namespace vl
