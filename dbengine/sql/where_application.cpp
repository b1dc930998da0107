// Distributing the WHERE condition over the source tables at each run:
// every part that one table answers becomes a record filter on that table's
// cursor (pass 1: the parts an index helps with, pass 0: the rest), unless it
// must be tested on each joined row (the join scan expression).
#include <string>

#include "dbengine/core/sql_names.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

// Writes the lead-in that the caller's next plan line completes, which is why those lines begin
// with "is" or "will be".
void NoteExpression(TDataQuery& Query, const TExpToken& Part) {
  Query.AddPlanLine("The expression:");
  Query.AddPlanLine("");
  Query.AddPlanLine(ExpressionToText(&Part));
  Query.AddPlanLine("");
}

std::string TableText(const TSourceTable& Table) {
  return Table.TableName + " table (" + Table.CorrelationName + ")";
}

}  // namespace

void TDataQuery::ApplyWhere(int Pass) {
  if (WhereCondition == nullptr) return;
  // The notes belong to the whole clause, but this method runs once per pass, so the flag keeps a
  // later pass from writing them again.
  if (PlanEnabled() && WhereNotesWritten_ == 0) {
    WhereNotesWritten_ = 1;
    AddPlanLine("WHERE Clause Execution");
    AddPlanLine("----------------------");
    AddPlanLine("");
    if (ContainsTextSearch(WhereCondition.get())) {
      AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any "
                  "I/O costs");
      AddPlanLine("");
    }
    if (ContainsNot(WhereCondition.get())) {
      AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to "
                  "the need for an additional record scan to remove deleted records");
      AddPlanLine("");
    }
  }
  // Splits an AND only while it spans tables; an AND over one table stays whole and gives that
  // table one filter. For (a.X = 1 AND a.Y = 2) AND b.Z = 3 the outer AND is split, and its left
  // side then goes to a in one piece.
  const auto apply = [&](auto&& Self, TExpToken& Node) -> void {
    std::string names;
    const bool mixed = TablesOfCondition(&Node, names);
    if (Node.Kind == ekBinary && Node.Operator == opAnd && (mixed || names.find(';') != std::string::npos)) {
      Self(Self, *Node.Left);
      Self(Self, *Node.Right);
      return;
    }
    // What still spans tables here is no AND, for example a.X = 1 OR b.Y = 2, and no single cursor
    // can answer it. A part that names no table goes to the first source table.
    if (mixed || names.find(';') != std::string::npos) RaiseInternalError("Internal error: table filter error");
    TSourceTable* table = names.empty() ? SourceTables.front().get() : FindSourceTable(names);
    if (table == nullptr) {
      RaiseInternalError("Internal error: table correlation name " + names +
                         " referenced in WHERE clause is not defined in the FROM clause");
    }
    ApplyConditionToTable(Node, *table, Pass);
  };
  apply(apply, *WhereCondition);
}

// Prepares the part anew on each call and returns without effect when the part belongs to the
// other pass. Pass 1 has to run before pass 0, because pass 0 weighs its filters against the
// CostTotal that pass 1 built up.
void TDataQuery::ApplyConditionToTable(TExpToken& Part, TSourceTable& Table, int Pass) {
  TFilteredCursor& cursor = *Table.Cursor;
  const bool plan = PlanEnabled();
  const auto makeFilter = [&](TExpTokenHolder Tree) {
    return cursor.AddFilter(std::move(Tree), {.EstimateCosts = JoinOptimizeCosts});
  };
  // A negative cost counts as 0, since the cast to unsigned would turn it into a huge total. The
  // filter takes effect only with the last call here; until then it can still be dropped.
  const auto activate = [&](TFilter* Filter) {
    const std::int64_t cost = Filter->Expression()->OptimizeCost;
    CostTotal += static_cast<std::uint64_t>(cost > 0 ? cost : 0);
    CostsAccumulated = true;
    if (plan) {
      NoteExpression(*this, Part);
      AddPlanLine(std::string(Filter->Reordered ? "has been rewritten and is " : "is ") +
                  OptimizationLevelText(Filter->OptimizeLevel) + ", covers " +
                  std::to_string(Filter->Expression()->OptimizeCount) + " rows or index keys, costs " +
                  std::to_string(cost) + " bytes, and will be applied to the " + TableText(Table) +
                  " before any joins");
      AddPlanLine("");
    }
    cursor.ActivateFilter(Filter);
  };
  // The condition joins JoinScanExpression whether or not a plan is wanted; Level and Outer only
  // choose the plan's wording.
  const auto toJoinScan = [&](TExpTokenHolder Tree, std::uint8_t Level, bool Outer) {
    AddAndCondition(JoinScanExpression, std::move(Tree));
    if (!plan) return;
    NoteExpression(*this, Part);
    if (Outer) {
      AddPlanLine("will be applied to each candidate row in the result set as the result set is generated due to "
                  "the " + TableText(Table) + " being the target of an OUTER join");
    } else {
      AddPlanLine("is " + OptimizationLevelText(Level) + " and will be applied to each candidate row in the " +
                  TableText(Table) + " as the result set is generated");
    }
    AddPlanLine("");
  };

  TExpTokenHolder prepared = PrepareExpression(&Part, this, &TDataQuery::ReadSourceColumn, LocaleID, false, true);
  // A live result, and an aggregate read from an index, see the table only
  // through its filters.
  if (Live || AggregateByIndex) {
    // An aggregate by index adds its filter in pass 1 alone, so pass 0 does not add it twice. For
    // a live result Pass is not looked at.
    if (Live || Pass == 1) activate(makeFilter(std::move(prepared)));
    return;
  }
  const std::uint8_t level = cursor.GetFilterOptimizeLevel(*prepared, JoinOptimizeCosts);
  // Filtering the target of an outer join beforehand would turn a row that fails the condition
  // into an unmatched one, which the join then fills with NULLs and keeps. Such parts are
  // therefore tested after the join.
  const bool outer = HasJoins && IsOuterJoinTarget(&Table);
  if (level > 0) {
    if (Pass != 1) return;
    if (outer) {
      toJoinScan(std::move(prepared), level, true);
    } else {
      activate(makeFilter(std::move(prepared)));
    }
    return;
  }
  if (Pass != 0) return;
  // Without joins, testing each row as it is read saves building a filter that no index helps
  // with.
  if (!HasJoins || outer) {
    toJoinScan(std::move(prepared), level, outer);
    return;
  }
  // An unoptimised filter is worth building only while it costs no more than
  // the optimised ones did.
  TExpTokenHolder copy = CopyExpression(prepared.get());
  TFilter* filter = makeFilter(std::move(prepared));
  const std::int64_t cost = filter->Expression()->OptimizeCost;
  // With a CostTotal of 4000, a filter costing 9000 is dropped and its copy tested per row, while
  // one costing 3000 is activated and raises the limit for the next part to 7000. If no filter has
  // been activated yet, there is nothing to compare with and the filter stays.
  if (CostsAccumulated && cost > 0 && static_cast<std::uint64_t>(cost) > CostTotal) {
    cursor.DropFilter(filter);
    toJoinScan(std::move(copy), level, false);
    return;
  }
  activate(filter);
}

}  // namespace orvane
