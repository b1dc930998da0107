// TORVANEDatabase: the component face of one database, a data folder or the
// in-memory database, opened through a session component.  Connecting opens
// the folder in the session's engine session (TDataDirectory); the component
// also carries the folder's transactions.
//
// Contract:
// - A new database belongs to its owner when the owner is a session, to the
//   owner's auto-named session when it holds one, else to the default
//   session, and takes that session's name.  SessionName binds it to another
//   session (when one bears the name); a database whose session goes falls
//   back to the default session.
// - DatabaseName ("\" read as "/") is unique among the databases of the
//   session (case-insensitive): another database of that name is freed when
//   its session made it and nobody uses it, else "Database name '%s' already
//   exists".  Only a database its session made may be named by a folder path.
//   Directory loses its trailing "/" (the root stays "/").  Names, folder,
//   KeepTablesOpen, SessionName and RemoteDatabase change only while
//   disconnected.  While loading, names are only stored.
// - Connecting needs a name (except for a database its session made), binds
//   and activates the session, and opens "Memory" as the in-memory database,
//   any other name in Directory (empty: the current folder).  Disconnecting
//   detaches every dataset that uses the database (last first; each closes
//   and lets go), then closes the folder (an attached database only forgets
//   it) and drops the user count to 0.  A failure while detaching is raised
//   once everything is disconnected.
// - KeepConnection false with no user disconnects at once.
// - Transactions need a connected database and run on the folder:
//   StartTransaction during one, Commit and Rollback without one raise.
// - One thread uses a database component.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/connection.h"

namespace orvane {

class TDataDirectory;
class TDatabaseWrapper;
class TORVANEDBDataSet;
class TORVANEEngine;
class TORVANEParams;
class TORVANEQuery;
class TORVANESession;

class TORVANEDatabase : public TCustomConnection {
 public:
  using TSteppedProgressEvent =
      std::function<void(TORVANEDatabase& Sender, std::string_view Step, std::uint16_t PercentDone)>;
  using TLogEvent = std::function<void(TORVANEDatabase& Sender, std::string_view LogMessage)>;

  explicit TORVANEDatabase(TComponent* Owner = nullptr);
  ~TORVANEDatabase() override;

  // ---- settings ----
  std::string EngineVersion() const;
  void SetEngineVersion(std::string_view /*Value*/) {}
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(std::string_view Value);
  const std::string& Directory() const { return Directory_; }
  void SetDirectory(std::string_view Value);
  bool KeepConnection() const { return KeepConnection_; }
  void SetKeepConnection(bool Value);
  bool KeepTablesOpen() const { return KeepTablesOpen_; }
  void SetKeepTablesOpen(bool Value);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view Value);
  const std::string& RemoteDatabase() const { return RemoteDatabase_; }
  void SetRemoteDatabase(std::string_view Value);

  // Kept; nothing in this engine backs up or restores a database.
  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;

  // ---- transactions ----
  // Tables empty: every table of the folder.
  virtual void StartTransaction(const std::vector<std::string>& Tables = {});
  virtual void Commit(bool ForceFlush);
  virtual void Rollback();
  bool InTransaction() const;

  // Runs SQL with a copy of Params (when given) through Query, or through a
  // query of its own that it frees also on failure (database_execute.cpp);
  // answers the rows affected.
  int Execute(std::string_view SQL, const TORVANEParams* Params = nullptr,
              TORVANEQuery* Query = nullptr);

  // ---- the folder and the session ----
  TDataDirectory* DataDirectory() const { return DataDirectory_; }
  TORVANESession* Session() const { return Session_; }
  // Finds the session SessionName names and moves there; with Required a
  // missing session raises and the session is activated.
  void BindSession(bool Required);
  // Binds a fresh component to a folder it did not open.
  void Attach(TDataDirectory* Folder);
  bool Attached() const { return Attached_; }
  TORVANEDBDataSet* GetDataSet(std::size_t Index) const;

  // ---- users (the session's OpenDatabase and CloseDatabase) ----
  int UserCount() const { return Users_; }
  void AddUser() { ++Users_; }
  void ReleaseUser() {
    if (Users_ > 0) --Users_;
  }
  bool CreatedBySession() const { return CreatedBySession_; }
  void SetCreatedBySession() { CreatedBySession_ = true; }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override { return DataDirectory_ != nullptr; }
  void Loaded() override;
  void Notification(TComponent& Component, TOperation Operation) override;

 private:
  friend class TDatabaseWrapper;

  void CheckDisconnected() const;
  void CheckConnected() const;
  // Frees another database of the session with Name that its session made
  // and nobody uses, else raises "Database name '%s' already exists".
  void CheckUniqueName(std::string_view Name);
  void MoveToSession(TORVANESession* Session);

  TORVANEEngine* Engine_;
  TORVANESession* Session_ = nullptr;
  TDataDirectory* DataDirectory_ = nullptr;
  TDatabaseWrapper* Wrapper_ = nullptr;  // when this is a trigger wrapper
  int Users_ = 0;
  bool CreatedBySession_ = false;
  bool Attached_ = false;

  std::string DatabaseName_;
  std::string Directory_;
  bool KeepConnection_ = true;
  bool KeepTablesOpen_ = false;
  std::string SessionName_;
  std::string RemoteDatabase_;
};

}  // namespace orvane
