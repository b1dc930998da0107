/*
 * Rewrites the inline references of an HTML document to file URLs and returns the result as lines.
 * PointInlineParts collects the usable pairs, splits the document at the first "<BODY" and treats
 * the halves differently: PointHead replaces "cid:" references as plain text, while PointBody
 * walks from tag to tag and has PointTag rebuild each one. Both ask the same TInlinePartFinder,
 * and both keep in pos the first character not yet copied to the result.
 */
#include "mail/engine/inline_parts.h"

#include <algorithm>

#include <QList>
#include <QUrl>

#include "mail/engine/html_entities.h"
#include "mail/engine/html_tags.h"
#include "mail/engine/inline_part_finder.h"
#include "mail/engine/text_lines.h"

namespace vl {
namespace {

QList<TInlinePart> PlainParts(const QString& folder, const QStringList& files, const QStringList& contentIds) {
  QString base = QString(folder).replace(u'\\', u'/');
  if (!base.isEmpty() && !base.endsWith(u'/')) base += u'/';
  QList<TInlinePart> parts;
  const qsizetype count = std::min(files.size(), contentIds.size());
  for (qsizetype i = 0; i < count; ++i) {
    if (!IsPlainPartName(files[i]) || contentIds[i].isEmpty()) continue;
    const QString url = QUrl::fromLocalFile(base + files[i]).toString(QUrl::FullyEncoded);
    parts.append({files[i], contentIds[i], EscapeHtml(url)});
  }
  return parts;
}

QString PointHead(const QString& head, const TInlinePartFinder& parts) {
  QString result;
  qsizetype pos = 0;
  for (qsizetype cid = head.indexOf(u"cid:", 0, Qt::CaseInsensitive); cid >= 0;
       cid = head.indexOf(u"cid:", cid + 4, Qt::CaseInsensitive)) {
    // A Content-ID may itself contain "cid:"; such a hit lies in text that has already been
    // replaced.
    if (cid < pos) continue;
    const int index = parts.ContentIdAt(head, cid + 4);
    if (index < 0) continue;
    const TInlinePart& part = parts[index];
    // A quote just before the reference counts as enclosing it: url("cid:x") keeps its own quotes,
    // url(cid:x) receives new ones.
    const bool quoted = cid > 0 && (head[cid - 1] == u'"' || head[cid - 1] == u'\'');
    result += QStringView(head).mid(pos, cid - pos);
    result += quoted ? part.Url : u'"' + part.Url + u'"';
    pos = cid + 4 + part.ContentId.size();
  }
  result += QStringView(head).mid(pos);
  return result;
}

QString PointTag(const QString& tagText, const TInlinePartFinder& parts) {
  QStringList items;
  SplitTagItems(tagText, u' ', items);
  if (items.isEmpty()) return QStringLiteral("<>");
  const QString name = items.takeFirst();
  for (QString& item : items) {
    QString attribute;
    QString value;
    SplitAttribute(item, attribute, value);
    const int index = parts.NamedBy(value);
    if (index >= 0) item = attribute + QStringLiteral("=\"") + parts[index].Url + u'"';
  }
  return u'<' + JoinTagItems(name, items) + u'>';
}

bool StartsTag(const QString& text, qsizetype lt) {
  if (lt + 1 >= text.size()) return false;
  const QChar next = text[lt + 1];
  return (next.unicode() < 0x80 && next.isLetter()) || next == u'/' || next == u'!' || next == u'?';
}

// The '>' that ends the tag opened at lt, outside double-quoted values; -1
// when the text ends first.
qsizetype TagEnd(const QString& text, qsizetype lt) {
  // A quote opens a value only directly after '='. In <a title="x>y"> the first '>' is therefore
  // skipped, while a stray quote elsewhere cannot hide the end of the tag.
  bool quoted = false;
  for (qsizetype i = lt + 1; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (quoted) {
      if (ch == u'"') quoted = false;
    } else if (ch == u'"' && text[i - 1] == u'=') {
      quoted = true;
    } else if (ch == u'>') {
      return i;
    }
  }
  return -1;
}

QString PointBody(const QString& body, const TInlinePartFinder& parts) {
  QString result;
  qsizetype pos = 0;
  for (qsizetype lt = body.indexOf(u'<'); lt >= 0; lt = body.indexOf(u'<', lt + 1)) {
    if (lt < pos || !StartsTag(body, lt)) continue;
    const qsizetype gt = TagEnd(body, lt);
    // Without a closing '>' the rest is no tag and is copied unchanged below.
    if (gt < 0) break;
    result += QStringView(body).mid(pos, lt - pos);
    result += PointTag(body.mid(lt + 1, gt - lt - 1), parts);
    pos = gt + 1;
  }
  result += QStringView(body).mid(pos);
  return result;
}

}  // namespace

bool IsPlainPartName(const QString& name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
         !name.contains(QChar(0));
}

QStringList PointInlineParts(const QString& document, const QString& folder, const QStringList& files,
                             const QStringList& contentIds) {
  const QList<TInlinePart> parts = PlainParts(folder, files, contentIds);
  QString text = document;
  // With no usable part the tags are not rebuilt; the document is only split into lines.
  if (!parts.isEmpty()) {
    const TInlinePartFinder finder(parts);
    // When "<BODY" is missing, -1 becomes 0: the head is empty and the whole document is handled
    // tag by tag.
    const qsizetype body = std::max<qsizetype>(document.indexOf(u"<BODY", 0, Qt::CaseInsensitive), 0);
    text = PointHead(document.left(body), finder) + PointBody(document.mid(body), finder);
  }
  return SplitTextLines(text);
}

}  // namespace vl
