#include "foundation/html_routines.h"

#include <array>
#include <stdexcept>
#include <utility>

#include <QByteArray>

namespace vl {
namespace {

// The standard light desktop scheme, by system colour index, as 0xRRGGBB.
constexpr std::array<std::uint32_t, 31> kSystemColors = {
    0xC8C8C8,  // scroll bar
    0x000000,  // desktop background
    0x99B4D1,  // active caption
    0xBFCDDB,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xF4F7FC,  // inactive border
    0xABABAB,  // application workspace
    0x3399FF,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x434E54,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3-D dark shadow
    0xE3E3E3,  // 3-D light
    0x000000,  // tooltip text
    0xFFFFE1,  // tooltip background
    0x000000,  // (unused)
    0x0066CC,  // hot-tracked item
    0xB9D1EA,  // active caption gradient
    0xD7E4F2,  // inactive caption gradient
    0x3399FF,  // menu highlight
    0xF0F0F0,  // menu bar
};

// Red, green and blue of a colour value, system colours resolved.
void ColorComponents(std::int32_t color, int& red, int& green, int& blue) {
  const auto value = static_cast<std::uint32_t>(color);
  if ((value >> 24) == 0xFF) {
    const std::uint32_t index = value & 0xFF;
    const std::uint32_t rgb = index < kSystemColors.size() ? kSystemColors[index] : 0;
    red = static_cast<int>((rgb >> 16) & 0xFF);
    green = static_cast<int>((rgb >> 8) & 0xFF);
    blue = static_cast<int>(rgb & 0xFF);
    return;
  }
  red = static_cast<int>(value & 0xFF);
  green = static_cast<int>((value >> 8) & 0xFF);
  blue = static_cast<int>((value >> 16) & 0xFF);
}

constexpr std::array<std::pair<const char16_t*, const char16_t*>, 16> kHTMLColorNames = {{
    {u"black", u"#000000"},
    {u"green", u"#008000"},
    {u"silver", u"#C0C0C0"},
    {u"lime", u"#00FF00"},
    {u"gray", u"#808080"},
    {u"olive", u"#808000"},
    {u"white", u"#FFFFFF"},
    {u"yellow", u"#FFFF00"},
    {u"maroon", u"#800000"},
    {u"navy", u"#000080"},
    {u"red", u"#FF0000"},
    {u"blue", u"#0000FF"},
    {u"purple", u"#800080"},
    {u"teal", u"#008080"},
    {u"fuchsia", u"#FF00FF"},
    {u"aqua", u"#00FFFF"},
}};

// Value of a hexadecimal digit, -1 for any other character.
int HexDigit(QChar ch) {
  const char16_t c = ch.unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The byte written by two hexadecimal digits at text[at], text[at + 1].
int HexByte(const QString& text, qsizetype at) {
  const int high = HexDigit(text[at]);
  const int low = HexDigit(text[at + 1]);
  if (high < 0 || low < 0) throw std::invalid_argument("not an HTML colour: " + text.toStdString());
  return high * 16 + low;
}

// Index of the first start tag "<" + name (a whole tag name: followed by '>',
// '/' or a blank), or -1.
qsizetype FindStartTag(const QString& html, QStringView name) {
  const QString opening = QLatin1Char('<') + name.toString();
  for (qsizetype at = html.indexOf(opening, 0, Qt::CaseInsensitive); at >= 0;
       at = html.indexOf(opening, at + 1, Qt::CaseInsensitive)) {
    const qsizetype after = at + opening.size();
    if (after == html.size()) return at;
    const QChar next = html[after];
    if (next == QLatin1Char('>') || next == QLatin1Char('/') || next.isSpace()) return at;
  }
  return -1;
}

// Position just behind the first '>' at or after `from`; the end when none.
qsizetype BehindTagEnd(const QString& html, qsizetype from) {
  const qsizetype close = html.indexOf(QLatin1Char('>'), from);
  return close < 0 ? html.size() : close + 1;
}

}  // namespace

QString ColorToHTML(std::int32_t color) {
  int red = 0;
  int green = 0;
  int blue = 0;
  ColorComponents(color, red, green, blue);
  return QStringLiteral("#%1%2%3")
      .arg(red, 2, 16, QLatin1Char('0'))
      .arg(green, 2, 16, QLatin1Char('0'))
      .arg(blue, 2, 16, QLatin1Char('0'))
      .toUpper();
}

std::int32_t HTMLColorToColor(const QString& text) {
  QString value = text.toLower();
  if (value.isEmpty()) return 0;
  if (value == u"transparent") return kColorNone;
  for (const auto& [name, hex] : kHTMLColorNames) {
    if (value == name) {
      value = QString::fromUtf16(hex);
      break;
    }
  }
  if (value.size() < 7) throw std::invalid_argument("not an HTML colour: " + text.toStdString());
  const int red = HexByte(value, 1);
  const int green = HexByte(value, 3);
  const int blue = HexByte(value, 5);
  return red | (green << 8) | (blue << 16);
}

QString InsertIntoHead(const QString& html, const QString& text) {
  const qsizetype head = FindStartTag(html, u"HEAD");
  if (head >= 0) {
    QString result = html;
    return result.insert(BehindTagEnd(html, head), text);
  }
  const QString block = QStringLiteral("<HEAD>") + text + QStringLiteral("</HEAD>");
  const qsizetype root = FindStartTag(html, u"HTML");
  if (root >= 0) {
    QString result = html;
    return result.insert(BehindTagEnd(html, root), block);
  }
  return block + html;
}

bool RemoveHTMLTag(const QString& tagText, QString& html) {
  if (tagText.isEmpty()) return false;
  const qsizetype at = html.indexOf(QLatin1Char('<') + tagText, 0, Qt::CaseInsensitive);
  if (at < 0) return false;
  html.remove(at, BehindTagEnd(html, at) - at);
  return true;
}

QString FileURLToPath(const QString& url) {
  static const QString kPrefix = QStringLiteral("file://");
  if (!url.startsWith(kPrefix, Qt::CaseInsensitive)) return QString();
  QString rest = url.mid(kPrefix.size());
  if (rest.startsWith(QStringLiteral("localhost/"), Qt::CaseInsensitive)) rest.remove(0, 9);
  if (!rest.startsWith(QLatin1Char('/'))) return QString();
  return QString::fromUtf8(QByteArray::fromPercentEncoding(rest.toUtf8()));
}

}  // namespace vl
