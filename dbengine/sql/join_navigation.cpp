// Source tables of a statement: opening them, the join tree over them, and
// walking its rows: the driver's records in its cursor's order, and for each
// the rows of the joined tables as an odometer, inner joins dropping an outer
// row without a match and left outer joins keeping it once with NULLs.  The
// walk from the end gives the same rows in reverse order.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/records.h"
#include "dbengine/core/sql_names.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/equal_key_map_rule.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_condition.h"

namespace orvane {

namespace {

constexpr std::uint16_t kEndOfTable = 8706;
constexpr std::uint16_t kBeginningOfTable = 8705;

// The two directions of a walk over the join tree: from the beginning
// (FirstRow, NextRow, ...) and from the end (LastRow, PriorRow, ...), each
// member of the second the mirror of its twin in the first.
enum class TWalk : bool { Forward, FromEnd };

// Hints for reading Slots[At] now and the slots after it in W's direction in
// turn: the cache place of the record a few reads on, the buffer object of a
// nearer one (its place loaded), the data of a nearer one still (its object
// loaded), so that their loads overlap the reads.  No answer, no change.
template <TWalk W>
void HintSlotReads(TFilteredCursor& Cursor, const std::vector<std::int32_t>& Slots, std::size_t At) {
  constexpr std::size_t kStep = 4;
  const std::size_t following = W == TWalk::Forward ? Slots.size() - 1 - At : At;
  if (following < kStep) return;
  const auto ahead = [&](std::size_t Reads) { return Slots[W == TWalk::Forward ? At + Reads : At - Reads]; };
  const TDataFile& data = *Cursor.GetTable()->GetDataFile();
  Cursor.HintSlotData(ahead(kStep));
  if (following >= 2 * kStep) data.PrefetchUnitObject(ahead(2 * kStep));
  if (following >= 3 * kStep) data.PrefetchUnitPlace(ahead(3 * kStep));
}

// The join's filter on a record of its joined table: taken as passed where
// the record came from a seek that vouches for it.
bool JoinFilterAccepts(const TJoin& Join, bool FromSlots, const std::uint8_t* Record, std::int32_t Slot) {
  if (!FromSlots || !Join.SeekVouchesForFilter()) return Join.Filter->Accepts(Record, Slot);
  if constexpr (kEngineChecks) {
    ORVANE_CHECK(Join.Filter->Accepts(Record, Slot), "a record an exact seek found passes the join's filter");
  }
  return true;
}

bool IsComparison(const TExpToken& Node) {
  return (Node.Kind == ekBinary || Node.Kind == ekStringCompare) && Node.Operator >= opEqual &&
         Node.Operator <= opLessOrEqual;
}

const TSourceTable* TableOf(const TExpToken* Node) {
  const TExpToken* column = FindFirstColumn(const_cast<TExpToken*>(Node));
  return column != nullptr ? dynamic_cast<const TSourceTable*>(column->Source) : nullptr;
}

// True when every column of Node belongs to Table.
bool OnlyReads(const TExpToken* Node, const TSourceTable* Table) {
  if (Node == nullptr) return true;
  if (Node->Kind == ekColumn && Node->Source != nullptr && Node->Source != Table) return false;
  if (!OnlyReads(Node->Left.get(), Table) || !OnlyReads(Node->Right.get(), Table)) return false;
  return std::all_of(Node->Arguments.begin(), Node->Arguments.end(),
                     [&](const TExpTokenHolder& A) { return OnlyReads(A.get(), Table); });
}

// The filter expression of a join on its joined table T: the values of the
// other tables' current rows become constants that the filter re-reads for
// each outer row.
class TJoinRewriter {
 public:
  TJoinRewriter(TDataQuery& Query, const TSourceTable& Target) : Query_(Query), Target_(Target) {}

  TExpTokenHolder Rewrite(const TExpToken& Node) {
    if (Node.Kind == ekUnary && ContainsColumn(&Node)) {
      TExpTokenHolder copy = Shell(Node);
      copy->Left = Rewrite(*Node.Left);
      return copy;
    }
    if (IsComparison(Node)) return RewriteComparison(Node);
    if (Node.Kind == ekBinary) {
      TExpTokenHolder copy = Shell(Node);
      copy->Left = Rewrite(*Node.Left);
      copy->Right = Rewrite(*Node.Right);
      return copy;
    }
    if (Node.Kind == ekPredicate && !Node.Arguments.empty() && ContainsColumn(Node.GetArgument(0)) &&
        TableOf(Node.GetArgument(0)) != &Target_ && Node.Operator != opInSubSelect &&
        Node.Operator != opNotInSubSelect) {
      TExpTokenHolder copy = Shell(Node);
      const TExpToken& first = *Node.GetArgument(0);
      for (std::size_t i = 0; i < Node.Arguments.size(); ++i) {
        const TExpToken* argument = Node.Arguments[i].get();
        if (argument == nullptr) continue;
        // A list of literals holds no outer value.
        copy->SetArgument(i, argument->Kind == ekValueList ? CopyExpression(argument) : Outer(first, *argument));
      }
      return copy;
    }
    return Prepared(Node);
  }

