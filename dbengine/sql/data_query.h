// TDataQuery: one parsed SQL statement.  One object per statement, and one
// more for every IN sub-select and every member of a UNION, INTERSECT or
// EXCEPT chain; all of them point to the TQueryStatement handle of the text
// (query_statement.h), whose expression parser and verifier they share.
//
// Contract:
// - The constructor sets the defaults of an unparsed statement (Kind 0, Top
//   and MaxRowCount -1, index pages of 4096 bytes, BLOB blocks of 512, user
//   version 1.0, LastAutoInc -1, the ISO date and time formats, "." and ",").
// - Parse reads one statement from the handle's scanner into this object
//   (query_parser.h) and raises engine error 11949 at the first fault; what was
//   built before a fault stays in the object and is freed with it.  A statement
//   that has run (Executed) is not parsed again.
// - Ownership: a query owns its sub-queries, set members, every record of its
//   lists and every tree.  AggregateFields owns the hidden aggregates of
//   select-item expressions until the executor moves them to ResultFields.
//   A JOIN clause keeps its ON condition until the planner hands it on.
// - The handle-reaching operations (plan lines, callbacks, the internal error)
//   need Statement; a query without one has nothing to report to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/char_set.h"
#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/expressions/column_resolver.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_object.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_sources.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/query_records.h"
#include "dbengine/sql/row_image_condition.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/tables/index_condition.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

class TDataDirectory;
class TEngineSession;
class TFilter;
class TFilteredCursor;
class TGroupRowCache;
class TOrderedRowBatch;
class TPage;
class TRecord;
class TQueryStatement;
struct TPreparedDefinitions;
class TStatementTarget;
enum class TDataLostCause : std::uint8_t;

// Statement kinds (TDataQuery::Kind); 0 = not parsed.
inline constexpr std::uint8_t qkSelect = 1;
inline constexpr std::uint8_t qkInsert = 2;
inline constexpr std::uint8_t qkUpdate = 3;
inline constexpr std::uint8_t qkDelete = 4;
inline constexpr std::uint8_t qkCreateTable = 5;
inline constexpr std::uint8_t qkAlterTable = 6;
inline constexpr std::uint8_t qkEmptyTable = 7;
inline constexpr std::uint8_t qkOptimizeTable = 8;
inline constexpr std::uint8_t qkExportTable = 9;
inline constexpr std::uint8_t qkImportTable = 10;
inline constexpr std::uint8_t qkVerifyTable = 11;
inline constexpr std::uint8_t qkRepairTable = 12;
inline constexpr std::uint8_t qkUpgradeTable = 13;
inline constexpr std::uint8_t qkDropTable = 14;
inline constexpr std::uint8_t qkRenameTable = 15;
inline constexpr std::uint8_t qkCreateIndex = 16;
inline constexpr std::uint8_t qkDropIndex = 17;
inline constexpr std::uint8_t qkStartTransaction = 18;
inline constexpr std::uint8_t qkRollback = 19;
inline constexpr std::uint8_t qkCommit = 20;

// SubQueryRole.
inline constexpr std::uint8_t srOwnStatement = 0;
inline constexpr std::uint8_t srInsertSource = 1;
inline constexpr std::uint8_t srInSubSelect = 2;

// SetOperation: the operator before a set member.
inline constexpr std::uint8_t soNone = 0;
inline constexpr std::uint8_t soUnion = 1;
inline constexpr std::uint8_t soUnionAll = 2;
inline constexpr std::uint8_t soIntersect = 3;
inline constexpr std::uint8_t soIntersectAll = 4;
inline constexpr std::uint8_t soExcept = 5;
inline constexpr std::uint8_t soExceptAll = 6;

// The memory a grouped result holds its group rows in, and an ordered one a
// batch of rows in, before they go to the result table (64 MB; tests make it
// small to reach the write-outs).
std::size_t ResultRowsInMemoryBudget();
void SetResultRowsInMemoryBudgetForTests(std::size_t Bytes);

