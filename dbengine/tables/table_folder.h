// What the tables layer needs of the database folder its open tables and
// cursors belong to (TTableFolder), and of the folder's session
// (TTableSession).  The layer of sessions and folders above implements both;
// nothing in the tables layer names a type of that layer.
//
// Contract of TTableFolder:
// - Folder() is the folder path with its trailing delimiter ("" for the
//   in-memory database); GetLocation() the text errors name the database by.
//   A read-only folder refuses every write of its tables (11013).
// - OpenTable hands out the folder's one shared table of that name, opened
//   for one more cursor (not counted with NotCounted); CloseTable gives a use
//   back and frees the table when nothing holds it.
// - Cursors register themselves while they live (AddCursor, RemoveCursor);
//   the registry never owns them.  A folder that goes before its cursors
//   calls LeaveFolder on each.
// - GetTableMarks answers the table's marks in the folder's lock file;
//   HoldsTableMarks whether this folder object holds a read or write mark of
//   any table.  JournalLeft answers whether a committer that died left its
//   journal in a folder this session may write; RecoverJournal plays it back
//   under the folder's write locks (true when it did).
// - One session's thread uses a folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/data_session.h"
#include "dbengine/core/passwords.h"

namespace orvane {

class TDataEngine;
class TSharedTable;
class TTableCursor;
class TTableMarks;

enum class TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// The session of a folder as its tables see it: the core's session settings,
// the record lock protocol, the progress step and the table passwords.
class TTableSession : public TDataSession {
 public:
  using TDataSession::TDataSession;

  virtual TLockProtocol LockProtocol() const = 0;
  // Percent per progress report.
  virtual std::uint16_t GetProgressStep() const = 0;
  // The active password with that text, or whose enciphered digest is
  // Stored; nullptr when none.
  virtual TDataPassword* FindPassword(std::string_view Text) const = 0;
  virtual TDataPassword* FindPasswordByDigest(const TPasswordCheck& Stored) const = 0;
  virtual std::vector<const TDataPassword*> ActivePasswords() const = 0;
  virtual void AddPassword(std::string_view Text) = 0;
  // Asks the application for a password: true when it may have added one
  // and the caller should search again.
  virtual bool RequestPassword() = 0;

  // The largest auto-increment value of the record this session inserted
  // last into a table with auto-increment fields (query result tables
  // aside); 0 before the first.  A rollback leaves it as it is.
  std::int32_t LastAutoIncValue() const { return LastAutoIncValue_; }
  void KeepLastAutoIncValue(std::int32_t Value) { LastAutoIncValue_ = Value; }

 private:
  std::int32_t LastAutoIncValue_ = 0;
};

// How a cursor opens its shared table.
struct TTableOpenOptions {
  bool VerifyHeaders = true;
  // The cursor does not count as a user of the table.
  bool NotCounted = false;
  // The cursor is a query's result: it never joins a folder-wide transaction.
  bool ResultCursor = false;
  bool Temporary = false;
  bool Exclusive = false;
};

// How a cursor gives its shared table back.
struct TTableCloseOptions {
  bool Discard = false;  // a temporary table's buffers are dropped unwritten
  bool Release = false;  // a use is given back without a cursor's count
};

class TTableFolder {
 public:
  virtual ~TTableFolder() = default;

  virtual TDataEngine& Engine() const = 0;
  virtual TTableSession* Session() const = 0;
  virtual const std::string& Folder() const = 0;
  virtual std::string GetLocation() const = 0;
  virtual bool IsInMemory() const = 0;
  virtual bool ReadOnly() const = 0;
  // The folder keeps its shared tables open when no cursor uses them.
  virtual bool KeepsTablesOpen() const = 0;
  // A transaction over a list of tables runs (not over the whole folder).
  virtual bool InRestrictedTransaction() const = 0;

  virtual TSharedTable* OpenTable(std::string_view Name, std::string_view DisplayName,
                                  const TTableOpenOptions& Options) = 0;
  virtual void CloseTable(TSharedTable* Table, const TTableCloseOptions& Options) = 0;
  // Commits and ends a running transaction with a forced flush.
  virtual void CommitIfActive() = 0;

  virtual void AddCursor(TTableCursor* Cursor) = 0;
  virtual void RemoveCursor(TTableCursor* Cursor) = 0;

  // Table files (maintenance): a free work table name (with the data
  // extension); deleting and renaming a closed table's files (11013 while a
  // cursor uses it, or for a rename onto a name that is taken); letting go
  // of the folder's open object for a table so its files can be replaced
  // (11013 while a cursor or a transaction holds it).
  virtual std::string GetTempTableName() const = 0;
  // The name as the table's files spell it (names are caseless, file names
  // on this platform are not); a folder without such files answers Name.
  virtual std::string NameOnDisk(std::string_view Name) const { return std::string(Name); }
  virtual void DeleteTableFiles(std::string_view Name) = 0;
  virtual void RenameTableFiles(std::string_view Name, std::string_view NewName) = 0;
  virtual void ReleaseTable(std::string_view Name) = 0;

  virtual TTableMarks* GetTableMarks(std::string_view Name) = 0;
  virtual bool HoldsTableMarks() const = 0;
  virtual bool JournalLeft() const = 0;
  virtual bool RecoverJournal() = 0;
};

}  // namespace orvane
