/*
 * Connects one opener to a shared file of the engine's open-file table and turns the negative or
 * short answers of the layers below into engine exceptions. Open or CreateFile stores the shared
 * file and this opener's handle number; transfers, seeks and copies then pass both down, and Close
 * gives the handle back. Region locks, flushes and the handle lock act on the shared file without
 * the handle number. Copies to or from a named backup borrow a second handle for the length of the
 * call. Writes ask the test hooks before they touch the file.
 */
#include "dbengine/core/engine_file.h"

#include <cstdlib>
#include <utility>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/quietly.h"

namespace orvane {

namespace {

// A function-local static is built on first use, so the hook can be set or asked during static
// initialization in any order.
TWriteFaultHook& WriteFaultHook() {
  static TWriteFaultHook hook;
  return hook;
}

// Holds a file object's handle lock for a scope.
class THandleGuard {
 public:
  // A null file is accepted and makes both ends of the guard do nothing.
  explicit THandleGuard(TBaseFile* File) : File_(File) {
    if (File_ != nullptr) File_->LockHandles();
  }
  ~THandleGuard() {
    if (File_ != nullptr) File_->UnlockHandles();
  }
  THandleGuard(const THandleGuard&) = delete;
  THandleGuard& operator=(const THandleGuard&) = delete;

 private:
  TBaseFile* File_;
};

// A handle of the open-file table that is closed again when the scope ends.
class TScopedTableFile {
 public:
  TScopedTableFile(TDataEngine* Engine, bool InMemory) : Engine_(Engine), InMemory_(InMemory) {}
  // Closes only when both members are set. Callers store Handle after checking the result, so a
  // failed open leaves it at 0 and nothing is closed, while an exception during the copy still
  // gives the handle back.
  ~TScopedTableFile() {
    if (File != nullptr && Handle > 0) Engine_->CloseFile(File, InMemory_, Handle);
  }
  TScopedTableFile(const TScopedTableFile&) = delete;
  TScopedTableFile& operator=(const TScopedTableFile&) = delete;

  TBaseFile* File = nullptr;
  std::int32_t Handle = 0;