class TDataQuery : public TExpressionObject, public TColumnResolver, public TExpressionSubQuery {
 public:
  explicit TDataQuery(TQueryStatement* AStatement);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // --- Identity and nesting ---
  TQueryStatement* Statement;
  TDataQuery* ParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;  // IN sub-selects; INSERT's source first
  std::vector<std::unique_ptr<TDataQuery>> SetQueries;  // members after the first SELECT
  bool Executed = false;
  std::uint8_t Kind = 0;
  bool CreateNoCase = false;
  bool CreateUnique = false;
  bool Parenthesised = false;
  bool RequestLive = false;
  std::int32_t MaxRowCount = -1;
  bool Distinct = false;
  bool HasAggregateExpression = false;
  bool HasAvg = false;
  bool HasStdDev = false;
  bool HasRunSum = false;
  bool HasCalculatedItems = false;
  bool HasJoins = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  bool HasGroupBy = false;
  bool ImplicitOrderBy = false;
  bool OrderByNoCase = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderBy;
  std::vector<std::unique_ptr<TGroupByField>> GroupBy;
  std::uint8_t SubQueryRole = srOwnStatement;
  std::uint8_t SetOperation = soNone;

  // --- Target and options of definition and maintenance statements ---
  std::string TableName;  // may carry database\table
  std::string NewTableName;
  bool ExclusiveFile = false;
  std::string IndexName;
  std::string FileName;
  char Delimiter = ',';
  bool WithHeaders = false;
  std::optional<std::vector<std::string>> ImportColumns;  // COLUMNS (...) when given
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;

  // --- Lists of the parsed statement ---
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;  // text order until planned
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  std::vector<std::unique_ptr<TResultField>> AggregateFields;  // hidden aggregates
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  // The tables LASTAUTOINC and IDENT_CURRENT calls name, one per name.
  std::vector<std::unique_ptr<TSourceTable>> AutoIncTables;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;

  // --- Conditions ---
  TExpTokenHolder WhereCondition;
  TExpTokenHolder HavingCondition;

  // --- Table options of CREATE and ALTER TABLE (LOCALE also of SELECT) ---
  bool Encrypted = false;
  std::string Password;
  bool EncryptionGiven = false;
  std::uint32_t LocaleID = 0;
  bool LocaleGiven = false;
  std::uint32_t IndexPageSize = 4096;
  bool IndexPageSizeGiven = false;
  std::uint32_t BlobBlockSize = 512;
  bool BlobBlockSizeGiven = false;
  std::string Description;
  bool DescriptionGiven = false;
  std::uint16_t UserMajorVersion = 1;
  bool UserMajorVersionGiven = false;
  std::uint16_t UserMinorVersion = 0;
  bool UserMinorVersionGiven = false;
  std::int32_t LastAutoInc = -1;
  bool LastAutoIncGiven = false;
  bool NoBackup = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars;
  bool SpaceCharsGiven = false;
  TCharSet IncludeChars;
  bool IncludeCharsGiven = false;

  // --- Data-change and transaction options ---
  std::uint32_t CommitInterval = 0;
  bool CommitIntervalGiven = false;
  bool CommitFlush = false;
  std::int32_t Top = -1;
  bool IfExists = false;
  bool IfNotExists = false;
  bool SelectAll = false;
  std::optional<std::vector<std::string>> TransactionTables;  // START TRANSACTION WITH
  std::string SqlText;  // from the first token to the end of the last one
  bool SelectIdentity = false;

  // --- Results of a run ---
  double ExecutionTime = 0;
  std::uint32_t RowsAffected = 0;

