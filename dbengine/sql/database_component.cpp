// The database component (contract in database_component.h).
#include "dbengine/sql/database_component.h"

#include <exception>

#include "dbengine/core/database_error.h"
#include "dbengine/core/quietly.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/database_names.h"
#include "dbengine/sql/db_dataset.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/trigger_wrappers.h"

namespace orvane {

// The session is looked up in three steps, each tried only when the one before gave null. If all
// fail, the component starts without a session and BindSession finds one later by name.
TORVANEDatabase::TORVANEDatabase(TComponent* Owner)
    : TCustomConnection(Owner), Engine_(EngineComponent()) {
  TORVANESession* session = dynamic_cast<TORVANESession*>(Owner);
  if (session == nullptr) session = TORVANESession::FindAutoSession(Owner);
  if (session == nullptr) session = DefaultSession();
  if (session != nullptr) {
    SessionName_ = session->SessionName();
    MoveToSession(session);
  }
}

TORVANEDatabase::~TORVANEDatabase() {
  BeginDestroy();
  // Closing comes before leaving the session, because DoDisconnect closes the folder through
  // Session_. Errors are swallowed since a destructor must not throw.
  Quietly([&] { Close(); });  // the folder closes as far as it goes
  if (Session_ != nullptr) Session_->RemoveDatabase(this);
  if (Wrapper_ != nullptr) Wrapper_->Forget();
}

std::string TORVANEDatabase::EngineVersion() const { return std::string(kEngineVersionText); }

// ---- settings -----------------------------------------------------------------------------------

void TORVANEDatabase::CheckDisconnected() const {
  // The folder pointer is the test for being connected, so an attached folder counts as open too.
  if (DataDirectory_ != nullptr) DatabaseError(kDatabaseOpen);
}

void TORVANEDatabase::CheckConnected() const {
  if (DataDirectory_ == nullptr) DatabaseError(kDatabaseClosed);
}

void TORVANEDatabase::SetDatabaseName(std::string_view Value) {
  const std::string name = WithForwardDelimiters(Value);
  // No check runs here while loading; Loaded binds the session and tests the stored name for
  // duplicates then.
  if (Loading()) {
    DatabaseName_ = name;
    return;
  }
  if (name == DatabaseName_) return;
  CheckDisconnected();
  if (!CreatedBySession_ && IsFolderPath(name)) DatabaseErrorFmt(kDatabaseNameInvalid, name);
  CheckUniqueName(name);
  DatabaseName_ = name;
}

void TORVANEDatabase::SetDirectory(std::string_view Value) {
  // Normalized before the comparison, so setting "/data/" over "/data" is no change and passes
  // even while connected.
  const std::string folder = NormalizeFolder(Value);
  if (folder == Directory_) return;
  if (!Loading()) CheckDisconnected();
  Directory_ = folder;
}

void TORVANEDatabase::SetKeepConnection(bool Value) {
  KeepConnection_ = Value;
  if (!Value && !Loading() && Users_ == 0 && Connected()) Close();
}

void TORVANEDatabase::SetKeepTablesOpen(bool Value) {
  if (Value == KeepTablesOpen_) return;
  if (!Loading()) CheckDisconnected();
  KeepTablesOpen_ = Value;
}

void TORVANEDatabase::SetSessionName(std::string_view Value) {
  if (Loading()) {
    SessionName_ = std::string(Value);
    return;
  }
  if (Value == SessionName_) return;
  CheckDisconnected();
  SessionName_ = std::string(Value);
  // When no session bears the name yet, the component stays in its old session but keeps the new
  // name, and DoConnect looks it up again.
  BindSession(false);
}

void TORVANEDatabase::SetRemoteDatabase(std::string_view Value) {
  if (Value == RemoteDatabase_) return;
  if (!Loading()) CheckDisconnected();
  RemoteDatabase_ = std::string(Value);
}

// Looks only at the databases of the current session, so BindSession calls it after the move. An
// empty name never clashes, which lets several unnamed databases share a session.
void TORVANEDatabase::CheckUniqueName(std::string_view Name) {
  if (Name.empty() || Session_ == nullptr) return;
  for (std::size_t i = 0; i < Session_->DatabaseCount(); ++i) {
    TORVANEDatabase* other = Session_->GetDatabase(i);
    if (other == this || !SameDatabaseName(other->DatabaseName_, Name)) continue;
    if (other->CreatedBySession_ && other->Users_ == 0 && !other->Destroying()) {
      // The destructor takes the other database out of the session's list, which shifts the
      // indexes, so the loop must end here.
      delete other;
      return;
    }
    DatabaseErrorFmt(kDatabaseNameExists, Name);
  }
}

// ---- sessions -----------------------------------------------------------------------------------

void TORVANEDatabase::MoveToSession(TORVANESession* Session) {
  if (Session_ != nullptr) {
    Session_->RemoveDatabase(this);
    RemoveFreeNotification(Session_);
  }
  Session_ = Session;
  if (Session_ != nullptr) {
    Session_->AddDatabase(this);
    FreeNotification(Session_);
  }
}

void TORVANEDatabase::BindSession(bool Required) {
  TORVANESession* session =
      Required ? &Engine_->GetSession(SessionName_) : Engine_->FindSession(SessionName_);
  if (session != nullptr && session != Session_) MoveToSession(session);
  try {
    CheckUniqueName(DatabaseName_);
  } catch (...) {
    // The component is already in the new session at this point, so it gives up its name rather
    // than leave two databases with the same one there. The error still reaches the caller.
    DatabaseName_.clear();
    throw;
  }
  if (Required) Session_->SetActive(true);
}

void TORVANEDatabase::Notification(TComponent& Component, TOperation Operation) {
  TCustomConnection::Notification(Component, Operation);
  // With no session, Session_ is null and matches no component, so the rest is skipped.
  if (Operation != TOperation::opRemove || &Component != Session_) return;
  // The session is going: it has closed this database already.
  TORVANESession* going = Session_;
  // The connection fields are reset directly, without DoDisconnect, so that the folder is not
  // closed a second time.
  DataDirectory_ = nullptr;
  Attached_ = false;
  Users_ = 0;
  going->RemoveDatabase(this);
  Session_ = nullptr;
  // When the default session itself goes there is nothing to fall back to, and the component stays
  // unbound.
  if (going == DefaultSession() || Destroying()) return;
  SessionName_.clear();
  // When another database of the default session bears the name, this one
  // keeps none.
  Quietly([&] { BindSession(false); });
}

void TORVANEDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (!Connected()) BindSession(false);
}

