// TORVANEQuery: runs SQL through the engine and shows the result of a SELECT
// as a dataset.
//
// Contract:
// - SQL may hold one statement or a script of several separated by ";".  The
//   query scans one statement at a time (TORVANEParams::ParseSQL): Params
//   describe the current statement, rebuilt on every scan while ParamCheck is
//   set, new parameters keeping the values of old ones of the same name.
//   Assigning a different SQL text closes and unprepares the query first.
// - Prepare holds the database for reason 1 and prepares the current
//   statement in a TQueryStatement, with its line and column in the script so
//   that parse errors (11949) name script positions; UnPrepare frees the
//   handle and lets reason 1 go.  While prepared, runs with new values skip
//   parsing.  A handle prepared for another statement than the current one
//   (the end of a script run moves the scan back to the first statement) is
//   prepared anew before it runs.
// - Running the script (ExecSQL and Open): per statement the hooks of its
//   kind are installed, OnGetParams asked, unbound parameters taken from the
//   DataSource's dataset by name, BeforeExecute called, the values handed over
//   (query_params.h; more markers than values fail with 11950 before the
//   statement runs), the statement run, RowsAffected and ExecutionTime
//   summed, AfterExecute called.  A failing statement asks OnQueryError:
//   aaContinue goes on with the next statement, aaRetry runs it again,
//   aaAbort ends the run silently; without a handler the error passes on.
//   Either way a transaction the script itself started is rolled back first.
//   After a script of several statements the scan is back at the first one.
// - ExecSQL needs a closed query; when the last statement is a SELECT the
//   query opens on its result and stays open, otherwise it stays closed.
//   Open runs the script; a script whose last statement yields no result
//   fails with "Error creating table handle".
// - A canned result (a copy of the rows, as opposed to a live result that
//   is the source table's own cursor) cannot be modified: editing, importing
//   into it or loading a stream into it raise "Cannot modify a read-only
//   dataset".  The transfers work on the open result only ("Cannot perform
//   this operation on a closed dataset").
// - A new SQL text tells the dataset that a property changed: its field
//   definitions are read again from the next result.
// - The result cursor belongs to the statement handle; the dataset borrows
//   it while open.  When the last reason to hold the database goes, the
//   statement is freed first.
// - DataSource: the master's dataset gives unbound parameters their values;
//   when it opens, closes or moves to another record, an open query closes
//   and opens again.  A source that leads back to the query raises "Circular
//   data links are not allowed".
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/db_dataset.h"
#include "dbengine/sql/master_data_link.h"
#include "dbengine/sql/query_params.h"

namespace orvane {

class TDataSource;
class TORVANEQuery;
class TQueryStatement;
class TFilteredCursor;
class TIndexDef;

enum class TAbortAction : std::uint8_t { aaContinue, aaRetry, aaAbort };

// The query's link to its master data source.
class TORVANEQueryDataLink : public TDetailDataLink {
 public:
  explicit TORVANEQueryDataLink(TORVANEQuery& Query) : Query_(Query) {}
  TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(TField* Field) override;

 private:
  TORVANEQuery& Query_;
};

class TORVANEQuery : public TORVANEDBDataSet {
 public:
  using TNotifyEvent = std::function<void(TORVANEQuery& Sender)>;
  using TAbortProgressEvent = std::function<void(TORVANEQuery& Sender, int PercentDone, bool& Abort)>;
  using TAbortErrorEvent =
      std::function<void(TORVANEQuery& Sender, const std::exception& E, TAbortAction& Action)>;

  explicit TORVANEQuery(TComponent* Owner = nullptr);
  ~TORVANEQuery() override;

  std::string EngineVersion() const;
  void SetEngineVersion(std::string_view /*Value*/) {}

  const std::string& SQL() const { return SQL_; }
  void SetSQL(std::string_view Text);
  // The lines joined by CR LF.
  void SetSQLLines(const std::vector<std::string>& Lines);

  TORVANEParams& Params() { return Params_; }
  // Copies the values of Source's parameters by name.
  void SetParams(const TORVANEParams& Source) { Params_.AssignValues(Source); }
  TORVANEParam& ParamByName(std::string_view Name) { return Params_.ParamByName(Name); }
  bool ParamCheck() const { return ParamCheck_; }
  void SetParamCheck(bool Value) { ParamCheck_ = Value; }

  TDataSource* DataSource() const { return Link_.DataSource(); }
  void SetDataSource(TDataSource* Source);
  TDataSource* GetDataSource() const override { return DataSource(); }

  bool RequestLive() const { return RequestLive_; }
  void SetRequestLive(bool Value);
  std::int32_t MaxRowCount() const { return MaxRowCount_; }
  void SetMaxRowCount(std::int32_t Value);
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool Value);
  bool GeneratePlan = false;