  // --- Definition and maintenance statements (kinds 5 to 17) ---
  // What CREATE TABLE, ALTER TABLE and CREATE INDEX prepared.
  std::unique_ptr<TPreparedDefinitions> Definitions;
  // Preparation (ddl_preparation.cpp): nothing for the other kinds.
  void PrepareDDL();
  void PrepareCreateTable();
  void PrepareAlterTable();
  void PrepareCreateIndex();
  // Execution (ddl_execution.cpp); false when a callback stopped the work.
  bool ExecuteDDL();
  // The statements that need only their target table (kinds 7 to 15, 17).
  bool ExecuteMaintenance(TStatementTarget& Target);

  // --- INSERT, UPDATE and DELETE (data_change_preparation.cpp,
  // data_change_execution.cpp) ---
  // The table the statement changes: its first source table as written.
  TSourceTable* ChangeTarget = nullptr;
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();
  // Binds UpdateFields to fields of ChangeTarget ("*" only when AllowStar)
  // and checks that columns and values pair up.
  void BindTargetColumns(bool AllowStar);
  void VerifyValues();
  void ValuesFromSubQuery();
  // Every sub-query, at any depth, that reads ChangeTarget's table gets a
  // canned result, filled before the first change.
  void CanSubQueriesReadingTarget();
  bool ExecuteInsertValues();
  bool ExecuteInsertSelect();
  bool ExecuteUpdate();
  bool ExecuteDelete();
  // The filters and join order that find the rows of an UPDATE or DELETE.
  void StartChangeWalk();
  // Raises the message of a RIGHT OUTER join whose chain starts at ChangeTarget.
  void RefuseRightJoinIntoTarget();

  // --- Execution state (select_preparation.cpp, select_execution.cpp) ---
  TDataDirectory* TargetDirectory = nullptr;
  TFilteredCursor* TargetCursor = nullptr;  // the result: canned table or the live source
  bool Live = false;
  bool Prepared = false;
  TExpTokenHolder ScanExpression;      // conditions over several tables, fixed at preparation
  TExpTokenHolder JoinScanExpression;  // single-table parts tested row by row, per run
  std::uint64_t CostTotal = 0;
  bool CostsAccumulated = false;
  std::vector<TSourceTable*> TriedDrivers;

  // --- Operations ---
  void Parse(TDataQuery* AParentQuery);
  // Binds, checks and plans the parsed statement (sub-queries first).
  void Prepare();
  // Runs the prepared statement; Result is the cursor of a SELECT, nullptr
  // for every other kind.  False when the progress callback cancelled.
  bool Execute(TFilteredCursor*& Result);

  // --- Binding (select_binding.cpp) ---
  bool ResolveColumn(TExpToken& Node) override;
  void OpenSourceTables();
  void BindResultColumns();
  std::string NameResultColumn(const TResultField& Field) const;
  void MakeResultNamesUnique();
  bool CanBeLive() const;
  // The live result's fields (live_field_view.cpp): one per result column,
  // installed in the source cursor as a view of its table.  A plain column is
  // the source field under the column's name, with its origin; a calculated
  // column is computed from its expression whenever a record is read, and
  // cannot be written.
  void BuildLiveFieldView();
  // Verifies Node as a boolean condition over the source tables.
  void VerifyCondition(TExpToken* Node, bool AllowNull);

