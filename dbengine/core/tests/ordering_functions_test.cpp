/*
 * Checks the comparison functions used for ordering: plain numbers, lock offsets, names, locale
 * entries and optional lock slots. The tests pin the exact results -1, 0 and 1, except for locale
 * names, where just equality and the sign matter. The functions are called directly with values,
 * so no setup or call order is needed.
 */
#include "dbengine/core/ordering_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(OrderingFunctionsTest, NumbersAndOffsets) {
  EXPECT_EQ(CompareIntegers(-5, 3), -1);
  EXPECT_EQ(CompareIntegers(3, 3), 0);
  EXPECT_EQ(CompareIntegers(2147483647, -2147483647 - 1), 1);  // no overflow
  // The values differ by one, but cut to 32 bits the first would become 0 and sort below the
  // second.
  EXPECT_EQ(CompareLockRegionStart(0x100000000LL, 0xFFFFFFFFLL), 1);
  EXPECT_EQ(CompareLockRegionStart(-1, 0), -1);
  EXPECT_EQ(CompareBufferNumber(7, 7), 0);
  EXPECT_EQ(CompareBufferNumber(6, 7), -1);
}

// Both name comparisons must agree on each row. The letter at \xB3 sorts between l and m, which
// plain byte order would not give, and an empty name equals a blank one after trimming.
TEST(OrderingFunctionsTest, NamesTrimmedAndCaseInsensitive) {
  struct Case {
    const char* entry;
    const char* name;
    int result;
  } cases[] = {
      {"Orders", "orders", 0},     {"  orders ", "ORDERS", 0}, {"orders", "orders2", -1},
      {"b", "A", 1},               {"\xA3\xF3\x64\xBF", "\xB3\xD3\x44\xAF", 0},  // ŁóDż / łÓDŻ
      {"l", "\xB3", -1},           {"\xB3", "m", -1},           {"", " ", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareFileEntryName(c.entry, c.name), c.result) << c.entry << " / " << c.name;
    EXPECT_EQ(CompareEntryName(c.entry, c.name), c.result) << c.entry << " / " << c.name;
  }
}

TEST(OrderingFunctionsTest, LocaleNamesAreCaseSensitive) {
  EXPECT_NE(CompareLocaleNames("polish", "Polish"), 0);
  EXPECT_EQ(CompareLocaleNames("Polish", "Polish"), 0);
  std::vector<std::string> names = {"Swedish", "German (German Phone Book)", "Polish", "English (United States)", "German (Germany)"};
  // Testing for strictly below zero gives std::sort the strict ordering it requires; "not above
  // zero" would break it for equal names.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return CompareLocaleNames(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"English (United States)", "German (German Phone Book)", "German (Germany)", "Polish", "Swedish"}));
}

TEST(OrderingFunctionsTest, SortEntriesFollowTheLocale) {
  // Byte order without a locale; Polish order under 1045.
  EXPECT_EQ(CompareLocaleSortEntries({0, '\xB3'}, {0, 'm'}), 1);
  EXPECT_EQ(CompareLocaleSortEntries({1045, '\xB3'}, {1045, 'm'}), -1);
  EXPECT_EQ(CompareLocaleSortEntries({1045, 'l'}, {1045, '\xB3'}), -1);
  EXPECT_EQ(CompareLocaleSortEntries({1045, 'a'}, {1045, 'a'}), 0);
}

// Slot 0 is a real slot, so it must sort after a table with none and not be taken for "no slot".
TEST(OrderingFunctionsTest, TablesWithoutALockSlotSortFirst) {
  EXPECT_EQ(CompareTableLockSlots(std::nullopt, 0u), -1);
  EXPECT_EQ(CompareTableLockSlots(0u, std::nullopt), 1);
  EXPECT_EQ(CompareTableLockSlots(std::nullopt, std::nullopt), 0);
  EXPECT_EQ(CompareTableLockSlots(3u, 12u), -1);
  EXPECT_EQ(CompareTableLockSlots(12u, 12u), 0);
}

}  // namespace
}  // namespace orvane
