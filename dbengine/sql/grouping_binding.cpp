// Binding the clauses that shape a SELECT's result: aggregate columns, GROUP
// BY, ORDER BY, DISTINCT and HAVING, and the choice of an index that already
// gives the order or answers a single aggregate.
//
// Contract: every fault is engine error 11949 at the offending item.  ORDER
// BY and GROUP BY items name a select-list column by position or by name;
// names match the non-aggregate columns only, by table and column name, else
// by column name or result name, the first match winning.  The limits are
// those of the result table's indexes: 127 ORDER BY columns (RecordID takes
// the last key field of the primary index) and 128 GROUP BY columns.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

constexpr std::size_t kMaxOrderByColumns = kMaxKeyFields - 1;
constexpr std::size_t kMaxGroupByColumns = kMaxKeyFields;
constexpr std::size_t kMaxDistinctColumns = 1024;
constexpr std::uint16_t kMaxCalculatedSize = 513;

bool SameName(std::string_view A, std::string_view B) { return AnsiCompareTextShort(A, B) == 0; }

bool IsAggregateCall(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekFunction && AggregateKindOf(Node->Operator) != akNone;
}

// The columns of the select list as written (hidden aggregates follow them).
std::size_t SelectListSize(const TDataQuery& Query) {
  return static_cast<std::size_t>(std::count_if(Query.ResultFields.begin(), Query.ResultFields.end(),
                                                [](const auto& F) { return !F->HiddenAggregate; }));
}

bool Matches(const TResultField& Column, const TExpToken& Node) {
  if (Column.HiddenAggregate) return false;
  if (!Node.TableName.empty()) {
    return Column.SourceTable != nullptr && Column.AggregateKind == akNone && !Column.IsExpression &&
           SameName(Column.SourceTable->CorrelationName, Node.TableName) && SameName(Column.ColumnName, Node.Name);
  }
  return (Column.AggregateKind == akNone && SameName(Column.ColumnName, Node.Name)) ||
         SameName(Column.ResultName, Node.Name);
}

// Makes Node a reference to Column of the result row (read by
// TDataQuery::ReadResultColumn).
void DescribeReference(const TResultField& Column, TExpToken& Node) {
  Node.FieldNo = Column.ColumnNumber;
  Node.DataType = Column.DataType;
  Node.SubType = Column.SubType;
  Node.Scale = Column.Scale;
  Node.SetDataSize(Column.DataType == dtString ? Column.Size : DataTypeSize(Column.DataType, Column.SubType));
  Node.Source = nullptr;
  Node.Query = Column.Query;
}

// Binds the result columns' names in a HAVING condition: by table and column
// name, or by column name or result name.
class TResultColumnResolver : public TColumnResolver {
 public:
  explicit TResultColumnResolver(TDataQuery& AQuery) : Query_(AQuery) {}

  bool ResolveColumn(TExpToken& Node) override {
    for (const auto& column : Query_.ResultFields) {
      if (Node.FieldNo != 0 ? Node.FieldNo == column->ColumnNumber : Matches(*column, Node)) {
        DescribeReference(*column, Node);
        return true;
      }
    }
    return false;
  }

 private:
  TDataQuery& Query_;
};

// Replaces every aggregate call under Holder by a reference to the result
// column that computes the same tree; Missing(node) runs when none does.
// Column references outside aggregates lose their binding.
template <typename TMissing>
void ReplaceAggregateCalls(TDataQuery& Query, TExpTokenHolder& Holder, TMissing Missing) {
  if (Holder == nullptr) return;
  TExpToken& node = *Holder;
  if (IsAggregateCall(&node)) {
    const TResultField* column = nullptr;
    for (const auto& candidate : Query.ResultFields) {
      if (candidate->AggregateKind != akNone && SameExpression(candidate->Expression.get(), &node)) {
        column = candidate.get();
        break;
      }
    }
    if (column == nullptr) {
      Missing(node);
      return;
    }
    auto reference = std::make_unique<TExpToken>();
    reference->Kind = ekColumn;
    reference->Name = column->ResultName;
    reference->Text = column->ResultName;
    reference->Line = node.Line;
    reference->Column = node.Column;
    DescribeReference(*column, *reference);
    Holder = std::move(reference);
    return;
  }
  if (node.Kind == ekColumn) {
    node.Source = nullptr;
    node.FieldNo = 0;
  }
  ReplaceAggregateCalls(Query, node.Left, Missing);
  ReplaceAggregateCalls(Query, node.Right, Missing);
  for (TExpTokenHolder& argument : node.Arguments) ReplaceAggregateCalls(Query, argument, Missing);
}

