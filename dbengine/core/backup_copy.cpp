/*
 * Copies whole files between two open handles, as plain bytes or as compressed chunks, and reads
 * such copies back. The exported functions check their pointers, take the handle locks, wrap each
 * handle in a TCopyEnd and pass the work to one of three loops: WriteCopy, ReadStreamCopy or
 * ReadFileCopy. TCopyEnd turns failed or short transfers into engine errors, so the loops move
 * straight on after each call. Both restore loops share ReadCopyHead, which detects the form, and
 * ReadChunk, which unpacks one chunk. A stream copy ends at a size the caller gives, a backup file
 * at its own end.
 */
#include "backup_copy.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "compression_hooks.h"
#include "data_engine.h"
#include "engine_error.h"
#include "engine_error_codes.h"

namespace orvane {
namespace {

// Marker and level byte together make up the kCompressedCopyHeadSize of 17 bytes, so these two
// constants must change together.
constexpr std::int32_t kMarkerSize = 16;
constexpr std::int32_t kLengthSize = 4;

using TBytes = std::vector<std::uint8_t>;

// Relies on RaiseError leaving by an exception: returning from a [[noreturn]] function is
// undefined behaviour.
[[noreturn]] void Fail(std::uint16_t Code, std::string_view FileName) {
  EngineErrors().RaiseError(Code, {.TableName = FileName});
}

// Holds a file's handle lock for a scope.
class THandlesLock {
 public:
  // The handle lock is recursive, so the Read, Write and Seek calls made inside the scope can take
  // it again on the same thread.
  explicit THandlesLock(TBaseFile& File) : File_(File) { File_.LockHandles(); }
  ~THandlesLock() { File_.UnlockHandles(); }
  THandlesLock(const THandlesLock&) = delete;
  THandlesLock& operator=(const THandlesLock&) = delete;

 private:
  TBaseFile& File_;
};

// A missing file object is a mistake of the caller and raises a plain C++ exception, not an engine
// error. Callers run this before they lock or open anything, so there is nothing to undo.
TBaseFile& Checked(TBaseFile* File) {
  if (File == nullptr) throw std::invalid_argument("copy without a file object");
  return *File;
}

// One side of a copy: transfers whose results are checked.
class TCopyEnd {
 public:
  TCopyEnd(TBaseFile& File, std::int32_t Handle) : File_(File), Handle_(Handle) {}

  const std::string& Name() const { return File_.FileName(); }

  // Up to Count bytes; fewer only at the end of the file.
  std::int32_t ReadSome(void* Buffer, std::int32_t Count) {
    const std::int32_t Read = File_.Read(Handle_, Buffer, Count);
    // A count above the one asked for is refused as well, because callers use the result as a
    // length within Buffer.
    if (Read < 0 || Read > Count) Fail(ORVANE_READERR, Name());
    return Read;
  }
  // Exactly Count bytes of a copy; fewer means the copy is cut short.
  void ReadCopyBytes(void* Buffer, std::int32_t Count) {
    if (ReadSome(Buffer, Count) != Count) Fail(ORVANE_WRITEERR, Name());
  }
  void WriteAll(const void* Buffer, std::int32_t Count) {
    // A count of 0 must not reach File_.Write, which would cut the file at the handle's position.
    // ReadFileCopy does pass 0: a plain backup of 131,072 bytes gives reads of 65,536, 65,536 and
    // 0.
    if (Count > 0 && File_.Write(Handle_, Buffer, Count) != Count) Fail(ORVANE_WRITEERR, Name());
  }
  std::int64_t Seek(std::int64_t Offset, int Origin) {
    const std::int64_t Position = File_.Seek(Handle_, Offset, Origin);
    // A failed seek is raised as a read error on the target side too.
    if (Position < 0) Fail(ORVANE_READERR, Name());
    return Position;
  }
  std::int64_t Position() { return Seek(0, kFileSeekFromCurrent); }
  // Bytes from the position to the end; the position is kept.
  std::int64_t Remaining() {
    const std::int64_t Here = Position();
    const std::int64_t End = Seek(0, kFileSeekFromEnd);
    Seek(Here, kFileSeekFromStart);
    // A position may lie behind the end of the file, since Seek allows it; that counts as 0 bytes
    // left, not as a negative number.
    return std::max<std::int64_t>(End - Here, 0);
  }

