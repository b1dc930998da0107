// TSharedTable: the one object that stands for a table inside one open
// database folder (TTableFolder); every cursor of that folder on the table
// uses it.  It owns the table's data, index and BLOB file objects, the copy of
// the password that opened an encrypted table, the record-lock bookkeeping and
// the marks for exclusive, read-only, temporary and transaction use.
//
// Contract:
// - Open({SkipCount, VerifyHeaders}) counts a cursor (unless SkipCount) and
//   opens the files once: the data file (checking an encrypted table's
//   password), the index file, the BLOB file when the table has BLOB fields;
//   registers the table in the folder's lock file unless it is exclusive or a
//   read-only file; then re-reads (and with VerifyHeaders checks) the headers
//   under the table's read lock.  Any failure closes the files again and
//   passes on, the table staying closed.
// - A missing index file is recreated empty (default primary index, no
//   secondary or text index) and IndexRecreated is set so that the opening
//   cursor rebuilds it.  An index file that exists but can't be read is never
//   replaced: the open fails with the read error and the file is left for
//   repair.
// - Close({Discard, SkipCount}) gives a cursor back and closes the files only
//   when no cursor counts, no transaction holds the table, and the folder does
//   not keep it open (an exclusive table is never kept).  An exclusive,
//   writable table is flushed first, except a temporary one closed with
//   Discard, whose buffers are dropped unwritten.
// - FlushBuffers writes nothing for a read-only table and only marks headers
//   changed inside a transaction.  Otherwise each file writes its dirty units,
//   then its header and descriptors; a change of the index or BLOB file also
//   writes the data header, so its change counter moves with every change of
//   the table.
// - CheckPassword searches the session's passwords, asking the session again
//   while its hook answers true and adds a new password; it raises 10498 when
//   the hook declines or adds nothing new.
// - DeleteFiles and RenameFiles first open each existing file for exclusive
//   use, so that files open in another session or process are refused with
//   11013 before anything is removed.  A rename also refuses (11013) when any
//   target name is taken, before the first file moves, and moves files back
//   when a later one fails; to another file system it copies, flushes and
//   then deletes the original.
// - Used by one session's thread; takes no lock of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/headered_file.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/passwords.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/core/table_services.h"
#include "dbengine/tables/record_area_locks.h"
#include "dbengine/tables/table_headers.h"

namespace orvane {

class TBufferedFile;
class TEngineFile;
class TTableFolder;
class TTableMarks;
class TTableSession;

// How a cursor's use of the table is counted when it opens or closes.
struct TSharedOpenOptions {
  bool SkipCount = false;      // not counted as a cursor
  bool VerifyHeaders = false;  // check the headers, not only read them
};
struct TSharedCloseOptions {
  bool Discard = false;    // a temporary table's buffers are dropped unwritten
  bool SkipCount = false;  // no cursor is given back
};


struct TFlushOptions {
  bool Trim = false;  // the caches give back their memory afterwards
  TTableHeaders Headers{};  // written even when no unit was
  bool ForceSystemFlush = false;
  // When set, each file to be forced is added here instead, for the caller
  // to force (ForceTogether) before it relies on the bytes being on disk.
  std::vector<TEngineFile*>* ForceLater = nullptr;
};

// The header images of a table's three files as held in memory.
struct TTableHeaderImages {
  std::array<std::uint8_t, kTableFileHeaderSize> Data{};
  std::array<std::uint8_t, kTableFileHeaderSize> Index{};
  std::array<std::uint8_t, kTableFileHeaderSize> Blob{};
};

struct TDiscardOptions {
  bool Trim = false;
  bool RereadHeaders = false;
  bool RereadIndexDescriptors = false;
  // Taken instead of read again: images of the headers on disk.
  const TTableHeaderImages* RestoredHeaders = nullptr;
  // The files keep their buffer objects for their next units
  // (TBufferedFile::DropUnitsForRefill).
  bool KeepBuffersForRefill = false;
};

// Committing a table's transaction (the folder's commit takes the same).
struct TCommitOptions {
  bool ForceFlush = false;  // forced to the device
  bool EndTransaction = false;  // otherwise the transaction goes on
  // The table's commit only: as TFlushOptions::ForceLater.
  std::vector<TEngineFile*>* ForceLater = nullptr;
};

struct TIndexRestoreOptions {
  bool KeepCurrent = false;   // the backup is not copied back
  bool DeleteBackup = false;  // otherwise a backup elsewhere moves home
};

// Header values of a new or restructured table.
struct TTableHeaderSettings {
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoIncValue = 0;  // -1 is stored as 0
  std::uint32_t BlobBlockSize = 1024;
  std::uint32_t IndexPageSize = 4096;
  std::string Description;
  std::string Password;  // empty: not encrypted
  bool Encrypted = false;
};

class TSharedTable final : public TDataTable {
 public:
  explicit TSharedTable(TTableFolder* Folder);
  // Closes with Discard (one cursor less), then frees the files.
  ~TSharedTable() override;

