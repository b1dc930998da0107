// TDataDirectoryLocks: the lock file of one open database folder, through
// which the processes and sessions that share the folder coordinate.
//
// File format (the file `LockFileName`, default "orvane.lck", in the folder;
// an engine memory file of that name for the in-memory database); integers
// little-endian:
//   0  4      change counter, 1..2147483647 (after 2147483647 comes 1)
//   4  4      L = 4 + the sum over all names of (1 + name length)
//   8  L - 4  the table names in slot order, each a length byte and its
//             characters, no terminator
// Slot k is the k-th name (1..4096).  Names are only appended: a rewrite is
// never shorter than the one before and the file is never cut.
//
// Lock regions (B = the engine's LockFileTop, 2^32 - 1 or 2^63 - 1; all
// 64-bit; nothing here ever locks the file's data):
//   lock-file region          B - 65535                            65535
//   transaction byte of n     B - 65535 - n                        1
//   all transaction bytes     B - 65535 - 4096                     4096
//   lock region of slot n     B - 65535 - 4096 - n * 65535         65535
//   all lock regions          B - 65535 - 4096 - 4096 * 65535      4096 * 65535
//
// Contract:
// - Open creates the file when it is missing, listing the folder's tables (the
//   data files in listing order) with counter 1.  A new disk file is written
//   completely under a hidden temporary name and then moved to its name
//   without replacing anything, so no process ever sees a half-written file; a
//   process that loses that race opens the winner's file.  Then the file is
//   opened shared (up to 11 attempts, 100 ms apart) and the names are loaded.
//   A file that can't be created or opened, or that is read-only, disables
//   locking: every lock and unlock then succeeds at once and the folder
//   counts as read-only.  Open never raises.
// - GetTableLocks(Name) holds the whole lock-file region while it refreshes
//   the list, finds the name (case-insensitive) or appends it and rewrites the
//   file; so processes that add names at once get different slots.  The 4097th
//   name raises 9480.
// - A lock is tried retry count + 1 times with the wait between attempts; an
//   unlock once.  The lock-file region always uses 32768 retries and 3 ms.
//   Waits go through SleepHook (milliseconds), which tests may replace.
// - A counter, length or name that runs past the file's end raises 9217 naming
//   the lock file; a length beyond what 4096 names can take is refused the same
//   way before anything is allocated.
// - One object belongs to one folder object of one session; it takes no lock
//   of its own.  Its reads and writes of the file hold the shared file's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_file.h"
#include "dbengine/sql/table_locks.h"

namespace orvane {

class TDataEngine;

inline constexpr std::int32_t kMaxTableSlots = 4096;
inline constexpr std::int64_t kLockFileRegionLength = 65535;
inline constexpr std::int64_t kSlotRegionLength = 65535;
inline constexpr std::uint16_t kLockFileRetryCount = 32768;
inline constexpr std::uint16_t kLockFileWaitTime = 3;

// The offsets of the lock regions for lock base Base.
struct TLockRegions {
  std::int64_t Base = 0;
  constexpr std::int64_t LockFileRegion() const { return Base - kLockFileRegionLength; }
  constexpr std::int64_t TransByte(std::int32_t Slot) const { return LockFileRegion() - Slot; }
  constexpr std::int64_t AllTransBytes() const { return LockFileRegion() - kMaxTableSlots; }
  constexpr std::int64_t SlotRegion(std::int32_t Slot) const {
    return AllTransBytes() - static_cast<std::int64_t>(Slot) * kSlotRegionLength;
  }
  constexpr std::int64_t AllSlotRegions() const {
    return AllTransBytes() - kMaxTableSlots * kSlotRegionLength;
  }
  static constexpr std::int64_t AllSlotRegionsLength() { return kMaxTableSlots * kSlotRegionLength; }

