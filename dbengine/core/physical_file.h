// A file over an operating-system file (os_files.h).
//
// Contract:
// - All handle numbers of one object share a single operating-system handle
//   and its file position: callers that seek and then read or write hold the
//   handle lock across both (LockHandles/UnlockHandles).  The system file is
//   open from the first OpenFile or CreateFile until the last handle closes.
// - OpenFile of the first handle looks at the file first: a missing file
//   answers -11010; a read-only file sets ReadOnly and ReadOnlyAttribute.  A
//   read-write open that fails is retried once read-only, which sets ReadOnly.
//   Later handles share the open system file as it is (OpenedReadOnly tells
//   whether it can be written).
// - Open, create, rename and delete failures answer the negated engine code of
//   the system error and leave it as the thread's last OS error
//   (TEngineErrors::SetLastOSError).  A failed read or write answers -1; a
//   write of 0 bytes sets the end of the file at the position.  GetSize is a
//   seek to the end (it moves the shared position there), -1 when the file is
//   not open or the seek fails.
// - LockRegion and UnlockRegion are the system's byte-range locks, never
//   waiting (OSLockFile); a negative offset or a length below 1 is refused.
// - ReadMappedStart maps the file's start once per open system file (see
//   OSMapFileStart) and copies from it under the handle lock, but for a word
//   from a standing mapping, read without it; cutting the file through this
//   object or closing its last handle drops the mapping, once the word's
//   readers are done.  Other
//   processes never cut a table file they share below its header: creating
//   over an open file is refused, and undoing a commit cuts only what the
//   commit added.
//
// CanonicalFileName gives the one name under which the open-file table keeps
// a physical file, so that every spelling of a path reaches the same object.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/base_file.h"
#include "dbengine/core/os_files.h"

namespace orvane {

// Name trimmed of blanks and control characters, "\" read as "/", made
// absolute against the current folder and resolved: the real path of the
// file when it exists, else the real path of its folder plus the name, else
// the absolute path with ".", ".." and repeated delimiters folded away.
// Empty for an empty (or blank) name.
std::string CanonicalFileName(std::string_view Name);

// Marks Folder (a real path, as CanonicalFileName gives it) as one this
// process made for itself under a fresh name, owner-only, and names nothing
// in it but what the engine generates.  From then on CanonicalFileName keys a
// plain name directly inside it as Folder plus the name, without resolving
// links again: files there are made by exclusive creation that never follows
// a link, so the name is the file.  Never for a folder users name.
void TrustOwnFolder(std::string_view Folder);

class TPhysicalFile : public TBaseFile {
 public:
  TPhysicalFile(TDataEngine* Engine, std::string_view FileName);
  // Closes the system file when it is still open.
  ~TPhysicalFile() override;

  std::int64_t GetSize() override;
  std::int32_t CreateFile() override;
  std::int32_t OpenFile() override;
  void CloseFile(std::int32_t Handle) override;
  std::int32_t RenameFile(std::string_view NewName) override;
  std::int32_t DeleteFile() override;
  std::int32_t Read(std::int32_t Handle, void* Buffer, std::int32_t Count) override;
  std::int32_t Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) override;
  bool Flush() override;
  std::int64_t Seek(std::int32_t Handle, std::int64_t Offset, int Origin) override;
  bool LockRegion(std::int64_t Offset, std::int64_t Length) override;
  bool UnlockRegion(std::int64_t Offset, std::int64_t Length) override;
  bool LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed) override;
  bool UnlockRegionPart(std::int64_t Offset, std::int64_t Length) override;
  bool UnlockRegionRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs) override;
  bool ReadMappedStart(void* Dest, std::size_t Bytes) override;

  // The shared system handle (kInvalidOSHandle while closed).
  TOSHandle OSHandle() const { return OSHandle_; }
  // True while the shared system handle is open for reading only.
  bool OpenedReadOnly() const { return OSHandle_ != kInvalidOSHandle && OpenedReadOnly_; }

 protected:
  TOSHandle OSHandle_ = kInvalidOSHandle;
  // The shared position; reads and writes go there without moving the
  // system's own position (-1: unknown, the system's position holds).
  std::int64_t Position_ = -1;
  bool OpenedReadOnly_ = false;

 private:
  // Moves the system's position to Position_ (for the calls that use it).
  bool SyncSystemPosition();
  void DropMapping();

  // The mapped start of the open system file (nullptr: none).
  const void* Mapped_ = nullptr;
  std::size_t MappedBytes_ = 0;
  // Mapped_ while it maps at least a word (nullptr: none), read without
  // the handle lock by WordReaders_ readers at a time.
  std::atomic<const volatile std::uint32_t*> MappedWord_{nullptr};
  std::atomic<int> WordReaders_{0};
};

}  // namespace orvane
