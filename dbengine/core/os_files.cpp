#include "dbengine/core/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/name_routines.h"

namespace orvane {

namespace {

thread_local std::int32_t tLastError = 0;

// Records Error as the thread's last failure; for the "return Fail(...)" idiom.
bool Fail(int Error) {
  tLastError = Error;
  return false;
}

// ---------------------------------------------------------------------------
// Handle table and the table of held byte ranges.

struct TFileId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  bool operator<(const TFileId& Other) const {
    return std::pair(Dev, Ino) < std::pair(Other.Dev, Other.Ino);
  }
};

struct THandleEntry {
  int Fd = -1;
  bool ReadOnly = true;    // opened for reading only: writes are refused
  bool WritableFd = false;  // the descriptor may write (and so take exclusive locks)
  TFileId Id;
};

struct THeldRange {
  TOSHandle Handle;
  std::uint64_t Offset;
  std::uint64_t Length;
};

struct THandleTable {
  std::mutex Mutex;
  std::unordered_map<TOSHandle, THandleEntry> Handles;
  // By file, over all handles; a file's ranges never overlap, so they are
  // kept by their first byte and a lock or unlock is a logarithmic look-up.
  std::map<TFileId, std::map<std::uint64_t, THeldRange>> Ranges;
};

THandleTable& Table() {
  static THandleTable table;
  return table;
}

// The handle's entry copied out, or false with EBADF.
bool FindHandle(TOSHandle Handle, THandleEntry& Entry) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Mutex);
  const auto it = table.Handles.find(Handle);
  if (it == table.Handles.end()) return Fail(EBADF);
  Entry = it->second;
  return true;
}

// ---------------------------------------------------------------------------
// Open-file-description locks.

bool SetSystemLock(int Fd, short Type, std::uint64_t Offset, std::uint64_t Length) {
  struct flock lock {};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(Offset);
  lock.l_len = static_cast<off_t>(Length);
  lock.l_pid = 0;
  return fcntl(Fd, F_OFD_SETLK, &lock) == 0;
}

// 1 when a description other than Fd's holds a lock on Byte, 0 when none, -1 on failure.
int OtherHolds(int Fd, std::uint64_t Byte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(Byte);
  lock.l_len = 1;
  lock.l_pid = 0;
  if (fcntl(Fd, F_OFD_GETLK, &lock) != 0) return -1;
  return lock.l_type == F_UNLCK ? 0 : 1;
}

bool IsConflict(int Error) { return Error == EAGAIN || Error == EACCES; }

// Fails with the sharing violation for a refused lock, else with the system's error.
bool FailShare(int Error) { return Fail(IsConflict(Error) ? kOSSharingViolation : Error); }

// Takes the sharing locks of a new holder of Fd (see the header); on failure the
// caller closes Fd, which drops whatever was taken.
bool TakeShareLocks(int Fd, bool WritableFd, bool Exclusive) {
  if (Exclusive && WritableFd) {
    if (!SetSystemLock(Fd, F_WRLCK, kShareLockByte, 1)) return FailShare(errno);
    return true;
  }
  if (Exclusive) {
    if (!SetSystemLock(Fd, F_RDLCK, kExclusiveLockByte, 1)) return FailShare(errno);
    if (!SetSystemLock(Fd, F_RDLCK, kShareLockByte, 1)) return FailShare(errno);
    for (const std::uint64_t byte : {kShareLockByte, kExclusiveLockByte}) {
      const int held = OtherHolds(Fd, byte);
      if (held < 0) return Fail(errno);
      if (held > 0) return Fail(kOSSharingViolation);
    }
    return true;
  }
  if (!SetSystemLock(Fd, F_RDLCK, kShareLockByte, 1)) return FailShare(errno);
  const int held = OtherHolds(Fd, kExclusiveLockByte);
  if (held < 0) return Fail(errno);
  if (held > 0) return Fail(kOSSharingViolation);
  return true;
}

// ---------------------------------------------------------------------------
// Opening.

// The name as a C path; false with EINVAL for a name holding a NUL byte.
bool MakePath(std::string_view Name, std::string& Path) {
  if (Name.find('\0') != std::string_view::npos) return Fail(EINVAL);
  Path.assign(Name);
  return true;
}

void CloseQuietly(int Fd) {
  const int saved = errno;
  ::close(Fd);
  errno = saved;
}

