/*
 * Keeps the data, index and blob files of one table in step for the cursors that share them. Open
 * counts the cursor, opens the files, fetches the folder's lock marks and reads the headers; Close
 * undoes this once no cursor, transaction or folder setting keeps the table open. Changes pass
 * through FlushBuffers, which inside a transaction only marks headers as changed, so
 * CommitTransaction writes the buffers and EndTransaction drops them. Record locks are tracked in
 * two bitmaps, one for held locks and one for unlocks put off until the transaction ends.
 * Creating, deleting and renaming work on the same file objects after SetFileNames has set their
 * paths.
 */
#include "dbengine/tables/open_table.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/file_copy.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/record_locks.h"
#include "dbengine/core/short_string.h"
#include "dbengine/tables/cursor_locks.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_marks.h"


namespace orvane {
namespace {

// Starting size in bits of both record bitmaps. Code that clears bits asks each bitmap for its own
// record count instead of relying on this value.
constexpr std::int32_t kInitialLockBits = 8192;

}  // namespace

// Folder is dereferenced in the initializer list, so it must not be null. It must also outlive
// this object, because the destructor still asks it questions through Close.
TSharedTable::TSharedTable(TTableFolder* Folder)
    : Folder_(Folder), Password_(&Folder->Engine()) {
  TDataEngine& engine = Folder_->Engine();
  HeldLocks_.SetSize(kInitialLockBits);
  DeferredUnlocks_.SetSize(kInitialLockBits);
  DataFile_ = std::make_unique<TDataFile>(this, &engine);
  IndexFile_ = std::make_unique<TIndexFile>(this, &engine);
  BlobFile_ = std::make_unique<TBlobFile>(this, &engine);
}

TSharedTable::~TSharedTable() {
  // Discard makes an exclusive temporary table drop its buffers instead of writing them. Close can
  // return early and leave Open_ set, which is why the flag is tested again below.
  Quietly([&] { Close({.Discard = true}); });
  if (Open_) {
    // Held open by a transaction or by the folder: the folder is going away.
    Quietly([&] { UnlockAllRecords(false); });
    // Each release is wrapped on its own, so a read unlock that fails does not keep the write
    // unlock or the closing of the files from being tried.
    if (LockState_ != nullptr) {
      Quietly([&] { LockState_->ReadUnlock(); });
      Quietly([&] { LockState_->WriteUnlock(false); });
    }
    CloseFiles();
    Open_ = false;
  }
}

// ---- names ------------------------------------------------------------------------------------

TTableSession* TSharedTable::Session() const { return Folder_->Session(); }
TDataSession* TSharedTable::GetSession() { return Folder_->Session(); }
// Raise reports this name, while SetFileNames builds paths from TableName_. Setting a display name
// therefore changes messages but not which files are used.
std::string TSharedTable::GetTableName() const {
  return DisplayName_.empty() ? TableName_ : DisplayName_;
}

std::string TSharedTable::GetDatabaseName() const { return Folder_->GetLocation(); }

void TSharedTable::SetTableName(std::string_view Name) { TableName_ = ToShortString(Name); }
void TSharedTable::SetDisplayName(std::string_view Name) { DisplayName_ = ToShortString(Name); }

void TSharedTable::Raise(std::uint16_t Code) const {
  EngineErrors().RaiseError(Code, {.DatabaseName = GetDatabaseName(), .TableName = GetTableName()});
}

// ---- forwarded questions ----------------------------------------------------------------------

std::uint16_t TSharedTable::GetFieldCount() const {
  // A closed data file answers 0 here, and null in the two descriptor lookups below, so these
  // questions may be asked before Open.
  return DataFile_->Opened ? DataFile_->GetFieldCount() : 0;
}

const TFieldDescriptor* TSharedTable::GetFieldDescriptor(int Index) {
  return DataFile_->Opened ? DataFile_->GetFieldDescriptor(Index) : nullptr;
}

const TFieldDescriptor* TSharedTable::FindFieldDef(int Number) {
  return DataFile_->Opened ? DataFile_->FindFieldByNumber(Number) : nullptr;
}

std::uint32_t TSharedTable::GetBlobBlockSize() const { return DataFile_->GetBlobBlockSize(); }
std::uint32_t TSharedTable::GetIndexPageSize() const { return DataFile_->GetIndexPageSize(); }

const TIndexDescriptor* TSharedTable::GetIndexDescriptor(int Slot) {
  // Valid slots run from 0 to kIndexSlotCount - 1. The pointer returned refers to the index file's
  // own descriptor, so it is not the caller's to free.
  if (!IndexFile_->Opened || Slot < 0 || Slot >= kIndexSlotCount) return nullptr;
  return &IndexFile_->GetIndexDescriptor(Slot);
}

bool TSharedTable::GetEncrypted() const { return DataFile_->GetEncrypted(); }

bool TSharedTable::HasBlobFields() const {
  // The answer comes from the data file, so it is false until that file is open. Open and
  // CreateFiles therefore deal with the data file first and decide about the blob file afterwards.
  return DataFile_->Opened && DataFile_->GetBlobFieldCount() > 0;
}

bool TSharedTable::BlobFileOpen() const { return BlobFile_ != nullptr && BlobFile_->Opened; }

// ---- encryption and passwords -----------------------------------------------------------------

void TSharedTable::EncryptBuffer(void* Buffer, std::size_t Size) {
  // Never let an encrypted table's data reach the disk in plain form.
  if (!Password_.HasContext()) Raise(ORVANE_NOTSUFFTABLERIGHTS);
  Password_.EncryptBuffer(Buffer, Size);
}

void TSharedTable::DecryptBuffer(void* Buffer, std::size_t Size) {
  // Without a password context nothing can be deciphered, so the call is refused before the buffer
  // is touched.
  if (!Password_.HasContext()) Raise(ORVANE_NOTSUFFTABLERIGHTS);
  Password_.DecryptBuffer(Buffer, Size);
}

namespace {

// Asks the session for a password; true only when the hook answered true and
// the session now holds a password object it did not hold before, so that a
// hook that keeps answering true without adding anything can't loop forever.
bool RequestNewPassword(TTableSession& Session) {
  // The list is taken before the hook runs, since afterwards there would be no way to tell a new
  // password object from an old one.
  const std::vector<const TDataPassword*> before = Session.ActivePasswords();
  if (!Session.RequestPassword()) return false;
  for (const TDataPassword* password : Session.ActivePasswords()) {
    // Objects are compared by address, not by their text.
    if (std::find(before.begin(), before.end(), password) == before.end()) return true;
  }
  return false;
}

}  // namespace

// Finds the session password whose digest matches the one stored with the table and takes it into
// Password_. After a miss the session is asked for more, and the search repeats because a newly
// added password may still be the wrong one. The loop ends with a match or when no new password
// arrives.
void TSharedTable::CheckPassword(const TPasswordCheck& Stored) {
  TTableSession* session = Session();
  for (;;) {
    if (const TDataPassword* found = session->FindPasswordByDigest(Stored)) {
      Password_.Assign(*found);
      return;
    }
    if (!RequestNewPassword(*session)) break;
  }
  Raise(ORVANE_NOTSUFFTABLERIGHTS);
}

// Searches by the password text, unlike CheckPassword, which has only a digest. The returned
// digest is what the callers put in the data header, so that CheckPassword can match it later.
TPasswordCheck TSharedTable::SetNewPassword(std::string_view Text) {
  TTableSession* session = Session();
  for (;;) {
    if (const TDataPassword* found = session->FindPassword(Text)) {
      Password_.Assign(*found);
      return Password_.EncipheredDigest();
    }
    if (!RequestNewPassword(*session)) break;
  }
  // Raise must not return: there is no value to give back at this point.
  Raise(ORVANE_NOTSUFFTABLERIGHTS);
}

void TSharedTable::SetHeaderInfo(const TTableHeaderSettings& Settings) {
  TPasswordCheck stored{};
  // The password is settled before the header is touched, because the header stores its digest. If
  // no password is found, the exception leaves the header settings as they were.
  if (Settings.Encrypted) stored = SetNewPassword(Settings.Password);
  // A last value of -1 is stored as 0; other values go in unchanged, so 41 stays 41.
  DataFile_->SetHeaderInfo(Settings.LocaleID, Settings.UserMajorVersion,
                           Settings.LastAutoIncValue == -1 ? 0 : Settings.LastAutoIncValue,
                           Settings.BlobBlockSize, Settings.IndexPageSize, Settings.Description,
                           stored, Settings.Encrypted, Settings.UserMinorVersion);
  // Cleared only after the header has accepted the settings, so a failure above leaves the old
  // password in place.
  if (!Settings.Encrypted) Password_.Clear();
}

// ---- opening and closing ----------------------------------------------------------------------

void TSharedTable::SetFileNames(bool WithTemporary) {
  // WithTemporary affects only the Temporary flag on the file objects. The temporary extensions
  // and CreateNew depend on the table's own Temporary setting, so a temporary table gets its
  // temporary names in either case.
  const TDataEngine& engine = Folder_->Engine();
  const std::string base = Folder_->Folder() + TableName_;
  const auto name = [&](TEngineFile& File, const std::string& Extension,
                        const std::string& TempExtension) {
    File.FileName = ForceFileExt(base, engine.TableDataExtension, Temporary ? TempExtension : Extension);
    File.InMemory = Folder_->IsInMemory();
    File.Exclusive = Exclusive;
    File.ReadOnly = ReadOnly;
    File.Temporary = WithTemporary && Temporary;
    File.CreateNew = Temporary;
  };
  name(*DataFile_, engine.TableDataExtension, engine.TableDataTempExtension);
  name(*IndexFile_, engine.TableIndexExtension, engine.TableIndexTempExtension);
  if (BlobFile_ != nullptr) name(*BlobFile_, engine.TableBlobExtension, engine.TableBlobTempExtension);
}

void TSharedTable::OpenIndexFile() {
  try {
    IndexFile_->Open();
    return;
  } catch (const EORVANEEngineError& e) {
    // Only a file that is really gone is made anew; a file that exists but
    // can't be read keeps its indexes and constraints for repair.
    if (e.ErrorCode() != ORVANE_OSENOENT || ReadOnly || DataFile_->ReadOnly) throw;
    // The failed open may have left the object marked as open, and CreateFile below needs to start
    // from a closed one.
    if (IndexFile_->Opened) IndexFile_->Close();
    // A second check on the disk itself: if the file is there after all, the error is passed on
    // and nothing is overwritten.
    if (IndexFile_->FileExists()) throw;
  }
  IndexFile_->CreateFile();
  // Slot 0 holds the primary index and the last slot the text index. CreateFiles uses the same
  // layout.
  IndexFile_->SetIndexDescriptor(0, DefaultPrimaryIndex());
  IndexFile_->SetIndexDescriptor(kIndexSlotCount - 1, TextIndexDefinition());
  IndexFile_->WriteHeader(true);
  IndexFile_->WriteIndexDescriptors(true);
  // Closing and opening again brings the new file in by the same route as one that already
  // existed.
  IndexFile_->Close();
  IndexFile_->Open();
  // Set last, once the new file is open. VerifyHeaders reads it to leave out the index header.
  IndexRecreated_ = true;
}

void TSharedTable::Open(const TSharedOpenOptions& Options) {
  const bool SkipCount = Options.SkipCount;
  // Counted before the test for an open table, so a second cursor on an open table is counted too.
  // The handler below takes the count back if opening fails.
  if (!SkipCount) IncCursorCount();
  if (Open_) return;
  try {
    IndexRecreated_ = false;
    Open_ = true;
    SetFileNames(true);
    // The order matters: HasBlobFields can answer only once the data file is open, and it decides
    // whether the blob file is opened at all.
    DataFile_->Open();
    OpenIndexFile();
    if (HasBlobFields() && BlobFile_ != nullptr) BlobFile_->Open();
    // The table's own ReadOnly setting is part of the result, so a table asked for as read-only
    // stays so over writable files. One read-only file is enough to make the whole table
    // read-only.
    bool readOnly = ReadOnly || DataFile_->ReadOnly || IndexFile_->ReadOnly;
    bool readOnlyFile = DataFile_->ReadOnlyAttribute || IndexFile_->ReadOnlyAttribute;
    if (BlobFileOpen()) {
      readOnly = readOnly || BlobFile_->ReadOnly;
      readOnlyFile = readOnlyFile || BlobFile_->ReadOnlyAttribute;
    }
    ReadOnlyFile_ = readOnlyFile;
    ReadOnly = readOnly || readOnlyFile;
    // Lock marks are left out when the table is exclusive or a file has the read-only attribute.
    // LockState_ is then null, which is why it is tested before use elsewhere.
    LockState_ = (Exclusive || ReadOnlyFile_) ? nullptr : Folder_->GetTableMarks(TableName_);
    // Remembers whether a read lock was obtained, so that it is released exactly once, after the
    // headers have been read or when reading them fails.
    const bool readLocked = LockState_ != nullptr && TableReadLockPlayingBack(*this);
    try {
      ReadHeaders();
      if (Options.VerifyHeaders) VerifyHeaders();
    } catch (...) {
      if (readLocked) Quietly([&] { LockState_->ReadUnlock(); });
      throw;
    }
    if (readLocked) LockState_->ReadUnlock();
  } catch (...) {
    // Brings the table back to its closed state, so that Open can be called again. The count is
    // taken back only if this call added it.
    if (!SkipCount) DecCursorCount();
    CloseFiles();
    LockState_ = nullptr;
    IndexRecreated_ = false;
    Written_ = false;
    Open_ = false;
    throw;
  }
}

void TSharedTable::CloseFiles() {
  // Testing each file separately lets this run after an Open that got only part of the way.
  if (IndexFile_->Opened) Quietly([&] { IndexFile_->Close(); });
  if (BlobFileOpen()) Quietly([&] { BlobFile_->Close(); });
  if (DataFile_->Opened) Quietly([&] { DataFile_->Close(); });
}

void TSharedTable::Close(const TSharedCloseOptions& Options) {
  if (!Open_) return;
  // The count goes down even when the table stays open below. With two cursors, the first Close
  // takes it from 2 to 1 and returns at the count test; the second reaches 0 and goes on to close
  // the files.
  if (!Options.SkipCount) DecCursorCount();
  if (InTransaction_) return;
  // SkipCount lets a caller close a table that the folder would otherwise keep open. Exclusive
  // tables are not kept open by this rule.
  if (Folder_->KeepsTablesOpen() && !Options.SkipCount && !Exclusive) return;
  if (CursorCount_ > 0) return;
  if (Exclusive && !ReadOnly) {
    if (Temporary && Options.Discard) {
      DiscardBuffers({.Trim = true});
    } else {
      FlushBuffers({.Trim = true});
    }
  }
  // Must come before CloseFiles: once the data file is closed, unlocking would only clear bits and
  // release nothing in the file.
  UnlockAllRecords(false);
  if (LockState_ != nullptr) {
    LockState_->ReadUnlock();
    LockState_->WriteUnlock(false);
  }
  CloseFiles();
  LockState_ = nullptr;
  IndexRecreated_ = false;
  Written_ = false;
  Open_ = false;
}

void TSharedTable::ReadHeaders() {
  DataFile_->ReadHeader();
  IndexFile_->ReadHeader();
  if (HasBlobFields() && BlobFileOpen()) BlobFile_->ReadHeader();
}

void TSharedTable::VerifyHeaders() {
  DataFile_->VerifyHeader();
  // OpenIndexFile has just written this header itself when the flag is set, so there is no earlier
  // one to verify.
  if (!IndexRecreated_) IndexFile_->VerifyHeader();
  if (HasBlobFields() && BlobFileOpen()) BlobFile_->VerifyHeader();
}

bool TSharedTable::CheckForChanges() {
  // RefreshHeader decides whether anything has changed. If it has, the buffers of all open files
  // are stale and are dropped together, and the result tells the caller so.
  if (!DataFile_->Opened || !DataFile_->RefreshHeader()) return false;
  ++ChangesTakenIn_;
  DataFile_->FreeAllBuffers();
  if (IndexFile_->Opened) {
    IndexFile_->ReadHeader();
    IndexFile_->FreeAllBuffers();
  }
  if (HasBlobFields() && BlobFileOpen()) {
    BlobFile_->ReadHeader();
    BlobFile_->FreeAllBuffers();
  }
  return true;
}

// ---- writing ----------------------------------------------------------------------------------

void TSharedTable::ForceFile(TBufferedFile& File, const TFlushOptions& Options) {
  if (Options.ForceLater != nullptr) {
    // The list keeps plain pointers to this table's files, so the table must still exist when the
    // list's owner forces them.
    Options.ForceLater->push_back(&File);
  } else {
    File.Flush();
  }
}

bool TSharedTable::FlushFile(TBufferedFile& File, bool Header, const TFlushOptions& Options) {
  // Buffers go first, because having written any of them means the header must be written as well,
  // even if the caller did not ask for it.
  const bool units = File.FlushBuffers(false);
  const bool header = File.WriteHeader(Header || units);
  bool descriptors = false;
  if (&File == DataFile_.get()) descriptors = DataFile_->WriteFieldDescriptors();
  if (&File == IndexFile_.get()) descriptors = IndexFile_->WriteIndexDescriptors(false);
  if ((units || header || descriptors) && Options.ForceSystemFlush) ForceFile(File, Options);
  if (Options.Trim) File.TrimBuffers();
  // Reports the header alone, not buffers or descriptors. FlushBuffers uses this to decide whether
  // the data header still has to be written.
  return header;
}

void TSharedTable::FlushBuffers(const TFlushOptions& Options) {
  if (ReadOnly) return;
  if (InTransaction_) {
    // Nothing may reach the files before the commit, so only the wish to write the headers is
    // noted.
    MarkBuffersChanged(Options.Headers);
    return;
  }
  TFlushOptions options = Options;
  // The session setting can add forcing to a flush but not take it away.
  options.ForceSystemFlush = Options.ForceSystemFlush || Session()->ForceBufferFlush;
  const bool force = options.ForceSystemFlush;
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (DataFile_->Opened) dataHeaderWritten = FlushFile(*DataFile_, Options.Headers.Data, options);
  if (IndexFile_->Opened) {
    otherHeaderWritten = FlushFile(*IndexFile_, Options.Headers.Index, options);
  }
  if (HasBlobFields() && BlobFileOpen()) {
    // The call stands on the left of the || so that the blob file is flushed even when the index
    // header has already been written.
    otherHeaderWritten = FlushFile(*BlobFile_, Options.Headers.Blob, options) || otherHeaderWritten;
  }
  // The data header's change counter is the table's change indicator.
  if (!dataHeaderWritten && otherHeaderWritten && DataFile_->Opened) {
    // For example, a change that wrote only the index header still moves the data header, so that
    // CheckForChanges elsewhere can notice it through the data file alone.
    DataFile_->WriteHeader(true);
    // This header was written after FlushFile had finished with the data file, so it needs a force
    // of its own.
    if (force) ForceFile(*DataFile_, options);
  }
}

void TSharedTable::MarkBuffersChanged(const TTableHeaders& Headers) {
  if (Headers.Data && DataFile_->Opened) DataFile_->MarkHeaderChanged();
  if (Headers.Index && IndexFile_->Opened) IndexFile_->MarkHeaderChanged();
  if (Headers.Blob && HasBlobFields() && BlobFileOpen()) BlobFile_->MarkHeaderChanged();
}

void TSharedTable::DiscardBuffers(const TDiscardOptions& Options) {
  const auto discard = [&](TBufferedFile& File) {
    if (Options.KeepBuffersForRefill) {
      File.DropUnitsForRefill();
    } else {
      File.FreeAllBuffers();
    }
    if (Options.Trim) File.TrimBuffers();
    // Restored images take precedence over reading. EndTransaction asks for both: with images at
    // hand the files are not read, and with a null pointer the headers come from disk.
    if (Options.RestoredHeaders == nullptr && Options.RereadHeaders) File.ReadHeader();
  };
  const TTableHeaderImages* restored = Options.RestoredHeaders;
  if (DataFile_->Opened) {
    discard(*DataFile_);
    if (restored != nullptr) DataFile_->RestoreHeader(restored->Data);
  }
  if (IndexFile_->Opened) {
    discard(*IndexFile_);
    if (restored != nullptr) IndexFile_->RestoreHeader(restored->Index);
    if (Options.RereadIndexDescriptors) IndexFile_->ReadIndexDescriptors();
  }
  if (HasBlobFields() && BlobFileOpen()) {
    discard(*BlobFile_);
    if (restored != nullptr) BlobFile_->RestoreHeader(restored->Blob);
  }
}

std::optional<TTableHeaderImages> TSharedTable::WrittenHeaderImages() const {
  TTableHeaderImages images;
  const auto take = [](const THeaderedFile& File, std::array<std::uint8_t, kTableFileHeaderSize>& Image) {
    // A header with unwritten changes differs from the one in the file, so a single such header
    // makes the whole set unusable and the caller gets nullopt.
    if (File.HeaderModified()) return false;
    Image = File.HeaderImage();
    return true;
  };
  if (DataFile_->Opened && !take(*DataFile_, images.Data)) return std::nullopt;
  if (IndexFile_->Opened && !take(*IndexFile_, images.Index)) return std::nullopt;
  if (HasBlobFields() && BlobFileOpen() && !take(*BlobFile_, images.Blob)) return std::nullopt;
  return images;
}

void TSharedTable::FlushOSBuffers() {
  // With ForceBufferFlush set, FlushBuffers already asks for forcing on each flush, so there is
  // nothing left to do here.
  if (ReadOnly || Session()->ForceBufferFlush) return;
  if (DataFile_->Opened) DataFile_->Flush();
  if (IndexFile_->Opened) IndexFile_->Flush();
  if (HasBlobFields() && BlobFileOpen()) BlobFile_->Flush();
}

void TSharedTable::UnlockAllRecords(bool Deferred) {
  if (RecordArea_.Held) {
    ReleaseRecordArea(*this, Deferred ? &HeldLocks_ : nullptr);
    return;
  }
  // At the end of a transaction only the put-off unlocks are released here; otherwise all held
  // locks are. Bits are cleared in both bitmaps below, so that neither still lists a released
  // record.
  TRecordsBitmap& source = Deferred ? DeferredUnlocks_ : HeldLocks_;
  // Every run of held records at once, in as few system calls as the locks
  // held around them allow; should that be refused, run by run below.
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  // Walks down from just past the last record. With records 3, 4, 5 and 9 held, it finds 9 and
  // stores (9, 9), then finds 5, steps back to 3 and stores (3, 5).
  for (std::int32_t last = source.RecordCount() + 1; source.FindPrior(last, 1);) {
    std::int32_t first = last;
    while (first > 1 && source.GetBit(first - 1)) --first;
    runs.emplace_back(first, last);
    last = first;
  }
  if (runs.empty()) return;
  if (DataFile_->Opened && UnlockRecordRuns(*DataFile_, runs)) {
    for (const auto& [first, last] : runs) {
      for (auto record = static_cast<std::int32_t>(last); record >= first; --record) {
        // The bitmaps may differ in size, so each one is checked against its own record count
        // before a bit is cleared.
        if (record <= HeldLocks_.RecordCount()) HeldLocks_.ClearBit(record);
        if (record <= DeferredUnlocks_.RecordCount()) DeferredUnlocks_.ClearBit(record);
      }
    }
    return;
  }
  // Highest record first: record lock bytes lie below a top offset, so this
  // releases them in ascending offsets, the order the system keeps a file's
  // locks in, and no release walks past the locks still held.  A run of
  // adjacent records goes at once; should that be refused (neighbours kept
  // past a record area's end are one run of bytes), one by one, each as its
  // part of the run that holds it.
  std::int32_t last = source.RecordCount() + 1;
  // The bitmaps are untouched if the combined unlock was refused, so this pass finds the same runs
  // again.
  while (source.FindPrior(last, 1)) {
    std::int32_t first = last;
    while (first > 1 && source.GetBit(first - 1)) --first;
    const bool together = first < last && DataFile_->Opened && UnlockHeldRecords(*DataFile_, first, last);
    for (std::int32_t record = last; record >= first; --record) {
      if (!together && DataFile_->Opened && !UnlockRecordRun(*DataFile_, record, record)) {
        // Records above this one are already released and cleared. This one and those below keep
        // their bits, so the bitmaps still match what is held.
        EngineErrors().RaiseError(ORVANE_UNLOCKFAILED,
                                  {.DatabaseName = GetDatabaseName(), .TableName = GetTableName()});
      }
      if (record <= HeldLocks_.RecordCount()) HeldLocks_.ClearBit(record);
      if (record <= DeferredUnlocks_.RecordCount()) DeferredUnlocks_.ClearBit(record);
    }
    last = first;
  }
}

// ---- transactions -----------------------------------------------------------------------------

bool TSharedTable::ChangedOnlyHere() const { return Temporary && Exclusive; }

void TSharedTable::StartTransaction() {
  if (ReadOnly || InTransaction_) return;
  // Must run while InTransaction_ is still false, or it would only mark the headers. An exclusive
  // table may hold unwritten changes from before the transaction, and dropping the buffers later
  // would lose them.
  if (Exclusive) FlushBuffers({});
  if (Folder_->InRestrictedTransaction()) {
    if (LockState_ != nullptr && LockState_->TransLock()) CheckForChanges();
  } else {
    if (LockState_ != nullptr) LockState_->SetMark(TTableMarks::kTransMark);
    // A table that is both temporary and exclusive can't have been changed by others, so its
    // buffers are kept.
    if (!ChangedOnlyHere()) CheckForChanges();
  }
  InTransaction_ = true;
}

void TSharedTable::CommitTransaction(const TCommitOptions& Options) {
  const bool EndTransactionFlag = Options.EndTransaction;
  const TFlushOptions flush{
      .Trim = EndTransactionFlag, .ForceSystemFlush = Options.ForceFlush, .ForceLater = Options.ForceLater};
  if (ReadOnly || !InTransaction_) return;
  // Lowered so that FlushBuffers really writes instead of just marking headers.
  InTransaction_ = false;
  const bool restricted = Folder_->InRestrictedTransaction() && LockState_ != nullptr;
  if (restricted) {
    // A region the folder's commit already holds stays with it.
    const bool took = !LockState_->HasMark(TTableMarks::kWriteMark);
    try {
      LockState_->WriteLock(false);
    } catch (...) {
      // The table counts as in the transaction again, so the caller can still retry or roll back
      // with its buffers and locks in place.
      InTransaction_ = true;
      throw;
    }
    try {
      FlushBuffers(flush);
    } catch (...) {
      if (took) Quietly([&] { LockState_->WriteUnlock(false); });
      InTransaction_ = true;
      throw;
    }
    // Released only if this call took it; a write lock that was already there belongs to the
    // folder's commit.
    if (took) LockState_->WriteUnlock(false);
  } else {
    FlushBuffers(flush);
  }
  if (!EndTransactionFlag) {
    // The changes are written but the table stays in the transaction, with its transaction mark
    // and put-off unlocks untouched.
    InTransaction_ = true;
    return;
  }
  // Leaving: the deferred record locks go even when the transaction byte
  // can't be released; that failure is raised afterwards.
  std::exception_ptr failure;
  try {
    if (restricted) {
      LockState_->TransUnlock();
    } else if (LockState_ != nullptr) {
      // The mark set when the table joined; the folder releases the bytes.
      LockState_->ClearMark(TTableMarks::kTransMark);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  UnlockAllRecords(true);
  if (failure) std::rethrow_exception(failure);
}

void TSharedTable::EndTransaction(const TTableHeaderImages* AtStart) {
  if (ReadOnly || !InTransaction_) return;
  InTransaction_ = false;
  // Changes are dropped and the headers put back before the record locks go, so no lock is
  // released while the buffers still hold abandoned changes. Without AtStart the headers are read
  // from the files.
  DiscardBuffers({.Trim = true, .RereadHeaders = true, .RestoredHeaders = AtStart});
  UnlockAllRecords(true);
  if (LockState_ != nullptr) {
    if (Folder_->InRestrictedTransaction()) {
      LockState_->TransUnlock();
    } else {
      LockState_->ClearMark(TTableMarks::kTransMark);
    }
  }
}

void TSharedTable::EmptyInTransaction(const TTableHeaderImages& AtStart) {
  if (ReadOnly || !InTransaction_) return;
  // Undoes the changes but stays in the transaction: InTransaction_, the record locks and the
  // transaction mark are left as they are.
  DiscardBuffers({.Trim = true, .RestoredHeaders = &AtStart, .KeepBuffersForRefill = true});
}

// ---- creating, deleting, renaming, emptying ---------------------------------------------------

void TSharedTable::CreateFiles(const TTableHeaderSettings& Settings,
                               const std::vector<TFieldDescriptor>& Fields,
                               const std::vector<TIndexDescriptor>& Indexes,
                               const TIndexDescriptor* TextIndex) {
  // The creator counts as a cursor, so a successful call must be matched by a Close.
  IncCursorCount();
  Open_ = true;
  SetFileNames(false);
  try {
    DataFile_->CreateFile();
    TPasswordCheck stored{};
    if (Settings.Encrypted) {
      // Added to the session first, so that SetNewPassword finds it at once without asking for
      // one.
      Session()->AddPassword(Settings.Password);
      stored = SetNewPassword(Settings.Password);
    }
    DataFile_->SetHeaderInfo(Settings.LocaleID, Settings.UserMajorVersion,
                             Settings.LastAutoIncValue == -1 ? 0 : Settings.LastAutoIncValue,
                             Settings.BlobBlockSize, Settings.IndexPageSize, Settings.Description,
                             stored, Settings.Encrypted, Settings.UserMinorVersion);
    DataFile_->SetFieldDescriptors(Fields);
    DataFile_->WriteHeader(true);
    DataFile_->WriteFieldDescriptors();

    IndexFile_->CreateFile();
    // The first definition given becomes the primary index and the rest are added after it: of
    // three, the second and third go through AddIndex. With none given, slot 0 gets the default.
    if (Indexes.empty()) {
      IndexFile_->SetIndexDescriptor(0, DefaultPrimaryIndex());
    } else {
      IndexFile_->SetPrimaryIndex(Indexes.front());
      for (std::size_t i = 1; i < Indexes.size(); ++i) IndexFile_->AddIndex(Indexes[i]);
    }
    IndexFile_->SetIndexDescriptor(kIndexSlotCount - 1,
                                   TextIndex != nullptr ? *TextIndex : TextIndexDefinition());
    IndexFile_->WriteHeader(true);
    IndexFile_->WriteIndexDescriptors(true);

    // This can be answered now because the field descriptors were set on the open data file above.
    if (HasBlobFields()) {
      if (BlobFile_ == nullptr) Raise(ORVANE_INVALIDFLDTYPE);
      BlobFile_->CreateFile();
      BlobFile_->WriteHeader(true);
    }
  } catch (...) {
    const auto remove = [&](TEngineFile& File) {
      // Only files that are open are removed, so one that CreateFile could not open stays on the
      // disk.
      if (!File.Opened) return;
      Quietly([&] { File.Close(); });
      Quietly([&] { File.Delete(); });
    };
    remove(*IndexFile_);
    if (BlobFile_ != nullptr) remove(*BlobFile_);
    remove(*DataFile_);
    DecCursorCount();
    Open_ = false;
    throw;
  }
}

std::vector<TEngineFile*> TSharedTable::ExistingFiles() {
  std::vector<TEngineFile*> files;
  // The data file comes first, then index and blob. DeleteFiles and RenameFiles handle the files
  // in this order.
  if (DataFile_->FileExists()) files.push_back(DataFile_.get());
  if (IndexFile_->FileExists()) files.push_back(IndexFile_.get());
  if (BlobFile_ != nullptr && BlobFile_->FileExists()) files.push_back(BlobFile_.get());
  return files;
}

// Proves that no handle anywhere has one of the files open (11013 otherwise),
// before the first of them is removed or moved.
void TSharedTable::HoldForRemoval(const std::vector<TEngineFile*>& Files) {
  for (TEngineFile* file : Files) {
    TEngineFile probe(&Folder_->Engine());
    probe.FileName = file->FileName;
    probe.InMemory = file->InMemory;
    // Exclusive access is what makes the open fail while another handle exists. This table's own
    // handles count too, so its files must be closed beforehand.
    probe.Exclusive = true;
    probe.Open();
    probe.Close();
  }
}

void TSharedTable::DeleteFiles() {
  SetFileNames(false);
  const std::vector<TEngineFile*> files = ExistingFiles();
  // A missing data file means there is no table, and this is reported before anything is removed.
  // Missing index or blob files are simply passed over.
  if (std::find(files.begin(), files.end(), DataFile_.get()) == files.end()) {
    DataFile_->RaiseError(ORVANE_OSENOENT);
  }
  HoldForRemoval(files);
  for (TEngineFile* file : files) file->Delete();
}

void TSharedTable::MoveFile(TEngineFile& File, const std::string& NewName, bool ReplaceExisting) {
  TDataEngine& engine = Folder_->Engine();
  if (ReplaceExisting && engine.FileExists(NewName, File.InMemory)) {
    const std::int32_t removed = engine.DeleteFile(NewName, File.InMemory);
    if (removed < 0) {
      EngineErrors().RaiseError(static_cast<std::uint16_t>(-removed),
                                {.DatabaseName = GetDatabaseName(), .TableName = NewName});
    }
  }
  // The engine returns error codes as negative numbers, so -result below turns them back into a
  // code that can be raised.
  const std::int32_t result = engine.RenameFile(File.FileName, File.InMemory, NewName);
  if (result >= 0) {
    // Keeps the object in step with the disk. RenameFiles relies on this when it moves a file
    // back, since FileName is then the source.
    File.FileName = NewName;
    return;
  }
  if (result != -static_cast<std::int32_t>(ORVANE_OSENOTSAM)) {
    File.RaiseError(static_cast<std::uint16_t>(-result));
  }
  // Another file system: copy, force the copy to the device, then remove the
  // original.  A failure before the removal leaves the original untouched.
  CopyToFile(File, NewName);
  TEngineFile original(&engine);
  original.FileName = File.FileName;
  original.InMemory = File.InMemory;
  original.Delete();
  File.FileName = NewName;
}

std::string TSharedTable::IndexBackupName(const TTableFolder& Folder) const {
  // The folder parameter decides only the path; the extension comes from this table's own engine.
  return Folder.Folder() + TableName_ + Folder_->Engine().TableIndexBackupExtension;
}

void TSharedTable::BackupIndexFile(TTableFolder* Folder) {
  if (Folder == nullptr) Folder = Folder_;
  // Outside a transaction this writes the buffered index pages first, so that the copy contains
  // them.
  FlushBuffers({});
  SetFileNames(false);
  const std::string backup = IndexBackupName(*Folder);
  TDataEngine& engine = Folder_->Engine();
  // An older backup is removed first, so that the copy starts with the name free.
  if (engine.FileExists(backup, IndexFile_->InMemory)) {
    const std::int32_t removed = engine.DeleteFile(backup, IndexFile_->InMemory);
    if (removed < 0) {
      EngineErrors().RaiseError(static_cast<std::uint16_t>(-removed),
                                {.DatabaseName = GetDatabaseName(), .TableName = backup});
    }
  }
  CopyToFile(*IndexFile_, backup);
}

void TSharedTable::RestoreIndexFile(TTableFolder* Folder, const TIndexRestoreOptions& Options) {
  if (Folder == nullptr) Folder = Folder_;
  TDataEngine& engine = Folder_->Engine();
  TEngineFile backup(&engine);
  backup.FileName = IndexBackupName(*Folder);
  backup.InMemory = Folder_->IsInMemory();
  // With KeepCurrent the index file is left alone and only the handling of the backup file below
  // takes place.
  if (!Options.KeepCurrent) {
    backup.Open();
    try {
      if (IndexFile_->Opened) {
        // Buffers are dropped before the content is replaced, so no old page survives over the new
        // file. The header and descriptors are then read again for the same reason.
        IndexFile_->FreeAllBuffers();
        CopyFileContent(backup, *IndexFile_);
        IndexFile_->Flush();
        IndexFile_->ReadHeader();
        IndexFile_->ReadIndexDescriptors();
      } else {
        SetFileNames(false);
        CopyFromFile(*IndexFile_, backup.FileName);
      }
    } catch (...) {
      Quietly([&] { backup.Close(); });
      throw;
    }
    backup.Close();
  }
  if (!backup.FileExists()) return;
  if (Options.DeleteBackup) {
    backup.Delete();
  } else if (Folder != Folder_) {
    // A backup kept in another folder is moved to the table's own folder, replacing one already
    // there. It is copied first and deleted afterwards, so a failed copy leaves it where it was.
    const std::string home = IndexBackupName(*Folder_);
    if (engine.FileExists(home, backup.InMemory)) {
      const std::int32_t removed = engine.DeleteFile(home, backup.InMemory);
      if (removed < 0) {
        EngineErrors().RaiseError(static_cast<std::uint16_t>(-removed),
                                  {.DatabaseName = GetDatabaseName(), .TableName = home});
      }
    }
    CopyToFile(backup, home);
    backup.Delete();
  }
}

void TSharedTable::RenameFiles(TTableFolder* TargetFolder, std::string_view NewName,
                               bool ToBackup) {
  TDataEngine& engine = Folder_->Engine();
  if (TargetFolder == nullptr) TargetFolder = Folder_;
  // A file can't be moved between memory and disk by renaming, so this is refused before any name
  // is set.
  if (TargetFolder->IsInMemory() != Folder_->IsInMemory()) Raise(ORVANE_OSENOTSAM);
  SetFileNames(false);
  const std::string base =
      TargetFolder->Folder() + ExtractFileNameNoExt(NewName, engine.TableDataExtension);
  const std::vector<TEngineFile*> files = ExistingFiles();
  if (std::find(files.begin(), files.end(), DataFile_.get()) == files.end()) {
    DataFile_->RaiseError(ORVANE_OSENOENT);
  }
  // Entry i is the new name of files[i], and the moving loop below relies on that pairing.
  std::vector<std::string> targets;
  for (TEngineFile* file : files) {
    std::string extension;
    if (file == DataFile_.get()) {
      extension = ToBackup ? engine.TableDataBackupExtension : engine.TableDataExtension;
    } else if (file == IndexFile_.get()) {
      extension = ToBackup ? engine.TableIndexBackupExtension : engine.TableIndexExtension;
    } else {
      extension = ToBackup ? engine.TableBlobBackupExtension : engine.TableBlobExtension;
    }
    targets.push_back(base + extension);
    // A table is never left split between two names: every target is free
    // before the first file moves.
    if (!ToBackup && engine.FileExists(targets.back(), file->InMemory)) {
      EngineErrors().RaiseError(ORVANE_OSEACCES,
                                {.DatabaseName = GetDatabaseName(), .TableName = targets.back()});
    }
  }
  HoldForRemoval(files);
  std::vector<std::string> previous;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string old = files[i]->FileName;
      MoveFile(*files[i], targets[i], ToBackup);
      // Recorded only after the move has succeeded, so the size of this list is the number of
      // files to put back.
      previous.push_back(old);
    }
  } catch (...) {
    // Put the files moved so far back under their old names.
    for (std::size_t i = previous.size(); i-- > 0;) {
      Quietly([&] { MoveFile(*files[i], previous[i], false); });
    }
    throw;
  }
}

void TSharedTable::Empty() {
  if (DataFile_->Opened) DataFile_->Empty();
  if (IndexFile_->Opened) IndexFile_->Empty();
  if (HasBlobFields() && BlobFileOpen()) BlobFile_->Empty();
}

void TSharedTable::EmptyIndexFile() {
  // The data and blob files keep their content, unlike in Empty.
  if (IndexFile_->Opened) IndexFile_->Empty();
}

}  // namespace orvane
