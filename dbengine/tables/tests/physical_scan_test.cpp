// Physical-order scans over a data cache far smaller than the table: the view
// bitmap built from cached and uncached records alike, and forward and
// backward walks while the cache recycles its buffers under the scan.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/process_io_counts.h"
#include "dbengine/tables/table_preload.h"
#include "dbengine/tables/tests/navigation_fixture.h"

namespace orvane::nav_tests {
namespace {

class PhysicalScanTest : public NavigationTest {
 protected:
  // A table of Count records with every seventh and the slots 100..110
  // deleted, written out; answers the live slots in order.
  std::vector<std::int32_t> MakeHoledTable(int Count) {
    Engine.MaxTableDataBufferCount = 16;
    MakeTable();
    std::vector<std::int32_t> recNos;
    for (int id = 1; id <= Count; ++id) recNos.push_back(Insert({id, id % 10, "x"}));
    std::vector<std::int32_t> live;
    for (const std::int32_t recNo : recNos) {
      if (recNo % 7 == 0 || (recNo >= 100 && recNo <= 110)) {
        Delete(recNo);
      } else {
        live.push_back(recNo);
      }
    }
    Flush();
    Data().FreeAllBuffers();
    return live;
  }

  // The id of the record Ahead places on, read in place; 0 where the look
  // finds none (the reader must then not have run).
  int IdAhead(std::int32_t Ahead) {
    int id = -1;
    const bool found = Cursor->ReadCachedRecordAhead(Ahead, [&](const std::uint8_t* Image) { id = IdOf(Image); });
    EXPECT_EQ(found, id != -1);
    return found ? id : 0;
  }