 private:
  TDataEngine* Engine_;
  bool InMemory_;
};

}  // namespace

TEngineFile::TEngineFile(TDataEngine* Engine) : Engine_(Engine) {}

// Runs this class's Close even for a derived object, whose own part is already destroyed here; a
// derived class with extra closing work must do it in its own destructor.
TEngineFile::~TEngineFile() {
  if (Opened) {
    // A destructor never raises; the open-file table keeps its own state.
    Quietly([&] { TEngineFile::Close(); });
  }
}

std::string TEngineFile::GetFileName() const { return FileName; }

std::string TEngineFile::GetErrorDatabaseName() const { return {}; }

void TEngineFile::RaiseError(std::uint16_t Code) const {
  // The error texts are string views, so these strings have to stay alive until the raise has
  // copied them into the error context.
  const std::string table = GetFileName();
  const std::string database = GetErrorDatabaseName();
  if (Engine_ != nullptr) Engine_->RaiseError(Code, {.DatabaseName = database, .TableName = table});
  EngineErrors().RaiseError(Code, {.DatabaseName = database, .TableName = table});
}

// Zero and positive results pass, since a positive one is a handle number; -11013 raises 11013.
void TEngineFile::CheckResult(std::int32_t Result) const {
  if (Result < 0) RaiseError(static_cast<std::uint16_t>(std::abs(Result)));
}

bool TEngineFile::FileExists() const {
  return Engine_ != nullptr && Engine_->FileExists(FileName, InMemory);
}

void TEngineFile::Open() {
  // The name is resolved once, for the check and for the open.
  const std::string key = TDataEngine::FileTableKey(FileName, InMemory);
  if (Engine_ == nullptr || !Engine_->KeyedFileExists(key, InMemory)) RaiseError(ORVANE_OSENOENT);
  ReadOnlyAttribute = false;
  TBaseFile* file = nullptr;
  TFileAccess access;
  const std::int32_t result = Engine_->OpenKeyedFile(
      key, InMemory,
      {.ReadOnly = ReadOnly, .Exclusive = Exclusive, .Temporary = Temporary, .Hidden = Hidden},
      access, file);
  // Both flags are taken over before the result is checked, so a failed open overwrites them too.
  // ReadOnly goes in as the request and comes back as the access granted.
  ReadOnly = access.ReadOnly;
  ReadOnlyAttribute = access.ReadOnlyAttribute;
  CheckResult(result);
  if (file == nullptr) RaiseError(ORVANE_OSENOENT);
  // Set only after both checks, so an open that raises does not mark the object as opened.
  File_ = file;
  Handle_ = result;
  Opened = true;
}

void TEngineFile::CreateFile() {
  if (Engine_ == nullptr) RaiseError(ORVANE_OSENOENT);
  TBaseFile* file = nullptr;
  const std::int32_t result =
      Engine_->CreateFile(FileName, InMemory, {.Temporary = Temporary, .Hidden = Hidden, .CreateNew = CreateNew}, file);
  CheckResult(result);
  if (file == nullptr) RaiseError(ORVANE_OSENOENT);
  File_ = file;
  Handle_ = result;
  Opened = true;
}

// May be called repeatedly: the first call clears the handle, and later ones find nothing to give
// back.
void TEngineFile::Close() {
  if (Handle_ > 0 && File_ != nullptr && Engine_ != nullptr) {
    Engine_->CloseFile(File_, InMemory, Handle_);
  }
  File_ = nullptr;
  Handle_ = 0;
  Opened = false;
}

void TEngineFile::Delete() {
  if (Engine_ == nullptr) RaiseError(ORVANE_OSENOENT);
  CheckResult(Engine_->DeleteFile(FileName, InMemory));
}

void TEngineFile::Rename(std::string_view NewName) {
  if (Engine_ == nullptr) RaiseError(ORVANE_OSENOENT);
  CheckResult(Engine_->RenameFile(FileName, InMemory, NewName));
  // The name changes only after the rename succeeded, so a failure is reported under the old name,
  // which is still the valid one.
  FileName = std::string(NewName);
}

void TEngineFile::BackupToFile(std::string_view BackupName, std::uint8_t Compression,
                               std::uint16_t ProgressStep, const TCopyProgress& Callback) {
  if (File_ == nullptr) RaiseError(ORVANE_READERR);
  TScopedTableFile backup(Engine_, InMemory);
  const std::int32_t handle = Engine_->CreateFile(BackupName, InMemory, {}, backup.File);
  CheckResult(handle);
  backup.Handle = handle;
  if (backup.File == nullptr) RaiseError(ORVANE_OSENOENT);
  // Engine_ needs no check here: File_ is set only by Open and CreateFile, and both raise without
  // an engine.
  CheckResult(BackupFileToFile(Engine_->Hooks(), File_, Handle_, ProgressStep, Callback,
                               Compression, backup.File, backup.Handle));
}

void TEngineFile::RestoreFromFile(std::string_view BackupName, std::uint16_t ProgressStep,
                                  const TCopyProgress& Callback) {
  if (File_ == nullptr) RaiseError(ORVANE_WRITEERR);
  TScopedTableFile backup(Engine_, InMemory);
  TFileAccess access;
  // Exclusive access keeps other openers away from the backup while it is read; if one already
  // holds it, the restore fails before this file is touched.
  const std::int32_t handle = Engine_->OpenFile(
      BackupName, InMemory, {.ReadOnly = true, .Exclusive = true}, access, backup.File);
  CheckResult(handle);
  backup.Handle = handle;
  if (backup.File == nullptr) RaiseError(ORVANE_OSENOENT);
  CheckResult(RestoreFileFromFile(Engine_->Hooks(), File_, Handle_, ProgressStep, Callback,
                                  backup.File, backup.Handle));
}

void TEngineFile::BackupToStream(TEngineFile& Target, std::uint8_t Compression,
                                 std::uint16_t ProgressStep, const TCopyProgress& Callback) {
  if (File_ == nullptr) RaiseError(ORVANE_READERR);
  // Raised through Target, so the error names the stream file and not the file being backed up.
  if (Target.File_ == nullptr) Target.RaiseError(ORVANE_WRITEERR);
  CheckResult(BackupFileToStream(Engine_->Hooks(), File_, Handle_, ProgressStep, Callback,
                                 Compression, Target.File_, Target.Handle_));
}

void TEngineFile::RestoreFromStream(TEngineFile& Source, std::int64_t Size,
                                    std::uint16_t ProgressStep, const TCopyProgress& Callback) {
  if (File_ == nullptr) RaiseError(ORVANE_WRITEERR);
  if (Source.File_ == nullptr) Source.RaiseError(ORVANE_READERR);
  CheckResult(RestoreFileFromStream(Engine_->Hooks(), File_, Handle_, ProgressStep, Callback,
                                    Size, Source.File_, Source.Handle_));
}

void TEngineFile::SkipStreamCopy(TEngineFile& Source, std::int64_t Size) {
  if (Source.File_ == nullptr) Source.RaiseError(ORVANE_READERR);
  CheckResult(SkipFileInStream(Engine_->Hooks(), Source.File_, Source.Handle_, Size));
}

std::int32_t TEngineFile::Read(void* Buffer, std::int32_t Count, bool AllowShort) {
  if (File_ == nullptr || Count < 0) RaiseError(ORVANE_READERR);
  const std::int32_t done = File_->Read(Handle_, Buffer, Count);
  // A negative answer is tested on its own because AllowShort would otherwise let it through. With
  // Count 100 and 40 bytes left, the call raises, or returns 40 when short reads are allowed.
  if (done < 0 || (done < Count && !AllowShort)) RaiseError(ORVANE_READERR);
  return done;
}

void SetWriteFaultHookForTests(TWriteFaultHook Hook) { WriteFaultHook() = std::move(Hook); }

bool WriteAllowedByTestHooks(const std::string& FileName, std::int32_t Count) {
  // The hook is tested before the call because calling an empty std::function throws. Both hooks
  // must agree; a refusal here skips the second one.
  if (WriteFaultHook() && !WriteFaultHook()(FileName, Count)) return false;
  return FileOperationAllowed(TFileOperation::Write, FileName);
}

void TEngineFile::Write(const void* Buffer, std::int32_t Count) {
  if (File_ == nullptr || Count < 0) RaiseError(ORVANE_WRITEERR);
  if (!WriteAllowedByTestHooks(FileName, Count)) RaiseError(ORVANE_WRITEERR);
  // A Count of 0 must reach the file layer too, as it is the request to cut the file; an early
  // return for empty writes would lose it.
  const std::int32_t done = File_->Write(Handle_, Buffer, Count);
  if (done < Count || done < 0) RaiseError(ORVANE_WRITEERR);
}

void TEngineFile::Flush() {
  if (File_ != nullptr) File_->Flush();
}

std::int64_t TEngineFile::Seek(int Origin, std::int64_t Offset) {
  if (File_ == nullptr) return 0;
  const std::int64_t position = File_->Seek(Handle_, Offset, Origin);
  return position < 0 ? 0 : position;
}

std::int64_t TEngineFile::GetSize() {
  if (File_ == nullptr) return 0;
  // Measuring moves the position, so the lock spans all the seeks. At position 120 of a 500-byte
  // file they yield 120, then 500, then go back to 120, and 500 is returned.
  THandleGuard guard(File_);
  const std::int64_t position = File_->Seek(Handle_, 0, kFileSeekFromCurrent);
  const std::int64_t size = File_->Seek(Handle_, 0, kFileSeekFromEnd);
  if (position >= 0) File_->Seek(Handle_, position, kFileSeekFromStart);
  return size < 0 ? 0 : size;
}

bool TEngineFile::LockRegion(bool Lock, std::int64_t Length, std::int64_t Offset) {
  if (File_ == nullptr) return false;
  // Length comes before Offset in this method but after it in the file layer and in the region
  // methods below. Both are 64-bit integers, so a swapped pair compiles without complaint.
  return Lock ? File_->LockRegion(Offset, Length) : File_->UnlockRegion(Offset, Length);
}

bool TEngineFile::LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed) {
  return File_ != nullptr && File_->LockRegionEnclosing(Offset, Length, Enclosed);
}

bool TEngineFile::UnlockRegionPart(std::int64_t Offset, std::int64_t Length) {
  return File_ != nullptr && File_->UnlockRegionPart(Offset, Length);
}

bool TEngineFile::UnlockRegionRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs) {
  return File_ != nullptr && File_->UnlockRegionRuns(Runs);
}

void TEngineFile::Lock() {
  if (File_ != nullptr) File_->LockHandles();
}

void TEngineFile::Unlock() {
  if (File_ != nullptr) File_->UnlockHandles();
}

}  // namespace orvane