 private:
  TBaseFile& File_;
  std::int32_t Handle_;
};

class TProgressReporter {
 public:
  // Progress is kept by reference and must outlive the reporter; the file name is copied.
  TProgressReporter(const TCopyProgress& Progress, std::string_view FileName,
                    std::uint16_t ProgressStep)
      : Progress_(Progress), FileName_(FileName), Step_(ProgressStep) {}

  void Start() { Report(0); }
  // Adding half the divisor before dividing does the rounding: 1 of 3 gives (200 + 3) / 6 = 33,
  // and 2 of 3 gives (400 + 3) / 6 = 67. A Total of 0 returns early, which avoids a division by
  // zero and leaves an empty file with just the calls for 0 and 100.
  void Update(std::int64_t Done, std::int64_t Total) {
    if (!Progress_ || Total <= 0) return;
    // Done can pass Total when the source grows after its size was taken.
    const std::int64_t Clamped = std::clamp<std::int64_t>(Done, 0, Total);
    // Rounded to the nearest whole percent, halves upwards.
    const auto Percent = static_cast<int>((Clamped * 200 + Total) / (2 * Total));
    // 100 is left to Finish, so rounding up near the end cannot announce success early. With a
    // step of 10, 9 stays silent, 12 is reported and the next report comes at 22 or above. A step
    // of 0 reports each update below 100, even an unchanged one.
    if (Percent < 100 && Percent - Last_ >= Step_) Report(Percent);
  }
  void Finish() { Report(100); }

 private:
  void Report(int Percent) {
    // Calling an empty std::function would throw, so a copy without progress stops here.
    if (!Progress_) return;
    Last_ = Percent;
    Progress_(FileName_, static_cast<std::uint16_t>(Percent));
  }

