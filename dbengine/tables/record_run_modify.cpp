// Records changed in runs (contract in edit_cursor.h).
#include <cstring>

#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {

void TEditCursor::StandOnSlot(std::int32_t Slot) {
  std::uint8_t bookmark[4];
  StoreLE32(bookmark, static_cast<std::uint32_t>(Slot));
  if (!SetToBookmark(bookmark, false, true)) CheckResult(ORVANE_KEYORRECDELETED);
}

void TEditCursor::StandOnRecordOf(const std::uint8_t* Record) {
  const std::int32_t slot = GetRecordNumber(Record);
  if (IsPhysicalOrder()) {
    StandOnSlot(slot);
    return;
  }
  // A key of a non-unique index ends with the RecordID: one entry.
  TKeyBuffer key;  // BuildKey fills the key length
  BuildKey(Record, key.data());
  if (!SetToBookmark(key.data(), false, true) || GetPhysicalRecordNo() != slot) CheckResult(ORVANE_KEYORRECDELETED);
}

void TEditCursor::ModifyRecordRun(const std::int32_t* Slots, const std::uint8_t* Walked, std::uint8_t* const* Rows,
                                  const TMD5Digest* Hashes, std::size_t Count, std::uint8_t* Record,
                                  const std::function<void(std::size_t)>& Rebuild, std::size_t& Modified) {
  Modified = 0;
  if (Count == 0) return;
  const TTableSession* session = GetTableSession();
  // Held: nothing runs between the records (no trigger handler), the held
  // operation's start is the only catch-up (the cursor does not refresh,
  // change detection is lazy), and the transaction's commit or rollback
  // deals with every record, so that the change marks can wait for the end.
  const bool held = NoRefresh && (session == nullptr || !session->StrictChangeDetection) &&
                    GetTable()->GetInTransaction() && !TriggerHandlersRun() && GetBlobFieldCount() == 0;
  const std::size_t size = GetRecordSize();
  std::size_t keysChanged = 0;
  const auto modify = [&](std::size_t i) {
    const std::uint8_t* walked = Walked + i * size;
    std::memcpy(Record, walked, size);
    StandOnSlot(Slots[i]);
    CheckResult(StartEdit(Record));
    try {
      const TMD5Digest* hash = &Hashes[i];
      if (std::memcmp(Record, walked, size) != 0) {
        Rebuild(i);
        hash = nullptr;
      }
      if (held) {
        const TModifyOptions write{.Reposition = false, .Hash = hash};
        if (WriteChangedRecord(Rows[i], write, true)) ++keysChanged;
      } else {
        ModifyRecord(Rows[i], {.Reposition = false, .Hash = hash});
      }
    } catch (...) {
      Quietly([&] { CancelRecord(); });
      throw;
    }
    std::memcpy(Record, Rows[i], size);
  };
  if (!held) {
    for (; Modified < Count; ++Modified) modify(Modified);
    return;
  }
  HeldOperation([&] {
    // The marks of the records changed are made after the last, or the one
    // that failed: nothing reads them in between.
    try {
      for (; Modified < Count; ++Modified) modify(Modified);
    } catch (...) {
      MarkRecordsWritten(Modified, keysChanged);
      throw;
    }
    MarkRecordsWritten(Modified, keysChanged);
  });
}

}  // namespace orvane
