/*
 * Coordinates sessions and processes that share a folder through byte-range locks on one small
 * file, whose contents are only a change counter and the table names. A name's position in that
 * list is its slot, and the slot fixes which bytes stand for the table, so Tables_ mirrors the
 * file's order. Open publishes or finds the file and loads the names under a read lock;
 * GetTableLocks refreshes, searches and appends under the write lock. The folder-wide locks take
 * whole runs of bytes and then mark the loaded table states. Once LockingDisabled_ is set, the
 * lock primitives and the file's reads and rewrites return at once.
 */
#include "dbengine/core/quietly.h"
#include "dbengine/sql/lock_file.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/os_files.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/os_temp_files.h"
#include "dbengine/core/short_string.h"

namespace orvane {
namespace {

// The first attempt doesn't wait, so 11 attempts sleep 10 times, about one second in all.
constexpr std::int32_t kOpenAttempts = 11;
constexpr std::uint16_t kOpenRetryWait = 100;
// The longest name block 4096 names of 255 characters can make.
constexpr std::int64_t kMaxNameBlock = 4 + kMaxTableSlots * 256LL;

// Built from single bytes, so the result doesn't depend on the host's byte order: 01 02 00 00
// gives 513. Each byte is widened before its shift, which keeps the top one out of a signed int's
// sign bit.
std::uint32_t Load32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
         (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

void Store32(std::uint8_t* P, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

// Evenly spread over 1..65534.
std::uint16_t DrawReadByte() {
  // One generator per thread, so sessions on different threads draw without sharing state. The
  // range leaves out 0, which UnlockRandomByte takes as "no byte held".
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> distribution(1, 65534);
  return static_cast<std::uint16_t>(distribution(generator));
}

// Holds the shared file's lock for a read or write of the name block.
class TFileScope {
 public:
  explicit TFileScope(TEngineFile& File) : File_(File) { File_.Lock(); }
  ~TFileScope() { File_.Unlock(); }
  TFileScope(const TFileScope&) = delete;
  TFileScope& operator=(const TFileScope&) = delete;

 private:
  TEngineFile& File_;
};

}  // namespace

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine& Engine, std::string Folder, bool InMemory,
                                         std::string Location)
    : Engine_(Engine),
      Folder_(std::move(Folder)),
      InMemory_(InMemory),
      Location_(std::move(Location)),
      File_(&Engine) {
  File_.InMemory = InMemory_;
  File_.Hidden = true;
  // Built from the member, because the parameter Folder has already been moved from.
  File_.FileName = Folder_ + Engine_.LockFileName;
}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  // The table states were built with a pointer to this object, so they go first, while its other
  // members are still intact.
  Tables_.clear();
  // A destructor reports nothing; the handle is gone either way.
  Quietly([&] { if (File_.Opened) File_.Close(); });
}

TLockRegions TDataDirectoryLocks::Regions() const { return TLockRegions{Engine_.LockFileTop}; }

// Slots count from 1, so slot 1 is Tables_[0]; 0, negative and too large slots give nullptr.
TDataTableLocks* TDataDirectoryLocks::TableLocksAt(std::int32_t Slot) const {
  if (Slot < 1 || static_cast<std::size_t>(Slot) > Tables_.size()) return nullptr;
  return Tables_[static_cast<std::size_t>(Slot - 1)].get();
}

TDataTableLocks* TDataDirectoryLocks::FindTable(std::string_view Name) const {
  for (const auto& table : Tables_) {
    if (AnsiCompareTextShort(table->Name(), Name) == 0) return table.get();
  }
  return nullptr;
}

void TDataDirectoryLocks::RaiseDatabase(std::uint16_t Code) const {
  EngineErrors().RaiseError(Code, {.DatabaseName = Location_});
}

void TDataDirectoryLocks::RaiseReadError() const {
  EngineErrors().RaiseError(ORVANE_READERR,
                            {.DatabaseName = Location_, .TableName = File_.FileName});
}

void TDataDirectoryLocks::Sleep(std::uint16_t Milliseconds) {
  // The hook is called for a wait of 0 as well; only the real sleep skips it.
  if (SleepHook) {
    SleepHook(Milliseconds);
  } else if (Milliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
  }
}

// ---- opening ----------------------------------------------------------------------------------

std::vector<std::string> TDataDirectoryLocks::InitTableLocks() const {
  std::vector<std::string> names;
  Engine_.ListFiles(InMemory_, Folder_ + "*" + Engine_.TableDataExtension, names, false);
  // Tables beyond the 4096th get no slot here; asking GetTableLocks for one of them later runs
  // into the table limit.
  if (names.size() > static_cast<std::size_t>(kMaxTableSlots)) names.resize(kMaxTableSlots);
  // GetTableLocks converts its name the same way, so listed and requested names compare alike.
  for (std::string& name : names) name = ToShortString(name);
  return names;
}

std::vector<std::uint8_t> TDataDirectoryLocks::BuildImage(
    std::int32_t Counter, const std::vector<std::string>& Names) const {
  // The stored length counts its own four bytes but not the counter's. The names AB and CDE give 4
  // + 3 + 4 = 11 and an image of 15 bytes, with the names starting at offset 8.
  std::uint32_t length = 4;
  for (const std::string& name : Names) length += 1 + static_cast<std::uint32_t>(name.size());
  std::vector<std::uint8_t> image(4 + length);
  Store32(image.data(), static_cast<std::uint32_t>(Counter));
  Store32(image.data() + 4, length);
  std::size_t at = 8;
  for (const std::string& name : Names) {
    image[at++] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += name.size();
  }
  return image;
}

// Makes the file with the folder's tables; true when the file now exists,
// made by this call or by a process that was quicker.
bool TDataDirectoryLocks::CreateLockFile() {
  // The new file's counter differs from the 0 a fresh Counter_ holds, so the first
  // RefreshTableNames loads the names instead of returning early.
  const std::vector<std::uint8_t> image = BuildImage(IncrementCounter(0), InitTableLocks());
  if (InMemory_) {
    // Another session of this process may be creating it as well: the memory
    // table's lock makes the test and the creation one step.
    Engine_.LockMemoryFiles();
    // A file that already exists counts as success. An exception becomes a false result, and the
    // memory lock is released on both ways out.
    try {
      if (!Engine_.FileExists(File_.FileName, true)) {
        TEngineFile file(&Engine_);
        file.InMemory = true;
        file.Hidden = true;
        file.FileName = File_.FileName;
        file.CreateFile();
        file.Write(image.data(), static_cast<std::int32_t>(image.size()));
        file.Close();
      }
    } catch (...) {
      Engine_.UnlockMemoryFiles();
      return false;
    }
    Engine_.UnlockMemoryFiles();
    return true;
  }

  // Written in full under a hidden name of this thread, then published under
  // the real name by a rename that never replaces: a reader either finds no
  // file or a complete one, and a loser of the race keeps the winner's file.
  const std::string temporary = Folder_ + "." + Engine_.LockFileName + "." +
                                std::to_string(OSProcessId()) + "." +
                                std::to_string(OSThreadId()) + ".new";
  OSDeleteFile(temporary);  // a leftover of a crashed run of this same identity
  if (!OSCreateNewFile(temporary)) return false;
  bool written = false;
  const TOSHandle handle = OSOpenFile(temporary, {.Exclusive = true, .Hidden = true});
  if (handle != kInvalidOSHandle) {
    // A short write or a failed flush counts as not written, so an incomplete image is never
    // renamed to the real name.
    written = OSWriteFile(handle, image.data(), static_cast<std::int32_t>(image.size())) ==
                  static_cast<std::int32_t>(image.size()) &&
              OSFlushFile(handle);
    OSCloseFile(handle);
  }
  if (!written) {
    OSDeleteFile(temporary);
    return false;
  }
  if (OSRenameFile(temporary, File_.FileName)) return true;
  // Read before the delete below, which may change the last error.
  const std::int32_t error = OSLastError();
  OSDeleteFile(temporary);
  // EEXIST means another process published first and its file will do; after other errors Open
  // disables locking.
  return error == EEXIST && OSFileExists(File_.FileName);
}

void TDataDirectoryLocks::Open() {
  LockingDisabled_ = false;
  bool exists = File_.FileExists();
  if (!exists) exists = CreateLockFile();
  if (exists) {
    for (std::int32_t attempt = 0; attempt < kOpenAttempts && File_.FileExists(); ++attempt) {
      if (attempt > 0) Sleep(kOpenRetryWait);
      try {
        File_.Open();
        LockingDisabled_ = File_.ReadOnlyAttribute;
        // A list that is already loaded survives a reopen. Otherwise it is read under one random
        // byte of the lock-file region, which lets other readers in but keeps out a writer, since
        // that one needs the whole region.
        if (Tables_.empty() && !LockingDisabled_) {
          ReadLockFile();
          try {
            RefreshTableNames();
          } catch (...) {
            ReadUnlockFile();
            throw;
          }
          ReadUnlockFile();
        }
        break;
      } catch (...) {
        // Each failed attempt starts over. Counter_ must go back to 0 along with the list, or the
        // next refresh could find an unchanged counter and leave the list empty.
        Quietly([&] { if (File_.Opened) File_.Close(); });
        Tables_.clear();
        Counter_ = 0;
      }
    }
  }
  if (!exists || !File_.Opened) LockingDisabled_ = true;
}

// ---- the name list ----------------------------------------------------------------------------

void TDataDirectoryLocks::RefreshTableNames() {
  if (LockingDisabled_) return;
  // This covers only the shared file object; against other processes, Open and GetTableLocks hold
  // the lock-file region around the call.
  TFileScope scope(File_);
  std::uint8_t head[8];
  if (File_.Seek(kFileSeekFromStart, 0) != 0) RaiseReadError();
  if (File_.Read(head, 4, true) != 4) RaiseReadError();
  const auto counter = static_cast<std::int32_t>(Load32(head));
  if (counter == Counter_) return;
  if (File_.Read(head + 4, 4, true) != 4) RaiseReadError();
  const std::int64_t length = Load32(head + 4);
  if (length < 4 || length > kMaxNameBlock) RaiseReadError();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(length - 4));
  // A length of 4 is an empty list and leaves nothing to read.
  if (!block.empty() &&
      File_.Read(block.data(), static_cast<std::int32_t>(block.size()), true) !=
          static_cast<std::int32_t>(block.size())) {
    RaiseReadError();
  }
  // Parse the whole block before taking anything over.
  std::vector<std::string> names;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t size = block[at++];
    // The count needs its own check: a block of the greatest length, 1048576 bytes, could hold
    // that many empty names.
    if (at + size > block.size() || names.size() >= static_cast<std::size_t>(kMaxTableSlots)) {
      RaiseReadError();
    }
    names.emplace_back(reinterpret_cast<const char*>(block.data() + at), size);
    at += size;
  }
  // Known positions keep their names: the list only grows.
  for (std::size_t k = Tables_.size(); k < names.size(); ++k) {
    // With 3 known names and 5 in the file, slots 4 and 5 are added. Growing the vector moves only
    // the owning pointers, so states already handed out stay where they are.
    Tables_.push_back(std::make_unique<TDataTableLocks>(this, static_cast<std::int32_t>(k + 1),
                                                        std::move(names[k])));
  }
  // Taken over last, so a refresh that raised is read again next time.
  Counter_ = counter;
}

