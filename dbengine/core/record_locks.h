// Byte-range locks on a table's data file for records, the whole table and
// numbered semaphores.  Every session, of this process and of others, meets
// in them: the sessions of one process take them through the one shared file
// object of the table, and processes through the system's byte-range locks.
//
// Regions (LockTop = the engine's RecordLockTop, 2^32 - 1 or, with large-file
// support, 2^63 - 1; MaxRecords = its RecordLockAreaSize, 200,000,000 or
// 1,000,000,000):
//   record RecNo (1..MaxRecords)   1 byte at LockTop - RecNo
//   table                          MaxRecords bytes at LockTop - MaxRecords
//   semaphore N (1..1024)          1 byte at LockTop - MaxRecords - N
// They lie far beyond any data, so they never cover file content; a table
// lock succeeds only while no record byte is locked by anyone.
//
// The record area: a caller holding many record bytes may take the whole
// table region over them (LockRecordArea, naming how many record bytes it
// holds; refused when anyone else holds a byte of it) and later give back
// runs of records out of it (UnlockRecordRun), keeping the rest.  To every
// other user the area reads as all records locked.
//
// Contract: each operation answers true on success and never raises or
// waits; the table layer retries and raises 10258, 10241 or 10242.  A record
// number outside 1..MaxRecords or a semaphore number outside 1..1024 is
// refused (false) without touching the file, as is a call before the engine
// has set its lock constants (Start).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dbengine/core/engine_file.h"

namespace orvane {

// The byte offsets of the regions, or nothing for a number out of range.
std::optional<std::int64_t> RecordLockOffset(const TDataEngine& Engine, std::int64_t RecNo);
std::optional<std::int64_t> TableLockOffset(const TDataEngine& Engine);
std::optional<std::int64_t> SemaphoreLockOffset(const TDataEngine& Engine, std::int32_t N);

bool LockRecord(TEngineFile& DataFile, std::int64_t RecNo);
bool UnlockRecord(TEngineFile& DataFile, std::int64_t RecNo);
bool LockTable(TEngineFile& DataFile);
bool UnlockTable(TEngineFile& DataFile);
bool LockRecordArea(TEngineFile& DataFile, std::int64_t HeldRecords);
bool UnlockRecordRun(TEngineFile& DataFile, std::int64_t FirstRecNo, std::int64_t LastRecNo);
// Releases records First..Last, each held on its own through DataFile's
// handle, with two calls: they are taken as one region, which then goes.
// Refused (false, nothing changed) when they are not held that way; false
// also when the region, once taken, could not be let go.
bool UnlockHeldRecords(TEngineFile& DataFile, std::int64_t FirstRecNo, std::int64_t LastRecNo);
// Releases the records of Runs ((first, last) record numbers, highest
// records first), each byte held through DataFile's handle, on its own or
// inside a larger held region, in as few system calls as it can; false,
// nothing released, when that can't be done so (then one by one).
bool UnlockRecordRuns(TEngineFile& DataFile, const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs);
bool LockSemaphore(TEngineFile& DataFile, std::int32_t N);
bool UnlockSemaphore(TEngineFile& DataFile, std::int32_t N);

}  // namespace orvane
