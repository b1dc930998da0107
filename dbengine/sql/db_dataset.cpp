// The database-bound dataset (contract in db_dataset.h).
#include "dbengine/sql/db_dataset.h"

#include <exception>

#include "dbengine/core/database_error.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/short_string.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/database_names.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/update_object.h"

namespace orvane {

TORVANEDBDataSet::TORVANEDBDataSet(TComponent* Owner) : TORVANEDataSet(Owner) {
  if (TORVANESession* session = TORVANESession::FindAutoSession(Owner)) {
    SessionName_ = session->SessionName();
  }
}

// The dataset closes while its update object and database are still attached. Whatever reasons
// remain are then dropped at once, so the database is released a single time.
TORVANEDBDataSet::~TORVANEDBDataSet() {
  CloseForDestroy();
  AssignUpdateObject(nullptr);
  if (Database_ == nullptr) return;
  Reasons_ = 0;
  // A failure leaves the database connected until its session closes it.
  Quietly([&] { LetGoOfDatabase(true); });
}

// Keeps the link one to one and both ends in agreement. An update object in use elsewhere is first
// taken from its other dataset; that call clears its back pointer, so SetDataSet(this) has to come
// last.
void TORVANEDBDataSet::AssignUpdateObject(TORVANEDataSetUpdateObject* Value) {
  if (Value == UpdateObject_) return;
  if (UpdateObject_ != nullptr && UpdateObject_->GetDataSet() == this) UpdateObject_->SetDataSet(nullptr);
  UpdateObject_ = Value;
  if (Value == nullptr) return;
  if (TORVANEDBDataSet* other = Value->GetDataSet(); other != nullptr && other != this) {
    other->AssignUpdateObject(nullptr);
  }
  Value->SetDataSet(this);
}

// ---- names --------------------------------------------------------------------------------------

void TORVANEDBDataSet::SetDatabaseName(std::string_view Value) {
  // While loading, the name is stored as it comes, without normalising or state checks.
  if (Loading()) {
    DatabaseName_ = std::string(Value);
    return;
  }
  const std::string name = WithForwardDelimiters(ToShortString(Value));
  if (name == DatabaseName_) return;
  CheckInactive();
  Unprepare();
  // A closed dataset can still hold its database for another reason, and the name must not change
  // under it.
  if (Database_ != nullptr) DatabaseError(kDatabaseOpen);
  DatabaseName_ = name;
  PropertyChanged();
}

void TORVANEDBDataSet::SetSessionName(std::string_view Value) {
  if (Value == SessionName_) return;
  CheckInactive();
  Unprepare();
  SessionName_ = std::string(Value);
  PropertyChanged();
}

// ---- holding the database -----------------------------------------------------------------------

bool TORVANEDBDataSet::SetDatabaseFlag(int Reason, bool On) {
  if (Reason < 0 || Reason >= kReasonCount) return false;
  // Each reason owns one bit; the first one set acquires the database and the last one cleared
  // releases it. With reasons 0 and 2 held, Reasons_ is 5; dropping 0 leaves 4 and keeps the
  // database, dropping 2 leaves 0 and lets it go.
  const auto bit = static_cast<std::uint16_t>(1u << Reason);
  const bool previous = (Reasons_ & bit) != 0;
  if (On && !previous) {
    if (Reasons_ == 0) {
      BindDatabaseComponent();
      TORVANEDatabase* database = AcquireDatabase();
      Database_ = database;
      database->RegisterClient(this);
    }
    // Set after acquiring, so when AcquireDatabase throws no reason is recorded and a later call
    // tries again.
    Reasons_ |= bit;
  } else if (!On && previous) {
    Reasons_ &= static_cast<std::uint16_t>(~bit);
    if (Reasons_ == 0) LetGoOfDatabase(true);
  }
  return previous;
}

TORVANEDatabase* TORVANEDBDataSet::AcquireDatabase() {
  TORVANESession& session = EngineComponent()->GetSession(SessionName_);
  return session.OpenDatabase(DatabaseName_);
}

// Runs before the database is opened by name. If the chosen session lacks a database of that name
// but the default session has one, that one is asked to bind its session first.
void TORVANEDBDataSet::BindDatabaseComponent() {
  if (SessionName_.empty() || DatabaseName_.empty()) return;
  TORVANEEngine* engine = EngineComponent();
  TORVANESession* session = engine->FindSession(SessionName_);
  if (session == nullptr || session->FindDatabase(DatabaseName_) != nullptr) return;
  TORVANESession* fallback = DefaultSession();
  if (fallback == nullptr || fallback == session) return;
  if (TORVANEDatabase* early = fallback->FindDatabase(DatabaseName_)) early->BindSession(true);
}

void TORVANEDBDataSet::LetGoOfDatabase(bool Release) {
  TORVANEDatabase* database = Database_;
  // Cleared before the calls below, so a nested call finds nothing left to release.
  Database_ = nullptr;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  if (!Release) return;
  if (TORVANESession* session = database->Session()) session->CloseDatabase(database);
}

void TORVANEDBDataSet::DetachFromDatabase() {
  // The database is disconnecting: it is let go before the dataset closes,
  // so that closing does not release it through its session again.
  Reasons_ = 0;
  LetGoOfDatabase(false);
  std::exception_ptr failure;
  try {
    Close();
  } catch (...) {
    // Held back so that the cursor can still be closed below; the caller gets the error
    // afterwards.
    failure = std::current_exception();
  }
  if (IsCursorOpen()) {
    // A close event failed: the cursor must not outlive the folder.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- opening and closing ------------------------------------------------------------------------

void TORVANEDBDataSet::OpenCursor(bool InfoQuery) {
  // The database must be held before the inherited OpenCursor runs.
  if (!FlipBesideOtherReasons(kReasonCursor, true)) SetDatabaseFlag(kReasonCursor, true);
  SetFilterRecordCounts(EngineComponent()->FilterRecordCounts());
  TORVANEDataSet::OpenCursor(InfoQuery);
}

void TORVANEDBDataSet::CloseCursor() {
  try {
    TORVANEDataSet::CloseCursor();
  } catch (...) {
    // The reason is dropped on failure as well, and only after the inherited close, because losing
    // the last reason releases the database under the cursor.
    if (!FlipBesideOtherReasons(kReasonCursor, false)) SetDatabaseFlag(kReasonCursor, false);
    throw;
  }
  if (!FlipBesideOtherReasons(kReasonCursor, false)) SetDatabaseFlag(kReasonCursor, false);
}

TDatabaseHold::~TDatabaseHold() {
  // Drops the reason only if this hold took it, leaving one set earlier in place. Errors are
  // swallowed because a destructor must not throw.
  if (Took_) Quietly([&] { DataSet_.SetDatabaseFlag(Reason_, false); });
}

}  // namespace orvane
