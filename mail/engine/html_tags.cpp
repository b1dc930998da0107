/*
 * Finds, edits and takes apart HTML tags by plain text search, without parsing the document.
 * FindHTMLTag underlies the functions that read, replace or remove a tag, while FindNextTag is the
 * stricter search used for walking over links. A tag's inner text goes through SplitTagItems and
 * SplitAttribute to be examined, and through JoinTagItems to be written back. The editing
 * functions build a new string and assign it at the end, or insert into the given text in place.
 */
#include "mail/engine/html_tags.h"

#include <algorithm>

#include "foundation/text_routines.h"
#include "mail/engine/html_entities.h"

namespace vl {
namespace {

// The text between '<' and '>' of a tag span.
QString TagText(const QString& html, const THtmlTagSpan& span) {
  // A tag cut off by the end of the text has no '>' to drop. For "<B x>" the span is 0 to 5 and
  // the result is "B x".
  const bool closed = span.end <= html.size() && span.end > span.start && html[span.end - 1] == u'>';
  return html.mid(span.start + 1, span.end - span.start - 1 - (closed ? 1 : 0));
}

bool IsTagNameEnd(QChar ch) {
  return ch == u' ' || ch == u'/' || ch == u'>' || ch == u'\t' || ch == u'\r' || ch == u'\n';
}

}  // namespace

THtmlTagSpan FindHTMLTag(const QString& name, const QString& html, qsizetype from) {
  THtmlTagSpan span;
  // Matches by prefix only, so the name "A" also finds "<ABBR"; FindNextTag checks where the name
  // ends.
  span.start = html.indexOf(u'<' + name, from, Qt::CaseInsensitive);
  if (span.start < 0) return span;
  const qsizetype close = html.indexOf(u'>', span.start);
  // The end is one past the '>', or the end of the text for an unclosed tag, so callers can cut or
  // insert there directly.
  span.end = close < 0 ? html.size() : close + 1;
  return span;
}

qsizetype RemoveEveryHTMLTag(const QString& name, QString& html) {
  QString result;
  qsizetype count = 0;
  qsizetype pos = 0;
  // html stays unchanged during the loop, which keeps pos and the spans valid and avoids shifting
  // the tail for each removed tag.
  for (THtmlTagSpan span = FindHTMLTag(name, html); span.start >= 0; span = FindHTMLTag(name, html, pos)) {
    result += QStringView(html).mid(pos, span.start - pos);
    pos = span.end;
    ++count;
  }
  if (count == 0) return 0;
  result += QStringView(html).mid(pos);
  html = result;
  return count;
}

void RemoveIFrames(QString& html) {
  static const QString kClose = QStringLiteral("</IFRAME>");
  QString result;
  qsizetype pos = 0;
  bool changed = false;
  // Once no end tag is left after a frame, none is left after a later one.
  bool closeLeft = true;
  for (THtmlTagSpan span = FindHTMLTag(QStringLiteral("IFRAME"), html); span.start >= 0;
       span = FindHTMLTag(QStringLiteral("IFRAME"), html, pos)) {
    result += QStringView(html).mid(pos, span.start - pos);
    const qsizetype close = closeLeft ? html.indexOf(kClose, span.end, Qt::CaseInsensitive) : -1;
    closeLeft = close >= 0;
    // Without an end tag only the opening tag goes and the text after it stays; with one,
    // "a<IFRAME>b</IFRAME>c" becomes "ac".
    pos = close < 0 ? span.end : close + kClose.size();
    changed = true;
  }
  if (!changed) return;
  result += QStringView(html).mid(pos);
  html = result;
}

bool LooksLikeHTML(const QString& text) {
  const QString upper = text.toUpper();
  return (upper.contains(u"<HTML") && upper.contains(u"</HTML")) ||
         (upper.contains(u"<BODY") && upper.contains(u"</BODY"));
}

QString GetHTMLTag(const QString& name, const QString& html) {
  const THtmlTagSpan span = FindHTMLTag(name, html);
  return span.start < 0 ? QString() : TagText(html, span);
}

void SetHTMLTag(const QString& name, const QString& attributes, QString& html) {
  const QString tag = u'<' + name + u' ' + attributes + u'>';
  const THtmlTagSpan span = FindHTMLTag(name, html);
  if (span.start >= 0) {
    html.replace(span.start, span.end - span.start, tag);
    return;
  }
  const THtmlTagSpan body = FindHTMLTag(QStringLiteral("BODY"), html);
  // A tag that is not present yet goes right after the BODY tag; without a BODY tag html is left
  // as it was.
  if (body.start >= 0) html.insert(body.end, tag);
}

void SetHTMLAttribute(QStringList& items, const QString& name, const QString& value) {
  const QString item = name + QStringLiteral("=\"") + EscapeHtml(value) + u'"';
  for (QString& existing : items) {
    if (existing.startsWith(name, Qt::CaseInsensitive)) {
      // Replaced in its place, so the order of the other items is kept.
      existing = item;
      return;
    }
  }
  items.append(item);
}

bool HTMLHasImages(const QStringList& lines) {
  // Joined so that a tag broken over several lines is still seen whole.
  const QString text = lines.join(QStringLiteral("\r\n"));
  if (text.contains(u"<IMG", Qt::CaseInsensitive)) return true;
  const QString body = GetHTMLTag(QStringLiteral("BODY"), text);
  if (body.isEmpty()) return false;
  QStringList items;
  SplitTagItems(body, u' ', items);
  for (const QString& item : items) {
    QString name;
    QString value;
    SplitAttribute(item, name, value);
    if (name.startsWith(u"BACKGROUND", Qt::CaseInsensitive)) return true;
  }
  return false;
}

// Walks over the A tags with two positions: position is the tag being looked at, copied the end of
// the text already moved to result. Text is copied only when a tag changes, so untouched tags keep
// their exact spacing.
void RemoveLinkTargets(QStringList& lines) {
  const QString text = lines.join(QStringLiteral("\r\n"));
  QString result;
  qsizetype copied = 0;  // text before this is in result
  qsizetype position = 0;
  QString tagText;
  while (FindNextTag(QStringLiteral("A"), text, position, tagText)) {
    QStringList items;
    SplitTagItems(tagText, u' ', items);
    const QString name = items.isEmpty() ? QString() : items.takeFirst();
    const qsizetype before = items.size();
    items.removeIf([](const QString& item) {
      QString itemName;
      QString value;
      SplitAttribute(item, itemName, value);
      return itemName.compare(u"target", Qt::CaseInsensitive) == 0;
    });
    // tagText lacks the '<' and the '>', hence the 2.
    const qsizetype length = tagText.size() + 2;
    if (items.size() != before) {
      result += QStringView(text).mid(copied, position - copied);
      result += u'<' + JoinTagItems(name, items) + u'>';
      copied = position + length;
    }
    // Needed for progress, since FindNextTag would return the same tag again from an unchanged
    // position.
    position += length;
  }
  result += QStringView(text).mid(copied);
  // A rebuilt tag has its line breaks turned into blanks, so there can be fewer lines than before.
  lines = result.split(QStringLiteral("\r\n"));
}

// Cuts at the separator outside quoted values: FONT FACE="Arial CE" SIZE=2 split at blanks gives
// FONT, FACE="Arial CE" and SIZE=2. Empty items are dropped, so runs of separators count as one.
void SplitTagItems(const QString& text, QChar separator, QStringList& items) {
  const bool breaksSeparate = separator == u' ';  // line breaks read as blanks
  qsizetype start = 0;
  auto flush = [&](qsizetype end) {
    QString item = TrimBlanks(text.mid(start, end - start));
    if (!item.isEmpty()) items.append(item.replace(u'\r', u' ').replace(u'\n', u' '));
    start = end + 1;
  };
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (quoted) {
      // A quote opens a value only directly after '=', so a stray quote elsewhere does not swallow
      // the separators behind it.
      if (ch == u'"') quoted = false;
    } else if (ch == u'"' && i > 0 && text[i - 1] == u'=') {
      quoted = true;
    } else if (ch == separator || (breaksSeparate && (ch == u'\r' || ch == u'\n'))) {
      flush(i);
    }
  }
  flush(text.size());
}

