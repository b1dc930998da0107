/*
 * Runs a script of SQL statements one at a time and lends the last statement's result cursor to
 * the dataset. Text flows from SQL_ through ScanStatement into StatementText_, PrepareStatement
 * turns that into Statement_, and RunStatement binds the values and executes it. RunScript drives
 * this loop for both ExecSQL and CreateCursor. Scan_ and PreparedIsCurrent_ are shared by these
 * steps and decide whether a handle can be used again. Since the cursor belongs to Statement_, the
 * dataset has to close before the statement is freed.
 */
#include "dbengine/sql/query_component.h"

#include "dbengine/core/database_error.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/query_component_messages.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

// ---- the master link ------------------------------------------------------------------------------

TDataSet* TORVANEQueryDataLink::GetDetailDataSet() const { return &Query_; }

void TORVANEQueryDataLink::ActiveChanged() {
  // RefreshParams reopens only under an active master, so a master that has just closed leaves the
  // open query with its rows.
  if (Query_.Active()) Query_.RefreshParams();
}

void TORVANEQueryDataLink::CheckBrowseMode() {
  if (Query_.Active()) Query_.CheckBrowseMode();
}

void TORVANEQueryDataLink::RecordChanged(TField* Field) {
  // A null Field stands for a change of the whole record; a change to a single field does not
  // rerun the query.
  if (Field == nullptr && Query_.Active()) Query_.RefreshParams();
}

// ---- life -----------------------------------------------------------------------------------------

TORVANEQuery::TORVANEQuery(TComponent* Owner)
    : TORVANEDBDataSet(Owner), Params_(this), ProviderParams_(this), Link_(*this) {}

// Closing comes first because the dataset borrows its cursor from the statement. The link is then
// cut, so the master cannot call into a half-destroyed query.
TORVANEQuery::~TORVANEQuery() {
  CloseForDestroy();
  Link_.SetDataSource(nullptr);
  FreeStatement();
}

std::string TORVANEQuery::EngineVersion() const { return std::string(kEngineVersionText); }

// ---- settings -------------------------------------------------------------------------------------

void TORVANEQuery::SetSQL(std::string_view Text) {
  if (Text == SQL_) return;
  // While loading, the text is scanned without rebuilding Params, and nothing is closed or
  // unprepared.
  if (Loading()) {
    SQL_ = std::string(Text);
    RestartScan(false);
    return;
  }
  Close();
  UnPrepare();
  SQL_ = std::string(Text);
  RestartScan(ParamCheck_);
  PropertyChanged();
}

void TORVANEQuery::SetSQLLines(const std::vector<std::string>& Lines) {
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += Lines[i];
  }
  SetSQL(text);
}

void TORVANEQuery::SetDataSource(TDataSource* Source) {
  if (Source == DataSource()) return;
  // Checked before the link is set, so a refused source leaves the old one in place.
  if (Source != nullptr && IsLinkedTo(Source)) DatabaseError(kCircularDataLink);
  Link_.SetDataSource(Source);
}

void TORVANEQuery::SetRequestLive(bool Value) {
  if (Value == RequestLive_) return;
  CheckInactive();
  // The handle takes RequestLive only in PrepareStatement, so one prepared under the old value has
  // to go. SetMaxRowCount differs: it passes its value on to an existing handle.
  FreeStatement();
  RequestLive_ = Value;
}

void TORVANEQuery::SetMaxRowCount(std::int32_t Value) {
  MaxRowCount_ = Value;
  if (Statement_ != nullptr) Statement_->SetMaxRowCount(Value);
}

void TORVANEQuery::SetReadOnly(bool Value) {
  if (Value == ReadOnly_) return;
  CheckInactive();
  ReadOnly_ = Value;
}

bool TORVANEQuery::GetCanModify() { return !ReadOnly_ && !CannedResult_ && TORVANEDBDataSet::GetCanModify(); }

std::int64_t TORVANEQuery::ImportTable(const TTextTransfer& Transfer) {
  if (Active()) CheckCanModify();
  return TORVANEDBDataSet::ImportTable(Transfer);
}

void TORVANEQuery::LoadFromStream(TStream& Stream) {
  if (Active()) CheckCanModify();
  TORVANEDBDataSet::LoadFromStream(Stream);
}

// ---- scanning -------------------------------------------------------------------------------------

void TORVANEQuery::ScanStatement(bool Rebuild) {
  // The state before the scan is kept twice: SavedScan_ lets aaRetry scan the same statement
  // again, and StatementStart_ gives the line and column for parse errors.
  SavedScan_ = Scan_;
  StatementStart_ = Scan_;
  StatementText_ = Params_.ParseSQL(SQL_, Scan_, Rebuild);
  // Handles are matched by text, so going back to a statement with the same text keeps the
  // prepared one.
  PreparedIsCurrent_ = Statement_ != nullptr && PreparedText_ == StatementText_;
}

