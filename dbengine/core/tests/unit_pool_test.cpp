#include "dbengine/core/unit_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "dbengine/core/buffered_file.h"

namespace orvane {
namespace {

// Buffers made, written, disposed of and made again in a random order: every
// live buffer keeps its own bytes (no two share memory), a new one starts
// zeroed, and the pool frees its slabs once the last one goes.
TEST(UnitPoolTest, BuffersKeepTheirOwnBytesThroughReuse) {
  struct TCase {
    std::size_t DataSize;
    int Count;
  };
  for (const TCase& test : {TCase{40, 3000}, TCase{1, 100}, TCase{4096, 300}}) {
    SCOPED_TRACE(test.DataSize);
    TUnitPool pool;
    std::mt19937 random(static_cast<unsigned>(test.DataSize));
    std::vector<TOwnedBuffer> live;
    const auto fill = [](TBuffer& Buffer, std::int32_t Number) {
      Buffer.SetNumber(Number);
      std::memset(Buffer.Data(), Number & 0xFF, Buffer.Size());
    };
    const auto make = [&](std::int32_t Number) {
      TOwnedBuffer buffer = pool.Make<TBuffer>(test.DataSize, nullptr, test.DataSize);
      ASSERT_EQ(buffer->Pool(), &pool);
      ASSERT_EQ(buffer->Size(), test.DataSize);
      ASSERT_TRUE(std::all_of(buffer->Data(), buffer->Data() + buffer->Size(), [](std::uint8_t B) { return B == 0; }));
      fill(*buffer, Number);
      live.push_back(std::move(buffer));
    };
    std::int32_t next = 1;
    for (int round = 0; round < 3; ++round) {
      while (static_cast<int>(live.size()) < test.Count) ASSERT_NO_FATAL_FAILURE(make(next++));
      std::shuffle(live.begin(), live.end(), random);
      live.resize(live.size() / 3);
      // One buffer grows past its block and moves to the heap, keeping its bytes.
      live.front()->SetSize(test.DataSize * 3);
      EXPECT_EQ(live.front()->Data()[0], static_cast<std::uint8_t>(live.front()->Number & 0xFF));
      EXPECT_EQ(live.front()->Data()[test.DataSize], 0);
      live.front()->SetSize(test.DataSize);
    }
    std::set<const std::uint8_t*> starts;
    for (const TOwnedBuffer& buffer : live) {
      EXPECT_TRUE(starts.insert(buffer->Data()).second);
      EXPECT_TRUE(std::all_of(buffer->Data(), buffer->Data() + buffer->Size(),
                              [&](std::uint8_t B) { return B == static_cast<std::uint8_t>(buffer->Number & 0xFF); }))
          << buffer->Number;
    }
    EXPECT_EQ(pool.LiveBlocks(), live.size());
    // Slabs grow geometrically up to their full size.
    EXPECT_LE(pool.SlabBytes(), 2 * test.Count * (test.DataSize + sizeof(TBuffer) + 32) + kUnitSlabBytes);
    live.clear();
    EXPECT_EQ(pool.LiveBlocks(), 0u);
    EXPECT_EQ(pool.SlabBytes(), 0u);
    EXPECT_LE(TUnitPool::SpareBytes(), kSpareSlabBytes);
  }
}

// A pool holds one shape at a time: another shape while blocks live comes
// from the heap, and reshapes the pool once it is empty.
TEST(UnitPoolTest, AnotherShapeComesFromTheHeapWhileBlocksLive) {
  TUnitPool pool;
  TOwnedBuffer small = pool.Make<TBuffer>(16, nullptr, std::size_t{16});
  TOwnedBuffer large = pool.Make<TBuffer>(64, nullptr, std::size_t{64});
  EXPECT_EQ(small->Pool(), &pool);
  EXPECT_EQ(large->Pool(), nullptr);
  EXPECT_EQ(large->Size(), 64u);
  EXPECT_EQ(pool.LiveBlocks(), 1u);
  small.reset();
  large.reset();
  TOwnedBuffer reshaped = pool.Make<TBuffer>(64, nullptr, std::size_t{64});
  EXPECT_EQ(reshaped->Pool(), &pool);
  // Full slabs another pool gave back serve this one, whatever its shape.
  const auto fill = [](TUnitPool& Pool, std::size_t DataSize, std::vector<TOwnedBuffer>& Out) {
    while (Pool.SlabBytes() < 4 * kUnitSlabBytes) Out.push_back(Pool.Make<TBuffer>(DataSize, nullptr, DataSize));
  };
  {
    TUnitPool other;
    std::vector<TOwnedBuffer> given;
    fill(other, 32, given);
  }
  const std::size_t spare = TUnitPool::SpareBytes();
  EXPECT_GE(spare, 3 * kUnitSlabBytes);
  std::vector<TOwnedBuffer> taken;
  fill(pool, 64, taken);
  EXPECT_LT(TUnitPool::SpareBytes(), spare);
  // A buffer made with new converts and is deleted as such.
  TOwnedBuffer plain = std::make_unique<TBuffer>(nullptr, std::size_t{8});
  EXPECT_EQ(plain->Pool(), nullptr);
}

// A buffer made holding bytes starts with them (as many as it holds) and
// zeroes after them, in a block of the pool or, for another shape while
// blocks live, on the heap.
TEST(UnitPoolTest, ABufferMadeHoldingBytesStartsWithThemAndZeroesAfter) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct TCase {
    std::size_t DataSize;
    std::size_t Count;
  };
  for (const TCase& test : {TCase{8, 8}, TCase{8, 3}, TCase{8, 12}, TCase{12, 0}}) {
    SCOPED_TRACE(::testing::Message() << test.DataSize << " " << test.Count);
    TUnitPool pool;
    // A used block, dirty, given back: the next one made takes it.
    {
      TOwnedBuffer dirty = pool.Make<TBuffer>(test.DataSize, nullptr, test.DataSize);
      std::memset(dirty->Data(), 0xEE, dirty->Size());
      TOwnedBuffer keep = pool.Make<TBuffer>(test.DataSize, nullptr, test.DataSize);
      dirty.reset();
      TOwnedBuffer held = pool.MakeHolding<TBuffer>(test.DataSize, bytes.data(), test.Count, nullptr, test.DataSize);
      TOwnedBuffer heap = pool.MakeHolding<TBuffer>(test.DataSize + 8, bytes.data(), test.Count, nullptr,
                                                    test.DataSize + 8);
      EXPECT_EQ(held->Pool(), &pool);
      EXPECT_EQ(heap->Pool(), nullptr);
      for (const TBuffer* buffer : {held.get(), heap.get()}) {
        std::vector<std::uint8_t> expected(buffer->Size(), 0);
        std::copy_n(bytes.begin(), std::min(test.Count, buffer->Size()), expected.begin());
        EXPECT_EQ(std::vector<std::uint8_t>(buffer->Data(), buffer->Data() + buffer->Size()), expected);
        EXPECT_FALSE(buffer->Modified);
      }
    }
    EXPECT_EQ(pool.LiveBlocks(), 0u);
  }
}

}  // namespace
}  // namespace orvane
