// The sections of the query plan that the statement itself writes while it
// runs: header and trailer, the tables involved, how the result set is
// generated, and the join order.  Filter notes are written where the
// filters are made (where_application.cpp, join_navigation.cpp).
#include <string>

#include "dbengine/core/native_text_conversion.h"
#include "dbengine/core/sql_names.h"
#include "dbengine/core/text_routines.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

constexpr int kBarWidth = 80;

std::string Bar(char C) { return RepeatStr(std::string(1, C), kBarWidth); }

// Strips blanks and control characters, line ends included. Without the unsigned cast, bytes from
// 128 up could count as negative and be cut off as blanks.
std::string TrimmedRight(std::string Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.pop_back();
  return Text;
}

// Table orders with correlation name o gives "orders table (o)".
std::string TableText(const TSourceTable& Table) {
  return Table.TableName + " table (" + Table.CorrelationName + ")";
}

}  // namespace

// Like the other Write methods here, it returns at once when no plan is wanted, so callers need no
// test of their own. The statement itself gets double bars and the engine version; a nested query
// gets single bars and is titled by its set operation, or as a sub-query when it has none.
void TDataQuery::WritePlanHeader() {
  if (!PlanEnabled()) return;
  if (ParentQuery == nullptr) {
    AddPlanLine(Bar('='));
    AddPlanLine("SQL statement (Executed with " + std::string(kEngineVersionText) + ")");
    AddPlanLine(Bar('='));
    AddPlanLine("");
    AddPlanLine(TrimmedRight(SqlText));
  } else {
    AddPlanLine(Bar('-'));
    AddPlanLine(SetOperation != soNone ? SetOperationText(SetOperation) + " query" : std::string("Sub-query"));
    AddPlanLine(Bar('-'));
    AddPlanLine("");
    AddPlanLine(SqlText);
  }
  AddPlanLine("");
}

// RowsAffected and ExecutionTime must be final by now, so this comes after the run. A nested query
// only closes its section with a bar and reports no figures.
void TDataQuery::WritePlanTrailer() {
  if (!PlanEnabled()) return;
  if (ParentQuery != nullptr) {
    AddPlanLine(Bar('-'));
    AddPlanLine("");
    return;
  }
  AddPlanLine(Bar('='));
  AddPlanLine(">>>>> " + std::to_string(RowsAffected) + " rows affected in " +
              FloatToStrWithSeparator('.', ExecutionTime) + " seconds");
  AddPlanLine(Bar('='));
}

void TDataQuery::WriteTablesInvolved() {
  if (!PlanEnabled()) return;
  AddPlanLine("Tables Involved");
  AddPlanLine("---------------");
  AddPlanLine("");
  for (const auto& table : SourceTables) {
    // Each table's cursor must already be open, since its mode and row count are read from it.
    TFilteredCursor& cursor = *table->Cursor;
    AddPlanLine(table->TableName + " (" + table->CorrelationName + ") table opened " +
                (cursor.Exclusive ? "exclusive" : "shared") + ", has " +
                std::to_string(cursor.GetTotalRecordCount()) + " rows");
  }
  AddPlanLine("");
}

void TDataQuery::WriteResultSetNotes() {
  if (!PlanEnabled()) return;
  AddPlanLine("Result Set Generation");
  AddPlanLine("---------------------");
  AddPlanLine("");
  if (Live) {
    // A live result set is described by its first source table alone, so SourceTables must not be
    // empty here. Its row order is that of the cursor's current index.
    const TSourceTable& table = *SourceTables.front();
    AddPlanLine("Result set will be live");
    AddPlanLine("");
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
    const TCurrentIndexBlock& index = table.Cursor->CurrentIndex();
    // Physical order is tested before the sign, so its number is never taken for that of an index.
    // Of the rest, numbers above 0 are secondary indexes and what remains is the primary one.
    if (index.Number == kPhysicalOrder) {
      AddPlanLine("Result set will be in physical record order for the table " + table.TableName);
    } else if (index.Number > 0) {
      AddPlanLine("Result set will be ordered by the secondary index " + index.Name + " for the table " +
                  table.TableName);
    } else {
      AddPlanLine("Result set will be ordered by the primary index for the table " + table.TableName);
    }
    AddPlanLine("");
    // The notes on canned results and on merging below do not apply to a live result set.
    return;
  }
  AddPlanLine("Result set will be canned");
  AddPlanLine("");
  WriteCannedResultNotes();
  if (!SetQueries.empty()) {
    AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and "
        "any distinct merging will use a temporary index");
    AddPlanLine("");
  }
}

