// Kept scratch blocks: which kept block a take gets, the cap on what is
// kept, and vectors over the kept allocator.
#include "dbengine/core/kept_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

class KeptBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseKeptBlocks(); }
  void TearDown() override { ReleaseKeptBlocks(); }
};

// A take gets the smallest kept block that holds it, unless that block is
// more than four times as large; otherwise a new one.
TEST_F(KeptBlocksTest, ATakeGetsTheSmallestKeptBlockThatFitsWithoutWastingMostOfIt) {
  struct TCase {
    std::size_t Take;
    int Expected;  // index into the kept blocks, -1: a new block
  };
  const std::vector<std::size_t> kept = {1 * kMiB, 2 * kMiB, 8 * kMiB};
  const TCase cases[] = {
      {1 * kMiB, 0},       {1 * kMiB - 1, 0},   {1 * kMiB + 1, 1}, {2 * kMiB, 1},
      {512 * 1024, 0},     {300 * 1024, 0},     {255 * 1024, -1},  {3 * kMiB, 2},
      {2 * kMiB + 1, 2},   {8 * kMiB + 1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("take " + std::to_string(c.Take));
    std::vector<void*> blocks;
    for (const std::size_t size : kept) blocks.push_back(TakeKeptBlock(size));
    for (void* block : blocks) GiveKeptBlock(block);
    ASSERT_EQ(KeptBlockBytes(), 11 * kMiB);
    void* taken = TakeKeptBlock(c.Take);
    if (c.Expected < 0) {
      for (void* block : blocks) EXPECT_NE(taken, block);
      EXPECT_EQ(KeptBlockBytes(), 11 * kMiB);
    } else {
      EXPECT_EQ(taken, blocks[static_cast<std::size_t>(c.Expected)]);
      EXPECT_EQ(KeptBlockBytes(), 11 * kMiB - kept[static_cast<std::size_t>(c.Expected)]);
    }
    // Every byte asked for is there to write.
    std::memset(taken, 0xA5, c.Take);
    GiveKeptBlock(taken);
    ReleaseKeptBlocks();
  }
}

// Blocks are kept only while the kept stay within the cap; past it a given
// block is freed.
TEST_F(KeptBlocksTest, BlocksPastTheCapAreFreedNotKept) {
  constexpr std::size_t kBlock = 16 * kMiB;
  static_assert(kKeptBlockBytes % kBlock == 0);
  std::vector<void*> blocks;
  for (std::size_t i = 0; i <= kKeptBlockBytes / kBlock; ++i) blocks.push_back(TakeKeptBlock(kBlock));
  for (void* block : blocks) GiveKeptBlock(block);
  EXPECT_EQ(KeptBlockBytes(), kKeptBlockBytes);
  ReleaseKeptBlocks();
  EXPECT_EQ(KeptBlockBytes(), 0u);
}

// A vector of at least kKeptBlockMinimum bytes lets its block go to the
// kept ones and the next such vector takes it; smaller vectors keep nothing.
TEST_F(KeptBlocksTest, VectorsOverTheKeptAllocatorHandTheirBlocksOn) {
  const std::size_t large = 2 * kKeptBlockMinimum / sizeof(std::uint32_t);
  const std::uint32_t* first = nullptr;
  {
    TKeptVector<std::uint32_t> values(large, 7);
    first = values.data();
  }
  EXPECT_EQ(KeptBlockBytes(), 2 * kKeptBlockMinimum);
  {
    TKeptVector<std::uint32_t> values;
    values.reserve(large - 10);
    EXPECT_EQ(values.data(), first);
    EXPECT_EQ(KeptBlockBytes(), 0u);
    values.assign(large - 10, 3);
    EXPECT_EQ(values.back(), 3u);
  }
  EXPECT_EQ(KeptBlockBytes(), 2 * kKeptBlockMinimum);
  { TKeptVector<std::uint8_t> small(kKeptBlockMinimum - 1, 1); }
  EXPECT_EQ(KeptBlockBytes(), 2 * kKeptBlockMinimum);
}

// Elements a vector adds without a value are not zeroed first: a reused
// block still shows what it held until the caller writes it.
TEST_F(KeptBlocksTest, ElementsAddedWithoutAValueKeepTheBlocksBytes) {
  void* block = TakeKeptBlock(kKeptBlockMinimum);
  std::memset(block, 0xA5, kKeptBlockMinimum);
  GiveKeptBlock(block);
  TKeptVector<std::uint8_t> bytes;
  bytes.resize(kKeptBlockMinimum);
  ASSERT_EQ(static_cast<void*>(bytes.data()), block);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xA5), static_cast<std::ptrdiff_t>(kKeptBlockMinimum));
  bytes.resize(kKeptBlockMinimum + 8, 0);
  EXPECT_EQ(std::count(bytes.end() - 8, bytes.end(), 0), 8);
}

}  // namespace
}  // namespace orvane
