// Reading a single table's WHERE rows through one index seek instead of
// filter bitmaps.
//
// A filter costs a bitmap over every record slot of the table and a count of
// it on every run, however few records it holds.  When one AND term of the
// WHERE condition is an equality, a list or a range that an index answers
// exactly (index_condition.h), the matching slots come from a descent and a
// walk of the matching keys alone; the driver then reads just those records
// in stored order (the order the filtered view is read in, and one that the
// canned result does not show) and tests each against the whole condition,
// so that a record changed since the seek is judged as it is now.
#include <algorithm>
#include <vector>

#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_condition.h"

namespace orvane {

namespace {

bool IsEquality(const TIndexCondition& Condition) {
  return Condition.Shape == TIndexCondition::TShape::AnyOf ||
         (Condition.Shape == TIndexCondition::TShape::Single && Condition.Conditions[0].Operator == opEqual);
}

// The shapes that pick out a part of the keys; <>, NOT IN and NOT BETWEEN
// take most of them, which the bitmap path reads in one pass.
bool Narrows(const TIndexCondition& Condition) {
  switch (Condition.Shape) {
    case TIndexCondition::TShape::Single: return Condition.Conditions[0].Operator != opNotEqual;
    case TIndexCondition::TShape::AnyOf:
    case TIndexCondition::TShape::Between: return true;
    default: return false;
  }
}

}  // namespace

bool TDataQuery::SeekWhereByKey() {
  if (WhereCondition == nullptr || Live || AggregateByIndex || HasJoins || SourceTables.size() != 1 ||
      PlanEnabled() || !DriverOrderUnseen()) {
    return false;
  }
  TSourceTable& driver = *SourceTables.front();
  TExpTokenHolder prepared = PrepareExpression(WhereCondition.get(), this, &TDataQuery::ReadSourceColumn, LocaleID,
                                               false, true);
  std::vector<TExpToken*> terms;
  AndTermsOf(*prepared, terms);
  std::vector<TIndexCondition> conditions;
  for (TExpToken* term : terms) {
    TIndexCondition condition;
    if (AnalyseIndexCondition(*term, condition) && Narrows(condition)) conditions.push_back(std::move(condition));
  }
  // An equality or a list is sought before any range; the first term an
  // index of the table answers is the one.
  std::stable_partition(conditions.begin(), conditions.end(), IsEquality);
  const auto sought = std::find_if(conditions.begin(), conditions.end(), [&](const TIndexCondition& Condition) {
    return driver.Cursor->SeekSlots(Condition, driver.SeekSlots);
  });
  if (sought == conditions.end()) return false;
  std::vector<std::int32_t>& slots = driver.SeekSlots;
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  driver.SeekingWhere = true;
  driver.SeekNext = 0;
  AddAndCondition(JoinScanExpression, std::move(prepared));
  return true;
}

}  // namespace orvane
