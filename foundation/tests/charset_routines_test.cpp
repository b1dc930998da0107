// Code pages, the six-letter swap and the named-charset conversions, checked
// against the C library's iconv as an independent reference.
#include "foundation/charset_routines.h"

#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <iconv.h>

#include "foundation/code_pages.h"
#include "foundation/named_charset.h"

namespace vl {
namespace {

// iconv reference: converts bytes, nullopt on any conversion error.
std::optional<QByteArray> IconvConvert(const char* to, const char* from, const QByteArray& in) {
  // iconv_open wants the target charset first, and the parameters of this helper keep that order.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Eight output bytes for each input byte, plus 16, leave ample room for the short texts used
  // here; outLeft later tells how much stayed unused.
  std::string out(static_cast<std::size_t>(in.size()) * 8 + 16, '\0');
  char* inPtr = const_cast<char*>(in.constData());
  std::size_t inLeft = static_cast<std::size_t>(in.size());
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // iconv reports invalid, incomplete or unmappable input this way; output written up to that
  // point is dropped, so a caller gets a full conversion or nothing.
  if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
  return QByteArray(out.data(), static_cast<qsizetype>(out.size() - outLeft));
}

// Takes int values so that bytes such as 0xA1 can stand in braces without a cast; where char is
// signed, a brace list of char would reject them as narrowing.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(static_cast<char>(v));
  return bytes;
}

// With size -1 the text is read up to its terminating zero, so a text that contains a NUL must
// give its length.
QString U16(const char16_t* text, qsizetype size = -1) { return QString::fromUtf16(text, size); }

const QString kPolishLetters = QStringLiteral("ĄĆĘŁŃÓŚŹŻąćęłńóśźż");

// Sends all 256 byte values through both directions at once, so position b of a result is the
// image of byte b. Bytes outside the six pairs must map to themselves: 0xA1 becomes 0xA5 on the
// way to Windows-1250, while 0xA5 stays 0xA5.
TEST(CodePageSwap, ChangesExactlyTheSixLetterPairsAndNothingElse) {
  const std::map<int, int> isoToWin = {{0xA1, 0xA5}, {0xA6, 0x8C}, {0xAC, 0x8F},
                                       {0xB1, 0xB9}, {0xB6, 0x9C}, {0xBC, 0x9F}};
  std::map<int, int> winToIso;
  for (const auto& [iso, win] : isoToWin) winToIso[win] = iso;
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
  const QByteArray toWin = IsoToWin1250(all);
  const QByteArray toIso = Win1250ToIso(all);
  ASSERT_EQ(toWin.size(), 256);
  ASSERT_EQ(toIso.size(), 256);
  for (int b = 0; b < 256; ++b) {
    const auto w = isoToWin.find(b);
    // Compared as unsigned char, because a char above 0x7F may be negative and would then never
    // equal b.
    EXPECT_EQ(static_cast<unsigned char>(toWin[b]), w == isoToWin.end() ? b : w->second) << "byte " << b;
    const auto i = winToIso.find(b);
    EXPECT_EQ(static_cast<unsigned char>(toIso[b]), i == winToIso.end() ? b : i->second) << "byte " << b;
  }
}

// Both input bytes end as 0xA5 in one direction and as 0xA1 in the other. The mapping therefore
// can be undone for the letters, but not for arbitrary bytes.
TEST(CodePageSwap, EdgeBytesAndInputLeftUntouched) {
  const QByteArray a1 = Bytes({0xA1, 0xA5});
  EXPECT_EQ(IsoToWin1250(a1), Bytes({0xA5, 0xA5}));
  EXPECT_EQ(Win1250ToIso(a1), Bytes({0xA1, 0xA1}));
  EXPECT_EQ(a1, Bytes({0xA1, 0xA5}));  // the argument is not changed
}

// Starts from UTF-8 so that neither code page is derived from the other: iconv encodes the letter
// in both, and the swap must lead from each result to the other. The tables behind NamedCharset
// have to give the same bytes.
TEST(CodePageSwap, AgreesWithIconvOnEveryPolishLetter) {
  for (QChar letter : kPolishLetters) {
    const QByteArray utf8 = QString(letter).toUtf8();
    const auto win = IconvConvert("CP1250", "UTF-8", utf8);
    const auto iso = IconvConvert("ISO-8859-2", "UTF-8", utf8);
    // Must stop the test here, since the optionals are dereferenced below.
    ASSERT_TRUE(win && iso);
    ASSERT_EQ(win->size(), 1);
    EXPECT_EQ(IsoToWin1250(*iso), *win) << QString(letter).toStdString();
    EXPECT_EQ(Win1250ToIso(*win), *iso) << QString(letter).toStdString();
    EXPECT_EQ(NamedCharset::Find("windows-1250")->Encode(QString(letter)), *win);
    EXPECT_EQ(NamedCharset::Find("iso-8859-2")->Encode(QString(letter)), *iso);
  }
}

// Our own tables must decode every byte the way iconv does; bytes that
// Windows-1250 leaves unassigned decode to the C1 control of the same value.
TEST(CodePages, FullTablesMatchIconv) {
  for (int b = 0; b < 256; ++b) {
    const QByteArray one(1, static_cast<char>(b));
    // Naming the byte order keeps iconv from writing a byte-order mark, so one input byte gives
    // exactly two output bytes.
    const auto win = IconvConvert("UTF-16LE", "CP1250", one);
    if (win) {
      ASSERT_EQ(win->size(), 2);
      // Low byte first. The casts prevent sign extension from filling the high half: for byte 0xB9
      // the pair 0x05, 0x01 gives 0x0105, the letter "ą".
      const char16_t expected = static_cast<char16_t>(static_cast<unsigned char>((*win)[0]) |
                                                      (static_cast<unsigned char>((*win)[1]) << 8));
      EXPECT_EQ(Cp1250ToUnicode(static_cast<std::uint8_t>(b)), expected) << "cp1250 byte " << b;
    } else {
      EXPECT_EQ(Cp1250ToUnicode(static_cast<std::uint8_t>(b)), static_cast<char16_t>(b)) << "cp1250 byte " << b;
    }
    const auto iso = IconvConvert("UTF-16LE", "ISO-8859-2", one);
    // Unlike Windows-1250, this charset has a character for each of the 256 values, so a failed
    // reference conversion is an error here.
    ASSERT_TRUE(iso);
    const char16_t expectedIso = static_cast<char16_t>(static_cast<unsigned char>((*iso)[0]) |
                                                       (static_cast<unsigned char>((*iso)[1]) << 8));
    EXPECT_EQ(Iso88592ToUnicode(static_cast<std::uint8_t>(b)), expectedIso) << "iso byte " << b;
  }
}

// A full round trip also shows that no two bytes share a character. The last two checks take
// characters from outside the tables; the euro sign serves only for ISO-8859-2, because
// Windows-1250 does have it.
TEST(CodePages, EveryByteRoundTripsThroughUnicode) {
  for (int b = 0; b < 256; ++b) {
    std::uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp1250(Cp1250ToUnicode(static_cast<std::uint8_t>(b)), back));
    EXPECT_EQ(back, b);
    ASSERT_TRUE(UnicodeToIso88592(Iso88592ToUnicode(static_cast<std::uint8_t>(b)), back));
    EXPECT_EQ(back, b);
  }
  std::uint8_t unused = 0;
  EXPECT_FALSE(UnicodeToCp1250(u'日', unused));
  EXPECT_FALSE(UnicodeToIso88592(u'€', unused));
}

