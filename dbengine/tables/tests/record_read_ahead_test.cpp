// Reading records ahead through a data cache far smaller than the table: a
// lookup in a full cache reads only its own record, a walk on from it reads
// the records that follow, and a walk through an index whose records lie
// apart loads the records of the entries ahead in the miss that finds the
// first of them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/tables/tests/navigation_fixture.h"

namespace orvane::nav_tests {
namespace {

constexpr std::int32_t kRows = 600;
// ByVal orders the records apart: Val is Id x kSpread mod kRows, a
// permutation of 0..kRows-1.
constexpr std::int32_t kSpread = 211;
constexpr int kByVal = 1;

class RecordReadAheadTest : public NavigationTest {
 protected:
  // Records 1..kRows (record n holds Id n) written out, the data cache
  // emptied and at most 64 records large.
  void MakeSpreadTable() {
    Engine.MaxTableDataBufferCount = 64;
    MakeTable();
    for (std::int32_t id = 1; id <= kRows; ++id) ASSERT_EQ(Insert({id, id * kSpread % kRows, "n"}), id);
    Flush();
    Data().FreeAllBuffers();
    ASSERT_EQ(Data().Capacity(), 64u);
  }

  bool Cached(std::int32_t RecNo) { return Data().PeekCached(RecNo) != nullptr; }

  bool FindId(std::int32_t Id) {
    const std::vector<std::uint8_t> key = MakeRecord({Id, 0, ""});
    return Cursor->FindKey(false, key.data(), nullptr, 0, false, 0);
  }
};

TEST_F(RecordReadAheadTest, ALookupInAFullCacheReadsOnlyItsRecordAndAWalkOnFromItReadsAhead) {
  MakeSpreadTable();
  UseIndex(0);
  Cursor->SetToBegin();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  ASSERT_EQ(Data().BufferCount(), Data().Capacity());

  ASSERT_TRUE(FindId(400));
  EXPECT_TRUE(Cached(400));
  EXPECT_FALSE(Cached(401));
  EXPECT_FALSE(Cached(402));

  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(IdOf(record.data()), 401);
  for (const std::int32_t ahead : {402, 410, 420}) EXPECT_TRUE(Cached(ahead)) << ahead;

  // A miss a few records past the last read (a scan that skips some) reads
  // ahead as well.
  const std::int32_t past = 440;
  ASSERT_FALSE(Cached(past));
  ASSERT_TRUE(FindId(past));
  EXPECT_TRUE(Cached(past + 1));
}

// Forward and backward, with some records changed in the cache and not yet
// written: the miss of the second step loads the records of the entries
// ahead on its leaf, and every record comes with its newest bytes.
TEST_F(RecordReadAheadTest, AWalkThroughAnIndexWhoseRecordsLieApartLoadsTheEntriesAheadAtOnce) {
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    Cursor.reset();
    MakeSpreadTable();
    for (std::int32_t id = 5; id <= kRows; id += 25) Change(id, {id, id * kSpread % kRows, "changed"});
    UseIndex(kByVal);
    std::vector<std::int32_t> expected(kRows);
    for (std::int32_t id = 1; id <= kRows; ++id) expected[static_cast<std::size_t>(id * kSpread % kRows)] = id;
    if (!forward) std::reverse(expected.begin(), expected.end());

    std::vector<std::uint8_t> record(Cursor->GetRecordSize());
    std::vector<std::int32_t> ids;
    const auto step = [&] {
      return (forward ? Cursor->GetNextRecord(record.data()) : Cursor->GetPriorRecord(record.data())) == 0;
    };
    const auto take = [&] {
      const std::int32_t id = IdOf(record.data());
      ids.push_back(id);
      bool isNull = true;
      char name[64] = {};
      Cursor->GetField(3, record.data(), isNull, name);
      EXPECT_EQ(std::string(name), id % 25 == 5 ? "changed" : "n") << id;
    };
    if (forward) {
      Cursor->SetToBegin();
    } else {
      Cursor->SetToEnd();
    }
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(step());
      take();
    }
    // A quarter of the cache: 16 records.
    for (std::size_t ahead = 2; ahead < 18; ++ahead) EXPECT_TRUE(Cached(expected[ahead])) << ahead;
    while (step()) take();
    EXPECT_EQ(ids, expected);
  }
}

}  // namespace
}  // namespace orvane::nav_tests
