#include "dbengine/tables/cursor_locks.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/record_locks.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_marks.h"

namespace orvane {
namespace {

[[noreturn]] void RaiseFor(TSharedTable& Table, std::uint16_t Code) {
  const std::string database = Table.GetDatabaseName();
  const std::string table = Table.GetTableName();
  EngineErrors().RaiseError(Code, {.DatabaseName = database, .TableName = table});
}

bool BitOf(const TRecordsBitmap& Bitmap, std::int32_t RecNo) {
  return RecNo >= 1 && RecNo <= Bitmap.RecordCount() && Bitmap.GetBit(RecNo);
}

// A bitmap grows in steps of this many records, so that a run of appends
// resizes it once per step, not once per record.
constexpr std::int64_t kBitmapGrowStep = 4096;

void SetBitGrowing(TRecordsBitmap& Bitmap, std::int32_t RecNo) {
  if (RecNo > Bitmap.RecordCount()) {
    const std::int64_t stepped = (static_cast<std::int64_t>(RecNo) + kBitmapGrowStep - 1) / kBitmapGrowStep * kBitmapGrowStep;
    Bitmap.SetSize(static_cast<std::int32_t>(std::min<std::int64_t>(stepped, std::numeric_limits<std::int32_t>::max())));
  }
  Bitmap.SetBit(RecNo);
}

// A record beyond the bitmap's size has its bit clear already.
void ClearBitOf(TRecordsBitmap& Bitmap, std::int32_t RecNo) {
  if (RecNo > Bitmap.RecordCount()) return;
  Bitmap.ClearBit(RecNo);
}

}  // namespace

bool IsRecordLocked(TSharedTable& Table, std::int32_t RecNo) {
  return BitOf(Table.HeldRecordLocks(), RecNo);
}

bool IsUnlockDeferred(TSharedTable& Table, std::int32_t RecNo) {
  return BitOf(Table.DeferredUnlocks(), RecNo);
}

namespace {

// The checks, waits and lock byte of LockTableRecord, without its bitmaps.
// Answers whether a change of the table was seen; Taken says whether the
// byte was locked here (not covered by a deferred unlock or the record area).
// Without CheckFirst no read mark is taken before the first try.
bool TakeRecordLock(TSharedTable& Table, std::int32_t RecNo, bool CheckFirst, bool& Taken) {
  if (RecNo <= 0 || IsRecordLocked(Table, RecNo)) RaiseFor(Table, ORVANE_RECLOCKFAILED);
  bool changed = false;
  Taken = false;
  if (IsUnlockDeferred(Table, RecNo)) return false;
  if (CheckFirst) {
    const TTableSession* session = Table.Session();
    if (session == nullptr || !session->StrictChangeDetection) changed = TableReadLockAndCheck(Table);
  }
  // A held record area already covers the record's byte.
  Taken = !Table.RecordArea().Held;
  std::int32_t failures = 0;
  while (Taken && !LockRecord(*Table.GetDataFile(), RecNo)) {
    const TTableSession* session = Table.Session();
    const std::int32_t retries = session != nullptr ? session->LockRetryCount : 0;
    const std::int32_t wait = session != nullptr ? session->LockWaitTime : 0;
    // Never sleep on the read mark: the session holding the record needs
    // the write mark to finish and let it go.
    TableReadUnlock(Table);
    ++failures;
    if (failures > retries) RaiseFor(Table, ORVANE_RECLOCKFAILED);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (TableReadLockAndCheck(Table)) changed = true;
  }
  return changed;
}

}  // namespace

bool LockTableRecord(TSharedTable& Table, std::int32_t RecNo) {
  bool taken = false;
  const bool changed = TakeRecordLock(Table, RecNo, true, taken);
  SetBitGrowing(Table.HeldRecordLocks(), RecNo);
  ClearBitOf(Table.DeferredUnlocks(), RecNo);
  if (taken && Table.GetInTransaction()) NoteTransactionRecordLock(Table);
  return changed;
}

bool LockTableRecordToTransactionEnd(TSharedTable& Table, std::int32_t RecNo) {
  if (!Table.GetInTransaction()) {
    const bool changed = LockTableRecord(Table, RecNo);
    UnlockTableRecord(Table, RecNo);
    return changed;
  }
  bool taken = false;
  const bool changed = TakeRecordLock(Table, RecNo, true, taken);
  SetBitGrowing(Table.DeferredUnlocks(), RecNo);
  if (taken) NoteTransactionRecordLock(Table);
  return changed;
}

void LockNewTableRecordToTransactionEnd(TSharedTable& Table, std::int32_t RecNo) {
  ORVANE_CHECK(Table.GetInTransaction(), "a new record is locked to the end of a transaction only inside one");
  // A held record area covers the record's byte: the record only joins the
  // ones let go at the transaction's end, after TakeRecordLock's own checks.
  if (Table.RecordArea().Held && RecNo > 0 && !IsRecordLocked(Table, RecNo)) {
    TRecordsBitmap& deferred = Table.DeferredUnlocks();
    if (!BitOf(deferred, RecNo)) SetBitGrowing(deferred, RecNo);
    return;
  }
  bool taken = false;
  const bool changed = TakeRecordLock(Table, RecNo, false, taken);
  ORVANE_CHECK(!changed, "the marks of a transaction let no change be seen while a record lock waits");
  SetBitGrowing(Table.DeferredUnlocks(), RecNo);
  if (taken) NoteTransactionRecordLock(Table);
}

void UnlockTableRecord(TSharedTable& Table, std::int32_t RecNo) {
  if (RecNo > 0 && (IsRecordLocked(Table, RecNo) || IsUnlockDeferred(Table, RecNo))) {
    if (Table.GetInTransaction()) {
      SetBitGrowing(Table.DeferredUnlocks(), RecNo);
      ClearBitOf(Table.HeldRecordLocks(), RecNo);
      return;
    }
    // The record's byte goes as its part of the run that holds it: its own,
    // the area (held outside a transaction only until a failed commit is
    // cleared up), or neighbours kept past an area's end.
    if (UnlockRecordRun(*Table.GetDataFile(), RecNo, RecNo)) {
      ClearBitOf(Table.HeldRecordLocks(), RecNo);
      ClearBitOf(Table.DeferredUnlocks(), RecNo);
      return;
    }
  }
  RaiseFor(Table, ORVANE_UNLOCKFAILED);
}

namespace {

// A journal in the folder of a table on disk that this session may write.
bool JournalLeft(TSharedTable& Table) {
  return Table.GetFolder() != nullptr && Table.GetFolder()->JournalLeft();
}

// True when this session holds a read or write mark on any table of the
// folder: the folder-wide write locks of a playback would take them away.
bool HoldsSlotMarks(TSharedTable& Table) { return Table.GetFolder()->HoldsTableMarks(); }

// Playback rounds before the read goes on regardless: a journal still there
// after a playback belongs to a live committer of other tables, since the
// read mark now held keeps committers of this table out.
constexpr int kJournalPlaybackRounds = 4;

}  // namespace

bool TableReadLockPlayingBack(TSharedTable& Table) {
  TTableMarks* locks = Table.LockState();
  if (locks == nullptr || !locks->ReadLock()) return false;
  for (int round = 0; round < kJournalPlaybackRounds && JournalLeft(Table); ++round) {
    locks->ReadUnlock();
    if (HoldsSlotMarks(Table)) {
      locks->ReadLock();
      break;
    }
    Table.GetFolder()->RecoverJournal();
    locks->ReadLock();
  }
  return true;
}

bool TableReadLockAndCheck(TSharedTable& Table) {
  if (!TableReadLockPlayingBack(Table)) return false;
  return Table.CheckForChanges();
}

void TableReadUnlock(TSharedTable& Table) {
  if (TTableMarks* locks = Table.LockState()) locks->ReadUnlock();
}

bool TableWriteLockAndCheck(TSharedTable& Table) {
  TTableMarks* locks = Table.LockState();
  if (locks == nullptr) return false;
  // A held read mark makes way for the write mark.
  locks->ReadUnlock();
  // The journal of a committer that died is played back before the table is
  // changed on top of its half-written bytes.
  if (JournalLeft(Table) && !HoldsSlotMarks(Table)) Table.GetFolder()->RecoverJournal();
  if (!locks->WriteLock(!Table.GetInTransaction())) return false;
  return Table.CheckForChanges();
}

void TableWriteUnlock(TSharedTable& Table) {
  if (TTableMarks* locks = Table.LockState()) locks->WriteUnlock(!Table.GetInTransaction());
}

}  // namespace orvane
