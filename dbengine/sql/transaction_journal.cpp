#include "dbengine/sql/transaction_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "dbengine/core/base_file.h"
#include "dbengine/core/crc32.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/differing_runs.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/os_files.h"

namespace orvane {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'J', 'R', 'N', 'L', '1'};
constexpr std::uint32_t kSeal = 0xFFFFFFFFu;
constexpr std::size_t kOutChunk = 1u << 20;
constexpr std::uint32_t kMaxFiles = 3u * 4096u;
// A journal up to this size is ended in place and keeps its blocks for the
// next commit; a larger one is cut to nothing, giving its space back.
constexpr std::int64_t kJournalKeptBytes = 1 << 20;
// The modification time a committer gives the journal it has ended in
// place: 1980-01-03 00:00:00 UTC, a date the file layer still reads as a
// file's age.  Any write of the file replaces it with the time of the write.
constexpr timespec kEndedMark = {315705600, 0};

void PutU16(std::vector<std::uint8_t>& Out, std::uint16_t V) {
  Out.push_back(static_cast<std::uint8_t>(V));
  Out.push_back(static_cast<std::uint8_t>(V >> 8));
}
void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}
void PutI64(std::vector<std::uint8_t>& Out, std::int64_t V) {
  const auto u = static_cast<std::uint64_t>(V);
  for (int i = 0; i < 8; ++i) Out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::string BaseName(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

[[noreturn]] void RaiseWriteError(const std::string& Path) {
  EngineErrors().RaiseError(ORVANE_WRITEERR, {.TableName = Path});
}

// Sequential writer of the journal from its start through a descriptor of
// its own, keeping the running CRC.  Each write first asks the test hooks
// (engine_file.h); a refused or failed write raises 9218 naming the
// journal.  Its buffer is never zeroed: every byte handed to the file was
// written by a caller.
class TJournalWriter {
 public:
  TJournalWriter(int Fd, const std::string& Path)
      : Fd_(Fd), Path_(Path), Buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kCapacity)) {}
  void Bytes(const void* Data, std::size_t Size) {
    if (Used_ + Size > kCapacity) {
      Drain();
      if (Size > kCapacity) {
        Put(static_cast<const std::uint8_t*>(Data), Size);
        return;
      }
    }
    std::memcpy(Buffer_.get() + Used_, Data, Size);
    Filled(Size);
  }
  void Raw(const std::vector<std::uint8_t>& Data) { Bytes(Data.data(), Data.size()); }
  // The bytes written so far, buffered ones included.
  std::int64_t Length() const { return Offset_ + static_cast<std::int64_t>(Used_); }
  // Room for Size bytes (at most kOutChunk), which the caller fills and then
  // hands over with Filled(Size), so that a range reader writes straight
  // into the buffer.
  std::uint8_t* Room(std::size_t Size) {
    if (Used_ + Size > kCapacity) Drain();
    return Buffer_.get() + Used_;
  }
  void Filled(std::size_t Size) {
    Used_ += Size;
    if (Used_ >= kOutChunk) Drain();
  }
  // Ends the journal with the seal and the CRC of every byte before the
  // CRC, written together with whatever is still buffered; answers the
  // journal's size.
  std::int64_t Seal() {
    std::uint8_t seal[4];
    StoreLE32(seal, kSeal);
    Bytes(seal, sizeof(seal));
    if (Used_ + 4 > kCapacity) Drain();
    Crc_ = Crc32(Crc_, Buffer_.get(), Used_);
    StoreLE32(Buffer_.get() + Used_, Crc_);
    Out(Buffer_.get(), Used_ + 4);
    Used_ = 0;
    return Offset_;
  }

 private:
  static constexpr std::size_t kCapacity = 2 * kOutChunk;
  void Drain() {
    if (Used_ == 0) return;
    Put(Buffer_.get(), Used_);
    Used_ = 0;
  }
  void Put(const std::uint8_t* Data, std::size_t Size) {
    Crc_ = Crc32(Crc_, Data, Size);
    Out(Data, Size);
  }
  void Out(const std::uint8_t* Data, std::size_t Size) {
    if (!WriteAllowedByTestHooks(Path_, static_cast<std::int32_t>(Size))) RaiseWriteError(Path_);
    while (Size > 0) {
      const ssize_t done = ::pwrite(Fd_, Data, Size, Offset_);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) RaiseWriteError(Path_);
      Data += done;
      Size -= static_cast<std::size_t>(done);
      Offset_ += done;
    }
  }

  int Fd_;
  const std::string& Path_;
  std::unique_ptr<std::uint8_t[]> Buffer_;
  std::size_t Used_ = 0;
  std::int64_t Offset_ = 0;
  std::uint32_t Crc_ = 0;
};

