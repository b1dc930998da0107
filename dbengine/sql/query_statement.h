// TQueryStatement: the engine-level handle of one SQL statement.
//
// The query component creates one on its database folder, prepares it with
// one statement of its script, sets the callbacks the statement kind calls
// for, and runs it with the parameter values of each run.  The handle owns
// the top TDataQuery (data_query.h), the expression parser and verifier that
// every TDataQuery of the text shares, the list of "?" parameters and the
// plan lines.
//
// Contract:
// - The handle registers with its folder while it lives; a folder that goes
//   first frees the handles still registered.
// - Prepare(Text, Line, Column) parses one statement and prepares it for
//   running (binds names, opens the tables, plans, creates the result
//   table); Parse only parses.  Line and Column are where Text begins in the
//   caller's script, so error positions refer to the script.  Faults raise
//   engine error 11949 "SQL parsing error - %s at line %u, column %u" with
//   the folder's location as the database.  After a fault the partial
//   statement is freed, no parameter is listed, and the handle can only be
//   freed or prepared anew.  Prepare once per handle.
// - Execute runs a prepared statement with the parameter values given
//   (SetParams first when the statement has any) and answers false when the
//   query-progress callback cancelled it (the rows made so far stay).  For a
//   SELECT, Result is the result cursor (select_execution.cpp says how to
//   read it), valid until the handle is freed or executed again; nullptr for
//   other statements.  RowsAffected, ExecutionTime and the plan follow.
// - The handle is the parser's owner and services: custom functions and the
//   table-file extension come from the folder's engine, "?" nodes are listed
//   in Params in text order (sub-selects and set members included), and
//   IN (SELECT ...) becomes a sub-query of the statement being read.
// - SetParams copies one run's values into the parameter nodes; fewer values
//   than parameters raise 11950, and a value of more than kMaxParamSize bytes
//   (statement_limits.h) 11951, before any node changes, so a run never sees
//   the values of an earlier one.
// - Callbacks are called only when set.  RaiseInternalError raises 11950
//   "SQL execution error - %s" naming the folder's location.
// - One thread uses a handle at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/safe_object.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_object.h"
#include "dbengine/expressions/parser_services.h"

namespace orvane {

class TDataDirectory;
class TDataEngine;
class TDataQuery;
class TEngineSession;
class TExpressionParser;
class TExpressionVerifier;
class TFilteredCursor;
enum class TDataLostCause : std::uint8_t;

// One parameter of a run as the query component lays it out: the slot at
// Offset in the value buffer is a flag byte (1 = value, 0 = NULL) followed by
// Size bytes of the value in engine form; a memo or other BLOB value is a
// TMemoParamReference (exp_token.h) instead.
struct TParamDescriptor {
  std::uint16_t Number = 0;  // 1-based position
  std::string Name;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint32_t Size = 0;
  std::uint8_t Scale = 0;
  std::uint32_t Offset = 0;
};

using TQueryProgressCallback = std::function<void(int PercentDone, bool& Abort)>;
using TProgressCallback = std::function<void(int PercentDone)>;
using TStatusProgressCallback = std::function<void(std::string_view StatusText, int PercentDone)>;
using TDataLostCallback = std::function<void(TDataLostCause Cause, std::string_view ContextText,
                                             bool& Continue, bool& StopAsking)>;
using TLogCallback = std::function<void(std::string_view LogText)>;

class TQueryStatement : public TSafeObject, public TExpressionObject, public TParserServices {
 public:
  explicit TQueryStatement(TDataDirectory* ADirectory);
  ~TQueryStatement() override;

  TDataDirectory* Directory() const { return Directory_; }
  TExpressionParser& Parser() const { return *Parser_; }
  TExpressionVerifier& Verifier() const { return *Verifier_; }
  TDataQuery& Query() const { return *Query_; }

  // Settings of the query component.
  bool RequestLive = false;
  std::int32_t MaxRowCount() const { return MaxRowCount_; }
  void SetMaxRowCount(std::int32_t Value);
  bool GeneratePlan = false;

  void Prepare(std::string_view SQLText, std::uint32_t Line = 1, std::uint32_t Column = 1);
  void Parse(std::string_view SQLText, std::uint32_t Line = 1, std::uint32_t Column = 1);
  bool Execute(TFilteredCursor*& Result);
  // The result of the last run of a SELECT; nullptr before one.
  TFilteredCursor* ResultCursor() const { return Result_; }
  // Whether the last result is the source table's own cursor.
  bool ResultIsLive() const;
  std::uint8_t Kind() const { return Kind_; }
  std::uint32_t ParamCount() const { return ParamCount_; }
  const std::vector<TExpToken*>& Params() const { return Params_; }
  void SetParams(std::span<const TParamDescriptor> Descriptors, std::span<const std::uint8_t> ParamData);

