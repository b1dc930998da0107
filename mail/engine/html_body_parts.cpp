/*
 * Splits an HTML body into a head part and a list of body pieces by locating tags as text, without
 * building a tree. SplitHtmlBody first normalises a copy of the body, then picks the end of the
 * head, and lets BodyPieces cut what follows. BodyPieces in turn draws its cut positions from
 * BodyTagScanner, whose position must only move forward.
 */
#include "mail/engine/html_body_parts.h"

#include "foundation/html_routines.h"
#include "mail/engine/html_tags.h"

namespace vl {
namespace {

// Text in front of "<HTML" (but no META) belongs to the body.
void MoveLeadingTextIntoBody(QString& text) {
  const qsizetype html = text.indexOf(u"<HTML", 0, Qt::CaseInsensitive);
  // Zero means nothing stands in front, and a negative value means there is no such tag.
  if (html <= 0) return;
  if (text.indexOf(u"<BODY", html, Qt::CaseInsensitive) < 0) return;
  const QString lead = text.left(html);
  if (lead.contains(u"<META", Qt::CaseInsensitive)) return;
  text.remove(0, html);
  // Searched again because the removal shifted every position; the check above ensures that a BODY
  // tag is still there.
  const THtmlTagSpan body = FindHTMLTag(QStringLiteral("BODY"), text);
  text.insert(body.end, lead);
}

// The positions of the next tags starting "<BODY" and "</BODY", each found
// once and searched again only when passed.
class BodyTagScanner {
 public:
  explicit BodyTagScanner(const QString& text) : text_(text) {}

  // The next BODY tag at or after pos; false when none is left.
  bool Next(qsizetype pos, THtmlTagSpan& span, bool& opening) {
    Refresh(open_, QStringLiteral("BODY"), pos);
    Refresh(close_, QStringLiteral("/BODY"), pos);
    if (open_.start < 0 && close_.start < 0) return false;
    opening = close_.start < 0 || (open_.start >= 0 && open_.start < close_.start);
    span = opening ? open_ : close_;
    return true;
  }

 private:
  void Refresh(THtmlTagSpan& span, const QString& name, qsizetype pos) {
    // A start of -2 means not searched yet, -1 that none is left, which is final. Only a passed
    // hit triggers a new search, so a tag kind that is absent costs one scan, not one per piece.
    if (span.start == -2 || (span.start >= 0 && span.start < pos)) span = FindHTMLTag(name, text_, pos);
  }

  const QString& text_;
  THtmlTagSpan open_{-2, -2};
  THtmlTagSpan close_{-2, -2};
};

// "a<BODY>b</BODY>c" gives "a", "<HR>", "b", "c".
QStringList BodyPieces(const QString& rest) {
  QStringList pieces;
  auto add = [&pieces](const QString& piece) {
    if (!piece.isEmpty()) pieces.append(piece);
  };
  BodyTagScanner scanner(rest);
  qsizetype pos = 0;
  THtmlTagSpan span;
  bool opening = false;
  while (scanner.Next(pos, span, opening)) {
    add(rest.mid(pos, span.start - pos));
    if (opening) add(QStringLiteral("<HR>"));
    pos = span.end;
  }
  add(rest.mid(pos));
  return pieces;
}

}  // namespace

THtmlBodyParts SplitHtmlBody(const QString& body, const QString& metaTags) {
  QString text = body;
  // Must run before the HTML tags are removed, since it finds the leading text by the position of
  // "<HTML".
  MoveLeadingTextIntoBody(text);
  RemoveHTMLTag(QStringLiteral("!DOCTYPE HTML"), text);
  RemoveEveryHTMLTag(QStringLiteral("HTML"), text);
  RemoveEveryHTMLTag(QStringLiteral("/HTML"), text);

  THtmlBodyParts parts;
  THtmlTagSpan headEnd = FindHTMLTag(QStringLiteral("BODY"), text);
  if (headEnd.start < 0) headEnd = FindHTMLTag(QStringLiteral("/HEAD"), text);
  if (headEnd.start < 0) {
    parts.Pieces = BodyPieces(text);
    return parts;
  }
  QString head = text.left(headEnd.end);
  RemoveEveryHTMLTag(QStringLiteral("META"), head);
  parts.HasHead = true;
  // False when the head was ended by "</HEAD", the fallback used for a text without a BODY tag.
  parts.HeadHasBody = FindHTMLTag(QStringLiteral("BODY"), head).start >= 0;
  parts.Head = InsertIntoHead(head, metaTags);
  parts.Pieces = BodyPieces(text.mid(headEnd.end));
  return parts;
}

}  // namespace vl