 private:
  TExpTokenHolder Shell(const TExpToken& Node) {
    auto copy = std::make_unique<TExpToken>();
    copy->Assign(Node);
    return copy;
  }

  TExpTokenHolder Prepared(const TExpToken& Node) {
    return PrepareExpression(&Node, &Query_, &TDataQuery::ReadSourceColumn, Query_.Locale(), false, true);
  }

  // A constant holding the outer value of Node, of Target's type where that
  // keeps the value; the filter re-reads Node for each outer row.
  TExpTokenHolder Outer(const TExpToken& Target, const TExpToken& Node) {
    TExpTokenHolder constant =
        EvaluateAsExactConstant(Target, Node, &Query_, &TDataQuery::ReadSourceColumn, Query_.Locale());
    constant->SourceExpression = const_cast<TExpToken*>(&Node);
    constant->Text = Node.Text;
    return constant;
  }

  TExpTokenHolder RewriteComparison(const TExpToken& Node) {
    const TExpToken& left = *Node.Left;
    const TExpToken& right = *Node.Right;
    const bool leftColumn = ContainsColumn(&left);
    const bool rightColumn = ContainsColumn(&right);
    TExpTokenHolder copy = Shell(Node);
    if (leftColumn && rightColumn) {
      const bool leftOnTarget = TableOf(&left) == &Target_ && OnlyReads(&left, &Target_);
      const bool rightOnTarget = TableOf(&right) == &Target_ && OnlyReads(&right, &Target_);
      if (leftOnTarget && rightOnTarget) return Prepared(Node);
      if (!leftOnTarget && !rightOnTarget) {
        // Both sides are values of the tables before.
        copy->Left = Outer(left, left);
        copy->Right = Outer(left, right);
        return copy;
      }
      // a.x < b.y on b reads b.y > (value of a.x).
      const TExpToken& inner = leftOnTarget ? left : right;
      const TExpToken& outer = leftOnTarget ? right : left;
      if (!leftOnTarget) MirrorComparison(*copy);
      copy->CaseInsensitive = (IsCaseFunctionOfColumn(&left) && IsCaseFunctionOfColumn(&right) &&
                               left.Operator == right.Operator);
      copy->Left = Prepared(inner);
      copy->Right = Outer(*copy->Left, outer);
      return copy;
    }
    if (leftColumn || rightColumn) {
      const TExpToken& column = leftColumn ? left : right;
      if (TableOf(&column) == &Target_) return Prepared(Node);
      if (!leftColumn) MirrorComparison(*copy);
      copy->Left = Outer(column, column);
      copy->Right = Outer(column, leftColumn ? right : left);
      return copy;
    }
    return Prepared(Node);
  }