  // Results of the last run.
  double ExecutionTime = 0;
  std::uint32_t RowsAffected = 0;

  // Plan text: one entry per AddPlanLine, wrapped at 80 columns.
  void AddPlanLine(std::string_view Text);
  const std::vector<std::string>& PlanLines() const { return PlanLines_; }
  // The entries joined with CR LF.
  std::string PlanText() const;

  void SetQueryProgressCallback(TQueryProgressCallback Callback) { OnQueryProgress_ = std::move(Callback); }
  void SetProgressCallback(TProgressCallback Callback) { OnProgress_ = std::move(Callback); }
  void SetStatusProgressCallback(TStatusProgressCallback Callback) { OnStatusProgress_ = std::move(Callback); }
  void SetDataLostCallback(TDataLostCallback Callback) { OnDataLost_ = std::move(Callback); }
  void SetLogCallback(TLogCallback Callback) { OnLog_ = std::move(Callback); }
  // Every callback above set to none.
  void ClearCallbacks() {
    // Most runs set none: the ones that are none stay untouched.
    if (OnQueryProgress_) OnQueryProgress_ = nullptr;
    if (OnProgress_) OnProgress_ = nullptr;
    if (OnStatusProgress_) OnStatusProgress_ = nullptr;
    if (OnDataLost_) OnDataLost_ = nullptr;
    if (OnLog_) OnLog_ = nullptr;
  }
  // Whether the owner answers data losses itself; without an answer the
  // engine's operations lose no record.
  bool HasDataLostCallback() const { return static_cast<bool>(OnDataLost_); }
  void CallQueryProgress(int PercentDone, bool& Abort);
  void CallProgress(int PercentDone);
  void CallStatusProgress(std::string_view StatusText, int PercentDone);
  void CallDataLost(TDataLostCause Cause, std::string_view ContextText, bool& Continue, bool& StopAsking);
  void CallLog(std::string_view LogText);

  TEngineSession* GetSession() const;
  TDataEngine& Engine() const;
  // The engine of the handle's folder, for the expression layer.
  TDataEngine* ExpressionEngine() const override { return &Engine(); }
  // "Memory" for the in-memory database, else the folder.
  std::string GetLocation() const;
  bool InMemoryDatabase() const;
  std::string DataFileExtension() const;
  [[noreturn]] void RaiseInternalError(std::string_view Message) const;
  // The file name of a new temporary result table in Directory.  The
  // statement's first takes the folder's first free name (GetTempTableName);
  // its later ones (each member of a set operation, each sub-query) take that
  // name with "_1", "_2", ... as the folder does not hold them, so that naming
  // costs what the statement's own results count, not what the folder holds.
  std::string TemporaryResultName(TDataDirectory& Directory);

  // --- TParserServices ---
  bool FindCustomFunction(std::string_view Name, TCustomFunctionInfo& Info) override;
  std::string TableDataExtension() override { return DataFileExtension(); }
  void AddParameter(TExpToken* Node) override { Params_.push_back(Node); }
  bool SupportsSubQueries() const override { return true; }
  std::unique_ptr<TExpressionObject> CreateSubQuery(TExpressionObject* Owner) override;
  TExpressionObject* AddSubQuery(TExpressionObject* Query,
                                 std::unique_ptr<TExpressionObject> SubQuery) override;
  void ParseSubQuery(TExpressionObject* SubQuery, TExpressionObject* Parent) override;
  std::string SubQueryText(TExpressionObject* SubQuery) override;

 private:
  void ParseText(std::string_view SQLText, std::uint32_t Line, std::uint32_t Column);
  template <typename F>
  void Preparing(F&& Steps);

  TDataDirectory* Directory_;
  std::unique_ptr<TExpressionParser> Parser_;
  std::unique_ptr<TExpressionVerifier> Verifier_;
  std::unique_ptr<TDataQuery> Query_;
  std::vector<TExpToken*> Params_;  // nodes owned by their trees
  std::uint32_t ParamCount_ = 0;
  std::uint8_t Kind_ = 0;
  std::int32_t MaxRowCount_ = -1;
  std::vector<std::string> PlanLines_;
  TFilteredCursor* Result_ = nullptr;
  struct TResultNames {
    TDataDirectory* Directory = nullptr;
    std::string Stem;
    std::uint32_t Taken = 0;
  };
  std::vector<TResultNames> ResultNames_;
  TQueryProgressCallback OnQueryProgress_;
  TProgressCallback OnProgress_;
  TStatusProgressCallback OnStatusProgress_;
  TDataLostCallback OnDataLost_;
  TLogCallback OnLog_;
};

}  // namespace orvane
