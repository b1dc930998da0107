// Preparing and running a statement: SELECT with its live or canned result,
// the plain-row producer over the join tree, IN sub-queries and the
// transaction statements.
//
// Reading a SELECT's result: TQueryStatement::Execute (query_statement.h)
// hands out the result cursor, already on its first record.  Read the rows
// with SetToBegin and GetNextRecord(buffer) until it answers 8706 (a buffer of
// GetRecordSize() bytes), and each column i (1..GetFieldCount(), named by
// GetCursorFieldDef(i).Field.Name) with GetField(i, buffer, isNull, value).
// A canned result is a table of its own that lives until the statement is
// freed or run again; a live result is the source table's own cursor, whose
// fields show the select list (live_field_view.cpp) and whose edits reach
// the table.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <typeinfo>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/sql_names.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/row_image_condition.h"
#include "dbengine/sql/statement_read_marks.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

std::string NotSupportedYet(std::string_view What) { return std::string(What) + " is not supported yet"; }

bool ConditionIsTrue(TExpToken* Condition, TDataQuery& Query) {
  if (Condition == nullptr) return true;
  EvaluateExpression(Condition, nullptr, &Query, &TDataQuery::ReadSourceColumn, Query.Locale());
  return !Condition->IsNull && StoredValueIsTrue(*Condition);
}

}  // namespace

// ---- preparing --------------------------------------------------------------------------------

void TDataQuery::Prepare() {
  if (Prepared) return;
  if (Kind == qkUpdate || Kind == qkDelete) CanSubQueriesReadingTarget();
  for (const auto& query : SubQueries) query->Prepare();
  for (const auto& query : SetQueries) query->Prepare();
  switch (Kind) {
    case qkSelect: PrepareSelect(); break;
    case qkInsert: PrepareInsert(); break;
    case qkUpdate: PrepareUpdate(); break;
    case qkDelete: PrepareDelete(); break;
    default: PrepareDDL(); break;
  }
  OpenAutoIncTables();
  Prepared = true;
}

void TDataQuery::PrepareSelect() {
  if (SelectIdentity) {
    PrepareIdentitySelect();
    return;
  }
  if (Distinct && HasGroupBy) Distinct = false;

  OpenSourceTables();
  BindResultColumns();
  BindResultClauses();
  if (CanBeLive()) {
    VerifyCondition(WhereCondition.get(), true);
    ExtractJoins();
    Live = true;
    BuildLiveFieldView();
    TSourceTable& source = *SourceTables.front();
    TargetCursor = source.Cursor;
    source.Cursor->SelectIndex(SubQueryRole == srInSubSelect || SetOperation != soNone ? kPhysicalOrder
                                                                                 : (OrderIndexUsable ? OrderIndex : 0));
    return;
  }
  Live = false;
  PlanRowSources();
  BindCannedResultClauses();
  OpenTarget();
  CreateResultTable();
}

// ---- running ----------------------------------------------------------------------------------

bool TDataQuery::Execute(TFilteredCursor*& Result) {
  Result = nullptr;
  const std::uint32_t start = TickCount();
  // The plan notes are asked for here: a run without a plan makes no call.
  if (PlanEnabled()) WritePlanHeader();
  for (const auto& query : SubQueries) {
    TFilteredCursor* ignored = nullptr;
    if (!query->Execute(ignored)) return false;
  }
  for (const auto& query : SetQueries) {
    TFilteredCursor* ignored = nullptr;
    if (!query->Execute(ignored)) return false;
  }
  RefreshAutoIncTables();
  bool completed = true;
  switch (Kind) {
    case qkSelect:
      completed = SelectIdentity ? ExecuteIdentitySelect(Result) : ExecuteSelect(Result);
      break;
    case qkInsert:
      completed = !SubQueries.empty() && SubQueries.front()->SubQueryRole == srInsertSource ? ExecuteInsertSelect()
                                                                                              : ExecuteInsertValues();
      break;
    case qkUpdate:
      completed = ExecuteUpdate();
      break;
    case qkDelete:
      completed = ExecuteDelete();
      break;
    case qkStartTransaction:
    case qkRollback:
    case qkCommit:
      ExecuteTransactionStatement();
      break;
    case qkCreateTable:
    case qkAlterTable:
    case qkEmptyTable:
    case qkOptimizeTable:
    case qkExportTable:
    case qkImportTable:
    case qkVerifyTable:
    case qkRepairTable:
    case qkUpgradeTable:
    case qkDropTable:
    case qkRenameTable:
    case qkCreateIndex:
    case qkDropIndex:
      completed = ExecuteDDL();
      break;
    default:
      RaiseInternalError(NotSupportedYet("Running this kind of statement"));
  }
  const std::uint32_t now = TickCount();
  ExecutionTime = now != start ? static_cast<double>(now - start) / 1000.0 : 0;
  if (PlanEnabled()) WritePlanTrailer();
  return completed;
}

