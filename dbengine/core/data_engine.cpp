/*
 * Keeps the process-wide state of the engine: the tables of physical and in-memory files, the
 * sessions, the custom functions and the layout of the lock offsets. A file name is first turned
 * into a key, and each table stays sorted by that key, so a failed search also yields the place to
 * insert. Each file table has its own recursive lock, held from the search to the end of the
 * change. File operations answer a negative code on failure instead of throwing when memory runs
 * out. Start computes the layout and loads the functions; Stop drops functions and files, while
 * sessions last until they are freed or the engine is destroyed.
 */
#include "dbengine/core/data_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/ordering_functions.h"
#include "dbengine/core/os_files.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/os_temp_files.h"
#include "dbengine/core/pattern_match.h"
#include "dbengine/core/short_string.h"
#include "dbengine/core/sorted_search.h"

namespace orvane {

namespace {

// Failures are negated system codes, so callers tell them from handles and from the success value
// 0 by the sign alone.
constexpr std::int32_t kNotFound = -static_cast<std::int32_t>(ORVANE_OSENOENT);
constexpr std::int32_t kAccessDenied = -static_cast<std::int32_t>(ORVANE_OSEACCES);
constexpr std::int32_t kNoMemory = -static_cast<std::int32_t>(ORVANE_OSENOMEM);
constexpr std::int32_t kInjectedFault = -static_cast<std::int32_t>(ORVANE_OSUNKNOWN);

constexpr std::int64_t kSmallLockTop = 4294967295LL;           // 2^32 - 1
constexpr std::int64_t kLargeLockTop = 9223372036854775807LL;  // 2^63 - 1

constexpr std::string_view kTableVersionTexts[] = {"1.00", "1.02", "1.04", "1.08",
                                                    "2.00", "3.00", "4.00"};

// Atomic because it can be read and replaced from different threads; it does not own the engine it
// points to.
std::atomic<TDataEngine*> gDataEngine{nullptr};

using TableGuard = std::lock_guard<std::recursive_mutex>;

// A spill file not yet on disk holds its content itself.
bool KeepsContentWhileClosed(const TBaseFile& File) {
  // Only a spill file can answer true. CloseIn asks this to decide whether dropping the closed
  // entry would lose the content.
  const auto* spill = dynamic_cast<const TSpillFile*>(&File);
  return spill != nullptr && !spill->Spilled();
}

// Memory-file names: trimmed, "\" read as "/".
std::string MemoryFileKey(std::string_view Name) {
  while (!Name.empty() && static_cast<unsigned char>(Name.front()) <= 32) Name.remove_prefix(1);
  while (!Name.empty() && static_cast<unsigned char>(Name.back()) <= 32) Name.remove_suffix(1);
  std::string key(Name);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

// This order must serve both searching and inserting, or the binary search would miss entries.
// Physical keys compare byte by byte, with the result reduced to -1, 0 or 1.
int CompareKeys(const std::string& EntryKey, const std::string& Key, bool InMemory) {
  if (InMemory) return CompareFileEntryName(EntryKey, Key);
  const int order = EntryKey.compare(Key);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

bool IsValidTableVersion(std::int32_t Code) { return Code >= 0 && Code <= kCurrentTableVersion; }

// The range test must precede the indexing, and the text array needs an entry for every code the
// test accepts. Code 3 gives "1.08"; an invalid code gives an empty text.
void TableVersionText(std::int32_t Code, std::string& Text) {
  Text = IsValidTableVersion(Code) ? std::string(kTableVersionTexts[Code]) : std::string();
}

TDataEngine* GetDataEngine() { return gDataEngine.load(); }

void SetDataEngine(TDataEngine* Engine) { gDataEngine.store(Engine); }

TDataEngine::TDataEngine() {
  SetEngineSignature(kDefaultEngineSignature);
  SessionFactory_ = [](TDataEngine& Engine) { return std::make_unique<TDataSession>(&Engine); };
}

// Files go first, through Stop, and then the sessions. The global pointer is cleared only if it
// still names this engine, so another engine registered meanwhile stays registered. The local
// variable is needed because a failed exchange overwrites the expected value.
TDataEngine::~TDataEngine() {
  Stop();
  FreeAllSessions();
  FreeLocales();
  TDataEngine* self = this;
  gDataEngine.compare_exchange_strong(self, nullptr);
}

// The digest is taken from the shortened signature, not from the argument, so text and digest
// always change together.
void TDataEngine::SetEngineSignature(std::string_view Signature) {
  EngineSignature_ = ToShortString(Signature);
  MD5DigestString(EngineSignature_, SignatureDigest_);
}

void TDataEngine::Start(std::string_view LockFileNameArg) {
  std::srand(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::chrono::system_clock::now().time_since_epoch().count()));
  SeparateCaseMapping = OSPlatformId() == 1 && OSVersion() == 40000;
  LockFileName = ToShortString(LockFileNameArg);

  // The whole layout hangs on LargeFileSupport, which must therefore be set before Start; a later
  // change has no effect on these values until Start runs again.
  const std::int64_t top = LargeFileSupport ? kLargeLockTop : kSmallLockTop;
  MaxTableFileSize = LargeFileSupport ? 128000000000LL : 4000000000LL;
  RecordLockAreaSize = LargeFileSupport ? 1000000000 : 200000000;
  LockFileTop = top;
  RecordLockTop = top;
  LockFileHeaderSize = 65535;
  TransLockSize = 4096;
  TableReadRegionSize = 65535;
  TableWriteRegionSize = 65535;
  TableRegionsSize = 4096LL * 65535;
  RecordLockArea = RecordLockAreaSize;
  // The offsets are counted down from the top. Without large files the top is 4294967295, so the
  // slots end at 4294901760 and the read and write tops lie 4096 lower, at 4294897664.
  TableSlotTop = LockFileTop - 65535;
  TableReadTop = TableSlotTop - 4096;
  TableWriteTop = TableSlotTop - 4096;
  // The semaphores lie below the whole record lock area: 4294967295 - 200000000 = 4094967295
  // without large files.
  SemaphoreLockTop = RecordLockTop - RecordLockAreaSize;
  SemaphoreLockCount = 1024;

  // The functions provider hook has to be registered by now, as Start is where the engine asks for
  // the custom functions.
  LoadCustomFunctions();
  // The private temporary folders of engine processes that ended.
  OSRemoveLeftPrivateFolders();
  // Set last, so an exception from an earlier step does not mark the engine active.
  Active_ = true;
}

// Runs again from the destructor, so it has to tolerate an engine that is already stopped. Each
// block releases its lock before the next one is taken, which avoids any order between the two
// locks. Sessions are left alone.
void TDataEngine::Stop() {
  FreeCustomFunctions();
  {
    TableGuard guard(PhysicalFilesLock_);
    FreePhysicalFiles();
  }
  {
    TableGuard guard(MemoryFilesLock_);
    FreeMemoryFiles();
  }
  Active_ = false;
}

// Errors.

void TDataEngine::RaiseError(std::uint16_t Code, const TErrorTexts& Texts, std::uint32_t Line,
                             std::uint32_t Column) {
  EngineErrors().RaiseError(Code, Texts, Line, Column);
}

void TDataEngine::RaiseError(std::uint16_t Code,
                             const std::array<std::string_view, TErrorContext::kTextCount>& Texts,
                             std::uint32_t Line, std::uint32_t Column) {
  EngineErrors().RaiseError(Code, Texts, Line, Column);
}

// The error state lives in the object that EngineErrors() returns; the engine's error methods only
// forward to it and keep nothing themselves.
std::uint16_t TDataEngine::SetLastOSError() { return EngineErrors().SetLastOSError(); }

std::uint32_t TDataEngine::LastOSError() const { return EngineErrors().LastOSError(); }

std::string TDataEngine::GetErrorMessage(std::uint16_t Code) const {
  return EngineErrors().GetErrorMessage(Code);
}

const TErrorContext& TDataEngine::ErrorContext() const { return EngineErrors().ErrorContext(); }

void TDataEngine::LockErrors() { EngineErrors().LockErrors(); }

void TDataEngine::UnlockErrors() { EngineErrors().UnlockErrors(); }

// Open-file tables.

std::string TDataEngine::FileTableKey(std::string_view Name, bool InMemory) {
  return InMemory ? MemoryFileKey(Name) : CanonicalFileName(Name);
}

// Runs with the table's lock held by the caller. When the key is absent, Index is the position at
// which inserting it keeps the table sorted; CreateIn, OpenKeyedFile and RenameFile rely on that.
template <typename TFile>
bool TDataEngine::FindIn(const std::vector<std::unique_ptr<TFile>>& Table, const std::string& Key,
                         bool InMemory, int& Index) {
  return FindSorted(
      Table.size(), [&](std::size_t i) { return CompareKeys(Table[i]->FileName(), Key, InMemory); }, Index);
}

// The lock is released on return, so Index describes the table only until its next change.
bool TDataEngine::FindFile(std::string_view Name, bool InMemory, int& Index) {
  const std::string key = FileTableKey(Name, InMemory);
  if (InMemory) {
    TableGuard guard(MemoryFilesLock_);
    return FindIn(MemoryFiles_, key, true, Index);
  }
  TableGuard guard(PhysicalFilesLock_);
  return FindIn(PhysicalFiles_, key, false, Index);
}

bool TDataEngine::FileExists(std::string_view Name, bool InMemory) {
  return KeyedFileExists(FileTableKey(Name, InMemory), InMemory);
}

// A memory file exists only as a table entry. A physical file counts when it is in the table,
// which also covers a spill file with nothing on disk yet; otherwise the system is asked, after
// the lock has been released.
bool TDataEngine::KeyedFileExists(const std::string& Key, bool InMemory) {
  // The key serves both the table and the system.
  int index = 0;
  if (InMemory) {
    TableGuard guard(MemoryFilesLock_);
    return FindIn(MemoryFiles_, Key, true, index);
  }
  {
    TableGuard guard(PhysicalFilesLock_);
    if (FindIn(PhysicalFiles_, Key, false, index)) return true;
  }
  return OSFileExists(Key);
}

std::size_t TDataEngine::FileCount(bool InMemory) {
  if (InMemory) {
    TableGuard guard(MemoryFilesLock_);
    return MemoryFiles_.size();
  }
  TableGuard guard(PhysicalFilesLock_);
  return PhysicalFiles_.size();
}

template <typename TFile>
std::int32_t TDataEngine::CreateIn(std::vector<std::unique_ptr<TFile>>& Table,
                                   const std::string& Key, bool InMemory,
                                   const TFileOptions& Options, TBaseFile*& File) {
  int index = 0;
  // A closed entry can still be in the table, as a memory file or as a spill file holding its
  // content. It is reused with the new options, while one that is open anywhere refuses the
  // creation.
  if (FindIn(Table, Key, InMemory, index)) {
    TFile* found = Table[static_cast<std::size_t>(index)].get();
    if (found->OpenCount() > 0) return kAccessDenied;
    found->SetExclusive(true);
    found->SetTemporary(Options.Temporary);
    found->SetHidden(Options.Hidden);
    found->SetCreateNew(Options.CreateNew);
    File = found;
    return found->CreateFile();
  }
  std::unique_ptr<TFile> created;
  // Only physical files created with CreateNew become spill files, with TemporaryFileMemory handed
  // to them. The test is made at compile time because a TSpillFile can't be stored in the memory
  // table's element type.
  if constexpr (std::is_same_v<TFile, TPhysicalFile>) {
    if (Options.CreateNew) created = std::make_unique<TSpillFile>(this, Key, TemporaryFileMemory);
  }
  if (created == nullptr) created = std::make_unique<TFile>(this, Key);
  created->SetExclusive(true);
  created->SetTemporary(Options.Temporary);
  created->SetHidden(Options.Hidden);
  created->SetCreateNew(Options.CreateNew);
  const std::int32_t handle = created->CreateFile();
  // A failed file never enters the table: the unique pointer destroys it here. On success File
  // stays valid after the insertion, because the table moves the owning pointers and not the file
  // objects.
  if (handle < 0) return handle;
  File = created.get();
  Table.insert(Table.begin() + index, std::move(created));
  return handle;
}

std::int32_t TDataEngine::CreateFile(std::string_view Name, bool InMemory,
                                     const TFileOptions& Options, TBaseFile*& File) {
  File = nullptr;
  try {
    const std::string key = FileTableKey(Name, InMemory);
    if (key.empty()) return kNotFound;
    if (InMemory) {
      TableGuard guard(MemoryFilesLock_);
      return CreateIn(MemoryFiles_, key, true, Options, File);
    }
    TableGuard guard(PhysicalFilesLock_);
    return CreateIn(PhysicalFiles_, key, false, Options, File);
  } catch (const std::bad_alloc&) {
    // File may already point to the new object when the insertion runs out of memory, and that
    // object is destroyed on the way out, so the pointer must be cleared.
    File = nullptr;
    return kNoMemory;
  }
}

std::int32_t TDataEngine::OpenFile(std::string_view Name, bool InMemory,
                                   const TFileOptions& Options, TFileAccess& Access,
                                   TBaseFile*& File) {
  File = nullptr;
  Access = {.ReadOnly = Options.ReadOnly, .ReadOnlyAttribute = false};
  try {
    // This handler is for building the key; OpenKeyedFile catches its own allocation failures.
    return OpenKeyedFile(FileTableKey(Name, InMemory), InMemory, Options, Access, File);
  } catch (const std::bad_alloc&) {
    File = nullptr;
    return kNoMemory;
  }
}

// Takes a key already made by FileTableKey and does not normalize it again. The lock is held
// across search, system open and insertion, so two threads opening the same file can't both add an
// entry.
std::int32_t TDataEngine::OpenKeyedFile(const std::string& Key, bool InMemory,
                                        const TFileOptions& Options, TFileAccess& Access,
                                        TBaseFile*& File) {
  File = nullptr;
  Access = {.ReadOnly = Options.ReadOnly, .ReadOnlyAttribute = false};
  try {
    if (Key.empty()) return kNotFound;
    std::recursive_mutex& lock = InMemory ? MemoryFilesLock_ : PhysicalFilesLock_;
    TableGuard guard(lock);
    int index = 0;
    TBaseFile* found = nullptr;
    if (InMemory) {
      if (FindIn(MemoryFiles_, Key, true, index)) found = MemoryFiles_[static_cast<std::size_t>(index)].get();
    } else {
      if (FindIn(PhysicalFiles_, Key, false, index)) found = PhysicalFiles_[static_cast<std::size_t>(index)].get();
    }

    if (found != nullptr) {
      // The first opener fixes the sharing mode and the flags. Later openers join only if neither
      // side wants exclusive use: after a shared open, a second one with Exclusive set gets
      // kAccessDenied, and so does any opener after an exclusive one.
      if (found->OpenCount() == 0) {
        found->SetExclusive(Options.Exclusive);
        found->SetTemporary(Options.Temporary);
        found->SetHidden(Options.Hidden);
      } else if (found->Exclusive() || Options.Exclusive) {
        return kAccessDenied;
      }
      found->SetReadOnly(Options.ReadOnly);
      const std::int32_t handle = found->OpenFile();
      if (handle < 0) return handle;
      // The rights are read back from the file after opening, so the caller learns what it got and
      // not what it asked for.
      Access.ReadOnly = found->ReadOnly();
      // A later opener of a physical file shares the first opener's system
      // handle: when that one can't write, neither can this opener.
      if (!InMemory && static_cast<TPhysicalFile*>(found)->OpenedReadOnly()) Access.ReadOnly = true;
      Access.ReadOnlyAttribute = found->ReadOnlyAttribute();
      File = found;
      return handle;
    }

    // Opening never creates a memory file; only CreateFile does that.
    if (InMemory) return kNotFound;
    auto opened = std::make_unique<TPhysicalFile>(this, Key);
    opened->SetExclusive(Options.Exclusive);
    opened->SetTemporary(Options.Temporary);
    opened->SetHidden(Options.Hidden);
    opened->SetReadOnly(Options.ReadOnly);
    const std::int32_t handle = opened->OpenFile();
    if (handle < 0) return handle;
    Access.ReadOnly = opened->ReadOnly();
    Access.ReadOnlyAttribute = opened->ReadOnlyAttribute();
    File = opened.get();
    // The index of the failed search is still the right place, as the lock has been held since.
    PhysicalFiles_.insert(PhysicalFiles_.begin() + index, std::move(opened));
    return handle;
  } catch (const std::bad_alloc&) {
    File = nullptr;
    return kNoMemory;
  }
}

template <typename TFile>
std::int32_t TDataEngine::CloseIn(std::vector<std::unique_ptr<TFile>>& Table, TBaseFile* File,
                                  bool InMemory, std::int32_t Handle) {
  // The search compares addresses only, so File is not dereferenced unless the table still owns
  // it. It is linear because the table is sorted by key and not by address.
  const auto it = std::find_if(Table.begin(), Table.end(),
                               [File](const std::unique_ptr<TFile>& Entry) { return Entry.get() == File; });
  if (it == Table.end() || (*it)->OpenCount() == 0) return kNotFound;
  (*it)->CloseFile(Handle);
  // Nothing more happens until the last opener closes. Then a temporary file is deleted and
  // dropped, a physical one is dropped, and a memory file or unspilled spill file stays for the
  // next open. Dropping destroys the object, so the caller's pointer ends with it.
  if ((*it)->OpenCount() > 0) return 0;
  if ((*it)->Temporary()) {
    (*it)->DeleteFile();
    Table.erase(it);
  } else if (!InMemory && !KeepsContentWhileClosed(**it)) {
    Table.erase(it);
  }
  return 0;
}

std::int32_t TDataEngine::CloseFile(TBaseFile* File, bool InMemory, std::int32_t Handle) {
  if (File == nullptr) return kNotFound;
  if (InMemory) {
    TableGuard guard(MemoryFilesLock_);
    return CloseIn(MemoryFiles_, File, true, Handle);
  }
  TableGuard guard(PhysicalFilesLock_);
  return CloseIn(PhysicalFiles_, File, false, Handle);
}

std::int32_t TDataEngine::RenameFile(std::string_view OldName, bool InMemory,
                                     std::string_view NewName) {
  try {
    // The fault check sees the name as the caller wrote it, before it becomes a key, and a refusal
    // leaves table and file untouched.
    if (!FileOperationAllowed(TFileOperation::Rename, OldName)) return kInjectedFault;
    const std::string oldKey = FileTableKey(OldName, InMemory);
    const std::string newKey = FileTableKey(NewName, InMemory);
    if (oldKey.empty() || newKey.empty()) return kNotFound;
    std::recursive_mutex& lock = InMemory ? MemoryFilesLock_ : PhysicalFilesLock_;
    TableGuard guard(lock);

    // Generic so that one body serves both tables, whose element types differ. The caller's guard
    // covers it.
    const auto rename = [&](auto& Table) -> std::int32_t {
      int newIndex = 0;
      // A new name already in the table is refused even when that entry is closed, since two
      // entries with one key would break the search. Renaming a listed file to its own key is
      // refused for the same reason.
      if (FindIn(Table, newKey, InMemory, newIndex)) return kAccessDenied;
      int oldIndex = 0;
      if (!FindIn(Table, oldKey, InMemory, oldIndex)) {
        if (InMemory) return kNotFound;
        // A physical file that nobody has open usually has no entry, so a temporary object does
        // the renaming and is then discarded.
        TPhysicalFile scratch(this, oldKey);
        return scratch.RenameFile(newKey);
      }
      auto& entry = Table[static_cast<std::size_t>(oldIndex)];
      if (entry->OpenCount() > 0) return kAccessDenied;
      const std::int32_t result = entry->RenameFile(newKey);
      if (result < 0) return result;
      // Ownership is taken out before the erase, which would otherwise destroy the file. The place
      // is searched anew because the removal shifts positions: renaming "a" to "e" among "a", "c",
      // "d" first finds index 3, but after the removal the right index is 2.
      auto moved = std::move(entry);
      Table.erase(Table.begin() + oldIndex);
      int insertAt = 0;
      FindIn(Table, newKey, InMemory, insertAt);
      Table.insert(Table.begin() + insertAt, std::move(moved));
      return result;
    };
    return InMemory ? rename(MemoryFiles_) : rename(PhysicalFiles_);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

std::int32_t TDataEngine::DeleteFile(std::string_view Name, bool InMemory) {
  try {
    if (!FileOperationAllowed(TFileOperation::Delete, Name)) return kInjectedFault;
    const std::string key = FileTableKey(Name, InMemory);
    if (key.empty()) return kNotFound;
    std::recursive_mutex& lock = InMemory ? MemoryFilesLock_ : PhysicalFilesLock_;
    TableGuard guard(lock);

    // Follows the same pattern as the renaming: unlisted physical files go through a temporary
    // object, and open files are refused. Only a closed entry is deleted, and its object is
    // destroyed with the entry.
    const auto remove = [&](auto& Table) -> std::int32_t {
      int index = 0;
      if (!FindIn(Table, key, InMemory, index)) {
        if (InMemory) return kNotFound;
        TPhysicalFile scratch(this, key);
        return scratch.DeleteFile();
      }
      auto& entry = Table[static_cast<std::size_t>(index)];
      if (entry->OpenCount() > 0) return kAccessDenied;
      const std::int32_t result = entry->DeleteFile();
      Table.erase(Table.begin() + index);
      return result;
    };
    return InMemory ? remove(MemoryFiles_) : remove(PhysicalFiles_);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

void TDataEngine::ListFiles(bool InMemory, std::string_view Pattern, std::vector<std::string>& List,
                            bool KeepExtensions) {
  List.clear();
  // The pattern is normalized like a memory-file key, so that "\" in it matches the "/" in the
  // stored names.
  std::string pattern = MemoryFileKey(Pattern);
  if (!InMemory) {
    OSListFiles(List, pattern, KeepExtensions);
    return;
  }
  TableGuard guard(MemoryFilesLock_);
  for (const auto& file : MemoryFiles_) {
    const std::string& name = file->FileName();
    // The pattern is matched against the whole stored name, but only the part after the last "/"
    // is listed. Files "x/a.dat" and "y/a.dat" can therefore both appear as "a.dat".
    if (!MatchWildcard(name, pattern, false, std::string_view(), false)) continue;
    const std::size_t slash = name.rfind('/');
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    List.push_back(KeepExtensions ? leaf : StripFileExt(leaf, std::string_view()));
  }
}

// Destroys open files as well, so every pointer handed out for this table becomes invalid. It
// takes no lock; Stop holds the table's lock around the call.
void TDataEngine::FreePhysicalFiles() { PhysicalFiles_.clear(); }

void TDataEngine::FreeMemoryFiles() { MemoryFiles_.clear(); }

// Sessions.

TDataSession* TDataEngine::CreateSession() {
  // The factory runs under this lock, which is not recursive, so it must not call back into the
  // engine's session methods. A null result is passed on to the caller and not stored.
  std::lock_guard<std::mutex> guard(SessionsLock_);
  std::unique_ptr<TDataSession> session = SessionFactory_(*this);
  TDataSession* result = session.get();
  if (result != nullptr) Sessions_.push_back(std::move(session));
  return result;
}

void TDataEngine::FreeSession(TDataSession* Session) {
  std::unique_ptr<TDataSession> freed;
  std::lock_guard<std::mutex> guard(SessionsLock_);
  const auto it = std::find_if(Sessions_.begin(), Sessions_.end(),
                               [Session](const auto& Entry) { return Entry.get() == Session; });
  // A null, foreign or already freed session is ignored. A known one is destroyed by the reset
  // below while the lock is still held, so its destructor must not call the engine's session
  // methods.
  if (it == Sessions_.end()) return;
  freed = std::move(*it);
  Sessions_.erase(it);
  freed.reset();
}

void TDataEngine::FreeAllSessions() {
  // Sessions are destroyed one at a time, the newest first, all under the lock.
  std::lock_guard<std::mutex> guard(SessionsLock_);
  while (!Sessions_.empty()) Sessions_.pop_back();
}

std::size_t TDataEngine::SessionCount() {
  std::lock_guard<std::mutex> guard(SessionsLock_);
  return Sessions_.size();
}

// Custom functions and hooks.

void TDataEngine::LoadCustomFunctions() {
  // Without a provider the present list stays as it is; with one it is replaced entirely.
  if (!Hooks_.OnFunctionsProvider) return;
  CustomFunctions_.clear();
  Hooks_.OnFunctionsProvider(CustomFunctions_, kMaxCustomFunctions);
  // The provider is told the limit but not relied on to keep it, so surplus functions are cut off.
  // Names and argument counts are limited likewise: a name of 200 characters keeps its first 128.
  if (CustomFunctions_.size() > kMaxCustomFunctions) CustomFunctions_.resize(kMaxCustomFunctions);
  for (TCustomFunctionDescription& function : CustomFunctions_) {
    if (function.Name.size() > 128) function.Name.resize(128);
    if (function.ArgumentCount > kMaxCustomFunctionArguments) {
      function.ArgumentCount = kMaxCustomFunctionArguments;
    }
  }
}

// The first match wins when names repeat. The pointer refers into the list and is valid only until
// the functions are loaded again or freed.
const TCustomFunctionDescription* TDataEngine::FindCustomFunction(std::string_view Name) const {
  for (const TCustomFunctionDescription& function : CustomFunctions_) {
    if (AnsiCompareTextShort(function.Name, Name) == 0) return &function;
  }
  return nullptr;
}

void TDataEngine::DoCustomFunction(std::string_view Name, std::uint16_t ArgumentCount,
                                   std::optional<std::vector<std::uint8_t>>& Result,
                                   std::uint8_t ResultType, const std::uint8_t* Values,
                                   std::uint16_t MaxCount,
                                   const TFieldDescriptor* ArgumentDescriptors) {
  // Cleared first so that without a hook, or with one that sets nothing, the caller sees an empty
  // result and not an earlier value.
  Result.reset();
  if (Hooks_.OnCustomFunction) {
    Hooks_.OnCustomFunction(Name, ArgumentCount, Result, ResultType, Values, MaxCount,
                            ArgumentDescriptors);
  }
}

namespace {

// Marks Session as inside a trigger for the guard's life; the mark is cleared
// afterwards unless it was set before.
class TInTriggerMark {
 public:
  // Accepts a null session, for which the guard does nothing. The old mark is read before it is
  // set; with nested triggers the inner guard finds it set and leaves it, and only the outermost
  // one clears it.
  explicit TInTriggerMark(TDataSession* Session)
      : Session_(Session), WasSet_(Session != nullptr && Session->InTrigger()) {
    if (Session_ != nullptr) Session_->SetInTrigger(true);
  }
  ~TInTriggerMark() {
    if (Session_ != nullptr && !WasSet_) Session_->SetInTrigger(false);
  }
  // Not copyable, because a copy's destructor would clear the mark while the trigger is still
  // running.
  TInTriggerMark(const TInTriggerMark&) = delete;
  TInTriggerMark& operator=(const TInTriggerMark&) = delete;

 private:
  TDataSession* Session_;
  bool WasSet_;
};

}  // namespace

void TDataEngine::DoTrigger(TTriggerKind Kind, TDataSession* Session, std::uint8_t* OldRecord,
                            std::uint8_t* NewRecord, std::int64_t RecordNo, TDataCursor* Cursor,
                            std::string_view Directory) {
  // Checked before the guard is made, so without a hook the session's mark is not touched. The
  // guard also restores the mark when the hook throws, and the exception passes on to the caller.
  if (!Hooks_.OnTrigger) return;
  TInTriggerMark mark(Session);
  Hooks_.OnTrigger(Kind, Session, OldRecord, NewRecord, RecordNo, Cursor, Directory);
}

void TDataEngine::DoTriggerError(TTriggerErrorKind Kind, TDataSession* Session,
                                 TTriggerErrorAction& Action, const std::exception& Error,
                                 std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                                 std::int64_t RecordNo, TDataCursor* Cursor,
                                 std::string_view Directory) {
  // Without a hook Action keeps the value the caller gave it, so the caller must set a default
  // before the call.
  if (!Hooks_.OnTriggerError) return;
  TInTriggerMark mark(Session);
  Hooks_.OnTriggerError(Kind, Session, Action, Error, OldRecord, NewRecord, RecordNo, Cursor,
                        Directory);
}

}  // namespace orvane