  // TDataTable.
  TDataFile* GetDataFile() override { return DataFile_.get(); }
  TIndexFile* GetIndexFile() override { return IndexFile_.get(); }
  TBlobFile* GetBlobFile() override { return BlobFile_.get(); }
  TTableFolder* GetFolder() const { return Folder_; }
  TDataSession* GetSession() override;
  bool GetInTransaction() const override { return InTransaction_; }
  bool GetWrittenSinceOpen() const override { return Written_; }
  void SetWrittenSinceOpen(bool Value) override { Written_ = Value; }
  std::string GetTableName() const override;
  std::string GetDatabaseName() const override;
  std::uint16_t GetFieldCount() const override;
  const TFieldDescriptor* GetFieldDescriptor(int Index) override;
  const TFieldDescriptor* FindFieldDef(int Number) override;
  std::uint32_t GetBlobBlockSize() const override;
  std::uint32_t GetIndexPageSize() const override;
  const TIndexDescriptor* GetIndexDescriptor(int Slot) override;
  bool GetEncrypted() const override;
  void EncryptBuffer(void* Buffer, std::size_t Size) override;
  void DecryptBuffer(void* Buffer, std::size_t Size) override;
  void CheckPasswordValue(const std::array<std::uint8_t, 16>& CheckValue) override {
    CheckPassword(CheckValue);
  }

  TTableSession* Session() const;
  void IncCursorCount() { ++CursorCount_; }
  void DecCursorCount() {
    if (CursorCount_ > 0) --CursorCount_;
  }
  std::uint16_t CursorCount() const { return CursorCount_; }

  // Files.
  void SetFileNames(bool WithTemporary);
  void Open(const TSharedOpenOptions& Options);
  void Close(const TSharedCloseOptions& Options);
  // Creates the three files (the BLOB file when a field is a BLOB) and leaves
  // them open with one cursor counted; on failure every file made is closed
  // and deleted.
  void CreateFiles(const TTableHeaderSettings& Settings, const std::vector<TFieldDescriptor>& Fields,
                   const std::vector<TIndexDescriptor>& Indexes, const TIndexDescriptor* TextIndex);
  void DeleteFiles();
  void RenameFiles(TTableFolder* TargetFolder, std::string_view NewName, bool ToBackup);
  void Empty();
  void EmptyIndexFile();
  // Writes everything, then copies the index file to Folder (nullptr: the
  // table's own) under the table name with the index backup extension.
  void BackupIndexFile(TTableFolder* Folder);
  // Unless KeepCurrent, copies that backup over the index file (which then
  // re-reads its header and descriptors).  Then with DeleteBackup deletes the
  // backup; otherwise a backup in another folder moves to the table's own.
  void RestoreIndexFile(TTableFolder* Folder, const TIndexRestoreOptions& Options);
  void ReadHeaders();
  void VerifyHeaders();
  // Re-reads the data header; when another session changed the table, drops
  // every cache (re-reading the other headers) and answers true.
  bool CheckForChanges();
  // How often CheckForChanges dropped the caches: a cursor that noted the
  // count sees from it whether what it worked out from the table still holds.
  std::uint64_t ChangesTakenIn() const { return ChangesTakenIn_; }
  bool HasBlobFields() const;