void TORVANEQuery::RestartScan(bool Rebuild) {
  Scan_ = TSQLScanState{};
  ScanStatement(Rebuild);
}

// A position equal to the length is not yet the end: in a text of 10 characters, 10 still scans on
// and 11 stops.
bool TORVANEQuery::ScanAtEnd() const { return Scan_.Position > SQL_.size(); }

// ---- preparing ------------------------------------------------------------------------------------

void TORVANEQuery::PrepareStatement() {
  if (PreparedIsCurrent_) return;
  FreeStatement();
  if (StatementText_.empty()) DatabaseError(kNoSQLStatement);
  // Built in a local and moved to Statement_ only after Prepare succeeds. A parse error therefore
  // leaves no handle, and Prepared() stays false.
  auto statement = std::make_unique<TQueryStatement>(Database()->DataDirectory());
  statement->RequestLive = RequestLive_;
  statement->SetMaxRowCount(MaxRowCount_);
  statement->Prepare(StatementText_, StatementStart_.Line, StatementStart_.Column);
  Statement_ = std::move(statement);
  PreparedText_ = StatementText_;
  PreparedIsCurrent_ = true;
  ++StatementsPrepared_;
}

void TORVANEQuery::FreeStatement() {
  Statement_.reset();
  PreparedText_.clear();
  PreparedIsCurrent_ = false;
}