  // --- Result table (result_table.cpp) ---
  void OpenTarget();
  void CreateResultTable();
  // The field of a calculated or aggregate column: the bound type, subtype,
  // scale and size (string length, bytes length), nothing else.
  static TFieldDescriptor CalculatedColumnField(const TResultField& Column);
  void EmptyResult();
  // Drops every filter of the result cursor (the IN filter of a sub-query's
  // result among them).
  void DropResultFilters();
  // Runs the row loop with the result table in a transaction of its own;
  // returns what ProduceRows returns.  With EmptyFirst the result is emptied
  // inside that transaction first, so a run that fails leaves it empty.
  bool FillResult(bool EmptyFirst);
  // Runs Work with the result table in a transaction of its own (or in the
  // one it is in); a failure adds none of Work's rows.  With MayHold a small
  // result keeps that transaction open instead of committing it
  // (ResultHeld_).
  bool InResultTransaction(const std::function<bool()>& Work, bool MayHold = false);
  // True when a fill from an empty result may keep its rows uncommitted: a
  // temporary result of the process's own folder that only this statement's
  // row loop writes, with memory for results.
  bool ResultMayBeHeld() const;
  // True when the filled result is small enough to stay in the cache only.
  bool ResultSmallEnoughToHold() const;
  // Rolls a held result back to its committed, empty state.
  void ReleaseHeldResult();
  // Takes a held result back to its empty state in memory, for the run that
  // fills it next: its transaction stays open (HeldEmptied_) and its files
  // keep their buffer objects for the new rows; a one-row result may keep
  // its row for the fill to write over (HeldRowKept_).  A held result
  // without the images of its empty headers is released instead.
  void EmptyHeldResult();
  // True when the held result's one row may stay in its cache units for the
  // next fill to write over (HeldRowKept_): one record in slot 1, one key in
  // each index's leaf root, nothing the append adds besides (BLOB values,
  // auto-increment values, a record hash, constraints, triggers).
  bool HeldRowMayBeKept() const;
  // Empties a held result whose row was kept, in memory, as EmptyHeldResult
  // does.  Nothing when no row is kept.
  void DropKeptRow();
  // The fill's first row over the kept one: the record, its keys and the
  // headers become what appending Row to the emptied result gives them, and
  // Row reads as the appended row.  False, with the kept row dropped, when
  // the table is no longer as HeldRowMayBeKept found it: Row is then to be
  // appended.
  bool RewriteKeptRow(std::uint8_t* Row);
  // The kept row's record and leaf roots are where the last rewrite left
  // them (KeptRowPlace_), and nothing has changed the table since.
  bool KeptRowPlaceHolds() const;
  // Reads the kept row's record and each index's leaf root into
  // KeptRowPlace_ (its counts not yet taken): false when one is not as
  // HeldRowMayBeKept found it, or its unit is not modified.
  bool FindKeptRowPlace();
  // The fill may write its row over a kept one: the only writes it makes are
  // AppendResultRow's, at most one.  OneRowSought and AppendsOnly: what
  // AtMostOneRowSought and ResultFilledByAppendsOnly answer.
  bool FillMayRewriteKeptRow(bool OneRowSought, bool AppendsOnly) const;
  // Sets the filled result's cursor, in index 0, to its beginning: on a row
  // written over the kept one, the result's only row, without looking for it.
  void SetResultToBegin();
  // Brings the result cursor's view up to the filled table.  A row written
  // over the kept one leaves a view that shows one record of index 0, with
  // no filter or range, as it was: that view is kept.
  void ResyncResultView();
  // Appends a finished row to the result.  Its key ends with the row's
  // RecordID, so it needs no unique check; the record hash is computed only
  // where something reads it (a named result, the head of a set operation).
  void AppendResultRow(std::uint8_t* Row);
  // True when the producer only appends to the empty temporary result, so
  // its index keys may be gathered and the trees built once at the end.
  bool ResultFilledByAppendsOnly() const;
  // True when the WHERE key seek left the one source table at most one row to
  // read: the result then holds at most one row.
  bool AtMostOneRowSought() const;
  bool ResultRowsHashed() const;
  // True when the rows produced go to the result in runs of records
  // (AppendRecordRun) rather than one by one.
  bool ResultTakesRuns();
  // True when an ORDER BY is written and no index of the driver table gives
  // its order: the result's own primary index makes it.
  bool OrderMadeByResult() const { return HasOrderBy && !ImplicitOrderBy && !OrderIndexUsable; }
  // True when the canned result does not show the order its driver is read
  // in, so the driver may be read in the order its records are stored.
  bool DriverOrderUnseen() const;

