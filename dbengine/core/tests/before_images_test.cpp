// Before-images of units: kept in any order and found by number, the first
// image of a unit kept twice stays, a filler that cannot vouch keeps
// nothing, and images fill one block after another without moving.
#include "dbengine/core/before_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t kUnit = 100;

std::vector<std::uint8_t> ImageOf(std::int32_t Number, std::uint8_t Version) {
  std::vector<std::uint8_t> image(kUnit);
  for (std::size_t i = 0; i < kUnit; ++i) image[i] = static_cast<std::uint8_t>(Number * 31 + i + Version);
  return image;
}

// Keeps Number's image of Version; Vouch false refuses it.
void Keep(TBeforeImages& Images, std::int32_t Number, std::uint8_t Version, bool Vouch = true) {
  const std::vector<std::uint8_t> image = ImageOf(Number, Version);
  Images.Keep(Number, kUnit, [&](std::uint8_t* Into, std::size_t Size) {
    if (!Vouch) {
      std::memset(Into, 0xEE, Size);  // a refusing filler may leave anything behind
      return false;
    }
    std::memcpy(Into, image.data(), Size);
    return true;
  });
}

TEST(BeforeImages, FindsEachKeptUnitsFirstImageAndNothingForOthers) {
  TBeforeImages images;
  EXPECT_TRUE(images.Empty());
  // Expected image version per unit; absent: not kept.
  std::map<std::int32_t, std::uint8_t> expected;
  // Far more units than one block holds, in a scattered order.
  for (std::int32_t i = 0; i < 6000; ++i) {
    const std::int32_t number = 1 + (i * 7919) % 6000;
    if (number % 5 == 0) {
      Keep(images, number, 1, false);  // refused: not kept
    } else {
      Keep(images, number, 1);
      expected[number] = 1;
    }
  }
  // Kept again after a change: the first image stays.
  for (const std::int32_t number : {1, 2, 3, 5999}) Keep(images, number, 9);
  // A refused unit kept later is kept then.
  Keep(images, 10, 4);
  expected[10] = 4;
  EXPECT_FALSE(images.Empty());
  for (std::int32_t number = 0; number <= 6001; ++number) {
    const std::uint8_t* found = images.Find(number);
    const auto want = expected.find(number);
    if (want == expected.end()) {
      EXPECT_EQ(found, nullptr) << number;
      continue;
    }
    ASSERT_NE(found, nullptr) << number;
    const std::vector<std::uint8_t> image = ImageOf(number, want->second);
    EXPECT_EQ(std::memcmp(found, image.data(), kUnit), 0) << number;
  }
  images.Clear();
  EXPECT_TRUE(images.Empty());
  EXPECT_EQ(images.Find(1), nullptr);
  Keep(images, 7, 2);
  ASSERT_NE(images.Find(7), nullptr);
  EXPECT_EQ(std::memcmp(images.Find(7), ImageOf(7, 2).data(), kUnit), 0);
}

}  // namespace
}  // namespace orvane
