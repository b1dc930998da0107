/*
 * Takes and returns byte-range locks for one table slot through the owning folder object, and
 * records each success as a mark. Every method tests the marks first, so a repeated call does no
 * file work. A mark changes only after the owner has answered, which keeps it in step with the
 * file when Raise leaves by an exception.
 */
#include "dbengine/sql/table_locks.h"

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/lock_file.h"

namespace orvane {

// Errors about the transaction byte on its own name just the folder; the read and write codes add
// the table.
void TDataTableLocks::Raise(std::uint16_t Code) const {
  if (Code == ORVANE_TRANSLOCK || Code == ORVANE_TRANSUNLOCK) {
    EngineErrors().RaiseError(Code, {.DatabaseName = Owner_->Location()});
  }
  EngineErrors().RaiseError(Code, {.DatabaseName = Owner_->Location(), .TableName = Name_});
}

bool TDataTableLocks::ReadLock() {
  if (Marks() != 0) return false;
  const TDataEngine& engine = Owner_->Engine();
  std::uint16_t byte = 0;
  if (!Owner_->LockRandomByte(Owner_->Regions().SlotRegion(Slot_), engine.TableReadLockWaitTime,
                              engine.TableReadLockRetryCount, byte)) {
    Raise(ORVANE_READLOCK);
  }
  // Kept because the byte was drawn at random and ReadUnlock must release that same one.
  ReadByte_ = byte;
  SetMark(kReadMark);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!HasMark(kReadMark)) return;
  if (!Owner_->UnlockRandomByte(Owner_->Regions().SlotRegion(Slot_), ReadByte_)) {
    Raise(ORVANE_READUNLOCK);
  }
  ReadByte_ = 0;
  ClearMark(kReadMark);
}

// False has two meanings: the write mark was already set, or the region was locked now without
// taking the transaction byte. True tells the caller that this call took that byte too.
bool TDataTableLocks::WriteLock(bool WithTrans) {
  if (HasMark(kWriteMark)) return false;
  const TDataEngine& engine = Owner_->Engine();
  const TLockRegions regions = Owner_->Regions();
  bool tookTrans = false;
  if (WithTrans && !HasMark(kTransMark)) {
    if (!Owner_->LockRegion(regions.TransByte(Slot_), 1, engine.TableWriteLockWaitTime,
                            engine.TableWriteLockRetryCount)) {
      Raise(ORVANE_WRITELOCK);
    }
    SetMark(kTransMark);
    tookTrans = true;
  }
  if (!Owner_->LockRegion(regions.SlotRegion(Slot_), kSlotRegionLength,
                          engine.TableWriteLockWaitTime, engine.TableWriteLockRetryCount)) {
    // Only the transaction byte taken by this call goes back: one held by a
    // transaction stays with it.
    if (tookTrans && Owner_->UnlockRegion(regions.TransByte(Slot_), 1)) ClearMark(kTransMark);
    Raise(ORVANE_WRITELOCK);
  }
  SetMark(kWriteMark);
  return tookTrans;
}

void TDataTableLocks::WriteUnlock(bool WithTrans) {
  if (!HasMark(kWriteMark)) return;
  const TLockRegions regions = Owner_->Regions();
  // The region goes first. If it is refused, both marks stand and the call can be repeated; once
  // the write mark is cleared, a transaction byte still held is released by TransUnlock.
  if (!Owner_->UnlockRegion(regions.SlotRegion(Slot_), kSlotRegionLength)) Raise(ORVANE_WRITEUNLOCK);
  ClearMark(kWriteMark);
  if (WithTrans && HasMark(kTransMark)) {
    if (!Owner_->UnlockRegion(regions.TransByte(Slot_), 1)) Raise(ORVANE_WRITEUNLOCK);
    ClearMark(kTransMark);
  }
}

bool TDataTableLocks::TransLock() {
  // WriteLock(true) sets this same mark, so false also follows a byte taken there.
  if (HasMark(kTransMark)) return false;
  const TDataEngine& engine = Owner_->Engine();
  if (!Owner_->LockRegion(Owner_->Regions().TransByte(Slot_), 1, engine.TableTransLockWaitTime,
                          engine.TableTransLockRetryCount)) {
    Raise(ORVANE_TRANSLOCK);
  }
  SetMark(kTransMark);
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!HasMark(kTransMark)) return;
  if (!Owner_->UnlockRegion(Owner_->Regions().TransByte(Slot_), 1)) Raise(ORVANE_TRANSUNLOCK);
  ClearMark(kTransMark);
}

}  // namespace orvane
