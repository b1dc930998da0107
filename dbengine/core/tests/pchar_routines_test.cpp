/*
 * Checks the PChar text routines against fixed inputs: trimming in place, copying the left or
 * right part, repeating, searching, counting and replacing. The routines that build a text take a
 * destination and its capacity, and answer false when the result and its terminator do not fit.
 * Buffers are filled with '#' beforehand where a stray write has to show.
 */
#include "dbengine/core/pchar_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace orvane {
namespace {

// One input with its expected results: what remains after trimming ch from the left end, the right
// end, or both.
struct TrimCase {
  const char* s;
  char ch;
  const char* left;
  const char* right;
  const char* both;
};

TEST(PCharRoutinesTest, TrimInPlaceTable) {
  const TrimCase cases[] = {
      {"  ab  ", ' ', "ab  ", "  ab", "ab"},
      {"xxaxbxx", 'x', "axbxx", "xxaxb", "axb"},
      {"xxxx", 'x', "", "", ""},
      {"", 'x', "", "", ""},
      {"abc", 'x', "abc", "abc", "abc"},
  };
  for (const auto& c : cases) {
    // Trimming works in place, so each routine gets its own copy. The std::string keeps its old
    // size, so the checks compare only up to the terminator.
    std::string left = c.s, right = c.s, both = c.s;
    TrimLeftChar(left.data(), c.ch);
    TrimRightChar(right.data(), c.ch);
    TrimChar(both.data(), c.ch);
    EXPECT_STREQ(left.c_str(), c.left) << c.s;
    EXPECT_STREQ(right.c_str(), c.right) << c.s;
    EXPECT_STREQ(both.c_str(), c.both) << c.s;
  }
  TrimChar(nullptr, ' ');  // a null text is left alone
}

TEST(PCharRoutinesTest, LeftRightAndRepeatWriteWholeResults) {
  char dest[16];
  EXPECT_TRUE(PCharLeft("abcdef", 3, dest, sizeof dest));
  EXPECT_STREQ(dest, "abc");
  EXPECT_TRUE(PCharLeft("abc", 10, dest, sizeof dest));
  EXPECT_STREQ(dest, "abc");
  // A negative count gives an empty text and still succeeds, unlike a result that does not fit.
  EXPECT_TRUE(PCharLeft("abc", -1, dest, sizeof dest));
  EXPECT_STREQ(dest, "");

  EXPECT_TRUE(PCharRight("abcdef", 2, dest, sizeof dest));
  EXPECT_STREQ(dest, "ef");
  EXPECT_TRUE(PCharRight("abc", 10, dest, sizeof dest));  // Count beyond length
  EXPECT_STREQ(dest, "abc");

  EXPECT_TRUE(PCharRepeat("ab", 3, dest, sizeof dest));
  EXPECT_STREQ(dest, "ababab");
  EXPECT_TRUE(PCharRepeat("ab", 0, dest, sizeof dest));  // at least once
  EXPECT_STREQ(dest, "ab");
  EXPECT_TRUE(PCharRepeat("ab", -3, dest, sizeof dest));
  EXPECT_STREQ(dest, "ab");
}

TEST(PCharRoutinesTest, DestinationCapacityIsNeverExceeded) {
  // The guard bytes after the stated capacity must survive every call.
  char buffer[8];
  const std::size_t capacity = 4;  // room for 3 characters and the terminator
  auto reset = [&] { std::memset(buffer, '#', sizeof buffer); };

  reset();
  // Three characters and the terminator fill the 4 bytes exactly; one character more is refused
  // below.
  EXPECT_TRUE(PCharLeft("abcdef", 3, buffer, capacity));
  EXPECT_STREQ(buffer, "abc");
  reset();
  EXPECT_FALSE(PCharLeft("abcdef", 4, buffer, capacity));
  EXPECT_STREQ(buffer, "");
  // A refused call leaves only a terminator at the front and no partial text: the other 7 bytes,
  // within and beyond the capacity, are still '#'.
  EXPECT_EQ(std::string(buffer + 1, 7), "#######");

  reset();
  EXPECT_FALSE(PCharRight("abcdef", 5, buffer, capacity));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(std::string(buffer + 1, 7), "#######");

  reset();
  EXPECT_FALSE(PCharRepeat("ab", 2, buffer, capacity));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(std::string(buffer + 1, 7), "#######");
  reset();
  // The full length would be 4,000,000,000, past the signed 32-bit limit of 2,147,483,647; a
  // wrapped product must not pass as fitting.
  EXPECT_FALSE(PCharRepeat("ab", 2000000000, buffer, capacity));
  EXPECT_STREQ(buffer, "");

  reset();
  EXPECT_FALSE(PCharReplace("a", "xyz", "aa", buffer, capacity));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(std::string(buffer + 1, 7), "#######");

  reset();
  EXPECT_FALSE(PCharLeft("abc", 1, buffer, 0));  // no room even for "\0"
  EXPECT_EQ(buffer[0], '#');
  EXPECT_FALSE(PCharLeft("abc", 1, nullptr, 10));
}

TEST(PCharRoutinesTest, PositionAndOccurrences) {
  // Positions count from 1: the first c is at index 2 and answers 3, which leaves 0 to mean not
  // found.
  EXPECT_EQ(PCharPos("c", "abcabc"), 3u);
  EXPECT_EQ(PCharPos("x", "abc"), 0u);
  EXPECT_EQ(PCharPos("", "abc"), 0u);
  EXPECT_EQ(PCharPos("abc", nullptr), 0u);

  EXPECT_EQ(PCharOccurs("ab", "abcabcab"), 3u);
  EXPECT_EQ(PCharOccurs("aa", "aaaa"), 2u);   // non-overlapping
  EXPECT_EQ(PCharOccurs("aa", "aaa"), 1u);
  EXPECT_EQ(PCharOccurs("", "abc"), 0u);
  EXPECT_EQ(PCharOccurs("x", "abc"), 0u);
}

struct ReplaceCase {
  const char* oldText;
  const char* newText;
  const char* s;
  const char* expected;
};

TEST(PCharRoutinesTest, ReplaceTableAndPredictedLength) {
  const ReplaceCase cases[] = {
      {"a", "xyz", "banana", "bxyznxyznxyz"},
      {"an", "", "banana", "ba"},
      {"aa", "b", "aaaaa", "bba"},
      {"na", "na", "banana", "banana"},      // Old equals New
      {"", "x", "banana", "banana"},         // empty Old
      {"q", "x", "banana", "banana"},
      {"banana", "", "banana", ""},
      {"a", "aa", "aaa", "aaaaaa"},          // New contains Old: no rescan
  };
  for (const auto& c : cases) {
    const std::size_t length = PCharReplacedLength(c.oldText, c.newText, c.s);
    EXPECT_EQ(length, std::strlen(c.expected)) << c.s;
    // Exactly the predicted length plus the terminator: banana with a replaced by xyz gives 6 + 3
    // * 2 = 12, so 13 bytes. Too short a prediction makes the replacement fail.
    std::string dest(length + 1, '#');
    ASSERT_TRUE(PCharReplace(c.oldText, c.newText, c.s, dest.data(), dest.size()))
        << c.s;
    EXPECT_STREQ(dest.c_str(), c.expected) << c.s;
  }
}

}  // namespace
}  // namespace orvane