void TDataQuery::ResetRunState() {
  CostTotal = 0;
  CostsAccumulated = false;
  TriedDrivers.clear();
  // The seek's prepared condition is kept for the next run while it is the
  // whole row test.
  if (KeptWhereRoot_ != nullptr && JoinScanExpression.get() == KeptWhereRoot_) {
    KeptWhere_ = std::move(JoinScanExpression);
  } else {
    KeptWhereFolds_.clear();
    JoinScanOnImage_.Clear();
  }
  KeptWhereRoot_ = nullptr;
  JoinScanExpression.reset();
  PreparedScan_.reset();
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      join->DropJoinFilter();
      join->RecordConditionNoted = false;
    }
    if (table->Cursor->FilterCount() > 0) table->Cursor->DropFilter(nullptr);
    if (table->SeekingWhere) {
      table->SeekingWhere = false;
      table->SeekSlots.clear();
    }
    table->SeekSlotRead = false;
    table->PreparedRecordCondition.reset();
    table->AtEnd = false;
    table->AtBeginning = false;
  }
}

TDataQuery::TParamShape TDataQuery::ShapeOf(const TExpToken& Param) {
  return {Param.DataType, Param.SubType, Param.Scale, Param.IsNull, Param.Size};
}

std::vector<TDataQuery::TParamShape> TDataQuery::ParamShapes() const {
  std::vector<TParamShape> shapes;
  shapes.reserve(Statement->Params().size());
  for (const TExpToken* param : Statement->Params()) shapes.push_back(ShapeOf(*param));
  return shapes;
}

bool TDataQuery::ParamShapesAre(const std::vector<TParamShape>& Shapes) const {
  const auto& params = Statement->Params();
  if (params.size() != Shapes.size()) return false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!(ShapeOf(*params[i]) == Shapes[i])) return false;
  }
  return true;
}

// The verifier reads a parameter's value only where it sizes a function's
// result; as an operand of a comparison, IN or BETWEEN only its type counts.
bool TDataQuery::ParamsOnlyCompared() const {
  return std::all_of(Statement->Params().begin(), Statement->Params().end(), [](const TExpToken* Param) {
    const TExpToken* parent = Param->Parent;
    if (parent == nullptr) return false;
    if (parent->Kind == ekBinary) return parent->Operator >= opEqual && parent->Operator <= opLessOrEqual;
    return parent->Kind == ekPredicate &&
           (parent->Operator == opInList || parent->Operator == opBetween || parent->Operator == opNotBetween);
  });
}

