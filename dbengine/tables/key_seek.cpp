// Seeking the records of a key condition through an index, without a bitmap
// (contract in filtered_cursor.h): the SQL executor's join steps ask for the
// few records that meet the outer row's value, once per outer row.
#include <algorithm>
#include <cstring>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_condition.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

bool TFilteredCursor::SeekSlots(const TIndexCondition& Condition, std::vector<std::int32_t>& Slots) {
  Slots.clear();
  return Synced([&] {
    if (!SelectIndexFor(Condition)) return false;
    const auto keep = [&](std::int32_t Slot) {
      if (SlotVisible(Slot)) Slots.push_back(Slot);
    };
    const bool equality = Condition.Shape == TIndexCondition::TShape::Single &&
                          Condition.Conditions[0].Operator == opEqual && Condition.Conditions[0].PrefixLength == 0;
    for (int attempt = 0; attempt < kKeyRunRetries; ++attempt) {
      Slots.clear();
      const bool walked = equality ? WalkEqualKeys(Condition.Conditions[0], keep)
                                   : WalkRuns(IndexConditionRuns(Condition), keep);
      if (walked) return true;
    }
    RaiseError(ORVANE_INDEXCORRUPT);
  });
}

std::uint16_t TFilteredCursor::ReadSlot(std::int32_t Slot, std::uint8_t* Buffer) {
  return Synced([&]() -> std::uint16_t {
    const std::size_t size = GetRecordSize();
    if (Slot < 1 || Slot > GetTable()->GetDataFile()->GetUnitCount()) {
      std::memset(Buffer, 0, size);
      return ORVANE_EOF;
    }
    TRecord* record = nullptr;
    if (!ReadRecord(Slot, false, 0, true, record) && !ReadRecord(Slot, false, 0, true, record)) {
      // The cache was dropped under the read twice: the record changed.
      std::memset(Buffer, 0, size);
      return ORVANE_KEYORRECDELETED;
    }
    std::memcpy(Buffer, record->Data(), std::min(size, record->Size()));
    ReleaseRecord(record);
    ComputeFields(Buffer);
    return 0;
  });
}

}  // namespace orvane
