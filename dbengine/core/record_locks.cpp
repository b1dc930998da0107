/*
 * Maps record, table and semaphore numbers to byte offsets counted down from the engine's
 * RecordLockTop and passes the resulting regions to the data file's lock calls. The offset
 * functions do the range checks and answer nothing for a bad number, which the lock and unlock
 * functions turn into false. No state is kept here, so callers must remember what they hold.
 */
#include "dbengine/core/record_locks.h"

#include "dbengine/core/data_engine.h"

namespace orvane {

namespace {

// The engine's lock constants, when Start has set them consistently.
bool LockConstantsValid(const TDataEngine& Engine) {
  // The top must exceed both areas together, which keeps the lowest offset, RecordLockTop -
  // RecordLockAreaSize - SemaphoreLockCount, at 1 or more. An area size of zero refuses every
  // lock.
  return Engine.RecordLockAreaSize > 0 && Engine.RecordLockTop > Engine.RecordLockAreaSize +
                                                                     Engine.SemaphoreLockCount;
}

bool LockByte(TEngineFile& DataFile, bool Lock, std::optional<std::int64_t> Offset,
              std::int64_t Length) {
  if (!Offset) return false;
  // The length goes before the offset here, the reverse of LockRegionEnclosing and
  // UnlockRegionPart.
  return DataFile.LockRegion(Lock, Length, *Offset);
}

}  // namespace

std::optional<std::int64_t> RecordLockOffset(const TDataEngine& Engine, std::int64_t RecNo) {
  if (!LockConstantsValid(Engine) || RecNo < 1 || RecNo > Engine.RecordLockAreaSize) {
    return std::nullopt;
  }
  // With a top of 4294967295 and an area of 200000000, record 1 lies at 4294967294 and the last
  // record at 4094967295, which is also where the table region starts.
  return Engine.RecordLockTop - RecNo;
}

std::optional<std::int64_t> TableLockOffset(const TDataEngine& Engine) {
  if (!LockConstantsValid(Engine)) return std::nullopt;
  return Engine.RecordLockTop - Engine.RecordLockAreaSize;
}

std::optional<std::int64_t> SemaphoreLockOffset(const TDataEngine& Engine, std::int32_t N) {
  if (!LockConstantsValid(Engine) || N < 1 || N > Engine.SemaphoreLockCount) return std::nullopt;
  return Engine.RecordLockTop - Engine.RecordLockAreaSize - N;
}

bool LockRecord(TEngineFile& DataFile, std::int64_t RecNo) {
  if (DataFile.Engine() == nullptr) return false;
  return LockByte(DataFile, true, RecordLockOffset(*DataFile.Engine(), RecNo), 1);
}

bool UnlockRecord(TEngineFile& DataFile, std::int64_t RecNo) {
  if (DataFile.Engine() == nullptr) return false;
  return LockByte(DataFile, false, RecordLockOffset(*DataFile.Engine(), RecNo), 1);
}

bool LockTable(TEngineFile& DataFile) {
  if (DataFile.Engine() == nullptr) return false;
  return LockByte(DataFile, true, TableLockOffset(*DataFile.Engine()),
                  DataFile.Engine()->RecordLockAreaSize);
}

bool UnlockTable(TEngineFile& DataFile) {
  if (DataFile.Engine() == nullptr) return false;
  return LockByte(DataFile, false, TableLockOffset(*DataFile.Engine()),
                  DataFile.Engine()->RecordLockAreaSize);
}

bool LockRecordArea(TEngineFile& DataFile, std::int64_t HeldRecords) {
  // A negative count is refused before the cast below, which would turn -1 into a huge unsigned
  // number.
  if (DataFile.Engine() == nullptr || HeldRecords < 0) return false;
  const std::optional<std::int64_t> offset = TableLockOffset(*DataFile.Engine());
  return offset && DataFile.LockRegionEnclosing(*offset, DataFile.Engine()->RecordLockAreaSize,
                                                static_cast<std::size_t>(HeldRecords));
}

bool UnlockRecordRun(TEngineFile& DataFile, std::int64_t FirstRecNo, std::int64_t LastRecNo) {
  if (DataFile.Engine() == nullptr || FirstRecNo > LastRecNo) return false;
  // Higher records lie lower in the file.
  const std::optional<std::int64_t> low = RecordLockOffset(*DataFile.Engine(), LastRecNo);
  const std::optional<std::int64_t> high = RecordLockOffset(*DataFile.Engine(), FirstRecNo);
  // For records 5 to 8 under a top of 4294967295, low is 4294967287, high is 4294967290 and the
  // length is 4.
  return low && high && DataFile.UnlockRegionPart(*low, *high - *low + 1);
}

bool UnlockHeldRecords(TEngineFile& DataFile, std::int64_t FirstRecNo, std::int64_t LastRecNo) {
  if (DataFile.Engine() == nullptr || FirstRecNo > LastRecNo) return false;
  const std::optional<std::int64_t> low = RecordLockOffset(*DataFile.Engine(), LastRecNo);
  const std::optional<std::int64_t> high = RecordLockOffset(*DataFile.Engine(), FirstRecNo);
  if (!low || !high) return false;
  const std::int64_t length = *high - *low + 1;
  // One byte per record makes the length also the number of locks enclosed. The release runs only
  // once the region has been taken.
  return DataFile.LockRegionEnclosing(*low, length, static_cast<std::size_t>(length)) &&
         DataFile.UnlockRegionPart(*low, length);
}

bool UnlockRecordRuns(TEngineFile& DataFile, const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs) {
  if (DataFile.Engine() == nullptr) return false;
  // Higher records lie lower in the file: the runs come out ascending.
  std::vector<std::pair<std::int64_t, std::int64_t>> bytes;
  bytes.reserve(Runs.size());
  for (const auto& [first, last] : Runs) {
    const std::optional<std::int64_t> low = RecordLockOffset(*DataFile.Engine(), last);
    const std::optional<std::int64_t> high = RecordLockOffset(*DataFile.Engine(), first);
    // A reversed run can still have two valid offsets, so the order needs its own test. Returning
    // before the file is called means one bad run releases nothing.
    if (first > last || !low || !high) return false;
    bytes.emplace_back(*low, *high - *low + 1);
  }
  return DataFile.UnlockRegionRuns(bytes);
}

bool LockSemaphore(TEngineFile& DataFile, std::int32_t N) {
  if (DataFile.Engine() == nullptr) return false;
  return LockByte(DataFile, true, SemaphoreLockOffset(*DataFile.Engine(), N), 1);
}

bool UnlockSemaphore(TEngineFile& DataFile, std::int32_t N) {
  if (DataFile.Engine() == nullptr) return false;
  return LockByte(DataFile, false, SemaphoreLockOffset(*DataFile.Engine(), N), 1);
}

}  // namespace orvane