// Returns the text instead of writing it, because WriteJoinOrdering needs it for two orders. It
// describes SourceTables as they stand at the call, the first being the driver, and needs at least
// one table. Joins are listed under the table they start from.
std::string TDataQuery::JoinDescription() const {
  const TSourceTable& driver = *SourceTables.front();
  std::string text = "The driver table is the " + TableText(driver);
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      text += "\r\n\r\nThe " + TableText(*table) + " is joined to the " + TableText(*join->ToTable);
      const TExpToken* condition = join->Condition.get();
      const TExpToken* record = join->ToTable->RecordCondition.get();
      // A join can be restricted by its own condition, by the record condition of the table it
      // leads to, or by both, which are then shown linked with AND. With neither, it is reported
      // with the text for jkNone whatever its JoinKind says.
      if (condition == nullptr && record == nullptr) {
        text += " with a " + JoinKindText(jkNone);
        continue;
      }
      text += " with the " + JoinKindText(join->JoinKind) + " expression:\r\n\r\n";
      if (condition != nullptr) text += ExpressionToText(condition);
      if (condition != nullptr && record != nullptr) text += " AND ";
      if (record != nullptr) text += ExpressionToText(record);
    }
  }
  return text;
}

// Before must hold the JoinDescription text from before any re-ordering, as a call made in here
// can describe only the current order. Kept says that a new order was adopted, Attempted that one
// was tried.
void TDataQuery::WriteJoinOrdering(const std::string& Before, bool Attempted, bool Kept) {
  if (!PlanEnabled()) return;
  AddPlanLine("Join Ordering");
  AddPlanLine("-------------");
  AddPlanLine("");
  AddPlanLine(Before);
  AddPlanLine("");
  if (!NoJoinOptimize) {
    AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
    AddPlanLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave "
                "the joins in their declared order");
    AddPlanLine("");
  }
  if (Kept) {
    AddPlanLine("Optimized Join Ordering");
    AddPlanLine("-----------------------");
    AddPlanLine("");
    AddPlanLine(JoinDescription());
    // Reached when no new order was adopted. The note about NOJOINOPTIMIZE below is left for one
    // case: the clause was given and nothing was attempted. An attempt made despite the clause is
    // still reported as already optimal.
    AddPlanLine("");
  } else if (Attempted || !NoJoinOptimize) {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    AddPlanLine("");
  } else {
    AddPlanLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
                "clause");
    AddPlanLine("");
  }
}

void TDataQuery::WriteRowLoopNotes() {
  if (!PlanEnabled()) return;
  if (ScanExpression != nullptr) {
    AddPlanLine("Scan Expression Execution");
    AddPlanLine("-------------------------");
    AddPlanLine("");
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionToText(ScanExpression.get()));
    AddPlanLine("");
    AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set "
                "is generated");
    AddPlanLine("");
  }
  // This test must stay below the scan expression part, which also applies to queries without
  // joins.
  if (!HasJoins) return;
  AddPlanLine("Join Execution");
  AddPlanLine("--------------");
  AddPlanLine("");
  // Each branch names the setting in force and then tells the reader how to get the opposite one,
  // so the two texts must be changed together.
  if (JoinOptimizeCosts) {
    AddPlanLine("Costs ARE being taken into account when executing this join");
    AddPlanLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                "stop considering costs when optimizing this join");
  } else {
    AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    AddPlanLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
                "consider costs when optimizing this join");
  }
  AddPlanLine("");
}

}  // namespace orvane