// Checks that Fd is a plain file, clears O_NONBLOCK and answers its identity.
bool PreparePlainFile(int Fd, TFileId& Id) {
  struct stat st {};
  if (fstat(Fd, &st) != 0) return Fail(errno);
  if (!S_ISREG(st.st_mode)) return Fail(EACCES);
  const int flags = fcntl(Fd, F_GETFL);
  if (flags < 0 || fcntl(Fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail(errno);
  Id = {st.st_dev, st.st_ino};
  return true;
}

// Opens Path for reading and writing, or for reading only when AllowReadOnly and
// the process may not write it; -1 with the last error set on failure.
int OpenExisting(const std::string& Path, bool AllowReadOnly, bool& WritableFd) {
  constexpr int kCommon = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  WritableFd = true;
  int fd = ::open(Path.c_str(), O_RDWR | kCommon);
  if (fd < 0 && AllowReadOnly &&
      (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY || errno == EISDIR)) {
    WritableFd = false;
    fd = ::open(Path.c_str(), O_RDONLY | kCommon);
  }
  if (fd < 0) {
    Fail(errno == EISDIR ? EACCES : errno);
    return -1;
  }
  return fd;
}

TOSHandle Register(int Fd, bool ReadOnly, bool WritableFd, const TFileId& Id) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Mutex);
  table.Handles[Fd] = THandleEntry{Fd, ReadOnly, WritableFd, Id};
  return Fd;
}

// Opens a plain file only to check that no handle has it open, holding it
// exclusively until the result is closed.  Answers the descriptor, -1 with the
// last error set when refused, or -2 when the file can't be opened to check
// (no permission), so that the caller goes on unchecked.
int HoldForRemoval(const std::string& Path) {
  bool writableFd = false;
  const int fd = OpenExisting(Path, true, writableFd);
  if (fd < 0) return (tLastError == EACCES || tLastError == EPERM) ? -2 : -1;
  TFileId id;
  if (!PreparePlainFile(fd, id) || !TakeShareLocks(fd, writableFd, true)) {
    CloseQuietly(fd);
    return -1;
  }
  return fd;
}

// ---------------------------------------------------------------------------
// Names.

char AsciiLower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// "*" any run, "?" any one character; ASCII case is ignored.
bool WildcardMatch(std::string_view Mask, std::string_view Name) {
  std::size_t m = 0, n = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && (Mask[m] == '?' || AsciiLower(Mask[m]) == AsciiLower(Name[n]))) {
      ++m;
      ++n;
    } else if (m < Mask.size() && Mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

}  // namespace

// ---------------------------------------------------------------------------

TOSHandle OSOpenFile(std::string_view FileName, const TFileOptions& Options) {
  std::string path;
  if (!MakePath(FileName, path)) return kInvalidOSHandle;
  bool writableFd = false;
  const int fd = OpenExisting(path, Options.ReadOnly, writableFd);
  if (fd < 0) return kInvalidOSHandle;
  TFileId id;
  if (!PreparePlainFile(fd, id) || !TakeShareLocks(fd, writableFd, Options.Exclusive)) {
    CloseQuietly(fd);
    return kInvalidOSHandle;
  }
  return Register(fd, Options.ReadOnly, writableFd, id);
}

TOSHandle OSCreateFile(std::string_view FileName, const TFileOptions& Options) {
  std::string path;
  if (!MakePath(FileName, path)) return kInvalidOSHandle;
  // A new file is the owner's alone: an entry already at its name (a planted
  // link included) is refused, never followed.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (Options.CreateNew ? O_EXCL | O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags, Options.CreateNew ? 0600 : 0644);
  if (fd < 0) {
    Fail(errno == EISDIR ? EACCES : errno);
    return kInvalidOSHandle;
  }
  TFileId id;
  // The share lock comes before emptying, so a file held elsewhere is left intact.
  if (!PreparePlainFile(fd, id) || !TakeShareLocks(fd, true, true)) {
    CloseQuietly(fd);
    return kInvalidOSHandle;
  }
  if (ftruncate(fd, 0) != 0) {
    Fail(errno);
    CloseQuietly(fd);
    return kInvalidOSHandle;
  }
  return Register(fd, false, true, id);
}

