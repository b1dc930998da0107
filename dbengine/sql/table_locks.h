// TDataTableLocks: the lock state of one table slot of a database folder's
// lock file (lock_file.h), as one folder object of this process holds it: the
// folder's side of the tables layer's TTableMarks.
//
// Contract:
// - A slot is numbered from 1 (the position of its name in the lock file) and
//   owns three byte ranges of the lock file: its transaction byte and its
//   65,535-byte lock region (read locks take one random byte of it, a write
//   lock all of it).  Marks (TTableMarks) mirror what this object holds:
//   kReadMark, kWriteMark, kTransMark; they are never shared with another
//   folder object.
// - ReadLock answers false and takes nothing while any mark is set; otherwise
//   it takes a random byte of the region (read settings of the engine) or
//   raises 10225.
// - WriteLock(WithTrans) answers false when the write mark is set.  With
//   WithTrans it first takes the transaction byte unless held (10227 when
//   refused) and answers true when it took it now; then the whole region (write
//   settings).  A refused region gives the transaction byte taken by this call
//   back before raising 10227, so the marks are as before the call.
// - TransLock answers false when the transaction byte is held; it raises 10229
//   (naming the database) when refused.
// - Unlocks act only on a held mark; a refused unlock raises (10226, 10228,
//   10230) and leaves its mark set.
// - Errors name the table and the folder's location.  While the owner's locking
//   is disabled every operation succeeds without touching the file.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/tables/table_marks.h"

namespace orvane {

class TDataDirectoryLocks;

class TDataTableLocks final : public TTableMarks {
 public:
  TDataTableLocks(TDataDirectoryLocks* Owner, std::int32_t Slot, std::string Name)
      : Owner_(Owner), Slot_(Slot), Name_(std::move(Name)) {}

  bool ReadLock() override;
  void ReadUnlock() override;
  bool WriteLock(bool WithTrans) override;
  void WriteUnlock(bool WithTrans) override;
  bool TransLock() override;
  void TransUnlock() override;
  std::int32_t Slot() const override { return Slot_; }

  TDataDirectoryLocks* Owner() const { return Owner_; }
  const std::string& Name() const { return Name_; }
  // The byte of the region (1..65534) taken by the read lock now held.
  std::uint16_t ReadByte() const { return ReadByte_; }

 private:
  [[noreturn]] void Raise(std::uint16_t Code) const;

  TDataDirectoryLocks* Owner_;
  std::int32_t Slot_;
  std::string Name_;
  std::uint16_t ReadByte_ = 0;
};

}  // namespace orvane
