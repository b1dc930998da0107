#include "dbengine/core/buffer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/buffered_file.h"

namespace orvane {
namespace {

std::unique_ptr<TBuffer> MakeBuffer(std::int32_t Number) {
  auto buffer = std::make_unique<TBuffer>(nullptr, 4);
  buffer->SetNumber(Number);
  return buffer;
}

// The table against a plain map, with patterns of unit numbers that share
// home slots or probe runs: runs, strides of powers of two, a run wrapping
// round the slot array, and random numbers; each removes in an order of its
// own, so removals shift entries back across the whole of a probe run.
TEST(BufferTableTest, FindsExactlyWhatItHoldsThroughInsertsAndRemovals) {
  struct TCase {
    std::string Name;
    std::vector<std::int32_t> Numbers;
  };
  std::vector<TCase> cases = {{"run", {}}, {"stride 64", {}}, {"stride 4096", {}}, {"stride 8", {}}, {"random", {}}};
  for (std::int32_t n = 1; n <= 3000; ++n) cases[0].Numbers.push_back(n);
  for (std::int32_t n = 1; n <= 2000; ++n) cases[1].Numbers.push_back(n * 64);
  for (std::int32_t n = 1; n <= 500; ++n) cases[2].Numbers.push_back(n * 4096);
  for (std::int32_t n = 0; n < 1000; ++n) cases[3].Numbers.push_back(3 + n * 8);
  std::mt19937 random(7);
  for (int n = 0; n < 3000; ++n) cases[4].Numbers.push_back(static_cast<std::int32_t>(random() % 100000) + 1);

  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TBufferTable table;
    std::map<std::int32_t, TBuffer*> model;
    std::vector<std::int32_t> order = test.Numbers;
    std::shuffle(order.begin(), order.end(), random);
    // Insert all, remove two in three, make room for far more (the entries
    // held move), insert them again, remove all.
    const auto check = [&] {
      ASSERT_EQ(table.Size(), model.size());
      for (const std::int32_t n : test.Numbers) {
        const auto known = model.find(n);
        ASSERT_EQ(table.Find(n), known == model.end() ? nullptr : known->second) << n;
        ASSERT_EQ(table.Find(n + 1), model.count(n + 1) != 0 ? model[n + 1] : nullptr) << n + 1;
      }
      std::size_t visited = 0;
      table.ForEach([&](TBuffer* Buffer) {
        ++visited;
        ASSERT_EQ(model.at(Buffer->Number), Buffer);
      });
      ASSERT_EQ(visited, model.size());
    };
    const auto insert = [&](std::int32_t N) {
      auto buffer = MakeBuffer(N);
      TBuffer* raw = buffer.get();
      const bool fresh = model.count(N) == 0;
      ASSERT_EQ(table.Insert(std::move(buffer)), fresh) << N;
      if (fresh) model[N] = raw;
    };
    const auto remove = [&](std::int32_t N) {
      const auto known = model.find(N);
      if (known == model.end()) return;
      // A buffer of the same number that the table does not hold is refused.
      const std::unique_ptr<TBuffer> stranger = MakeBuffer(N);
      ASSERT_EQ(table.Remove(stranger.get()), nullptr);
      const TOwnedBuffer removed = table.Remove(known->second);
      ASSERT_EQ(removed.get(), known->second);
      model.erase(known);
    };
    for (const std::int32_t n : order) insert(n);
    ASSERT_NO_FATAL_FAILURE(check());
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i % 3 != 0) remove(order[i]);
    }
    ASSERT_NO_FATAL_FAILURE(check());
    table.Reserve(4 * order.size());
    ASSERT_NO_FATAL_FAILURE(check());
    for (std::size_t i = order.size(); i-- > 0;) insert(order[i]);
    ASSERT_NO_FATAL_FAILURE(check());
    std::shuffle(order.begin(), order.end(), random);
    for (const std::int32_t n : order) remove(n);
    ASSERT_NO_FATAL_FAILURE(check());
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
  }
}

// A large slot array a table lets go is kept for the next table that needs
// one of its length, which must find none of the old entries in it.
TEST(BufferTableTest, ASpareSlotArrayIsTakenAgainWithNoStaleEntry) {
  constexpr std::int32_t kUnits = 5000;
  std::vector<TBuffer*> oldBuffers;
  std::size_t slotCount = 0;
  std::size_t sparesBefore = 0;
  {
    TBufferTable old;
    for (std::int32_t n = 1; n <= kUnits; ++n) {
      auto buffer = MakeBuffer(n);
      oldBuffers.push_back(buffer.get());
      ASSERT_TRUE(old.Insert(std::move(buffer)));
    }
    slotCount = old.SlotCount();
    sparesBefore = TBufferTable::SpareBytes();
  }
  // Kept, unless the process's spares were full.
  const std::size_t kept = TBufferTable::SpareBytes() - sparesBefore;
  ASSERT_TRUE(kept == 0 || kept >= kSpareSlotArrayBytes) << kept;

  // Every way a table takes an array of that length: reserving, growing.
  for (const bool reserve : {true, false}) {
    SCOPED_TRACE(reserve ? "reserve" : "grow");
    TBufferTable table;
    std::map<std::int32_t, TBuffer*> model;
    if (reserve) {
      table.Reserve(kUnits);
      ASSERT_EQ(table.SlotCount(), slotCount);
    }
    for (std::int32_t n = 1; n <= 2 * kUnits; ++n) ASSERT_EQ(table.Find(n), nullptr) << n;
    // Odd numbers only, as many as before: a stale entry of an even one
    // would show.
    for (std::int32_t n = 1; n < 2 * kUnits; n += 2) {
      auto buffer = MakeBuffer(n);
      model[n] = buffer.get();
      ASSERT_TRUE(table.Insert(std::move(buffer)));
    }
    ASSERT_EQ(table.SlotCount(), slotCount);
    for (std::int32_t n = 1; n <= 2 * kUnits; ++n) {
      const auto known = model.find(n);
      ASSERT_EQ(table.Find(n), known == model.end() ? nullptr : known->second) << n;
    }
    std::size_t visited = 0;
    table.ForEach([&](TBuffer* Buffer) {
      ++visited;
      ASSERT_EQ(model.at(Buffer->Number), Buffer);
    });
    ASSERT_EQ(visited, model.size());
    // Clearing gives the array back and leaves a table that works.
    table.Clear();
    EXPECT_EQ(table.SlotCount(), 16u);
    for (std::int32_t n = 1; n < 2 * kUnits; n += 2) ASSERT_EQ(table.Find(n), nullptr) << n;
  }
  // The spares never pass their bound.
  EXPECT_LE(TBufferTable::SpareBytes(), kSpareSlotBytes);
}

}  // namespace
}  // namespace orvane