bool OSCloseFile(TOSHandle Handle) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Mutex);
  const auto it = table.Handles.find(Handle);
  if (it == table.Handles.end()) return Fail(EBADF);
  const THandleEntry entry = it->second;
  table.Handles.erase(it);
  const auto ranges = table.Ranges.find(entry.Id);
  if (ranges != table.Ranges.end()) {
    std::erase_if(ranges->second, [&](const auto& r) { return r.second.Handle == Handle; });
    if (ranges->second.empty()) table.Ranges.erase(ranges);
  }
  // The descriptor is released even when close reports an error.
  if (::close(entry.Fd) != 0 && errno != EINTR) return Fail(errno);
  return true;
}

bool OSDeleteFile(std::string_view FileName) {
  std::string path;
  if (!MakePath(FileName, path)) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode)) return Fail(EACCES);
  int held = -2;
  if (S_ISREG(st.st_mode)) {
    held = HoldForRemoval(path);
    if (held == -1) return false;
  }
  const bool ok = ::unlink(path.c_str()) == 0;
  if (!ok) Fail(errno);
  if (held >= 0) CloseQuietly(held);
  return ok;
}

bool OSRenameFile(std::string_view OldName, std::string_view NewName) {
  std::string oldPath, newPath;
  if (!MakePath(OldName, oldPath) || !MakePath(NewName, newPath)) return false;
  struct stat st {};
  if (lstat(oldPath.c_str(), &st) != 0) return Fail(errno);
  int held = -2;
  if (S_ISREG(st.st_mode)) {
    held = HoldForRemoval(oldPath);
    if (held == -1) return false;
  }
  bool ok = ::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    // A file system without the no-replace rename: check, then rename.
    struct stat target {};
    if (lstat(newPath.c_str(), &target) == 0) {
      errno = EEXIST;
    } else {
      ok = std::rename(oldPath.c_str(), newPath.c_str()) == 0;
    }
  }
  if (!ok) Fail(errno);
  if (held >= 0) CloseQuietly(held);
  return ok;
}

std::int64_t OSSeekFile(TOSHandle Handle, int Origin, std::int64_t Distance) {
  THandleEntry entry;
  if (!FindHandle(Handle, entry)) return -1;
  int whence = SEEK_SET;
  switch (Origin) {
    case kSeekFromStart: whence = SEEK_SET; break;
    case kSeekFromCurrent: whence = SEEK_CUR; break;
    case kSeekFromEnd: whence = SEEK_END; break;
    default: Fail(EINVAL); return -1;
  }
  const off_t position = ::lseek(entry.Fd, static_cast<off_t>(Distance), whence);
  if (position < 0) {
    Fail(errno);
    return -1;
  }
  return static_cast<std::int64_t>(position);
}

