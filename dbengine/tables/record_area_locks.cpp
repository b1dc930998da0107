/*
 * Replaces a table's many record locks in a transaction with one lock over the whole record area,
 * and later splits or drops it. Both ways of taking it share the table's TRecordAreaState, where
 * Held stops further tries until a release resets it.
 */
#include "dbengine/tables/record_area_locks.h"

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/record_locks.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

void NoteTransactionRecordLock(TSharedTable& Table) {
  TRecordAreaState& area = Table.RecordArea();
  // Locks are counted only while the area is not held; the 256th brings the first try.
  if (area.Held || ++area.LocksTaken < area.NextTryAt) return;
  const std::int64_t held = Table.HeldRecordLocks().Count() + Table.DeferredUnlocks().Count();
  if (LockRecordArea(*Table.GetDataFile(), held)) {
    area.Held = true;
  } else {
    // Refused at 256, the next try comes at 512, then 1024.
    area.NextTryAt = area.LocksTaken * 2;
  }
}

void ExpectRecordLocks(TSharedTable& Table, std::int64_t Count) {
  TRecordAreaState& area = Table.RecordArea();
  if (!Table.GetInTransaction() || area.Held || Count < kRecordLocksBeforeArea) return;
  const std::int64_t held = Table.HeldRecordLocks().Count() + Table.DeferredUnlocks().Count();
  if (LockRecordArea(*Table.GetDataFile(), held)) area.Held = true;
}

void ReleaseRecordArea(TSharedTable& Table, const TRecordsBitmap* Keep) {
  TRecordAreaState& area = Table.RecordArea();
  if (!area.Held) return;
  TEngineFile& file = *Table.GetDataFile();
  const std::int64_t last = file.Engine() != nullptr ? file.Engine()->RecordLockAreaSize : 0;
  // The runs between the kept records, lowest first; each lies inside what
  // is still held of the area.
  std::int64_t from = 1;
  std::int32_t kept = 0;
  bool released = true;
  while (released && Keep != nullptr && Keep->FindNext(kept, 1)) {
    // With 3, 4 and 7 kept, this releases 1-2 and 5-6, and the call after the loop releases 8 to
    // last.
    if (kept > from) released = UnlockRecordRun(file, from, kept - 1);
    from = static_cast<std::int64_t>(kept) + 1;
  }
  if (released && from <= last) released = UnlockRecordRun(file, from, last);
  if (!released) {
    EngineErrors().RaiseError(ORVANE_UNLOCKFAILED,
                              {.DatabaseName = Table.GetDatabaseName(), .TableName = Table.GetTableName()});
  }
  // Reached only once every run is released, so a refused release keeps Held and both bitmaps.
  area = TRecordAreaState{};
  Table.DeferredUnlocks().ClearAll();
  if (Keep == nullptr) Table.HeldRecordLocks().ClearAll();
}

}  // namespace orvane