void TDataDirectoryLocks::WriteTableNames() {
  if (LockingDisabled_) return;
  std::vector<std::string> names;
  names.reserve(Tables_.size());
  for (const auto& table : Tables_) names.push_back(table->Name());
  // The caller must have refreshed under the write lock, or names added by others would be
  // overwritten.
  const std::int32_t counter = IncrementCounter(Counter_);
  const std::vector<std::uint8_t> image = BuildImage(counter, names);
  TFileScope scope(File_);
  if (File_.Seek(kFileSeekFromStart, 0) != 0) {
    EngineErrors().RaiseError(ORVANE_WRITEERR,
                              {.DatabaseName = Location_, .TableName = File_.FileName});
  }
  File_.Write(image.data(), static_cast<std::int32_t>(image.size()));
  File_.Flush();
  // Set only after the flush; it also spares this object rereading its own change.
  Counter_ = counter;
}

void TDataDirectoryLocks::CheckTableLimit() const {
  if (Tables_.size() >= static_cast<std::size_t>(kMaxTableSlots)) RaiseDatabase(ORVANE_DATABASEFULL);
}

TDataTableLocks* TDataDirectoryLocks::GetTableLocks(std::string_view Name) {
  const std::string name = ToShortString(Name);
  // Outside the try block, because a lock that failed must not be unlocked.
  WriteLockFile();
  TDataTableLocks* result = nullptr;
  try {
    RefreshTableNames();
    result = FindTable(name);
    if (result == nullptr) {
      CheckTableLimit();
      // With locking disabled nothing is written, and the name gets its slot in memory only.
      Tables_.push_back(std::make_unique<TDataTableLocks>(
          this, static_cast<std::int32_t>(Tables_.size() + 1), name));
      try {
        WriteTableNames();
      } catch (...) {
        // Without this the list would hold a slot the file doesn't have, and the next new name
        // would get a wrong number.
        Tables_.pop_back();
        throw;
      }
      result = Tables_.back().get();
    }
  } catch (...) {
    WriteUnlockFile();
    throw;
  }
  WriteUnlockFile();
  return result;
}