// The most bytes one record keeps.
constexpr std::uint32_t kMaxRecordBytes = 1u << 20;
// Changed runs of bytes at most this far apart share a record: a record's
// head takes as many bytes.
constexpr std::int64_t kRecordHeadBytes = 16;
// The shortest padding: a record head and one byte.
constexpr std::int64_t kMinPadBytes = kRecordHeadBytes + 1;
// A file left longer than the journal by at most this much keeps its
// length, the journal padded to it: cutting a file costs its folder's
// file system far more than the bytes cost to write.
constexpr std::int64_t kMaxPadBytes = 4096;
// The most bytes of the first record that padding repeats.
constexpr std::size_t kPadSourceBytes = 4096;

void PutRecordHead(TJournalWriter& Out, std::uint32_t File, std::int64_t Offset, std::uint32_t Length) {
  std::uint8_t head[kRecordHeadBytes];
  const auto offsetBits = static_cast<std::uint64_t>(Offset);
  StoreLE32(head, File);
  StoreLE32(head + 4, static_cast<std::uint32_t>(offsetBits));
  StoreLE32(head + 8, static_cast<std::uint32_t>(offsetBits >> 32));
  StoreLE32(head + 12, Length);
  Out.Bytes(head, sizeof(head));
}

// A copy of the journal's first record: padding repeats it.
struct TFirstRecord {
  std::uint32_t File = 0;
  std::int64_t Offset = 0;
  std::vector<std::uint8_t> Bytes;  // at most kPadSourceBytes of its start

  void NoteIfFirst(std::uint32_t InFile, std::int64_t At, const std::uint8_t* Data, std::size_t Size) {
    if (!Bytes.empty() || Size == 0) return;
    File = InFile;
    Offset = At;
    Bytes.assign(Data, Data + std::min(Size, kPadSourceBytes));
  }
};

// Records that make the journal Count bytes longer and mean nothing new:
// each repeats the old bytes at the start of the first record, which
// playback has already written back.  Count is 0 or at least
// kMinPadBytes, and First holds at least kMinPadBytes bytes.
void PutPadding(TJournalWriter& Out, const TFirstRecord& First, std::int64_t Count) {
  while (Count > 0) {
    std::int64_t length = std::min(static_cast<std::int64_t>(First.Bytes.size()), Count - kRecordHeadBytes);
    // What is left must take a record of its own, or be nothing.
    const std::int64_t left = Count - kRecordHeadBytes - length;
    if (left > 0 && left < kMinPadBytes) length -= kMinPadBytes - left;
    PutRecordHead(Out, First.File, First.Offset, static_cast<std::uint32_t>(length));
    Out.Bytes(First.Bytes.data(), static_cast<std::size_t>(length));
    Count -= kRecordHeadBytes + length;
  }
}