namespace {

// Reads or writes Count bytes at Offset, or with Offset -1 at the handle's
// position (which moves on); see OSReadFile and OSWriteFile.  Buffer is
// only read from when Writing.
std::int32_t Transfer(TOSHandle Handle, bool Writing, void* Buffer, std::int32_t Count, std::int64_t Offset) {
  THandleEntry entry;
  if (!FindHandle(Handle, entry)) return -1;
  if (Writing && entry.ReadOnly) {
    Fail(EACCES);
    return -1;
  }
  if (Count < 0 || (Buffer == nullptr && Count > 0) || Offset < -1) {
    Fail(EINVAL);
    return -1;
  }
  auto* bytes = static_cast<char*>(Buffer);
  std::int32_t done = 0;
  while (done < Count) {
    const auto left = static_cast<std::size_t>(Count - done);
    const auto at = static_cast<off_t>(Offset + done);
    ssize_t n = 0;
    if (Writing) {
      n = Offset < 0 ? ::write(entry.Fd, bytes + done, left) : ::pwrite(entry.Fd, bytes + done, left, at);
    } else {
      n = Offset < 0 ? ::read(entry.Fd, bytes + done, left) : ::pread(entry.Fd, bytes + done, left, at);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return -1;
    }
    if (n == 0) {
      if (!Writing) break;
      Fail(EIO);
      return -1;
    }
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

}  // namespace

std::int32_t OSReadFile(TOSHandle Handle, void* Buffer, std::int32_t Count) {
  return Transfer(Handle, false, Buffer, Count, -1);
}

std::int32_t OSWriteFile(TOSHandle Handle, const void* Buffer, std::int32_t Count) {
  return Transfer(Handle, true, const_cast<void*>(Buffer), Count, -1);
}

std::int32_t OSReadFileAt(TOSHandle Handle, std::int64_t Offset, void* Buffer, std::int32_t Count) {
  if (Offset < 0) {
    Fail(EINVAL);
    return -1;
  }
  return Transfer(Handle, false, Buffer, Count, Offset);
}

std::int32_t OSWriteFileAt(TOSHandle Handle, std::int64_t Offset, const void* Buffer, std::int32_t Count) {
  if (Offset < 0) {
    Fail(EINVAL);
    return -1;
  }
  return Transfer(Handle, true, const_cast<void*>(Buffer), Count, Offset);
}

bool OSTruncateFile(TOSHandle Handle) {
  THandleEntry entry;
  if (!FindHandle(Handle, entry)) return false;
  if (entry.ReadOnly) return Fail(EACCES);
  const off_t position = ::lseek(entry.Fd, 0, SEEK_CUR);
  if (position < 0) return Fail(errno);
  if (::ftruncate(entry.Fd, position) != 0) return Fail(errno);
  return true;
}

bool OSFlushFile(TOSHandle Handle) {
  THandleEntry entry;
  if (!FindHandle(Handle, entry)) return false;
  if (entry.ReadOnly) return Fail(EACCES);
  // The data and what it takes to read it back (the size); times may follow later.
  if (::fdatasync(entry.Fd) != 0) return Fail(errno);
  return true;
}

const void* OSMapFileStart(TOSHandle Handle, std::size_t Bytes) {
  THandleEntry entry;
  if (Bytes == 0 || !FindHandle(Handle, entry)) return nullptr;
  struct stat info {};
  if (::fstat(entry.Fd, &info) != 0 || info.st_size < static_cast<off_t>(Bytes)) return nullptr;
  void* start = ::mmap(nullptr, Bytes, PROT_READ, MAP_SHARED, entry.Fd, 0);
  if (start == MAP_FAILED) {
    Fail(errno);
    return nullptr;
  }
  return start;
}

void OSUnmapFile(const void* Start, std::size_t Bytes) {
  if (Start != nullptr) ::munmap(const_cast<void*>(Start), Bytes);
}

bool OSReserveFileSpace(TOSHandle Handle, std::int64_t Bytes) {
  if (Bytes < 0) return Fail(EINVAL);
  THandleEntry entry;
  if (!FindHandle(Handle, entry)) return false;
  if (entry.ReadOnly) return Fail(EACCES);
  struct statfs system {};
  if (::fstatfs(entry.Fd, &system) != 0) return Fail(errno);
  // Copy-on-write file systems may need new room to write a block again.
  const auto kind = static_cast<std::uint64_t>(system.f_type);
  if (kind != EXT4_SUPER_MAGIC && kind != XFS_SUPER_MAGIC && kind != TMPFS_MAGIC) return Fail(EOPNOTSUPP);
  const int error = ::posix_fallocate(entry.Fd, 0, static_cast<off_t>(Bytes));
  return error == 0 || Fail(error);
}

void* OSMapFileForWriting(TOSHandle Handle, std::size_t Bytes) {
  THandleEntry entry;
  if (Bytes == 0 || !FindHandle(Handle, entry)) return nullptr;
  if (entry.ReadOnly) {
    Fail(EACCES);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(entry.Fd, &info) != 0 || info.st_size < static_cast<off_t>(Bytes)) return nullptr;
  void* start = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, entry.Fd, 0);
  if (start == MAP_FAILED) {
    Fail(errno);
    return nullptr;
  }
  // One call instead of a fault per page; only a hint.
  ::madvise(start, Bytes, MADV_POPULATE_WRITE);
  return start;
}

void* OSGrowFileMapping(void* Start, std::size_t OldBytes, std::size_t NewBytes) {
  void* start = ::mremap(Start, OldBytes, NewBytes, MREMAP_MAYMOVE);
  if (start == MAP_FAILED) {
    Fail(errno);
    return nullptr;
  }
  if (NewBytes > OldBytes) ::madvise(static_cast<std::uint8_t*>(start) + OldBytes, NewBytes - OldBytes, MADV_POPULATE_WRITE);
  return start;
}

bool OSSyncFolder(std::string_view Folder) {
  // Folder entries can only be forced through a descriptor of the folder.
  const std::string path = Folder.empty() ? std::string(".") : std::string(Folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const bool ok = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  return ok || Fail(error);
}

namespace {

// A range the system can lock without touching the reserved bytes.
bool ValidLockRange(std::uint64_t Offset, std::uint64_t Length) {
  if (Length == 0 || Offset > kMaxLockByte || Length - 1 > kMaxLockByte - Offset) return false;
  const std::uint64_t last = Offset + Length - 1;
  return last < kShareLockByte || Offset > kExclusiveLockByte;
}

bool Overlaps(const THeldRange& Range, std::uint64_t Offset, std::uint64_t Length) {
  const std::uint64_t last = Offset + Length - 1;
  const std::uint64_t rangeLast = Range.Offset + Range.Length - 1;
  return Range.Offset <= last && Offset <= rangeLast;
}

// The table's invariant around a change at Offset (engine checks on): each
// held range is kept under its first byte, is not empty and ends before the
// next one begins.
void CheckHeldRangesNear(const std::map<std::uint64_t, THeldRange>& Held, std::uint64_t Offset) {
  if constexpr (kEngineChecks) {
    auto range = Held.lower_bound(Offset);
    if (range != Held.begin()) --range;
    for (int seen = 0; seen < 4 && range != Held.end(); ++seen, ++range) {
      ORVANE_CHECK(range->first == range->second.Offset && range->second.Length > 0,
                   "a held range is kept under its first byte");
      const auto next = std::next(range);
      ORVANE_CHECK(next == Held.end() || range->second.Length - 1 < next->first - range->first,
                   "the held ranges of a file never overlap");
    }
  }
}

}  // namespace

bool OSLockFile(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length) {
  return OSLockFileEnclosing(Handle, Offset, Length, 0);
}

namespace {

// Handle's entry and the ranges held in its file (under the table's mutex);
// false with EBADF for an unknown handle, ENOLCK where the file holds none.
bool FindHeldRanges(THandleTable& Table, TOSHandle Handle, const THandleEntry*& Entry,
                    decltype(THandleTable::Ranges)::iterator& Ranges) {
  const auto it = Table.Handles.find(Handle);
  if (it == Table.Handles.end()) return Fail(EBADF);
  Entry = &it->second;
  Ranges = Table.Ranges.find(Entry->Id);
  return Ranges != Table.Ranges.end() || Fail(ENOLCK);
}

// Releases [Offset, Offset + Length) of one range held through Handle: the
// whole range exactly, or with AnyPart any part of it, the rest staying held.
bool UnlockHeld(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length, bool AnyPart) {
  if (Length == 0) return Fail(ENOLCK);
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Mutex);
  const THandleEntry* found = nullptr;
  decltype(table.Ranges)::iterator ranges;
  if (!FindHeldRanges(table, Handle, found, ranges)) return false;
  const THandleEntry& entry = *found;
  std::map<std::uint64_t, THeldRange>& held = ranges->second;
  auto range = held.upper_bound(Offset);
  if (range == held.begin()) return Fail(ENOLCK);
  range = std::prev(range);
  const THeldRange whole = range->second;
  const std::uint64_t into = Offset - whole.Offset;
  const bool inside = into < whole.Length && Length <= whole.Length - into;
  const bool exact = into == 0 && Length == whole.Length;
  if (whole.Handle != Handle || !(AnyPart ? inside : exact)) return Fail(ENOLCK);
  // The system splits its lock itself.
  if (!SetSystemLock(entry.Fd, F_UNLCK, Offset, Length)) return Fail(errno);
  held.erase(range);
  if (Offset > whole.Offset) {
    held.emplace(whole.Offset, THeldRange{Handle, whole.Offset, Offset - whole.Offset});
  }
  const std::uint64_t last = Offset + Length - 1;
  const std::uint64_t wholeLast = whole.Offset + whole.Length - 1;
  if (last < wholeLast) held.emplace(last + 1, THeldRange{Handle, last + 1, wholeLast - last});
  CheckHeldRangesNear(held, whole.Offset);
  if (held.empty()) table.Ranges.erase(ranges);
  return true;
}

}  // namespace

bool OSUnlockFile(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length) {
  return UnlockHeld(Handle, Offset, Length, false);
}

bool OSUnlockFilePart(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length) {
  return UnlockHeld(Handle, Offset, Length, true);
}

namespace {

// True when Held has a byte inside [Offset, Offset + Length).
bool HoldsAnyOf(const std::map<std::uint64_t, THeldRange>& Held, std::uint64_t Offset, std::uint64_t Length) {
  auto next = Held.lower_bound(Offset);
  if (next != Held.end() && next->first - Offset < Length) return true;
  return next != Held.begin() && Overlaps(std::prev(next)->second, Offset, Length);
}

// Takes [Offset, Offset + Length) out of Held, splitting the ranges at its
// edges; the caller has checked that Handle's ranges cover it.
void DropHeld(std::map<std::uint64_t, THeldRange>& Held, TOSHandle Handle, std::uint64_t Offset,
              std::uint64_t Length) {
  const std::uint64_t last = Offset + Length - 1;
  auto range = Held.upper_bound(Offset);
  if (range != Held.begin()) --range;
  while (range != Held.end() && range->first <= last) {
    const THeldRange whole = range->second;
    const std::uint64_t wholeLast = whole.Offset + whole.Length - 1;
    if (wholeLast < Offset) {
      ++range;
      continue;
    }
    range = Held.erase(range);
    if (whole.Offset < Offset) Held.emplace(whole.Offset, THeldRange{Handle, whole.Offset, Offset - whole.Offset});
    if (wholeLast > last) Held.emplace(last + 1, THeldRange{Handle, last + 1, wholeLast - last});
  }
  CheckHeldRangesNear(Held, Offset);
}

// True when ranges held through Handle cover every byte of the run.
bool CoveredBy(const std::map<std::uint64_t, THeldRange>& Held, TOSHandle Handle, const TOSLockRun& Run) {
  auto range = Held.upper_bound(Run.Offset);
  if (range == Held.begin()) return false;
  --range;
  std::uint64_t from = Run.Offset;  // the first byte not yet seen covered
  const std::uint64_t last = Run.Offset + Run.Length - 1;
  for (; range != Held.end(); ++range) {
    const THeldRange& held = range->second;
    if (held.Offset > from || held.Handle != Handle) return false;
    const std::uint64_t heldLast = held.Offset + held.Length - 1;
    if (heldLast >= last) return true;
    if (heldLast >= from) from = heldLast + 1;
  }
  return false;
}

}  // namespace

bool OSUnlockFileRuns(TOSHandle Handle, const std::vector<TOSLockRun>& Runs) {
  if (Runs.empty()) return true;
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Mutex);
  const THandleEntry* found = nullptr;
  decltype(table.Ranges)::iterator ranges;
  if (!FindHeldRanges(table, Handle, found, ranges)) return false;
  const THandleEntry& entry = *found;
  std::map<std::uint64_t, THeldRange>& held = ranges->second;
  for (std::size_t i = 0; i < Runs.size(); ++i) {
    const TOSLockRun& run = Runs[i];
    if (run.Length == 0 || run.Offset > kMaxLockByte || run.Length - 1 > kMaxLockByte - run.Offset ||
        (i > 0 && Runs[i - 1].Offset + Runs[i - 1].Length > run.Offset) || !CoveredBy(held, Handle, run)) {
      return Fail(ENOLCK);
    }
  }
  // A byte held between two runs is one that stays: no run holds it.
  for (std::size_t first = 0; first < Runs.size();) {
    std::size_t last = first;
    while (last + 1 < Runs.size()) {
      const std::uint64_t gap = Runs[last].Offset + Runs[last].Length;
      if (Runs[last + 1].Offset > gap && HoldsAnyOf(held, gap, Runs[last + 1].Offset - gap)) break;
      ++last;
    }
    const std::uint64_t offset = Runs[first].Offset;
    if (!SetSystemLock(entry.Fd, F_UNLCK, offset, Runs[last].Offset + Runs[last].Length - offset)) {
      const int error = errno;
      if (held.empty()) table.Ranges.erase(ranges);
      return Fail(error);
    }
    for (std::size_t i = first; i <= last; ++i) DropHeld(held, Handle, Runs[i].Offset, Runs[i].Length);
    first = last + 1;
  }
  if (held.empty()) table.Ranges.erase(ranges);
  return true;
}

