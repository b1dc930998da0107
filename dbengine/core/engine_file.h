// TEngineFile: the engine-level file handle.  Every file the engine reads or
// writes at table level (table files, the database lock file, import and
// export files) is reached through one.
//
// Contract:
// - A handle names a file (FileName, the full path) and opens or creates it
//   through the engine's open-file table, which hands one shared TBaseFile to
//   every opener of that name; Handle is this opener's handle number on it.
// - Unlike the file layer below it, a TEngineFile raises: every failure is an
//   EORVANEEngineError whose table name is GetFileName() (the table's name on
//   a table file) and whose database name is GetErrorDatabaseName():
//     11010 Open of a file that does not exist;
//     the absolute value of any negative answer of the open-file table
//       (11013 for an exclusive hold on either side);
//     9217 a read without a file or one that comes back short (unless the
//       caller allows a short read);
//     9218 a write without a file or one that writes less than asked.
// - Positioned transfers: the shared TBaseFile has one position per handle,
//   but a physical file shares one system position among all handles, so a
//   caller that seeks and then reads or writes holds Lock() across both.
// - Write of 0 bytes cuts the file at the current position.
// - LockRegion never raises and never waits: true when the byte range is now
//   locked (or unlocked) by this call, false without a file or when refused.
// - The destructor closes an open file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dbengine/core/backup_copy.h"
#include "dbengine/core/base_file.h"

namespace orvane {

class TDataEngine;

// Test seam for fault injection: when set, every Write first asks the hook
// with the file's name and the byte count; an answer of false fails that
// write with 9218 before the file is touched.  The program never sets it.
using TWriteFaultHook = std::function<bool(const std::string& FileName, std::int32_t Count)>;
void SetWriteFaultHookForTests(TWriteFaultHook Hook);
// True when the test hooks (the one above and file_fault_shim.h's Write) let
// a write of Count bytes to FileName go ahead: always, without hooks.  Asked
// by TEngineFile::Write and by writers that reach a file without it.
bool WriteAllowedByTestHooks(const std::string& FileName, std::int32_t Count);

class TEngineFile {
 public:
  // An unattached handle (no file, not opened) of Engine's open-file table.
  explicit TEngineFile(TDataEngine* Engine);
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name the file's errors carry: FileName here, the table's name on a
  // table file.
  virtual std::string GetFileName() const;
  // The database name the file's errors carry: empty here.
  virtual std::string GetErrorDatabaseName() const;

  virtual void Open();
  virtual void Close();
  virtual void CreateFile();
  virtual void Delete();
  virtual void Rename(std::string_view NewName);

  // Whole-file copies (backup_copy.h) of this file's content.  BackupToFile
  // creates (or empties) the file BackupName of the same kind (memory or
  // disk) and writes the copy into it; RestoreFromFile writes the content
  // of BackupName over this file from offset 0 (the file is not cut).
  virtual void BackupToFile(std::string_view BackupName, std::uint8_t Compression,
                            std::uint16_t ProgressStep, const TCopyProgress& Callback);
  virtual void RestoreFromFile(std::string_view BackupName, std::uint16_t ProgressStep,
                               const TCopyProgress& Callback);
  // Copies inside an open stream file at its current position.
  virtual void BackupToStream(TEngineFile& Target, std::uint8_t Compression,
                              std::uint16_t ProgressStep, const TCopyProgress& Callback);
  virtual void RestoreFromStream(TEngineFile& Source, std::int64_t Size,
                                 std::uint16_t ProgressStep, const TCopyProgress& Callback);
  virtual void SkipStreamCopy(TEngineFile& Source, std::int64_t Size);

  // Reads Count bytes at the current position; answers the bytes read.
  virtual std::int32_t Read(void* Buffer, std::int32_t Count, bool AllowShort);
  virtual void Write(const void* Buffer, std::int32_t Count);
  virtual void Flush();

  // True when the name is listed in the open-file table (memory or disk by
  // InMemory) or, for a disk file, exists on disk.
  bool FileExists() const;
  // The new position; 0 without a file (and on a refused seek).
  std::int64_t Seek(int Origin, std::int64_t Offset);
  // The file's size; the position is kept.
  std::int64_t GetSize();
  bool LockRegion(bool Lock, std::int64_t Length, std::int64_t Offset);
  // The file layer's LockRegionEnclosing and UnlockRegionPart (false without a file).
  bool LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed);
  bool UnlockRegionPart(std::int64_t Offset, std::int64_t Length);
  // The file layer's UnlockRegionRuns (false without a file).
  bool UnlockRegionRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs);
  // The shared file's handle lock (nothing without a file).
  void Lock();
  void Unlock();

  [[noreturn]] void RaiseError(std::uint16_t Code) const;

  TDataEngine* Engine() const { return Engine_; }
  TBaseFile* File() const { return File_; }
  std::int32_t Handle() const { return Handle_; }

  bool InMemory = false;
  std::string FileName;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool Opened = false;
  bool Temporary = false;
  bool Hidden = false;
  bool CreateNew = false;  // created new and owner-only (os_files.h)

 protected:
  // Raises the absolute value of a negative result of the file layer.
  void CheckResult(std::int32_t Result) const;

 private:
  TDataEngine* Engine_;
  TBaseFile* File_ = nullptr;
  std::int32_t Handle_ = 0;
};

// Holds a file's handle lock for the life of the scope.
class TFileLockScope {
 public:
  explicit TFileLockScope(TEngineFile& File) : File_(File) { File_.Lock(); }
  ~TFileLockScope() { File_.Unlock(); }
  TFileLockScope(const TFileLockScope&) = delete;
  TFileLockScope& operator=(const TFileLockScope&) = delete;

 private:
  TEngineFile& File_;
};

}  // namespace orvane