  // --- Set operations (set_operations.cpp) ---
  // Binding: the members against this first query.
  void CheckSetMembers();
  // Execution: the members' rows merged into this query's canned result.
  void MergeSetOperations();
  void CloseResult() noexcept;
  bool ReadsEncryptedTable() const;

  // --- Table attribution and join conditions (join_conditions.cpp) ---
  bool TablesOfCondition(TExpToken* Node, std::string& Names, std::size_t MaxLength = 255);
  static bool MergeTableNames(const std::string& A, const std::string& B, std::size_t MaxLength,
                              std::string& Result);
  bool ContainsJoinComparison(TExpToken* Node);
  TSourceTable* FindSourceTable(std::string_view CorrelationName) const;

  // --- Join planning (join_planning.cpp) ---
  void LinkSourceTables();
  void AttachJoinClauses();
  void ReverseRightJoins();
  // Links the source tables into the join tree the row loop walks: JOIN
  // clauses, reversed RIGHT OUTER joins, join conditions out of WHERE, the
  // scan expression, the table order (SELECT, UPDATE and DELETE alike).
  void PlanRowSources();
  void OrderCommaTablesByLinks();
  void ExtractJoins();
  void SortAndRenumberTables();
  void DropRedundantJoins();
  void OrderJoins();
  // The rows Table is expected to give: the records of its view (the WHERE
  // parts an index answers applied); in a SELECT, a quarter of them for
  // each further AND term of WHERE on Table alone.
  double EstimatedRows(TSourceTable& Table);
  // Turns the chain of joins that leads into Table round so that Table
  // comes first of it; RIGHT OUTER joins become LEFT OUTER.
  // Answers the chain's former root, nullptr when no join was turned.
  TSourceTable* ReverseChainTo(TSourceTable* Table, bool FromRightJoin = false);
  void DropCartesianJoinsFromBelow(TSourceTable* Table);
  TJoin* FindJoinInto(TSourceTable* Table, TSourceTable** From = nullptr) const;
  bool IsOuterJoinTarget(TSourceTable* Table) const;

  // --- WHERE and the row loop (where_application.cpp, select_execution.cpp) ---
  void ApplyWhere(int Pass);
  // A single table's canned WHERE rows from one index seek on an AND term
  // (where_key_seek.cpp): true when the driver reads the slots found, each
  // row tested against the whole condition; false, nothing changed, when
  // no term is an index range or the statement must use filters (a live
  // result, joins, a plan, a driver order the result shows).
  bool SeekWhereByKey();
  void ResetRunState();
  // The row loop of a canned result walks the joined rows from the last to
  // the first (LastRow, PriorRow): the same rows in reverse order, where TOP
  // and a row limit keep the last ones.  No statement text sets it; checks
  // of the walk from the end do.
  bool WalkFromEnd = false;
  bool SelectRows();
  // SelectRows for a lone driver read in stored order whose whole condition
  // Condition decides on its record images: only the rows kept are copied.
  bool SelectRowsOnImages(TSourceTable& Driver, const TRowImageCondition& Condition, std::uint32_t Total,
                          std::uint16_t Step);
  void BuildResultRow(std::uint8_t* Buffer);
  // Sorts the result columns BuildResultRow fills into the plain source
  // fields it copies by offset and the others, for the result at hand.
  void PlanResultRow();
  // A result column's value from its BLOB source field or its expression.
  void PutComputedColumn(const TResultField& Column, std::uint8_t* Buffer);
  static void ReadSourceColumn(TExpressionObject* Owner, const std::uint8_t* RecordBuffer,
                               TExpToken& Node);

