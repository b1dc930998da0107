// What GROUP BY, aggregates, DISTINCT and ORDER BY add to the canned result
// table: the hidden helper columns of AVG and STDDEV, the primary index that
// makes the final order, and the secondary indexes "GroupBy" (finds a row's
// group) and "Distinct" (finds a duplicate by RecordHash).
//
// Contract: helper columns and hidden aggregates follow the select-list
// columns and are left out of the result cursor's field list, so readers see
// the select list only; the producers reach them through the table's own
// field descriptors.
#include <string>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

TFieldDescriptor HelperField(std::string_view Prefix, std::uint8_t DataType, std::size_t FieldNo) {
  TFieldDescriptor field;
  field.FieldNo = static_cast<std::int16_t>(FieldNo);
  field.DataType = DataType;
  field.Name = std::string(Prefix) + std::to_string(FieldNo);
  // Left out of the record hash and of set operations' comparisons.
  field.Hidden = true;
  return field;
}

}  // namespace

void TDataQuery::AddHiddenResultFields(std::vector<TFieldDescriptor>& Fields) {
  for (const auto& column : ResultFields) {
    column->CountFieldNo = 0;
    column->SumFieldNo = 0;
    if (column->AggregateKind == akAvg) {
      column->CountFieldNo = static_cast<std::uint16_t>(Fields.size() + 1);
      Fields.push_back(HelperField("Sys__Avg__Count", dtInteger, Fields.size() + 1));
    } else if (column->AggregateKind == akStdDev) {
      column->CountFieldNo = static_cast<std::uint16_t>(Fields.size() + 1);
      Fields.push_back(HelperField("Sys__StdDev__Count", dtInteger, Fields.size() + 1));
      column->SumFieldNo = static_cast<std::uint16_t>(Fields.size() + 1);
      Fields.push_back(HelperField("Sys__StdDev__Sum", dtFloat, Fields.size() + 1));
    }
  }
}

// With a written ORDER BY the primary index holds its columns and their
// marks, RecordID last; false leaves the primary index to the plain rules.
bool TDataQuery::MakeOrderIndex(TIndexDescriptor& Primary) const {
  if (!HasOrderBy || ImplicitOrderBy || OrderBy.empty()) return false;
  bool everyDescending = true;
  for (const auto& item : OrderBy) {
    Primary.FieldNumbers[Primary.FieldCount] = static_cast<std::int16_t>(item->ResultColumn->ColumnNumber);
    Primary.FieldDescending[Primary.FieldCount] = item->Descending ? 1 : 0;
    ++Primary.FieldCount;
    everyDescending = everyDescending && item->Descending;
  }
  Primary.Descending = everyDescending;
  Primary.CaseInsensitive = OrderByNoCase;
  return true;
}

void TDataQuery::AddClauseIndexes(TIndexDescriptor& Primary, std::vector<TIndexDescriptor>& Secondary) const {
  if (Grouped && !ResultIsSingleRow) {
    TIndexDescriptor groupBy;
    groupBy.Name = "GroupBy";
    groupBy.Compression = icFull;
    for (const auto& item : GroupBy) {
      groupBy.FieldNumbers[groupBy.FieldCount++] = static_cast<std::int16_t>(item->ResultColumn->ColumnNumber);
    }
    if (!HasOrderBy || ImplicitOrderBy) {
      Primary.FieldCount = 0;
      for (std::size_t k = 0; k < groupBy.FieldCount && k + 1 < kMaxKeyFields; ++k) {
        Primary.FieldNumbers[Primary.FieldCount++] = groupBy.FieldNumbers[k];
      }
      Primary.FieldNumbers[Primary.FieldCount++] = kRecordIDFieldNo;
    }
    Secondary.push_back(groupBy);
  } else if (Distinct) {
    TIndexDescriptor distinct;
    distinct.Name = "Distinct";
    distinct.Compression = icDuplicateByte;
    distinct.FieldNumbers[distinct.FieldCount++] = kRecordHashFieldNo;
    Secondary.push_back(distinct);
  }
}

void TDataQuery::HideHelperColumns() {
  std::size_t visible = 0;
  for (const auto& column : ResultFields) {
    if (!column->HiddenAggregate) ++visible;
  }
  TFilteredCursor& result = *ResultCursor_;
  if (visible == result.GetFieldCount()) return;
  std::vector<TCursorFieldDef> defs(visible);
  for (std::size_t i = 0; i < visible; ++i) defs[i].Field = result.GetPhysicalFieldDef(static_cast<int>(i + 1));
  result.SetFieldDefs(std::move(defs));
}

}  // namespace orvane
