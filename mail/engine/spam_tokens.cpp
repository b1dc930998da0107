/*
 * Reduces a text to lower-case words, and an HTML body to the lines a reader would see plus a
 * count of hiding tricks. For HTML one pass over the characters sorts them into text and tag
 * content, and each '>' hands the collected tag to Tag. Tag keeps the stack of backgrounds and
 * calls FontTag, which may switch hiding on; while it is on, Read drops the text it meets. The
 * flags gathered on the way are turned into the trick count only after the last line is flushed.
 */
#include "mail/engine/spam_tokens.h"

#include <stdexcept>

#include "foundation/html_routines.h"
#include "foundation/text_routines.h"
#include "mail/engine/colors_alike.h"
#include "mail/engine/html_entities.h"
#include "mail/engine/html_tags.h"

namespace vl {
namespace {

bool IsDeleted(QChar Ch) {
  static const QString kDeleted = QStringLiteral("\t!\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~\u201E\u201C\u201D\u02C7\u00B0");
  return kDeleted.contains(Ch);
}

// The value after Key and one more character: trimmed, a leading '"' and a
// leading "3D" (quoted-printable left-overs) dropped, up to the first blank,
// '"' or ';'.
QString ValueAfter(const QString& Tag, qsizetype Start) {
  QString value = Tag.mid(Start).trimmed();
  if (value.startsWith(u'"')) value.remove(0, 1);
  if (value.startsWith(QLatin1String("3D"))) value.remove(0, 2);
  qsizetype end = 0;
  while (end < value.size() && value[end] != u' ' && value[end] != u'"' && value[end] != u';') ++end;
  return value.left(end);
}

// Reads one document: the result, the hiding state and the background stack build up in the fields
// and are not reset, so each body needs a new reader.
class THtmlReader {
 public:
  THtmlReader(int ColorPercent, QChar FontMinSize) : percent_(ColorPercent), minSize_(FontMinSize) {}

  TSpamHtmlText Read(const QString& Html) {
    const QString upper = Html.toUpper();
    qsizetype start = upper.indexOf(QLatin1String("<BODY"));
    if (start < 0) {
      result_.Flags |= shfNoBody;
      if (upper.contains(QLatin1String("<STYLE"))) result_.Flags |= shfStyleWithoutBody;
      // With no body tag the scan covers the whole input from its first character.
      start = 0;
    }
    for (qsizetype i = start; i < Html.size(); ++i) {
      const QChar ch = Html[i];
      if (ch == u'<') {
        const QStringView rest = QStringView(upper).mid(i);
        // Decided at '<', where the coming tag can be looked at whole, and acted on at '>'. Only
        // these exact spellings match, so "<BR/>" ends no line.
        breakPending_ = rest.startsWith(u"<BR>") || rest.startsWith(u"</DIV>") || rest.startsWith(u"</P>") ||
                        rest.startsWith(u"</TR>");
        tag_.clear();
        inTag_ = true;
      } else if (ch == u'>') {
        if (breakPending_) FlushLine();
        inTag_ = false;
        Tag(tag_.trimmed().toUpper());
      } else if (inTag_) {
        tag_ += ch;
      } else if (ch != u'\r' && ch != u'\n' && !hidden_) {
        // Line breaks of the HTML source are dropped without leaving a blank; only the tags above
        // end a line.
        text_ += ch;
      }
    }
    // Text after the last line-breaking tag is still pending here.
    FlushLine();
    const std::uint8_t flags = result_.Flags;
    // Must follow the last flush, since a remote image counts only when Lines stayed empty. Flags
    // are bits, so ten IFRAMEs count once and the total is at most 4.
    result_.Tricks = ((flags & shfIFrame) ? 1 : 0) + ((flags & shfTinyText) ? 1 : 0) + ((flags & shfHiddenColor) ? 1 : 0) +
                     ((flags & shfRemoteImage) && result_.Lines.isEmpty() ? 1 : 0);
    return result_;
  }

 private:
  void FlushLine() {
    const QString line = DecodeHtmlEntities(text_).trimmed();
    if (!line.isEmpty()) result_.Lines.append(line);
    text_.clear();
  }

  // A colour that cannot be converted matches nothing, so an odd colour value never hides text.
  bool Alike(const QString& Color, const QString& Background) const {
    try {
      return ColorsAlike(HTMLColorToColor(Color), HTMLColorToColor(Background), percent_);
    } catch (const std::exception&) {
      return false;
    }
  }

  void Hide(TSpamHtmlFlag Flag) {
    hidden_ = true;
    result_.Flags |= Flag;
  }

