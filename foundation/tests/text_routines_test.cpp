// Character tests, splitting and joining, Title Case, phone digits and the
// PESEL and NIP checks.
#include "foundation/text_routines.h"

#include <gtest/gtest.h>

#include "foundation/vl_types.h"

namespace vl {
namespace {

// Every number that differs from `number` in exactly one digit.
QStringList OneDigitNeighbours(const QString& number) {
  // Nine replacements for each position: "12" would give 02, 22, 32 and so on to 92, then 10, 11,
  // 13 and so on to 19, 18 strings in all. An empty number gives an empty list, so callers assert
  // the size before they loop over the result.
  QStringList neighbours;
  for (qsizetype i = 0; i < number.size(); ++i) {
    for (char16_t d = u'0'; d <= u'9'; ++d) {
      // Without the skip the list would hold the original number nine positions over and more, and
      // the callers' EXPECT_FALSE would fail on a valid number.
      if (number[i] == QChar(d)) continue;
      QString changed = number;
      changed[i] = QChar(d);
      neighbours.append(changed);
    }
  }
  return neighbours;
}

// The number passes the public PESEL rule: weights 1, 3, 7, 9 repeated over the first ten digits
// give 101, the remainder by 10 is 1, and 10 - 1 is the last digit, 9. None of the weights shares
// a factor with 10, so a change in a single digit always shifts the sum to another remainder.
TEST(Pesel, ValidNumberAndEveryOneDigitNeighbourIsInvalid) {
  const QString valid = QStringLiteral("44051401359");
  EXPECT_TRUE(IsValidPESEL(valid));
  const QStringList neighbours = OneDigitNeighbours(valid);
  // Eleven digits times nine replacements. ASSERT stops the test here, because a loop over a short
  // or empty list would pass without having checked much.
  ASSERT_EQ(neighbours.size(), 99);
  for (const QString& n : neighbours) EXPECT_FALSE(IsValidPESEL(n)) << n.toStdString();
}

TEST(Pesel, ShapeRules) {
  // Blank input counts as valid, both empty and all spaces. A caller that requires a number has to
  // test for blank separately.
  EXPECT_TRUE(IsValidPESEL(QString()));
  EXPECT_TRUE(IsValidPESEL(QStringLiteral("   ")));
  EXPECT_FALSE(IsValidPESEL(QStringLiteral("4405140135")));     // ten digits
  EXPECT_FALSE(IsValidPESEL(QStringLiteral("440514013590")));   // twelve digits
  EXPECT_FALSE(IsValidPESEL(QStringLiteral(" 44051401359")));   // blanks are not removed
  EXPECT_FALSE(IsValidPESEL(QStringLiteral("4405140135a")));
}

// With the NIP weights 6, 5, 7, 2, 3, 4, 5, 6, 7 the first nine digits give 42 + 30 + 56 + 10 + 24
// + 42 = 204, and 204 modulo 11 is 6, the last digit. Since 11 is prime, altering one digit always
// alters the remainder.
TEST(Nip, ValidNumberAndEveryOneDigitNeighbourIsInvalid) {
  const QString valid = QStringLiteral("7680002466");
  EXPECT_TRUE(IsValidNIP(valid));
  const QStringList neighbours = OneDigitNeighbours(valid);
  ASSERT_EQ(neighbours.size(), 90);
  for (const QString& n : neighbours) EXPECT_FALSE(IsValidNIP(n)) << n.toStdString();
}

TEST(Nip, EnDashesAreStrippedButHyphensAndBlanksAreNot) {
  // The separators here are en dashes (U+2013), which look much like the hyphens two lines below.
  // Retyping the literal with a plain minus key would turn the expectation round.
  EXPECT_TRUE(IsValidNIP(QStringLiteral("768–000–24–66")));
  EXPECT_TRUE(IsValidNIP(QStringLiteral("–––")));  // nothing left: blank
  EXPECT_FALSE(IsValidNIP(QStringLiteral("768-000-24-66")));
  EXPECT_FALSE(IsValidNIP(QStringLiteral("768 000 24 66")));
  // The same number as above with its last digit raised from 6 to 7: after the dashes are gone the
  // check digit still has to match.
  EXPECT_FALSE(IsValidNIP(QStringLiteral("768–000–24–67")));
  EXPECT_TRUE(IsValidNIP(QString()));
}

TEST(Nip, RemainderTenNeverMatches) {
  // 5 * 2 = 10: the weighted sum leaves 10, which no check digit can match.
  for (char16_t last = u'0'; last <= u'9'; ++last)
    EXPECT_FALSE(IsValidNIP(QStringLiteral("020000000") + QChar(last)));
}

TEST(CharacterTests, DigitsPolishLettersAndSevenBit) {
  EXPECT_TRUE(IsDigitChar(u'0'));
  EXPECT_TRUE(IsDigitChar(u'9'));
  EXPECT_FALSE(IsDigitChar(u'a'));
  EXPECT_FALSE(IsDigitChar(QChar(0x0661)));  // Arabic-Indic one is not '0'..'9'
  // Empty text is not "digits only", although no character in it breaks the rule. The seven-bit
  // test further down treats empty input the other way and accepts it.
  EXPECT_FALSE(IsDigitsOnly(QString()));
  EXPECT_TRUE(IsDigitsOnly(QStringLiteral("0123")));
  EXPECT_FALSE(IsDigitsOnly(QStringLiteral("12 3")));

  // The accepted set is not the Polish alphabet: plain q passes, while ą, ę and ń fail in both
  // cases. Code that relies on the name alone would misjudge those letters.
  for (QChar ch : QStringLiteral("łóqŁÓQćśźżAz")) EXPECT_TRUE(IsPolishLetter(ch)) << QString(ch).toStdString();
  for (QChar ch : QStringLiteral("ąęńĄĘŃ1 -")) EXPECT_FALSE(IsPolishLetter(ch)) << QString(ch).toStdString();

  EXPECT_TRUE(IsSevenBitText(QByteArray()));
  // 0x7F is the highest value that fits in seven bits, so it marks the upper edge of the accepted
  // range; the two bytes of é in the next check lie above it.
  EXPECT_TRUE(IsSevenBitText(QByteArray("plain\x7f")));
  EXPECT_FALSE(IsSevenBitText(QByteArray("caf\xC3\xA9")));
}

TEST(CharacterTests, Utf8Detection) {
  // Empty input is reported as not UTF-8, whereas pure ASCII is, being a subset of it. A caller
  // that picks a decoder by this answer must expect "no" for an empty text.
  EXPECT_FALSE(IsUtf8Text(QByteArray()));
  EXPECT_TRUE(IsUtf8Text(QByteArray("ascii")));
  EXPECT_TRUE(IsUtf8Text(QStringLiteral("żółw").toUtf8()));
  // 0xBF is a continuation byte in UTF-8 and cannot open a character, so the text is refused at
  // its first byte.
  EXPECT_FALSE(IsUtf8Text(QByteArray("\xBF\xF3\xB3w")));  // "żółw" in Windows-1250
  // 0xC5 announces a two-byte character, and the second byte never comes.
  EXPECT_FALSE(IsUtf8Text(QByteArray("ab\xC5")));         // cut off at the end
  EXPECT_FALSE(IsUtf8Text(QByteArray("\xC0\xAF")));       // overlong
}

TEST(Blank, OnlyBlanksAndControlCharacters) {
  EXPECT_TRUE(IsBlank(QString()));
  EXPECT_TRUE(IsBlank(QStringLiteral(" \t\r\n")));
  EXPECT_FALSE(IsBlank(QStringLiteral(" x ")));
  EXPECT_FALSE(IsBlank(QString(QChar(0x00A0))));  // a no-break space is text
}

TEST(SmallTransformations, FirstWordPhoneDigitsControlCharacters) {
  EXPECT_EQ(FirstWord(QStringLiteral("Jan Kowalski")), QStringLiteral("Jan"));
  EXPECT_EQ(FirstWord(QStringLiteral("Jan")), QStringLiteral("Jan"));
  // The word ends at the first blank and nothing is trimmed beforehand, so a leading blank leaves
  // an empty word.
  EXPECT_EQ(FirstWord(QStringLiteral(" Jan")), QString());
  // The plus sign becomes 00 and the other non-digits vanish: 00, 48, 22, 1, 2 join to 00482212.
  EXPECT_EQ(PhoneDigits(QStringLiteral("+48 (22) 1-2")), QStringLiteral("00482212"));
  EXPECT_EQ(PhoneDigits(QStringLiteral("tel.")), QString());
  // The space after \x1f matters to the compiler: a hex escape runs on as long as hex digits
  // follow, and c is one.
  const QString withControls = QStringLiteral("a\tb\x01\x1f c");
  const QString replaced = ReplaceControlChars(withControls);
  EXPECT_EQ(replaced, QStringLiteral("a_b__ c"));
  // One underscore replaces one control character, so positions in the text stay the same.
  EXPECT_EQ(replaced.size(), withControls.size());
}

TEST(CapitalizeWords, TitleCaseAfterSeparatorsWithPolishLetters) {
  struct Case {
    QString in, out;
  };
  // A letter is raised at the start and after a blank, hyphen, underscore, dot or comma; the rest
  // are lowered. A slash is no separator, hence the small j in "Święty/jan".
  const Case cases[] = {
      {QStringLiteral("jan-KOWALSKI nowak_x"), QStringLiteral("Jan-Kowalski Nowak_X")},
      {QStringLiteral("łukasz ŻÓŁTOWSKI"), QStringLiteral("Łukasz Żółtowski")},
      {QStringLiteral("a.b,c d"), QStringLiteral("A.B,C D")},
      {QStringLiteral("ŚWIĘTY/jan"), QStringLiteral("Święty/jan")},
      {QString(), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(CapitalizeWords(c.in), c.out) << c.in.toStdString();
}

TEST(JoinNameParts, SeparatorAndParentheses) {
  EXPECT_EQ(JoinNameParts(QStringLiteral("Jan"), QStringLiteral("Kowalski"), QStringLiteral(" "), false),
            QStringLiteral("Jan Kowalski"));
  // With nothing before it the second part gets no separator, only the parentheses.
  EXPECT_EQ(JoinNameParts(QString(), QStringLiteral("Firma"), QStringLiteral(", "), true), QStringLiteral("(Firma)"));
  // A second part of blanks counts as absent, so neither the separator nor an empty pair of
  // parentheses appears. When it does hold text, its outer blanks are kept, as the last case
  // shows.
  EXPECT_EQ(JoinNameParts(QStringLiteral("Jan"), QStringLiteral("   "), QStringLiteral(" "), true),
            QStringLiteral("Jan"));
  EXPECT_EQ(JoinNameParts(QStringLiteral("Jan Kowalski"), QStringLiteral(" Firma "), QStringLiteral(", "), true),
            QStringLiteral("Jan Kowalski, ( Firma )"));
}

TEST(SplitString, TrimsSkipsEmptyPartsAndAppends) {
  QStringList list = {QStringLiteral("kept")};
  // The part between the first two commas is one blank: it is not zero-length, so it stays and is
  // trimmed to an empty entry. Nothing follows the last comma, so no entry comes from there. The
  // existing "kept" shows that the list is added to, not cleared.
  SplitString(QStringLiteral("a, ,b,"), QStringLiteral(","), list);
  EXPECT_EQ(list, (QStringList{QStringLiteral("kept"), QStringLiteral("a"), QString(), QStringLiteral("b")}));

  QStringList multi;
  // Zero-length parts are dropped: the one before the leading separator and the one between the
  // two adjacent separators after y.
  SplitString(QStringLiteral(";;x ;; y;;;;z  "), QStringLiteral(";;"), multi);
  EXPECT_EQ(multi, (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));

  QStringList caseSensitive;
  SplitString(QStringLiteral("aXbxc"), QStringLiteral("x"), caseSensitive);
  EXPECT_EQ(caseSensitive, (QStringList{QStringLiteral("aXb"), QStringLiteral("c")}));

  QStringList noSeparator;
  // An empty separator never splits; the whole text becomes one trimmed entry.
  SplitString(QStringLiteral("  whole  "), QString(), noSeparator);
  EXPECT_EQ(noSeparator, (QStringList{QStringLiteral("whole")}));

  QStringList blankRest;
  // A blank remainder after the last separator is dropped, unlike the blank part between two
  // separators in the first case.
  SplitString(QStringLiteral("a,  "), QStringLiteral(","), blankRest);
  EXPECT_EQ(blankRest, (QStringList{QStringLiteral("a")}));
}

TEST(SplitByChar, KeepsEmptyPartsDropsTheTailAndRefusesAMissingList) {
  QStringList list;
  // Each part needs a separator after it. The c at the end has none and is lost, while the empty
  // part between the commas is kept.
  SplitByChar(QStringLiteral("a,,b,c"), &list, u',');
  EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));

  QStringList untrimmed;
  SplitByChar(QStringLiteral(" a ;"), &untrimmed, u';');
  EXPECT_EQ(untrimmed, (QStringList{QStringLiteral(" a ")}));

  try {
    SplitByChar(QStringLiteral("a,b"), nullptr, u',');
    // Reached only if the call returned normally. An exception of another type would pass the
    // handler and be reported by GoogleTest as a failure.
    FAIL() << "no exception";
  } catch (const EVelmoError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Lista nie została zdefiniowana"));
  }
}

}  // namespace
}  // namespace vl
