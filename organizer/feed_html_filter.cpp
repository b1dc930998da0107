/*
 * Reduces HTML to a few tags by writing a new string instead of editing the input. One pass splits
 * the input into text, which is decoded and escaped again, and markup, from which kept tags are
 * written anew by name, with a checked href for links. A stack of open tags keeps the output
 * properly nested. SafeWebLink decides which addresses pass, and also serves callers that have a
 * bare link.
 */
#include "organizer/feed_html_filter.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QUrl>

#include "mail/engine/html_entities.h"

namespace vl {
namespace {

constexpr std::array<QStringView, 8> kKeptTags = {u"p", u"br", u"b", u"strong", u"i", u"em", u"u", u"a"};
constexpr std::array<QStringView, 2> kDroppedContents = {u"script", u"style"};

// The colon and hyphen count as part of a name, so "p:x" is one unknown tag and not a "p", and
// "data-href" is not taken for "href".
bool IsNameChar(QChar ch) { return ch.isLetterOrNumber() || ch == u'-' || ch == u'_' || ch == u':'; }

// One tag of the input: its lower-case name, whether it is an end tag, and
// its attribute text.
struct TTag {
  QString Name;
  bool End = false;
  QString Attributes;
};

// The value of attribute name in the attribute text (quoted or not), or a
// null string when absent.
QString AttributeValue(const QString& attributes, QStringView name) {
  qsizetype at = 0;
  const qsizetype size = attributes.size();
  while (at < size) {
    while (at < size && !IsNameChar(attributes[at])) ++at;
    const qsizetype start = at;
    while (at < size && IsNameChar(attributes[at])) ++at;
    const QString attribute = attributes.mid(start, at - start).toLower();
    while (at < size && attributes[at].isSpace()) ++at;
    // An attribute without a value is passed over, and the scan goes on with the next name.
    if (at >= size || attributes[at] != u'=') continue;
    ++at;
    while (at < size && attributes[at].isSpace()) ++at;
    qsizetype valueStart = at;
    qsizetype valueEnd = at;
    if (at < size && (attributes[at] == u'"' || attributes[at] == u'\'')) {
      const QChar quote = attributes[at];
      valueStart = at + 1;
      valueEnd = attributes.indexOf(quote, valueStart);
      // A value whose quote is never closed runs to the end of the text; the index then lies past
      // the end, which stops the loop.
      if (valueEnd < 0) valueEnd = size;
      at = valueEnd + 1;
    } else {
      while (at < size && !attributes[at].isSpace()) ++at;
      valueEnd = at;
    }
    if (attribute == name) return attributes.mid(valueStart, valueEnd - valueStart);
  }
  return QString();
}

class THtmlFilter {
 public:
  explicit THtmlFilter(const QString& html) : Html_(html) {}

  QString Run() {
    const qsizetype size = Html_.size();
    // Start of the text not yet written; it is flushed when markup is found and once more after
    // the loop.
    qsizetype text = 0;
    qsizetype at = 0;
    while (at < size) {
      if (Html_[at] != u'<') {
        ++at;
        continue;
      }
      TTag tag;
      const qsizetype end = ReadMarkup(at, tag);
      if (end < 0) {  // a "<" that opens no markup is text
        ++at;
        continue;
      }
      WriteText(Html_.mid(text, at - text));
      at = end;
      if (!tag.End && std::find(kDroppedContents.begin(), kDroppedContents.end(), tag.Name) != kDroppedContents.end())
        at = SkipContents(at, tag.Name);
      text = at;
      // Comments and declarations come back without a name and leave nothing in the output.
      if (!tag.Name.isEmpty()) WriteTag(tag);
    }
    WriteText(Html_.mid(text));
    while (!Open_.empty()) CloseTop();
    return Out_;
  }