// ---- regions ----------------------------------------------------------------------------------

bool TDataDirectoryLocks::LockRegion(std::int64_t Offset, std::int64_t Length,
                                     std::uint16_t WaitTime, std::uint16_t RetryCount) {
  if (LockingDisabled_) return true;
  // Wider than RetryCount, so the test below can still be met at 65535. A RetryCount of 2 gives
  // three attempts and two waits.
  std::uint32_t failures = 0;
  while (!File_.LockRegion(true, Length, Offset)) {
    if (++failures > RetryCount) return false;
    Sleep(WaitTime);
  }
  return true;
}

bool TDataDirectoryLocks::UnlockRegion(std::int64_t Offset, std::int64_t Length) {
  if (LockingDisabled_) return true;
  return File_.LockRegion(false, Length, Offset);
}

bool TDataDirectoryLocks::LockRandomByte(std::int64_t Start, std::uint16_t WaitTime,
                                         std::uint16_t RetryCount, std::uint16_t& Byte) {
  if (LockingDisabled_) return true;
  std::uint32_t failures = 0;
  for (;;) {
    // Drawn anew for each attempt, so a clash with another reader's byte rarely repeats. With
    // Start 1000, s = 1 locks offset 1000 and s = 65534 locks 66533.
    const std::uint16_t s = DrawReadByte();
    if (File_.LockRegion(true, 1, Start + s - 1)) {
      Byte = s;
      return true;
    }
    if (++failures > RetryCount) return false;
    Sleep(WaitTime);
  }
}

