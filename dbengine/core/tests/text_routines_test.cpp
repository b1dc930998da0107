/*
 * Pins how the string helpers behave at their edges. Counts and starts outside the text are cut to
 * fit or give an empty string, and positions are 1-based with 0 for "absent". The larger groups of
 * cases are tables of small structs, run by a loop whose failure message names the input. The
 * SplitFirst checks feed what one call leaves over into the next, so their order matters, and the
 * SplitToList table shows what that repeated cutting adds up to.
 */
#include "dbengine/core/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(TextRoutinesTest, PadLeftPadsOnlyShortTexts) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(PadLeft("123", 3, '0'), "123");
  EXPECT_EQ(PadLeft("", 2, ' '), "  ");
  // A negative length pads nothing. Converted to an unsigned size before a sign check, it would
  // ask for a huge string.
  EXPECT_EQ(PadLeft("ab", -5, '*'), "ab");
}

TEST(TextRoutinesTest, RepeatStrRepeatsOrGivesEmpty) {
  EXPECT_EQ(RepeatStr("ab", 3), "ababab");
  EXPECT_EQ(RepeatStr("ab", 1), "ab");
  EXPECT_EQ(RepeatStr("ab", 0), "");
  EXPECT_EQ(RepeatStr("ab", -2), "");
  EXPECT_EQ(RepeatStr("", 1000), "");
}

struct CutCase {
  const char* s;
  int start;
  int count;
  const char* expected;
};

TEST(TextRoutinesTest, SubStringLeftAndRightCutAtTheEnds) {
  EXPECT_EQ(LeftSubStr("abcdef", 2), "ab");
  EXPECT_EQ(LeftSubStr("abc", 10), "abc");
  EXPECT_EQ(LeftSubStr("abc", 0), "");
  EXPECT_EQ(LeftSubStr("abc", -1), "");
  EXPECT_EQ(RightSubStr("abcdef", 2), "ef");
  EXPECT_EQ(RightSubStr("abc", 3), "abc");
  EXPECT_EQ(RightSubStr("abc", 10), "abc");
  EXPECT_EQ(RightSubStr("abc", 0), "");
  EXPECT_EQ(RightSubStr("abc", -4), "");
}

TEST(TextRoutinesTest, SubStringSubStrTable) {
  // A start below 1 counts as 1 and does not shorten the count: start -7 with count 2 still gives
  // "ab", not "". A count past the end takes what is left, so 5 and 10 give "ef".
  const CutCase cases[] = {
      {"abcdef", 2, 3, "bcd"},   {"abcdef", 1, 6, "abcdef"},
      {"abcdef", 5, 10, "ef"},   {"abcdef", 0, 2, "ab"},
      {"abcdef", -7, 2, "ab"},   {"abcdef", 6, 1, "f"},
      {"abcdef", 7, 1, ""},      {"abcdef", 100, 1, ""},
      {"abcdef", 2, 0, ""},      {"abcdef", 2, -1, ""},
      {"", 1, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubStr(c.s, c.start, c.count), c.expected)
        << c.s << " start " << c.start << " count " << c.count;
  }
}

TEST(TextRoutinesTest, PositionFirstAndLastOccurrence) {
  EXPECT_EQ(StrPos("b", "abcabc"), 2);
  EXPECT_EQ(StrPos("ca", "abcabc"), 3);
  EXPECT_EQ(StrPos("x", "abc"), 0);
  // An empty search text is "absent" here, although std::string::find would report a match at
  // offset 0.
  EXPECT_EQ(StrPos("", "abc"), 0);
  EXPECT_EQ(StrPos("abcd", "abc"), 0);

  EXPECT_EQ(LastPos(".", "a.b.c"), 4);
  EXPECT_EQ(LastPos(".", "abc"), 0);
  EXPECT_EQ(LastPos("ab", "abcabc"), 4);
  // Matches may overlap: "aa" occurs in "aaa" at 1 and at 2, and the later one counts.
  EXPECT_EQ(LastPos("aa", "aaa"), 2);
  EXPECT_EQ(LastPos("a", ""), 0);
  EXPECT_EQ(LastPos("", "abc"), 0);
  EXPECT_EQ(LastPos("abc", "abc"), 1);
}

TEST(TextRoutinesTest, RemoveLineBreaksDropsCarriageReturnsAndLineFeeds) {
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\rd"), "abcd");
  EXPECT_EQ(RemoveLineBreaks("\r\n\r\n"), "");
  EXPECT_EQ(RemoveLineBreaks("a\tb"), "a\tb");
}

struct QuoteCase {
  char quote;
  const char* s;
  const char* expected;
};

TEST(TextRoutinesTest, RemoveQuotesCollapsesDoubledQuotesOfTheChosenKind) {
  const QuoteCase cases[] = {
      {'\'', "it''s", "it's"},
      {'\'', "say \"\"hi\"\"", "say \"\"hi\"\""},  // double quotes left alone
      {'\'', "'a''b'", "'a'b'"},                    // enclosing quotes stay
      {'"', "a\"\"b", "a\"b"},
      {'"', "it''s", "it''s"},
      {'`', "it''s \"\"x\"\"", "it's \"x\""},     // other quote: both kinds
      {'\'', "''''", "''"},                         // two pairs
      {'\'', "'''", "''"},                          // one pair and a single
      {'\'', "'\"'", "'\"'"},                       // different neighbours
      {'\'', "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveQuotes(c.quote, c.s), c.expected)
        << "quote " << c.quote << " text " << c.s;
  }
}

TEST(TextRoutinesTest, SplitFirstTakesThePartBeforeTheSeparator) {
  std::string s = "key=value=more";
  std::string part;
  SplitFirst(s, "=", part);
  EXPECT_EQ(part, "key");
  EXPECT_EQ(s, "value=more");

  SplitFirst(s, "=", part);
  EXPECT_EQ(part, "value");
  EXPECT_EQ(s, "more");

  // With no separator left the whole rest becomes the part and the source ends up empty, which is
  // what lets a cutting loop stop.
  SplitFirst(s, "=", part);
  EXPECT_EQ(part, "more");
  EXPECT_EQ(s, "");

  std::string multi = "a<>b";
  SplitFirst(multi, "<>", part);
  EXPECT_EQ(part, "a");
  EXPECT_EQ(multi, "b");

  std::string noSeparator = "abc";
  // An empty separator counts as not found; a match of length zero at the front would never
  // shorten the text.
  SplitFirst(noSeparator, "", part);
  EXPECT_EQ(part, "abc");
  EXPECT_EQ(noSeparator, "");
}

struct SplitCase {
  const char* s;
  const char* separator;
  std::vector<std::string> expected;
};

TEST(TextRoutinesTest, SplitToListPartsTable) {
  // A separator at the very end adds no empty entry after it, so "a;" gives one part and "a;;"
  // gives "a" and "". Leading and doubled separators do give empty parts.
  const SplitCase cases[] = {
      {"a;b;;c", ";", {"a", "b", "", "c"}},
      {"", ";", {}},
      {"a;", ";", {"a"}},
      {";a", ";", {"", "a"}},
      {";", ";", {""}},
      {"a;;", ";", {"a", ""}},
      {"abc", ";", {"abc"}},
      {"a, b, c", ", ", {"a", "b", "c"}},
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    // The leftover entry shows that the list is replaced, not appended to, even for an empty text.
    std::vector<std::string> list = {"stale"};
    SplitToList(c.s, c.separator, list);
    EXPECT_EQ(list, c.expected) << "text " << c.s;
  }
}

}  // namespace
}  // namespace orvane
