/*
 * Pins down how texts order under a locale. Fixed word pairs give the expected sign, random words
 * check that prefix and upper-cased comparisons agree with the whole one, and a pass over the byte
 * values 1 to 255 checks the comparison of single characters. Locale 0 runs beside the language
 * locales because it orders by raw bytes instead of by letters. Results are expected to be exactly
 * -1, 0 or 1, so returning a mere byte difference would fail here. Non-ASCII literals go through
 * Cp1250 or hex escapes first, since the functions take one byte per character.
 */
#include "dbengine/core/locale_compare.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/collation_tables.h"
#include "dbengine/core/tests/cp1250_test_text.h"

namespace orvane {
namespace {

using testing_cp1250::Cp1250;

// The low ten bits of an identifier hold the primary language and the bits above them the
// sublanguage: 0x0415 is language 0x15 with sublanguage 1.
constexpr std::uint32_t kPolish = 0x0415;
constexpr std::uint32_t kCzech = 0x0405;
constexpr std::uint32_t kEnglishUS = 0x0409;

// Both results are for First against Second; the loop gets the reversed case-sensitive result by
// negating the first.
struct TPair {
  const char* First;
  const char* Second;
  int CaseSensitive;    // expected LocaleCompareStr result, IgnoreCase false
  int CaseInsensitive;  // IgnoreCase true
};

TEST(LocaleCompare, PolishAlphabetOrder) {
  // The two result columns part where case matters. "Ząb" against "ząbek" is 1 with case, as Z
  // sorts after z at the first character, but -1 without it, as the first text then merely ends
  // earlier.
  const TPair Pairs[] = {
      {"a", "ą", -1, -1},          {"ą", "b", -1, -1},          {"c", "ć", -1, -1},
      {"ć", "d", -1, -1},          {"e", "ę", -1, -1},          {"ę", "f", -1, -1},
      {"l", "ł", -1, -1},          {"ł", "m", -1, -1},          {"n", "ń", -1, -1},
      {"ń", "o", -1, -1},          {"o", "ó", -1, -1},          {"ó", "p", -1, -1},
      {"s", "ś", -1, -1},          {"ś", "t", -1, -1},          {"z", "ź", -1, -1},
      {"ź", "ż", -1, -1},          {"zupa", "źdźbło", -1, -1},  {"źdźbło", "żaba", -1, -1},
      {"ząb", "zupa", -1, -1},     {"lody", "łódź", -1, -1},    {"łódź", "mama", -1, -1},
      {"Łódź", "lody", 1, 1},      {"Żaba", "źle", 1, 1},       {"Ąb", "ac", 1, 1},
      {"łódź", "Łódź", -1, 0},     {"ala", "Ala", -1, 0},       {"ALA", "ala", 1, 0},
      {"Ala", "alb", 1, -1},  // case decides at the first differing character      {"kot", "kot", 0, 0},        {"kot", "kotek", -1, -1},
      {"Ząb", "ząbek", 1, -1},     {"GĘŚ", "gęś", 1, 0},        {"ß", "ś", 1, 1},
      {"ś", "ß", -1, -1},          {"ss", "ß", -1, -1},         {"ß", "t", -1, -1},
  };
  for (const TPair& P : Pairs) {
    const std::string A = Cp1250(P.First), B = Cp1250(P.Second);
    EXPECT_EQ(LocaleCompareStr(kPolish, A, B, false), P.CaseSensitive) << P.First << " / " << P.Second;
    // Swapping the texts must give the exact opposite sign, otherwise a sort could depend on which
    // text it happens to pass first.
    EXPECT_EQ(LocaleCompareStr(kPolish, B, A, false), -P.CaseSensitive) << P.Second << " / " << P.First;
    EXPECT_EQ(LocaleCompareStr(kPolish, A, B, true), P.CaseInsensitive) << P.First << " / " << P.Second;
  }
}

TEST(LocaleCompare, SymbolsBeforeDigitsBeforeLetters) {
  for (std::uint32_t Locale : {kPolish, kCzech, kEnglishUS}) {
    EXPECT_EQ(LocaleCompareStr(Locale, " ", "0", false), -1);
    EXPECT_EQ(LocaleCompareStr(Locale, "-", "0", false), -1);
    EXPECT_EQ(LocaleCompareStr(Locale, "9", "a", false), -1);
    EXPECT_EQ(LocaleCompareStr(Locale, "9", "A", true), -1);
    // By bytes "{" (0x7B) would follow "A" (0x41), so -1 here shows that the class of the
    // character decides and not its code.
    EXPECT_EQ(LocaleCompareStr(Locale, "{", "A", false), -1);
    // The same holds for 0x7F: its code is above that of z (0x7A), yet it sorts below.
    EXPECT_EQ(LocaleCompareStr(Locale, "z", "\x7F", false), 1);
  }
}

TEST(LocaleCompare, AccentsOfForeignLettersAreIgnoredButNotPolishLetters) {
  // Locale comparisons ignore accents (nonspacing marks); Polish letters with
  // marks are letters of their own.
  EXPECT_EQ(LocaleCompareStr(kPolish, Cp1250("á"), "a", false), 0);
  EXPECT_EQ(LocaleCompareStr(kPolish, Cp1250("Čech"), "Cech", false), 0);
  EXPECT_EQ(LocaleCompareStr(kPolish, Cp1250("ą"), "a", false), 1);
  // Outside Polish, ą, ł's neighbours and friends are accented variants.
  EXPECT_EQ(LocaleCompareStr(kCzech, Cp1250("ą"), "a", false), 0);
  EXPECT_EQ(LocaleCompareStr(kCzech, Cp1250("ż"), "z", false), 0);
  // Unlike ą and ż, ł does not fall together with its base letter in Czech: it keeps a place of
  // its own between l and m.
  EXPECT_EQ(LocaleCompareStr(kCzech, Cp1250("ł"), "m", false), -1);
  EXPECT_EQ(LocaleCompareStr(kCzech, Cp1250("ł"), "l", false), 1);
  // Western table: é is e, æ follows a.
  EXPECT_EQ(LocaleCompareStr(kEnglishUS, "caf\xE9", "cafe", false), 0);
  EXPECT_EQ(LocaleCompareStr(kEnglishUS, "\xE6", "b", false), -1);
  // The first character already decides: æ is greater than a, so the z is never weighed. With the
  // line before, æ lies between a and b.
  EXPECT_EQ(LocaleCompareStr(kEnglishUS, "\xE6", "az", false), 1);
}

TEST(LocaleCompare, UnknownLocaleUsesTheWesternTable) {
  // The last literal is split because e is a hex digit and would otherwise be taken into the
  // escape \xDF.
  const std::vector<std::string> Words = {"Zebra", "apple", "caf\xE9", "cafe", "\xC6on", "9",
                                          "-x", "\xDF", "sz", "Stra\xDF" "e"};
  // Ten words against ten, themselves included, with and without case: 200 comparisons that must
  // match US English exactly.
  for (const auto& A : Words)
    for (const auto& B : Words)
      for (bool IgnoreCase : {false, true})
        EXPECT_EQ(LocaleCompareStr(0x7777, A, B, IgnoreCase), LocaleCompareStr(kEnglishUS, A, B, IgnoreCase));
}

TEST(LocaleCompare, LocaleZeroIsPlainByteOrder) {
  EXPECT_EQ(LocaleCompareStr(0, "a", "b", false), -1);
  EXPECT_EQ(LocaleCompareStr(0, "abc", "ab", false), 1);
  EXPECT_EQ(LocaleCompareStr(0, "ABC", "abc", true), 0);
  // Upper case comes first in byte order (A is 0x41, a is 0x61), the opposite of the Polish result
  // for the same kind of pair.
  EXPECT_EQ(LocaleCompareStr(0, "ABC", "abc", false), -1);
  EXPECT_EQ(LocaleCompareStr(0, "Z", "a", false), -1);
  // ą is byte 0xB9, which is 185 unsigned but -71 as a signed char; a signed comparison would put
  // it before z.
  EXPECT_EQ(LocaleCompareStr(0, Cp1250("ą"), "z", false), 1) << "unsigned bytes";
  // Case folding of locale 0 is ASCII only.
  EXPECT_EQ(LocaleCompareStr(0, Cp1250("Ą"), Cp1250("ą"), true), -1);
}

TEST(LocaleCompare, LengthLimitsBothTextsAndShortTextsEndAtTheirTerminator) {
  for (std::uint32_t Locale : {0u, kPolish}) {
    // With a limit of 3 only "abc" is seen on both sides and the texts are equal; a limit of 4
    // lets X against Y decide.
    EXPECT_EQ(LocaleCompareStr(Locale, "abcX", "abcY", false, 3), 0);
    EXPECT_EQ(LocaleCompareStr(Locale, "abcX", "abcY", false, 4), -1);
    // A limit beyond the end of a text adds nothing to it: the shorter text still ends first and
    // sorts lower.
    EXPECT_EQ(LocaleCompareStr(Locale, "ab", "abc", false, 5), -1);
    EXPECT_EQ(LocaleCompareStr(Locale, "abc", "ab", false, 5), 1);
    EXPECT_EQ(LocaleCompareStr(Locale, "", "", false, 5), 0);
    // A zero byte ends a text even inside a longer view.
    EXPECT_EQ(LocaleCompareStr(Locale, std::string_view("ab\0zz", 5), "ab", false), 0);
  }
}

// Random words over letters, both cases, accents and a few symbols.
std::vector<std::string> RandomWords(std::mt19937& Random, int Count) {
  // Converted before picking, so that one index is one whole letter; in a multi-byte encoding a
  // pick could cut a letter in half.
  const std::string Alphabet =
      Cp1250("aąbcćeęlłnńoósśzźżAĄCĆLŁOÓSŚZŹŻáäčßđ") + " -09";
  std::uniform_int_distribution<std::size_t> Pick(0, Alphabet.size() - 1);
  // Length 0 is included, so empty words take part in the comparisons too.
  std::uniform_int_distribution<int> Length(0, 7);
  std::vector<std::string> Words;
  for (int I = 0; I < Count; ++I) {
    std::string W;
    for (int L = Length(Random); L > 0; --L) W += Alphabet[Pick(Random)];
    Words.push_back(W);
  }
  return Words;
}

TEST(LocaleCompare, PrefixComparisonAgreesWithWholeComparison) {
  // The fixed seed repeats the same words from run to run, so a failure can be reproduced.
  std::mt19937 Random(1045);
  const std::vector<std::string> Words = RandomWords(Random, 400);
  for (std::uint32_t Locale : {0u, kPolish, kCzech, kEnglishUS}) {
    for (bool IgnoreCase : {false, true}) {
      SCOPED_TRACE(testing::Message() << "locale " << Locale << " ignore case " << IgnoreCase);
      // Whenever the first N characters differ, they decide as the whole texts do.
      for (std::size_t I = 0; I + 1 < Words.size(); I += 2) {
        const std::string& A = Words[I];
        const std::string& B = Words[I + 1];
        const int Whole = LocaleCompareStr(Locale, A, B, IgnoreCase);
        // Words have at most 7 characters, so a limit of 8 also covers comparisons that run past
        // both ends.
        for (std::uint16_t N = 1; N <= 8; ++N) {
          const int Prefix = LocaleCompareStr(Locale, A, B, IgnoreCase, N);
          // A zero says only that the beginnings agree: "ab" and "ac" are equal for N = 1 and
          // differ as wholes.
          if (Prefix != 0) {
            ASSERT_EQ(Prefix, Whole) << "N=" << N;
          }
        }
      }
      // In whole-text order, the prefixes of every length are in order too,
      // which is what a partial-key search of an index relies on.
      std::vector<std::string> Sorted = Words;
      std::stable_sort(Sorted.begin(), Sorted.end(), [&](const std::string& X, const std::string& Y) {
        return LocaleCompareStr(Locale, X, Y, IgnoreCase) < 0;
      });
      // Neighbours may become equal when cut to N characters but must not change places, or the
      // entries sharing a prefix would no longer stand together.
      for (std::uint16_t N = 1; N <= 8; ++N)
        for (std::size_t I = 0; I + 1 < Sorted.size(); ++I)
          ASSERT_LE(LocaleCompareStr(Locale, Sorted[I], Sorted[I + 1], IgnoreCase, N), 0)
              << "N=" << N << " at " << I;
    }
  }
}

TEST(LocaleCompare, ComparisonIsATotalPreorderOverAllCharacters) {
  // Antisymmetric and transitive over every pair and triple of characters, so
  // sorting by it (sort tables, lists) is well defined.
  for (std::uint32_t Locale : {0u, kPolish, kEnglishUS, 0x0419u}) {
    // Starts at 1 because a zero byte ends a text and is not a character to be ordered. The
    // counters are int, since an unsigned char could never reach 256 to stop the loop.
    for (int A = 1; A < 256; ++A) {
      for (int B = 1; B < 256; ++B) {
        const int AB = LocaleCompareChar(Locale, static_cast<char>(A), static_cast<char>(B));
        ASSERT_EQ(AB, -LocaleCompareChar(Locale, static_cast<char>(B), static_cast<char>(A)));
      }
    }
    std::vector<int> Chars;
    for (int C = 1; C < 256; ++C) Chars.push_back(C);
    std::stable_sort(Chars.begin(), Chars.end(), [Locale](int X, int Y) {
      return LocaleCompareChar(Locale, static_cast<char>(X), static_cast<char>(Y)) < 0;
    });
    // Compares each character with all later ones and not just its neighbour: X <= Y and Y <= Z
    // with X > Z would pass a check of neighbours only.
    for (std::size_t I = 0; I + 1 < Chars.size(); ++I)
      for (std::size_t J = I + 1; J < Chars.size(); ++J)
        ASSERT_LE(LocaleCompareChar(Locale, static_cast<char>(Chars[I]), static_cast<char>(Chars[J])), 0);
  }
  EXPECT_EQ(CompareLocaleChars(kPolish, 'a', '\xB9'), -1);
}

// A text whose view claims a gigabyte of which only its first pages may be
// read: a comparison that looked further than where the texts part or one
// ends would fault on the pages past them.
class TGuardedText {
 public:
  static constexpr std::size_t kClaimed = std::size_t{1} << 30;
  explicit TGuardedText(std::string_view Start) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Two pages of at least 4096 bytes, so 8192 bytes with the common page size. It has to be a
    // whole number of pages, as mprotect works on pages.
    readable_ = 2 * std::max<std::size_t>(page, 4096);
    // PROT_NONE only reserves the addresses; together with MAP_NORESERVE the claimed gigabyte
    // costs no real memory, and touching it faults.
    area_ = mmap(nullptr, kClaimed, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area_ == MAP_FAILED || mprotect(area_, readable_, PROT_READ | PROT_WRITE) != 0) std::abort();
    auto* bytes = static_cast<char*>(area_);
    // Filled with a nonzero byte so that no terminator turns up in the readable part: a search for
    // the end of the text would run on into the closed pages.
    std::memset(bytes, 'x', readable_);
    // Start must fit into the readable bytes. It is copied without a terminator, so the text goes
    // on as "abcxxx...".
    std::memcpy(bytes, Start.data(), Start.size());
  }
  ~TGuardedText() { munmap(area_, kClaimed); }
  // A copy would unmap the same area a second time when destroyed.
  TGuardedText(const TGuardedText&) = delete;
  TGuardedText& operator=(const TGuardedText&) = delete;
  // The view points into the mapping and must not outlive this object.
  std::string_view View() const { return {static_cast<const char*>(area_), kClaimed}; }