  // Expects the tag trimmed and in upper case, as Read passes it. Under a WHITE background, "FONT
  // COLOR=WHITE" switches hiding on.
  void FontTag(const QString& T) {
    const qsizetype color = T.indexOf(QLatin1String("COLOR"));
    // The last background belongs to the innermost BODY or TABLE; before the first of these there
    // is nothing to compare with. The 6 skips "COLOR" and the character after it.
    if (color >= 0 && !backgrounds_.isEmpty() && Alike(ValueAfter(T, color + 6), backgrounds_.last())) {
      Hide(shfHiddenColor);
    }
    const QLatin1String keyword = T.startsWith(QLatin1String("FONT")) ? QLatin1String("SIZE") : QLatin1String("FONT-SIZE");
    const qsizetype size = T.indexOf(keyword);
    if (size >= 0) {
      QString value = T.mid(size + 5).trimmed();
      if (value.startsWith(u'"')) value.remove(0, 1);
      if (value.startsWith(QLatin1String("3D"))) value.remove(0, 2);
      const qsizetype px = value.indexOf(QLatin1String("PX"));
      if (px >= 0) value = value.left(px).trimmed();
      value = ValueAfter(value, 0);
      // Compares characters, not numbers: with a minimum of '2', "FONT SIZE=1" hides its text,
      // while "10" and "+1" are too long to match.
      if (value.size() == 1 && value[0] >= u'0' && value[0] <= minSize_) Hide(shfTinyText);
    }
    QStringList items;
    SplitTagItems(T, u' ', items);
    if (items.isEmpty() || items.first() != u"FONT") return;
    for (const QString& item : items) {
      QString name;
      QString style;
      SplitAttribute(item, name, style);
      if (name != u"STYLE") continue;
      // Drops the first and last character, taking the closing quote to match the opening one.
      if (style.size() >= 2 && (style.startsWith(u'"') || style.startsWith(u'\''))) style = style.mid(1, style.size() - 2);
      for (const QString& declaration : style.split(u';')) {
        const QString property = declaration.section(u':', 0, 0).trimmed();
        const QString value = declaration.section(u':', 1).trimmed();
        if (property != u"FONT-SIZE" || value.isEmpty()) continue;
        bool letter = false;
        for (QChar ch : value) letter = letter || IsPolishLetter(ch);
        bool number = false;
        // The whole value must be a number: "4" hides the text, "4PT" does not convert.
        const double points = value.toDouble(&number);
        if (!letter && number && points < 5) Hide(shfTinyText);
      }
      // Only the first STYLE attribute of the tag is looked at.
      break;
    }
  }

  void Tag(const QString& T) {
    if (T.startsWith(QLatin1String("IFRAME"))) result_.Flags |= shfIFrame;
    if (T.startsWith(QLatin1String("IMG ")) || T.contains(QLatin1String("SRC=\"HTTP://")) ||
        T.contains(QLatin1String("SRC=3D\"HTTP://")) || T.contains(QLatin1String("BACKGROUND=\"HTTP://"))) {
      result_.Flags |= shfRemoteImage;
    }
    // Hiding is one switch, not a stack: the first "/FONT" or "/P" ends it, even inside an outer
    // hidden font.
    if (T == u"/FONT" || T == u"/P") hidden_ = false;
    if (T == u"/BODY" || T == u"/TABLE") {
      if (!tags_.isEmpty()) tags_.removeLast();
      // The check lets a closing tag without an opening one pass by.
      if (!backgrounds_.isEmpty()) backgrounds_.removeLast();
    }
    if (T.contains(QLatin1String("FONT")) || T.contains(QLatin1String("P STYLE"))) FontTag(T);
    const bool body = T.contains(QLatin1String("BODY")) && !T.contains(QLatin1String("/BODY"));
    const bool table = T.contains(QLatin1String("TABLE")) && !T.contains(QLatin1String("/TABLE"));
    if (body || table) {
      const qsizetype bgcolor = T.indexOf(QLatin1String("BGCOLOR"));
      tags_.append(body ? QStringLiteral("BODY") : QStringLiteral("TABLE"));
      // A BODY or TABLE that names no colour counts as white, whatever surrounds it.
      backgrounds_.append(bgcolor >= 0 ? ValueAfter(T, bgcolor + 8) : QStringLiteral("WHITE"));
    }
  }

  int percent_;
  QChar minSize_;
  TSpamHtmlText result_;
  QString text_;
  QString tag_;
  bool inTag_ = false;
  bool hidden_ = false;
  bool breakPending_ = false;
  QStringList tags_;
  // Innermost last; its last entry is what font colours are compared with.
  QStringList backgrounds_;
};

}  // namespace

// Deleting before splitting rejoins words broken up by signs: "w.o.r.d" becomes "word". "a-b 12 c"
// leaves just "ab", since the digits vanish and "c" is too short.
QStringList SpamWords(const QString& Text) {
  QString kept;
  kept.reserve(Text.size());
  for (QChar ch : Text) {
    if (!IsDeleted(ch)) kept += ch;
  }
  const QString lower = kept.toLower();
  QStringList words;
  qsizetype start = -1;
  // Runs one step past the end and treats that as a blank, so a word that ends the text is closed
  // too.
  for (qsizetype i = 0; i <= lower.size(); ++i) {
    const bool blank = i == lower.size() || lower[i].isSpace();
    if (!blank && start < 0) start = i;
    if (blank && start >= 0) {
      if (i - start > 1) words.append(lower.mid(start, i - start));
      start = -1;
    }
  }
  return words;
}

TSpamHtmlText ReadSpamHtml(const QString& Html, int ColorPercent, QChar FontMinSize) {
  return THtmlReader(ColorPercent, FontMinSize).Read(Html);
}

}  // namespace vl
