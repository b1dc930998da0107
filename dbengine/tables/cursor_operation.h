// TCursorOperation: the bracket around one public operation of a cursor, so
// that an operation ends holding no more of its table than it began with.
//
// A cursor takes the table's read mark lazily: a record, page or block read
// that misses the cache takes it to look for other sessions' changes, and the
// mark must go when the operation ends, whatever path read.  A mark left
// behind would keep writers in other processes and folder-wide commits out.
//
// Contract:
// - The bracket notes on entry whether the table's read mark is held.  End()
//   gives it back when the operation took it (raising a refused release);
//   EndAfterFailure() does the same without raising, for an operation that
//   is failing already.  Both are idempotent.  A mark held on entry stays.
// - With engine checks on (engine_checks.h) both then check that the table
//   holds no mark and no record lock it did not hold on entry, except what
//   the operation's contract keeps: the record lock of the cursor's edit
//   (TTableCursor::KeptRecordLock) and, while the table is in a
//   transaction, the transaction's mark and record area.
// - Brackets nest: an operation called by another ends with what it found.
// - The public operations that run in a bracket: navigation (every move,
//   record read, record number and bookmark), ranges and key search,
//   Refresh and Resync, the record writes with StartEdit, CancelRecord and
//   CloneCurrentRecord, OpenBlob and SelectIndex.  The storage, key and lock
//   primitives and the recomputation hooks are building blocks that run
//   inside the bracket of their caller.
// - The cursor's table may change inside (opening or closing the cursor);
//   then there is nothing to give back or compare.
#pragma once

#include <cstdint>

#include "dbengine/core/records_bitmap.h"

namespace orvane {

class TSharedTable;
class TTableCursor;

class TCursorOperation {
 public:
  explicit TCursorOperation(TTableCursor& Cursor);
  TCursorOperation(const TCursorOperation&) = delete;
  TCursorOperation& operator=(const TCursorOperation&) = delete;

  void End();
  void EndAfterFailure() noexcept;

 private:
  // True when the table the operation began with is still the cursor's and
  // takes marks at all.
  bool TableUnchanged() const;
  void CheckHeld() const;

  TTableCursor& Cursor_;
  TSharedTable* Table_ = nullptr;
  bool Ended_ = false;
  bool ReadMarkHeld_ = false;
  // What the table held on entry, noted only with engine checks on.
  std::uint8_t Marks_ = 0;
  bool RecordAreaHeld_ = false;
  TRecordsBitmap RecordLocks_;
};

}  // namespace orvane
