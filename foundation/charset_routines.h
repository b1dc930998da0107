// Conversions between the program's Windows-1250 text and the charsets that
// mail and feeds arrive in.
//
// Texts are byte strings (QByteArray); a charset is named by its IANA name or
// alias.  Where a routine tests for one particular charset ("iso-8859-2",
// "utf-8") the name is compared exactly, case included; names handed to the
// charset lookup (named_charset.h) match case-insensitively.
//
// Failure contract, routine by routine:
//  - Utf8ToCharset and CharsetToWideString throw ECharsetError on a character
//    the target cannot hold or bytes the source charset does not allow;
//  - Utf8ToWindows1250, CharsetToUtf8, CharsetToWideStringSafe and the list
//    conversions (line by line) never throw: on failure they keep their input;
//  - an unknown charset name gives empty text from Utf8ToCharset,
//    CharsetToUtf8 and the two CharsetToWideString routines.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "foundation/named_charset.h"

namespace vl {

// Byte-table swaps of the six Polish letters whose codes differ (copies).
QByteArray IsoToWin1250(const QByteArray& text);
QByteArray Win1250ToIso(const QByteArray& text);

// The swaps above when charset is exactly "iso-8859-2", else the text as is.
QByteArray ConvertFromIso88592(const QByteArray& charset, const QByteArray& text);
QByteArray ConvertToIso88592(const QByteArray& charset, const QByteArray& text);

// UTF-8 text (decoded leniently, see LenientUtf8Decode) encoded in charset.
QByteArray Utf8ToCharset(const QByteArray& charset, const QByteArray& text);

// When charset is exactly "utf-8": the text in Windows-1250, or the text
// unchanged if it cannot be converted.  Any other charset: the text as is.
QByteArray Utf8ToWindows1250(const QByteArray& charset, const QByteArray& text);

// Utf8ToCharset applied to every line in place; a line that fails keeps its
// text and the others are still converted.
void Utf8ListToCharset(const QByteArray& charset, QList<QByteArray>& lines);

// Utf8ListToCharset to "windows-1250" when charset is exactly "utf-8".
void Utf8ListToWindows1250(const QByteArray& charset, QList<QByteArray>& lines);

// The text decoded from charset and encoded as UTF-8; on error the text as is.
QByteArray CharsetToUtf8(const QByteArray& charset, const QByteArray& text);

// The text decoded from charset (throws ECharsetError on invalid bytes).
QString CharsetToWideString(const QByteArray& charset, const QByteArray& text);

// As CharsetToWideString, but on error every byte widened as it is (Latin-1).
QString CharsetToWideStringSafe(const QByteArray& charset, const QByteArray& text);

// Lenient UTF-8 decoding: a byte that does not begin a valid sequence (and the
// first byte of a sequence cut off by the end of the text) becomes the
// character with that byte's code; characters beyond U+FFFF become a blank.
QString LenientUtf8Decode(const QByteArray& text);

}  // namespace vl