// ---- connecting ---------------------------------------------------------------------------------

void TORVANEDatabase::DoConnect() {
  if (DataDirectory_ != nullptr) return;
  if (DatabaseName_.empty() && !CreatedBySession_) DatabaseError(kDatabaseNameMissing);
  // Binding may raise over a missing session or a duplicate name. It runs before the folder is
  // opened, so a failure leaves DataDirectory_ null and the component disconnected.
  BindSession(true);
  TEngineSession* engineSession = Session_->EngineSession();
  const bool inMemory = IsMemoryDatabaseName(DatabaseName_);
  DataDirectory_ = engineSession->OpenDirectory(TrimDelimiters(DatabaseName_),
                                                inMemory ? std::string() : Directory_,
                                                KeepTablesOpen_, false);
  // Marks the folder as opened here, which makes DoDisconnect close it.
  Attached_ = false;
}

// Detaches the datasets, clears the connection fields, then closes the folder. Only the first
// detach error is kept: if datasets 2 and 0 of three fail, the error of 2 is raised at the end.
void TORVANEDatabase::DoDisconnect() {
  if (DataDirectory_ == nullptr) return;
  std::exception_ptr failure;
  while (DataSetCount() > 0) {
    TDataSet* client = DataSets(DataSetCount() - 1);
    try {
      if (auto* dataSet = dynamic_cast<TORVANEDBDataSet*>(client)) dataSet->DetachFromDatabase();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    // Runs after a failed detach as well, so the client count falls and the loop ends.
    UnRegisterClient(client);
  }
  TDataDirectory* folder = DataDirectory_;
  // Cleared before the folder is closed, so the component already counts as disconnected if
  // closing raises.
  DataDirectory_ = nullptr;
  Users_ = 0;
  if (Attached_) {
    Attached_ = false;
  } else if (Session_ != nullptr && Session_->EngineSession() != nullptr) {
    Session_->EngineSession()->CloseDirectory(folder);
  }
  if (failure) std::rethrow_exception(failure);
}

// Needs a disconnected component and a non-null folder. Name and directory are taken from the
// folder without the checks of the setters, and the session is left as it is.
void TORVANEDatabase::Attach(TDataDirectory* Folder) {
  CheckDisconnected();
  DataDirectory_ = Folder;
  Attached_ = true;
  DatabaseName_ = Folder->Name();
  Directory_ = NormalizeFolder(Folder->Folder());
}

TORVANEDBDataSet* TORVANEDatabase::GetDataSet(std::size_t Index) const {
  // Gives nullptr when the client at Index is another kind of dataset.
  return dynamic_cast<TORVANEDBDataSet*>(DataSets(Index));
}

// ---- transactions -------------------------------------------------------------------------------

bool TORVANEDatabase::InTransaction() const {
  // The flag lives in the folder, not in this component; a disconnected database answers false
  // instead of raising.
  return DataDirectory_ != nullptr && DataDirectory_->InTransaction;
}

void TORVANEDatabase::StartTransaction(const std::vector<std::string>& Tables) {
  // Must come first, as the next line dereferences the folder pointer; Commit and Rollback keep
  // the same order.
  CheckConnected();
  if (DataDirectory_->InTransaction) DatabaseErrorFmt(kTransactionActive, DatabaseName_);
  DataDirectory_->StartTransaction(Tables);
}

void TORVANEDatabase::Commit(bool ForceFlush) {
  CheckConnected();
  if (!DataDirectory_->InTransaction) DatabaseErrorFmt(kNoTransaction, DatabaseName_);
  DataDirectory_->Commit(TCommitOptions{.ForceFlush = ForceFlush, .EndTransaction = true});
}

void TORVANEDatabase::Rollback() {
  CheckConnected();
  if (!DataDirectory_->InTransaction) DatabaseErrorFmt(kNoTransaction, DatabaseName_);
  DataDirectory_->Rollback();
}

}  // namespace orvane
