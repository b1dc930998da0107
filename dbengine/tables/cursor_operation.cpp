#include "dbengine/tables/cursor_operation.h"

#include "dbengine/core/engine_checks.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/tables/table_marks.h"

namespace orvane {
namespace {

// True when Table holds its read mark now but did not on entry: only then is
// there a mark to give back (giving back one not held does nothing).
bool TookReadMark(const TSharedTable* Table, bool HeldOnEntry) {
  return !HeldOnEntry && Table->LockState()->HasMark(TTableMarks::kReadMark);
}

}  // namespace

TCursorOperation::TCursorOperation(TTableCursor& Cursor) : Cursor_(Cursor), Table_(Cursor.GetTable()) {
  if (Table_ == nullptr || Table_->LockState() == nullptr) return;
  const TTableMarks& locks = *Table_->LockState();
  ReadMarkHeld_ = locks.HasMark(TTableMarks::kReadMark);
  if constexpr (kEngineChecks) {
    Marks_ = locks.Marks();
    RecordAreaHeld_ = Table_->RecordArea().Held;
    RecordLocks_.Assign(Table_->HeldRecordLocks());
  }
}

// Inline, as CheckHeld: only this file calls them, once for each operation.
inline bool TCursorOperation::TableUnchanged() const {
  return Table_ != nullptr && Cursor_.GetTable() == Table_ && Table_->LockState() != nullptr;
}

void TCursorOperation::End() {
  if (Ended_) return;
  Ended_ = true;
  if (!TableUnchanged()) return;
  if (TookReadMark(Table_, ReadMarkHeld_)) Cursor_.ReadUnlockTable();
  CheckHeld();
}

void TCursorOperation::EndAfterFailure() noexcept {
  if (Ended_) return;
  Ended_ = true;
  if (!TableUnchanged()) return;
  if (TookReadMark(Table_, ReadMarkHeld_)) {
    try {
      Cursor_.ReadUnlockTable();
    } catch (...) {
      // The operation's own failure is the one reported; the mark stays set.
      return;
    }
  }
  CheckHeld();
}

inline void TCursorOperation::CheckHeld() const {
  if constexpr (kEngineChecks) {
    const TTableMarks& locks = *Table_->LockState();
    const bool inTransaction = Table_->GetInTransaction();
    std::uint8_t kept = Marks_;
    if (inTransaction) kept |= TTableMarks::kTransMark;
    ORVANE_CHECK((locks.Marks() & ~kept) == 0, "a cursor operation ends holding a table mark it took");
    ORVANE_CHECK(!Table_->RecordArea().Held || RecordAreaHeld_ || inTransaction,
                 "a cursor operation ends holding the record area outside a transaction");
    const TRecordsBitmap& held = Table_->HeldRecordLocks();
    const std::int32_t editLock = Cursor_.KeptRecordLock();
    for (std::int32_t record = 0; held.FindNext(record);) {
      ORVANE_CHECK(record == editLock || RecordLocks_.GetBit(record),
                   "a cursor operation ends holding a record lock it took");
    }
  }
}

}  // namespace orvane