 private:
  // Reads the markup that starts at "<": a tag (filled in), a comment or a
  // declaration (tag left without a name).  The index after it, the end of
  // the text when it is not closed, or -1 when "<" starts no markup.
  qsizetype ReadMarkup(qsizetype at, TTag& tag) const {
    const qsizetype size = Html_.size();
    qsizetype next = at + 1;
    if (Html_.mid(next, 3) == u"!--") {
      const qsizetype close = Html_.indexOf(u"-->", next + 3);
      return close < 0 ? size : close + 3;
    }
    if (next < size && (Html_[next] == u'!' || Html_[next] == u'?')) {
      const qsizetype close = Html_.indexOf(u'>', next);
      return close < 0 ? size : close + 1;
    }
    if (next < size && Html_[next] == u'/') {
      tag.End = true;
      ++next;
    }
    if (next >= size || !Html_[next].isLetter()) return -1;
    const qsizetype nameStart = next;
    while (next < size && IsNameChar(Html_[next])) ++next;
    tag.Name = Html_.mid(nameStart, next - nameStart).toLower();
    // The attributes run to the ">" outside quotes.
    const qsizetype attributesStart = next;
    // Null outside quotes, otherwise the quote that must close the value. In <a title="x>y"> the
    // first ">" therefore does not end the tag.
    QChar quote;
    while (next < size && (!quote.isNull() || Html_[next] != u'>')) {
      if (quote.isNull() && (Html_[next] == u'"' || Html_[next] == u'\'')) {
        quote = Html_[next];
      } else if (Html_[next] == quote) {
        quote = QChar();
      }
      ++next;
    }
    tag.Attributes = Html_.mid(attributesStart, next - attributesStart);
    return next < size ? next + 1 : size;
  }

  // Returns the index after the matching end tag. Without one the rest of the input is dropped, so
  // script text cannot show up as description text.
  qsizetype SkipContents(qsizetype at, const QString& name) const {
    const qsizetype close = Html_.indexOf(QStringLiteral("</") + name, at, Qt::CaseInsensitive);
    if (close < 0) return Html_.size();
    const qsizetype end = Html_.indexOf(u'>', close);
    return end < 0 ? Html_.size() : end + 1;
  }

  void WriteText(const QString& text) {
    // Decoding first avoids double escaping: "&amp;" becomes "&" and then "&amp;" again, and
    // "&lt;b&gt;" remains visible text instead of a tag.
    if (!text.isEmpty()) Out_ += EscapeHtml(DecodeHtmlEntities(text));
  }

  void WriteTag(const TTag& tag) {
    if (std::find(kKeptTags.begin(), kKeptTags.end(), tag.Name) == kKeptTags.end()) return;
    if (tag.End) {
      const auto open = std::find(Open_.rbegin(), Open_.rend(), tag.Name);
      if (open == Open_.rend()) return;
      while (Open_.back() != tag.Name) CloseTop();
      CloseTop();
      return;
    }
    // BR has no end tag, so it must not go on the stack.
    if (tag.Name == u"br") {
      Out_ += QStringLiteral("<br>");
      return;
    }
    if (tag.Name == u"a") {
      // The href is decoded before the check, so a scheme spelled with entities is judged by what
      // it really says.
      const QString link = SafeWebLink(DecodeHtmlEntities(AttributeValue(tag.Attributes, u"href")));
      // A refused or nested link is not pushed, but its text is still written. The first "</a>"
      // then closes the outer link, if one is open.
      if (link.isEmpty() || std::find(Open_.begin(), Open_.end(), tag.Name) != Open_.end()) return;
      Out_ += QStringLiteral("<a href=\"") + EscapeHtml(link) + QStringLiteral("\">");
    } else {
      Out_ += u'<' + tag.Name + u'>';
    }
    Open_.push_back(tag.Name);
  }

  void CloseTop() {
    Out_ += QStringLiteral("</") + Open_.back() + u'>';
    Open_.pop_back();
  }

  // Only a reference: the caller's string must outlive the filter.
  const QString& Html_;
  QString Out_;
  // Names of the tags written but not yet closed, innermost last.
  std::vector<QString> Open_;
};

}  // namespace

QString SafeWebLink(const QString& link) {
  const QString trimmed = link.trimmed();
  for (const QChar ch : trimmed) {
    if (ch.unicode() <= 0x20 || ch.unicode() == 0x7F || ch.category() == QChar::Other_Control) return QString();
    if (ch == u'<' || ch == u'>' || ch == u'"' || ch == u'\\') return QString();  // never part of an address
  }
  // The scheme is tested on the text itself, so relative addresses and other schemes are refused
  // before QUrl parses anything.
  if (!trimmed.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) &&
      !trimmed.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
    return QString();
  const QUrl url(trimmed);
  if (!url.isValid() || url.host().isEmpty()) return QString();
  return trimmed;
}

QString FilterFeedHtml(const QString& html) { return THtmlFilter(html).Run(); }

}  // namespace vl