void SplitAttribute(const QString& item, QString& name, QString& value) {
  // Cut at the first '=', so a value may hold more of them: HREF="a?b=c" keeps "a?b=c" whole,
  // quotes included.
  const qsizetype equals = item.indexOf(u'=');
  if (equals < 0) {
    name = item;
    value.clear();
  } else {
    name = item.left(equals);
    value = item.mid(equals + 1);
  }
  if (name.startsWith(u'"')) name.remove(0, 1);
  // Drops the '/' of a self-closing tag that stuck to the last quoted value.
  if (value.startsWith(u'"') && value.endsWith(u"\"/")) value.chop(1);
}

void SplitStyleItem(const QString& item, QString& name, QString& value) {
  // Only the first colon divides, so "a:b:c" gives the name "a" and the value "b:c".
  const qsizetype colon = item.indexOf(u':');
  name = TrimBlanks(colon < 0 ? item : item.left(colon));
  value = colon < 0 ? QString() : TrimBlanks(item.mid(colon + 1));
  if (name.startsWith(u'"')) name.remove(0, 1);
}

QString JoinTagItems(const QString& name, const QStringList& items) {
  QString result = name;
  for (const QString& item : items) result += u' ' + item;
  return result;
}

void FixFontNbsp(QStringList& lines) {
  for (QString& line : lines) {
    // Works line by line, so a sequence broken across two lines is not changed.
    line.replace(QStringLiteral("</FONT>&nbsp;</DIV>"), QStringLiteral("&nbsp;</FONT></DIV>"), Qt::CaseInsensitive);
  }
}

