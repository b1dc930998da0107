#include "dbengine/core/pattern_match.h"

#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/tests/cp1250_test_text.h"

namespace orvane {
namespace {

using testing_cp1250::Cp1250;

constexpr std::uint32_t kPolish = 0x0415;
constexpr std::uint32_t kJapanese = 0x0411;

struct TLikeCase {
  const char* Text;
  const char* Pattern;
  char Escape;
  bool Expected;
};

TEST(PCharLike, WildcardsAndEscapes) {
  const TLikeCase Cases[] = {
      {"abc", "a%c", 0, true},     {"abc", "a_c", 0, true},    {"abc", "ab", 0, false},
      {"", "%", 0, true},          {"", "", 0, true},          {"", "_", 0, false},
      {"ab", "%b%", 0, true},      {"abc", "%", 0, true},      {"abc", "___", 0, true},
      {"abc", "____", 0, false},   {"abc", "__", 0, false},    {"abc", "%c", 0, true},
      {"abc", "%b", 0, false},     {"abcbc", "a%bc", 0, true}, {"aXbYc", "a%b%c", 0, true},
      {"50%", "50!%", '!', true},  {"500", "50!%", '!', false}, {"a_c", "a!_c", '!', true},
      {"abc", "a!_c", '!', false}, {"a!", "a!!", '!', true},   {"a", "a!", '!', false},
      {"a!", "a!", '!', false},    {"", "%%", 0, true},        {"a", "a%%", 0, true},
      {"a", "%%a%%", 0, true},     {"ba", "%a_", 0, false},    {"abc", "ABC", 0, false},
  };
  for (const TLikeCase& C : Cases) {
    for (std::uint32_t Locale : {0u, kPolish}) {
      EXPECT_EQ(PCharLike(Locale, C.Text, C.Pattern, C.Escape), C.Expected)
          << "'" << C.Text << "' LIKE '" << C.Pattern << "' escape " << (C.Escape ? C.Escape : ' ')
          << " locale " << Locale;
    }
  }
}

TEST(PCharLike, CharactersCompareUnderTheLocale) {
  // Case counts; accents of foreign letters do not under a locale; Polish
  // letters are letters of their own.
  EXPECT_FALSE(PCharLike(kPolish, "A", "a"));
  EXPECT_TRUE(PCharLike(kPolish, Cp1250("á"), "a"));
  EXPECT_FALSE(PCharLike(0, Cp1250("á"), "a"));
  EXPECT_FALSE(PCharLike(kPolish, Cp1250("ą"), "a"));
  EXPECT_TRUE(PCharLike(kPolish, Cp1250("łódź"), Cp1250("ł%ź")));
  EXPECT_TRUE(PCharLike(kPolish, Cp1250("ŁÓDŹ"), Cp1250("Ł_DŹ")));
}

TEST(PCharLike, ManyWildcardsOnALongTextFinish) {
  // With backtracking into every earlier "%", these would never finish.
  const std::string Text(5000, 'a');
  std::string Pattern;
  for (int I = 0; I < 200; ++I) Pattern += "%a";
  EXPECT_FALSE(PCharLike(0, Text, Pattern + "%b"));
  EXPECT_TRUE(PCharLike(0, Text, Pattern + "%"));
  EXPECT_FALSE(PCharLike(kPolish, Text + "c", Pattern + "_b"));
  EXPECT_TRUE(PCharLike(kPolish, Text + "bc", Pattern + "%b_"));
  EXPECT_FALSE(PCharLike(0, Text, std::string(3000, '%') + "b"));
}

TEST(PCharLike, DoubleByteCharactersCountAsOne) {
  const std::string Kana = "\x82\xA0";  // one character in code page 932
  EXPECT_TRUE(PCharLike(kJapanese, Kana, "_"));
  EXPECT_FALSE(PCharLike(0, Kana, "_"));
  EXPECT_TRUE(PCharLike(0, Kana, "__"));
  EXPECT_TRUE(PCharLike(kJapanese, "x" + Kana + "y", "x_y"));
  EXPECT_FALSE(PCharLike(kJapanese, "\x82\xA1", Kana)) << "the trail byte decides";
  EXPECT_TRUE(PCharLike(kJapanese, Kana, Kana));

  std::string_view P = "\x82\xA0z";
  NextChar(kJapanese, P);
  EXPECT_EQ(P, "z");
  std::string_view Lone = "\x82";
  NextChar(kJapanese, Lone);
  EXPECT_TRUE(Lone.empty()) << "a lead byte before the terminator moves to the terminator";
  NextChar(kJapanese, Lone);
  EXPECT_TRUE(Lone.empty());

  EXPECT_EQ(LikeCompareChar(kJapanese, Kana, "\x82\xA1"), -1);
  EXPECT_EQ(LikeCompareChar(kJapanese, "\x82", "\x82\xA1"), -1);
  EXPECT_EQ(LikeCompareChar(kJapanese, Kana, "\x82"), 1);
  EXPECT_EQ(LikeCompareChar(0, "b", "a"), 1);
}

struct TWildcardCase {
  const char* Text;
  const char* Pattern;
  bool SqlMode;
  const char* Escape;
  bool CaseSensitive;
  bool Expected;
};

TEST(MatchWildcard, PlainAndSqlModes) {
  const TWildcardCase Cases[] = {
      {"orders", "ord*", false, "", false, true},
      {"orders", "ord?", false, "", false, false},
      {"ord?", "ord?", false, "", false, true},
      {"ORDERS", "ord*", false, "", false, true},
      {"ORDERS", "ord*", false, "", true, false},
      {"orders", "*", false, "", true, true},
      {"", "*", false, "", false, true},
      {"", "**", false, "", false, true},
      {"", "", false, "", false, true},
      {"a", "", false, "", false, false},
      {"", "a", false, "", false, false},
      {"customers", "*tom*", false, "", false, true},
      {"customers", "c*s", false, "", false, true},
      {"customers", "c*x", false, "", false, false},
      {"orders", "ord%", false, "", false, false},
      {"ord%", "ord%", false, "", false, true},
      {"orders", "ord%", true, "", false, true},
      {"orders", "o_ders", true, "", false, true},
      {"orders", "ord*", true, "", false, false},
      {"o_x", "o\\_x", true, "\\", false, true},
      {"oax", "o\\_x", true, "\\", false, false},
      {"*x", "!*x", false, "!", false, true},
      {"ax", "!*x", false, "!", false, false},
      {"!", "!", false, "!", false, true},
      {"*x", "!!*x", false, "!!", false, false},  // an escape text of two characters is no escape
      {"!!ax", "!!*x", false, "!!", false, true},
  };
  for (const TWildcardCase& C : Cases) {
    EXPECT_EQ(MatchWildcard(C.Text, C.Pattern, C.SqlMode, C.Escape, C.CaseSensitive), C.Expected)
        << "'" << C.Text << "' ~ '" << C.Pattern << "' sql " << C.SqlMode << " escape '" << C.Escape
        << "' case " << C.CaseSensitive;
  }
}

TEST(MatchWildcard, UsesTheUserLocaleWithAccents) {
  EXPECT_TRUE(MatchWildcard(Cp1250("ŁÓDŹ"), Cp1250("łódź"), false, "", false));
  EXPECT_FALSE(MatchWildcard(Cp1250("ŁÓDŹ"), Cp1250("łódź"), false, "", true));
  EXPECT_FALSE(MatchWildcard(Cp1250("á"), "a", false, "", false)) << "accents count";
  EXPECT_TRUE(MatchWildcard(Cp1250("zażółć"), Cp1250("ZA*Ć"), false, "", false));
}

TEST(MatchWildcard, ManyWildcardsFinishAndShortTextsAreCut) {
  std::string Pattern;
  for (int I = 0; I < 120; ++I) Pattern += "*a";
  EXPECT_FALSE(MatchWildcard(std::string(255, 'a'), Pattern.substr(0, 254) + "b", false, "", false));
  // Only the first 255 characters of the text count.
  EXPECT_TRUE(MatchWildcard(std::string(255, 'a') + "b", "*a", false, "", false));
}

}  // namespace
}  // namespace orvane
