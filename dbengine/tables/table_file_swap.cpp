/*
 * Replaces a table's files through renames inside one folder, with a small journal on disk that
 * tells a later run whether to go forward or back. SwapTableFiles plans the moves, writes the
 * journal, parks the old files, moves the new ones in and marks the journal as moved. Before that
 * mark a failure leads to UndoSwap, after it only FinishSwap runs. RecoverJournal makes the same
 * choice from the state byte it reads. Undo and finish look at which names exist rather than at a
 * progress count, so both can be repeated after stopping anywhere.
 */
#include "dbengine/tables/table_file_swap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "dbengine/core/crc32.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/os_files.h"

namespace orvane {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'S', 'W', 'A', 'P', '1'};
constexpr std::int64_t kStateOffset = 8;
constexpr std::uint8_t kMoving = 0;
constexpr std::uint8_t kMoved = 1;
// Holds for planning and decoding alike, so a swap that passes PlanSwap never writes a count that
// recovery refuses.
constexpr std::uint32_t kMaxEntries = 8;
// Bounds the buffer that recovery allocates from a file's size before anything in that file has
// been checked.
constexpr std::int64_t kMaxJournalSize = 1 << 20;
constexpr const char* kParkedSuffix = "~";

// One file of a swap as the journal keeps it.
struct TSwapFile {
  // These are names without the folder. An empty Source means the old file goes without a
  // successor, an empty Backup that it is deleted at the end.
  std::string Target;
  std::string Source;
  std::string Parked;
  std::string Backup;
  // Recorded before any move, because afterwards a file under Target could be the old or the new
  // one.
  bool HadTarget = false;
};

struct TSwapPlace {
  TDataEngine& Engine;
  std::string Folder;
  bool InMemory = false;
  std::string Location;

  std::string Path(const std::string& Name) const { return Folder + Name; }
  bool Exists(const std::string& Name) const { return Engine.FileExists(Path(Name), InMemory); }
  // 0, or the negated engine code of the failure.
  std::int32_t Rename(const std::string& From, const std::string& To) const {
    const std::int32_t result = Engine.RenameFile(Path(From), InMemory, Path(To));
    return result < 0 ? result : 0;
  }
  std::int32_t Delete(const std::string& Name) const {
    const std::int32_t result = Engine.DeleteFile(Path(Name), InMemory);
    return result < 0 ? result : 0;
  }
  [[noreturn]] void Raise(std::int32_t Result, const std::string& Name) const {
    EngineErrors().RaiseError(static_cast<std::uint16_t>(-Result),
                              {.DatabaseName = Location, .TableName = Name});
  }
  void RenameOrRaise(const std::string& From, const std::string& To) const {
    const std::int32_t result = Rename(From, To);
    if (result < 0) Raise(result, From);
  }
  void DeleteOrRaise(const std::string& Name) const {
    const std::int32_t result = Delete(Name);
    if (result < 0) Raise(result, Name);
  }
};

bool PlainName(const std::string& Name) {
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
  // count as control characters.
  const bool control = std::any_of(Name.begin(), Name.end(),
                                   [](char C) { return static_cast<unsigned char>(C) < 0x20; });
  // The size limit is what the journal's 16-bit length field can hold. Refusing the delimiter and
  // the dot names keeps a decoded name from leading out of the folder.
  return !Name.empty() && Name.size() <= 0xFFFF && !control && Name.find('/') == std::string::npos &&
         Name != "." && Name != "..";
}

void PutU16(std::vector<std::uint8_t>& Out, std::uint16_t V) {
  Out.push_back(static_cast<std::uint8_t>(V));
  Out.push_back(static_cast<std::uint8_t>(V >> 8));
}
void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}
void PutName(std::vector<std::uint8_t>& Out, const std::string& Name) {
  PutU16(Out, static_cast<std::uint16_t>(Name.size()));
  Out.insert(Out.end(), Name.begin(), Name.end());
}

// The check sum skips the state byte, which changes in place.
std::uint32_t JournalCrc(const std::vector<std::uint8_t>& Bytes, std::size_t End) {
  const auto state = static_cast<std::size_t>(kStateOffset);
  return Crc32(Crc32(0, Bytes.data(), state), Bytes.data() + state + 1, End - state - 1);
}

// One entry with Target "t.dat", Source "n.dat", Parked "t.dat~" and no Backup takes 7 + 7 + 8 + 2
// + 1 = 25 bytes. With the 13 bytes before it and the 4 of the check sum the journal is 42 bytes
// long.
std::vector<std::uint8_t> EncodeJournal(const std::vector<TSwapFile>& Files) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 8);
  out.push_back(kMoving);
  PutU32(out, static_cast<std::uint32_t>(Files.size()));
  for (const TSwapFile& file : Files) {
    PutName(out, file.Target);
    PutName(out, file.Source);
    PutName(out, file.Parked);
    PutName(out, file.Backup);
    out.push_back(file.HadTarget ? 1 : 0);
  }
  PutU32(out, JournalCrc(out, out.size()));
  return out;
}