  TDataQuery& Query_;
  const TSourceTable& Target_;
};

}  // namespace

// ---- opening ----------------------------------------------------------------------------------

TSourceTable::~TSourceTable() { Close(); }

void TSourceTable::Open() {
  if (Cursor != nullptr) return;
  TQueryStatement& statement = *Query->Statement;
  TDataDirectory* directory = statement.Directory();
  const bool own = DatabaseName.empty() || DatabaseName == statement.GetLocation();
  if (!own) {
    TEngineSession& session = *statement.GetSession();
    directory = DatabaseName == "Memory" ? session.OpenDirectory("Memory", "", false, false)
                                         : session.OpenDirectory(DatabaseName, DatabaseName, false, false);
    Directory = directory;
  }
  OwnedCursor = std::make_unique<TFilteredCursor>(directory);
  OwnedCursor->SetTableName(TableName);
  OwnedCursor->Exclusive = Exclusive;
  OwnedCursor->OpenCursor();
  Cursor = OwnedCursor.get();
  RecordBuffer.assign(Cursor->GetRecordSize(), 0);
}

void TSourceTable::Close() noexcept {
  Joins.clear();
  if (OwnedCursor != nullptr) {
    Quietly([&] { OwnedCursor->CloseCursor(false); });
    OwnedCursor.reset();
  }
  Cursor = nullptr;
  if (Directory != nullptr && Query != nullptr && Query->Statement != nullptr) {
    TDataDirectory* directory = Directory;
    Directory = nullptr;
    TEngineSession* session = Query->Statement->GetSession();
    Quietly([&] { session->CloseDirectory(directory); });
  }
}

TDataCursor* TSourceTable::GetSourceCursor() { return Cursor; }

// ---- the join tree ----------------------------------------------------------------------------

void TSourceTable::AddJoin(std::uint8_t JoinKind, TExpTokenHolder Condition, TSourceTable* ToTable) {
  for (const auto& join : Joins) {
    if (join->ToTable == ToTable && (join->JoinKind == JoinKind || join->JoinKind == jkNone)) {
      join->AddCondition(JoinKind, std::move(Condition));
      return;
    }
  }
  Joins.push_back(std::make_unique<TJoin>(this, ToTable, std::move(Condition), JoinKind));
}

bool TSourceTable::HasJoinTo(std::uint8_t JoinKind, const TSourceTable* ToTable) const {
  return std::any_of(Joins.begin(), Joins.end(), [&](const std::unique_ptr<TJoin>& Join) {
    return Join->ToTable == ToTable && Join->JoinKind == JoinKind;
  });
}

void TSourceTable::SetLevels() {
  for (const auto& join : Joins) {
    if (join->JoinKind == jkNone || join->ToTable == this) continue;
    join->ToTable->Level = static_cast<std::uint16_t>(Level + 1);
    join->ToTable->SetLevels();
  }
}

void TSourceTable::SplitJoinConditions() {
  for (const auto& join : Joins) join->SplitJoinCondition();
}

void TSourceTable::AddRecordCondition(TExpTokenHolder Condition) {
  AddAndCondition(RecordCondition, std::move(Condition));
}

bool TSourceTable::IsDriver() const { return Query->GetFirstSourceTable() == this; }

// ---- matching records of one table ------------------------------------------------------------

bool TSourceTable::RecordMatches() {
  if (RecordCondition == nullptr) return true;
  if (PreparedRecordCondition == nullptr) {
    PreparedRecordCondition = PrepareExpression(RecordCondition.get(), Query, &TDataQuery::ReadSourceColumn,
                                                Query->Locale(), false, true);
  }
  TExpToken* condition = PreparedRecordCondition.get();
  EvaluateExpression(condition, RecordBuffer.data(), Query, &TDataQuery::ReadSourceColumn, Query->Locale());
  return !condition->IsNull && StoredValueIsTrue(*condition);
}

namespace {

// The members of one direction of the walk.
template <TWalk W>
struct TWalkOf;

template <>
struct TWalkOf<TWalk::Forward> {
  static bool& PastLast(TSourceTable& Table) { return Table.AtEnd; }
  static void Start(TSourceTable& Table) { Table.FirstMatching(); }
  static void Step(TSourceTable& Table) { Table.NextMatching(); }
  static bool StartRow(TSourceTable& Table) { return Table.FirstRow(); }
  static bool StepRow(TSourceTable& Table) { return Table.NextRow(); }
  static bool StepChildren(TSourceTable& Table, std::size_t Count) { return Table.NextInChildren(Count); }
  static bool StepJoin(TJoin& Join) { return Join.JoinStep(); }
};

template <>
struct TWalkOf<TWalk::FromEnd> {
  static bool& PastLast(TSourceTable& Table) { return Table.AtBeginning; }
  static void Start(TSourceTable& Table) { Table.LastMatching(); }
  static void Step(TSourceTable& Table) { Table.PriorMatching(); }
  static bool StartRow(TSourceTable& Table) { return Table.LastRow(); }
  static bool StepRow(TSourceTable& Table) { return Table.PriorRow(); }
  static bool StepChildren(TSourceTable& Table, std::size_t Count) { return Table.PriorInChildren(Count); }
  static bool StepJoin(TJoin& Join) { return Join.JoinStepFromEnd(); }
};

// NextMatching and PriorMatching.  The slots of a seek are read in one
// direction from FirstMatching or LastMatching on: SeekNext is the next
// slot forward, the one read last backwards.
template <TWalk W>
void ReadMatching(TSourceTable& Table) {
  constexpr bool kForward = W == TWalk::Forward;
  constexpr std::uint16_t kPastLast = kForward ? kEndOfTable : kBeginningOfTable;
  bool& pastLast = TWalkOf<W>::PastLast(Table);
  pastLast = false;
  std::uint8_t* buffer = Table.RecordBuffer.data();
  const bool fromSlots = Table.ReadsSeekSlots();
  for (;;) {
    std::int32_t slot = 0;
    std::uint16_t status = kPastLast;
    if (!fromSlots) {
      status = kForward ? Table.Cursor->GetNextRecord(buffer) : Table.Cursor->GetPriorRecord(buffer);
    } else if (kForward ? Table.SeekNext < Table.SeekSlots.size() : Table.SeekNext > 0) {
      const std::size_t at = kForward ? Table.SeekNext : Table.SeekNext - 1;
      if (at == 0 && Table.SeekSlotRead) {
        status = Table.SeekSlotStatus;
      } else {
        HintSlotReads<W>(*Table.Cursor, Table.SeekSlots, at);
        status = Table.Cursor->ReadSlot(Table.SeekSlots[at], buffer);
      }
      Table.SeekSlotRead = false;
      slot = Table.SeekSlots[at];
      Table.SeekNext = kForward ? at + 1 : at;
      // Deleted or changed since the seek: as a scan, it is passed over.
      if (status == ORVANE_KEYORRECDELETED) continue;
      // A slot outside the table ends the slots, read either way.
      if (status == kEndOfTable) status = kPastLast;
    }
    if (status == kPastLast) {
      pastLast = true;
      std::fill(Table.RecordBuffer.begin(), Table.RecordBuffer.end(), 0);
      return;
    }
    // A read that answered 0 has nothing to raise.
    if (status != 0) Table.Cursor->CheckResult(status);
    if (buffer[record_image::Status] != kRecordLive) continue;
    if (Table.SeekingJoin != nullptr && !JoinFilterAccepts(*Table.SeekingJoin, fromSlots, buffer, slot)) continue;
    if (Table.RecordCondition == nullptr || Table.RecordMatches()) return;
  }
}

}  // namespace

void TSourceTable::NextMatching() { ReadMatching<TWalk::Forward>(*this); }

void TSourceTable::PriorMatching() { ReadMatching<TWalk::FromEnd>(*this); }

// Inline: only this file calls it.
inline void TSourceTable::FirstMatching() {
  ReadsFromEnd = false;
  if (ReadsSeekSlots()) {
    SeekNext = 0;
  } else {
    Cursor->SetToBegin();
  }
  NextMatching();
}

// Inline: only this file calls it.
inline void TSourceTable::LastMatching() {
  ReadsFromEnd = true;
  if (ReadsSeekSlots()) {
    SeekNext = SeekSlots.size();
  } else {
    Cursor->SetToEnd();
  }
  PriorMatching();
}

// ---- walking the rows of the tree -------------------------------------------------------------

namespace {

// Below a table whose records ran out while its joins were stepped for
// them, the joined tables that still show a row of its last record show
// their NULL rows: the table shows its own, under a left outer join.
template <TWalk W>
void NullRowsBelow(TSourceTable& Table) {
  for (const auto& join : Table.Joins) {
    if (!TWalkOf<W>::PastLast(*join->ToTable)) join->NullStep();
  }
}

// FirstRow and LastRow; with FromCurrent, FirstRowFromCurrent.
template <TWalk W>
bool RowFromEdge(TSourceTable& Table, bool FromCurrent = false) {
  using Walk = TWalkOf<W>;
  if (FromCurrent) {
    Walk::Step(Table);
  } else {
    Walk::Start(Table);
  }
  if (Walk::PastLast(Table)) {
    // The tables below see the missing row; forward from the first record,
    // a driver without rows leaves its joins as they are.
    if (FromCurrent || W == TWalk::FromEnd || !Table.IsDriver()) {
      for (const auto& join : Table.Joins) join->NullStep();
    }
    return false;
  }
  if (Table.Joins.empty()) return true;
  for (;;) {
    bool all = true;
    for (const auto& join : Table.Joins) all = Walk::StepJoin(*join) && all;
    if (all) return true;
    Walk::Step(Table);
    if (Walk::PastLast(Table)) {
      NullRowsBelow<W>(Table);
      return false;
    }
  }
}

// A table without joins of its own whose seek's slots are all read stands
// past its last record: true, the table left as NextMatching (PriorMatching)
// leaves it there.  A unique key's seek ends so after every outer row.
template <TWalk W>
bool SeekSlotsReadOut(TSourceTable& Table) {
  if (!Table.Joins.empty() || !Table.ReadsSeekSlots() ||
      (W == TWalk::Forward ? Table.SeekNext < Table.SeekSlots.size() : Table.SeekNext > 0)) {
    return false;
  }
  TWalkOf<W>::PastLast(Table) = true;
  std::fill(Table.RecordBuffer.begin(), Table.RecordBuffer.end(), 0);
  return true;
}

// NextInChildren and PriorInChildren: the odometer over the joins of one
// table, the last join turning first.
template <TWalk W>
bool ChildrenOn(TSourceTable& Table, std::size_t Count) {
  using Walk = TWalkOf<W>;
  if (Count == 0) return false;
  TJoin& join = *Table.Joins[Count - 1];
  if (!SeekSlotsReadOut<W>(*join.ToTable) && Walk::StepRow(*join.ToTable)) return true;
  if (!Walk::StepChildren(Table, Count - 1)) return false;
  return Walk::StepJoin(join);
}

// NextRow and PriorRow.
template <TWalk W>
bool RowOn(TSourceTable& Table) {
  using Walk = TWalkOf<W>;
  if (Table.Joins.empty()) {
    if (SeekSlotsReadOut<W>(Table)) return false;
    Walk::Step(Table);
    return !Walk::PastLast(Table);
  }
  // A table that stands past its last record under a left outer join has
  // shown its NULL row: nothing follows it.
  if (!Walk::PastLast(Table) && Walk::StepChildren(Table, Table.Joins.size())) return true;
  enum TOuterRow { kEnd, kJoined, kUnmatched };
  const auto outerRow = [&] {
    Walk::Step(Table);
    if (Walk::PastLast(Table)) return kEnd;
    for (const auto& join : Table.Joins) {
      if (!Walk::StepJoin(*join)) return kUnmatched;
    }
    return kJoined;
  };
  // A table read by its own cursor whose join seeks reads each outer row as
  // one held operation of that cursor: its record, then the seek hints that
  // take records ahead from it.  Between them only expressions are
  // evaluated and other tables read; nothing writes.
  const bool held = Table.SeekingJoin == nullptr && !Table.SeekingWhere &&
                    std::any_of(Table.Joins.begin(), Table.Joins.end(), [&](const std::unique_ptr<TJoin>& Join) {
                      return Join->ToTable->SeekingJoin == Join.get();
                    });
  for (;;) {
    const TOuterRow row = held ? Table.Cursor->HeldOperation(outerRow) : outerRow();
    if (row != kUnmatched) return row == kJoined;
  }
}

}  // namespace

bool TSourceTable::FirstRow() { return RowFromEdge<TWalk::Forward>(*this); }

bool TSourceTable::LastRow() { return RowFromEdge<TWalk::FromEnd>(*this); }

bool TSourceTable::FirstRowFromCurrent() { return RowFromEdge<TWalk::Forward>(*this, true); }

bool TSourceTable::NextRow() { return RowOn<TWalk::Forward>(*this); }

bool TSourceTable::PriorRow() { return RowOn<TWalk::FromEnd>(*this); }

bool TSourceTable::NextInChildren(std::size_t Count) { return ChildrenOn<TWalk::Forward>(*this, Count); }

bool TSourceTable::PriorInChildren(std::size_t Count) { return ChildrenOn<TWalk::FromEnd>(*this, Count); }

// ---- join steps -------------------------------------------------------------------------------

void TJoin::BuildJoinFilter() {
  if (Condition == nullptr) return;
  TDataQuery& query = *ToTable->Query;
  TFilteredCursor& cursor = *ToTable->Cursor;
  if (Filter != nullptr) {
    if (SeekTerm != nullptr) {
      SeekOuterRow();
    } else {
      cursor.ReevaluateFilter(*Filter, &query, &TDataQuery::ReadSourceColumn, query.Locale());
    }
    return;
  }
  TJoinRewriter rewriter(query, *ToTable);
  TExpTokenHolder rewritten = rewriter.Rewrite(*Condition);
  Filter = cursor.AddFilter(std::move(rewritten), {.Chained = true, .EstimateCosts = query.JoinOptimizeCosts});
  OptimizeLevel = Filter->OptimizeLevel;
  if (query.PlanEnabled()) {
    if (ContainsTextSearch(Condition.get())) {
      query.AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
                        "for any I/O costs");
      query.AddPlanLine("");
    }
    if (ContainsNot(Condition.get())) {
      query.AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
                        "due to the need for an additional record scan to remove deleted records");
      query.AddPlanLine("");
    }
    query.AddPlanLine("The expression:");
    query.AddPlanLine("");
    query.AddPlanLine(ExpressionToText(Condition.get()));
    query.AddPlanLine("");
    std::string line = std::string(Filter->Reordered ? "has been rewritten and is " : "is ") +
                       OptimizationLevelText(Filter->OptimizeLevel);
    if (query.JoinOptimizeCosts) {
      line += " and is estimated to cost " + std::to_string(Filter->Expression()->OptimizeCost) +
              " bytes per candidate row";
    }
    query.AddPlanLine(line);
    query.AddPlanLine("");
  }
  if (!StartSeeking()) cursor.ActivateFilter(Filter);
}

