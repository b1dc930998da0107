// Text-index word splitting with the default character sets, the default
// stop words, and the filter hooks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/text_index_words.h"

namespace orvane {
namespace {

using TEntries = std::vector<std::pair<std::string, std::uint32_t>>;

// Checks how text is cut into index words and what the two filter hooks can change. Split runs
// SplitTextIntoWords with the fixture's Hooks, so a test sets a hook first and then calls it. The
// resulting list is turned into pairs of word and number, in the list's own order, where the
// number is a count or a position depending on Counting. Tests of the length limit, the text
// filter and the defaults call the functions directly.
class WordSplit : public ::testing::Test {
 protected:
  TEntries Split(std::string_view Text, bool Counting, bool Wildcards = false) {
    TTextIndexWords Words;
    Words.SetLocale(1045);
    SplitTextIntoWords(Hooks, "kontakty", "notatki", Wildcards, Counting, DefaultIncludeChars(),
                       DefaultSpaceChars(), Words, Text.size(), Text);
    TEntries Entries;
    for (int i = 0; i < Words.Count(); ++i) Entries.emplace_back(Words.Strings(i), Words.Numbers(i));
    return Entries;
  }
  TEngineHooks Hooks;
};

// A word keeps the spelling it was first met with, so "the" adds to "The" and "FOX" to "fox", and
// the order ignores case too. "The" is listed although THE is a default stop word: splitting does
// not remove stop words.
TEST_F(WordSplit, CountsOccurrencesWithoutRegardToCase) {
  EXPECT_EQ(Split("The quick-brown fox, the FOX", true),
            (TEntries{{"brown", 1}, {"fox", 2}, {"quick", 1}, {"The", 2}}));
}

// Positions count from 0. In the first text "fox" starts at 2 after two spaces, "ran" at 6 and
// "again" at 15; the "Fox" at 11 does not replace the 2.
TEST_F(WordSplit, PositionModeKeepsTheFirstOccurrence) {
  EXPECT_EQ(Split("  fox ran; Fox again", false),
            (TEntries{{"again", 15}, {"fox", 2}, {"ran", 6}}));
  // The position is that of the first kept character.
  EXPECT_EQ(Split("!!ab", false), (TEntries{{"ab", 2}}));
}

// A character is kept, ends the word, or is dropped without ending it, which is how "hel!lo"
// becomes "hello". The asterisk is among the space characters, so it ends a word unless Wildcards
// is set, and then it stays inside.
TEST_F(WordSplit, CharacterClasses) {
  const struct {
    const char* Text;
    bool Wildcards;
    std::vector<std::string> Words;
  } cases[] = {
      {"data*", true, {"data*"}},
      {"data*", false, {"data"}},
      {"da*ta x", true, {"da*ta", "x"}},
      {"hel!lo", false, {"hello"}},
      {"", false, {}},
      {" \t\r\n,;.", false, {}},
      {"a+b-c/d:e<f=g>h\\i`j", false, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
      {"x_1 42", false, {"42", "x_1"}},
      {"\x8c\xb9\xea\xbf", false, {"\x8c\xb9\xea\xbf"}},  // cp1250 letters stay in words
      {"a\xff" "b", false, {"ab"}},                      // code 255 is dropped
      {"(\"quoted\")", false, {"quoted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<std::string> Got;
    for (const auto& Entry : Split(c.Text, true, c.Wildcards)) Got.push_back(Entry.first);
    EXPECT_EQ(Got, c.Words);
  }
}

// Both runs, of 70 and 61 letters, become the same 60, so there is one entry counted twice. The
// cut-off rest is dropped; it does not start another word.
TEST_F(WordSplit, LongWordsAreCutAt60) {
  const std::string Long(70, 'q');
  const auto Entries = Split(Long + " " + std::string(61, 'q'), true);
  ASSERT_EQ(Entries.size(), 1u);
  EXPECT_EQ(Entries[0].first, std::string(60, 'q'));
  EXPECT_EQ(Entries[0].second, 2u);
}

// The count holds at the 16-bit maximum. Wrapping around would give 4 for 65540 occurrences.
TEST_F(WordSplit, OccurrenceCountStopsAt65535) {
  std::string Text;
  for (int i = 0; i < 65540; ++i) Text += "la ";
  const auto Entries = Split(Text, true);
  ASSERT_EQ(Entries.size(), 1u);
  EXPECT_EQ(Entries[0].second, 65535u);
}

TEST_F(WordSplit, OnlyLengthCharactersCountAndTheListIsClearedFirst) {
  TTextIndexWords Words;
  bool Added = false;
  Words.Add("stale", Added);
  const std::string_view Text = "alpha beta gamma";
  // Eight characters reach as far as "alpha be", so the second word is cut in the middle. "stale"
  // must be gone from the list.
  SplitTextIntoWords(Hooks, "t", "f", false, true, DefaultIncludeChars(), DefaultSpaceChars(),
                     Words, 8, Text);
  ASSERT_EQ(Words.Count(), 2);
  EXPECT_EQ(Words.Strings(0), "alpha");
  EXPECT_EQ(Words.Strings(1), "be");
  // A length beyond the text reads no further than the text.
  SplitTextIntoWords(Hooks, "t", "f", false, true, DefaultIncludeChars(), DefaultSpaceChars(),
                     Words, 1000, Text.substr(0, 5));
  EXPECT_EQ(Words.Count(), 1);
}

// The filter is called for every occurrence, before equal words are merged, so "keep" is seen
// twice. Include arrives true; when the filter throws on "boom", the word is kept.
TEST_F(WordSplit, TokenFilterRejectsWordsAndItsFailuresAreIgnored) {
  std::vector<std::string> Seen;
  Hooks.OnTextIndexTokenFilter = [&](std::string_view Table, std::string_view Field, bool& Include,
                                     std::string_view Word) {
    EXPECT_EQ(Table, "kontakty");
    EXPECT_EQ(Field, "notatki");
    EXPECT_TRUE(Include);
    Seen.emplace_back(Word);
    if (Word == "boom") throw std::runtime_error("filter failed");
    Include = Word != "secret";
  };
  EXPECT_EQ(Split("keep secret boom keep", true), (TEntries{{"boom", 1}, {"keep", 2}}));
  EXPECT_EQ(Seen, (std::vector<std::string>{"keep", "secret", "boom", "keep"}));
}

// The text is cut to the given length before the hook gets it, so 5 makes "Hello" and then
// "<Hello>". If the hook throws, the cut text is returned, even when the hook had already changed
// its copy, as the last case shows.
TEST(TextIndexFilter, HookReplacesTheTextUnlessItFails) {
  TEngineHooks Hooks;
  EXPECT_EQ(DoTextIndexFilter(Hooks, "t", "f", 5, "Hello world"), "Hello");
  Hooks.OnTextIndexFilter = [](std::string_view, std::string_view, std::string& Text) {
    if (Text.empty()) throw std::runtime_error("nothing to filter");
    Text = "<" + Text + ">";
  };
  EXPECT_EQ(DoTextIndexFilter(Hooks, "t", "f", 5, "Hello world"), "<Hello>");
  EXPECT_EQ(DoTextIndexFilter(Hooks, "t", "f", 0, "Hello world"), "");
  Hooks.OnTextIndexFilter = [](std::string_view, std::string_view, std::string& Text) {
    Text = "changed";
    throw std::runtime_error("late failure");
  };
  EXPECT_EQ(DoTextIndexFilter(Hooks, "t", "f", 11, "Hello world"), "Hello world");
}

TEST(TextIndexDefaults, StopWordsAndCharacterSets) {
  TLocaleStringList StopWords;
  TCharSet Space, Include;
  GetDefaultTextIndexParams(StopWords, Space, Include);
  const std::vector<std::string> Expected = {
      "A",  "AN", "AND", "BE", "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
      "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  EXPECT_EQ(StopWords.Items(), Expected);
  EXPECT_EQ(DefaultStopWords().size(), 22u);
  EXPECT_EQ(Space, DefaultSpaceChars());
  EXPECT_EQ(Include, DefaultIncludeChars());

  // The literal starts at code 1, because a leading zero would end the string at once; code 0 is
  // checked with Contains below.
  EXPECT_EQ(SetToChars(Space), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                           "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
                                           " *+,-./:;<=>\\`"));
  std::string IncludeChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  // Stops at 254. Code 255 is in neither set, which is why the splitter drops it.
  for (int Code = 128; Code <= 254; ++Code) IncludeChars.push_back(static_cast<char>(Code));
  EXPECT_EQ(SetToChars(Include), IncludeChars);
  EXPECT_FALSE(Include.Contains(0));
  EXPECT_FALSE(Space.Contains(0));
}

}  // namespace
}  // namespace orvane