// Runs Verify with Resolver bound, restoring the verifier's own afterwards.
template <typename F>
void WithResolver(TExpressionVerifier& Verifier, TColumnResolver* Resolver, F&& Body) {
  TColumnResolver* previous = Verifier.ColumnResolver();
  Verifier.SetColumnResolver(Resolver);
  try {
    Body();
  } catch (...) {
    Verifier.SetColumnResolver(previous);
    throw;
  }
  Verifier.SetColumnResolver(previous);
}

// The result column an ORDER BY or GROUP BY item names; Clause is "ORDER BY"
// or "GROUP BY" for the messages.
TResultField* ResolveColumnItem(TDataQuery& Query, TColumnItem& Item, std::string_view Clause) {
  TExpressionVerifier& verifier = Query.Statement->Verifier();
  TExpToken* at = Item.Expression.get();
  TResultField* found = nullptr;
  if (Item.ColumnPosition > 0) {
    if (Item.ColumnPosition > SelectListSize(Query)) verifier.RaiseExpected(at, "column number");
    found = Query.ResultFields[Item.ColumnPosition - 1u].get();
  } else {
    for (const auto& column : Query.ResultFields) {
      if (column->HiddenAggregate || column->AggregateKind != akNone) continue;
      const bool matches =
          !Item.TableName.empty()
              ? column->SourceTable != nullptr && !column->IsExpression &&
                    SameName(column->SourceTable->CorrelationName, Item.TableName) &&
                    SameName(column->ColumnName, Item.ColumnName)
              : SameName(column->ColumnName, Item.ColumnName) || SameName(column->ResultName, Item.ColumnName);
      if (matches) {
        found = column.get();
        break;
      }
    }
    if (found == nullptr) verifier.RaiseExpected(at, "column name");
  }
  if (found->DataType == dtBlob) {
    verifier.RaiseError(at, "Invalid " + std::string(Clause) + " BLOB column " +
                                (Item.ColumnPosition > 0 ? "number" : "name"));
  }
  return found;
}

// Binds every item of an ORDER BY or GROUP BY list, at most Limit of them.
template <typename TItem>
void BindColumnItems(TDataQuery& Query, std::vector<std::unique_ptr<TItem>>& Items, std::size_t Limit,
                     std::string_view Clause) {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    TItem& item = *Items[i];
    if (i == Limit) {
      Query.Statement->Verifier().RaiseError(item.Expression.get(), "Maximum number of " + std::string(Clause) +
                                                                       " columns (" + std::to_string(Limit) +
                                                                       ") exceeded");
    }
    item.ResultColumn = ResolveColumnItem(Query, item, Clause);
  }
}

}  // namespace

// ---- the clause checks in preparation order ----------------------------------------------------

void TDataQuery::BindResultClauses() {
  CheckAggregateUse();
  BindPostAggregates();
  DecideAggregateByIndex();
  if (HasOrderBy && !ImplicitOrderBy) {
    BindOrderBy();
    FindOrderIndex();
  }
}

// A canned result makes its own order: an index of the driver helps only
// under TOP, where the row loop can stop early.
void TDataQuery::BindCannedResultClauses() {
  BindHaving();
  if (Grouped && !ResultIsSingleRow) {
    BindGroupBy();
  } else if (Distinct) {
    CheckDistinct();
  }
  if (Top >= 0 && HasOrderBy && !ImplicitOrderBy) {
    FindOrderIndex();
  } else {
    OrderIndexUsable = false;
  }
}

// ---- aggregate columns ------------------------------------------------------------------------

