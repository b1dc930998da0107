// How a reply quotes the plain lines of the earlier message.
#pragma once

#include <QChar>
#include <QString>

namespace vl {

// The quote prefix made from the sender's text by style.  N is the display
// name of the sender's first address, else that address, else (when the
// text does not parse as an address) the trimmed text itself.  An empty N
// gives ">".  Words are runs separated by ' ', '.' or '@':
//   0 quoteChar; 1 the first letter of N and the letter after every
//   separator, then quoteChar ("JK>"); 2 the first letter, then '>';
//   3 the first letter of the last word, then quoteChar; 4 N, then
//   quoteChar; 5 the first word, then quoteChar; 6 the last word, then
//   quoteChar.  Other styles give quoteChar.
QString MakeQuotePrefix(const QString& from, int style, QChar quoteChar);

// One plain line quoted: an empty line stays empty.  p is the first
// quoteChar of the line (none when the character before it is ':'); when
// quoteChar is '>', q is the first '<'.  Without p, or with q before p, the
// result is prefix + ' ' + line; otherwise one more quoteChar is inserted at
// p, so a quoted line gets one level deeper.
QString QuotePlainLine(const QString& line, QChar quoteChar, const QString& prefix);

}  // namespace vl
