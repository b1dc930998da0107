/*
 * Collects content lines in one growing text, escaping and folding them on the way. AddText and
 * AddValue first remove line breaks from the value and then pass through Add, which folds;
 * AddVerbatim bypasses both steps.
 */
#include "interchange/ical_lines.h"

namespace vl {
namespace {

constexpr int kMaxOctets = 75;
const QString kLineEnd = QStringLiteral("\r\n");

int Utf8Octets(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

QString WithCrLf(const QString& text) {
  QString result = text;
  // Reducing every break to LF first keeps a CR LF pair from becoming two line ends.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  return result.replace(u'\n', kLineEnd);
}

}  // namespace

QString EscapeICalText(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (ch == u'\\' || ch == u';' || ch == u',') {
      result += u'\\';
      result += ch;
    } else if (ch == u'\r' || ch == u'\n') {
      result += QStringLiteral("\\n");
      // A CR LF pair is one break, so its LF is skipped after the "\n" has been written.
      if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      result += ch;
    }
  }
  return result;
}

void TICalLines::Add(const QString& line) {
  int octets = 0;
  for (qsizetype i = 0; i < line.size();) {
    // A surrogate pair is measured and copied as one character, so a fold cannot split it.
    const bool pair = line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate();
    const qsizetype units = pair ? 2 : 1;
    const int size = Utf8Octets(pair ? QChar::surrogateToUcs4(line[i], line[i + 1]) : line[i].unicode());
    if (octets + size > kMaxOctets) {
      Text_ += kLineEnd + u' ';
      // The blank that opens the new piece is already counted: 200 ASCII characters become pieces
      // of 75, 74 and 51.
      octets = 1;
    }
    Text_ += QStringView(line).mid(i, units);
    octets += size;
    i += units;
  }
  Text_ += kLineEnd;
}

void TICalLines::AddText(const QString& name, const QString& value) { Add(name + u':' + EscapeICalText(value)); }

void TICalLines::AddValue(const QString& name, const QString& value) {
  QString oneLine = value;
  Add(name + u':' + oneLine.replace(u'\r', u' ').replace(u'\n', u' '));
}

void TICalLines::AddVerbatim(const QString& lines) {
  Text_ += WithCrLf(lines);
  if (!Text_.endsWith(kLineEnd)) Text_ += kLineEnd;
}

}  // namespace vl