// Writes the records of one range whose old bytes are Old, at Offset: of
// each whole unit whose new image Images knows, the runs of bytes the
// commit changes; every other byte of the range as it is.  Runs less than a
// record head apart go in one record.
void KeepChangedBytes(TJournalWriter& Out, std::uint32_t File, std::int64_t Offset,
                      const std::vector<std::uint8_t>& Old, const TJournalUnitImages& Images,
                      std::vector<std::uint8_t>& Fresh, TFirstRecord& First) {
  const std::int64_t end = Offset + static_cast<std::int64_t>(Old.size());
  const std::int64_t unit = Images.UnitSize;
  const std::int64_t first = Images.FirstUnitOffset;
  std::int64_t runStart = -1;
  std::int64_t runEnd = -1;
  const auto putRun = [&] {
    if (runStart < 0) return;
    const auto length = static_cast<std::uint32_t>(runEnd - runStart);
    PutRecordHead(Out, File, runStart, length);
    Out.Bytes(Old.data() + (runStart - Offset), length);
    First.NoteIfFirst(File, runStart, Old.data() + (runStart - Offset), length);
  };
  const auto keep = [&](std::int64_t From, std::int64_t To) {
    if (runStart >= 0 && From - runEnd <= kRecordHeadBytes) {
      runEnd = To;
      return;
    }
    putRun();
    runStart = From;
    runEnd = To;
  };
  Fresh.resize(static_cast<std::size_t>(unit));
  std::int64_t at = Offset;
  while (at < end) {
    const std::int64_t next = std::min(at < first ? first : first + ((at - first) / unit + 1) * unit, end);
    const bool wholeUnit = at >= first && next - at == unit && (at - first) % unit == 0;
    const std::int64_t number = wholeUnit ? (at - first) / unit + 1 : 0;
    if (wholeUnit && number <= INT32_MAX && Images.NewImage(static_cast<std::int32_t>(number), Fresh.data())) {
      ForEachDifferingRun(Old.data() + (at - Offset), Fresh.data(), static_cast<std::size_t>(unit),
                          [&](std::size_t From, std::size_t To) {
                            keep(at + static_cast<std::int64_t>(From), at + static_cast<std::int64_t>(To));
                          });
    } else {
      keep(at, next);
    }
    at = next;
  }
  putRun();
}

// Sequential reader over the whole journal, bounded by its size.
class TJournalReader {
 public:
  TJournalReader(TEngineFile& File, std::int64_t Size) : File_(File), Left_(Size) {}
  bool Bytes(void* Dest, std::int64_t Size) {
    if (Size < 0 || Size > Left_) return false;
    auto* out = static_cast<std::uint8_t*>(Dest);
    while (Size > 0) {
      const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(Size, 1 << 20));
      if (File_.Read(out, part, true) != part) return false;
      Crc_ = Crc32(Crc_, out, static_cast<std::size_t>(part));
      out += part;
      Size -= part;
      Left_ -= part;
    }
    return true;
  }
  template <typename T>
  bool Int(T& Value) {
    std::uint8_t bytes[sizeof(T)];
    if (!Bytes(bytes, sizeof(T))) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    Value = static_cast<T>(v);
    return true;
  }
  std::uint32_t Crc() const { return Crc_; }
  std::int64_t Left() const { return Left_; }

 private:
  TEngineFile& File_;
  std::int64_t Left_;
  std::uint32_t Crc_ = 0;
};

struct TParsedFile {
  std::string Name;
  std::int64_t OldSize = 0;
};

struct TParsedRecord {
  std::uint32_t File = 0;
  std::int64_t Offset = 0;
  std::uint32_t Length = 0;
  std::int64_t JournalOffset = 0;  // where the bytes lie in the journal
};

enum class TParse { Sealed, Unsealed, Damaged };

