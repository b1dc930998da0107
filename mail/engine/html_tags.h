// Reading and rewriting small pieces of HTML text: tags, their attribute
// items and style items, link targets, images, the body of a document.
//
// A "tag starting '<' + Name" is the first place where '<' + Name occurs,
// compared without regard to case (so "<B" also finds "<BODY"); the tag runs
// to the first '>' after it, or to the end of the text when there is none.
// Texts are Unicode.  Stateless and thread-safe.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// Where the first tag starting '<' + name at or after from lies: start is its
// '<' (-1 when there is none), end is one past its '>' (the end of the text
// when it has none).
struct THtmlTagSpan {
  qsizetype start = -1;
  qsizetype end = -1;
};
THtmlTagSpan FindHTMLTag(const QString& name, const QString& html, qsizetype from = 0);

// Removes every tag starting '<' + name; answers how many.
qsizetype RemoveEveryHTMLTag(const QString& name, QString& html);

// Removes every span from a tag starting "<IFRAME" through the next
// "</IFRAME>" (any case); an IFRAME without one loses only its own tag.
void RemoveIFrames(QString& html);

// The upper-cased text contains "<HTML" and "</HTML", or "<BODY" and "</BODY".
bool LooksLikeHTML(const QString& text);

// The text inside the first tag starting '<' + name, from after '<' up to
// before its '>' (name included); empty when there is none.
QString GetHTMLTag(const QString& name, const QString& html);

// Rewrites the first tag starting '<' + name as '<' + name + ' ' +
// attributes + '>'; without one, inserts that tag right after the first tag
// starting "<BODY" (nothing changes when there is none either).
void SetHTMLTag(const QString& name, const QString& attributes, QString& html);

// The first item starting with name (any case) becomes name + "=\"" + value +
// "\"", else that item is appended; the value is escaped (html_entities.h
// EscapeHtml), so it cannot leave its quotes.
void SetHTMLAttribute(QStringList& items, const QString& name, const QString& value);

// The first tag starting "<BODY" has an item whose name starts with
// "BACKGROUND" (any case), or the upper-cased text contains "<IMG".
bool HTMLHasImages(const QStringList& lines);

// Every "target" item is removed from the <A> tags of the text (other tags
// untouched).  A rewritten tag is one line.
void RemoveLinkTargets(QStringList& lines);

// The tag text split at separator into trimmed, non-empty items; CR and LF
// read as blanks; a double-quoted value after '=' stays whole, separators
// inside it included.  Items are appended to the list.
void SplitTagItems(const QString& text, QChar separator, QStringList& items);

// Split at the first '=': a leading '"' of the name is dropped, a value that
// starts with '"' and ends with "\"/" loses the '/'.  No '=': the item is the
// name and the value empty.  Quotes of the value are kept.
void SplitAttribute(const QString& item, QString& name, QString& value);

// Split at the first ':', both halves trimmed (a leading '"' of the name
// dropped); no ':': the trimmed item is the name.
void SplitStyleItem(const QString& item, QString& name, QString& value);

// name followed by ' ' + item for each item.
QString JoinTagItems(const QString& name, const QStringList& items);

// "</FONT>&nbsp;</DIV>" (any case) becomes "&nbsp;</FONT></DIV>" in every line.
void FixFontNbsp(QStringList& lines);

// Trims every line (characters up to U+0020).
void TrimAllLines(QStringList& lines);

// The next tag of that name (name followed by a blank, '/', '>' or a line
// break; any case) or, with an empty name, the next tag of any kind, from
// position on: position becomes the index of its '<' and tagText the text
// between '<' and the following '>'.  False, with both unchanged, when there
// is no such tag with a closing '>'.
bool FindNextTag(const QString& name, const QString& text, qsizetype& position, QString& tagText);

// The fragment put into the document: the fragment's inner text is what lies
// between the end of its first tag starting "<BODY" and its "</BODY>" (empty
// without "</BODY>"), or the whole fragment without a BODY tag.  It goes right
// before the document's "</BODY>" (any case); a document without one gets the
// whole fragment appended.
QString InsertHTMLBody(const QString& document, const QString& fragment);

}  // namespace vl