  // --- Grouping, aggregates and ordering (grouping_binding.cpp, aggregate_values.cpp,
  //     grouped_producers.cpp) ---
  bool Grouped = false;            // GROUP BY, or a select list of aggregates only
  bool ResultIsSingleRow = false;  // aggregates only, no GROUP BY: exactly one row
  bool AggregateByIndex = false;   // that row read from one index end or the record count
  int AggregateIndex = 0;
  bool OrderIndexUsable = false;   // an index of the driver table gives the ORDER BY order
  int OrderIndex = 0;
  bool OrderHasCalculatedColumn = false;
  // The clause checks of a SELECT: after its result columns are bound, and
  // once its result is known to be canned.
  void BindResultClauses();
  void BindCannedResultClauses();
  void BindAggregateColumn(TResultField& Column);
  void CheckAggregateUse();
  void BindPostAggregates();
  void BindOrderBy();
  void BindGroupBy();
  void CheckDistinct();
  void BindHaving();
  void FindOrderIndex();
  void DecideAggregateByIndex();
  // Result-table fields and indexes the clauses add to the plain result.
  void AddHiddenResultFields(std::vector<TFieldDescriptor>& Fields);
  bool MakeOrderIndex(TIndexDescriptor& Primary) const;
  void AddClauseIndexes(TIndexDescriptor& Primary, std::vector<TIndexDescriptor>& Secondary) const;
  void HideHelperColumns();
  // Runs the producer the statement needs; false when cancelled.
  bool ProduceRows();
  bool SelectSingleGroupedRow();
  bool SelectGroupedRows();
  void WriteBackGroupRows();
  bool SelectDistinctRows();
  void AppendOrderedBatch();
  // One candidate row of the row loop, built into the result as the
  // statement's producer wants it.  True when it made a result row of its
  // own (a plain row, a new distinct row, a new group); false when it went
  // into a group row or duplicated a distinct row.
  bool TakeCandidateRow();
  void StoreContributions(std::uint8_t* Row);
  void MergeAggregates(const std::uint8_t* NewRow, std::uint8_t* GroupRow);
  void FinishAggregates(std::uint8_t* Row);
  void EvaluatePostAggregates(std::uint8_t* Row);
  void ApplyRunningSums();
  enum class TRowChange : std::uint8_t { Keep, Modify, Delete };
  void ForEachResultRow(const std::function<TRowChange(std::uint8_t*)>& Visit);
  [[noreturn]] void RaiseAggregateOverflow(const TResultField& Column);
  // True when the row loop stops: MaxRowCount counts the candidate rows
  // taken, TOP (where the row loop's own order decides which rows stay) the
  // result rows they made.
  bool RowLimitReached(std::int64_t Candidates, std::int64_t ResultRows) const;
  void InsertWithinTop(std::uint8_t* Row);
  void DeleteRowsPastTop();
  static void ReadResultColumn(TExpressionObject* Owner, const std::uint8_t* RecordBuffer, TExpToken& Node);
  void WriteCannedResultNotes();

  // --- IN sub-queries ---
  void ApplySubQueryFilter(TExpToken& Node) override;
  TDataCursor* GetResultCursor() override;
  TDataQuery* AddSubQuery(std::unique_ptr<TDataQuery> Query);
  TDataQuery* AddSetQuery(std::unique_ptr<TDataQuery> Query);
  TSourceTable* GetFirstSourceTable() const;

  // What the statement reaches through its handle.
  TEngineSession* GetSession() const;
  TDataDirectory* GetDirectory() const;
  TDataEngine& Engine() const;
  // The engine of the statement's folder; nullptr without a statement.
  TDataEngine* ExpressionEngine() const override;
  bool PlanEnabled() const;
  // Percent per progress report: 100 div the session's ProgressSteps (100 for 0).
  std::uint16_t ProgressStep() const;
  // One entry of the handle's plan text, wrapped at 80 columns.
  void AddPlanLine(std::string_view Text);
  void ReportQueryProgress(int PercentDone, bool& Abort);
  // --- Auto-increment values (last_auto_increment.cpp) ---
  TExpressionObject* AddAutoIncSource(std::string_view Name) override;
  // Opens every table of AutoIncTables (errors of a missing table pass on).
  void OpenAutoIncTables();
  // Before a run: each table re-reads what other sessions changed.
  void RefreshAutoIncTables();