  const TCopyProgress& Progress_;
  std::string FileName_;
  int Step_;
  int Last_ = 0;
};

// Shifting makes the byte order independent of the machine: 65,540 (hex 00010004) is stored as 04
// 00 01 00.
void PutLength(std::uint8_t* Bytes, std::int32_t Length) {
  const auto Value = static_cast<std::uint32_t>(Length);
  for (int i = 0; i < kLengthSize; ++i) Bytes[i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

// Reverses PutLength. Four bytes of FF come back as -1, which ReadChunk refuses as a length below
// 1.
std::int32_t GetLength(const std::uint8_t* Bytes) {
  std::uint32_t Value = 0;
  for (int i = 0; i < kLengthSize; ++i) Value |= std::uint32_t{Bytes[i]} << (8 * i);
  return static_cast<std::int32_t>(Value);
}

// Writes the copy of the whole source at the target's position.
void WriteCopy(const TEngineHooks& Hooks, TCopyEnd& Source, TCopyEnd& Target, std::uint8_t Level,
               TProgressReporter& Reporter) {
  // Checked before the first report and the first write, so a bad level leaves the target
  // untouched.
  if (Level > 9) EngineErrors().RaiseError(ORVANE_COMPRESS);
  TBytes Buffer(kCopyChunkSize);
  TBytes Packed;
  Reporter.Start();
  // The level byte goes to offset 16, right behind the marker. Readers check its range but do not
  // need it for unpacking.
  if (Level > 0) {
    std::uint8_t Head[kCompressedCopyHeadSize];
    std::memcpy(Head, CompressionMarker().Bytes, kMarkerSize);
    Head[kMarkerSize] = Level;
    Target.WriteAll(Head, kCompressedCopyHeadSize);
  }
  // The size is taken once and serves the percentage alone; the loop below ends by what it reads.
  const std::int64_t Total = Source.Seek(0, kFileSeekFromEnd);
  Source.Seek(0, kFileSeekFromStart);
  std::int64_t Done = 0;
  for (;;) {
    const std::int32_t Read = Source.ReadSome(Buffer.data(), kCopyChunkSize);
    if (Read > 0) {
      if (Level > 0) {
        Compress(Hooks, Buffer.data(), static_cast<std::size_t>(Read), Packed, Level);
        // A chunk the readers could not take is a failure of the compressor.
        if (Packed.empty() || Packed.size() > static_cast<std::size_t>(kMaxStoredChunkSize))
          EngineErrors().RaiseError(ORVANE_COMPRESS);
        std::uint8_t Length[kLengthSize];
        // The check above limits the size to 131,072, so both narrowing casts keep the value.
        PutLength(Length, static_cast<std::int32_t>(Packed.size()));
        Target.WriteAll(Length, kLengthSize);
        Target.WriteAll(Packed.data(), static_cast<std::int32_t>(Packed.size()));
      } else {
        Target.WriteAll(Buffer.data(), Read);
      }
      // Counts source bytes, not stored ones, to match Total.
      Done += Read;
      Reporter.Update(Done, Total);
    }
    // A short read marks the end. A source of exactly 65,536 bytes needs a second read, which
    // gives 0 and writes no chunk.
    if (Read < kCopyChunkSize) break;
  }
  Reporter.Finish();
}

// Reads the head of a copy that starts at the position: true, with the level
// byte read, for a compressed copy; false, with the position back at the
// start, for an uncompressed one.
bool ReadCopyHead(TCopyEnd& Copy) {
  // In a stream the copy can start anywhere, so the way back is this position and not offset 0.
  const std::int64_t Start = Copy.Position();
  std::uint8_t Marker[kMarkerSize];
  // ReadSome and not ReadCopyBytes, because a plain copy may be shorter than 16 bytes. In a stream
  // the bytes read may then reach into what follows the copy, and the seek below gives them back.
  const std::int32_t Read = Copy.ReadSome(Marker, kMarkerSize);
  if (Read == kMarkerSize && std::memcmp(Marker, CompressionMarker().Bytes, kMarkerSize) == 0) {
    std::uint8_t Level = 0;
    // A full marker without a level byte is a copy cut short, while a level outside 1 to 9 is
    // damage; the two raise different codes.
    Copy.ReadCopyBytes(&Level, 1);
    if (Level < 1 || Level > 9) Fail(ORVANE_READERR, Copy.Name());
    return true;
  }
  Copy.Seek(Start, kFileSeekFromStart);
  return false;
}

// Reads the next chunk of a compressed copy and unpacks it into Unpacked.
// Remaining counts the copy file's bytes from the position to its end.
// Answers the chunk's stored size (length field included).
std::int64_t ReadChunk(const TEngineHooks& Hooks, TCopyEnd& Copy, std::int64_t& Remaining,
                       TBytes& Packed, TBytes& Unpacked) {
  if (Remaining < kLengthSize) Fail(ORVANE_WRITEERR, Copy.Name());
  std::uint8_t LengthBytes[kLengthSize];
  Copy.ReadCopyBytes(LengthBytes, kLengthSize);
  Remaining -= kLengthSize;
  const std::int32_t Length = GetLength(LengthBytes);
  // The range comes first, so a nonsense length counts as damage and cannot cause a huge
  // allocation. A valid length that passes the end means a cut file: 5,000 with 3,000 bytes
  // remaining raises ORVANE_WRITEERR.
  if (Length < 1 || Length > kMaxStoredChunkSize) Fail(ORVANE_READERR, Copy.Name());
  if (Length > Remaining) Fail(ORVANE_WRITEERR, Copy.Name());
  Packed.resize(static_cast<std::size_t>(Length));
  Copy.ReadCopyBytes(Packed.data(), Length);
  Remaining -= Length;
  Decompress(Hooks, Packed.data(), Packed.size(), Unpacked, kCopyChunkSize);
  // A length of 5,000 answers 5,004, the amount by which Remaining has gone down.
  return std::int64_t{Length} + kLengthSize;
}

// Restores (Target set) or passes over (Target null) the copy of Size bytes
// at the source's position.
void ReadStreamCopy(const TEngineHooks& Hooks, TCopyEnd& Source, std::int64_t Size,
                    TCopyEnd* Target, TProgressReporter* Reporter) {
  if (Size < 0) Fail(ORVANE_READERR, Source.Name());
  if (Reporter) Reporter->Start();
  const bool Compressed = ReadCopyHead(Source);
  if (Target) Target->Seek(0, kFileSeekFromStart);
  // Measured behind the head and up to the end of the whole stream, so it may include data that
  // follows this copy. The end of this copy comes from Size.
  std::int64_t Remaining = Source.Remaining();
  std::int64_t Done = 0;
  TBytes Packed, Unpacked;
  // With a Size of 0 no chunk is read, and the source stays behind the head, or at the start of a
  // plain copy.
  while (Done < Size) {
    // A Size of 150,000 expects chunks of 65,536, 65,536 and 18,928 bytes. For a plain copy this
    // limit also keeps the read from running into whatever follows in the stream.
    const auto Expected = static_cast<std::int32_t>(std::min<std::int64_t>(Size - Done, kCopyChunkSize));
    if (Compressed) {
      ReadChunk(Hooks, Source, Remaining, Packed, Unpacked);
      const std::size_t Got = Unpacked.size();
      // A last chunk (under 65,536 bytes) that comes early ends the copy short.
      if (Got < static_cast<std::size_t>(Expected) && Got > 0 && Got < kCopyChunkSize)
        Fail(ORVANE_WRITEERR, Source.Name());
      // What is left is damage: an empty chunk, or one longer than the rest. With 18,928 expected,
      // 10,000 was caught above as a short copy, while 65,536 fails here.
      if (Got != static_cast<std::size_t>(Expected)) Fail(ORVANE_READERR, Source.Name());
    } else {
      Unpacked.resize(static_cast<std::size_t>(Expected));
      const std::int32_t Read = Source.ReadSome(Unpacked.data(), Expected);
      // A short read is accepted and the loop asks for the rest; a read of 0 before Size is
      // reached means the stream has ended too early.
      if (Read < 1) Fail(ORVANE_WRITEERR, Source.Name());
      Unpacked.resize(static_cast<std::size_t>(Read));
    }
    // Without a target the chunks are still read, unpacked and measured, so skipping finds the
    // same damage as restoring.
    if (Target) Target->WriteAll(Unpacked.data(), static_cast<std::int32_t>(Unpacked.size()));
    Done += static_cast<std::int64_t>(Unpacked.size());
    if (Reporter) Reporter->Update(Done, Size);
  }
  if (Reporter) Reporter->Finish();
}

// Restores the whole backup file, from its start, into the target.
void ReadFileCopy(const TEngineHooks& Hooks, TCopyEnd& Backup, TCopyEnd& Target,
                  TProgressReporter& Reporter) {
  Reporter.Start();
  Backup.Seek(0, kFileSeekFromStart);
  // Taken before the head is read, so it covers the whole file, as a plain copy needs; the
  // compressed branch subtracts the head.
  std::int64_t Total = Backup.Remaining();
  const bool Compressed = ReadCopyHead(Backup);
  Target.Seek(0, kFileSeekFromStart);
  std::int64_t Done = 0;
  if (Compressed) {
    Total -= kCompressedCopyHeadSize;
    // The unpacked size is unknown here, so progress runs on stored bytes: ReadChunk lowers
    // Remaining while Done rises by the same amount towards Total.
    std::int64_t Remaining = Total;
    TBytes Packed, Unpacked;
    bool LastSeen = false;
    while (Remaining > 0) {
      const std::int64_t Stored = ReadChunk(Hooks, Backup, Remaining, Packed, Unpacked);
      // Every chunk but the last holds 65,536 bytes.
      if (LastSeen || Unpacked.empty()) Fail(ORVANE_READERR, Backup.Name());
      // A chunk below full size has to be the last. After chunks of 65,536 and 1,000 bytes, a
      // third one raises on the next pass, before it is written.
      LastSeen = Unpacked.size() < static_cast<std::size_t>(kCopyChunkSize);
      Target.WriteAll(Unpacked.data(), static_cast<std::int32_t>(Unpacked.size()));
      Done += Stored;
      Reporter.Update(Done, Total);
    }
  } else {
    TBytes Buffer(kCopyChunkSize);
    for (;;) {
      const std::int32_t Read = Backup.ReadSome(Buffer.data(), kCopyChunkSize);
      Target.WriteAll(Buffer.data(), Read);
      Done += Read;
      Reporter.Update(Done, Total);
      if (Read < kCopyChunkSize) break;
    }
  }
  Reporter.Finish();
}

}  // namespace

const TMD5Digest& CompressionMarker() {
  // Computed on the first call and then shared; C++ makes the initialisation of a local static
  // safe between threads.
  static const TMD5Digest Marker = [] {
    TMD5Digest Digest{};
    MD5DigestString("ORVANE_COMP", Digest);
    return Digest;
  }();
  return Marker;
}

// The target is not moved first, so the copy starts where the caller left the handle. The caller
// can append several copies this way.
std::int32_t BackupFileToStream(const TEngineHooks& Hooks, TBaseFile* SourceFile,
                                std::int32_t SourceHandle, std::uint16_t ProgressStep,
                                const TCopyProgress& Progress, std::uint8_t Level,
                                TBaseFile* TargetFile, std::int32_t TargetHandle) {
  TBaseFile& SourceObject = Checked(SourceFile);
  TBaseFile& TargetObject = Checked(TargetFile);
  // The table file is locked first here and in the other copies with two files; a different order
  // could deadlock two threads that copy between the same files.
  THandlesLock SourceLock(SourceObject);
  THandlesLock TargetLock(TargetObject);
  TCopyEnd Source(SourceObject, SourceHandle), Target(TargetObject, TargetHandle);
  TProgressReporter Reporter(Progress, Source.Name(), ProgressStep);
  WriteCopy(Hooks, Source, Target, Level, Reporter);
  return 0;
}

std::int32_t BackupFileToFile(const TEngineHooks& Hooks, TBaseFile* SourceFile,
                              std::int32_t SourceHandle, std::uint16_t ProgressStep,
                              const TCopyProgress& Progress, std::uint8_t Level,
                              TBaseFile* BackupFile, std::int32_t BackupHandle) {
  TBaseFile& SourceObject = Checked(SourceFile);
  TBaseFile& BackupObject = Checked(BackupFile);
  THandlesLock SourceLock(SourceObject);
  THandlesLock BackupLock(BackupObject);
  TCopyEnd Source(SourceObject, SourceHandle), Backup(BackupObject, BackupHandle);
  // Done under the lock, because handles of a physical file share one position and another user
  // could move it between this seek and the writes.
  Backup.Seek(0, kFileSeekFromStart);
  TProgressReporter Reporter(Progress, Source.Name(), ProgressStep);
  WriteCopy(Hooks, Source, Backup, Level, Reporter);
  return 0;
}

std::int32_t RestoreFileFromStream(const TEngineHooks& Hooks, TBaseFile* TargetFile,
                                   std::int32_t TargetHandle, std::uint16_t ProgressStep,
                                   const TCopyProgress& Progress, std::int64_t Size,
                                   TBaseFile* SourceFile, std::int32_t SourceHandle) {
  TBaseFile& TargetObject = Checked(TargetFile);
  TBaseFile& SourceObject = Checked(SourceFile);
  // The target is the table file here, so it is locked first although the data flows from the
  // source.
  THandlesLock TargetLock(TargetObject);
  THandlesLock SourceLock(SourceObject);
  TCopyEnd Target(TargetObject, TargetHandle), Source(SourceObject, SourceHandle);
  TProgressReporter Reporter(Progress, Target.Name(), ProgressStep);
  ReadStreamCopy(Hooks, Source, Size, &Target, &Reporter);
  return 0;
}

std::int32_t SkipFileInStream(const TEngineHooks& Hooks, TBaseFile* SourceFile,
                              std::int32_t SourceHandle, std::int64_t Size) {
  TBaseFile& SourceObject = Checked(SourceFile);
  THandlesLock SourceLock(SourceObject);
  TCopyEnd Source(SourceObject, SourceHandle);
  // No target means nothing is written, and no reporter means no progress calls.
  ReadStreamCopy(Hooks, Source, Size, nullptr, nullptr);
  return 0;
}

std::int32_t RestoreFileFromFile(const TEngineHooks& Hooks, TBaseFile* TargetFile,
                                 std::int32_t TargetHandle, std::uint16_t ProgressStep,
                                 const TCopyProgress& Progress, TBaseFile* BackupFile,
                                 std::int32_t BackupHandle) {
  TBaseFile& TargetObject = Checked(TargetFile);
  TBaseFile& BackupObject = Checked(BackupFile);
  THandlesLock TargetLock(TargetObject);
  THandlesLock BackupLock(BackupObject);
  TCopyEnd Target(TargetObject, TargetHandle), Backup(BackupObject, BackupHandle);
  TProgressReporter Reporter(Progress, Target.Name(), ProgressStep);
  // The backup is read from its start whatever its handle's position was.
  ReadFileCopy(Hooks, Backup, Target, Reporter);
  return 0;
}

namespace {

// Closes a handle of the open-file table when the scope ends.
class TTableHandle {
 public:
  TTableHandle(TDataEngine& Engine, bool InMemory) : Engine_(Engine), InMemory_(InMemory) {}
  ~TTableHandle() {
    // A failed open leaves a negative Handle and an unused object leaves 0; neither has anything
    // to close.
    if (File != nullptr && Handle > 0) Engine_.CloseFile(File, InMemory_, Handle);
  }
  TTableHandle(const TTableHandle&) = delete;
  TTableHandle& operator=(const TTableHandle&) = delete;

  TBaseFile* File = nullptr;
  std::int32_t Handle = 0;

 private:
  TDataEngine& Engine_;
  bool InMemory_;
};

}  // namespace

// The backup file is created or opened before any file lock is taken, so that
// the open-file table's lock always comes before a file object's lock.
std::int32_t BackupFile(TDataEngine& Engine, TBaseFile* SourceFile, std::int32_t SourceHandle,
                        std::uint16_t ProgressStep, const TCopyProgress& Progress,
                        std::uint8_t Level, std::string_view BackupName, bool InMemory) {
  // Done before CreateFile, which discards existing content: a call without a source must not cost
  // the old backup.
  Checked(SourceFile);
  // Lives longer than the locks, which BackupFileToFile releases before it returns or throws. The
  // handle is therefore closed with no file lock held by this copy.
  TTableHandle Backup(Engine, InMemory);
  Backup.Handle = Engine.CreateFile(BackupName, InMemory, {}, Backup.File);
  if (Backup.Handle < 0) return Backup.Handle;
  return BackupFileToFile(Engine.Hooks(), SourceFile, SourceHandle, ProgressStep, Progress, Level,
                          Backup.File, Backup.Handle);
}

std::int32_t RestoreFile(TDataEngine& Engine, TBaseFile* TargetFile, std::int32_t TargetHandle,
                         std::uint16_t ProgressStep, const TCopyProgress& Progress,
                         std::string_view BackupName, bool InMemory) {
  Checked(TargetFile);
  TTableHandle Backup(Engine, InMemory);
  TFileAccess access;
  Backup.Handle = Engine.OpenFile(BackupName, InMemory, {.ReadOnly = true, .Exclusive = true},
                                  access, Backup.File);
  // The negated code goes back to the caller before the target is touched.
  if (Backup.Handle < 0) return Backup.Handle;
  return RestoreFileFromFile(Engine.Hooks(), TargetFile, TargetHandle, ProgressStep, Progress,
                             Backup.File, Backup.Handle);
}

}  // namespace orvane