bool TDataDirectoryLocks::UnlockRandomByte(std::int64_t Start, std::uint16_t Byte) {
  if (LockingDisabled_) return true;
  if (Byte == 0) return false;
  return File_.LockRegion(false, 1, Start + Byte - 1);
}

// ---- lock file and folder-wide locks ----------------------------------------------------------

void TDataDirectoryLocks::ReadLockFile() {
  if (!LockRandomByte(Regions().LockFileRegion(), kLockFileWaitTime, kLockFileRetryCount,
                      ReadByte_)) {
    RaiseDatabase(ORVANE_LOCKREADLOCK);
  }
}

void TDataDirectoryLocks::ReadUnlockFile() {
  if (!UnlockRandomByte(Regions().LockFileRegion(), ReadByte_)) RaiseDatabase(ORVANE_LOCKREADUNLOCK);
  ReadByte_ = 0;
}

// The retries alone can wait 32768 * 3 ms, about 98 seconds, before this raises.
void TDataDirectoryLocks::WriteLockFile() {
  if (!LockRegion(Regions().LockFileRegion(), kLockFileRegionLength, kLockFileWaitTime,
                  kLockFileRetryCount)) {
    RaiseDatabase(ORVANE_LOCKWRITELOCK);
  }
}

void TDataDirectoryLocks::WriteUnlockFile() {
  if (!UnlockRegion(Regions().LockFileRegion(), kLockFileRegionLength)) {
    RaiseDatabase(ORVANE_LOCKWRITEUNLOCK);
  }
}

