// The open table's side of record locks and of the lock-file marks.
//
// Record locks: one lock byte per record in the data file (record_locks.h),
// taken through the engine's shared file object, so that they bind other
// processes and the other sessions of this process alike.  The table keeps
// the records it holds in its held bitmap and, inside a transaction, the ones
// unlocked meanwhile in its deferred bitmap (a record is never in both).
// Inside a transaction many record locks give way to the table's record
// area (record_area_locks.h); the bitmaps keep their meaning.
//
// Contract:
// - LockTableRecord raises 10258 at once for record 0 or a record this table
//   already holds (another cursor of the same session has it; no waiting).
//   A record whose unlock was deferred is taken back without touching the
//   file.  Otherwise (unless the session's strict change detection is on) the
//   read mark is taken with a change check, then the lock byte is tried;
//   while it is refused the read mark is released (so that the holder can
//   take the write mark and finish), LockWaitTime milliseconds pass, and the
//   read mark is taken again: LockRetryCount retries, then 10258 with nothing
//   held.  Answers whether a change of the table was seen meanwhile.
// - LockTableRecordToTransactionEnd: LockTableRecord then UnlockTableRecord
//   in one step (same checks, errors and answer); inside a transaction the
//   record lands in the deferred bitmap without passing through the held one.
// - LockNewTableRecordToTransactionEnd: LockTableRecordToTransactionEnd inside a
//   transaction, for a writer that caught up with the table before: no read
//   mark is taken before the first try.  The transaction's marks let no
//   change be seen while the byte is waited for, so there is nothing to answer.
// - UnlockTableRecord: inside a transaction the record moves to the deferred
//   bitmap and its byte stays locked; otherwise the byte is released.  A
//   record that is not held, or a refused unlock, raises 10242 and leaves the
//   bitmaps as they were.
// - The mark operations act only for a table with a lock-file state (not an
//   exclusive table nor a read-only file): the *AndCheck forms answer whether
//   the table was found changed on disk when the mark was taken now.
// - Taking the read or write mark first plays back a journal left in the
//   folder by a committer that died (TTableFolder::RecoverJournal), under the
//   folder's write locks, so that no half-written commit is read or built
//   on.  A session that holds other marks of the folder leaves that to its
//   next mark.  TableReadLockPlayingBack answers whether the read mark was
//   taken.
#pragma once

#include <cstdint>

namespace orvane {

class TSharedTable;

bool LockTableRecord(TSharedTable& Table, std::int32_t RecNo);
bool LockTableRecordToTransactionEnd(TSharedTable& Table, std::int32_t RecNo);
void LockNewTableRecordToTransactionEnd(TSharedTable& Table, std::int32_t RecNo);
void UnlockTableRecord(TSharedTable& Table, std::int32_t RecNo);
bool IsRecordLocked(TSharedTable& Table, std::int32_t RecNo);
bool IsUnlockDeferred(TSharedTable& Table, std::int32_t RecNo);

bool TableReadLockPlayingBack(TSharedTable& Table);
bool TableReadLockAndCheck(TSharedTable& Table);
void TableReadUnlock(TSharedTable& Table);
bool TableWriteLockAndCheck(TSharedTable& Table);
void TableWriteUnlock(TSharedTable& Table);

}  // namespace orvane
