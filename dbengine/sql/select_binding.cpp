// Binding a SELECT: its source tables, its column references and its result
// columns (names, types and sizes), and the choice between a live and a
// canned result.
#include <algorithm>
#include <map>
#include <set>
#include <string>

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

// Turns the parsed select list into typed, numbered and named columns. PrepareSelect calls
// OpenSourceTables first, because the later steps read the open cursors, then BindResultColumns,
// and asks CanBeLive once the columns are known. While the verifier works on an expression this
// query is installed as its column resolver, so column names are looked up by ResolveColumn in
// SourceTables. The verifier belongs to the statement and is shared by its queries, so
// BindResultColumns and VerifyCondition put the previous resolver back on both the normal and the
// throwing path.
constexpr std::size_t kMaxResultColumns = 1024;
constexpr std::size_t kMaxLiveColumns = 1023;
// Counts characters without the terminator, so a calculated string column can have a Size of up to
// 513.
constexpr std::uint16_t kMaxCalculatedLength = 512;
constexpr std::size_t kResultNameLength = 60;

bool SameName(std::string_view A, std::string_view B) { return AnsiCompareTextShort(A, B) == 0; }

// The last Count characters of Text.
std::string LastCharacters(const std::string& Text, std::size_t Count) {
  return Text.size() <= Count ? Text : Text.substr(Text.size() - Count);
}

std::string_view AggregatePrefix(std::uint8_t Kind) {
  switch (Kind) {
    case akSum: return "Sum Of ";
    case akRunSum: return "Running Sum Of ";
    case akMin: return "Min Of ";
    case akMax: return "Max Of ";
    case akAvg: return "Average Of ";
    case akStdDev: return "StdDev Of ";
    case akCount: return "Count Of ";
    default: return "";
  }
}

// A constant with DataType 0 has no type to give a result column, which is why BindResultColumns
// refuses it.
bool IsNullConstant(const TExpToken& Node) { return Node.Kind == ekConstant && Node.DataType == 0; }

// The statement's own folder may be named or left out.
bool SameTable(const TSourceTable& A, const TSourceTable& B, const std::string& OwnFolder) {
  const auto folder = [&](const TSourceTable& T) { return T.DatabaseName.empty() ? OwnFolder : T.DatabaseName; };
  return SameName(A.TableName, B.TableName) && SameName(folder(A), folder(B));
}

}  // namespace

// ---- source tables ----------------------------------------------------------------------------

void TDataQuery::OpenSourceTables() {
  TExpressionVerifier& verifier = Statement->Verifier();
  for (std::size_t i = 0; i < SourceTables.size(); ++i) {
    TSourceTable& table = *SourceTables[i];
    // Comparing with the earlier tables alone still covers each pair once. Names must be unique
    // because a qualified reference takes the first table that matches.
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(SourceTables[j]->CorrelationName, table.CorrelationName)) {
        verifier.RaiseErrorAt(table.Line, table.Column,
                              "Duplicate table or table correlation name " + table.CorrelationName);
      }
    }
    table.TableNumber = static_cast<std::uint16_t>(i + 1);
    table.Level = table.TableNumber;
    table.Open();
  }
  // Has to follow the loop, since the cursor is there only once the table is open. The first table
  // decides the locale unless the statement gave one.
  if (!LocaleGiven && !SourceTables.empty()) LocaleID = SourceTables.front()->Cursor->GetLocaleID();
}

TSourceTable* TDataQuery::FindSourceTable(std::string_view CorrelationName) const {
  for (const auto& table : SourceTables) {
    if (SameName(table->CorrelationName, CorrelationName)) return table.get();
  }
  return nullptr;
}

