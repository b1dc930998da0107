// The session component (contract in session_component.h).
#include "dbengine/sql/session_component.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/database_error.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/short_string.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/database_names.h"
#include "dbengine/sql/db_dataset.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/trigger_wrappers.h"

namespace orvane {
namespace {

// Numbers start at 1 and are not reused. Activate appends them to the engine session's name, so
// components with equal session names still differ there.
std::atomic<std::uint64_t> gNextInstanceNumber{0};

constexpr std::uint16_t kMaxProgressSteps = 100;

}  // namespace

TORVANESession::TORVANESession(TComponent* Owner)
    : TComponent(Owner),
      Engine_(EngineComponent()),
      InstanceNumber_(++gNextInstanceNumber),
      PrivateDir_(OSTempPath()) {
  // A session with an automatic name must be the only one of its owner; SetAutoSessionName checks
  // the same rule from the other side.
  if (TORVANESession* other = FindAutoSession(Owner); other != nullptr && other != this) {
    DatabaseError(kAutoSessionExists);
  }
  // Registration comes last: a constructor that throws runs no destructor, so an earlier entry
  // would stay behind in the engine component.
  Engine_->AddSession(this);
}

TORVANESession::~TORVANESession() {
  // Closing databases and the OnShutdown handler can raise, and an exception that leaves a
  // destructor ends the program.
  Quietly([&] { SetActive(false); });
  // The databases that remain hear of the end and fall back to the default
  // session, which is still this one's while they do.
  BeginDestroy();
  ForgetDefaultSession(this);
  Engine_->ReleaseAutoSessionNumber(AutoSessionNumber_);
  Engine_->RemoveSession(this);
  if (Wrapper_ != nullptr) Wrapper_->Forget();
}

std::string TORVANESession::EngineVersion() const { return std::string(kEngineVersionText); }

// Returns the first match among the owner's direct components, and null if there is no owner.
TORVANESession* TORVANESession::FindAutoSession(const TComponent* Owner) {
  if (Owner == nullptr) return nullptr;
  for (std::size_t i = 0; i < Owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TORVANESession*>(Owner->Components(i));
    if (session != nullptr && session->AutoSessionName_) return session;
  }
  return nullptr;
}

void TORVANESession::CheckActive() const {
  if (!Active()) DatabaseError(kSessionInactive);
}

// ---- life ---------------------------------------------------------------------------------------

void TORVANESession::SetActive(bool Value) {
  if (Loading()) {
    // During loading other properties may still be unread, so the wish is only noted; Loaded
    // carries it out.
    StreamedActive_ = Value;
    return;
  }
  // Setting the current state again does nothing, so the startup and shutdown handlers do not run
  // twice.
  if (Value == Active()) return;
  if (Value) {
    Activate();
  } else {
    Deactivate();
  }
}

void TORVANESession::Activate() {
  Engine_->SetActive(true);
  // Runs before the name is checked and while the session is still inactive, so the handler can
  // supply a missing SessionName.
  if (OnStartup) OnStartup(*this);
  if (SessionName_.empty()) DatabaseError(kSessionNameMissing);
  TORVANESession* fallback = DefaultSession();
  // The default session is opened first. When that one activates, it finds itself as the default,
  // which ends the recursion.
  if (fallback != nullptr && fallback != this) fallback->SetActive(true);
  TDataEngine& engine = Engine_->DataEngine();
  TDataSession* created = engine.CreateSession();
  auto* session = dynamic_cast<TEngineSession*>(created);
  if (session == nullptr) {
    // Another session factory than the engine component's was installed.
    engine.FreeSession(created);
    DatabaseError(kSessionNotCreated);
  }
  // Stored before the set-up, since PushSettings works on this field and Deactivate needs it to
  // free the session if a step fails.
  EngineSession_ = session;
  try {
    // SessionName Main on the third instance gives Main_3.
    session->SetSessionName(ToShortString(SessionName_ + "_" + std::to_string(InstanceNumber_)));
    PushSettings();
    session->SetPasswordHook([this] { return RequestPassword(); });
    session->SetInTrigger(true);
  } catch (...) {
    // Undoes the half-finished start, OnShutdown included, before the error goes on to the caller.
    Deactivate();
    throw;
  }
}

// Needs EngineSession_ to be set. Hands over the values that the setters stored while there was no
// engine session.
void TORVANESession::PushSettings() {
  TEngineSession& session = *EngineSession_;
  session.SetPrivateDir(PrivateDir_);
  session.SetStrictChangeDetection(StrictChangeDetection_);
  session.SetForceBufferFlush(ForceBufferFlush_);
  session.SetLockRetryCount(LockRetryCount_);
  session.SetLockWaitTime(LockWaitTime_);
  session.SetLockProtocol(LockProtocol_);
  session.SetProgressSteps(ProgressSteps_);
}

void TORVANESession::Deactivate() {
  // Walks from the end because deleting a database takes entries out of the list; the index is
  // checked again on each round.
  for (std::size_t i = Databases_.size(); i > 0; --i) {
    if (i > Databases_.size()) continue;  // freeing one may take others along
    TORVANEDatabase* database = Databases_[i - 1];
    // Databases made by OpenDatabase are deleted, the others only closed. One already in its
    // destructor must not be deleted again.
    if (database->CreatedBySession() && !database->Destroying()) {
      delete database;
    } else {
      database->Close();
    }
  }
  TEngineSession* session = EngineSession_;
  // Cleared before the release, so the component no longer refers to a session that is about to
  // go.
  EngineSession_ = nullptr;
  if (session != nullptr) Quietly([&] { session->ReleaseResultDirectory(); });
  // An attached session belongs to whoever passed it to Attach, so it is let go and not freed.
  if (Attached_) {
    Attached_ = false;
  } else {
    Engine_->DataEngine().FreeSession(session);
  }
  if (OnShutdown) OnShutdown(*this);
}

// Here settings flow the other way than in PushSettings: the component takes over those of a
// session that already exists. It must be inactive, or its own engine session would be lost.
void TORVANESession::Attach(TEngineSession* Session) {
  if (Active()) DatabaseError(kSessionActive);
  EngineSession_ = Session;
  Attached_ = true;
  // The result is not looked at, so a refused claim does not stop the attaching, unlike in
  // SetSessionName.
  Engine_->ClaimSessionName(*this, Session->SessionName(), false);
  PrivateDir_ = Session->GetPrivateDir();
  StrictChangeDetection_ = Session->StrictChangeDetection;
  ForceBufferFlush_ = Session->ForceBufferFlush;
  LockRetryCount_ = static_cast<std::uint8_t>(Session->LockRetryCount);
  LockWaitTime_ = static_cast<std::uint16_t>(Session->LockWaitTime);
  LockProtocol_ = Session->LockProtocol();
  ProgressSteps_ = Session->ProgressSteps();
  // A session component's own hook stays: its OnPassword keeps answering
  // for its session after a record event.
  if (!Session->HasPasswordHook()) Session->SetPasswordHook([this] { return RequestPassword(); });
}

void TORVANESession::Loaded() {
  TComponent::Loaded();
  // Rename leaves this step out during loading, when the owner may not have all its components
  // yet. It comes before activation, so the siblings carry the right name by then.
  if (AutoSessionName_) NameOwnerComponents();
  if (!StreamedActive_) return;
  // Cleared first, so a failed activation leaves no request behind.
  StreamedActive_ = false;
  SetActive(true);
}

// ---- settings -----------------------------------------------------------------------------------

void TORVANESession::SetSessionName(std::string_view Value) {
  if (Value == SessionName_) return;
  // An automatic name cannot be changed by hand; Renaming_ lets the call from Rename through.
  if (AutoSessionName_ && !Renaming_) DatabaseError(kAutoSessionActive);
  if (Active()) DatabaseError(kSessionActive);
  // SessionName_ is not assigned here; that is left to ClaimSessionName, which receives this
  // session along with the name.
  if (!Engine_->ClaimSessionName(*this, Value, true)) DatabaseErrorFmt(kSessionNameExists, Value);
}

void TORVANESession::SetAutoSessionName(bool Value) {
  if (Value == AutoSessionName_) return;
  if (Active()) DatabaseError(kSessionActive);
  if (!Value) {
    // Switching off gives the number back but leaves the last generated name in place.
    Engine_->ReleaseAutoSessionNumber(AutoSessionNumber_);
    AutoSessionNumber_ = -1;
    AutoSessionName_ = false;
    return;
  }
  if (const TComponent* owner = Owner()) {
    for (std::size_t i = 0; i < owner->ComponentCount(); ++i) {
      TComponent* other = owner->Components(i);
      if (other != this && dynamic_cast<TORVANESession*>(other) != nullptr) {
        DatabaseError(kAutoSessionOnly);
      }
    }
  }
  AutoSessionNumber_ = Engine_->AllocAutoSessionNumber();
  AutoSessionName_ = true;
  // If the new name is refused, number and flag are put back as they were, with -1 standing for no
  // number.
  try {
    Rename();
  } catch (...) {
    Engine_->ReleaseAutoSessionNumber(AutoSessionNumber_);
    AutoSessionNumber_ = -1;
    AutoSessionName_ = false;
    throw;
  }
}

void TORVANESession::SetName(std::string_view Name) {
  TComponent::SetName(Name);
  // The component name is part of the automatic session name, so it has to be rebuilt.
  if (AutoSessionName_) Rename();
}

void TORVANESession::Rename() {
  Renaming_ = true;
  try {
    // Numbers count from 0 and the name from 1: a component named Main with number 0 becomes
    // Main_1.
    SetSessionName(Name() + "_" + std::to_string(AutoSessionNumber_ + 1));
  } catch (...) {
    Renaming_ = false;
    throw;
  }
  Renaming_ = false;
  if (!Loading()) NameOwnerComponents();
}

// Passes the session name to the datasets and databases of the same owner, calling a setter only
// where the name differs.
void TORVANESession::NameOwnerComponents() {
  const TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (std::size_t i = 0; i < owner->ComponentCount(); ++i) {
    TComponent* component = owner->Components(i);
    if (auto* dataSet = dynamic_cast<TORVANEDBDataSet*>(component)) {
      if (AnsiCompareTextShort(dataSet->SessionName(), SessionName_) != 0) {
        dataSet->SetSessionName(SessionName_);
      }
    } else if (auto* database = dynamic_cast<TORVANEDatabase*>(component)) {
      if (AnsiCompareTextShort(database->SessionName(), SessionName_) != 0) {
        database->SetSessionName(SessionName_);
      }
    }
  }
}

// Like the setters that follow for engine settings, it stores the value for the next activation
// and passes it on at once if a session is open.
void TORVANESession::SetForceBufferFlush(bool Value) {
  ForceBufferFlush_ = Value;
  if (Active()) EngineSession_->SetForceBufferFlush(Value);
}

void TORVANESession::SetLockRetryCount(std::uint8_t Value) {
  LockRetryCount_ = Value;
  if (Active()) EngineSession_->SetLockRetryCount(Value);
}

void TORVANESession::SetLockWaitTime(std::uint16_t Value) {
  LockWaitTime_ = Value;
  if (Active()) EngineSession_->SetLockWaitTime(Value);
}

void TORVANESession::SetLockProtocol(TLockProtocol Value) {
  LockProtocol_ = Value;
  if (Active()) EngineSession_->SetLockProtocol(Value);
}

void TORVANESession::SetPrivateDir(std::string_view Value) {
  PrivateDir_ = std::string(Value);
  if (Active()) EngineSession_->SetPrivateDir(PrivateDir_);
}

void TORVANESession::SetProgressSteps(std::uint16_t Value) {
  // A value above the limit is ignored without an error: 100 is taken, 101 leaves the old setting.
  if (Value > kMaxProgressSteps) return;
  ProgressSteps_ = Value;
  if (Active()) EngineSession_->SetProgressSteps(Value);
}

void TORVANESession::SetStrictChangeDetection(bool Value) {
  StrictChangeDetection_ = Value;
  if (Active()) EngineSession_->SetStrictChangeDetection(Value);
}

void TORVANESession::SetSessionType(TSessionType Value) {
  if (Value == SessionType_) return;
  if (Active()) DatabaseError(kSessionActive);
  SessionType_ = Value;
}

// ---- passwords ----------------------------------------------------------------------------------

void TORVANESession::AddPassword(std::string_view Text) {
  // The component keeps no copy of passwords; they live in the engine session, so one must be
  // open, and they have to be added again after a new activation.
  CheckActive();
  EngineSession_->AddPassword(ToShortString(Text));
}

void TORVANESession::RemovePassword(std::string_view Text) {
  CheckActive();
  EngineSession_->RemovePassword(ToShortString(Text));
}

void TORVANESession::RemoveAllPasswords() {
  CheckActive();
  EngineSession_->RemoveAllPasswords();
}

bool TORVANESession::RequestPassword() {
  if (!OnPassword) return false;  // no standard password dialog on this platform
  // The answer is no unless the handler sets it to true.
  bool proceed = false;
  OnPassword(*this, proceed);
  return proceed;
}

// ---- databases ----------------------------------------------------------------------------------

TORVANEDatabase* TORVANESession::FindDatabase(std::string_view Name) const {
  // Delimiters and length are normalised first, so a path finds its database whichever delimiter
  // was used.
  const std::string name = ToShortString(WithForwardDelimiters(Name));
  for (TORVANEDatabase* database : Databases_) {
    if (SameDatabaseName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

// Opens the session if need be and counts the caller as a user of the database; CloseDatabase is
// the counterpart.
TORVANEDatabase* TORVANESession::OpenDatabase(std::string_view Name) {
  SetActive(true);
  TORVANEDatabase* database = FindDatabase(Name);
  // Holds a new database until it is open and counted; if a step before that raises, it is deleted
  // again. An existing one is not touched by this.
  std::unique_ptr<TORVANEDatabase> created;
  if (database == nullptr) {
    created = std::make_unique<TORVANEDatabase>(this);
    created->SetCreatedBySession();
    created->SetDatabaseName(Name);
    // A folder path given as the name also serves as the directory; names of in-memory databases
    // are left out.
    if (IsFolderPath(Name) && !IsMemoryDatabaseName(Name)) created->SetDirectory(Name);
    created->SetKeepConnection(KeepConnections_);
    database = created.get();
  }
  database->Open();
  database->AddUser();
  created.release();  // the session owns it
  return database;
}

// After two OpenDatabase calls the first close only lowers the count from 2 to 1; the second goes
// on to close. A database the session created is deleted then, so the caller must not use the
// pointer afterwards. With KeepConnection it stays until the session ends.
void TORVANESession::CloseDatabase(TORVANEDatabase* Database) {
  if (Database == nullptr) return;
  Database->ReleaseUser();
  if (Database->UserCount() > 0 || Database->KeepConnection()) return;
  if (Database->CreatedBySession()) {
    if (!Database->Destroying()) delete Database;
  } else {
    Database->Close();
  }
}

void TORVANESession::AddDatabase(TORVANEDatabase* Database) {
  // Adding a database twice leaves one entry; removing an unknown one changes nothing.
  if (std::find(Databases_.begin(), Databases_.end(), Database) == Databases_.end()) {
    Databases_.push_back(Database);
  }
}

void TORVANESession::RemoveDatabase(TORVANEDatabase* Database) {
  Databases_.erase(std::remove(Databases_.begin(), Databases_.end(), Database), Databases_.end());
}

}  // namespace orvane
