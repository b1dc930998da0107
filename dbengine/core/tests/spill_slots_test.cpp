// The map from spilled units to their spill offsets: the first offset of a
// unit stays, lookups agree with a reference map through growth, and range
// visits answer the units of the range in ascending order by either path.
#include "dbengine/core/spill_slots.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using TPairs = std::vector<std::pair<std::int32_t, std::int64_t>>;

TPairs Between(const TSpillSlots& Slots, std::int32_t First, std::int32_t Last) {
  TPairs out;
  Slots.ForEachBetween(First, Last, [&](std::int32_t Number, std::int64_t Offset) { out.emplace_back(Number, Offset); });
  return out;
}

TEST(SpillSlots, AgreesWithAReferenceMapThroughGrowthAndClear) {
  std::mt19937 random(7);
  TSpillSlots slots;
  for (const std::int32_t spread : {40, 5'000, 2'000'000'000}) {
    SCOPED_TRACE(spread);
    std::map<std::int32_t, std::int64_t> reference;
    for (std::int64_t i = 0; i < 3000; ++i) {
      const auto number = static_cast<std::int32_t>(1 + random() % static_cast<std::uint32_t>(spread));
      const bool fresh = reference.try_emplace(number, i * 4096).second;
      EXPECT_EQ(slots.Insert(number, i * 4096), fresh);
    }
    EXPECT_EQ(slots.Size(), reference.size());
    for (const auto& [number, offset] : reference) ASSERT_EQ(slots.Find(number), offset);
    EXPECT_EQ(slots.Ascending(), TPairs(reference.begin(), reference.end()));
    for (const std::int32_t absent : {0, -5, spread + 1}) EXPECT_EQ(slots.Find(absent), TSpillSlots::kNone);
    slots.Clear();
    EXPECT_TRUE(slots.Empty());
    EXPECT_FALSE(slots.Contains(reference.begin()->first));
  }
}

TEST(SpillSlots, VisitsTheUnitsOfARangeAscending) {
  TSpillSlots slots;
  for (const std::int32_t number : {50, 3, 9, 10, 11, 700, 1}) slots.Insert(number, number * 100LL);
  EXPECT_FALSE(slots.Insert(9, 1));  // the first offset stays
  struct TCase {
    std::int32_t First;
    std::int32_t Last;
    TPairs Expected;
  };
  const std::vector<TCase> cases = {
      {9, 11, {{9, 900}, {10, 1000}, {11, 1100}}},                      // range shorter than the held units
      {2, 60, {{3, 300}, {9, 900}, {10, 1000}, {11, 1100}, {50, 5000}}},  // longer: walks the held units
      {1, 1, {{1, 100}}},
      {12, 49, {}},
      {701, 2'000'000'000, {}},
      {11, 9, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << ".." << c.Last);
    EXPECT_EQ(Between(slots, c.First, c.Last), c.Expected);
  }
}

}  // namespace
}  // namespace orvane
