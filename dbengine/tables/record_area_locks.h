// A transaction's record locks gathered into one: a table that locks many
// records inside a transaction keeps each of them until the transaction ends,
// and the system's byte-range locks grow slower with every lock a file holds.
// So once a table holds kRecordLocksBeforeArea record bytes inside a
// transaction it tries to take the whole record area over them
// (record_locks.h): from then on it locks and defers records without the
// system, and other sessions and processes find every record of the table
// locked until the transaction ends.  While someone else holds a record of the
// table the area can't be had; the table tries again each time the number of
// locks it took in the transaction doubles.
//
// Contract:
// - NoteTransactionRecordLock is called after the table took one record byte
//   itself (not through the area) inside a transaction; a refused area leaves
//   every lock as it was.
// - ReleaseRecordArea gives the area back: with Keep the records set in Keep
//   stay locked one by one, every other byte is released; without it all of
//   them go.  The deferred bitmap is cleared (and the held one too without
//   Keep), and the table may take the area again in a later transaction.  A
//   refused release raises 10242 and leaves the table holding the area.
#pragma once

#include <cstdint>

namespace orvane {

class TSharedTable;
class TRecordsBitmap;

inline constexpr std::int64_t kRecordLocksBeforeArea = 256;

// The table's side of the record area.
struct TRecordAreaState {
  bool Held = false;
  std::int64_t LocksTaken = 0;  // by the table itself in this transaction
  std::int64_t NextTryAt = kRecordLocksBeforeArea;
};

void NoteTransactionRecordLock(TSharedTable& Table);
// A transaction about to lock Count records of the table one after another
// (a statement that knows its rows): at kRecordLocksBeforeArea or more the
// area is tried at once, as it would be after kRecordLocksBeforeArea of them.
// A refused area leaves every lock and count as they were; nothing is tried
// outside a transaction, while the area is held, or for fewer records.
void ExpectRecordLocks(TSharedTable& Table, std::int64_t Count);
void ReleaseRecordArea(TSharedTable& Table, const TRecordsBitmap* Keep);

}  // namespace orvane
