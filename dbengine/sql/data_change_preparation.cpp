// Preparing INSERT, UPDATE and DELETE: the target table and its columns,
// the values assigned to them, and the joins and conditions that find the
// rows of an UPDATE or DELETE.
#include <algorithm>
#include <string>

#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

bool SameName(std::string_view A, std::string_view B) { return AnsiCompareTextShort(A, B) == 0; }

// The database a source table lies in, "" for the statement's own.
std::string DatabaseOf(const TSourceTable& Table, const TQueryStatement& Statement) {
  return Table.DatabaseName == Statement.GetLocation() ? std::string() : Table.DatabaseName;
}

bool ReadsTable(const TDataQuery& Query, const std::string& Database, const std::string& Table) {
  return std::any_of(Query.SourceTables.begin(), Query.SourceTables.end(), [&](const auto& Source) {
    return SameName(Source->TableName, Table) && SameName(DatabaseOf(*Source, *Query.Statement), Database);
  });
}

// Cans Query and every query below it that reads the table.
void CanQueriesReading(TDataQuery& Query, const std::string& Database, const std::string& Table) {
  if (ReadsTable(Query, Database, Table)) Query.RequestLive = false;
  for (const auto& sub : Query.SubQueries) CanQueriesReading(*sub, Database, Table);
  for (const auto& member : Query.SetQueries) CanQueriesReading(*member, Database, Table);
}

// The column node of a bound target column: the field's type and size, as
// a column reference of the target table gets them.
void BindColumnNode(TUpdateField& Column, TSourceTable& Table, std::uint16_t FieldNo) {
  const TFieldDescriptor& field = Table.Cursor->GetFieldDef(FieldNo);
  Column.SourceTable = &Table;
  Column.FieldNo = FieldNo;
  Column.ColumnName = field.Name;
  Column.DataType = field.DataType;
  Column.SubType = field.SubType;
  Column.Size = field.Size;
  Column.Scale = field.Scale;
  TExpToken& node = *Column.Expression;
  node.Kind = ekColumn;
  node.Name = field.Name;
  node.TableName = Table.CorrelationName;
  node.FieldNo = FieldNo;
  node.DataType = field.DataType;
  node.SubType = field.SubType;
  node.Scale = field.Scale;
  node.SetDataSize(field.DataType == dtString ? field.PhysicalSize : DataTypeSize(field.DataType, field.SubType));
  node.Source = &Table;
}

// The resolver of INSERT ... VALUES: no column can be read there; an IN
// sub-select still binds to its own query.
class TValuesResolver : public TColumnResolver {
 public:
  explicit TValuesResolver(TDataQuery& Query) : Query_(Query) {}
  bool ResolveColumn(TExpToken& Node) override {
    auto* owner = dynamic_cast<TDataQuery*>(Node.Query);
    return owner != nullptr && owner != &Query_ && Query_.ResolveColumn(Node);
  }
  TExpressionObject* AddAutoIncSource(std::string_view TableName) override {
    return Query_.AddAutoIncSource(TableName);
  }

 private:
  TDataQuery& Query_;
};

}  // namespace

// ---- the statements ---------------------------------------------------------------------------

void TDataQuery::CanSubQueriesReadingTarget() {
  if (SourceTables.empty()) return;
  const TSourceTable& target = *SourceTables.front();
  const std::string database = DatabaseOf(target, *Statement);
  for (const auto& sub : SubQueries) CanQueriesReading(*sub, database, target.TableName);
}

void TDataQuery::PrepareInsert() {
  OpenSourceTables();
  ChangeTarget = SourceTables.front().get();
  const bool fromSelect = !SubQueries.empty() && SubQueries.front()->SubQueryRole == srInsertSource;
  if (fromSelect) ValuesFromSubQuery();
  BindTargetColumns(true);
  VerifyValues();
  TargetCursor = ChangeTarget->Cursor;
}

// A RIGHT OUTER join that, directly or through INNER joins, starts at the
// target would make the target the outer side of the statement's rows.
void TDataQuery::RefuseRightJoinIntoTarget() {
  for (const auto& table : SourceTables) {
    TSourceTable* from = nullptr;
    const TJoin* join = FindJoinInto(table.get(), &from);
    if (join == nullptr || join->JoinKind != jkRightOuter) continue;
    TSourceTable* root = from;
    for (std::size_t steps = 0; root != ChangeTarget && steps < SourceTables.size(); ++steps) {
      TSourceTable* above = nullptr;
      const TJoin* into = FindJoinInto(root, &above);
      if (into == nullptr || into->JoinKind != jkInner) break;
      root = above;
    }
    if (root == ChangeTarget) {
      Statement->Verifier().RaiseErrorAt(ChangeTarget->Line, ChangeTarget->Column,
                                         ChangeTarget->TableName + " table cannot be the target of a RIGHT OUTER JOIN");
    }
  }
}

