// Small routines on HTML text and colours shared by the HTML editor, the HTML
// viewer and the mail engine: colour <-> "#RRGGBB", putting text into a
// document's head, cutting out one tag, and the local path of a file: URL.
//
// Colours are the program's 32-bit colour values: red in the low byte, then
// green, then blue (RGBColor in settings_types.h).  A value whose top byte is
// FFh names a system colour by its low byte (the desktop's window, button
// face, highlight ... colours) and is resolved to the standard light desktop
// scheme; kColorNone means "no colour".
//
// Tag and element names are matched without regard to case (positions are
// those of the text as given, whatever its case).  The routines are stateless
// and thread-safe.
#pragma once

#include <cstdint>

#include <QString>

namespace vl {

inline constexpr std::int32_t kColorNone = 0x1FFFFFFF;

// "#" + red, green and blue as two upper-case hexadecimal digits each; system
// colours are resolved first.  The top byte of other values is ignored.
QString ColorToHTML(std::int32_t color);

// The colour of an HTML colour text.  The text is lower-cased; empty text
// gives 0 (black), "transparent" kColorNone, and the 16 HTML 4.01 colour names
// (black, green, silver, lime, gray, olive, white, yellow, maroon, navy, red,
// blue, purple, teal, fuchsia, aqua) their colours.  Otherwise characters 2-3,
// 4-5 and 6-7 are read as the red, green and blue bytes in hexadecimal (the
// first character is not checked, anything after the seventh is ignored).
// Throws std::invalid_argument when those six characters are missing or not
// hexadecimal digits.
std::int32_t HTMLColorToColor(const QString& text);

// html with text put into its head:
// - when html has a HEAD start tag ("<HEAD" followed by '>', '/' or a blank),
//   text goes right behind the first '>' from there (at the end when none);
// - else, when it has an HTML start tag, "<HEAD>" + text + "</HEAD>" goes
//   right behind that tag's '>' (at the end when none);
// - else the result is "<HEAD>" + text + "</HEAD>" + html.
QString InsertIntoHead(const QString& html, const QString& text);

// Cuts the first occurrence of "<" + tagText (compared without regard to case,
// so tagText may hold the start of an attribute list) from its '<' through the
// first '>' behind it, or through the end when there is none.  False, with
// html unchanged, when there is no such occurrence or tagText is empty.
bool RemoveHTMLTag(const QString& tagText, QString& html);

// The local path of a "file:" URL: the "file://" prefix (any case) and an
// authority "localhost" are removed, the leading "/" of the path kept, and
// every %XX sequence decoded (the bytes read as UTF-8).  "file:///tmp/a%23b"
// gives "/tmp/a#b".  A URL of another host, or not beginning with "file://",
// gives empty text.  Nothing else of the path is interpreted ('?' and '#' are
// part of the name).
QString FileURLToPath(const QString& url);

}  // namespace vl
