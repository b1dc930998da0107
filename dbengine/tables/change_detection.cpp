// Change detection of a cursor: its saved change counters against the open
// table's cached ones, the table's read and write marks around operations,
// and the cursor's record locks.
#include <array>
#include <cstdint>
#include <exception>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/index_file.h"
#include "dbengine/tables/cursor_locks.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_marks.h"

namespace orvane {

namespace {

// True when a file of Table counts other changes than Saved, the counters
// SaveChangeCounters took.  Inline: every operation of a cursor asks it.
[[gnu::always_inline]] inline bool CountersMoved(TSharedTable& Table, const std::array<std::uint32_t, 3>& Saved) {
  if (Table.GetDataFile()->GetChangeCount() != Saved[0]) return true;
  const TIndexFile* index = Table.GetIndexFile();
  if (index->Opened && index->GetChangeCount() != Saved[1]) return true;
  // The blob file first: a table without one reads no header for its fields.
  const TBlobFile* blobs = Table.GetBlobFile();
  return blobs != nullptr && blobs->Opened && Table.HasBlobFields() && blobs->GetChangeCount() != Saved[2];
}

}  // namespace

void TTableCursor::SaveChangeCounters() {
  if (Table_ == nullptr) return;
  SavedChangesTakenIn_ = Table_->ChangesTakenIn();
  SavedCounters_[0] = Table_->GetDataFile()->GetChangeCount();
  SavedCounters_[1] = Table_->GetIndexFile()->Opened ? Table_->GetIndexFile()->GetChangeCount() : 0;
  SavedCounters_[2] = Table_->HasBlobFields() && Table_->GetBlobFile() != nullptr &&
                              Table_->GetBlobFile()->Opened
                          ? Table_->GetBlobFile()->GetChangeCount()
                          : 0;
}

bool TTableCursor::HasTableChanged() const { return LocksApply() && CountersMoved(*Table_, SavedCounters_); }

bool TTableCursor::ChangeTakenInSinceSaved() const {
  return Table_ != nullptr && Table_->ChangesTakenIn() != SavedChangesTakenIn_;
}

void TTableCursor::CheckRefresh() {
  if (NoRefresh || !HasTableChanged()) return;
  CatchUpWithTable();
}

void TTableCursor::CatchUpWithTable() {
  SaveChangeCounters();
  RefreshView();
  Reposition();
}

void TTableCursor::SyncWithTable() {
  // Where no lock applies no other session's change can show, in either
  // detection.
  if (!LocksApply()) return;
  const TTableSession* session = Directory_->Session();
  if (session != nullptr && session->StrictChangeDetection) {
    // A table whose data header still holds the change counter this session
    // last saw is read as in lazy detection, at the cost of that one read:
    // a cache miss of the call takes the read mark and checks again.
    const bool changed = !UnchangedOnDisk() && ReadLockAndCheck();
    if (changed || HasTableChanged() || ViewNeedsRefresh()) CatchUpWithTable();
    return;
  }
  if (!NoRefresh && CountersMoved(*Table_, SavedCounters_)) CatchUpWithTable();
}

bool TTableCursor::UnchangedOnDisk() {
  const TTableMarks* marks = Table_->LockState();
  // A held mark already keeps other writers out: the check under the read
  // mark then costs nothing either.
  if (marks == nullptr || marks->Marks() != 0 || !Table_->GetDataFile()->Opened) return false;
  return !Table_->GetDataFile()->ChangedOnDisk();
}

bool TTableCursor::CheckTableChanged() {
  if (!LocksApply()) return false;
  return TableReadLockAndCheck(*Table_);
}

bool TTableCursor::LockRecord(std::int32_t RecNo) { return LockRecordBy(LockTableRecord, RecNo); }

bool TTableCursor::LockRecordToTransactionEnd(std::int32_t RecNo) {
  return LockRecordBy(LockTableRecordToTransactionEnd, RecNo);
}

void TTableCursor::LockNewRecordToTransactionEnd(std::int32_t RecNo) {
  if (LocksApply()) LockNewTableRecordToTransactionEnd(*Table_, RecNo);
}

bool TTableCursor::LockRecordBy(bool (*Lock)(TSharedTable&, std::int32_t), std::int32_t RecNo) {
  if (!LocksApply()) return false;
  const bool changed = Lock(*Table_, RecNo);
  if (changed || HasTableChanged()) {
    // Other sessions' changes may have moved the current record within its
    // index: the cursor stands on it again, as after any other change.
    CatchUpWithTable();
  }
  return changed;
}

void TTableCursor::UnlockRecord(std::int32_t RecNo) {
  if (!LocksApply()) return;
  UnlockTableRecord(*Table_, RecNo);
}

void TTableCursor::ReadLockTable() {
  if (!LocksApply()) return;
  if (TableReadLockAndCheck(*Table_) || HasTableChanged()) CatchUpWithTable();
}

bool TTableCursor::ReadLockAndCheck() {
  if (!LocksApply()) return false;
  return TableReadLockAndCheck(*Table_);
}

void TTableCursor::ReadUnlockTable() {
  if (!LocksApply()) return;
  TableReadUnlock(*Table_);
}

bool TTableCursor::WriteLockTable() {
  if (!LocksApply()) return false;
  const bool changed = TableWriteLockAndCheck(*Table_);
  if (changed || HasTableChanged()) {
    CatchUpWithTable();
    return true;
  }
  return false;
}

void TTableCursor::WriteUnlockTable() {
  if (!LocksApply()) return;
  TableWriteUnlock(*Table_);
}

void TTableCursor::RefreshView() {
  // The range covers every record; filters and ranges of the navigation
  // layer narrow it.
  ++RefreshCount_;
  RangeFirst_ = 1;
  RangeLast_ = Table_ != nullptr ? Table_->GetDataFile()->GetRecordCount() : 0;
}

void TTableCursor::Reposition() {}

void TTableCursor::SetToBegin() { Position_ = 0; }

}  // namespace orvane