// Reads the file table and the records' positions (not their bytes) and
// checks the seal.
TParse ParseJournal(TEngineFile& File, std::vector<TParsedFile>& Files,
                    std::vector<TParsedRecord>& Records) {
  const std::int64_t size = File.GetSize();
  File.Seek(kFileSeekFromStart, 0);
  TJournalReader in(File, size);
  char magic[8];
  if (!in.Bytes(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return TParse::Unsealed;
  std::uint32_t count = 0;
  if (!in.Int(count)) return TParse::Unsealed;
  if (count > kMaxFiles) return TParse::Unsealed;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t length = 0;
    TParsedFile entry;
    if (!in.Int(length)) return TParse::Unsealed;
    entry.Name.resize(length);
    if (!in.Bytes(entry.Name.data(), length) || !in.Int(entry.OldSize)) return TParse::Unsealed;
    Files.push_back(std::move(entry));
  }
  std::vector<std::uint8_t> skip;
  for (;;) {
    std::uint32_t index = 0;
    if (!in.Int(index)) return TParse::Unsealed;
    if (index == kSeal) break;
    TParsedRecord record;
    record.File = index;
    if (!in.Int(record.Offset) || !in.Int(record.Length)) return TParse::Unsealed;
    record.JournalOffset = size - in.Left();
    if (record.Length > in.Left()) return TParse::Unsealed;
    // The bytes go through the CRC; read them in bounded pieces.
    std::int64_t left = record.Length;
    while (left > 0) {
      const auto part = static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20));
      skip.resize(part);
      if (!in.Bytes(skip.data(), static_cast<std::int64_t>(part))) return TParse::Unsealed;
      left -= static_cast<std::int64_t>(part);
    }
    Records.push_back(record);
  }
  const std::uint32_t expected = in.Crc();
  std::uint32_t stored = 0;
  if (!in.Int(stored) || stored != expected || in.Left() != 0) return TParse::Unsealed;
  // Sealed: now the content must make sense, else it is damaged.
  for (const TParsedFile& entry : Files) {
    if (entry.Name.empty() || entry.Name.find('/') != std::string::npos || entry.Name == "." ||
        entry.Name == ".." || entry.OldSize < 0) {
      return TParse::Damaged;
    }
  }
  // A record of no bytes would cut its file where it points (a write of
  // nothing does that); no committer writes one.
  for (const TParsedRecord& record : Records) {
    if (record.File >= Files.size() || record.Offset < 0 || record.Length == 0 ||
        record.Offset + static_cast<std::int64_t>(record.Length) > Files[record.File].OldSize) {
      return TParse::Damaged;
    }
  }
  return TParse::Sealed;
}

// The journal file's identity, when present.
struct TJournalEntry {
  bool Present = false;
  std::string Path;
  dev_t Device = 0;
  ino_t Inode = 0;
};

// The journal files whose folder entry this process has forced to the
// device: a file another process created may not have got that far.  Keyed
// by path and inode, and dropped when this process deletes the file, so that
// a new file that happens to get an old inode number is not taken for it.
class TDurableEntries {
 public:
  bool Contains(const TJournalEntry& Entry) {
    const std::lock_guard<std::mutex> guard(Mutex_);
    return Entries_.count({Entry.Path, Entry.Device, Entry.Inode}) != 0;
  }
  void Add(const TJournalEntry& Entry) {
    if (!Entry.Present) return;
    const std::lock_guard<std::mutex> guard(Mutex_);
    Entries_.insert({Entry.Path, Entry.Device, Entry.Inode});
  }
  void Forget(const std::string& Path) {
    const std::lock_guard<std::mutex> guard(Mutex_);
    std::erase_if(Entries_, [&](const auto& Entry) { return std::get<0>(Entry) == Path; });
  }

 private:
  std::mutex Mutex_;
  std::set<std::tuple<std::string, dev_t, ino_t>> Entries_;
};

TDurableEntries& DurableEntries() {
  static TDurableEntries entries;
  return entries;
}

// Deletes the journal file and forces the folder.
void DeleteJournal(const std::string& Path, const std::string& Folder) {
  DurableEntries().Forget(Path);
  ::unlink(Path.c_str());
  SyncFolder(Folder);
}

// Cuts the journal open at Fd to nothing and forces that to the device: an
// empty journal is no journal.  False when any step fails.
bool EmptyJournal(int Fd) { return ::ftruncate(Fd, 0) == 0 && ::fdatasync(Fd) == 0; }

