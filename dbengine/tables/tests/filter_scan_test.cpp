// Scanning while other processes write: a record deleted elsewhere during a
// scan is dropped and the scan completes; a writer in another process goes
// on while a long scan runs, since the scan gives the table's read mark back
// between chunks of records.
#include <algorithm>
#include <chrono>
#include <thread>

#include "dbengine/tables/tests/filter_fixture.h"
#include "dbengine/tables/tests/other_process.h"

namespace orvane::filter_tests {
namespace {

constexpr std::int32_t kRows = 1200;

class FilterScanTest : public FilterTest {
 protected:
  // A data cache far smaller than the table: the scan reads from the file
  // and so sees what other processes wrote.
  void ConfigureEngine(TDataEngine& E) override {
    FilterTest::ConfigureEngine(E);
    E.MaxTableDataBufferCount = 16;
    E.MaxTableDataBufferSize = 16 << 10;
  }

  void SetUp() override {
    FilterTest::SetUp();
    MakeTable(0, false);
    std::vector<TRow> rows;
    for (std::int32_t id = 1; id <= kRows; ++id) rows.push_back(RowFor(id, 0, kRows));
    AppendAll(rows);
    Cursor->SetCurrentIndex(kPhysicalOrder);
    Cursor->Resync();
    // Gives back the read mark the resync took (other_process.h).
    Cursor->Refresh();
  }
};

TEST_F(FilterScanTest, ARecordDeletedElsewhereDuringAScanIsDropped) {
  TOtherProcess other(Folder, kRows);
  const std::int32_t doomed = kRows - 100;
  bool asked = false;
  bool answered = false;
  std::int32_t status = -1;
  TFilter* filter = Cursor->AddFilter(
      [&](std::uintptr_t, std::uint16_t, const std::uint8_t* Buffer, std::int32_t) {
        const std::int32_t id = IdOf(*Cursor, Buffer);
        // Well into the scan; the scan goes on slowly until the delete is
        // done (the other process waits for the scan's read mark to go).
        if (id == 200) asked = other.Send(TOtherProcess::kDelete, doomed, 0);
        if (asked && !answered) {
          answered = other.TryAnswer(status);
          if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (id == doomed - 1) {
          EXPECT_TRUE(answered);
        }
        return true;
      },
      0, {});
  Cursor->ActivateFilter(filter);
  ASSERT_TRUE(answered);
  EXPECT_EQ(status, 0);
  // The scan itself left the record out: its bit is clear.
  EXPECT_FALSE(filter->Bitmap.GetBit(doomed));
  EXPECT_EQ(filter->Bitmap.Count(), kRows - 1);
  EXPECT_EQ(Cursor->GetRecordCount(), static_cast<std::uint32_t>(kRows - 1));
}

TEST_F(FilterScanTest, AWriterElsewhereGoesOnDuringALongScan) {
  TOtherProcess other(Folder, kRows);
  other.Ask(TOtherProcess::kKeepAppending, kRows + 1, 0);
  while (other.Appended() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int atStart = -1;
  int atEnd = -1;
  std::int32_t tested = 0;
  TFilter* filter = Cursor->AddFilter(
      [&](std::uintptr_t, std::uint16_t, const std::uint8_t*, std::int32_t) {
        if (tested++ == 0) atStart = other.Appended();
        // About half a second in all: the scan gives the table up for a
        // moment every 50 ms it held it, some ten times, and the writer, at
        // one record per gap or two, needs several of them.
        std::this_thread::sleep_for(std::chrono::microseconds(400));
        atEnd = other.Appended();
        return true;
      },
      0, {});
  Cursor->ActivateFilter(filter);
  const int total = other.StopAppending();
  // Every record, those the writer appended before the scan began too.
  EXPECT_GE(tested, kRows);
  // The writer went on while the scan ran, not only after it.
  EXPECT_GT(atEnd - atStart, 5) << "appended in all: " << total;
}

// A strict scan in stored order over a table far larger than its cache (read
// in runs past it) sees what another process commits at the call after the
// commit: a record ahead (in the run at hand or a later one) changed or
// deleted elsewhere reads as changed or is passed over; a record already
// passed stays as it was read.
TEST_F(FilterScanTest, AStrictScanInStoredOrderSeesChangesMadeElsewhereAtItsNextCall) {
  // Holes of this process's own, so the view is built from the records too.
  for (const std::int32_t id : {10, 20, 1100}) DeleteId(id);
  Cursor->Resync();
  Cursor->Refresh();
  TOtherProcess other(Folder, kRows);
  Session->SetStrictChangeDetection(true);
  struct TChange {
    std::int32_t Command;
    std::int32_t Id;
  };
  const std::vector<TChange> changes = {
      {TOtherProcess::kModify, 305}, {TOtherProcess::kDelete, 310}, {TOtherProcess::kModify, 900},
      {TOtherProcess::kDelete, 950}, {TOtherProcess::kModify, 50}};
  Cursor->Resync();
  Cursor->SetToBegin();
  std::vector<std::int32_t> ids;
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0);
  while (Cursor->GetNextRecord(buffer.data()) == 0) {
    ids.push_back(IdOf(*Cursor, buffer.data()));
    images.push_back(buffer);
    if (ids.size() == 300) {
      for (const TChange& change : changes) ASSERT_EQ(other.Ask(change.Command, change.Id, 1), 0) << change.Id;
    }
  }
  Session->SetStrictChangeDetection(false);
  std::vector<std::int32_t> expected;
  for (std::int32_t id = 1; id <= kRows; ++id) {
    if (id != 10 && id != 20 && id != 1100 && id != 310 && id != 950) expected.push_back(id);
  }
  ASSERT_EQ(ids, expected);
  // Field bytes as read against each version of the row.
  const auto fieldsEqual = [&](std::int32_t Id, std::uint32_t Version) {
    const auto at = std::find(ids.begin(), ids.end(), Id);
    const std::vector<std::uint8_t> row = MakeRecord(*Cursor, RowFor(Id, Version, kRows));
    const std::vector<std::uint8_t>& read = images[static_cast<std::size_t>(at - ids.begin())];
    return std::equal(row.begin() + 25, row.end(), read.begin() + 25);
  };
  EXPECT_TRUE(fieldsEqual(305, 1));
  EXPECT_TRUE(fieldsEqual(900, 1));
  EXPECT_TRUE(fieldsEqual(50, 0));
  EXPECT_TRUE(fieldsEqual(899, 0));
  EXPECT_TRUE(fieldsEqual(1200, 0));
}

// A slot read of a record the cache holds copies it from its buffer; after
// another process changed the table, the next read of a slot gives the
// record as it is then: the new version of one changed, the deleted image of
// one deleted.
TEST_F(FilterScanTest, ASlotReadSeesAChangeMadeElsewhereAtItsNextCall) {
  TOtherProcess other(Folder, kRows);
  Session->SetStrictChangeDetection(true);
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0);
  const auto fieldsAre = [&](std::int32_t Id, std::uint32_t Version) {
    const std::vector<std::uint8_t> row = MakeRecord(*Cursor, RowFor(Id, Version, kRows));
    return std::equal(row.begin() + 25, row.end(), buffer.begin() + 25);
  };
  // Twice each: the second read finds the record in the cache.
  for (int read = 0; read < 2; ++read) {
    for (const std::int32_t id : {50, 51}) {
      ASSERT_EQ(Cursor->ReadSlot(id, buffer.data()), 0);
      ASSERT_EQ(IdOf(*Cursor, buffer.data()), id);
      EXPECT_TRUE(fieldsAre(id, 0));
      EXPECT_EQ(TTableCursor::GetRecordNumber(buffer.data()), id);
    }
  }
  ASSERT_EQ(other.Ask(TOtherProcess::kModify, 50, 1), 0);
  ASSERT_EQ(other.Ask(TOtherProcess::kDelete, 51, 1), 0);
  ASSERT_EQ(Cursor->ReadSlot(50, buffer.data()), 0);
  EXPECT_TRUE(fieldsAre(50, 1));
  ASSERT_EQ(Cursor->ReadSlot(51, buffer.data()), 0);
  EXPECT_NE(TTableCursor::GetRecordStatus(buffer.data()), 0);
  Session->SetStrictChangeDetection(false);
}

// A read the cursor's own hint announced (HintSlotData) answers as any
// other: the record as it is, a change made elsewhere seen at the next call.
TEST_F(FilterScanTest, AHintedSlotReadSeesWhatAnUnhintedOneSees) {
  TOtherProcess other(Folder, kRows);
  Session->SetStrictChangeDetection(true);
  std::vector<std::uint8_t> hinted(Cursor->GetRecordSize(), 0);
  std::vector<std::uint8_t> plain(Cursor->GetRecordSize(), 0);
  const auto readBoth = [&](std::int32_t Id) {
    Cursor->HintSlotData(Id);
    const std::uint16_t hintedStatus = Cursor->ReadSlot(Id, hinted.data());
    const std::uint16_t plainStatus = Cursor->ReadSlot(Id, plain.data());
    EXPECT_EQ(hintedStatus, plainStatus) << Id;
    EXPECT_EQ(hinted, plain) << Id;
    return hintedStatus;
  };
  // Cold and cached, in order and scattered, and a slot past the table.
  for (const std::int32_t id : {60, 61, 62, 700, 3, 61, kRows}) {
    ASSERT_EQ(readBoth(id), 0);
    EXPECT_EQ(IdOf(*Cursor, hinted.data()), id);
    EXPECT_EQ(TTableCursor::GetRecordNumber(hinted.data()), id);
  }
  EXPECT_EQ(readBoth(kRows + 1), ORVANE_EOF);
  ASSERT_EQ(other.Ask(TOtherProcess::kModify, 60, 1), 0);
  ASSERT_EQ(other.Ask(TOtherProcess::kDelete, 61, 1), 0);
  ASSERT_EQ(readBoth(60), 0);
  const std::vector<std::uint8_t> row = MakeRecord(*Cursor, RowFor(60, 1, kRows));
  EXPECT_TRUE(std::equal(row.begin() + 25, row.end(), hinted.begin() + 25));
  ASSERT_EQ(readBoth(61), 0);
  EXPECT_NE(TTableCursor::GetRecordStatus(hinted.data()), 0);
  Session->SetStrictChangeDetection(false);
}

}  // namespace
}  // namespace orvane::filter_tests