void TDataQuery::PrepareUpdate() {
  PrepareDelete();
  BindTargetColumns(false);
  VerifyValues();
}

// Also the first half of PrepareUpdate: the rows to change are found as a
// canned SELECT finds its rows.
void TDataQuery::PrepareDelete() {
  OpenSourceTables();
  ChangeTarget = SourceTables.front().get();
  PlanRowSources();
  TargetCursor = ChangeTarget->Cursor;
}

// ---- target columns and values ----------------------------------------------------------------

void TDataQuery::BindTargetColumns(bool AllowStar) {
  TExpressionVerifier& verifier = Statement->Verifier();
  TSourceTable& target = *ChangeTarget;
  std::vector<std::unique_ptr<TUpdateField>> bound;
  for (auto& column : UpdateFields) {
    TExpToken* at = column->Expression.get();
    if (column->ColumnName == "*") {
      if (!AllowStar) verifier.RaiseExpectedKind(at, ekColumnName);
      for (std::uint16_t f = 1; f <= target.Cursor->GetFieldCount(); ++f) {
        auto field = std::make_unique<TUpdateField>(this);
        field->Expression = std::make_unique<TExpToken>();
        field->Expression->Query = this;
        field->Expression->Line = at->Line;
        field->Expression->Column = at->Column;
        BindColumnNode(*field, target, f);
        field->SourceText = field->ColumnName;
        field->Expression->Text = field->ColumnName;
        bound.push_back(std::move(field));
      }
      continue;
    }
    // The target first: an UPDATE ... FROM may read tables with the same
    // column names.
    std::vector<TSourceTable*> order{&target};
    for (const auto& table : SourceTables) {
      if (table.get() != &target) order.push_back(table.get());
    }
    TSourceTable* owner = nullptr;
    std::uint16_t fieldNo = 0;
    for (TSourceTable* table : order) {
      if (!column->TableName.empty() && !SameName(table->CorrelationName, column->TableName)) continue;
      fieldNo = table->FieldNumberOf(column->ColumnName);
      if (fieldNo == 0) continue;
      owner = table;
      break;
    }
    if (owner == nullptr) verifier.RaiseExpectedKind(at, ekColumnName);
    if (owner != &target) verifier.RaiseError(at, "Only columns from the table being updated can be assigned a value");
    BindColumnNode(*column, target, fieldNo);
    bound.push_back(std::move(column));
  }
  UpdateFields = std::move(bound);
  if (UpdateFields.size() != UpdateValues.size()) {
    const std::size_t place = UpdateFields.size() < UpdateValues.size() ? UpdateFields.size() - 1 : UpdateValues.size();
    verifier.RaiseError(UpdateFields[place]->Expression.get(),
                        "The number of columns must match match the number of values");
  }
}

void TDataQuery::VerifyValues() {
  TExpressionVerifier& verifier = Statement->Verifier();
  const bool fromSelect = !SubQueries.empty() && SubQueries.front()->SubQueryRole == srInsertSource;
  // INSERT ... VALUES reads no table: a column reference there is an error.
  const bool columnsAllowed = Kind != qkInsert || fromSelect;
  TValuesResolver noColumns(*this);
  TColumnResolver* previous = verifier.ColumnResolver();
  verifier.SetColumnResolver(columnsAllowed ? static_cast<TColumnResolver*>(this) : &noColumns);
  try {
    for (std::size_t i = 0; i < UpdateValues.size(); ++i) {
      TExpToken* value = UpdateValues[i]->Expression.get();
      TExpToken* column = UpdateFields[i]->Expression.get();
      // The values of INSERT ... SELECT are bound to the SELECT's result.
      if (!fromSelect) verifier.Verify(value, false, true);
      verifier.NormalizeDateLiteral(column, value);
      verifier.CheckComparable(column, value, true);
    }
  } catch (...) {
    verifier.SetColumnResolver(previous);
    throw;
  }
  verifier.SetColumnResolver(previous);
}

void TDataQuery::ValuesFromSubQuery() {
  TDataQuery& source = *SubQueries.front();
  TFilteredCursor& result = *source.TargetCursor;
  UpdateValues.clear();
  for (const auto& column : source.ResultFields) {
    if (column->HiddenAggregate) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->SourceText = column->SourceText;
    value->Expression = std::make_unique<TExpToken>();
    TExpToken& node = *value->Expression;
    node.Kind = ekColumn;
    node.Name = column->ResultName;
    node.Text = column->SourceText;
    node.Query = this;
    if (column->Expression != nullptr) {
      node.Line = column->Expression->Line;
      node.Column = column->Expression->Column;
    }
    if (!result.ResolveColumn(node)) RaiseInternalError("Internal error: result column " + column->ResultName + " not found");
    UpdateValues.push_back(std::move(value));
  }
}

}  // namespace orvane