// Reads a journal's bytes; false when it is not a complete, intact journal.
bool DecodeJournal(const std::vector<std::uint8_t>& Bytes, std::uint8_t& State,
                   std::vector<TSwapFile>& Files) {
  std::size_t at = 0;
  const auto take = [&](std::size_t Count) {
    // The position never passes the end, so this subtraction can't wrap, and comparing the
    // remainder avoids an overflow in at + Count.
    if (Bytes.size() - at < Count) return false;
    at += Count;
    return true;
  };
  const auto u16 = [&](std::uint16_t& V) {
    if (!take(2)) return false;
    V = static_cast<std::uint16_t>(Bytes[at - 2] | (Bytes[at - 1] << 8));
    return true;
  };
  const auto u32 = [&](std::uint32_t& V) {
    if (!take(4)) return false;
    V = 0;
    for (int i = 0; i < 4; ++i) V |= static_cast<std::uint32_t>(Bytes[at - 4 + i]) << (8 * i);
    return true;
  };
  const auto name = [&](std::string& V, bool Required) {
    std::uint16_t length = 0;
    if (!u16(length) || !take(length)) return false;
    V.assign(reinterpret_cast<const char*>(Bytes.data() + at - length), length);
    // Target and Parked must be present; Source and Backup may be empty, but a name that is there
    // must still be plain.
    return V.empty() ? !Required : PlainName(V);
  };
  if (!take(9) || std::memcmp(Bytes.data(), kMagic, 8) != 0) return false;
  State = Bytes[kStateOffset];
  if (State != kMoving && State != kMoved) return false;
  std::uint32_t count = 0;
  if (!u32(count) || count == 0 || count > kMaxEntries) return false;
  Files.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    TSwapFile file;
    if (!name(file.Target, true) || !name(file.Source, false) || !name(file.Parked, true) ||
        !name(file.Backup, false) || !take(1)) {
      return false;
    }
    file.HadTarget = Bytes[at - 1] == 1;
    Files.push_back(std::move(file));
  }
  const std::size_t end = at;
  std::uint32_t stored = 0;
  // Bytes after the check sum also make the journal invalid, so its length has to match exactly.
  if (!u32(stored) || at != Bytes.size()) return false;
  return stored == JournalCrc(Bytes, end);
}

bool WriteAt(TOSHandle Handle, const std::string& Path, std::int64_t Offset,
             const std::uint8_t* Data, std::size_t Size) {
  if (!FileOperationAllowed(TFileOperation::Write, Path)) return false;
  const auto count = static_cast<std::int32_t>(Size);
  // The flush is part of success: callers go on to rename files relying on these bytes having
  // reached the device.
  return OSWriteFileAt(Handle, Offset, Data, count) == count && OSFlushFile(Handle);
}

// Puts every file back where it was before the swap; idempotent, so a
// recovery can run it over any prefix of the moves.  Answers 0 or the first
// failure (the rest is still tried).  DropSources: the new files are deleted
// instead of moved back.
std::int32_t UndoSwap(const TSwapPlace& Place, const std::vector<TSwapFile>& Files,
                      bool DropSources, std::string& FailedName) {
  std::int32_t failure = 0;
  const auto note = [&](std::int32_t Result, const std::string& Name) {
    if (Result < 0 && failure == 0) {
      failure = Result;
      FailedName = Name;
    }
  };
  for (auto it = Files.rbegin(); it != Files.rend(); ++it) {
    const TSwapFile& file = *it;
    const bool parked = file.HadTarget && Place.Exists(file.Parked);
    // Target holds the new file when the old one is parked (or there was
    // none) and the new one has left its Source name.
    if (!file.Source.empty() && !Place.Exists(file.Source) && Place.Exists(file.Target) &&
        (parked || !file.HadTarget)) {
      note(Place.Rename(file.Target, file.Source), file.Target);
    }
    // Target is looked up again because the rename above may have failed; the old file must then
    // stay parked rather than land on the new one.
    if (parked && !Place.Exists(file.Target)) note(Place.Rename(file.Parked, file.Target), file.Parked);
  }
  // Recovery asks for this, as nobody is left to use the new files. A running swap does not, since
  // its caller still owns them.
  if (DropSources) {
    for (const TSwapFile& file : Files) {
      if (!file.Source.empty() && Place.Exists(file.Source)) {
        note(Place.Delete(file.Source), file.Source);
      }
    }
  }
  return failure;
}