// The sample is "xąĄ" in ISO-8859-2. Another spelling or an alias of the name is no error: the
// bytes come back as they were, so a caller must pass the name in exactly this form to get a
// conversion.
TEST(ConvertIso88592, OnlyTheExactLowerCaseNameConverts) {
  const QByteArray iso = Bytes({'x', 0xB1, 0xA1});
  EXPECT_EQ(ConvertFromIso88592("iso-8859-2", iso), Bytes({'x', 0xB9, 0xA5}));
  EXPECT_EQ(ConvertFromIso88592("ISO-8859-2", iso), iso);
  EXPECT_EQ(ConvertFromIso88592("latin2", iso), iso);
  EXPECT_EQ(ConvertToIso88592("iso-8859-2", Bytes({0x9C, 0x9F})), Bytes({0xB6, 0xBC}));
  EXPECT_EQ(ConvertToIso88592("utf-8", Bytes({0x9C})), Bytes({0x9C}));
}

TEST(Utf8ToWindows1250, ConvertsPolishTextOrKeepsTheInput) {
  const QString polish = QStringLiteral("Zażółć gęślą jaźń");
  // Asserted below before use, so that a missing iconv conversion ends the test instead of
  // dereferencing an empty optional.
  const auto expected = IconvConvert("CP1250", "UTF-8", polish.toUtf8());
  ASSERT_TRUE(expected);
  EXPECT_EQ(Utf8ToWindows1250("utf-8", polish.toUtf8()), *expected);
  // Only the exact name "utf-8" converts.
  EXPECT_EQ(Utf8ToWindows1250("UTF-8", polish.toUtf8()), polish.toUtf8());
  // A character with no Windows-1250 code: the whole text comes back unchanged.
  const QByteArray japanese = QStringLiteral("ząb 日本").toUtf8();
  EXPECT_EQ(Utf8ToWindows1250("utf-8", japanese), japanese);
}