namespace {

// True when Node holds a value of an outer row (a constant the filter re-binds).
bool HoldsOuterValue(const TExpToken* Node) {
  if (Node == nullptr) return false;
  if (Node->Kind == ekConstant && Node->SourceExpression != nullptr) return true;
  if (HoldsOuterValue(Node->Left.get()) || HoldsOuterValue(Node->Right.get())) return true;
  return std::any_of(Node->Arguments.begin(), Node->Arguments.end(),
                     [](const TExpTokenHolder& A) { return HoldsOuterValue(A.get()); });
}

// True when Constant is rebound from a column of From whose type is
// Column's, not a text: its value is that column's as it is stored.
bool RereadsColumnOfItsType(const TExpToken& Constant, const TExpToken& Column, const TSourceTable* From) {
  const TExpToken* source = Constant.SourceExpression;
  return Constant.Kind == ekConstant && source != nullptr && source->Kind == ekColumn && source->Source == From &&
         source->FieldNo != 0 && Column.DataType != 0 && source->DataType == Column.DataType &&
         source->DataType != dtString;
}

}  // namespace

// A join whose condition has an AND term on an indexed column of the joined
// table against the outer row's value seeks that index for each outer row
// instead of building the filter's bitmap: per row a few descents and the
// matching keys, where a bitmap costs the whole table.  Only a table that no
// other join reaches seeks (two joins into one table AND their filters).
bool TJoin::StartSeeking() {
  for (const auto& table : ToTable->Query->SourceTables) {
    for (const auto& join : table->Joins) {
      if (join.get() != this && join->ToTable == ToTable) return false;
    }
  }
  std::vector<TExpToken*> terms;
  AndTermsOf(*Filter->Expression(), terms);
  IndexBeforeSeeks = ToTable->Cursor->CurrentIndex().Number;
  for (TExpToken* term : terms) {
    TIndexCondition condition;
    if (!HoldsOuterValue(term) || !AnalyseIndexCondition(*term, condition)) continue;
    if (!ToTable->Cursor->SeekSlots(condition, ToTable->SeekSlots)) continue;
    SeekTerm = term;
    SeekIndex = ToTable->Cursor->CurrentIndex().Number;
    SeekColumn = condition.Column;
    SeekCaseInsensitive = condition.CaseInsensitiveIndex;
    ToTable->SeekingJoin = this;
    ToTable->SeekScans = false;
    Seeks = 1;
    MapAfterSeeks = SeeksBeforeEqualKeyMap(ToTable->Cursor->GetRecordCount());
    return true;
  }
  RestoreIndex();
  return StartHashing(terms);
}