  void ProgressCallback(int PercentDone);
  void StatusCallback(std::string_view StatusText, int PercentDone);
  void DataLostCallback(TDataLostCause Cause, std::string_view ContextText, bool& Continue,
                        bool& StopAsking);
  void LogCallback(std::string_view LogText);
  [[noreturn]] void RaiseInternalError(std::string_view Message);
  std::uint32_t Locale() const { return LocaleID; }

 private:
  bool ExecuteSelect(TFilteredCursor*& Result);
  // SELECT @@IDENTITY: a result of one integer column "Identity" holding
  // the session's last auto-increment value.
  void PrepareIdentitySelect();
  bool ExecuteIdentitySelect(TFilteredCursor*& Result);
  bool ExecuteTransactionStatement();
  void PrepareSelect();
  void ApplyConditionToTable(TExpToken& Part, TSourceTable& Table, int Pass);
  void WritePlanHeader();
  void WritePlanTrailer();
  void WriteTablesInvolved();
  void WriteResultSetNotes();
  void WriteJoinOrdering(const std::string& Before, bool Attempted, bool Kept);
  void WriteRowLoopNotes();
  std::string JoinDescription() const;

  std::unique_ptr<TFilteredCursor> ResultCursor_;  // canned results
  TDataDirectory* ResultDirectory_ = nullptr;      // opened for the result, released with it
  bool ResultIsTemporary_ = false;
  // The temporary result lives in the process's own result folder (not the
  // in-memory database).
  bool ResultInOwnFolder_ = false;
  // The result table is in a transaction of its own that was never
  // committed: its headers and index pages are in the cache only and its
  // files still describe the empty result, whose headers HeldFrom_ holds:
  // the release takes them back without reading the files.
  bool ResultHeld_ = false;
  std::optional<TTableHeaderImages> HeldFrom_;
  // The held result was emptied in memory: its transaction, still open, is
  // the one the next fill runs in (InResultTransaction).
  bool HeldEmptied_ = false;
  // The emptied held result still holds its one row in the cache; the fill
  // writes its row over it or drops it (RewriteKeptRow, DropKeptRow).
  bool HeldRowKept_ = false;
  // The last RecordID of the held result's empty data header (HeldFrom_).
  std::int32_t HeldFromLastRecordID_ = 0;
  // The leaf root of index 0 this run wrote its row into over the kept one
  // (RewriteKeptRow); 0 when the run made its result otherwise.  The cursor
  // then stands on that row without looking for it (SetToBeginOnOnlyRecord).
  std::int32_t RewrittenRowLeaf_ = 0;
  // The key of index 0 the run wrote there, while RewrittenRowLeaf_ is set:
  // given to the cursor, whose first bookmark then reads no leaf.
  TKeyBuffer RewrittenRowKey_;  // read only after a copy: left unfilled
  // The cache units the last rewrite wrote the row into: its record and each
  // index's leaf root, index by index, with the data and index files' unit
  // and header change counts after that write.  The units are modified, so
  // the cache keeps them while their file's unit count stays (only a flush,
  // a spill or a drop lets a modified unit go, and each moves it); the
  // header counts move with any other write to the table.  Record nullptr:
  // nothing kept.
  struct TKeptRowPlace {
    TRecord* Record = nullptr;
    std::vector<TPage*> Roots;
    const TDataFile* Data = nullptr;
    const TIndexFile* Index = nullptr;
    std::uint64_t DataUnitChanges = 0;
    std::uint64_t IndexUnitChanges = 0;
    std::uint32_t DataHeaderChanges = 0;
    std::uint32_t IndexHeaderChanges = 0;
  };
  TKeptRowPlace KeptRowPlace_;
  // What the verifier's outcome depends on in a parameter that is only
  // compared (ParamsOnlyCompared): its type and size and whether it is NULL.
  struct TParamShape {
    std::uint8_t DataType = 0;
    std::uint8_t SubType = 0;
    std::uint8_t Scale = 0;
    bool IsNull = false;
    std::uint32_t Size = 0;
    bool operator==(const TParamShape&) const = default;
  };
  static TParamShape ShapeOf(const TExpToken& Param);
  std::vector<TParamShape> ParamShapes() const;
  bool ParamShapesAre(const std::vector<TParamShape>& Shapes) const;
  bool ParamsOnlyCompared() const;
  // The parameters' shapes the conditions were last verified with, when
  // that verification left every parameter as it was given; the next run
  // with the same shapes skips the verification.
  std::vector<TParamShape> VerifiedParamShapes_;
  TExpTokenHolder PreparedWhere(std::vector<TFoldedConstant>& Folded);
  void DropKeptWhere();
  // The WHERE condition as the key seek prepared it, kept between runs with
  // its folded constants (KeptWhereFolds_): while a run uses it, it is the
  // row test itself (JoinScanExpression, KeptWhereRoot_).
  TExpTokenHolder KeptWhere_;
  const TExpToken* KeptWhereRoot_ = nullptr;
  std::vector<TFoldedConstant> KeptWhereFolds_;
  // The key seek's AND terms and the index conditions made of them; their
  // memory serves the next run.
  std::vector<TExpToken*> SeekTerms_;
  std::vector<TIndexCondition> SeekConditions_;
  // The condition (its place in SeekConditions_) the last run's seek found
  // and the mark of the index it chose: the next run of the same analysis
  // seeks that condition through that index while the mark stands, as the
  // choice made again would.
  std::size_t SeekMarkedCondition_ = 0;
  TFilteredCursor::TIndexMark SeekIndexMark_;
  // SelectRows' row test on the record images; its memory serves the next
  // run.
  TRowImageCondition JoinScanOnImage_;
  // The result's primary index starts with every field of the driver's
  // unique primary key, so its order never falls back on the RecordID.
  bool ResultOrderedByDriverKey_ = false;
  std::vector<std::uint8_t> ResultBuffer_;
  TFilter* SubQueryFilter_ = nullptr;
  TExpToken SubQueryValue_;  // the outer value the IN filter compares with
  TExpTokenHolder PreparedScan_;
  std::uint32_t WhereNotesWritten_ = 0;
  std::vector<std::uint8_t> GroupBuffer_;  // the group row a candidate merges into
  bool TopInResult_ = false;               // InsertWithinTop keeps the first TOP rows
  // InsertWithinTop's bound: the key of the result's last row while the
  // result is full and unchanged (Known), and room for a candidate's key.
  struct TTopBound {
    std::vector<std::uint8_t> Keys;  // [0, kMaxKeyLength): the bound
    std::uint16_t Compared = 0;      // bytes of the ORDER BY part of a key
    bool Known = false;
  } TopBound_;
  bool GroupRowStarted_ = false;           // the single aggregate row has its first row
  TGroupRowCache* GroupCache_ = nullptr;   // while SelectGroupedRows runs
  std::uint16_t GroupKeyLength_ = 0;       // bytes of a GroupBy key without its RecordID
  TOrderedRowBatch* OrderedBatch_ = nullptr;  // while ordered plain rows are produced
  // BuildResultRow's columns (PlanResultRow), made once for RowPlanResult_
  // and kept by the runs that follow: the result columns, the source tables'
  // cursors and the result's fields stay as prepared while the statement
  // lives.  The plain fields copied from a source record buffer, NULL flag
  // and value, and the columns computed in their order.
  struct TColumnCopy {
    const TSourceTable* Source = nullptr;
    std::uint32_t From = 0;
    std::uint32_t To = 0;
    std::uint32_t Bytes = 0;
  };
  std::vector<TColumnCopy> ColumnCopies_;
  std::vector<const TResultField*> ComputedColumns_;
  const TFilteredCursor* RowPlanResult_ = nullptr;
};

}  // namespace orvane