void TrimAllLines(QStringList& lines) {
  for (QString& line : lines) line = TrimBlanks(line);
}

// position is both input and output: the search starts there, and on success it holds the index of
// the '<'. When nothing is found, position and tagText keep their old values.
bool FindNextTag(const QString& name, const QString& text, qsizetype& position, QString& tagText) {
  qsizetype from = std::max<qsizetype>(position, 0);
  for (;;) {
    const qsizetype start = text.indexOf(u'<' + name, from, Qt::CaseInsensitive);
    if (start < 0) return false;
    const qsizetype nameEnd = start + 1 + name.size();
    // Rejects longer names that merely begin with this one; an empty name accepts any '<'.
    if (!name.isEmpty() && nameEnd < text.size() && !IsTagNameEnd(text[nameEnd])) {
      from = start + 1;
      continue;
    }
    const qsizetype close = text.indexOf(u'>', start);
    // Without a '>' here there is none further on either, so no later tag could be complete.
    if (close < 0) return false;
    position = start;
    tagText = text.mid(start + 1, close - start - 1);
    return true;
  }
}

QString InsertHTMLBody(const QString& document, const QString& fragment) {
  QString inner = fragment;
  const THtmlTagSpan body = FindHTMLTag(QStringLiteral("BODY"), fragment);
  if (body.start >= 0) {
    const qsizetype close = fragment.indexOf(QStringLiteral("</BODY>"), body.end, Qt::CaseInsensitive);
    inner = close < 0 ? QString() : fragment.mid(body.end, close - body.end);
  }
  const qsizetype end = document.indexOf(QStringLiteral("</BODY>"), 0, Qt::CaseInsensitive);
  // With no place to insert, the whole fragment is appended, its own BODY tags included.
  if (end < 0) return document + fragment;
  QString result = document;
  result.insert(end, inner);
  return result;
}

}  // namespace vl