  std::vector<std::int32_t> ReadAllBackward() {
    std::vector<std::int32_t> order;
    Cursor->SetToEnd();
    while (Cursor->GetPriorRecord(nullptr) == 0) order.push_back(Cursor->GetPhysicalRecordNo());
    return order;
  }
};

TEST_F(PhysicalScanTest, ASmallCacheSeesExactlyTheLiveSlotsBothWays) {
  const std::vector<std::int32_t> live = MakeHoledTable(300);
  ASSERT_LT(Data().Capacity(), 64u);
  // Some records cached before the view is built, some not.
  for (std::int32_t slot : {5, 6, 7, 8, 150, 151, 299}) {
    TRecord* record = nullptr;
    ASSERT_TRUE(Cursor->ReadRecord(slot, false, 0, false, record));
    Cursor->ReleaseRecord(record);
  }
  UseIndex(kPhysicalOrder);
  EXPECT_EQ(Cursor->GetRecordCount(), live.size());
  EXPECT_EQ(ReadAll(), live);
  std::vector<std::int32_t> reversed(live.rbegin(), live.rend());
  EXPECT_EQ(ReadAllBackward(), reversed);
  // Each record read is the one of its slot.
  Cursor->SetToBegin();
  std::vector<std::int32_t> ids;
  while (Cursor->GetNextRecord(nullptr) == 0) ids.push_back(IdOf(Cursor->CurrentRecord()));
  EXPECT_EQ(ids, live);
  EXPECT_LE(Data().BufferCount(), Data().Capacity());
}

TEST_F(PhysicalScanTest, AViewBuiltAgainAfterDeletesDropsTheirSlots) {
  std::vector<std::int32_t> live = MakeHoledTable(200);
  UseIndex(kPhysicalOrder);
  ASSERT_EQ(ReadAll(), live);
  // Deleted while their buffers are cached, then the view is built again.
  for (const std::int32_t recNo : {live[0], live[50], live.back()}) Delete(recNo);
  live.erase(live.end() - 1);
  live.erase(live.begin() + 50);
  live.erase(live.begin());
  UseIndex(kPhysicalOrder);
  EXPECT_EQ(Cursor->GetRecordCount(), live.size());
  EXPECT_EQ(ReadAll(), live);
}

// The view of a table far larger than its cache is built from runs read past
// the cache while the data file vouches for itself, and from the cache (with
// the spill file) while it does not; each case deletes records its own way
// and the view must hold exactly the slots still live.
TEST_F(PhysicalScanTest, TheViewSeesExactlyTheLiveSlotsWhereverTheNewestBytesAre) {
  struct TCase {
    const char* Name;
    bool InTransaction;
    bool Written;
    std::vector<std::int32_t> Deleted;
  };
  std::vector<std::int32_t> many;
  for (std::int32_t slot = 40; slot <= 240; slot += 5) many.push_back(slot);
  const std::vector<TCase> cases = {
      {"deletes written out", false, true, {1, 2, 64, 299, 300}},
      {"own deletes not yet written", false, false, {1, 2, 64, 299, 300}},
      {"a transaction's deletes spilled past the cache", true, false, many},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    Cursor.reset();
    std::vector<std::int32_t> live = MakeHoledTable(300);
    TSharedTable& table = *Cursor->GetTable();
    if (test.InTransaction) table.StartTransaction();
    for (const std::int32_t slot : test.Deleted) {
      const auto at = std::find(live.begin(), live.end(), slot);
      if (at == live.end()) continue;
      Delete(slot);
      live.erase(at);
    }
    if (test.Written) Flush();
    EXPECT_EQ(Data().FileHoldsNewest(), test.Written);
    EXPECT_EQ(!Data().SpilledNumbers().empty(), test.InTransaction);
    if (test.Written) Data().FreeAllBuffers();
    UseIndex(kPhysicalOrder);
    // Past the cache, building the view brought in at most the record the
    // cursor then stands on.
    if (test.Written) {
      EXPECT_LE(Data().BufferCount(), 1u);
    }
    EXPECT_EQ(Cursor->GetRecordCount(), live.size());
    EXPECT_EQ(ReadAll(), live);
    if (test.InTransaction) table.CommitTransaction({.EndTransaction = true});
  }
}

// A forward scan in stored order reads the records past the cache in runs
// while the data file vouches for itself; each case changes the table in
// its own way before or in the middle of the scan, and every record the
// scan hands out must equal the one the cache path reads for its slot.
TEST_F(PhysicalScanTest, RunReadsEqualTheCachedRecordsWhateverChangesTheTable) {
  struct TCase {
    const char* Name;
    // Before the scan: true when the file can vouch for itself afterwards.
    std::function<bool()> Before;
    // After the scan has read 120 records.
    std::function<void()> Midway;
  };
  // The record's fields rewritten in the data file alone (the scan reads no
  // index; the table is made afresh for each case).
  const auto change = [this](std::int32_t RecNo, int Val) {
    TRecordStamp stamp;
    const std::vector<std::uint8_t> old = ReadImage(RecNo, stamp);
    const std::vector<std::uint8_t> record = MakeRecord({IdOf(old.data()), Val, "changed"});
    const std::span<const std::uint8_t> fields(record.data() + 25, record.size() - 25);
    while (!ModifyRecord(Data(), Cursor.get(), RecNo, stamp, fields)) {
    }
  };
  const std::vector<TCase> cases = {
      {"written out, deleted records among them", [] { return true; }, nullptr},
      {"own edits not yet written",
       [&] {
         change(20, 777);
         change(250, 778);
         return false;
       },
       nullptr},
      {"a record ahead changed and written midway", [] { return true; },
       [&] {
         change(260, 779);
         Flush();
       }},
      {"a record ahead changed and not written midway", [] { return true; },
       [&] { change(282, 780); }},
      {"a record ahead deleted and written midway", [] { return true; },
       [this] {
         Delete(270);
         Flush();
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    Cursor.reset();
    MakeHoledTable(300);
    Engine.MaxTableDataBufferCount = 4096;
    Data().ResetCache();
    const bool vouches = test.Before();
    EXPECT_EQ(Data().FileHoldsNewest(), vouches);
    UseIndex(kPhysicalOrder);
    Data().FreeAllBuffers();
    Cursor->SetToBegin();
    std::vector<std::vector<std::uint8_t>> scanned;
    std::vector<std::int32_t> slots;
    const std::size_t size = Cursor->GetRecordSize();
    while (Cursor->GetNextRecord(nullptr) == 0) {
      slots.push_back(Cursor->GetPhysicalRecordNo());
      scanned.emplace_back(Cursor->CurrentRecord(), Cursor->CurrentRecord() + size);
      if (slots.size() == 120 && test.Midway) test.Midway();
    }
    // Past the cache, the scan left (nearly) nothing in it.
    if (vouches && !test.Midway) {
      EXPECT_LE(Data().BufferCount(), 2u);
    }
    ASSERT_FALSE(slots.empty());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      TRecord* record = nullptr;
      ASSERT_TRUE(Cursor->ReadRecord(slots[i], false, 0, true, record));
      const bool same = std::memcmp(record->Data(), scanned[i].data(), size) == 0;
      Cursor->ReleaseRecord(record);
      EXPECT_TRUE(same) << "slot " << slots[i];
    }
    // Slots deleted before the view was built are passed over; one deleted
    // midway reads as deleted (compared above).
    EXPECT_EQ(std::count(slots.begin(), slots.end(), 7), 0);
  }
}

// A stored-order scan hands out the records the cache holds straight from
// their buffers.  A buffer written in this session keeps whatever link its
// writer left, never its slot, yet each record read must carry its own slot
// as its record number (a query's progress and an UPDATE of the rows read go
// by it), and the scan reads nothing from the file.
TEST_F(PhysicalScanTest, CachedRecordsReadInStoredOrderCarryTheirSlotAndCostNoRead) {
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "written out, still cached" : "written in this session, not yet flushed");
    Cursor.reset();
    Engine.MaxTableDataBufferCount = 4096;
    MakeTable();
    std::vector<std::int32_t> live;
    for (int id = 1; id <= 300; ++id) live.push_back(Insert({id, id % 10, "x"}));
    Change(live[10], {11, 99, "changed"});
    Delete(live[20]);
    live.erase(live.begin() + 20);
    if (written) Flush();
    for (std::int32_t slot = 1; slot <= 300; ++slot) {
      TBuffer* cached = Data().FindCached(slot);
      ASSERT_NE(cached, nullptr) << slot;
      // As a cursor's record insert leaves it.
      if (cached->Data()[record_image::Status] != kRecordDeleted) StoreLE32(cached->Data() + record_image::Link, 0);
    }
    UseIndex(kPhysicalOrder);
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
    std::vector<std::int32_t> slots;
    std::vector<std::int32_t> numbers;
    // Reading the count is itself a read call.
    const std::int64_t first = testing::ReadCalls();
    const std::int64_t counting = testing::ReadCalls() - first;
    const std::int64_t reads = testing::ReadCalls();
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(buffer.data()) == 0) {
      slots.push_back(Cursor->GetPhysicalRecordNo());
      numbers.push_back(TTableCursor::GetRecordNumber(buffer.data()));
    }
    EXPECT_EQ(testing::ReadCalls() - reads, counting);
    EXPECT_EQ(slots, live);
    EXPECT_EQ(numbers, live);
  }
}

