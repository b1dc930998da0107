/*
 * Checks LIKE matching, wildcard matching and the character stepping and comparing beneath them.
 * Hand-written tables fix the known answers; random patterns are then matched both by TLikePattern
 * and by ReferenceLike, a slow full search built on NextChar and LikeCompareChar. One test guards
 * the collation property that compiled patterns depend on, and another bounds the step count that
 * Matches reports.
 */
#include "dbengine/core/pattern_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/core/collation_tables.h"
#include "dbengine/core/locale_compare.h"

#include "dbengine/core/tests/cp1250_test_text.h"

namespace orvane {
namespace {

using testing_cp1250::Cp1250;

constexpr std::uint32_t kPolish = 0x0415;
// Under this locale 0x82 leads a two-byte character, while locale 0 takes each byte alone.
constexpr std::uint32_t kJapanese = 0x0411;

struct TLikeCase {
  const char* Text;
  const char* Pattern;
  char Escape;
  bool Expected;
};

TEST(PCharLike, WildcardsAndEscapes) {
  // An escape with nothing after it matches nothing: with '!' the pattern "a!" fails on both "a"
  // and "a!". An Escape of 0 means none is in force.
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
    // The texts are plain ASCII, and both locales must give the same answer.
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
  // Each "%a" needs one character, so 200 of the 5000 suffice and the tail appended below decides
  // the result.
  for (int I = 0; I < 200; ++I) Pattern += "%a";
  EXPECT_FALSE(PCharLike(0, Text, Pattern + "%b"));
  EXPECT_TRUE(PCharLike(0, Text, Pattern + "%"));
  EXPECT_FALSE(PCharLike(kPolish, Text + "c", Pattern + "_b"));
  EXPECT_TRUE(PCharLike(kPolish, Text + "bc", Pattern + "%b_"));
  // Neighbouring % signs mean the same as one, and the text has no b.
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

  // The z matters: a hex digit right after \xA0 would be read as part of that escape sequence.
  std::string_view P = "\x82\xA0z";
  NextChar(kJapanese, P);
  EXPECT_EQ(P, "z");
  std::string_view Lone = "\x82";
  NextChar(kJapanese, Lone);
  EXPECT_TRUE(Lone.empty()) << "a lead byte before the terminator moves to the terminator";
  NextChar(kJapanese, Lone);
  EXPECT_TRUE(Lone.empty());

  EXPECT_EQ(LikeCompareChar(kJapanese, Kana, "\x82\xA1"), -1);
  // A lead byte with no trail byte sorts before a whole character with the same lead.
  EXPECT_EQ(LikeCompareChar(kJapanese, "\x82", "\x82\xA1"), -1);
  EXPECT_EQ(LikeCompareChar(kJapanese, Kana, "\x82"), 1);
  EXPECT_EQ(LikeCompareChar(0, "b", "a"), 1);
}

// Every way of matching tried: the text's characters by NextChar, literals
// by LikeCompareChar, over a table of text and pattern positions.
bool ReferenceLike(std::uint32_t Locale, std::string_view Text, std::string_view Pattern, char Escape) {
  // Char is a view into the storage behind Pattern, which must outlive the tokens; it is empty for
  // wildcards.
  struct TToken {
    int Kind;  // 0 literal, 1 any run, 2 one character
    std::string_view Char;
  };
  std::vector<TToken> tokens;
  while (!Pattern.empty()) {
    std::string_view rest = Pattern;
    // The escape is tested before the wildcards, so an escaped % or _ becomes a literal: "!%b"
    // gives the literal "%" and leaves "b".
    if (Escape != 0 && Pattern[0] == Escape) {
      rest.remove_prefix(1);
      std::string_view after = rest;
      NextChar(Locale, after);
      tokens.push_back({0, rest.substr(0, rest.size() - after.size())});
      // The empty literal of a trailing escape stays in the list: no character is allowed to equal
      // it, so the whole pattern fails.
      if (tokens.back().Char.empty()) break;
      Pattern = after;
      continue;
    }
    if (Pattern[0] == '%' || Pattern[0] == '_') {
      tokens.push_back({Pattern[0] == '%' ? 1 : 2, {}});
      Pattern.remove_prefix(1);
      continue;
    }
    NextChar(Locale, rest);
    tokens.push_back({0, Pattern.substr(0, Pattern.size() - rest.size())});
    Pattern = rest;
  }
  std::vector<std::size_t> starts;  // where each text character begins
  // For the Japanese text "x\x82\xA0y" the starts are 0, 1 and 3.
  for (std::string_view rest = Text; !rest.empty(); NextChar(Locale, rest)) starts.push_back(Text.size() - rest.size());
  const std::size_t n = starts.size();
  // matched[i][j]: the text from character i on matches the tokens from j on.
  std::vector<std::vector<char>> matched(n + 1, std::vector<char>(tokens.size() + 1, 0));
  // Nothing left on both sides is a match; leftover text with no tokens stays 0.
  matched[n][tokens.size()] = 1;
  // Rows and columns run backwards because an entry reads its neighbours at i + 1 and j + 1. The
  // unsigned i starts at n, the end of the text, where only % can still match.
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = tokens.size(); j-- > 0;) {
      const TToken& token = tokens[j];
      bool result = false;
      if (token.Kind == 1) {
        // The run either ends here, taking nothing, or takes character i and stays open.
        result = matched[i][j + 1] || (i < n && matched[i + 1][j]);
      } else if (i < n) {
        // The whole rest of the text is passed, not one character, so LikeCompareChar must look no
        // further than the first.
        result = (token.Kind == 2 ||
                  (!token.Char.empty() && LikeCompareChar(Locale, Text.substr(starts[i]), token.Char) == 0)) &&
                 matched[i + 1][j + 1];
      }
      matched[i][j] = result;
    }
  }
  return matched[0][0] != 0;
}