void TDataQuery::BindAggregateColumn(TResultField& Column) {
  const TExpToken& node = *Column.Expression;
  const TExpToken* argument = node.GetArgument(0);
  Column.CountStar = Column.AggregateKind == akCount && argument != nullptr && argument->Kind == ekColumn &&
                     argument->Name == "*";
  Column.DataType = node.DataType;
  Column.SubType = node.SubType;
  Column.Scale = node.Scale;
  Column.Size = static_cast<std::uint16_t>(std::min<std::uint32_t>(node.Size, kMaxCalculatedSize));
  if (Column.CountStar) {
    // COUNT(*) counts rows: its source is the first table's first field.
    Column.IsExpression = false;
    Column.SourceTable = SourceTables.front().get();
    std::string name;
    Column.SourceTable->FirstField(Column.FieldNo, name);
    return;
  }
  if (argument != nullptr && argument->Kind == ekColumn) {
    Column.IsExpression = false;
    Column.SourceTable = dynamic_cast<TSourceTable*>(argument->Source);
    Column.FieldNo = argument->FieldNo;
    if (Column.DataType == dtString && Column.SourceTable != nullptr) {
      const TFieldDescriptor& field = Column.SourceTable->Cursor->GetFieldDef(argument->FieldNo);
      Column.Size = static_cast<std::uint16_t>(field.Size + 1);
    }
    return;
  }
  Column.IsExpression = true;
  const TExpToken* first = argument != nullptr ? FindFirstColumn(const_cast<TExpToken*>(argument)) : nullptr;
  Column.SourceTable = first != nullptr ? dynamic_cast<TSourceTable*>(first->Source) : nullptr;
  if (Column.DataType == dtString && Column.Size <= 1) Column.Size = kMaxCalculatedSize;
}

