// The checked-record set: insertion order, duplicates, first-occurrence removal.
#include "foundation/key_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vl {
namespace {

// Exercises TKeyList as an ordered list of 32-bit keys that may repeat. This helper copies the
// content out through Count and Items, so a test can compare order and content in one step after
// each Add, Remove or Clear.
std::vector<std::int32_t> Keys(const TKeyList& list) {
  std::vector<std::int32_t> keys;
  for (int i = 0; i < list.Count(); ++i) {
    keys.push_back(list.Items(i));
  }
  return keys;
}

TEST(KeyListTest, KeepsInsertionOrderAndReturnsNewIndex) {
  TKeyList list;
  EXPECT_EQ(list.Add(7), 0);
  EXPECT_EQ(list.Add(3), 1);
  EXPECT_EQ(list.Add(9), 2);
  // Remove takes a key, not an index. Key 3 stood at index 1, so 9 moves up and the next Add
  // returns 2.
  list.Remove(3);
  EXPECT_EQ(Keys(list), (std::vector<std::int32_t>{7, 9}));
  EXPECT_EQ(list.Add(3), 2);
  EXPECT_EQ(Keys(list), (std::vector<std::int32_t>{7, 9, 3}));
}

TEST(KeyListTest, DuplicatesAreKeptAndRemovedOneAtATimeFromTheFront) {
  TKeyList list;
  list.Add(5);
  list.Add(1);
  list.Add(5);
  list.Add(2);
  ASSERT_EQ(list.Count(), 4);
  // Only the first 5 goes: 5, 1, 5, 2 becomes 1, 5, 2, and Contains still finds the other.
  list.Remove(5);
  EXPECT_EQ(Keys(list), (std::vector<std::int32_t>{1, 5, 2}));
  EXPECT_TRUE(list.Contains(5));
  list.Remove(5);
  EXPECT_EQ(Keys(list), (std::vector<std::int32_t>{1, 2}));
  EXPECT_FALSE(list.Contains(5));
}

TEST(KeyListTest, AbsentKeysAndEmptySetsChangeNothing) {
  TKeyList list;
  list.Clear();
  list.Remove(4);
  EXPECT_EQ(list.Count(), 0);
  list.Add(4);
  list.Remove(40);
  EXPECT_EQ(Keys(list), (std::vector<std::int32_t>{4}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Contains(4));
}

TEST(KeyListTest, ZeroNegativeAndExtremeKeysAreOrdinaryMembers) {
  TKeyList list;
  // No key value is reserved as a marker for "empty" or "not found", not even 0 or -1.
  for (std::int32_t key : {0, -1, INT32_MIN, INT32_MAX}) {
    list.Add(key);
  }
  for (std::int32_t key : {0, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_TRUE(list.Contains(key)) << key;
  }
  EXPECT_FALSE(list.Contains(1));
  list.Remove(-1);
  EXPECT_EQ(Keys(list), (std::vector<std::int32_t>{0, INT32_MIN, INT32_MAX}));
}

TEST(KeyListTest, ItemsOutsideTheRangeThrow) {
  TKeyList list;
  EXPECT_THROW(list.Items(0), std::out_of_range);
  list.Add(1);
  EXPECT_THROW(list.Items(-1), std::out_of_range);
  // With one key only index 0 is valid; an index equal to Count already throws.
  EXPECT_THROW(list.Items(1), std::out_of_range);
  EXPECT_EQ(list.Items(0), 1);
}

}  // namespace
}  // namespace vl