// Without an index, a SELECT's equality of a column of ToTable with an outer
// value reads its candidates from groups of ToTable's records by that
// column, made in one pass over its view: per outer row a look-up rather
// than a pass over the table.  The filter still tests every candidate, so
// the rows, their order (a group keeps the view's order) and NULLs are as
// a pass would find them.  Only a SELECT: the other statements may write
// the table while they walk it.
bool TJoin::StartHashing(const std::vector<TExpToken*>& Terms) {
  if (ToTable->Query->Kind != qkSelect) return false;
  for (TExpToken* term : Terms) {
    if (term->Kind != ekBinary || term->Operator != opEqual) continue;
    TExpToken* column = term->Left.get();
    TExpToken* value = term->Right.get();
    if (column == nullptr || value == nullptr || column->Kind != ekColumn || column->Source != ToTable ||
        value->Kind != ekConstant || value->SourceExpression == nullptr) {
      continue;
    }
    Hash = TJoinHash::Build(*ToTable->Cursor, *column);
    if (Hash == nullptr) continue;
    SeekTerm = term;
    HashValue = value;
    ToTable->SeekingJoin = this;
    // The filter was made for the present outer row: its group comes first.
    ToTable->SeekScans = !Hash->Candidates(*HashValue, ToTable->SeekSlots);
    Seeks = 1;
    MapAfterSeeks = std::numeric_limits<std::int64_t>::max();
    return true;
  }
  return false;
}