TEST(LikePattern, MatchesAsEveryWayOfMatchingWould) {
  struct TAlphabet {
    std::uint32_t Locale;
    std::vector<std::string> Chars;
  };
  const std::vector<TAlphabet> alphabets = {
      {0, {"a", "b", "A", "%", "_", "!"}},
      {kPolish, {"a", "b", "A", Cp1250("á"), Cp1250("ą"), "%", "_", "!"}},
      {kJapanese, {"a", "\x82\xA0", "\x82\xA1", "\x82", "%", "_", "!"}},
  };
  std::mt19937 random(74);
  for (const TAlphabet& alphabet : alphabets) {
    SCOPED_TRACE(alphabet.Locale);
    // Most limits the drawn length in bytes, and a two-byte character may overshoot it by one.
    // Pieces are joined blindly, so a lone 0x82 can end up in front of any other piece.
    const auto word = [&](std::size_t Most, bool Wildcards) {
      std::string text;
      const std::size_t length = random() % (Most + 1);
      while (text.size() < length) {
        const std::string& c = alphabet.Chars[random() % alphabet.Chars.size()];
        if (!Wildcards && (c == "%" || c == "_" || c == "!")) continue;
        text += c;
      }
      return text;
    };
    for (int i = 0; i < 20000; ++i) {
      const std::string text = word(10, false);
      const std::string pattern = word(8, true);
      // About two rounds in three have no escape, and ! is then a plain literal.
      const char escape = random() % 3 == 0 ? '!' : 0;
      ASSERT_EQ(TLikePattern(alphabet.Locale, pattern, escape).Matches(text),
                ReferenceLike(alphabet.Locale, text, pattern, escape))
          << "text \"" << text << "\" pattern \"" << pattern << "\" escape " << (escape != 0);
    }
  }
}

// The keys a compiled pattern compares stand for LikeCompareChar only while
// no collation makes a lead byte equal to a byte that leads nothing.
TEST(LikePattern, NoCollationEqualsALeadByteWithAnotherByte) {
  for (const std::uint32_t locale : {0x0411u, 0x0804u, 0x0412u, 0x0404u, 0x0415u, 0x0409u}) {
    for (int a = 1; a < 256; ++a) {
      for (int b = 1; b < 256; ++b) {
        const bool leadA = IsLeadByte(locale, static_cast<unsigned char>(a));
        const bool leadB = IsLeadByte(locale, static_cast<unsigned char>(b));
        // Only mixed pairs matter; a locale without lead bytes skips them all.
        if (leadA == leadB) continue;
        ASSERT_NE(LocaleCompareChar(locale, static_cast<char>(a), static_cast<char>(b)), 0) << locale << " " << a << " " << b;
      }
    }
  }
}