// Column references bind to the source tables of the statement they stand
// in; the node of an IN sub-select takes the type of that query's column.
bool TDataQuery::ResolveColumn(TExpToken& Node) {
  auto* owner = dynamic_cast<TDataQuery*>(Node.Query);
  // Holds only for a direct IN sub-select of this query. Prepare runs the sub-queries before their
  // parent, so the column read here already has its type and size.
  if (owner != nullptr && owner != this && owner->ParentQuery == this &&
      owner->SubQueryRole == srInSubSelect) {
    if (owner->ResultFields.empty()) return false;
    const TResultField& column = *owner->ResultFields.front();
    Node.FieldNo = 1;
    Node.DataType = column.DataType;
    Node.SubType = column.SubType;
    Node.Scale = column.Scale;
    // A string column's Size already includes the terminator; for other types the size comes from
    // the column's expression.
    Node.SetDataSize(column.DataType == dtString ? column.Size : column.Expression->Size);
    return true;
  }
  // A node that belongs to another query is looked up in that query's tables; one without an owner
  // falls back to this query's.
  TDataQuery& query = owner != nullptr ? *owner : *this;
  for (const auto& table : query.SourceTables) {
    // An unqualified name binds to the first table, in SourceTables order, that has such a field.
    if (!Node.TableName.empty() && !SameName(table->CorrelationName, Node.TableName)) continue;
    // The table's own fields, also once a live result shows a view of them.
    if (table->Cursor == nullptr || !table->Cursor->ResolveTableColumn(Node)) continue;
    // Source must be the source table and not its cursor: ReadSourceColumn returns without reading
    // for a node whose source is of another type.
    Node.Source = table.get();
    Node.TableName = table->CorrelationName;
    return true;
  }
  return false;
}

// Also called again by ExecuteSelect when the parameters' types or sizes have changed, so it has
// to work on a condition that was verified before. A missing condition is accepted.
void TDataQuery::VerifyCondition(TExpToken* Node, bool AllowNull) {
  if (Node == nullptr) return;
  TExpressionVerifier& verifier = Statement->Verifier();
  TColumnResolver* previous = verifier.ColumnResolver();
  verifier.SetColumnResolver(this);
  try {
    verifier.Verify(Node, true, AllowNull);
    // The type is known only after Verify. The full subtype set lets a boolean of any subtype
    // pass.
    verifier.CheckType(Node, TypeBit(dtBoolean), AllowNull, ~TSubTypeSet{0});
  } catch (...) {
    verifier.SetColumnResolver(previous);
    throw;
  }
  verifier.SetColumnResolver(previous);
}

// ---- result columns ---------------------------------------------------------------------------

