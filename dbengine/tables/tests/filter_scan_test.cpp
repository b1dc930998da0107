// Scanning while other processes write: a record deleted elsewhere during a
// scan is dropped and the scan completes; a writer in another process goes
// on while a long scan runs, since the scan gives the table's read mark back
// between chunks of records.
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

}  // namespace
}  // namespace orvane::filter_tests
