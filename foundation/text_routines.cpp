/*
 * Tests, trims, splits and joins texts and verifies the check digits of two Polish numbers. The
 * routines depend on their arguments alone, and the public ones build on a few shared character
 * tests: one definition of a trimmable character serves both trimming and the blank test, and one
 * digit test guards the arithmetic of both number checks. Results come back as new texts or views,
 * except that the two splitting routines append to a list the caller owns.
 */
#include "foundation/text_routines.h"

#include <array>

#include <QStringDecoder>

#include "foundation/vl_types.h"

namespace vl {
namespace {

// A no-break space (U+00A0) lies above the limit, so it is neither trimmed nor counted as blank.
bool IsTrimmable(QChar ch) { return ch.unicode() <= u' '; }

// Expects '0' to '9' and does not check: 'A' would give 17. Both callers run IsDigitsOnly first.
int DigitValue(QChar ch) { return ch.unicode() - u'0'; }

bool IsWordStartAfter(QChar previous) {
  switch (previous.unicode()) {
    case u' ':
    case u',':
    case u'-':
    case u'.':
    case u'_':
      return true;
    default:
      return false;
  }
}

}  // namespace

QStringView TrimBlanks(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsTrimmable(text[begin])) ++begin;
  while (end > begin && IsTrimmable(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

QString TrimBlanks(const QString& text) {
  const QStringView trimmed = TrimBlanks(QStringView(text));
  // The view points into text, so the difference of the addresses is the offset: "  ab " gives
  // offset 2 and size 2. A null view has no address to measure from and counts as offset 0.
  return text.mid(trimmed.isNull() ? 0 : trimmed.data() - text.constData(), trimmed.size());
}

bool IsBlank(const QString& text) {
  for (QChar ch : text)
    if (!IsTrimmable(ch)) return false;
  return true;
}

bool IsDigitChar(QChar ch) { return ch.unicode() >= u'0' && ch.unicode() <= u'9'; }

bool IsDigitsOnly(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar ch : text)
    if (!IsDigitChar(ch)) return false;
  return true;
}

bool IsPolishLetter(QChar ch) {
  static const QString kLetters = QStringLiteral("ABCĆDEFGHIJKLŁMNOÓPQRSŚTUVWXYZŹŻ");
  return kLetters.contains(ch.toUpper());
}

bool IsSevenBitText(const QByteArray& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) & 0x80u) return false;
  return true;
}

bool IsUtf8Text(const QByteArray& text) {
  if (text.isEmpty()) return false;
  // Stateless makes a sequence cut off at the end count as an error instead of being held back for
  // a further call.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
  // The conversion runs when the result is assigned to a QString, so hasError means something only
  // after this line.
  const QString decoded = decoder.decode(text);
  return !decoder.hasError() && !decoded.isEmpty();
}

QString FirstWord(const QString& text) {
  const qsizetype blank = text.indexOf(u' ');
  return blank < 0 ? text : text.left(blank);
}

QString PhoneDigits(const QString& phone) {
  QString digits;
  for (QChar ch : phone) {
    if (IsDigitChar(ch)) digits.append(ch);
    else if (ch == u'+') digits.append(u"00");
  }
  return digits;
}

QString ReplaceControlChars(const QString& text) {
  QString out = text;
  for (QChar& ch : out)
    if (ch.unicode() < 32) ch = u'_';
  return out;
}

QString CapitalizeWords(const QString& text) {
  QString out = text;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const bool start = i == 0 || IsWordStartAfter(text[i - 1]);
    out[i] = start ? text[i].toUpper() : text[i].toLower();
  }
  return out;
}

QString JoinNameParts(const QString& first, const QString& second, const QString& separator, bool parenthesize) {
  if (IsBlank(second)) return first;
  QString result;
  if (!first.isEmpty()) result = first + separator;
  result += parenthesize ? QStringLiteral("(") + second + QStringLiteral(")") : second;
  return result;
}

void SplitString(const QString& text, const QString& separator, QStringList& list) {
  qsizetype start = 0;
  if (!separator.isEmpty()) {
    for (qsizetype found = text.indexOf(separator, start); found >= 0; found = text.indexOf(separator, start)) {
      // Emptiness is tested before trimming: with separator ";" the text "a;;b" gives "a", "b",
      // while "a; ;b" gives "a", "", "b".
      if (found > start) list.append(TrimBlanks(text.mid(start, found - start)));
      start = found + separator.size();
    }
  }
  const QString rest = TrimBlanks(text.mid(start));
  if (!rest.isEmpty()) list.append(rest);
}

void SplitByChar(const QString& text, QStringList* list, QChar separator) {
  if (list == nullptr) throw EVelmoError(QStringLiteral("Lista nie została zdefiniowana"));
  qsizetype start = 0;
  for (qsizetype found = text.indexOf(separator, start); found >= 0; found = text.indexOf(separator, start)) {
    // With ';' as separator, "a;b;" gives "a" and "b", but "a;b" gives only "a".
    list->append(text.mid(start, found - start));
    start = found + 1;
  }
}

bool IsValidPESEL(const QString& text) {
  if (IsBlank(text)) return true;
  if (text.size() != 11 || !IsDigitsOnly(text)) return false;
  // These weights are the usual 1, 3, 7, 9 taken from 10, so the remainder is the check digit
  // itself with no final subtraction. For "00000000017" the sum is 1 * 7 = 7, which matches the
  // last digit.
  static constexpr std::array<int, 10> kWeights = {9, 7, 3, 1, 9, 7, 3, 1, 9, 7};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += kWeights[static_cast<std::size_t>(i)] * DigitValue(text[i]);
  return sum % 10 == DigitValue(text[10]);
}

bool IsValidNIP(const QString& text) {
  QString digits = text;
  digits.remove(QChar(0x2013));
  if (IsBlank(digits)) return true;
  if (digits.size() != 10 || !IsDigitsOnly(digits)) return false;
  static constexpr std::array<int, 9> kWeights = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += kWeights[static_cast<std::size_t>(i)] * DigitValue(digits[i]);
  // For "0000000017" the sum is 1 * 7 = 7 and 7 % 11 = 7, the last digit.
  return sum % 11 == DigitValue(digits[9]);
}

}  // namespace vl