void TDataQuery::BindResultColumns() {
  TExpressionVerifier& verifier = Statement->Verifier();
  // These go behind the select list, so that they are verified and numbered like the rest without
  // shifting the columns before them.
  for (auto& hidden : AggregateFields) ResultFields.push_back(std::move(hidden));
  AggregateFields.clear();

  // "*" and table.* become one plain column per field.
  std::vector<std::unique_ptr<TResultField>> expanded;
  for (auto& item : ResultFields) {
    // An aggregate over "*" stays one column; only a bare star stands for a list of fields.
    const bool star = item->ColumnName == "*" && item->AggregateKind == akNone;
    if (!star) {
      expanded.push_back(std::move(item));
    } else {
      TExpToken& at = *item->Expression;
      // One alias cannot name the several columns a star becomes.
      if (!item->DefaultAlias) {
        verifier.RaiseError(&at, "Invalid use of column correlation name " + item->AliasName);
      }
      bool found = false;
      for (const auto& table : SourceTables) {
        if (!item->TableName.empty() && !SameName(table->CorrelationName, item->TableName)) continue;
        found = true;
        const std::uint16_t count = table->Cursor->GetFieldCount();
        for (std::uint16_t f = 1; f <= count; ++f) {
          // Tested before each field is added, so a star stops at 1024 columns with the error
          // placed at the star. The test after the branch catches a plain item that becomes the
          // 1025th.
          if (expanded.size() == kMaxResultColumns) {
            verifier.RaiseError(&at, "Maximum number of columns (" + std::to_string(kMaxResultColumns) +
                                         ") exceeded");
          }
          const TFieldDescriptor& field = table->Cursor->GetCursorFieldDef(f).Field;
          auto column = std::make_unique<TResultField>(this);
          column->Expression = std::make_unique<TExpToken>();
          TExpToken& node = *column->Expression;
          node.Kind = ekColumn;
          node.Name = field.Name;
          // Qualifying the node keeps it bound to its own table when two tables have a field of
          // the same name.
          node.TableName = table->CorrelationName;
          node.Text = table->CorrelationName + "." + field.Name;
          node.Query = this;
          // The new nodes take the star's position, so an error found in them later points at text
          // the user wrote.
          node.Line = at.Line;
          node.Column = at.Column;
          column->TableName = table->CorrelationName;
          column->SetColumnName(field.Name);
          column->SourceText = node.Text;
          expanded.push_back(std::move(column));
        }
      }
      if (!found) verifier.RaiseExpectedKind(&at, ekColumnName);
    }
    if (expanded.size() > kMaxResultColumns) {
      verifier.RaiseError(expanded.back()->Expression.get(),
                          "Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") exceeded");
    }
  }
  ResultFields = std::move(expanded);

  TColumnResolver* previous = verifier.ColumnResolver();
  verifier.SetColumnResolver(this);
  try {
    for (std::size_t i = 0; i < ResultFields.size(); ++i) {
      TResultField& column = *ResultFields[i];
      TExpToken& node = *column.Expression;
      // Verify fills in the node's type, size and source, which everything below reads.
      verifier.Verify(&node, false, true);
      if (IsNullConstant(node)) verifier.RaiseError(&node, "Invalid column expression");
      column.ColumnNumber = static_cast<std::uint16_t>(i + 1);
      if (column.AggregateKind != akNone) {
        BindAggregateColumn(column);
        continue;
      }
      column.DataType = node.DataType;
      column.SubType = node.SubType;
      column.Scale = node.Scale;
      if (node.Kind == ekColumn) {
        column.IsExpression = false;
        column.SourceTable = dynamic_cast<TSourceTable*>(node.Source);
        column.FieldNo = node.FieldNo;
        const TFieldDescriptor& field = column.SourceTable->Cursor->GetColumnFieldDef(node.FieldNo);
        // A string gets one byte more for its terminator: a field of 20 gives a Size of 21.
        column.Size = field.DataType == dtString ? static_cast<std::uint16_t>(field.Size + 1) : field.Size;
        continue;
      }
      column.IsExpression = true;
      // A calculated column is attributed to the table of the first column in it, and to none when
      // it reads no column.
      const TExpToken* first = FindFirstColumn(&node);
      column.SourceTable = first != nullptr ? dynamic_cast<TSourceTable*>(first->Source) : nullptr;
      std::uint32_t size = node.Size;
      if (node.DataType == dtString) {
        // The node's size counts the terminator, and 0 means no length is known. Size 31 gives
        // length 30 and a column of 31; size 0 gives length 0 and the full 513; size 514 gives
        // length 513 and is refused.
        const std::uint32_t length = size > 0 ? size - 1 : 0;
        if (length > kMaxCalculatedLength) {
          verifier.RaiseError(&node, "Maximum field size (" + std::to_string(kMaxCalculatedLength) +
                                         ") exceeded for column expression " + column.SourceText);
        }
        size = (length == 0 ? kMaxCalculatedLength : length) + 1;
      } else if (node.DataType == dtBytes || node.DataType == dtVarBytes) {
        // Byte values have no terminator, so 512 itself still fits and an unknown size becomes
        // 512.
        if (size > kMaxCalculatedLength) {
          verifier.RaiseError(&node, "Maximum field size (" + std::to_string(kMaxCalculatedLength) +
                                         ") exceeded for column expression " + column.SourceText);
        }
        if (size == 0) size = kMaxCalculatedLength;
      }
      // Strings arrive here with at most 513 and byte values with at most 512, so the cap only
      // matters for other types, where it also keeps the size within 16 bits.
      column.Size = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, kMaxCalculatedLength + 1));
    }
  } catch (...) {
    verifier.SetColumnResolver(previous);
    throw;
  }
  verifier.SetColumnResolver(previous);

  if (SubQueryRole == srInSubSelect && ResultFields.size() > 1) {
    verifier.RaiseError(ResultFields[1]->Expression.get(),
                        "The number of columns in an IN sub-query cannot be more than 1");
  }
  // Placed after the loop because this query's own columns have their types only now; the set
  // members were prepared earlier, by Prepare.
  if (!SetQueries.empty()) CheckSetMembers();
  MakeResultNamesUnique();
}

