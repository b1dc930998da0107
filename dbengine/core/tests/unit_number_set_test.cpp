// The set of unit numbers a cache notes: ascending visits without a sort of
// the numbers, duplicates once, and a clear that leaves it reusable.
#include "dbengine/core/unit_number_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace orvane {
namespace {

// Keeps the numbers in the order the set delivers them, without sorting, so a comparison catches
// wrong order and repeats alike.
std::vector<std::int32_t> Visited(TUnitNumberSet& Set) {
  std::vector<std::int32_t> out;
  Set.ForEachAscending([&](std::int32_t Number) { out.push_back(Number); });
  return out;
}

TEST(UnitNumberSet, VisitsEachNumberOnceInAscendingOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::int32_t> Inserted;
  };
  // The edge case puts numbers on both sides of the multiples of 64, such as 63 and 64 or 127 and
  // 128.
  const std::vector<TCase> cases = {
      {"empty", {}},
      {"word edges", {63, 64, 1, 127, 128, 65}},
      {"duplicates", {7, 7, 7, 3, 7, 3}},
      {"far apart", {1'000'000, 2, 500'000, 64 * 1000 + 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TUnitNumberSet set;
    for (const std::int32_t n : c.Inserted) set.Insert(n);
    const std::set<std::int32_t> expected(c.Inserted.begin(), c.Inserted.end());
    EXPECT_EQ(Visited(set), std::vector<std::int32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(set.Empty(), c.Inserted.empty());
    for (const std::int32_t n : c.Inserted) EXPECT_TRUE(set.Contains(n));
    // Larger than any number inserted, so the lookup has to cope with a number beyond all it has
    // noted.
    EXPECT_FALSE(set.Contains(3'000'000));
  }
}

TEST(UnitNumberSet, ClearedSetIsReusedAndMatchesAReferenceSet) {
  // The fixed seed makes each run draw the same numbers.
  std::mt19937 random(31);
  TUnitNumberSet set;
  for (int round = 0; round < 4; ++round) {
    std::set<std::int32_t> reference;
    for (int i = 0; i < 3000; ++i) {
      // Round 0 draws from 1 to 200, so at least 2,800 of its 3,000 inserts are duplicates. Later
      // rounds reach up to 100,000, making the cleared set take numbers far above its earlier
      // ones.
      const auto n = static_cast<std::int32_t>(1 + random() % (round == 0 ? 200 : 100'000));
      set.Insert(n);
      reference.insert(n);
    }
    EXPECT_EQ(Visited(set), std::vector<std::int32_t>(reference.begin(), reference.end()));
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_TRUE(Visited(set).empty());
    // This number was in the set before the clear; the reference is never empty here.
    EXPECT_FALSE(set.Contains(*reference.begin()));
  }
}

}  // namespace
}  // namespace orvane