// Ends the journal of Size bytes open at Fd in place: its magic and its
// seal with the CRC are overwritten with zeros and that is forced, so that
// neither it nor any mix of its bytes with a later journal's reads as
// sealed; the file keeps its size and blocks.  Then it gets the ended mark,
// which tells a process that has the folder open that the file is no
// journal without reading it (the mark is not forced: after a crash the
// file's content decides).  False when a write or the force fails.
bool EndJournalInPlace(int Fd, const std::string& Path, std::int64_t Size) {
  constexpr std::uint8_t kZeros[8] = {};
  bool done = true;
  for (const std::int64_t at : {std::int64_t{0}, Size - 8}) {
    done = done && FileOperationAllowed(TFileOperation::Write, Path) && ::pwrite(Fd, kZeros, 8, at) == 8;
  }
  done = done && ::fdatasync(Fd) == 0;
  if (done) {
    // Refused to anyone but the file's owner: then readers read the magic.
    const timespec times[2] = {{0, UTIME_OMIT}, kEndedMark};
    ::futimens(Fd, times);
  }
  return done;
}

// True when the file at Path begins with the magic, or can't be read (then
// recovery raises what is wrong with it).
bool BeginsWithMagic(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  char magic[8];
  const ssize_t got = ::pread(fd, magic, 8, 0);
  ::close(fd);
  if (got < 0) return true;
  return got == 8 && std::memcmp(magic, kMagic, 8) == 0;
}

[[noreturn]] void RaiseDamaged(const std::string& JournalName) {
  EngineErrors().RaiseError(ORVANE_READERR, {.TableName = JournalName});
}

void ApplyJournal(TDataEngine& Engine, const std::string& Folder, TEngineFile& Journal,
                  const std::vector<TParsedFile>& Files, const std::vector<TParsedRecord>& Records) {
  std::vector<std::unique_ptr<TEngineFile>> targets;
  for (const TParsedFile& entry : Files) {
    auto file = std::make_unique<TEngineFile>(&Engine);
    file->FileName = Folder + entry.Name;
    // A table file gone since (deleted by maintenance after the crash) has
    // nothing to restore.
    if (file->FileExists()) file->Open();
    targets.push_back(std::move(file));
  }
  std::vector<std::uint8_t> bytes;
  for (const TParsedRecord& record : Records) {
    TEngineFile& target = *targets[record.File];
    if (!target.Opened) continue;
    bytes.resize(record.Length);
    Journal.Seek(kFileSeekFromStart, record.JournalOffset);
    Journal.Read(bytes.data(), static_cast<std::int32_t>(record.Length), false);
    target.Lock();
    try {
      target.Seek(kFileSeekFromStart, record.Offset);
      target.Write(bytes.data(), static_cast<std::int32_t>(record.Length));
    } catch (...) {
      target.Unlock();
      throw;
    }
    target.Unlock();
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    TEngineFile& target = *targets[i];
    if (!target.Opened) continue;
    if (target.GetSize() != Files[i].OldSize) {
      target.Lock();
      try {
        target.Seek(kFileSeekFromStart, Files[i].OldSize);
        target.Write(nullptr, 0);
      } catch (...) {
        target.Unlock();
        throw;
      }
      target.Unlock();
    }
    target.Flush();
    target.Close();
  }
}

}  // namespace

bool SyncFolder(const std::string& Folder) { return OSSyncFolder(Folder); }

TTransactionJournal::TTransactionJournal(TDataEngine& Engine, std::string Folder)
    : Engine_(Engine), Folder_(std::move(Folder)) {}

TTransactionJournal::~TTransactionJournal() { CloseFile(); }

void TTransactionJournal::CloseFile() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
}

std::string TTransactionJournal::FileName() const { return Folder_ + kTransactionJournalName; }