void TORVANEQuery::SetPrepared(bool Value) {
  if (Value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

void TORVANEQuery::Prepare() {
  if (Prepared()) {
    SetDatabaseFlag(kReasonPrepared, true);
    return;
  }
  CheckInactive();
  // Remembers whether reason 1 was held already, so that a failed preparation releases only what
  // this call took.
  const bool held = SetDatabaseFlag(kReasonPrepared, true);
  try {
    PrepareStatement();
  } catch (...) {
    if (!held) SetDatabaseFlag(kReasonPrepared, false);
    throw;
  }
}

void TORVANEQuery::UnPrepare() {
  // The result cursor belongs to the statement: an open query closes first.
  if (Active()) Close();
  FreeStatement();
  SetDatabaseFlag(kReasonPrepared, false);
}

// DatabaseReasons is a bit mask. Letting go of reason 1 while the mask is 2 frees the statement;
// with a mask of 3, reason 0 still holds the database and the statement stays.
bool TORVANEQuery::SetDatabaseFlag(int Reason, bool On) {
  // The statement lives in the database's folder: it goes before the last
  // reason lets the database go.
  if (!On && Reason >= 0 && Reason < kReasonCount &&
      DatabaseReasons() == static_cast<std::uint16_t>(1u << Reason)) {
    FreeStatement();
  }
  return TORVANEDBDataSet::SetDatabaseFlag(Reason, On);
}

void TORVANEQuery::DetachFromDatabase() {
  // The statement is freed whether or not the inherited detach throws, so no handle outlasts the
  // attachment.
  try {
    TORVANEDBDataSet::DetachFromDatabase();
  } catch (...) {
    FreeStatement();
    throw;
  }
  FreeStatement();
}

// ---- running --------------------------------------------------------------------------------------

std::unique_ptr<TEditCursor> TORVANEQuery::CreateCursor() {
  // When ExecSQL opens the query, the script has already run; running it here again would repeat
  // its changes.
  TFilteredCursor* result = OpeningOnExecuted_ ? ExecutedResult_ : RunScript();
  CannedResult_ = result != nullptr && Statement_ != nullptr && !Statement_->ResultIsLive();
  // A canned SELECT result leaves its run at its beginning; no hook of the
  // caller's has run on it since.
  CursorAtBeginning_ = CannedResult_ && !OpeningOnExecuted_ && !AfterExecute && Statement_->Kind() == qkSelect;
  // The dataset borrows the statement's result cursor.
  Cursor_ = result;
  return nullptr;
}

void TORVANEQuery::InternalInitFieldDefs() {
  if (Cursor_ == nullptr || FieldDefs().Count() == 0 ||
      (!DefsMatchedUnchanged() && !FieldDefsMatch(*Cursor_))) {
    // Cleared before the definitions are read, so a failure on the way leaves no old match to rely
    // on.
    MatchedDefs_ = {};
    TORVANEDBDataSet::InternalInitFieldDefs();
    if (Cursor_ == nullptr) return;
  }
  // Only canned results are remembered; a live one has its definitions compared on each open.
  if (CannedResult_) MatchedDefs_ = {Cursor_, StatementsPrepared_, FieldDefs().ChangeCount()};
}

bool TORVANEQuery::DefsMatchedUnchanged() {
  return CannedResult_ && MatchedDefs_.Result == Cursor_ && MatchedDefs_.Preparation == StatementsPrepared_ &&
         MatchedDefs_.DefChanges == FieldDefs().ChangeCount();
}

void TORVANEQuery::ExecSQL() {
  CheckInactive();
  // Reason 0 holds the database during the run. It is let go on failure or when no SELECT result
  // is opened.
  SetDatabaseFlag(kReasonCursor, true);
  try {
    TFilteredCursor* result = RunScript();
    if (Statement_ != nullptr && Statement_->Kind() == qkSelect && result != nullptr) {
      ExecutedResult_ = result;
      OpeningOnExecuted_ = true;
      try {
        Open();
      } catch (...) {
        // Both fields are reset on either way out, or a later Open would take this old cursor
        // instead of running the script.
        OpeningOnExecuted_ = false;
        ExecutedResult_ = nullptr;
        throw;
      }
      OpeningOnExecuted_ = false;
      ExecutedResult_ = nullptr;
      return;  // the open cursor keeps reason 0
    }
  } catch (...) {
    SetDatabaseFlag(kReasonCursor, false);
    throw;
  }
  SetDatabaseFlag(kReasonCursor, false);
}

void TORVANEQuery::RollBackScriptTransaction(bool ScriptTransaction) {
  TORVANEDatabase* database = Database();
  // A transaction begun outside the script leaves ScriptTransaction false and is not touched here.
  if (ScriptTransaction && database != nullptr && database->InTransaction()) database->Rollback();
}

TFilteredCursor* TORVANEQuery::RunScript() {
  if (SQL_.empty()) DatabaseError(kNoSQLStatement);
  RowsAffected_ = 0;
  ExecutionTime_ = 0;
  TAbortAction action = TAbortAction::aaContinue;
  TFilteredCursor* result = nullptr;
  bool scriptTransaction = false;
  bool more = false;
  bool aborted = false;
  try {
    for (;;) {
      try {
        // Set once text remains after the current statement. If it stays false, the scan never
        // left the first statement and needs no restart.
        if (!ScanAtEnd()) more = true;
        PrepareStatement();
        RunStatement(scriptTransaction, result);
      } catch (const std::exception& e) {
        result = nullptr;
        if (!OnQueryError) {
          RollBackScriptTransaction(scriptTransaction);
          throw;
        }
        // The action variable lives across the loop, so a handler that leaves it alone repeats its
        // previous answer. Continue and retry keep the script's transaction open.
        OnQueryError(*this, e, action);
        if (action == TAbortAction::aaAbort) {
          RollBackScriptTransaction(scriptTransaction);
          aborted = true;
          break;
        }
        // Moving the scan back makes ScanAtEnd false even for the last statement, so the code
        // below scans the same text again and the loop prepares and runs it anew. AfterExecute is
        // still called in between.
        if (action == TAbortAction::aaRetry) Scan_ = SavedScan_;
      }
      if (AfterExecute) AfterExecute(*this);
      if (ScanAtEnd()) break;
      ScanStatement(ParamCheck_);
      if (StatementText_.empty()) break;
      // Freed only once another statement is known to follow. If the scan finds nothing more, the
      // loop has already ended and the last result keeps its owner.
      FreeStatement();
    }
  } catch (...) {
    if (more) RestartScan(ParamCheck_);
    throw;
  }
  if (result != nullptr && result->ReadOnly) ReadOnly_ = true;
  if (more) RestartScan(ParamCheck_);
  if (aborted) Abort();
  return result;
}

void TORVANEQuery::RunStatement(bool& ScriptTransaction, TFilteredCursor*& Result) {
  TQueryStatement& statement = *Statement_;
  const std::uint8_t kind = statement.Kind();
  // The destructor removes the callbacks on each way out, including when a handler or Execute
  // throws.
  struct THooks {
    TQueryStatement& Statement;
    ~THooks() { Statement.ClearCallbacks(); }
  } hooks{statement};
  InstallHooks(kind);
  switch (kind) {
    case qkSelect:
    case qkInsert:
    case qkUpdate:
    case qkDelete:
      // Asked before the master's values are taken: parameters the handler binds are skipped by
      // TakeMasterValues.
      if (Params_.Count() > 0 && OnGetParams) OnGetParams(*this);
      if (DataSource() != nullptr) TakeMasterValues();
      break;
    case qkStartTransaction: ScriptTransaction = true; break;
    case qkCommit:
    case qkRollback: ScriptTransaction = false; break;
    default: break;
  }
  if (BeforeExecute) BeforeExecute(*this);
  PlanText_.clear();
  // Built after BeforeExecute, so values that handler sets still reach this run.
  Params_.BuildBuffers(ParamBuffers_);
  statement.GeneratePlan = GeneratePlan;
  statement.SetParams(ParamBuffers_.Descriptors, ParamBuffers_.Data);
  TFilteredCursor* cursor = nullptr;
  statement.Execute(cursor);
  // Summed over the script: statements affecting 5 and 3 rows give 8. Result, by contrast, is
  // replaced each time, so only the last statement's cursor survives.
  RowsAffected_ += static_cast<std::int32_t>(statement.RowsAffected);
  ExecutionTime_ += statement.ExecutionTime;
  if (GeneratePlan && !statement.PlanLines().empty()) PlanText_ = statement.PlanText();
  Result = cursor;
}

void TORVANEQuery::InstallHooks(std::uint8_t Kind) {
  TQueryStatement& statement = *Statement_;
  const auto progress = [&](const TProgressEvent& Event) {
    // Event refers to the query's own member, not to a copy, so it is still there when the
    // statement calls back.
    if (Event) statement.SetProgressCallback([this, &Event](int Percent) { Event(*this, Percent); });
  };
  const auto stepped = [&](const TSteppedProgressEvent& Progress, const TLogEvent& Log) {
    if (Progress) {
      statement.SetStatusProgressCallback([this, &Progress](std::string_view Step, int Percent) {
        Progress(*this, std::string(Step), Percent);
      });
    }
    if (Log) statement.SetLogCallback([this, &Log](std::string_view Text) { Log(*this, std::string(Text)); });
  };
  const auto dataLost = [&] {
    if (!OnDataLost) return;
    statement.SetDataLostCallback([this](TDataLostCause Cause, std::string_view Context, bool& Continue,
                                         bool& StopAsking) {
      OnDataLost(*this, Cause, std::string(Context), Continue, StopAsking);
    });
  };
  switch (Kind) {
    case qkSelect:
    case qkInsert:
    case qkUpdate:
    case qkDelete:
      if (OnQueryProgress) {
        statement.SetQueryProgressCallback(
            [this](int Percent, bool& Stop) { OnQueryProgress(*this, Percent, Stop); });
      }
      break;
    case qkAlterTable: progress(OnAlterProgress); dataLost(); break;
    case qkCreateIndex: progress(OnIndexProgress); dataLost(); break;
    case qkOptimizeTable: progress(OnOptimizeProgress); break;
    case qkExportTable: progress(OnExportProgress); break;
    case qkImportTable: progress(OnImportProgress); break;
    case qkVerifyTable: stepped(OnVerifyProgress, OnVerifyLog); break;
    case qkRepairTable: stepped(OnRepairProgress, OnRepairLog); break;
    case qkUpgradeTable: stepped(OnUpgradeProgress, OnUpgradeLog); break;
    default: break;
  }
}

// ---- the master -----------------------------------------------------------------------------------

void TORVANEQuery::TakeMasterValues() {
  TDataSet* master = DataSource()->DataSet();
  if (master == nullptr) return;
  for (std::size_t i = 0; i < Params_.Count(); ++i) {
    TORVANEParam& param = Params_.Items(i);
    // Values the caller has bound take precedence over the master's.
    if (param.Bound()) continue;
    const std::string name = param.Name();
    param.AssignField(master->FieldByName(name));
    // The name is put back after AssignField, so the next run finds the same master field by it.
    param.SetName(name);
    // Unbound again: the next run reads the master again.
    param.SetBound(false);
  }
}

void TORVANEQuery::RefreshParams() {
  DisableControls();
  try {
    TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
    // A master in dsSetKey is having search keys typed in, not showing a new record, so the query
    // is left alone.
    if (master != nullptr && master->Active() && master->State() != TDataSetState::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TORVANEQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                       std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  for (std::size_t i = 0; i < Params_.Count(); ++i) {
    const std::string& name = Params_.Items(i).Name();
    TField* masterField = master->FindField(name);
    TField* detailField = FindField(name);
    // Both lists grow together, so equal indexes form a pair. With parameters A and B, and B
    // missing from the result, each list holds only its field for A.
    if (masterField != nullptr && detailField != nullptr) {
      MasterFields.push_back(masterField);
      DetailFields.push_back(detailField);
    }
  }
}

}  // namespace orvane
