// The auto-increment values a statement reports: the tables that
// LASTAUTOINC('table') and IDENT_CURRENT('table') read the last value of,
// and SELECT @@IDENTITY, the last value this session's own inserts gave.
#include <memory>
#include <string>

#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

// One source table per name, in the verifying query's auxiliary list: the
// same name twice reads one cursor.
TExpressionObject* TDataQuery::AddAutoIncSource(std::string_view Name) {
  auto table = std::make_unique<TSourceTable>(this);
  table->SetTableName(Name);
  for (const auto& known : AutoIncTables) {
    if (AnsiCompareTextShort(known->TableName, table->TableName) == 0 &&
        AnsiCompareTextShort(known->DatabaseName, table->DatabaseName) == 0) {
      return known.get();
    }
  }
  AutoIncTables.push_back(std::move(table));
  return AutoIncTables.back().get();
}

void TDataQuery::OpenAutoIncTables() {
  for (const auto& table : AutoIncTables) table->Open();
}

void TDataQuery::RefreshAutoIncTables() {
  for (const auto& table : AutoIncTables) {
    if (table->Cursor == nullptr) RaiseInternalError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor->Refresh();
  }
}

// ---- SELECT @@IDENTITY ------------------------------------------------------------------------

void TDataQuery::PrepareIdentitySelect() {
  auto column = std::make_unique<TResultField>(this);
  column->ColumnName = "Identity";
  column->ResultName = "Identity";
  column->IsExpression = true;
  column->DataType = dtInteger;
  column->Size = 4;
  column->ColumnNumber = 1;
  ResultFields.push_back(std::move(column));
  Live = false;
  OpenTarget();
  CreateResultTable();
}

bool TDataQuery::ExecuteIdentitySelect(TFilteredCursor*& Result) {
  TFilteredCursor& result = *ResultCursor_;
  if (result.GetRecordCount() > 0) EmptyResult();
  std::uint8_t* row = ResultBuffer_.data();
  result.InitRecord(row);
  const std::int32_t value = GetSession()->LastAutoIncValue();
  result.PutField(1, row, false, true, &value);
  InResultTransaction([&] {
    AppendResultRow(row);
    return true;
  });
  result.Resync();
  result.SelectIndex(0);
  result.SetToBegin();
  RowsAffected = 1;
  Executed = true;
  Result = &result;
  return true;
}

}  // namespace orvane