bool TDataQuery::ExecuteSelect(TFilteredCursor*& Result) {
  TStatementReadMarks marks(SourceTables);
  ResetRunState();
  if (!Live && SubQueryFilter_ != nullptr) ResultCursor_->DropFilter(SubQueryFilter_);
  SubQueryFilter_ = nullptr;
  if (Statement->ParamCount() > 0 && !ParamShapesAre(VerifiedParamShapes_)) {
    std::vector<TParamShape> given = ParamShapes();
    VerifiedParamShapes_.clear();
    // A condition verified again is prepared again.
    DropKeptWhere();
    VerifyCondition(WhereCondition.get(), true);
    VerifyCondition(ScanExpression.get(), true);
    for (const auto& table : SourceTables) {
      for (const auto& join : table->Joins) VerifyCondition(join->Condition.get(), true);
    }
    // A verification that converted a parameter, or that may have read
    // one's value, is made again on every run.
    if (ParamShapesAre(given) && ParamsOnlyCompared()) VerifiedParamShapes_ = std::move(given);
  }
  if (PlanEnabled()) WriteTablesInvolved();
  bool completed = true;
  if (Live) {
    if (PlanEnabled()) WriteResultSetNotes();
    if (WhereCondition != nullptr) ApplyWhere(1);
    marks.Release();
    TargetCursor->SetToBegin();
  } else {
    // A held result goes back to empty at once, in memory.  A committed
    // temporary one is emptied inside its fill transaction, unless it is
    // small enough to be held: then it is emptied on its own, so that this
    // run may be held.
    EmptyHeldResult();
    RewrittenRowLeaf_ = 0;
    try {
      // An emptied held result's view still shows its last rows: it is empty.
      const bool filled = !HeldEmptied_ && ResultCursor_->GetRecordCount() > 0;
      const bool emptyInFill =
          ResultIsTemporary_ && filled && !(ResultMayBeHeld() && ResultSmallEnoughToHold());
      if (emptyInFill) {
        DropResultFilters();
      } else if (filled) {
        EmptyResult();
      }
      ResultCursor_->SelectIndex(SubQueryRole == srInSubSelect || SetOperation != soNone ? kPhysicalOrder : 0);
      if (PlanEnabled()) WriteResultSetNotes();
      WhereNotesWritten_ = 0;
      if (!SeekWhereByKey()) {
        ApplyWhere(1);
        if (HasJoins && !OrderIndexUsable) OrderJoins();
        ApplyWhere(0);
      }
      marks.Release();
      if (PlanEnabled()) WriteRowLoopNotes();
      completed = FillResult(emptyInFill);
    } catch (...) {
      // A fill that began resyncs the view itself (InResultTransaction).
      if (HeldEmptied_) {
        Quietly([&] { DropKeptRow(); });
        Quietly([&] { ResultCursor_->Resync(); });
      }
      throw;
    }
    if (completed && !SetQueries.empty()) MergeSetOperations();
    // The cursor goes to the beginning: where it stood in the fill is of no
    // use.
    ResyncResultView();
    ResultCursor_->SelectIndex(0);
    SetResultToBegin();
  }
  RowsAffected = TargetCursor->GetRecordCount();
  Executed = true;
  Result = TargetCursor;
  return completed;
}

// ---- the plain-row producer -------------------------------------------------------------------

void TDataQuery::ReadSourceColumn(TExpressionObject* Owner, const std::uint8_t* RecordBuffer, TExpToken& Node) {
  (void)Owner;
  (void)RecordBuffer;
  // The exact type is checked (a cheap compare) rather than cast down, per
  // column of every row.
  if (Node.Source == nullptr || typeid(*Node.Source) != typeid(TSourceTable)) return;
  auto* table = static_cast<TSourceTable*>(Node.Source);
  if (table->Cursor == nullptr) return;
  TTableCursor::ReadColumnForExpression(table->Cursor, table->RecordBuffer.data(), Node);
}