// Matching costs steps in proportion to the text plus the pattern, whatever
// the text repeats, but for runs with "_" inside, which cost text times run.
TEST(LikePattern, MatchingTakesStepsInProportionToTextAndPattern) {
  struct TCost {
    std::string Text;
    std::string Pattern;
    bool Expected;
    std::uint64_t MostSteps;
  };
  const std::string as(100000, 'a');
  const std::string run(2000, 'a');
  std::string manyRuns;
  for (int i = 0; i < 2000; ++i) manyRuns += "%a";
  // The first case allows 2 * 100000 + 2000 = 202000 steps, where trying the run of 2000 at each
  // position could take about 200 million. Patterns that need more characters than the text has
  // must be refused in 0 steps. With literals at both ends, 4000 steps cover the ends and leave no
  // room for scanning the middle. The last case allows 2 * 3 * 100000 because _ sits inside the
  // three-character run.
  const TCost costs[] = {
      {as, "%" + run + "b%", false, 2 * as.size() + run.size()},
      {as + "b", "%" + run + "b", true, 2 * as.size() + 2 * run.size()},
      {as + "b" + as, "%" + run + "b%" + run, true, 4 * as.size() + 2 * run.size()},
      {as, manyRuns + "%b", false, 2 * as.size()},
      {as, run + "%" + run, true, 2 * run.size()},
      {as, std::string(as.size() + 1, '_'), false, 0},
      {"short", "%" + run + "%", false, 0},
      {as, "%a_b%", false, 2 * 3 * as.size()},
  };
  for (const TCost& cost : costs) {
    std::uint64_t steps = 0;
    EXPECT_EQ(TLikePattern(0, cost.Pattern).Matches(cost.Text, &steps), cost.Expected) << cost.Pattern.size();
    EXPECT_LE(steps, cost.MostSteps) << cost.Pattern.size();
  }
}

struct TWildcardCase {
  const char* Text;
  const char* Pattern;
  bool SqlMode;
  // Counts as an escape only when exactly one character long; empty means none.
  const char* Escape;
  bool CaseSensitive;
  bool Expected;
};

TEST(MatchWildcard, PlainAndSqlModes) {
  // Plain mode takes % as a literal and SQL mode takes * as one. A ? needs exactly one character,
  // so "ord?" fails on "orders". A trailing escape stands for itself here, so "!" matches "!",
  // unlike in PCharLike.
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
  // No locale is passed, yet case folding must still reach Ł, Ó and Ź.
  EXPECT_TRUE(MatchWildcard(Cp1250("ŁÓDŹ"), Cp1250("łódź"), false, "", false));
  EXPECT_FALSE(MatchWildcard(Cp1250("ŁÓDŹ"), Cp1250("łódź"), false, "", true));
  // PCharLike under kPolish lets the same pair match.
  EXPECT_FALSE(MatchWildcard(Cp1250("á"), "a", false, "", false)) << "accents count";
  EXPECT_TRUE(MatchWildcard(Cp1250("zażółć"), Cp1250("ZA*Ć"), false, "", false));
}

TEST(MatchWildcard, ManyWildcardsFinishAndShortTextsAreCut) {
  std::string Pattern;
  for (int I = 0; I < 120; ++I) Pattern += "*a";
  // Pattern has 240 characters, so the cut at 254 leaves it whole, and the b added at its end is
  // nowhere in the text.
  EXPECT_FALSE(MatchWildcard(std::string(255, 'a'), Pattern.substr(0, 254) + "b", false, "", false));
  // Only the first 255 characters of the text count.
  EXPECT_TRUE(MatchWildcard(std::string(255, 'a') + "b", "*a", false, "", false));
}

}  // namespace
}  // namespace orvane