// The outer row's group; a table changed since the groups were made gets
// them made again, and where that or the outer value's key fails, every
// record of the view is a candidate.
void TJoin::SeekOuterRowInHash() {
  TDataQuery& query = *ToTable->Query;
  Filter->RebindConstants(&query, &TDataQuery::ReadSourceColumn, query.Locale());
  if (Hash != nullptr && !Hash->Stands()) {
    Hash.reset();
    Hash = TJoinHash::Build(*ToTable->Cursor, *SeekTerm->Left);
  }
  ToTable->SeekScans = Hash == nullptr || !Hash->Candidates(*HashValue, ToTable->SeekSlots);
}

void TJoin::RestoreIndex() noexcept {
  if (IndexBeforeSeeks < 0) return;
  const int number = IndexBeforeSeeks;
  IndexBeforeSeeks = -1;
  if (ToTable->Cursor != nullptr) Quietly([&] { ToTable->Cursor->SetCurrentIndex(number); });
}

void TJoin::SeekOuterRow() {
  if (HashValue != nullptr) {
    SeekOuterRowInHash();
    return;
  }
  TDataQuery& query = *ToTable->Query;
  // Once the outer rows have paid for a walk of the index's leaves (a
  // sixty-fourth of its keys in descents), the seeks of an equal key come
  // from a map of them.  Only a SELECT: nothing writes the table meanwhile.
  if (++Seeks == MapAfterSeeks && query.Kind == qkSelect) ToTable->Cursor->KeepEqualKeyMap(true);
  if (Seeks > MapAfterSeeks) HintSeekAhead();
  if (!BindOuterRow() || !SeekConditionKept) {
    SeekConditionKept = AnalyseIndexCondition(*SeekTerm, SeekCondition);
  } else if constexpr (kEngineChecks) {
    TIndexCondition analysed;
    ORVANE_CHECK(AnalyseIndexCondition(*SeekTerm, analysed) && analysed.Shape == SeekCondition.Shape &&
                     analysed.Column == SeekCondition.Column && analysed.Conditions.size() == 1 &&
                     SeekCondition.Conditions.size() == 1 &&
                     analysed.Conditions[0].Operator == SeekCondition.Conditions[0].Operator &&
                     analysed.Conditions[0].Value == SeekCondition.Conditions[0].Value &&
                     analysed.Conditions[0].FoldCase == SeekCondition.Conditions[0].FoldCase,
                 "a directly bound outer row keeps the analysis of the join's seek term");
  }
  // A value the index cannot answer exactly (of another type than the
  // column) leaves every record of the view to the filter's test.
  ToTable->SeekScans =
      !SeekConditionKept || !ToTable->Cursor->SeekSlotsThrough(SeekIndexFor(SeekCondition), SeekCondition,
                                                               ToTable->SeekSlots);
  // The equal keys of an integer column's value are the records whose value
  // equals it: the filter, that one comparison, would accept each of them.
  const TKeyCondition* key = SeekCondition.Conditions.empty() ? nullptr : &SeekCondition.Conditions[0];
  SeekAnswersFilter = ExactIntegerEquality && DirectBind == 1 && !ToTable->SeekScans && !SeekConstant->IsNull &&
                      SeekCondition.Shape == TIndexCondition::TShape::Single && key->Operator == opEqual &&
                      key->PrefixLength == 0 && !key->FoldCase && key->Value == SeekConstant;
  if (SeekAnswersFilter) {
    TSharedTable& table = *ToTable->Cursor->GetTable();
    SeekChanges[0] = table.GetDataFile()->GetChangeCount();
    SeekChanges[1] = table.GetIndexFile()->GetChangeCount();
  }
}