bool TDataQuery::SelectRows() {
  TSourceTable& driver = *SourceTables.front();
  if (ScanExpression != nullptr && PreparedScan_ == nullptr) {
    PreparedScan_ = PrepareExpression(ScanExpression.get(), this, &TDataQuery::ReadSourceColumn, LocaleID, false, true);
  }
  // A condition that reads no column is answered once.
  if (PreparedScan_ != nullptr && !ContainsColumn(PreparedScan_.get()) && !ConditionIsTrue(PreparedScan_.get(), *this)) {
    return true;
  }
  // The row by row part, read from the record images where it fits.
  TRowImageCondition& joinScanOnImage = JoinScanOnImage_;
  // A kept tree run again keeps the nodes taken from it (ResetRunState,
  // SeekWhereByKey and DropKeptWhere clear them before a tree goes).
  joinScanOnImage.TakeAgain(JoinScanExpression.get());
  // Every comparison taken on the images reads a column.
  if (JoinScanExpression != nullptr && !joinScanOnImage.Taken() && !ContainsColumn(JoinScanExpression.get()) &&
      !ConditionIsTrue(JoinScanExpression.get(), *this)) {
    return true;
  }
  const auto joinScanHolds = [&] {
    if (const std::optional<bool> decided = joinScanOnImage.Holds()) return *decided;
    return ConditionIsTrue(JoinScanExpression.get(), *this);
  };
  const std::uint32_t total = driver.Cursor->GetRecordCount();
  const std::uint16_t step = std::max<std::uint16_t>(1, ProgressStep());
  int lastReported = 0;
  std::uint32_t driverRecords = 0;
  std::int32_t lastSlot = -1;
  bool cancelled = false;
  std::int64_t produced = 0;
  std::int64_t resultRows = 0;
  if (OrderIndexUsable) {
    driver.Cursor->SelectIndex(OrderIndex);
  } else if (!driver.SeekingWhere && DriverOrderUnseen()) {
    driver.Cursor->SelectIndex(kPhysicalOrder);
  }
  if (!WalkFromEnd && SourceTables.size() == 1 && driver.Joins.empty() && !driver.SeekingWhere &&
      driver.SeekingJoin == nullptr && driver.RecordCondition == nullptr && PreparedScan_ == nullptr &&
      driver.Cursor->IsPhysicalOrder() && joinScanOnImage.ReadsOnly(driver)) {
    return SelectRowsOnImages(driver, joinScanOnImage, total, step);
  }
  bool more = !RowLimitReached(0, 0) && (WalkFromEnd ? driver.LastRow() : driver.FirstRow());
  while (more && !cancelled) {
    const std::int32_t slot = TTableCursor::GetRecordNumber(driver.RecordBuffer.data());
    if (slot != lastSlot) {
      lastSlot = slot;
      ++driverRecords;
      const int percent = total > 0 ? static_cast<int>(static_cast<std::uint64_t>(driverRecords) * 100 / total) : 100;
      if (percent >= lastReported + step) {
        lastReported = percent;
        bool abort = false;
        ReportQueryProgress(percent, abort);
        cancelled = abort;
      }
    }
    if (!cancelled && ConditionIsTrue(PreparedScan_.get(), *this) && joinScanHolds()) {
      if (TakeCandidateRow()) ++resultRows;
      if (RowLimitReached(++produced, resultRows)) break;
    }
    if (!cancelled) more = WalkFromEnd ? driver.PriorRow() : driver.NextRow();
  }
  if (cancelled) return false;
  if (lastReported < 100) {
    bool abort = false;
    ReportQueryProgress(100, abort);
  }
  return true;
}

bool TDataQuery::SelectRowsOnImages(TSourceTable& Driver, const TRowImageCondition& Condition, std::uint32_t Total,
                                    std::uint16_t Step) {
  // A record the image test cannot decide (a constant no longer an integer)
  // is handed out and decided by the evaluator on the copy.
  struct TTest {
    const TRowImageCondition* Condition;
    mutable bool Undecided = false;
  };
  const TTest test{&Condition};
  const auto decide = [](const void* Context, const std::uint8_t* Image) {
    const auto& self = *static_cast<const TTest*>(Context);
    const std::optional<bool> decided = self.Condition->HoldsOn(Image);
    self.Undecided = !decided.has_value();
    return decided.value_or(true);
  };
  int lastReported = 0;
  std::uint64_t passed = 0;
  std::int64_t produced = 0;
  std::int64_t resultRows = 0;
  if (!RowLimitReached(0, 0)) {
    Driver.AtEnd = false;
    Driver.Cursor->SetToBegin();
    for (;;) {
      // As SelectRows: progress by the records passed, reported on the one
      // that reaches the next step, and a cancel there keeps that one out.
      const std::uint64_t due = (static_cast<std::uint64_t>(lastReported + Step) * Total + 99) / 100;
      const auto limit = static_cast<std::int64_t>(due > passed ? due - passed : 1);
      std::int64_t visited = 0;
      const TNavigableCursor::TScanStep found =
          Driver.Cursor->NextAcceptedRecord(Driver.RecordBuffer.data(), decide, &test, limit, visited);
      passed += static_cast<std::uint64_t>(visited);
      if (found == TNavigableCursor::TScanStep::End) {
        Driver.AtEnd = true;
        break;
      }
      const int percent = Total > 0 ? static_cast<int>(passed * 100 / Total) : 100;
      if (percent >= lastReported + Step) {
        lastReported = percent;
        bool abort = false;
        ReportQueryProgress(percent, abort);
        if (abort) return false;
      }
      if (found != TNavigableCursor::TScanStep::Accepted) continue;
      if (test.Undecided && !ConditionIsTrue(JoinScanExpression.get(), *this)) continue;
      if (TakeCandidateRow()) ++resultRows;
      if (RowLimitReached(++produced, resultRows)) break;
    }
  }
  if (lastReported < 100) {
    bool abort = false;
    ReportQueryProgress(100, abort);
  }
  return true;
}