bool OSLockFileEnclosing(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length,
                         std::size_t Enclosed) {
  if (!ValidLockRange(Offset, Length)) return Fail(EINVAL);
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.Mutex);
  const auto it = table.Handles.find(Handle);
  if (it == table.Handles.end()) return Fail(EBADF);
  const THandleEntry& entry = it->second;
  std::map<std::uint64_t, THeldRange>& held = table.Ranges[entry.Id];
  const std::uint64_t last = Offset + Length - 1;
  auto first = held.lower_bound(Offset);
  // A range starting before this one must not reach into it.
  if (first != held.begin() && Overlaps(std::prev(first)->second, Offset, Length)) return Fail(EAGAIN);
  std::size_t inside = 0;
  auto end = first;
  for (; end != held.end() && end->first <= last; ++end) {
    const THeldRange& range = end->second;
    if (range.Handle != Handle || range.Length - 1 > last - range.Offset) return Fail(EAGAIN);
    ++inside;
  }
  if (inside != Enclosed) return Fail(EAGAIN);
  const short type = entry.WritableFd ? F_WRLCK : F_RDLCK;
  // The system merges the handle's own locks inside into the new one.
  if (!SetSystemLock(entry.Fd, type, Offset, Length)) {
    const int error = errno;
    if (held.empty()) table.Ranges.erase(entry.Id);
    return Fail(IsConflict(error) ? EAGAIN : error);
  }
  held.erase(first, end);
  held.emplace(Offset, THeldRange{Handle, Offset, Length});
  CheckHeldRangesNear(held, Offset);
  return true;
}