// Covers the bytes of all 4096 slots, including those without a name yet. The marks are set only
// once the lock is held.
void TDataDirectoryLocks::TransLockAll() {
  if (!LockRegion(Regions().AllTransBytes(), kMaxTableSlots, Engine_.TableTransLockWaitTime,
                  Engine_.TableTransLockRetryCount)) {
    RaiseDatabase(ORVANE_TRANSLOCK);
  }
  for (const auto& table : Tables_) table->SetMark(TDataTableLocks::kTransMark);
}

void TDataDirectoryLocks::TransUnlockAll() {
  if (!UnlockRegion(Regions().AllTransBytes(), kMaxTableSlots)) RaiseDatabase(ORVANE_TRANSUNLOCK);
  for (const auto& table : Tables_) table->ClearMark(TDataTableLocks::kTransMark);
}

void TDataDirectoryLocks::WriteLockAll() {
  if (!LockRegion(Regions().AllSlotRegions(), TLockRegions::AllSlotRegionsLength(),
                  Engine_.TableWriteLockWaitTime, Engine_.TableWriteLockRetryCount)) {
    RaiseDatabase(ORVANE_TRANSLOCK);
  }
  for (const auto& table : Tables_) table->SetMark(TDataTableLocks::kWriteMark);
}

void TDataDirectoryLocks::WriteUnlockAll() {
  // If the unlock fails, this raises before any mark is cleared.
  if (!UnlockRegion(Regions().AllSlotRegions(), TLockRegions::AllSlotRegionsLength())) {
    RaiseDatabase(ORVANE_TRANSUNLOCK);
  }
  for (const auto& table : Tables_) table->ClearMark(TDataTableLocks::kWriteMark);
}

void TDataDirectoryLocks::WriteAndTransUnlockAll() {
  const TLockRegions regions = Regions();
  const std::vector<std::pair<std::int64_t, std::int64_t>> runs = {
      {regions.AllSlotRegions(), TLockRegions::AllSlotRegionsLength()}, {regions.AllTransBytes(), kMaxTableSlots}};
  // With locking disabled, or when the joint unlock reports failure, the two separate unlocks
  // below do the work and clear the marks.
  if (!LockingDisabled_ && File_.UnlockRegionRuns(runs)) {
    for (const auto& table : Tables_) {
      table->ClearMark(TDataTableLocks::kWriteMark);
      table->ClearMark(TDataTableLocks::kTransMark);
    }
    return;
  }
  try {
    WriteUnlockAll();
  } catch (...) {
    // The transaction bytes are released even though the first unlock raised; if this raises too,
    // its error replaces the first.
    TransUnlockAll();
    throw;
  }
  TransUnlockAll();
}

}  // namespace orvane