  bool Prepared() const { return Statement_ != nullptr; }
  void SetPrepared(bool Value);
  void Prepare();
  void UnPrepare();
  void ExecSQL();

  // The text of the current statement, its parameters replaced by "?".
  const std::string& StatementText() const { return StatementText_; }
  const TSQLScanState& ScanState() const { return Scan_; }
  // Whether the last run parsed a statement (a prepared re-run does not).
  std::uint32_t StatementsPrepared() const { return StatementsPrepared_; }

  std::int32_t RowsAffected() const { return RowsAffected_; }
  double ExecutionTime() const { return ExecutionTime_; }
  const std::string& PlanText() const { return PlanText_; }

  TAbortProgressEvent OnQueryProgress;
  TNotifyEvent OnGetParams;
  TNotifyEvent BeforeExecute;
  TNotifyEvent AfterExecute;
  TAbortErrorEvent OnQueryError;
  TProgressEvent OnSaveProgress;
  // Maintenance statements report through these and the inherited events.
  TSteppedProgressEvent OnVerifyProgress;
  TLogEvent OnVerifyLog;
  TSteppedProgressEvent OnUpgradeProgress;
  TLogEvent OnUpgradeLog;
  TProgressEvent OnIndexProgress;

  bool SetDatabaseFlag(int Reason, bool On) override;
  void DetachFromDatabase() override;
  void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                           std::vector<TField*>& DetailFields) override;
  // Closes and opens again when the master is active and not editing keys.
  void RefreshParams();

  // ---- provider operations (query_provider.cpp) ----
  std::string PSGetTableName() const;
  void PSSetCommandText(std::string_view Text);
  const TORVANEParams& PSGetParams();
  void PSSetParams(const TORVANEParams& Values);
  void PSExecute() { ExecSQL(); }
  // The platform's answer (none), else an index definition over the columns
  // of the text's ORDER BY (DESC ones also in DescFields); the caller's.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() const;

  // ---- table transfers on the open result ----
  std::int64_t ImportTable(const TTextTransfer& Transfer) override;
  void LoadFromStream(TStream& Stream) override;
  // Whether the open result is a canned copy.
  bool CannedResult() const { return Active() && CannedResult_; }

 protected:
  std::unique_ptr<TEditCursor> CreateCursor() override;
  // A result opened again with the columns of the last open keeps their
  // definitions: unread when they last matched this canned result of the same
  // preparation and have not changed since, else compared with the result.
  void InternalInitFieldDefs() override;
  void Unprepare() override { FreeStatement(); }
  bool GetCanModify() override;

 private:
  // Scans the next statement from the scan state (Rebuild: Params anew).
  void ScanStatement(bool Rebuild);
  void RestartScan(bool Rebuild);
  bool ScanAtEnd() const;
  void PrepareStatement();
  void FreeStatement();
  // Runs the whole script; the result of its last statement, or nullptr.
  TFilteredCursor* RunScript();
  void RunStatement(bool& ScriptTransaction, TFilteredCursor*& Result);
  void InstallHooks(std::uint8_t Kind);
  void TakeMasterValues();
  // Whether FieldDefs are as they were when they last matched the open
  // canned result (MatchedDefs_).
  bool DefsMatchedUnchanged();
  void RollBackScriptTransaction(bool ScriptTransaction);

  std::string SQL_;
  std::string StatementText_;
  std::string PreparedText_;
  // Statement_ was prepared from StatementText_ (PreparedText_ is it).
  bool PreparedIsCurrent_ = false;
  TSQLScanState Scan_;
  TSQLScanState SavedScan_;
  TSQLScanState StatementStart_;
  TORVANEParams Params_;
  // The engine form of Params_ for the last run; its memory serves the next.
  TParamBuffers ParamBuffers_;
  TORVANEParams ProviderParams_;
  bool ParamCheck_ = true;
  bool RequestLive_ = false;
  std::int32_t MaxRowCount_ = -1;
  bool ReadOnly_ = false;
  std::unique_ptr<TQueryStatement> Statement_;
  TORVANEQueryDataLink Link_;
  std::int32_t RowsAffected_ = 0;
  double ExecutionTime_ = 0;
  std::string PlanText_;
  std::uint32_t StatementsPrepared_ = 0;
  TFilteredCursor* ExecutedResult_ = nullptr;
  bool OpeningOnExecuted_ = false;
  bool CannedResult_ = false;
  // The canned result FieldDefs last matched, the preparation it came from
  // (its columns are that preparation's) and FieldDefs' change count then.
  struct TMatchedDefs {
    const TEditCursor* Result = nullptr;
    std::uint32_t Preparation = 0;
    std::uint64_t DefChanges = 0;
  };
  TMatchedDefs MatchedDefs_;
};

}  // namespace orvane