// Inline: only this file calls it.
inline int TJoin::SeekIndexFor(const TIndexCondition& Seek) const {
  return Seek.Column == SeekColumn && Seek.CaseInsensitiveIndex == SeekCaseInsensitive
             ? SeekIndex
             : TFilteredCursor::kChooseIndex;
}

// Inline: only this file calls it.
inline bool TJoin::SeekVouchesForFilter() const {
  if (!SeekAnswersFilter) return false;
  TSharedTable& table = *ToTable->Cursor->GetTable();
  return table.GetDataFile()->GetChangeCount() == SeekChanges[0] &&
         table.GetIndexFile()->GetChangeCount() == SeekChanges[1];
}

// True when SeekTerm is Filter's whole expression, a column of ToTable
// compared with one constant rebound from a column of FromTable of the same
// type, not a text: binding the filter then reads that column and assigns
// its value to the constant as it is.
bool TJoin::ChooseDirectBind() {
  TExpToken* term = SeekTerm;
  if (Filter->Expression() != term || term->Kind != ekBinary || term->Operator < opEqual ||
      term->Operator > opLessOrEqual) {
    return false;
  }
  const TExpToken* column = term->Left.get();
  TExpToken* constant = term->Right.get();
  if (column == nullptr || constant == nullptr || column->Kind != ekColumn || column->Source != ToTable ||
      column->Left != nullptr || column->Right != nullptr || !column->Arguments.empty()) {
    return false;
  }
  if (!RereadsColumnOfItsType(*constant, *column, FromTable)) return false;
  const std::uint8_t type = column->DataType;
  ExactIntegerEquality = term->Operator == opEqual && (type == dtSmallInt || type == dtInteger ||
                                                        type == dtWord || type == dtLargeInt);
  SeekValue = CopyExpression(constant->SourceExpression);
  SeekConstant = constant;
  return true;
}

// Inline: only this file calls it, once for every outer row.
inline bool TJoin::BindOuterRow() {
  TDataQuery& query = *ToTable->Query;
  if (DirectBind == 0) DirectBind = ChooseDirectBind() ? 1 : 2;
  if (DirectBind == 2) {
    Filter->RebindConstants(&query, &TDataQuery::ReadSourceColumn, query.Locale());
    return false;
  }
  // As evaluating the column and shaping the constant to its own type.
  if (BoundColumn.ReadInto(FromTable->RecordBuffer.data(), *SeekConstant)) {
    SeekConstant->Clamped = false;
    return true;
  }
  TExpToken& value = *SeekValue;
  value.Clamped = false;
  value.IsNull = false;
  TDataQuery::ReadSourceColumn(&query, nullptr, value);
  SeekConstant->AssignValue(value);
  if (FromTable->Cursor != nullptr) BoundColumn.Take(*FromTable->Cursor, value);
  return false;
}

// True when the hint may read the outer column straight from the record
// ahead: SeekTerm, bound to the present row, is an index equality whose
// value is rebound from a column of FromTable of the indexed column's type,
// not a text (whose binding shapes the value).
bool TJoin::ChooseDirectHint() {
  if (!AnalyseIndexCondition(*SeekTerm, HintCondition)) return false;
  if (HintCondition.Shape != TIndexCondition::TShape::Single || HintCondition.Column == nullptr) return false;
  const TKeyCondition& key = HintCondition.Conditions[0];
  if (key.Operator != opEqual || key.PrefixLength != 0 || key.FoldCase || key.Value == nullptr ||
      !RereadsColumnOfItsType(*key.Value, *HintCondition.Column, FromTable)) {
    return false;
  }
  HintValue = CopyExpression(key.Value->SourceExpression);
  HintCondition.Conditions[0].Value = HintValue.get();
  return true;
}