// Step 5: the old files go, or become the backups.  Idempotent.
std::int32_t FinishSwap(const TSwapPlace& Place, const std::vector<TSwapFile>& Files,
                        std::string& FailedName) {
  std::int32_t failure = 0;
  for (const TSwapFile& file : Files) {
    // No parked file means there was no old one, or an earlier run has already dealt with it.
    if (!Place.Exists(file.Parked)) continue;
    std::int32_t result = 0;
    if (file.Backup.empty()) {
      result = Place.Delete(file.Parked);
    } else {
      // If the old backup can't be deleted, the rename is skipped and the old file keeps its
      // parked name for another try.
      if (Place.Exists(file.Backup)) result = Place.Delete(file.Backup);
      if (result == 0) result = Place.Rename(file.Parked, file.Backup);
    }
    if (result < 0 && failure == 0) {
      failure = result;
      FailedName = file.Parked;
    }
  }
  return failure;
}

std::string JournalName(const std::string& Table) { return Table + kTableSwapJournalExtension; }

// Finishes or undoes the journal Name of Folder; false when another swapper
// holds it.
bool RecoverJournal(const TSwapPlace& Place, const std::string& Name) {
  const std::string path = Place.Path(Name);
  const TOSHandle handle = OSOpenFile(path, {.Exclusive = true});
  // A sharing violation means a running swap or another recovery has the journal. A file that has
  // vanished since it was listed was handled by someone else. Both answer false; other failures
  // are raised.
  if (handle == kInvalidOSHandle) {
    if (OSLastError() == kOSSharingViolation) return false;
    if (!OSFileExists(path)) return false;
    Place.Raise(-static_cast<std::int32_t>(OSErrorToEngineError()), Name);
  }
  std::vector<std::uint8_t> bytes;
  const std::int64_t size = OSSeekFile(handle, kSeekFromEnd, 0);
  bool intact = false;
  std::uint8_t state = kMoving;
  std::vector<TSwapFile> files;
  if (size > 0 && size <= kMaxJournalSize) {
    bytes.resize(static_cast<std::size_t>(size));
    intact = OSReadFileAt(handle, 0, bytes.data(), static_cast<std::int32_t>(size)) == size &&
             DecodeJournal(bytes, state, files);
  }
  std::int32_t failure = 0;
  std::string failedName;
  // A journal that isn't intact moves no file and leaves failure at 0, so it goes straight to
  // deletion below.
  if (intact) {
    failure = state == kMoved ? FinishSwap(Place, files, failedName)
                              : UndoSwap(Place, files, true, failedName);
  }
  OSCloseFile(handle);
  // Raising here leaves the journal on disk, already closed, so that a later recovery can repeat
  // the work.
  if (failure < 0) Place.Raise(failure, failedName);
  // Every file is in place; only now may the journal go.
  OSSyncFolder(Place.Folder);
  if (FileOperationAllowed(TFileOperation::Delete, path)) OSDeleteFile(path);
  OSSyncFolder(Place.Folder);
  return true;
}

// The journal of a running swap, held open (and so out of every recovery)
// until the swap ends.
class TSwapJournal {
 public:
  TSwapJournal(const TSwapPlace& Place, const std::string& Table)
      : Place_(Place), Name_(JournalName(Table)), Path_(Place.Path(Name_)) {}
  // Closes the handle only; whether the file stays or goes is decided by Drop and Keep.
  ~TSwapJournal() {
    if (Handle_ != kInvalidOSHandle) OSCloseFile(Handle_);
  }
  TSwapJournal(const TSwapJournal&) = delete;
  TSwapJournal& operator=(const TSwapJournal&) = delete;

  void Write(const std::vector<TSwapFile>& Files) {
    // A journal left by a swap of this table that died goes first.
    if (OSFileExists(Path_)) RecoverJournal(Place_, Name_);
    Handle_ = OSCreateFile(Path_, {});
    if (Handle_ == kInvalidOSHandle) {
      Place_.Raise(-static_cast<std::int32_t>(OSErrorToEngineError()), Name_);
    }
    const std::vector<std::uint8_t> bytes = EncodeJournal(Files);
    // Syncing the folder makes the journal's own name durable. Without it a crash could leave
    // renamed files and no journal to explain them.
    if (!WriteAt(Handle_, Path_, 0, bytes.data(), bytes.size()) || !OSSyncFolder(Place_.Folder)) {
      Drop();
      RaiseWriteError();
    }
  }
  // The commit point: the new files stand under the table's names.
  void MarkMoved() {
    const std::uint8_t state = kMoved;
    // The order is essential: the renames must be durable before the state says so. Otherwise a
    // crash could leave "moved" on disk with renames lost, and recovery would then remove the
    // parked old files.
    if (!OSSyncFolder(Place_.Folder) || !WriteAt(Handle_, Path_, kStateOffset, &state, 1)) {
      RaiseWriteError();
    }
  }
  // Deletes the journal (its swap is over, or undone).
  void Drop() {
    OSCloseFile(Handle_);
    // Resetting the handle stops the destructor from closing it a second time.
    Handle_ = kInvalidOSHandle;
    if (FileOperationAllowed(TFileOperation::Delete, Path_)) OSDeleteFile(Path_);
    OSSyncFolder(Place_.Folder);
  }
  // Leaves the journal for the next recovery.
  void Keep() {
    // The handle must be closed, because recovery opens the journal exclusively and would pass
    // over one still held.
    OSCloseFile(Handle_);
    Handle_ = kInvalidOSHandle;
  }