// A single table's rows are ordered in a temporary result by their own
// RecordIDs or by the table's whole primary key: the order the driver is read
// in shows nowhere unless a limit, a set operation, grouping or DISTINCT
// picks rows by it.  Read in the order its records are stored, the driver
// walks its records (or its filter's record set) without descending an index
// for each row.
bool TDataQuery::DriverOrderUnseen() const {
  return ResultIsTemporary_ && ResultCursor_ != nullptr &&
         (ResultCursor_->KeepRecordID || ResultOrderedByDriverKey_) && SourceTables.size() == 1 &&
         Top < 0 && MaxRowCount < 0 && SetOperation == soNone && SetQueries.empty() &&
         SubQueryRole == srOwnStatement && !ResultIsSingleRow && !Grouped && !Distinct && !HasOrderBy;
}

void TDataQuery::PlanResultRow() {
  const TFilteredCursor& result = *ResultCursor_;
  ColumnCopies_.clear();
  ComputedColumns_.clear();
  for (const auto& column : ResultFields) {
    if (column->AggregateKind != akNone || column->HasAggregates) continue;
    if (!column->IsExpression && column->SourceTable != nullptr) {
      const TSourceTable& source = *column->SourceTable;
      const TFieldDescriptor& field = source.Cursor->GetFieldDef(column->FieldNo);
      if (field.DataType != dtBlob) {
        const TFieldDescriptor& target = result.GetFieldDef(column->ColumnNumber);
        ColumnCopies_.push_back({.Source = &source,
                                 .From = field.Offset,
                                 .To = target.Offset,
                                 .Bytes = 1u + std::min(field.PhysicalSize, target.PhysicalSize)});
        continue;
      }
    }
    ComputedColumns_.push_back(column.get());
  }
  RowPlanResult_ = &result;
}

void TDataQuery::BuildResultRow(std::uint8_t* Buffer) {
  TFilteredCursor& result = *ResultCursor_;
  if (RowPlanResult_ != &result) PlanResultRow();
  result.InitRecord(Buffer);
  for (const TColumnCopy& copy : ColumnCopies_) {
    const std::uint8_t* from = copy.Source->RecordBuffer.data() + copy.From;
    // The usual integer sizes copy without a call.
    switch (copy.Bytes) {
      case 5: std::memcpy(Buffer + copy.To, from, 5); break;
      case 9: std::memcpy(Buffer + copy.To, from, 9); break;
      default: std::memcpy(Buffer + copy.To, from, copy.Bytes); break;
    }
  }
  for (const TResultField* column : ComputedColumns_) PutComputedColumn(*column, Buffer);
  if (Grouped) StoreContributions(Buffer);
  if (result.KeepRecordID) {
    TTableCursor::SetRecordID(Buffer, TTableCursor::GetRecordID(SourceTables.front()->RecordBuffer.data()));
  }
}

void TDataQuery::PutComputedColumn(const TResultField& Column, std::uint8_t* Buffer) {
  TFilteredCursor& result = *ResultCursor_;
  const TFieldDescriptor& target = result.GetFieldDef(Column.ColumnNumber);
  if (!Column.IsExpression && Column.SourceTable != nullptr) {
    TSourceTable& source = *Column.SourceTable;
    const TFieldDescriptor& field = source.Cursor->GetFieldDef(Column.FieldNo);
    TExpToken value;
    value.Kind = ekColumn;
    value.FieldNo = Column.FieldNo;
    value.Source = &source;
    ReadSourceColumn(this, nullptr, value);
    // The reader ends a memo with a terminator that is no part of it.
    const std::uint32_t terminator = field.SubType == stMemo && value.Size > 0 ? 1 : 0;
    const std::uint32_t size = value.IsNull ? 0 : value.Size - terminator;
    if (size == 0) {
      result.PutField(Column.ColumnNumber, Buffer, true, true, nullptr);
    } else {
      result.OpenBlob(Column.ColumnNumber, Buffer, kBlobModeWrite, false, true);
      result.PutBlob(Column.ColumnNumber, Buffer, 0, value.Value(), size, false);
    }
    return;
  }
  TExpToken* expression = Column.Expression.get();
  EvaluateExpression(expression, nullptr, this, &TDataQuery::ReadSourceColumn, LocaleID);
  if (expression->IsNull) {
    result.PutField(Column.ColumnNumber, Buffer, true, true, nullptr);
  } else if (target.DataType == dtBlob) {
    std::uint32_t size = expression->Size;
    if (expression->DataType == dtString && size > 0) size = static_cast<std::uint32_t>(strnlen(
        reinterpret_cast<const char*>(expression->Value()), size));
    result.OpenBlob(Column.ColumnNumber, Buffer, kBlobModeWrite, false, true);
    result.PutBlob(Column.ColumnNumber, Buffer, 0, expression->Value(), size, false);
  } else {
    std::vector<std::uint8_t> value(std::max<std::size_t>(target.PhysicalSize, 8) + 1, 0);
    std::memcpy(value.data(), expression->Value(), std::min<std::size_t>(expression->Size, value.size() - 1));
    result.PutField(Column.ColumnNumber, Buffer, false, true, value.data());
  }
}