// Walking to the next record a test accepts, in limited steps, equals
// GetNextRecord with the test applied to each record: the records come from
// runs past a small cache, or from a cache holding them all.
TEST_F(PhysicalScanTest, NextAcceptedRecordEqualsGetNextRecordThenTheTest) {
  using TSelf = std::remove_pointer_t<decltype(this)>;
  const auto idEndsInThree = [](const void* Context, const std::uint8_t* Image) {
    return static_cast<TSelf*>(const_cast<void*>(Context))->IdOf(Image) % 10 == 3;
  };
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "every record cached" : "runs past a small cache");
    Cursor.reset();
    const std::vector<std::int32_t> live = MakeHoledTable(400);
    if (cached) {
      Engine.MaxTableDataBufferCount = 4096;
      Data().ResetCache();
      ASSERT_TRUE(PreloadTableUnits(*Cursor));
    }
    UseIndex(kPhysicalOrder);
    std::vector<std::int32_t> expected;
    for (const std::int32_t slot : live) {
      if (slot % 10 == 3) expected.push_back(slot);
    }
    for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{7}, std::int64_t{1000}}) {
      SCOPED_TRACE(limit);
      std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0xEE);
      std::vector<std::int32_t> accepted;
      std::int64_t visited = 0;
      std::int64_t passed = 0;
      Cursor->SetToBegin();
      for (;;) {
        const auto step = Cursor->NextAcceptedRecord(buffer.data(), idEndsInThree, this, limit, visited);
        EXPECT_LE(visited, limit);
        passed += visited;
        if (step == TNavigableCursor::TScanStep::End) break;
        if (step == TNavigableCursor::TScanStep::PassedLimit) {
          EXPECT_EQ(visited, limit);
          continue;
        }
        accepted.push_back(Cursor->GetPhysicalRecordNo());
        EXPECT_EQ(IdOf(buffer.data()), Cursor->GetPhysicalRecordNo());
        EXPECT_EQ(TTableCursor::GetRecordNumber(buffer.data()), Cursor->GetPhysicalRecordNo());
      }
      EXPECT_EQ(accepted, expected);
      EXPECT_EQ(passed, static_cast<std::int64_t>(live.size()));
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t Byte) { return Byte == 0; }));
    }
  }
}