 private:
  [[noreturn]] void RaiseWriteError() const {
    EngineErrors().RaiseError(ORVANE_WRITEERR, {.DatabaseName = Place_.Location, .TableName = Name_});
  }

  // Only a reference, so the place must outlive the journal; SwapTableFiles declares it first.
  const TSwapPlace& Place_;
  std::string Name_;
  std::string Path_;
  TOSHandle Handle_ = kInvalidOSHandle;
};

// Looks at files but changes none, so an error raised here needs no undoing.
std::vector<TSwapFile> PlanSwap(const TSwapPlace& Place, const TTableFileSwap& Swap) {
  if (Swap.Files.empty() || Swap.Files.size() > kMaxEntries || !PlainName(Swap.Table)) {
    EngineErrors().RaiseError(ORVANE_OSEACCES, {.DatabaseName = Place.Location, .TableName = Swap.Table});
  }
  std::vector<TSwapFile> files;
  for (const TTableFileSwapEntry& entry : Swap.Files) {
    TSwapFile file{.Target = entry.Target,
                   .Source = entry.Source,
                   .Parked = entry.Target + kParkedSuffix,
                   .Backup = entry.Backup};
    for (const std::string* name : {&file.Target, &file.Source, &file.Backup}) {
      if (!name->empty() && !PlainName(*name)) {
        EngineErrors().RaiseError(ORVANE_OSEACCES, {.DatabaseName = Place.Location, .TableName = *name});
      }
    }
    if (!file.Source.empty() && !Place.Exists(file.Source)) {
      Place.Raise(-static_cast<std::int32_t>(ORVANE_OSENOENT), file.Source);
    }
    file.HadTarget = Place.Exists(file.Target);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

void SwapTableFiles(TDataEngine& Engine, const TTableFileSwap& Swap) {
  const TSwapPlace place{Engine, Swap.Folder, Swap.InMemory, Swap.Location};
  std::vector<TSwapFile> files = PlanSwap(place, Swap);
  TSwapJournal journal(place, Swap.Table);
  // Stands before the try block because no file has moved yet; a failed write drops its own
  // journal.
  if (!Swap.InMemory) journal.Write(files);
  try {
    // A parked file left by an earlier swap is stale: the journal that knew
    // it has been recovered.
    for (const TSwapFile& file : files) {
      if (place.Exists(file.Parked)) place.DeleteOrRaise(file.Parked);
    }
    // All old files are parked before the first new one moves in, so old and new files never stand
    // together under the table's names.
    for (const TSwapFile& file : files) {
      if (file.HadTarget) place.RenameOrRaise(file.Target, file.Parked);
    }
    for (const TSwapFile& file : files) {
      if (!file.Source.empty()) place.RenameOrRaise(file.Source, file.Target);
    }
    if (!Swap.InMemory) journal.MarkMoved();
  } catch (...) {
    std::string failedName;
    // The new files go back to their Source names for the caller. The journal is dropped only when
    // everything is back; the first error is rethrown either way.
    if (UndoSwap(place, files, false, failedName) < 0) {
      // Left for the recovery when the folder is next opened.
      if (!Swap.InMemory) journal.Keep();
    } else if (!Swap.InMemory) {
      journal.Drop();
    }
    throw;
  }
  std::string failedName;
  // The new table already stands, so a failure is not reported. The kept journal says "moved",
  // which makes recovery run FinishSwap again.
  if (FinishSwap(place, files, failedName) < 0) {
    if (!Swap.InMemory) journal.Keep();
    return;
  }
  if (!Swap.InMemory) journal.Drop();
}

int RecoverTableFileSwaps(TDataEngine& Engine, const std::string& Folder,
                          const std::string& Location) {
  std::vector<std::string> names;
  OSListFiles(names, Folder + "*" + kTableSwapJournalExtension, true);
  const TSwapPlace place{Engine, Folder, false, Location};
  int handled = 0;
  for (const std::string& name : names) {
    // An error from one journal ends the loop, leaving the journals after it for the next call.
    // Damaged journals that were merely deleted count as handled; those held by another swapper
    // don't.
    if (RecoverJournal(place, name)) ++handled;
  }
  return handled;
}

}  // namespace orvane
