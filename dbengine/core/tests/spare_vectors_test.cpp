#include "dbengine/core/spare_vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {
namespace {

std::vector<std::uint8_t> WithCapacity(std::size_t Capacity) {
  std::vector<std::uint8_t> vector;
  vector.reserve(Capacity);
  return vector;
}

// Which kept array a request takes: the least that is enough, never one more
// than four times the need; what is kept at all: from the least size, within
// the bound.
TEST(SpareVectorsTest, TakesTheLeastArrayThatFitsAndKeepsWithinItsBound) {
  struct TCase {
    std::string Name;
    std::vector<std::size_t> Given;  // capacities given back, in order
    std::size_t Wanted;
    std::size_t TakenFrom;           // the capacity of the array taken; 0: a new one
    std::size_t KeptAfter;           // bytes still kept
  };
  const std::vector<TCase> cases = {
      {"exact", {1000, 4000}, 1000, 1000, 4000},
      {"least that fits", {3000, 1500, 5000}, 1200, 1500, 8000},
      {"none large enough", {1000, 2000}, 2500, 0, 3000},
      {"a large array never serves a small need", {5000}, 1000, 0, 5000},
      {"four times the need still serves", {4000}, 1000, 4000, 0},
      {"below the least size not kept", {99, 1000}, 50, 0, 1000},
      {"past the bound not kept", {6000, 5000, 3000}, 3000, 3000, 6000},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TSpareVectors<std::uint8_t> spares(100, 10000);
    std::vector<const std::uint8_t*> starts;
    for (const std::size_t capacity : test.Given) {
      std::vector<std::uint8_t> given = WithCapacity(capacity);
      starts.push_back(given.data());
      spares.GiveBack(std::move(given));
    }
    const std::vector<std::uint8_t> taken = spares.Take(test.Wanted);
    EXPECT_TRUE(taken.empty());
    EXPECT_GE(taken.capacity(), test.Wanted);
    if (test.TakenFrom != 0) {
      EXPECT_EQ(taken.capacity(), test.TakenFrom);
      std::size_t at = 0;
      while (test.Given[at] != test.TakenFrom) ++at;
      EXPECT_EQ(taken.data(), starts[at]);
    } else {
      EXPECT_EQ(taken.capacity(), test.Wanted);
    }
    EXPECT_EQ(spares.Bytes(), test.KeptAfter);
  }
}

}  // namespace
}  // namespace orvane