bool TTransactionJournal::Exists(const std::string& Folder, TJournalLook Look) {
  const std::string path = Folder + kTransactionJournalName;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_size <= 0) return false;
  if (Look == TJournalLook::TrustEndedMark && info.st_mtim.tv_sec == kEndedMark.tv_sec &&
      info.st_mtim.tv_nsec == kEndedMark.tv_nsec) {
    return false;
  }
  return BeginsWithMagic(path);
}

std::uint32_t TTransactionJournal::AddFile(const std::string& Path, std::int64_t OldSize,
                                           TRangeReader Reader, TJournalUnitImages Images) {
  TFile file;
  file.Path = Path;
  file.OldSize = OldSize;
  file.Reader = std::move(Reader);
  if (Images.NewImage && Images.UnitSize > 0 && Images.FirstUnitOffset >= 0) file.Images = std::move(Images);
  Files_.push_back(std::move(file));
  return static_cast<std::uint32_t>(Files_.size() - 1);
}

void TTransactionJournal::AddRange(std::uint32_t File, std::int64_t Offset, std::int64_t Length) {
  AddRangeTo(Files_.at(File), Offset, Length);
}

void TTransactionJournal::AddRanges(std::uint32_t File,
                                    std::span<const std::pair<std::int64_t, std::uint32_t>> Ranges) {
  TFile& file = Files_.at(File);
  file.Ranges.reserve(file.Ranges.size() + Ranges.size());
  for (const auto& [offset, length] : Ranges) AddRangeTo(file, offset, length);
}

void TTransactionJournal::AddRangeTo(TFile& File, std::int64_t Offset, std::int64_t Length) {
  const std::int64_t end = std::min(Offset + Length, File.OldSize);
  if (Offset < 0 || end <= Offset) return;
  if (!File.Ranges.empty() && Offset < File.Ranges.back().Offset) File.Ascending = false;
  File.Ranges.push_back({Offset, end - Offset});
}

