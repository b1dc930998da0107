// Small stateless routines on text: tests on characters and texts, splitting
// and joining, Title Case, phone digits and the checks of the Polish personal
// identification number (PESEL) and tax number (NIP).
//
// Text is QString unless the routine is about bytes (IsSevenBitText,
// IsUtf8Text).  "Trimmed" means leading and trailing characters up to and
// including the blank (U+0000..U+0020) removed.  Case changes are Unicode's,
// so Polish letters change case too.  All routines are thread-safe and
// allocate only their results.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

namespace vl {

// The text with leading and trailing blanks and control characters removed.
QString TrimBlanks(const QString& text);
// The same, as a view of the text.
QStringView TrimBlanks(QStringView text);

// True when nothing but blanks and control characters is in the text.
bool IsBlank(const QString& text);

bool IsDigitChar(QChar ch);

// True when every character is '0'..'9'; false for empty text.
bool IsDigitsOnly(const QString& text);

// The upper-cased character is one of "ABCĆDEFGHIJKLŁMNOÓPQRSŚTUVWXYZŹŻ"
// (Ą, Ę and Ń are deliberately not in the set).
bool IsPolishLetter(QChar ch);

// No byte has its top bit set; true for empty text.
bool IsSevenBitText(const QByteArray& text);

// Not empty and decodes as valid UTF-8 to a non-empty text (ASCII counts).
bool IsUtf8Text(const QByteArray& text);

// The text before the first ' ', or the whole text.
QString FirstWord(const QString& text);

// Only the digits, in order, with every '+' written as "00".
QString PhoneDigits(const QString& phone);

// Same length; every character below U+0020 replaced by '_'.
QString ReplaceControlChars(const QString& text);

// Title Case: upper case at the start and after ' ', ',', '-', '.', '_',
// lower case elsewhere.
QString CapitalizeWords(const QString& text);

// first + separator + second (or "(" + second + ")" when parenthesize); the
// separator only when first is not empty; just first when second is blank.
QString JoinNameParts(const QString& first, const QString& second, const QString& separator, bool parenthesize);

// Appends the trimmed parts of text between occurrences of separator (case
// sensitive, any length).  Empty parts are skipped, parts of blanks are
// appended as empty lines, the rest after the last separator is appended when
// it is not blank.  The list is not cleared.  An empty separator splits
// nothing: the trimmed text is appended when not blank.
void SplitString(const QString& text, const QString& separator, QStringList& list);

// Appends every part that is followed by separator, untrimmed, empty parts
// included; the part after the last separator is not appended.  Throws
// EVelmoError("Lista nie została zdefiniowana") when list is null.
void SplitByChar(const QString& text, QStringList* list, QChar separator);

// Blank text is valid; otherwise 11 digits with the PESEL check digit.
bool IsValidPESEL(const QString& text);

// En dashes (U+2013) are removed first; blank text is valid; otherwise 10
// digits with the NIP check digit (a remainder of 10 never matches).
bool IsValidNIP(const QString& text);

}  // namespace vl