struct LenientCase {
  const char* name;
  QByteArray utf8In;
  QString decoded;
};

// A byte that does not begin a well-formed sequence becomes the character of its own value, and
// decoding goes on with the next byte: C5 before "z" gives U+00C5 and then "z". Overlong forms and
// encoded surrogates are taken apart the same way, so ED A0 80 gives three characters. A four-byte
// sequence is recognised as a whole and gives a single blank.
TEST(LenientUtf8Decode, FollowsTheByteRules) {
  const LenientCase cases[] = {
      {"ascii", QByteArray("abc"), QStringLiteral("abc")},
      {"two-byte letter", QByteArray("\xC5\x82"), QStringLiteral("ł")},
      {"stray continuation byte", QByteArray("a\x80z"), U16(u"a\u0080z")},
      {"invalid lead byte", QByteArray("a\xFFz"), U16(u"a\u00FFz")},
      {"cut off at the end", QByteArray("a\xC5"), U16(u"a\u00C5")},
      {"cut off three-byte sequence", QByteArray("\xE2\x82"), U16(u"\u00E2\u0082")},
      {"lead byte followed by ASCII", QByteArray("\xC5z"), U16(u"\u00C5z")},
      {"overlong slash", QByteArray("\xC0\xAF"), U16(u"\u00C0\u00AF")},
      {"encoded surrogate", QByteArray("\xED\xA0\x80"), U16(u"\u00ED\u00A0\u0080")},
      {"beyond 16 bits", QByteArray("x\xF0\x9F\x98\x80y"), QStringLiteral("x y")},
      {"embedded NUL", QByteArray("a\0b", 3), U16(u"a\u0000b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(LenientUtf8Decode(c.utf8In), c.decoded) << c.name;
}

// Two failures are kept apart: an unknown name gives an empty result, a character that a known
// charset lacks throws. The name with "//TRANSLIT" must count as unknown, because iconv would read
// the suffix as permission to approximate characters.
TEST(Utf8ToCharset, EncodesInNamedCharsetsAndReportsUnmappableCharacters) {
  const QByteArray text = QStringLiteral("Łódź").toUtf8();
  EXPECT_EQ(Utf8ToCharset("iso-8859-2", text), *IconvConvert("ISO-8859-2", "UTF-8", text));
  EXPECT_EQ(Utf8ToCharset("Windows-1250", text), *IconvConvert("CP1250", "UTF-8", text));
  // A charset served through iconv, name matched case-insensitively.
  const QByteArray russian = QStringLiteral("Привет").toUtf8();
  EXPECT_EQ(Utf8ToCharset("koi8-r", russian), *IconvConvert("KOI8-R", "UTF-8", russian));
  EXPECT_TRUE(Utf8ToCharset("no-such-charset", text).isEmpty());
  EXPECT_TRUE(Utf8ToCharset("", text).isEmpty());
  EXPECT_TRUE(Utf8ToCharset("iso-8859-2//TRANSLIT", text).isEmpty());
  EXPECT_THROW(Utf8ToCharset("windows-1250", QStringLiteral("日").toUtf8()), ECharsetError);
  EXPECT_THROW(Utf8ToCharset("koi8-r", QStringLiteral("ł").toUtf8()), ECharsetError);
}

TEST(NamedCharsetEncodeReplacing, WritesStandInsForWhatTheCharsetLacks) {
  // Writes the code point in decimal, so the expected bytes show what the callback received.
  const auto code = [](char32_t ch) { return "<" + QByteArray::number(static_cast<uint>(ch)) + ">"; };
  const QString text = QString::fromUtf8("ż€ą😀");
  EXPECT_EQ(NamedCharset::Find("windows-1250")->EncodeReplacing(text, code), QByteArray("\xBF\x80\xB9<128512>"));
  EXPECT_EQ(NamedCharset::Find("iso-8859-2")->EncodeReplacing(text, code), QByteArray("\xBF<8364>\xB1<128512>"));
  EXPECT_EQ(NamedCharset::Find("koi8-r")->EncodeReplacing(QString::fromUtf8("Пżр😀"), code),
            QByteArray("\xF0<380>\xD2<128512>"));
  EXPECT_EQ(NamedCharset::Find("utf-8")->EncodeReplacing(text, code), text.toUtf8());
  // A lone surrogate has no UTF-8 form, so even this charset needs the callback; it receives
  // 65533, the replacement character U+FFFD.
  EXPECT_EQ(NamedCharset::Find("utf-8")->EncodeReplacing(QString(QChar(0xD800)) + u'a', code), QByteArray("<65533>a"));
}

// The list is changed in place, line by line. The middle line cannot be converted and must neither
// stop the lines after it nor come back half converted.
TEST(Utf8ListToCharset, AFailingLineKeepsItsTextAndTheRestConvert) {
  QList<QByteArray> lines = {QStringLiteral("ąę").toUtf8(), QStringLiteral("日本").toUtf8(),
                             QStringLiteral("ść").toUtf8()};
  const QByteArray failing = lines[1];
  Utf8ListToWindows1250("utf-8", lines);
  EXPECT_EQ(lines[0], Bytes({0xB9, 0xEA}));
  EXPECT_EQ(lines[1], failing);
  EXPECT_EQ(lines[2], Bytes({0x9C, 0xE6}));

  // With a charset name other than the exact "utf-8" the list must stay as it is, although its
  // bytes are valid UTF-8.
  QList<QByteArray> untouched = {QStringLiteral("ąę").toUtf8()};
  Utf8ListToWindows1250("iso-8859-2", untouched);
  EXPECT_EQ(untouched[0], QStringLiteral("ąę").toUtf8());
}

TEST(CharsetToUtf8, DecodesOrKeepsTheInputAndGivesEmptyForUnknownNames) {
  const QByteArray win = Bytes({0xA3, 0xF3, 0x64, 0x9F});  // "Łódź" in Windows-1250
  EXPECT_EQ(CharsetToUtf8("windows-1250", win), QStringLiteral("Łódź").toUtf8());
  EXPECT_EQ(CharsetToUtf8("ISO-8859-2", Bytes({0xA3, 0xF3, 0x64, 0xBC})), QStringLiteral("Łódź").toUtf8());
  EXPECT_EQ(CharsetToUtf8("koi8-r", *IconvConvert("KOI8-R", "UTF-8", QStringLiteral("мир").toUtf8())),
            QStringLiteral("мир").toUtf8());
  EXPECT_TRUE(CharsetToUtf8("x-unknown-charset", win).isEmpty());
  // Not valid in the named charset: the input comes back as it was.
  const QByteArray brokenUtf8("ab\xC5");
  EXPECT_EQ(CharsetToUtf8("utf-8", brokenUtf8), brokenUtf8);
  // In Shift_JIS 0x82 opens a two-byte character whose second byte is missing here, just as 0xC5
  // does in the UTF-8 case above.
  const QByteArray brokenSjis("\x82");
  EXPECT_EQ(CharsetToUtf8("shift_jis", brokenSjis), brokenSjis);
}

TEST(CharsetToWideString, StrictVersionThrowsSafeVersionWidensBytes) {
  EXPECT_EQ(CharsetToWideString("windows-1250", Bytes({0x8C, 0xB9})), QStringLiteral("Śą"));
  EXPECT_TRUE(CharsetToWideString("bogus", Bytes({0x41})).isEmpty());
  // 0xE9 announces three bytes but only one follows. The strict function throws; the other falls
  // back to one character for each byte, hence U+00E9 and U+0080. An unknown name gives an empty
  // string from both.
  const QByteArray broken("z\xE9\x80");
  EXPECT_THROW(CharsetToWideString("utf-8", broken), ECharsetError);
  EXPECT_EQ(CharsetToWideStringSafe("utf-8", broken), U16(u"z\u00E9\u0080"));
  EXPECT_EQ(CharsetToWideStringSafe("utf-8", QStringLiteral("żółw").toUtf8()), QStringLiteral("żółw"));
  EXPECT_TRUE(CharsetToWideStringSafe("bogus", Bytes({0x41})).isEmpty());
}

}  // namespace
}  // namespace vl
