// TDataDirectory: one open database of one engine session: a folder of table
// files, or the in-memory database "Memory" whose files are engine memory
// files.  It is the tables layer's TTableFolder.
//
// Contract:
// - Owns the folder's lock file (lock_file.h); its locking-disabled mark makes
//   the folder read-only for the directory's life: every write (create,
//   rename, delete, and the table layer's writes through CheckWritable) is
//   refused with 11013 naming the table and the folder.
// - Keeps one shared open table (TSharedTable) per table, sorted by name
//   (trimmed, case-insensitive).  OpenTable hands it to every opening cursor;
//   exclusive use is refused with 11013 while the object is in use (cursors,
//   a transaction), and a new object that fails to open is freed with nothing
//   left in the list.  The handles KeepTablesOpen keeps are no use: an
//   exclusive opening closes them and opens the table afresh.
//   CloseTable gives one use back and frees the object when nothing holds it
//   (no cursors, no transaction, and not kept open by KeepTablesOpen unless
//   exclusive); an object the directory does not hold raises 11010.
// - A table named in another letter case than its files is found by them
//   (NameOnDisk): opening, existence, deleting and renaming.
// - DeleteTable and RenameTable refuse a table that has cursors (11013); the
//   files themselves are removed or moved only when no handle anywhere (other
//   sessions and processes included) has them open.
// - Cursors and statements register themselves while they live, and
//   unregister as they are freed.  When the directory goes (rolling back a
//   running transaction first) it frees the statements still registered; a
//   cursor belongs to its creator alone: the directory closes it and makes
//   it let go of the folder (TTableCursor::LeaveFolder).
// - GetTempTableName answers the first free "<5 digits of the thread id><n>"
//   name with the data extension, free meaning neither open here nor on disk.
// - The directory belongs to one session and takes no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/safe_object.h"
#include "dbengine/sql/lock_file.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/transaction_journal.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {

class TDataEngine;
class TSharedTable;

class TDataDirectory : public TSafeObject, public TTableFolder {
 public:
  // Name is cut to 60 characters; Folder is kept as given (with its trailing
  // delimiter).  Opens the lock file.
  TDataDirectory(TEngineSession* Session, std::string_view Name, std::string_view Folder);
  ~TDataDirectory() override;

  void AddRef() { ++RefCount_; }
  void Release() {
    if (RefCount_ > 0) --RefCount_;
  }
  std::uint16_t RefCount() const { return RefCount_; }

  void AddCursor(TTableCursor* Cursor) override;
  void RemoveCursor(TTableCursor* Cursor) override;
  void AddStatement(TSafeObject* Statement);
  void RemoveStatement(TSafeObject* Statement);
  std::size_t CursorCount() const { return Cursors_.size(); }

  bool IsInMemory() const override;
  // The name for the in-memory database, else the folder without its
  // trailing delimiter: the database of every error message.
  std::string GetLocation() const override;
  void GetTableNames(std::vector<std::string>& List) const;
  bool FindOpenTable(std::string_view Name, std::size_t& Index) const;
  // The table's name as its data file spells it: Name when that file exists
  // (and in the in-memory database), else the first data file of the folder
  // whose name equals Name without regard to case, else Name.  Names are
  // case-insensitive in the engine; files on this platform are not.
  std::string NameOnDisk(std::string_view Name) const override;
  std::size_t OpenTableCount() const { return Tables_.size(); }
  TSharedTable* OpenTableAt(std::size_t Index) const { return Tables_.at(Index).get(); }

  TSharedTable* OpenTable(std::string_view Name, std::string_view DisplayName,
                          const TTableOpenOptions& Options) override;
  void CloseTable(TSharedTable* Table, const TTableCloseOptions& Options) override;
  void DeleteTable(std::string_view Name);
  void RenameTable(std::string_view Name, TDataDirectory* TargetDirectory, bool ToBackup,
                   std::string_view NewName);
  // OpenOnly: only a table open here counts; Temporary: Name is a temporary
  // table's (its data extension).
  struct TLookup {
    bool OpenOnly = false;
    bool Temporary = false;
  };
  bool TableExists(std::string_view Name, const TLookup& Lookup) const;
  std::string GetTempTableName() const override;
  void DeleteTableFiles(std::string_view Name) override { DeleteTable(Name); }
  void RenameTableFiles(std::string_view Name, std::string_view NewName) override {
    RenameTable(Name, this, false, NewName);
  }
  void ReleaseTable(std::string_view Name) override;
  void CheckWritable(std::string_view Name) const;
  // Commits and ends a running transaction with a forced flush.
  void CommitIfActive() override;

  // Transactions (transactions.cpp): an empty list covers every table of the
  // folder.  Commit writes all tables or none (a journal in the folder undoes
  // a commit cut short, also by a crash); a commit whose writes fail rolls the
  // transaction back and passes the error on.  Once the writes are done the
  // commit stands: a failing unlock while leaving the transaction (10230 for
  // the folder's bytes) is raised only after every table has left it and
  // every lock has been released.  Rollback always ends the transaction:
  // every table leaves it and the folder's locks go, a failure on the way
  // being raised only afterwards.
  void StartTransaction(const std::vector<std::string>& Tables);
  void Commit(const TCommitOptions& Options);
  void Rollback();
  // Plays back the journal of a commit that died half way, under the folder's
  // write locks; true when one was played back.
  bool RecoverJournal() override;
  bool JournalLeft() const override;
  void CloseUnusedTables();

  TEngineSession* Session() const override { return Session_; }
  TDataEngine& Engine() const override;
  const std::string& Name() const { return Name_; }
  const std::string& Folder() const override { return Folder_; }
  bool ReadOnly() const override { return ReadOnly_; }
  bool KeepsTablesOpen() const override { return KeepTablesOpen; }
  bool InRestrictedTransaction() const override { return RestrictedTransaction; }
  TDataDirectoryLocks* Locks() const { return Locks_.get(); }
  TTableMarks* GetTableMarks(std::string_view Name) override { return Locks_->GetTableLocks(Name); }
  bool HoldsTableMarks() const override;

  // The database component of the record events for this folder; freed
  // first when the folder goes.
  std::unique_ptr<TSessionAttachment> TriggerDatabase;

  bool KeepTablesOpen = false;
  bool InTransaction = false;
  bool RestrictedTransaction = false;
  std::vector<TSharedTable*> TransactionTables;

 private:
  // RecoverJournal, telling a journal as Look says; opening the folder reads
  // the file (after a crash the ended mark may be older than the file).
  bool RecoverJournal(TTransactionJournal::TJournalLook Look);

  std::unique_ptr<TSharedTable> TakeOut(TSharedTable* Table);
  // The open table Name, closed so that its files can be deleted or renamed
  // (11013 when a cursor still uses it), or nullptr when it is
  // not open.
  TSharedTable* CloseForFileChange(std::string_view Name);
  void InsertSorted(std::unique_ptr<TSharedTable> Table);
  void JoinCoveringTransaction(TSharedTable& Table, bool ResultCursor);

  TEngineSession* Session_;
  std::string Name_;
  std::string Folder_;
  bool ReadOnly_ = false;
  std::unique_ptr<TDataDirectoryLocks> Locks_;
  std::vector<std::unique_ptr<TSharedTable>> Tables_;
  std::vector<TTableCursor*> Cursors_;
  std::vector<TSafeObject*> Statements_;
  std::uint16_t RefCount_ = 0;
};

}  // namespace orvane
