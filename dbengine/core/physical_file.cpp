/*
 * Turns file names into one canonical form and runs a single system file on behalf of all the
 * numbered handles that TBaseFile gives out. The first open or create obtains OSHandle_, later
 * opens only add a number, and closing the last one releases it. The handles share one position,
 * Position_; a negative value means it is unknown and the system's own position applies.
 * HandleLock_ guards this state, except for one lock-free read of the first mapped word, which
 * DropMapping waits for.
 */
#include "dbengine/core/physical_file.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"

namespace orvane {

namespace {

using HandleGuard = std::lock_guard<std::recursive_mutex>;

// Negated so that one return value can carry either a handle number or an error code.
std::int32_t NegatedLastOSError() { return -static_cast<std::int32_t>(EngineErrors().SetLastOSError()); }

// Trims spaces as well as control characters. The casts keep bytes from 128 up, which would be
// negative in a signed char and be cut off.
std::string_view TrimControls(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= 32) S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= 32) S.remove_suffix(1);
  return S;
}

// The real path of an existing entry, or empty.
std::string RealPath(const std::string& Path) {
  // With a null buffer realpath allocates the result itself, so it has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(Path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return std::string(buffer.data());
}

// An absolute path with ".", ".." and empty parts folded away.
std::string FoldPath(std::string_view Path) {
  // Works on the text alone and asks the system nothing, so links are not followed: "/a/./b/../c"
  // becomes "/a/c". The parts are views into the caller's string.
  std::vector<std::string_view> parts;
  while (!Path.empty()) {
    const std::size_t slash = Path.find('/');
    const std::string_view part = Path.substr(0, slash);
    Path = slash == std::string_view::npos ? std::string_view() : Path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root has nothing to remove and is dropped: "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const std::string_view part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? "/" : result;
}

struct TOwnFolders {
  std::shared_mutex Mutex;
  std::vector<std::string> Folders;  // each with a trailing "/"
};

TOwnFolders& OwnFolders() {
  static TOwnFolders folders;
  return folders;
}

// True when Path is a plain name directly inside one of the trusted folders.
bool InOwnFolder(const std::string& Path) {
  TOwnFolders& own = OwnFolders();
  std::shared_lock<std::shared_mutex> guard(own.Mutex);
  for (const std::string& folder : own.Folders) {
    // The trailing "/" of each folder keeps "/data/" from matching "/data2/x", and the length test
    // rules out the folder itself.
    if (Path.size() <= folder.size() || Path.compare(0, folder.size(), folder) != 0) continue;
    const std::string_view leaf = std::string_view(Path).substr(folder.size());
    if (leaf != "." && leaf != ".." && leaf.find('/') == std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

void TrustOwnFolder(std::string_view Folder) {
  std::string folder(Folder);
  // CanonicalFileName makes a path absolute before it looks here, so a relative folder could never
  // match.
  if (folder.empty() || folder.front() != '/') return;
  if (folder.back() != '/') folder += '/';
  TOwnFolders& own = OwnFolders();
  std::unique_lock<std::shared_mutex> guard(own.Mutex);
  for (const std::string& known : own.Folders) {
    if (known == folder) return;
  }
  own.Folders.push_back(std::move(folder));
}

std::string CanonicalFileName(std::string_view Name) {
  const std::string_view trimmed = TrimControls(Name);
  if (trimmed.empty()) return std::string();
  std::string path(trimmed);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.front() != '/') path = CurrentFolder() + "/" + path;
  // Comes before RealPath to spare resolving the path; a symbolic link directly inside such a
  // folder therefore keeps its own name.
  if (InOwnFolder(path)) return path;

  if (std::string real = RealPath(path); !real.empty()) return real;

  // The file does not exist (yet): resolve its folder.
  std::string folded = FoldPath(path);
  std::string_view raw(path);
  while (raw.size() > 1 && raw.back() == '/') raw.remove_suffix(1);
  const std::size_t slash = raw.rfind('/');
  const std::string_view leaf = raw.substr(slash + 1);
  // Only the folder is resolved and the last part is added back as written: with "/link" pointing
  // to "/data", a new "/link/t.dat" becomes "/data/t.dat". The folded text is used when the folder
  // can't be resolved either.
  if (!leaf.empty() && leaf != "." && leaf != "..") {
    const std::string folder = slash == 0 ? std::string("/") : std::string(raw.substr(0, slash));
    if (std::string real = RealPath(folder); !real.empty()) {
      if (real.back() != '/') real += '/';
      return real + std::string(leaf);
    }
  }
  return folded;
}

TPhysicalFile::TPhysicalFile(TDataEngine* Engine, std::string_view FileName)
    : TBaseFile(Engine, FileName) {}

// Takes no lock, so no other thread may still be using the object.
TPhysicalFile::~TPhysicalFile() {
  DropMapping();
  if (OSHandle_ != kInvalidOSHandle) OSCloseFile(OSHandle_);
}

std::int64_t TPhysicalFile::GetSize() {
  HandleGuard guard(HandleLock_);
  if (OSHandle_ == kInvalidOSHandle) return -1;
  const std::int64_t size = OSSeekFile(OSHandle_, kSeekFromEnd, 0);
  // The seek has moved the system's position, and Position_ follows it: after a successful call
  // the next transfer starts at the end unless a Seek comes first.
  if (size >= 0) Position_ = size;
  return size;
}

std::int32_t TPhysicalFile::CreateFile() {
  HandleGuard guard(HandleLock_);
  // The system file is shared by all handles: it can't be recreated under them.
  if (OpenCount() > 0) return -ORVANE_OSEACCES;
  const TOSHandle handle = OSCreateFile(FileName_, {.Temporary = Temporary(), .Hidden = Hidden(), .CreateNew = CreateNew()});
  if (handle == kInvalidOSHandle) return NegatedLastOSError();
  const std::int32_t number = TBaseFile::CreateFile();
  // The system file exists before the handle number does; when no number is given the new handle
  // must be closed here, as OSHandle_ doesn't hold it yet.
  if (number < 0) {
    OSCloseFile(handle);
    return number;
  }
  OSHandle_ = handle;
  Position_ = 0;
  OpenedReadOnly_ = false;
  return number;
}

std::int32_t TPhysicalFile::OpenFile() {
  HandleGuard guard(HandleLock_);
  // Only the first open reaches the system; later ones share its handle and whatever access it was
  // given.
  if (OpenCount() == 0) {
    ReadOnlyAttribute_ = false;
    const int readOnly = OSFileReadOnly(FileName_);
    if (readOnly < 0) return NegatedLastOSError();
    if (readOnly > 0) {
      ReadOnly_ = true;
      ReadOnlyAttribute_ = true;
    }
    TFileOptions options{.ReadOnly = ReadOnly(), .Exclusive = Exclusive(), .Temporary = Temporary(),
                         .Hidden = Hidden()};
    TOSHandle handle = OSOpenFile(FileName_, options);
    // A file that can't be opened for writing is tried once more for reading. ReadOnly_ is set
    // only if that succeeds, and if it fails as well its error is the one reported.
    if (handle == kInvalidOSHandle && !ReadOnly()) {
      options.ReadOnly = true;
      handle = OSOpenFile(FileName_, options);
      if (handle != kInvalidOSHandle) ReadOnly_ = true;
    }
    if (handle == kInvalidOSHandle) return NegatedLastOSError();
    const std::int32_t number = TBaseFile::OpenFile();
    if (number < 0) {
      OSCloseFile(handle);
      return number;
    }
    OSHandle_ = handle;
    Position_ = 0;
    OpenedReadOnly_ = ReadOnly();
    return number;
  }
  return TBaseFile::OpenFile();
}

void TPhysicalFile::CloseFile(std::int32_t Handle) {
  HandleGuard guard(HandleLock_);
  TBaseFile::CloseFile(Handle);
  if (OpenCount() == 0 && OSHandle_ != kInvalidOSHandle) {
    // Unmapped before the handle goes, since a word mapping left standing would let
    // ReadMappedStart go on answering for a closed file.
    DropMapping();
    OSCloseFile(OSHandle_);
    OSHandle_ = kInvalidOSHandle;
  }
}

std::int32_t TPhysicalFile::RenameFile(std::string_view NewName) {
  HandleGuard guard(HandleLock_);
  // The system's rename comes first: if it fails, the base class never learns the new name.
  if (!OSRenameFile(FileName_, NewName)) return NegatedLastOSError();
  return TBaseFile::RenameFile(NewName);
}

std::int32_t TPhysicalFile::DeleteFile() {
  HandleGuard guard(HandleLock_);
  if (!OSDeleteFile(FileName_)) return NegatedLastOSError();
  return 0;
}

std::int32_t TPhysicalFile::Read(std::int32_t Handle, void* Buffer, std::int32_t Count) {
  HandleGuard guard(HandleLock_);
  // An unknown Handle gives 0, while a closed file or bad arguments give -1.
  if (FindHandle(Handle) < 0) return 0;
  if (OSHandle_ == kInvalidOSHandle || Count < 0 || (Count > 0 && Buffer == nullptr)) return -1;
  if (Position_ < 0) return OSReadFile(OSHandle_, Buffer, Count);
  const std::int32_t done = OSReadFileAt(OSHandle_, Position_, Buffer, Count);
  // Moves by the bytes done, not those asked for: 100 asked at 4096 with 40 done leaves 4136. An
  // error leaves the position alone.
  if (done > 0) Position_ += done;
  return done;
}

std::int32_t TPhysicalFile::Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) {
  HandleGuard guard(HandleLock_);
  if (FindHandle(Handle) < 0) return 0;
  if (OSHandle_ == kInvalidOSHandle || Count < 0 || (Count > 0 && Buffer == nullptr)) return -1;
  // A write of no bytes cuts the file at the current position. OSTruncateFile is told no offset,
  // so the system's position is brought up to Position_ first, and the mapping goes before that
  // because touching mapped pages beyond a file's end faults.
  if (Count == 0) {
    DropMapping();
    return SyncSystemPosition() && OSTruncateFile(OSHandle_) ? 0 : -1;
  }
  if (Position_ < 0) return OSWriteFile(OSHandle_, Buffer, Count);
  const std::int32_t done = OSWriteFileAt(OSHandle_, Position_, Buffer, Count);
  if (done > 0) Position_ += done;
  return done;
}

bool TPhysicalFile::ReadMappedStart(void* Dest, std::size_t Bytes) {
  // The first word, where a mapping of it stands, is read without the
  // handle lock: DropMapping waits for such a read before it unmaps.
  if (Bytes == sizeof(std::uint32_t)) {
    // The count goes up before the pointer is loaded. The other way round, DropMapping could see
    // no reader and unmap between the load and the read.
    WordReaders_.fetch_add(1);
    if (const volatile std::uint32_t* mapped = MappedWord_.load(); mapped != nullptr) {
      const std::uint32_t word = *mapped;
      WordReaders_.fetch_sub(1);
      std::memcpy(Dest, &word, sizeof word);
      return true;
    }
    WordReaders_.fetch_sub(1);
  }
  HandleGuard guard(HandleLock_);
  if (OSHandle_ == kInvalidOSHandle) return false;
  // A mapping is replaced only by a longer one: after 4 bytes a request for 64 maps anew, and
  // later shorter requests reuse it. If mapping fails none is left, so the next call tries again.
  if (Bytes > MappedBytes_) {
    DropMapping();
    Mapped_ = OSMapFileStart(OSHandle_, Bytes);
    if (Mapped_ == nullptr) return false;
    MappedBytes_ = Bytes;
    // Published last, once the mapping stands, as readers without the lock may use it from here
    // on. A mapping shorter than a word is never published.
    if (Bytes >= sizeof(std::uint32_t)) MappedWord_.store(static_cast<const volatile std::uint32_t*>(Mapped_));
  }
  // Another process may write these bytes while they are copied: the copy is
  // then no more torn-proof than a read call's, which the system does not
  // serialise with writes either.
  // A word at the mapping's (page-aligned) start, the header's change
  // counter, is one load.
  if (Bytes == sizeof(std::uint32_t)) {
    const std::uint32_t word = *static_cast<const volatile std::uint32_t*>(Mapped_);
    std::memcpy(Dest, &word, sizeof word);
    return true;
  }
  const auto* from = static_cast<const volatile std::uint8_t*>(Mapped_);
  auto* to = static_cast<std::uint8_t*>(Dest);
  for (std::size_t i = 0; i < Bytes; ++i) to[i] = from[i];
  return true;
}

// Callers other than the destructor hold HandleLock_. The wait can't deadlock, because a reader
// takes itself off WordReaders_ before it asks for that lock.
void TPhysicalFile::DropMapping() {
  // A read of the word that found the mapping ends before it goes (both
  // orders are sequentially consistent: the read sees the word gone, or
  // this sees the read).
  MappedWord_.store(nullptr);
  while (WordReaders_.load() != 0) std::this_thread::yield();
  OSUnmapFile(Mapped_, MappedBytes_);
  Mapped_ = nullptr;
  MappedBytes_ = 0;
}

// Needed before calls that depend on the system's position, which Seek often leaves behind. An
// unknown Position_ counts as in step.
bool TPhysicalFile::SyncSystemPosition() {
  return Position_ < 0 || OSSeekFile(OSHandle_, kSeekFromStart, Position_) == Position_;
}

bool TPhysicalFile::Flush() {
  HandleGuard guard(HandleLock_);
  return OSHandle_ != kInvalidOSHandle && OSFlushFile(OSHandle_);
}

std::int64_t TPhysicalFile::Seek(std::int32_t Handle, std::int64_t Offset, int Origin) {
  HandleGuard guard(HandleLock_);
  if (FindHandle(Handle) < 0) return 0;
  if (OSHandle_ == kInvalidOSHandle) return -1;
  if (Origin != kFileSeekFromStart && Origin != kFileSeekFromCurrent && Origin != kFileSeekFromEnd) {
    return -1;
  }
  // A seek from the start costs no system call: transfers go to Position_.
  if (Origin == kFileSeekFromStart && Offset >= 0) {
    Position_ = Offset;
    return Offset;
  }
  // Nor does one from a known position that stays at or after the start.
  if (Origin == kFileSeekFromCurrent && Position_ >= 0 && Offset >= -Position_ &&
      Offset <= std::numeric_limits<std::int64_t>::max() - Position_) {
    // The bounds are tested without adding first, so the sum can't overflow. From position 100 an
    // Offset of -100 leads to 0, while -101 is left to the system call below.
    Position_ += Offset;
    return Position_;
  }
  // A seek from the end does not depend on the system's position; a failed
  // one is left to the path below.
  if (Origin == kFileSeekFromEnd) {
    const std::int64_t end = OSSeekFile(OSHandle_, kSeekFromEnd, Offset);
    if (end >= 0) {
      Position_ = end;
      return end;
    }
  }
  if (!SyncSystemPosition()) return -1;
  // A failed seek makes Position_ negative, so transfers use the system's position until a later
  // call sets it again. Origin is passed on unchanged, so the kFileSeek values must equal the
  // system layer's.
  Position_ = OSSeekFile(OSHandle_, Origin, Offset);
  return Position_;
}

bool TPhysicalFile::LockRegion(std::int64_t Offset, std::int64_t Length) {
  HandleGuard guard(HandleLock_);
  // Checked before the casts, which would turn a negative number into a huge unsigned one.
  if (OSHandle_ == kInvalidOSHandle || Offset < 0 || Length < 1) return false;
  return OSLockFile(OSHandle_, static_cast<std::uint64_t>(Offset), static_cast<std::uint64_t>(Length));
}

bool TPhysicalFile::UnlockRegion(std::int64_t Offset, std::int64_t Length) {
  HandleGuard guard(HandleLock_);
  if (OSHandle_ == kInvalidOSHandle || Offset < 0 || Length < 1) return false;
  return OSUnlockFile(OSHandle_, static_cast<std::uint64_t>(Offset), static_cast<std::uint64_t>(Length));
}

bool TPhysicalFile::LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed) {
  HandleGuard guard(HandleLock_);
  if (OSHandle_ == kInvalidOSHandle || Offset < 0 || Length < 1) return false;
  return OSLockFileEnclosing(OSHandle_, static_cast<std::uint64_t>(Offset), static_cast<std::uint64_t>(Length),
                             Enclosed);
}

bool TPhysicalFile::UnlockRegionPart(std::int64_t Offset, std::int64_t Length) {
  HandleGuard guard(HandleLock_);
  if (OSHandle_ == kInvalidOSHandle || Offset < 0 || Length < 1) return false;
  return OSUnlockFilePart(OSHandle_, static_cast<std::uint64_t>(Offset), static_cast<std::uint64_t>(Length));
}

bool TPhysicalFile::UnlockRegionRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs) {
  HandleGuard guard(HandleLock_);
  if (OSHandle_ == kInvalidOSHandle) return false;
  std::vector<TOSLockRun> runs;
  runs.reserve(Runs.size());
  for (const auto& [offset, length] : Runs) {
    // Every run is checked before the system is called, so one bad run means that none is
    // unlocked.
    if (offset < 0 || length < 1) return false;
    runs.push_back({static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length)});
  }
  return OSUnlockFileRuns(OSHandle_, runs);
}

}  // namespace orvane