// An alias keeps its last 60 characters. Otherwise a sum of the column Amount is "Sum Of Amount",
// a count of all rows "Count Of *", a calculated column "Expression" and a sum over a calculation
// "Sum Of Expr".
std::string TDataQuery::NameResultColumn(const TResultField& Field) const {
  if (!Field.DefaultAlias) return LastCharacters(Field.AliasName, kResultNameLength);
  if (!Field.IsExpression) {
    const std::string column = Field.CountStar ? std::string("*") : Field.ColumnName;
    return std::string(AggregatePrefix(Field.AggregateKind)) + column;
  }
  if (Field.AggregateKind == akNone) return "Expression";
  return std::string(AggregatePrefix(Field.AggregateKind)) + "Expr";
}

// A name that is RecordID, RecordHash or the name of an earlier column gets
// "_n" with the first n that is free; the base is cut from the front so that
// the name stays within 60 characters.
void TDataQuery::MakeResultNamesUnique() {
  struct TNameLess {
    bool operator()(const std::string& A, const std::string& B) const { return AnsiCompareTextShort(A, B) < 0; }
  };
  std::set<std::string, TNameLess> taken{"RecordID", "RecordHash"};
  std::map<std::string, std::uint32_t, TNameLess> nextSuffix;
  for (const auto& column : ResultFields) {
    const std::string base = NameResultColumn(*column);
    std::string name = base;
    // The counter is kept per base name, so three columns called Name become Name, Name_1 and
    // Name_2 without trying _1 again. The loop is still needed, since an alias may already have
    // taken Name_1.
    std::uint32_t& n = nextSuffix[base];
    while (taken.count(name) > 0) {
      const std::string suffix = "_" + std::to_string(++n);
      // With a base of 59 characters and "_1" the total would be 61, so the last 58 characters are
      // kept and the name comes to exactly 60.
      const std::string stem =
          base.size() + suffix.size() > kResultNameLength ? LastCharacters(base, kResultNameLength - suffix.size())
                                                          : base;
      name = stem + suffix;
    }
    column->ResultName = name.substr(0, kResultNameLength);
    taken.insert(column->ResultName);
  }
}

// A live result is the source table's own cursor, so a shape whose rows are not simply that one
// table's records, such as a join, grouping, DISTINCT or a set operation, needs a canned result.
bool TDataQuery::CanBeLive() const {
  if (!RequestLive || !TableName.empty() || Distinct || SourceTables.size() != 1) return false;
  if (Grouped || HasHaving || HasAggregateExpression || OrderMadeByResult()) return false;
  // A negative Top means no limit; TOP 0 is a limit and rules out a live result.
  if (Top >= 0 || !SetQueries.empty() || !SubQueries.empty()) return false;
  for (const auto& column : ResultFields) {
    if (column->AggregateKind != akNone) return false;
    if (column->IsExpression && (column->DataType == dtBlob || SubQueryRole == srInSubSelect)) return false;
  }
  // An INSERT reads its own target table from a copy made before the first row goes in.
  if (SubQueryRole == srInsertSource && (ParentQuery == nullptr || ParentQuery->SourceTables.empty() ||
                                         SameTable(*ParentQuery->SourceTables.front(), *SourceTables.front(),
                                                   Statement->GetLocation()))) {
    return false;
  }
  // The live cursor's field view holds one field per column, at most 1023.
  return ResultFields.size() <= kMaxLiveColumns;
}

}  // namespace orvane
