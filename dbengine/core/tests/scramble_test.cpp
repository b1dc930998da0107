/*
 * Checks that ScrambleBuffer XORs a buffer in place with a stream made from two one-byte seeds, so
 * that the same call undoes itself. Fixed vectors pin the stream, a random buffer scrambled twice
 * must return to its start, and a length of zero must leave the data alone.
 */
#include "dbengine/core/scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ScrambleTest, KnownBytes) {
  Bytes one = {0x00};
  // A zero byte shows the stream itself: 1 ^ 2 = 3.
  ScrambleBuffer(one.data(), one.size(), 1, 2);
  EXPECT_EQ(one, (Bytes{0x03}));

  // L counts up and H down, both wrapping at 256.
  Bytes zeros(4, 0x00);
  ScrambleBuffer(zeros.data(), zeros.size(), 1, 2);
  // The fourth byte has L = 4 and H = 0xFF, since 2 - 3 wraps, and 4 ^ 0xFF = 0xFB.
  EXPECT_EQ(zeros, (Bytes{0x03, 0x03, 0x03, 0xFB}));
  Bytes wrap(4, 0x00);
  ScrambleBuffer(wrap.data(), wrap.size(), 0xFE, 0x10);
  EXPECT_EQ(wrap, (Bytes{0xEE, 0xF0, 0x0E, 0x0C}));
}

TEST(ScrambleTest, TwiceRestoresTheData) {
  std::mt19937 random(7);
  Bytes original(1000);
  for (auto& b : original) b = static_cast<std::uint8_t>(random());
  for (auto [seed1, seed2] : {std::pair{0x00, 0x00}, std::pair{0x5A, 0xC3}, std::pair{0xFF, 0x01}}) {
    Bytes data = original;
    ScrambleBuffer(data.data(), data.size(), static_cast<std::uint8_t>(seed1),
                   static_cast<std::uint8_t>(seed2));
    // Holds for seeds 0 and 0 too: the first byte stays, but the second is XORed with 0x01 ^ 0xFF
    // = 0xFE.
    EXPECT_NE(data, original);
    ScrambleBuffer(data.data(), data.size(), static_cast<std::uint8_t>(seed1),
                   static_cast<std::uint8_t>(seed2));
    EXPECT_EQ(data, original);
  }
}

TEST(ScrambleTest, LengthZeroChangesNothing) {
  Bytes data = {1, 2, 3};
  ScrambleBuffer(data.data(), 0, 1, 2);
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
  ScrambleBuffer(nullptr, 0, 1, 2);
}

}  // namespace
}  // namespace orvane