// A look ahead copies the record the given places on, in stored order and
// in index order within the leaf in hand, and leaves the cursor where it was.
TEST_F(PhysicalScanTest, PeekCachedRecordCopiesTheRecordAheadWithoutMoving) {
  MakeTable();
  for (int id = 1; id <= 20; ++id) Insert({id, 20 - id, "x"});
  std::vector<std::uint8_t> peeked(Cursor->GetRecordSize());
  struct TCase {
    int Index;
    std::int32_t Ahead;
    int Expected;  // the id peeked, 0: none
  };
  // Ids by val: 20, 19, ..., 1.
  for (const TCase& c : {TCase{kPhysicalOrder, 5, 7}, TCase{kPhysicalOrder, 18, 20}, TCase{kPhysicalOrder, 19, 0},
                         TCase{kByVal, 4, 15}, TCase{kByVal, 40, 0}}) {
    SCOPED_TRACE(c.Index);
    UseIndex(c.Index);
    Cursor->SetToBegin();
    ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
    ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
    const int current = IdOf(Cursor->CurrentRecord());
    EXPECT_EQ(Cursor->PeekCachedRecord(c.Ahead, peeked.data()), c.Expected != 0);
    if (c.Expected != 0) {
      EXPECT_EQ(IdOf(peeked.data()), c.Expected);
    }
    // The look in place reads the same record where it lies.
    EXPECT_EQ(IdAhead(c.Ahead), c.Expected);
    EXPECT_EQ(IdOf(Cursor->CurrentRecord()), current);
    ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
    EXPECT_EQ(IdOf(Cursor->CurrentRecord()), c.Index == kPhysicalOrder ? 3 : 18);
  }
}

// A look in place reads the record as it is at the look: changed since an
// earlier look, the change; evicted from the cache with no run at hand,
// nothing (the reader not called).
TEST_F(PhysicalScanTest, ReadCachedRecordAheadReadsTheRecordAsItIsNow) {
  MakeTable();
  std::vector<std::int32_t> slots;
  for (int id = 1; id <= 20; ++id) slots.push_back(Insert({id, id, "x"}));
  UseIndex(kPhysicalOrder);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  EXPECT_EQ(IdAhead(5), 7);
  Change(slots[6], {77, 7, "y"});
  EXPECT_EQ(IdAhead(5), 77);
  Flush();
  Data().FreeAllBuffers();
  EXPECT_EQ(IdAhead(5), 0);
  // The cursor still stands on its record and steps on from it.
  ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  EXPECT_EQ(IdOf(Cursor->CurrentRecord()), 3);
}

}  // namespace
}  // namespace orvane::nav_tests
