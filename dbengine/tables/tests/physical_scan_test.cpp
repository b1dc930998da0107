// Physical-order scans over a data cache far smaller than the table: the view
// bitmap built from cached and uncached records alike, and forward and
// backward walks while the cache recycles its buffers under the scan.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/records.h"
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

}  // namespace
}  // namespace orvane::nav_tests