// Over an outer table read by its own cursor (in stored order, or in index
// order within a leaf), the seek of the outer row kSeekAhead rows on is
// hinted to the joined table, so that the memory loads of its seek and
// record overlap the rows between.  The outer column is read from the
// record ahead where it gives the key directly; otherwise the outer row's
// record stands in for that row's while the condition is bound, then comes
// back.  The hint fails quietly, as it never happened.
void TJoin::HintSeekAhead() {
  TSourceTable& outer = *FromTable;
  // The hints look ahead in the outer table's forward order only.
  if (outer.SeekingJoin != nullptr || outer.SeekingWhere || outer.AtEnd || outer.ReadsFromEnd) return;
  TDataQuery& query = *ToTable->Query;
  if (HintDirect == 0) HintDirect = ChooseDirectHint() ? 1 : 2;
  if (HintDirect == 1 && HintColumn.Size != 0) {
    // The column taken: read where the record lies, without a copy.
    bool read = false;
    const auto readColumn = [&](const std::uint8_t* Image) { read = HintColumn.ReadInto(Image, *HintValue); };
    if (!outer.Cursor->ReadCachedRecordAhead(TFilteredCursor::kSeekAhead, readColumn)) return;
    if (read) {
      Quietly([&] { ToTable->Cursor->PrefetchSeek(HintCondition); });
      return;
    }
  }
  std::vector<std::uint8_t>& own = outer.RecordBuffer;
  AheadRecord.resize(own.size());
  if (!outer.Cursor->PeekCachedRecord(TFilteredCursor::kSeekAhead, AheadRecord.data())) return;
  if (HintDirect == 1) {
    Quietly([&] {
      if (!HintColumn.ReadInto(AheadRecord.data(), *HintValue)) {
        TTableCursor::ReadColumnForExpression(outer.Cursor, AheadRecord.data(), *HintValue);
        HintColumn.Take(*outer.Cursor, *HintValue);
      }
      ToTable->Cursor->PrefetchSeek(HintCondition);
    });
    return;
  }
  OuterRecord = own;
  std::copy(AheadRecord.begin(), AheadRecord.end(), own.begin());
  Quietly([&] {
    Filter->RebindConstants(&query, &TDataQuery::ReadSourceColumn, query.Locale());
    TIndexCondition condition;
    if (AnalyseIndexCondition(*SeekTerm, condition)) ToTable->Cursor->PrefetchSeek(condition);
  });
  std::copy(OuterRecord.begin(), OuterRecord.end(), own.begin());
}

// Inline: only this file calls it.
inline void TJoin::NoteRecordCondition() {
  if (ToTable->RecordCondition == nullptr || RecordConditionNoted) return;
  TDataQuery& query = *ToTable->Query;
  if (query.PlanEnabled()) {
    query.AddPlanLine("The expression:");
    query.AddPlanLine("");
    query.AddPlanLine(ExpressionToText(ToTable->RecordCondition.get()));
    query.AddPlanLine("");
    query.AddPlanLine("is UN-OPTIMIZED");
    query.AddPlanLine("");
  }
  RecordConditionNoted = true;
}

namespace {

// JoinStep and JoinStepFromEnd.
template <TWalk W>
bool StepInto(TJoin& Join) {
  TSourceTable& table = *Join.ToTable;
  const auto step = [&] {
    Join.BuildJoinFilter();
    Join.NoteRecordCondition();
    return TWalkOf<W>::StartRow(table);
  };
  // A seeking join reads its table for the outer row as one operation of
  // its cursor: the hint, the seek and the first (last) record.  Between them only
  // expressions are evaluated and other tables read; nothing writes.  Its
  // filter stands: building it is the seek of the outer row.
  const bool seeking =
      Join.Condition != nullptr && Join.Filter != nullptr && Join.SeekTerm != nullptr && table.SeekingJoin == &Join;
  const auto seek = [&] {
    Join.SeekOuterRow();
    Join.NoteRecordCondition();
    return TWalkOf<W>::StartRow(table);
  };
  const bool found = seeking ? table.Cursor->HeldOperation(seek) : step();
  return found || Join.JoinKind == jkLeftOuter;
}

}  // namespace

bool TJoin::JoinStep() { return StepInto<TWalk::Forward>(*this); }

bool TJoin::JoinStepFromEnd() { return StepInto<TWalk::FromEnd>(*this); }

// Below a table that shows its NULL row, every joined table shows one too:
// matching its records against NULL outer values could only find rows that
// the outer join never produced.
void TJoin::NullStep() {
  BuildJoinFilter();
  NoteRecordCondition();
  // Past its last record read either way.
  ToTable->AtEnd = true;
  ToTable->AtBeginning = true;
  std::fill(ToTable->RecordBuffer.begin(), ToTable->RecordBuffer.end(), 0);
  for (const auto& join : ToTable->Joins) join->NullStep();
}

void TJoin::DropJoinFilter() noexcept {
  if (ToTable->SeekingJoin == this) {
    if (ToTable->Cursor != nullptr) ToTable->Cursor->KeepEqualKeyMap(false);
    ToTable->SeekingJoin = nullptr;
    ToTable->SeekSlots.clear();
    ToTable->SeekScans = false;
  }
  SeekTerm = nullptr;
  SeekIndex = -1;
  SeekColumn = nullptr;
  SeekCaseInsensitive = false;
  Seeks = 0;
  MapAfterSeeks = 0;
  HintDirect = 0;
  HintCondition = {};
  HintValue.reset();
  DirectBind = 0;
  BoundColumn = {};
  HintColumn = {};
  SeekValue.reset();
  SeekConstant = nullptr;
  SeekConditionKept = false;
  ExactIntegerEquality = false;
  SeekAnswersFilter = false;
  Hash.reset();
  HashValue = nullptr;
  RestoreIndex();
  if (Filter == nullptr) return;
  TFilter* filter = Filter;
  Filter = nullptr;
  if (ToTable->Cursor != nullptr) Quietly([&] { ToTable->Cursor->DropFilter(filter); });
}

}  // namespace orvane