// ---- IN sub-queries ---------------------------------------------------------------------------

void TDataQuery::ApplySubQueryFilter(TExpToken& Node) {
  TExpToken* outer = Node.GetArgument(0);
  if (outer == nullptr || TargetCursor == nullptr) RaiseInternalError("Internal error: table filter error");
  SubQueryValue_.AssignValue(*outer);
  SubQueryValue_.Kind = ekConstant;
  if (SubQueryFilter_ != nullptr) {
    TargetCursor->ReevaluateFilter(*SubQueryFilter_, this, nullptr, LocaleID);
    return;
  }
  const TResultField& column = *ResultFields.front();
  TExpTokenHolder condition = std::make_unique<TExpToken>();
  condition->Kind = ekBinary;
  condition->Operator = opEqual;
  condition->DataType = dtBoolean;
  condition->SetDataSize(2);
  condition->Text = "=";
  auto left = std::make_unique<TExpToken>();
  left->Kind = ekColumn;
  left->Name = column.ResultName;
  left->Text = column.ResultName;
  left->FieldNo = static_cast<std::uint16_t>(TargetCursor->ColumnNumberOf(column.ColumnNumber));
  const TFieldDescriptor& field = TargetCursor->GetFieldDef(column.ColumnNumber);
  left->DataType = field.DataType;
  left->SubType = field.SubType;
  left->Scale = field.Scale;
  left->SetDataSize(field.DataType == dtString ? field.PhysicalSize : column.Expression->Size);
  left->Source = TargetCursor;
  left->Query = this;
  TExpTokenHolder right = EvaluateAsExactConstant(*left, SubQueryValue_, this, nullptr, LocaleID);
  right->SourceExpression = &SubQueryValue_;
  right->Text = outer->Text;
  condition->Left = std::move(left);
  condition->Right = std::move(right);
  SubQueryFilter_ = TargetCursor->AddFilter(std::move(condition), {});
  if (PlanEnabled()) {
    AddPlanLine("Sub-Query Execution");
    AddPlanLine("-------------------");
    AddPlanLine("");
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionToText(&Node));
    AddPlanLine("");
    AddPlanLine(std::string(SubQueryFilter_->Reordered ? "has been rewritten and is " : "is ") +
                OptimizationLevelText(SubQueryFilter_->OptimizeLevel) + " and is estimated to cost " +
                std::to_string(SubQueryFilter_->Expression()->OptimizeCost) + " bytes per candidate row");
    AddPlanLine("");
  }
  TargetCursor->ActivateFilter(SubQueryFilter_);
}

TDataCursor* TDataQuery::GetResultCursor() { return TargetCursor; }

// ---- transaction statements -------------------------------------------------------------------

bool TDataQuery::ExecuteTransactionStatement() {
  TDataDirectory& directory = *GetDirectory();
  const std::string name = directory.Name().empty() ? Statement->GetLocation() : directory.Name();
  switch (Kind) {
    case qkStartTransaction:
      if (directory.InTransaction) RaiseInternalError("Transaction already in progress for " + name + " database");
      directory.StartTransaction(TransactionTables.value_or(std::vector<std::string>{}));
      break;
    case qkRollback:
      if (!directory.InTransaction) RaiseInternalError("No transaction in progress for " + name + " database");
      directory.Rollback();
      break;
    default:
      if (!directory.InTransaction) RaiseInternalError("No transaction in progress for " + name + " database");
      directory.Commit({.ForceFlush = CommitFlush, .EndTransaction = true});
      break;
  }
  return true;
}

}  // namespace orvane