 private:
  void* area_ = nullptr;
  std::size_t readable_ = 0;
};

TEST(LocaleCompare, ComparisonReadsNoFurtherThanWhereTheTextsPart) {
  const TGuardedText huge("abc");
  for (const std::uint32_t locale : {0u, kPolish}) {
    SCOPED_TRACE(locale);
    for (const bool ignoreCase : {false, true}) {
      // Runs in a child process, so a fault on the closed pages fails this expectation without
      // taking the other tests down. The child reports through its exit status, 0 when the five
      // comparisons hold, and leaves by _Exit, which skips destructors and exit handlers.
      EXPECT_EXIT(
          {
            const bool ordered = LocaleCompareStr(locale, huge.View(), "abd", ignoreCase) == -1 &&
                                 LocaleCompareStr(locale, "abd", huge.View(), ignoreCase) == 1 &&
                                 LocaleCompareStr(locale, huge.View(), "ab", ignoreCase) == 1 &&
                                 LocaleCompareStr(locale, std::string_view("ab\0zz", 5), huge.View(), ignoreCase) == -1 &&
                                 CompareLocaleText(locale, kLocaleCompareFlags, huge.View(), "abc") == 1;
            std::_Exit(ordered ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

TEST(LocaleCompare, CaseMapping) {
  // ß has no upper-case form in cp1250, so it must come through both mappings unchanged.
  std::string Text = Cp1250("zażółć gęślą jaźń ß");
  LocaleUpperCase(kPolish, Text);
  EXPECT_EQ(Text, Cp1250("ZAŻÓŁĆ GĘŚLĄ JAŹŃ ß"));
  LocaleLowerCase(kPolish, Text);
  EXPECT_EQ(Text, Cp1250("zażółć gęślą jaźń ß"));

  std::string Ascii = Cp1250("ąbc");
  LocaleUpperCase(0, Ascii);
  EXPECT_EQ(Ascii, Cp1250("ąBC")) << "locale 0 maps ASCII only";

  // Split after \xB3 because a and d are hex digits and would be read as part of the escape.
  char Buffer[] = "\xB3" "ad\0xyz";  // a record buffer: only up to the terminator
  LocaleUpperCase(kPolish, Buffer);
  // The length 7 is given explicitly so that the comparison goes past the zero byte and shows
  // "xyz" still in lower case.
  EXPECT_EQ(std::string(Buffer, 7), std::string("\xA3" "AD\0xyz", 7));
  LocaleUpperCase(kPolish, static_cast<char*>(nullptr));

  // The usual distance of 0x20 between the cases would give 0xDF, which is ß, so this letter needs
  // an entry of its own.
  EXPECT_EQ(LocaleUpperChar(kEnglishUS, '\xFF'), '\x9F') << "y with diaeresis in cp1252";
  EXPECT_EQ(LocaleLowerChar(kPolish, '\xAF'), '\xBF');
}

TEST(LocaleCompare, UpperCasedKeysOrderAsCaseInsensitiveTexts) {
  // A case-insensitive index stores upper-cased texts and compares them by
  // the locale: that must agree with comparing the originals ignoring case.
  std::mt19937 Random(7);
  const std::vector<std::string> Words = RandomWords(Random, 300);
  // Steps by one, so 300 words give 299 overlapping pairs. A and B are copies, because
  // upper-casing works in place and would otherwise alter the words for the next pair.
  for (std::size_t I = 0; I + 1 < Words.size(); ++I) {
    std::string A = Words[I], B = Words[I + 1];
    const int Original = LocaleCompareStr(kPolish, A, B, true);
    LocaleUpperCase(kPolish, A);
    LocaleUpperCase(kPolish, B);
    ASSERT_EQ(LocaleCompareStr(kPolish, A, B, false), Original) << I;
  }
}

TEST(LocaleCompare, AnsiCompareTextShortIgnoresCaseButNotAccents) {
  EXPECT_EQ(AnsiCompareTextShort("Orders", "ORDERS"), 0);
  EXPECT_EQ(AnsiCompareTextShort(Cp1250("ŁÓDŹ"), Cp1250("łódź")), 0);
  // LocaleCompareStr gives 0 for this pair under Polish; here the accent counts.
  EXPECT_EQ(AnsiCompareTextShort(Cp1250("á"), "a"), 1);
  EXPECT_EQ(AnsiCompareTextShort(Cp1250("ą"), "b"), -1);
  EXPECT_EQ(AnsiCompareTextShort("abc", "abd"), -1);
  // Short texts: characters beyond 255 do not count.
  EXPECT_EQ(AnsiCompareTextShort(std::string(255, 'x') + "a", std::string(255, 'X') + "b"), 0);
}

TEST(LocaleCompare, LocaleIdentifiers) {
  // The sublanguage is shifted by ten bits: 1 << 10 is 0x400, and with 0x15 that makes 0x0415.
  EXPECT_EQ(MakeLangId(0x15, 1), 0x0415);
  EXPECT_EQ(PrimaryLangId(0x0415), 0x15);
  EXPECT_EQ(SubLangId(0x0415), 1);
  // The second argument becomes the high word: 1 << 16 plus 0x0407 is 0x10407, German with another
  // sort order.
  EXPECT_EQ(MakeLong32(0x0407, 1), 0x10407u);
  EXPECT_TRUE(IsInstalledLocale(kPolish));
  EXPECT_TRUE(IsInstalledLocale(0x10407));
  EXPECT_FALSE(IsInstalledLocale(0x7777));

  std::set<std::uint32_t> Ids;
  std::set<std::string_view> Names;
  for (const TLocaleInfo& Info : KnownLocales()) {
    // insert reports false in second when the value is already there, so a repeated identifier or
    // name fails at once.
    EXPECT_TRUE(Ids.insert(Info.LocaleID).second) << Info.LocaleID;
    EXPECT_TRUE(Names.insert(Info.Name).second) << Info.Name;
    EXPECT_FALSE(Info.Abbreviation.empty());
  }
  ASSERT_NE(FindLocaleInfo(kPolish), nullptr);
  EXPECT_EQ(FindLocaleInfo(kPolish)->Name, "Polish");
  EXPECT_EQ(FindLocaleInfo(kPolish)->CodePage, 1250);
  EXPECT_EQ(FindLocaleInfo(0x10407)->Name, "German (German Phone Book)");
  EXPECT_EQ(FindLocaleInfo(0x10407)->Abbreviation, "DEP");
}

}  // namespace
}  // namespace orvane
