// Records appended in runs past the cache (contract in edit_cursor.h).
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/unit_appender.h"

namespace orvane {

namespace {

constexpr std::size_t kRowsAhead = 12;

}  // namespace

bool TEditCursor::CanAppendRecordRun() {
  TSharedTable& table = *GetTable();
  if (!Temporary || !table.GetInTransaction() || ReadOnly || ReadOnlyFile()) return false;
  if (table.GetDataFile()->GetFirstFreeRecord() != 0) return false;
  if (GetBlobFieldCount() > 0 || HasConstraints() || !TextIndexFields().empty()) return false;
  if (TriggerHandlersRun()) return false;
  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(i);
    if (field.DataType == dtInteger && field.SubType == stAutoInc) return false;
  }
  return true;
}

// The records go in chunks of one write each: every record of a chunk is
// built in its unit image, then each index takes the chunk's keys in turn
// (one index switch per chunk and index, not per record).
void TEditCursor::AppendRecordRun(const std::uint8_t* const* Rows, std::size_t Count, bool ComputeHash) {
  if (Count == 0) return;
  Operation([&] {
    CheckWritable();
    CheckRefresh();
    const std::size_t size = GetRecordSize();
    TDataFile& data = *GetTable()->GetDataFile();
    TIndexKeeper keep(*this);
    const int indexes = IndexCount();
    // A short run takes only what it needs: no write buffer or row tables
    // sized for a full chunk.
    const std::size_t chunk =
        std::min(Count, std::max<std::size_t>(static_cast<std::size_t>(kMaxFlushWriteBytes) / size, 1));
    if (DeferredKeys_ != nullptr) DeferredKeys_->Expect(static_cast<std::int64_t>(Count));
    TUnitAppender records(data, chunk * size);
    std::vector<std::uint8_t*> images(chunk);
    std::vector<std::int32_t> slots(chunk);
    TKeyBuffer key;  // BuildKey clears and fills the bytes each index uses
    for (std::size_t first = 0; first < Count; first += chunk) {
      const std::size_t taken = std::min(chunk, Count - first);
      for (std::size_t j = 0; j < taken; ++j) {
        // The rows come in any order from wherever the caller holds them:
        // the processor is asked for a row a few places on.
        if (first + j + kRowsAhead < Count) {
          const std::uint8_t* ahead = Rows[first + j + kRowsAhead];
          __builtin_prefetch(ahead);
          __builtin_prefetch(ahead + size - 1);
        }
        std::uint8_t* build = BuildRecord();
        std::memcpy(build, Rows[first + j], size);
        SetRecordStatus(build, kRecordLive);
        SetRecordNumber(build, 0);
        if (!KeepRecordID) {
          if (data.GetLastRecordID() == std::numeric_limits<std::int32_t>::max()) RaiseError(ORVANE_TABLEFULL);
          SetRecordID(build, data.GetLastRecordID() + 1);
        }
        if (ComputeHash) SetRecordHash(build, ComputeRecordHash(build));
        images[j] = records.Append(slots[j]);
        std::memcpy(images[j], build, size);
        data.IncRecordCount();
        if (GetRecordID(build) > data.GetLastRecordID()) data.SetLastRecordID(GetRecordID(build));
      }
      for (int i = 0; i < indexes; ++i) {
        SetCurrentIndex(i);
        for (std::size_t j = 0; j < taken; ++j) {
          BuildKey(images[j], key.data());
          // A deferral past its budget stops deferring an index midway.
          if (DeferredKeys_ != nullptr && DeferredKeys_->Holds(i)) {
            DeferredKeys_->Add(*this, i, key.data(), slots[j]);
          } else {
            TIndexTree(*this).InsertKey(key.data(), slots[j]);
          }
        }
      }
      std::memcpy(CurrentRecord(), images[taken - 1], size);
      SetRecordNumber(CurrentRecord(), slots[taken - 1]);
      records.Flush();
    }
    SaveChangeCounters();
  });
}

}  // namespace orvane