void TTransactionJournal::Write() {
  const std::string path = FileName();
  // The file an earlier commit left is written again; only a new one needs
  // its folder entry forced.  It stays open until the journal is ended.
  CloseFile();
  bool created = false;
  Fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd_ < 0 && errno == ENOENT) {
    Fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    created = true;
  }
  struct stat info {};
  int error = 0;
  if (Fd_ < 0 || ::fstat(Fd_, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EACCES;
  }
  if (error != 0) {
    CloseFile();
    OSSetLastError(error);
    EngineErrors().RaiseError(OSErrorToEngineError(), {.TableName = path});
  }
  try {
    TJournalWriter out(Fd_, path);
    // A range's old bytes and a unit's new ones, for files with unit images.
    std::vector<std::uint8_t> old;
    std::vector<std::uint8_t> fresh;
    TFirstRecord first;
    // The magic, the file count and each file's entry, in one allocation.
    std::size_t headSize = sizeof(kMagic) + 4;
    for (const TFile& file : Files_) headSize += 2 + BaseName(file.Path).size() + 8;
    std::vector<std::uint8_t> head;
    head.reserve(headSize);
    head.insert(head.end(), kMagic, kMagic + sizeof(kMagic));
    PutU32(head, static_cast<std::uint32_t>(Files_.size()));
    for (const TFile& file : Files_) {
      const std::string name = BaseName(file.Path);
      PutU16(head, static_cast<std::uint16_t>(name.size()));
      head.insert(head.end(), name.begin(), name.end());
      PutI64(head, file.OldSize);
    }
    out.Raw(head);
    for (std::uint32_t index = 0; index < Files_.size(); ++index) {
      TFile& file = Files_[index];
      // Sorted (unless given in order) and merged in place, so each byte is
      // kept once, in long runs.
      if (!file.Ascending) {
        std::sort(file.Ranges.begin(), file.Ranges.end(),
                  [](const TRange& A, const TRange& B) { return A.Offset < B.Offset; });
      }
      std::size_t merged = 0;
      for (const TRange& range : file.Ranges) {
        TRange* last = merged > 0 ? &file.Ranges[merged - 1] : nullptr;
        if (last != nullptr && range.Offset <= last->Offset + last->Length) {
          last->Length = std::max(last->Offset + last->Length, range.Offset + range.Length) - last->Offset;
        } else {
          file.Ranges[merged++] = range;
        }
      }
      file.Ranges.resize(merged);
      for (const TRange& range : file.Ranges) {
        std::int64_t offset = range.Offset;
        std::int64_t left = range.Length;
        while (left > 0) {
          const auto part = static_cast<std::uint32_t>(std::min<std::int64_t>(left, kMaxRecordBytes));
          if (file.Images.NewImage) {
            old.resize(part);
            file.Reader(offset, part, old.data());
            KeepChangedBytes(out, index, offset, old, file.Images, fresh, first);
          } else {
            PutRecordHead(out, index, offset, part);
            std::uint8_t* room = out.Room(part);
            file.Reader(offset, part, room);
            first.NoteIfFirst(index, offset, room, part);
            out.Filled(part);
          }
          offset += part;
          left -= part;
        }
      }
    }
    // A file left a little longer keeps its length (the seal takes 8 bytes).
    const std::int64_t pad = info.st_size - (out.Length() + 8);
    if (pad >= kMinPadBytes && pad <= kMaxPadBytes && first.Bytes.size() >= static_cast<std::size_t>(kMinPadBytes)) {
      PutPadding(out, first, pad);
    }
    Size_ = out.Seal();
    // A reused file ended in place may hold bytes past the end.
    if (info.st_size > Size_ && (!WriteAllowedByTestHooks(path, 0) || ::ftruncate(Fd_, Size_) != 0)) {
      RaiseWriteError(path);
    }
    if (::fdatasync(Fd_) != 0) RaiseWriteError(path);
  } catch (...) {
    CloseFile();
    DurableEntries().Forget(path);
    ::unlink(path.c_str());
    throw;
  }
  Written_ = true;
  const TJournalEntry written{true, path, info.st_dev, info.st_ino};
  if (created || !DurableEntries().Contains(written)) {
    if (!SyncFolder(Folder_)) {
      RemoveFile();
      RaiseWriteError(path);
    }
    DurableEntries().Add(written);
  }
}

void TTransactionJournal::PlayBack() {
  if (!Written_) return;
  CloseFile();
  Recover(Engine_, Folder_);
  Written_ = false;
}

void TTransactionJournal::Remove() {
  if (!Written_) return;
  Written_ = false;
  // Ended in place or emptied, and forced: one force, where deleting it
  // takes a folder force (without which a crash could bring the journal
  // back and undo the commit).  Failing that, it is deleted.
  const bool ended = Fd_ >= 0 && (Size_ <= kJournalKeptBytes ? EndJournalInPlace(Fd_, FileName(), Size_)
                                                               : EmptyJournal(Fd_));
  CloseFile();
  if (!ended) RemoveFile();
}

void TTransactionJournal::RemoveFile() {
  Written_ = false;
  CloseFile();
  DeleteJournal(FileName(), Folder_);
}

bool TTransactionJournal::Recover(TDataEngine& Engine, const std::string& Folder) {
  if (!Exists(Folder, TJournalLook::ReadContent)) return false;
  const std::string name = Folder + kTransactionJournalName;
  TEngineFile journal(&Engine);
  journal.FileName = name;
  journal.Open();
  std::vector<TParsedFile> files;
  std::vector<TParsedRecord> records;
  TParse state = TParse::Unsealed;
  try {
    state = ParseJournal(journal, files, records);
    if (state == TParse::Damaged) RaiseDamaged(name);
    if (state == TParse::Sealed) ApplyJournal(Engine, Folder, journal, files, records);
  } catch (...) {
    journal.Close();
    throw;
  }
  journal.Close();
  // Only now, with every table file restored and forced, may it go.
  DeleteJournal(name, Folder);
  return state == TParse::Sealed;
}

}  // namespace orvane