  // The table above holds: the regions lie one below the other without a
  // shared byte, the first slot's region right below the transaction bytes,
  // the last one's at the start of all slot regions, and nothing below 0.
  constexpr bool Disjoint() const {
    return AllSlotRegions() >= 0 && SlotRegion(kMaxTableSlots) == AllSlotRegions() &&
           SlotRegion(1) + kSlotRegionLength == AllTransBytes() &&
           TransByte(kMaxTableSlots) == AllTransBytes() &&
           TransByte(1) + 1 == LockFileRegion() &&
           LockFileRegion() + kLockFileRegionLength == Base;
  }
};

static_assert(TLockRegions{(std::int64_t{1} << 32) - 1}.Disjoint(), "lock regions below 2^32 - 1");
static_assert(TLockRegions{INT64_MAX}.Disjoint(), "lock regions below 2^63 - 1");

class TDataDirectoryLocks {
 public:
  // Folder is the folder path with its trailing delimiter (empty for the
  // in-memory database); Location is the text errors show as the database.
  TDataDirectoryLocks(TDataEngine& Engine, std::string Folder, bool InMemory, std::string Location);
  // Frees the lock states and closes the file (which stays on disk).
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  void Open();
  TDataTableLocks* GetTableLocks(std::string_view Name);

  void ReadLockFile();
  void ReadUnlockFile();
  void WriteLockFile();
  void WriteUnlockFile();

  void TransLockAll();
  void TransUnlockAll();
  void WriteLockAll();
  void WriteUnlockAll();
  // WriteUnlockAll and TransUnlockAll, both tried whatever the first does;
  // the regions lie side by side and go in one system call where they can.
  void WriteAndTransUnlockAll();

  // The lock-region primitives (locking disabled: true at once).
  bool LockRegion(std::int64_t Offset, std::int64_t Length, std::uint16_t WaitTime,
                  std::uint16_t RetryCount);
  bool UnlockRegion(std::int64_t Offset, std::int64_t Length);
  // Locks one random byte of the 65,535-byte region at Start; Byte receives
  // the chosen s (1..65534), the byte locked being Start + s - 1.
  bool LockRandomByte(std::int64_t Start, std::uint16_t WaitTime, std::uint16_t RetryCount,
                      std::uint16_t& Byte);
  bool UnlockRandomByte(std::int64_t Start, std::uint16_t Byte);

  // Reloads the name list when the file's counter moved.
  void RefreshTableNames();
  // Rewrites the file with the counter raised by one.
  void WriteTableNames();

  TDataEngine& Engine() const { return Engine_; }
  TLockRegions Regions() const;
  const std::string& FileName() const { return File_.FileName; }
  const std::string& Location() const { return Location_; }
  bool LockingDisabled() const { return LockingDisabled_; }
  bool IsOpen() const { return File_.Opened; }
  std::int32_t Counter() const { return Counter_; }
  std::size_t TableCount() const { return Tables_.size(); }
  // The lock state of slot 1..TableCount, or nullptr.
  TDataTableLocks* TableLocksAt(std::int32_t Slot) const;
  // The state of the name without touching the file, or nullptr.
  TDataTableLocks* FindTable(std::string_view Name) const;

  std::function<void(std::uint16_t Milliseconds)> SleepHook;

 private:
  [[noreturn]] void RaiseDatabase(std::uint16_t Code) const;
  [[noreturn]] void RaiseReadError() const;
  void Sleep(std::uint16_t Milliseconds);
  bool CreateLockFile();
  std::vector<std::string> InitTableLocks() const;
  std::vector<std::uint8_t> BuildImage(std::int32_t Counter, const std::vector<std::string>& Names) const;
  void CheckTableLimit() const;

  TDataEngine& Engine_;
  std::string Folder_;
  bool InMemory_;
  std::string Location_;
  TEngineFile File_;
  std::int32_t Counter_ = 0;
  std::uint16_t ReadByte_ = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> Tables_;
  bool LockingDisabled_ = false;
};

}  // namespace orvane