// Aggregates and plain columns together need GROUP BY; HAVING needs it too.
// A select list of aggregates only makes one grouped row.
void TDataQuery::CheckAggregateUse() {
  TExpressionVerifier& verifier = Statement->Verifier();
  TResultField* firstAggregate = nullptr;
  bool plainColumn = false;
  std::size_t helperColumns = 0;
  for (const auto& column : ResultFields) {
    if (column->HiddenAggregate) continue;
    if (column->AggregateKind != akNone || column->HasAggregates) {
      if (firstAggregate == nullptr) firstAggregate = column.get();
    } else if (ContainsColumn(column->Expression.get())) {
      plainColumn = true;
    }
  }
  for (const auto& column : ResultFields) {
    if (column->AggregateKind == akAvg) helperColumns += 1;
    if (column->AggregateKind == akStdDev) helperColumns += 2;
  }
  if (ResultFields.size() + helperColumns > kMaxDistinctColumns) {
    verifier.RaiseError(ResultFields.back()->Expression.get(),
                        "Maximum number of columns (" + std::to_string(kMaxDistinctColumns) + ") exceeded");
  }
  if (HasGroupBy) {
    Grouped = true;
    return;
  }
  if (HasHaving) {
    verifier.RaiseError(HavingCondition.get(), "A GROUP BY clause must exist in order to use the HAVING clause");
  }
  if (firstAggregate == nullptr) return;
  if (plainColumn) {
    verifier.RaiseError(firstAggregate->Expression.get(),
                        "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
  Grouped = true;
  ResultIsSingleRow = true;
}

// The aggregate calls of a post-aggregate expression read the hidden
// columns that compute them.
void TDataQuery::BindPostAggregates() {
  for (const auto& column : ResultFields) {
    if (!column->HasAggregates) continue;
    ReplaceAggregateCalls(*this, column->Expression, [&](TExpToken& Node) {
      Statement->Verifier().RaiseError(&Node, "Invalid column expression");
    });
  }
}

// ---- ORDER BY, GROUP BY, DISTINCT ---------------------------------------------------------------

void TDataQuery::BindOrderBy() {
  BindColumnItems(*this, OrderBy, kMaxOrderByColumns, "ORDER BY");
  OrderHasCalculatedColumn = std::any_of(OrderBy.begin(), OrderBy.end(), [](const auto& Item) {
    return Item->ResultColumn->IsExpression || Item->ResultColumn->AggregateKind != akNone;
  });
}

void TDataQuery::BindGroupBy() { BindColumnItems(*this, GroupBy, kMaxGroupByColumns, "GROUP BY"); }

void TDataQuery::CheckDistinct() {
  TExpressionVerifier& verifier = Statement->Verifier();
  if (ResultFields.size() > kMaxDistinctColumns) {
    verifier.RaiseError(ResultFields[kMaxDistinctColumns]->Expression.get(),
                        "Maximum number of DISTINCT columns (" + std::to_string(kMaxDistinctColumns) + ") exceeded");
  }
  for (const auto& column : ResultFields) {
    if (column->DataType == dtBlob) verifier.RaiseError(column->Expression.get(), "Invalid DISTINCT BLOB column");
  }
}

// ---- HAVING -----------------------------------------------------------------------------------

void TDataQuery::BindHaving() {
  if (HavingCondition == nullptr) return;
  TExpressionVerifier& verifier = Statement->Verifier();
  // The columns inside aggregate calls are the source tables' columns.
  const auto verifyCalls = [&](auto&& Self, TExpToken* Node) -> void {
    if (Node == nullptr) return;
    if (IsAggregateCall(Node)) {
      WithResolver(verifier, this, [&] { verifier.Verify(Node, false, true); });
      return;
    }
    Self(Self, Node->Left.get());
    Self(Self, Node->Right.get());
    for (const TExpTokenHolder& argument : Node->Arguments) Self(Self, argument.get());
  };
  verifyCalls(verifyCalls, HavingCondition.get());
  // Each aggregate call becomes a reference to the column that computes it.
  ReplaceAggregateCalls(*this, HavingCondition, [&](TExpToken& Node) {
    verifier.RaiseError(&Node, "Expression in HAVING clause not found in source columns");
  });
  TResultColumnResolver resolver(*this);
  WithResolver(verifier, &resolver, [&] {
    verifier.Verify(HavingCondition.get(), true, true);
    verifier.CheckType(HavingCondition.get(), TypeBit(dtBoolean), true, ~TSubTypeSet{0});
  });
}

// ---- indexes that answer the clauses ------------------------------------------------------------

void TDataQuery::FindOrderIndex() {
  OrderIndexUsable = false;
  OrderIndex = 0;
  if (!HasOrderBy || OrderBy.empty() || !SetQueries.empty() || OrderHasCalculatedColumn) return;
  const TSourceTable* driver = GetFirstSourceTable();
  if (driver == nullptr) return;
  std::vector<std::int16_t> fields;
  std::vector<bool> descending;
  bool anyDescending = false;
  for (const auto& item : OrderBy) {
    const TResultField& column = *item->ResultColumn;
    if (column.SourceTable != driver) return;
    fields.push_back(static_cast<std::int16_t>(column.FieldNo));
    descending.push_back(item->Descending);
    anyDescending = anyDescending || item->Descending;
  }
  TFilteredCursor& cursor = *driver->Cursor;
  const int secondaries = cursor.GetIndexCount();
  for (int number = 0; number <= secondaries && number < kTextIndexNumber; ++number) {
    if (!cursor.IndexMatchesFields(number, fields, OrderByNoCase, false)) continue;
    const TIndexDescriptor& index = cursor.GetIndexDef(number);
    bool marksEqual = ImplicitOrderBy || index.Descending == anyDescending;
    for (std::size_t k = 0; marksEqual && !ImplicitOrderBy && k < fields.size(); ++k) {
      marksEqual = (index.FieldDescending[k] != 0) == descending[k];
    }
    if (!marksEqual) continue;
    OrderIndexUsable = true;
    OrderIndex = number;
    return;
  }
}

// COUNT(*) answered by the record count, MIN or MAX of a plain column by the
// end of an index that starts with it.
void TDataQuery::DecideAggregateByIndex() {
  AggregateByIndex = false;
  AggregateIndex = 0;
  if (!ResultIsSingleRow || !SubQueries.empty() || SourceTables.size() != 1 || ResultFields.size() != 1) return;
  const TResultField& column = *ResultFields.front();
  if (column.CountStar) {
    AggregateByIndex = true;
    return;
  }
  if ((column.AggregateKind != akMin && column.AggregateKind != akMax) || column.IsExpression) return;
  const std::int16_t field[] = {static_cast<std::int16_t>(column.FieldNo)};
  int number = 0;
  if (!SourceTables.front()->Cursor->FindIndexForFields(field, number, false)) return;
  AggregateByIndex = true;
  AggregateIndex = number;
}

}  // namespace orvane