std::int32_t OSFileAge(std::string_view FileName) {
  std::string path;
  if (!MakePath(FileName, path)) return -1;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    Fail(errno);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    Fail(ENOENT);
    return -1;
  }
  struct tm local {};
  const time_t written = st.st_mtime;
  if (localtime_r(&written, &local) == nullptr) {
    Fail(EINVAL);
    return -1;
  }
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) {
    Fail(EINVAL);
    return -1;
  }
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                             (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(local.tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                             (static_cast<std::uint32_t>(local.tm_min) << 5) |
                             static_cast<std::uint32_t>(std::min(local.tm_sec, 59) / 2);
  return static_cast<std::int32_t>((date << 16) | time);
}

bool OSFileExists(std::string_view FileName) { return OSFileAge(FileName) != -1; }

int OSFileReadOnly(std::string_view FileName) {
  std::string path;
  struct stat st {};
  if (!MakePath(FileName, path) || ::stat(path.c_str(), &st) != 0) {
    Fail(ENOENT);
    return -1;
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return 1;
  if (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    return 1;
  }
  return 0;
}

bool OSListFiles(std::vector<std::string>& List, std::string_view Pattern, bool KeepExtensions) {
  List.clear();
  std::string pattern;
  if (!MakePath(Pattern, pattern)) return false;
  const std::size_t slash = pattern.rfind('/');
  std::string folder = ".";
  std::string mask = pattern;
  if (slash != std::string::npos) {
    folder = slash == 0 ? "/" : pattern.substr(0, slash);
    mask = pattern.substr(slash + 1);
  }
  if (mask == "*.*") mask = "*";

  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Fail(errno);
  const int dirFd = ::dirfd(dir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        const int error = errno;
        ::closedir(dir);
        return Fail(error);
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' || !WildcardMatch(mask, name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    List.push_back(KeepExtensions ? std::move(name) : StripFileExt(name, {}));
  }
  return true;
}

std::string PathDelimiterStr() { return "/"; }
std::string ForwardSlashStr() { return "/"; }
std::string DriveDelimiterStr() { return ":"; }
std::string ExtensionSeparatorStr() { return "."; }

std::int32_t OSLastError() { return tLastError; }

void OSSetLastError(std::int32_t Error) { tLastError = Error; }

std::uint16_t OSErrorToEngineError() {
  switch (tLastError) {
    case ENOENT:
    case ENOTDIR:
      return ORVANE_OSENOENT;
    case EMFILE:
    case ENFILE:
      return ORVANE_OSEMFILE;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EBUSY:  // also kOSSharingViolation
    case ETXTBSY:
      return ORVANE_OSEACCES;
    case EBADF:
      return ORVANE_OSEBADF;
    case ENOMEM:
      return ORVANE_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return ORVANE_OSENODEV;
    case EXDEV:
      return ORVANE_OSENOTSAM;
    default:
      return ORVANE_OSUNKNOWN;
  }
}

}  // namespace orvane