  // Transactions and writing.
  void StartTransaction();
  void CommitTransaction(const TCommitOptions& Options);
  // Rolls the transaction back.  Its headers are read again, or taken from
  // AtStart: the images held when the transaction started, which the files
  // still hold when nothing was committed or written since.
  void EndTransaction(const TTableHeaderImages* AtStart = nullptr);
  // Takes the table back, in memory, to the headers AtStart (images held
  // when the transaction started, with nothing committed or written since)
  // as EndTransaction(AtStart) does, but the transaction goes on, its record
  // locks held, and the files keep their buffer objects for the units the
  // transaction adds next.
  void EmptyInTransaction(const TTableHeaderImages& AtStart);
  // The header images held, when each is the one its file holds (none has
  // changes not yet written).
  std::optional<TTableHeaderImages> WrittenHeaderImages() const;
  void FlushBuffers(const TFlushOptions& Options);
  void MarkBuffersChanged(const TTableHeaders& Headers);
  void DiscardBuffers(const TDiscardOptions& Options);
  void FlushOSBuffers();

  // Passwords.
  void SetHeaderInfo(const TTableHeaderSettings& Settings);
  void CheckPassword(const TPasswordCheck& Stored);
  TPasswordCheck SetNewPassword(std::string_view Text);
  const std::string& GetPassword() const { return Password_.Text(); }
  const TDataPassword& Password() const { return Password_; }

  // Record locks held by this table (the record layer sets them).
  TRecordsBitmap& HeldRecordLocks() { return HeldLocks_; }
  TRecordsBitmap& DeferredUnlocks() { return DeferredUnlocks_; }
  // The record area a transaction with many record locks may hold instead
  // of them (record_area_locks.h).
  TRecordAreaState& RecordArea() { return RecordArea_; }
  // Releases every held record lock, or with Deferred the ones deferred by a
  // transaction; a held record area goes, with Deferred keeping the records
  // still held one by one.
  void UnlockAllRecords(bool Deferred);

  // Marks.
  const std::string& TableName() const { return TableName_; }
  void SetTableName(std::string_view Name);
  const std::string& DisplayName() const { return DisplayName_; }
  void SetDisplayName(std::string_view Name);
  bool IsOpen() const { return Open_; }
  bool Exclusive = false;
  bool ReadOnly = false;
  bool Temporary = false;
  // A temporary table open exclusively: its files change through this
  // object alone, so what it holds in memory never needs checking against them.
  bool ChangedOnlyHere() const;
  bool ReadOnlyFile() const { return ReadOnlyFile_; }
  bool IndexRecreated() const { return IndexRecreated_; }
  TTableMarks* LockState() const { return LockState_; }

 private:
  [[noreturn]] void Raise(std::uint16_t Code) const;
  void OpenIndexFile();
  void CloseFiles();
  // Writes one file's units, header (also with Header) and descriptors, with
  // Options' trimming and forcing; answers whether the header was written.
  bool FlushFile(TBufferedFile& File, bool Header, const TFlushOptions& Options);
  // Forces File now, or notes it in Options.ForceLater.
  static void ForceFile(TBufferedFile& File, const TFlushOptions& Options);
  bool BlobFileOpen() const;
  std::vector<TEngineFile*> ExistingFiles();
  void HoldForRemoval(const std::vector<TEngineFile*>& Files);
  void MoveFile(TEngineFile& File, const std::string& NewName, bool ReplaceExisting);
  std::string IndexBackupName(const TTableFolder& Folder) const;

  TTableFolder* Folder_;
  std::uint16_t CursorCount_ = 0;
  std::string TableName_;
  std::string DisplayName_;
  bool Open_ = false;
  bool ReadOnlyFile_ = false;
  bool IndexRecreated_ = false;
  bool InTransaction_ = false;
  bool Written_ = false;
  std::uint64_t ChangesTakenIn_ = 0;
  TTableMarks* LockState_ = nullptr;
  TRecordsBitmap HeldLocks_;
  TRecordsBitmap DeferredUnlocks_;
  TRecordAreaState RecordArea_;
  std::unique_ptr<TDataFile> DataFile_;
  std::unique_ptr<TIndexFile> IndexFile_;
  std::unique_ptr<TBlobFile> BlobFile_;
  TDataPassword Password_;
};

}  // namespace orvane
