// The plan notes of a canned result: what its rows are (grouped, distinct or
// plain) and how they are ordered.
#include <string>

#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

// The order of the tests matters: a single-row result is reported as one even when Grouped is set,
// and Grouped wins over Distinct, as it does in AddClauseIndexes.
void TDataQuery::WriteCannedResultNotes() {
  if (ResultIsSingleRow) {
    AddPlanLine("Result set will consist of one grouped row");
    AddPlanLine("");
  } else if (Grouped) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine("");
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine("");
    for (const auto& item : GroupBy) AddPlanLine(item->ResultColumn->ResultName);
    AddPlanLine("");
    if (HavingCondition != nullptr) {
      AddPlanLine("The expression:");
      AddPlanLine("");
      AddPlanLine(ExpressionToText(HavingCondition.get()));
      AddPlanLine("");
      AddPlanLine("will be applied to each grouped row in the result set after the result set is generated");
      AddPlanLine("");
    }
  } else if (Distinct) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine("");
    AddPlanLine("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
    AddPlanLine("");
  } else {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
  }
  // Same test as MakeOrderIndex: an implicit order counts as none written, so a grouped result
  // then falls through to the grouping note below.
  if (HasOrderBy && !ImplicitOrderBy) {
    // Here the rows already arrive in the order of an index of the first source table, which must
    // exist. Index 0 is the primary and is not named; an OrderIndex of 2 prints the name held in
    // GetIndexDef(2).
    if (OrderIndexUsable) {
      const TSourceTable& driver = *GetFirstSourceTable();
      AddPlanLine(OrderIndex > 0 ? "Result set will be ordered by the secondary index " +
                                       driver.Cursor->GetIndexDef(OrderIndex).Name + " for the table " +
                                       driver.TableName
                                 : "Result set will be ordered by the primary index for the table " + driver.TableName);
    } else {
      // Case sensitivity is one setting for the whole index, while the direction belongs to each
      // column and is printed beside it.
      AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                  (OrderByNoCase ? "case-insensitive" : "case-sensitive") + " temporary index:");
      AddPlanLine("");
      for (const auto& item : OrderBy) {
        AddPlanLine(item->ResultColumn->ResultName + " " + (item->Descending ? "DESC" : "ASC"));
      }
    }
    AddPlanLine("");
  } else if (Grouped && !ResultIsSingleRow) {
    // AddClauseIndexes has then rebuilt the primary index from the GROUP BY columns with RecordID
    // last, so the rows read back in group order.
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine("");
  }
}

}  // namespace orvane
