// SELECT: the select list with its aggregates, the sources of FROM with their
// joins (shared with UPDATE and DELETE), the clauses and set operations.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/short_string.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/expressions/statement_limits.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_parser.h"

namespace orvane {

namespace {

// What the clauses let an expression hold (expression_parser.h).
constexpr std::uint8_t kSelectItemFlags = pfAggregates | pfStar | pfPredicates | pfQualifiedNames;
// A column list or an alias may hold nothing but a possibly qualified name: no aggregates,
// predicates, parameters or sub-selects.
constexpr std::uint8_t kColumnFlags = pfQualifiedNames;
constexpr std::uint8_t kJoinConditionFlags = pfPredicates | pfParameters | pfQualifiedNames;
// WHERE takes whatever a join condition takes and sub-selects besides; a sub-select flag is given
// to no other clause here.
constexpr std::uint8_t kWhereFlags = kJoinConditionFlags | pfSubSelects;
// HAVING admits aggregates, unlike WHERE, but neither parameters nor sub-selects.
constexpr std::uint8_t kHavingFlags = pfAggregates | pfPredicates | pfQualifiedNames;

// Words that end a bare correlation name.
constexpr std::array<std::string_view, 17> kSelectSourceEnd = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING",
    "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"};
// The same words plus COMMIT, so that in INSERT ... SELECT a FROM t COMMIT the last word is not
// read as the correlation name of t.
constexpr std::array<std::string_view, 18> kInsertSourceEnd = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING",
    "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT",
    "COMMIT"};
// ParseJoins demands ON after each joined table, so only these two words need to be kept from
// being read as its correlation name.
constexpr std::array<std::string_view, 2> kJoinedTableEnd = {"EXCLUSIVE", "ON"};

// Accepts null, so a tree pointer can be tested directly. A function node whose operator maps to
// akNone is an ordinary function.
bool IsAggregateCall(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekFunction && AggregateKindOf(Node->Operator) != akNone;
}

// Visits the direct operands only; a visitor that wants the whole tree has to recurse itself. Null
// operands are passed over, so the visitor can rely on a real node.
template <class TVisit>
void ForEachOperand(TExpToken& Node, TVisit Visit) {
  if (Node.Left != nullptr) Visit(*Node.Left);
  if (Node.Right != nullptr) Visit(*Node.Right);
  for (const TExpTokenHolder& argument : Node.Arguments) {
    if (argument != nullptr) Visit(*argument);
  }
}

// The first column reference outside every aggregate call.
TExpToken* FindUnaggregatedColumn(TExpToken& Node) {
  if (Node.Kind == ekColumn) return &Node;
  // Stopping at the call hides the columns of its argument: in SUM(a) + b the search passes over a
  // and returns b.
  if (IsAggregateCall(&Node)) return nullptr;
  TExpToken* found = nullptr;
  // The walk has no early exit, so the test on found keeps the first match and spares the later
  // operands.
  ForEachOperand(Node, [&found](TExpToken& Operand) {
    if (found == nullptr) found = FindUnaggregatedColumn(Operand);
  });
  return found;
}

// The flags are only ever raised, so each tells whether at least one aggregate of its kind occurs
// in the select list, hidden ones included.
void NoteAggregateKind(TDataQuery& Query, std::uint8_t Kind) {
  if (Kind == akRunSum) Query.HasRunSum = true;
  if (Kind == akAvg) Query.HasAvg = true;
  if (Kind == akStdDev) Query.HasStdDev = true;
}

// The select-list position an ORDER BY or GROUP BY number names.
std::uint16_t ColumnPositionOf(TExpressionVerifier& Verifier, TExpToken& Node) {
  Verifier.CheckInteger(&Node, false);
  const long double value = NumericValueToFloat(Node.DataType, Node.Value());
  // The range is tested on the wide value before it is narrowed to 16 bits: 0 and 70000 are both
  // refused, while 65535 is the largest position accepted.
  if (Node.IsNull || value < 1 || value > std::numeric_limits<std::uint16_t>::max()) {
    Verifier.RaiseExpected(&Node, "column number");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Reads the clauses in their one permitted order. The same steps serve a statement, a nested query
// and a member of a set chain; the role fields of Query_, which must be set beforehand, decide how
// the tail is read.
void TQueryParser::ParseSelect() {
  // SELECT @@IDENTITY has no select list and no FROM. The first @ is taken by the test, the second
  // is then required.
  if (Scanner_.SkipTokenIf('@')) {
    SkipChar('@');
    SkipKeyword("IDENTITY");
    Query_.SelectIdentity = true;
    if (IsStatementOfItsOwn()) ExpectEndOfStatement();
    return;
  }
  SkipKeywordIf("ALL");
  if (SkipKeywordIf("DISTINCT")) Query_.Distinct = true;
  do {
    // The field is handed to the query before it is parsed, so the query owns it even if parsing
    // raises an error.
    Query_.ResultFields.push_back(std::make_unique<TResultField>(&Query_));
    ParseSelectItem(*Query_.ResultFields.back());
  } while (Scanner_.SkipTokenIf(','));
  const TResultField& first = *Query_.ResultFields.front();
  // An aggregate over a plain column copies that column's name into ColumnName, so the kind must
  // be tested too, or an aggregate over * could pass for SELECT *.
  Query_.SelectAll = Query_.ResultFields.size() == 1 && first.ColumnName == "*" &&
                     first.AggregateKind == akNone;

  if (Scanner_.IsKeyword("INTO")) {
    // INTO creates a table and is refused in a nested query or a set member.
    if (!IsStatementOfItsOwn()) Scanner_.RaiseInvalidExpression();
    Scanner_.NextToken();
    Query_.TableName = ParseTableName();
  }
  SkipKeyword("FROM");
  // A set member takes its role from the query that heads the chain. Thus in an INSERT source the
  // word COMMIT ends the last table name of the second and later members as well.
  const TDataQuery* chainHead = Query_.SetOperation != soNone ? Query_.ParentQuery : &Query_;
  const bool insertSource = chainHead != nullptr && chainHead->SubQueryRole == srInsertSource;
  ParseSources(insertSource ? TWords(kInsertSourceEnd) : TWords(kSelectSourceEnd), nullptr);
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  // A member leaves ORDER BY unread, because it belongs to the whole chain and ParseSetOperations
  // reads it for the head.
  if (Query_.SetOperation == soNone) ParseOrderBy();
  ParseSelectOptions();
  if (Query_.Parenthesised) SkipChar(')');
  // Only the head looks for the next operator. Returning here keeps the chain a flat list instead
  // of nesting each member in the one before.
  if (Query_.SetOperation != soNone) return;
  // After a written ORDER BY no further set operator is read. The default order of an IN
  // sub-select does not count as written, so a chain can still follow it.
  if (!Query_.HasOrderBy || Query_.ImplicitOrderBy) ParseSetOperations();
  if (IsStatementOfItsOwn()) ExpectEndOfStatement();
}

void TQueryParser::ParseSelectItem(TResultField& Item) {
  const std::size_t start = Scanner_.TokenOffset();
  Item.Expression = ParseTree(kSelectItemFlags);
  TExpTokenHolder alias;
  if (SkipKeywordIf("AS")) {
    // The alias is parsed as an operand, which allows more than a name; CheckColumnName below
    // narrows it.
    alias = ParseOperand(kColumnFlags);
  } else if (Scanner_.IsName() && !Scanner_.IsKeyword("INTO") && !Scanner_.IsKeyword("FROM")) {
    // A bare alias needs no AS, so INTO and FROM have to be excluded or they would be taken as the
    // alias.
    alias = ParseOperand(kColumnFlags);
  }
  if (alias != nullptr) Verifier_.CheckColumnName(alias.get());

  TExpToken& expression = *Item.Expression;
  if (expression.Kind == ekColumn) {
    Item.TableName = ToShortString(expression.TableName);
    Item.SetColumnName(ToShortString(expression.Name));
  } else if (IsAggregateCall(&expression)) {
    RegisterAggregateItem(Item, expression);
  } else if (ContainsAggregate(&expression)) {
    RegisterHiddenAggregates(Item, &expression);
    // SUM(a) + 1 passes, SUM(a) + b is refused. GROUP BY has not been read at this point, so a
    // grouped column gets no exception.
    if (TExpToken* column = FindUnaggregatedColumn(expression)) {
      Verifier_.RaiseError(column, "Invalid use of non-aggregated column in expression");
    }
    Item.IsExpression = true;
    Item.HasAggregates = true;
    Query_.HasCalculatedItems = true;
    Query_.HasAggregateExpression = true;
  } else {
    Item.IsExpression = true;
    Query_.HasCalculatedItems = true;
  }
  Item.SourceText = SourceTextFrom(start);
  if (alias != nullptr) {
    // The name has to be copied before the alias tree is moved into the item.
    Item.AliasName = ToShortString(alias->Name);
    Item.DefaultAlias = false;
    Item.AliasExpression = std::move(alias);
  }
}

// Looks below the call, in its first argument, since the call itself is an aggregate. SUM(a +
// MAX(b)) is refused this way.
void TQueryParser::CheckAggregateArgument(TExpToken& Call) {
  if (ContainsAggregate(Call.GetArgument(0))) {
    Verifier_.RaiseError(&Call, "Invalid nesting of aggregate functions");
  }
}

// A select item that is an aggregate call: of a plain column it stands for
// that column, otherwise its argument is computed per row.
void TQueryParser::RegisterAggregateItem(TResultField& Item, TExpToken& Call) {
  CheckAggregateArgument(Call);
  Item.AggregateKind = AggregateKindOf(Call.Operator);
  NoteAggregateKind(Query_, Item.AggregateKind);
  const TExpToken* argument = Call.GetArgument(0);
  // SUM(price) carries the table and column name of price; SUM(price * 2), or a call without an
  // argument, becomes a calculated item.
  if (argument != nullptr && argument->Kind == ekColumn) {
    Item.TableName = ToShortString(argument->TableName);
    Item.ColumnName = ToShortString(argument->Name);
    Item.IsExpression = false;
  } else {
    Item.IsExpression = true;
    Query_.HasCalculatedItems = true;
  }
}

// Every aggregate call inside a larger select-item expression becomes a
// hidden aggregate column of its own.
void TQueryParser::RegisterHiddenAggregates(TResultField& Item, TExpToken* Node) {
  // Node must not be null. The descent ends at an aggregate call, so SUM(a) / COUNT(b) yields two
  // hidden columns, in operand order. Equal calls are not merged.
  if (!IsAggregateCall(Node)) {
    ForEachOperand(*Node, [this, &Item](TExpToken& Operand) { RegisterHiddenAggregates(Item, &Operand); });
    return;
  }
  auto hidden = std::make_unique<TResultField>(&Query_);
  hidden->HiddenAggregate = true;
  RegisterAggregateItem(*hidden, *Node);
  hidden->SourceText = ExpressionToText(Node);
  // The original call stays in the visible item's expression, so the hidden column gets a tree of
  // its own.
  hidden->Expression = CopyExpression(Node);
  Query_.AggregateFields.push_back(std::move(hidden));
}

// ---- sources ----------------------------------------------------------------------------------

void TQueryParser::ParseSources(TWords StopWords, TSourceTable* Target) {
  // Counts parentheses opened and not yet closed over the whole source list; ParseJoins lowers it
  // as joins close them.
  int open = 0;
  bool first = true;
  for (;;) {
    CountOpenParentheses(open);
    // With a target given, the first source only repeats it and adds no table; the sources after
    // it are new ones.
    if (first && Target != nullptr) {
      ParseTargetAgain(*Target, StopWords);
    } else {
      TSourceTable& table = NewSourceTable();
      table.SetTableName(ParseTableName());
      ParseCorrelationName(table, StopWords);
      if (SkipKeywordIf("EXCLUSIVE")) table.Exclusive = true;
      CheckDuplicateCorrelation(table);
    }
    first = false;
    ParseJoins(open);
    if (!Scanner_.SkipTokenIf(',')) break;
    // A comma list counts as a join just as the JOIN keyword does.
    Query_.HasJoins = true;
  }
  // A parenthesis left open before a source that no join closed.
  if (open > 0 && !Scanner_.IsToken(')')) SkipChar(')');
}

void TQueryParser::CountOpenParentheses(int& Open) {
  while (Scanner_.SkipTokenIf('(')) ++Open;
}

// Must be called before the table name is scanned, because it records the current token as the
// table's position for error messages. The query owns the table, and the returned reference stays
// valid as the list grows, since the list holds pointers.
TSourceTable& TQueryParser::NewSourceTable() {
  auto table = std::make_unique<TSourceTable>(&Query_);
  table->TableNumber = NextTableNumber_++;
  table->Line = Scanner_.CurrentLine();
  table->Column = Scanner_.CurrentColumn();
  Query_.SourceTables.push_back(std::move(table));
  return *Query_.SourceTables.back();
}

void TQueryParser::ParseCorrelationName(TSourceTable& Table, TWords StopWords) {
  // After AS the stop words are not consulted. Without AS one of them ends the source, and the
  // table keeps the correlation name it already had.
  if (SkipKeywordIf("AS")) {
    Table.SetCorrelationName(ParseName("table correlation name"));
  } else if (Scanner_.IsName() && !IsKeywordIn(StopWords)) {
    Table.SetCorrelationName(ParseName("table correlation name"));
  }
}

// UPDATE ... FROM names the target first: the same table (its database
// aside), with the same correlation name if one is written.
void TQueryParser::ParseTargetAgain(TSourceTable& Target, TWords StopWords) {
  // Position and offset are saved before the name is scanned, so the error can point at the name
  // and quote it as written.
  const std::uint32_t line = Scanner_.CurrentLine();
  const std::uint32_t column = Scanner_.CurrentColumn();
  const std::size_t start = Scanner_.TokenOffset();
  // A temporary table that never joins the query's sources. It sends the written name through the
  // same SetTableName as a real source, so that the bare table names can be compared.
  TSourceTable named(&Query_);
  named.SetTableName(ParseTableName());
  if (AnsiCompareTextShort(named.TableName, Target.TableName) != 0) {
    std::string written;
    Scanner_.GetRawTextFrom(start, written);
    Verifier_.RaiseErrorAt(line, column, "Expected UPDATE table name but instead found " + written);
  }
  const bool hasAs = SkipKeywordIf("AS");
  // The correlation name may be left out, but once AS or a name is written it has to match the
  // target's.
  if (hasAs || (Scanner_.IsName() && !IsKeywordIn(StopWords))) {
    if (!Scanner_.IsName()) Scanner_.RaiseExpected("table correlation name");
    if (AnsiCompareTextShort(Scanner_.TokenValue(), Target.CorrelationName) != 0) {
      Scanner_.RaiseExpected("UPDATE table correlation name");
    }
    Scanner_.NextToken();
  }
  // The target stands for this source, so the lock request goes onto it.
  if (SkipKeywordIf("EXCLUSIVE")) Target.Exclusive = true;
}

void TQueryParser::CheckDuplicateCorrelation(TSourceTable& Table) {
  // ByCorrelation_ is kept sorted under this same comparison, so one search finds both a duplicate
  // and the insertion point. It holds plain pointers to tables the query owns; a correlation name
  // must be final before it goes in, or the order breaks.
  const auto position = std::lower_bound(
      ByCorrelation_.begin(), ByCorrelation_.end(), &Table, [](const TSourceTable* A, const TSourceTable* B) {
        return AnsiCompareTextShort(A->CorrelationName, B->CorrelationName) < 0;
      });
  if (position != ByCorrelation_.end() &&
      AnsiCompareTextShort((*position)->CorrelationName, Table.CorrelationName) == 0) {
    Verifier_.RaiseErrorAt((*position)->Line, (*position)->Column,
                           "Duplicate table or table correlation name " + Table.CorrelationName);
  }
  ByCorrelation_.insert(position, &Table);
}

// Each join may close parentheses after its condition. For ((a JOIN b ON x) JOIN c ON y) Open
// arrives as 2, falls to 1 after x and to 0 after y. Without a join the count is left as it is for
// the caller.
void TQueryParser::ParseJoins(int& Open) {
  bool joined = false;
  for (;;) {
    // JOIN with no word before it is an inner join.
    std::uint8_t kind = jkInner;
    if (Scanner_.IsKeyword("INNER")) {
      Scanner_.NextToken();
    } else if (Scanner_.IsKeyword("LEFT") || Scanner_.IsKeyword("RIGHT")) {
      kind = Scanner_.IsKeyword("LEFT") ? jkLeftOuter : jkRightOuter;
      Scanner_.NextToken();
      SkipKeywordIf("OUTER");
    } else if (!Scanner_.IsKeyword("JOIN")) {
      break;
    }
    SkipKeyword("JOIN");
    Query_.HasJoins = true;
    joined = true;

    TSourceTable& table = NewSourceTable();
    table.SetTableName(ParseTableName());
    ParseCorrelationName(table, kJoinedTableEnd);
    if (SkipKeywordIf("EXCLUSIVE")) table.Exclusive = true;
    CheckDuplicateCorrelation(table);
    SkipKeyword("ON");
    TExpTokenHolder condition = ParseTree(kJoinConditionFlags);
    // The join expression points at the table, which stays owned by SourceTables, and takes over
    // the condition.
    Query_.JoinExpressions.push_back(
        std::make_unique<TJoinExpression>(&Query_, &table, std::move(condition), kind));
    while (Open > 0 && Scanner_.SkipTokenIf(')')) --Open;
  }
  if (!joined) return;
  if (Scanner_.IsKeyword("FULL")) Scanner_.RaiseInvalidExpression();
  // The loop has already taken the closing parentheses it could, so one still open here is an
  // error, raised by SkipChar.
  if (Open > 0) SkipChar(')');
}

// ---- clauses ----------------------------------------------------------------------------------

void TQueryParser::ParseWhere() {
  if (!SkipKeywordIf("WHERE")) return;
  Query_.WhereCondition = ParseTree(kWhereFlags);
  Query_.HasWhere = true;
}

void TQueryParser::ParseGroupBy() {
  if (!Scanner_.IsKeyword("GROUP")) return;
  Scanner_.NextToken();
  SkipKeyword("BY");
  do {
    Query_.GroupBy.push_back(std::make_unique<TGroupByField>(&Query_));
    ParseGroupByItem(*Query_.GroupBy.back());
  } while (Scanner_.SkipTokenIf(','));
  Query_.HasGroupBy = true;
}

void TQueryParser::ParseGroupByItem(TGroupByField& Item) {
  const std::size_t start = Scanner_.TokenOffset();
  ParseColumnItem(Item);
  Item.SourceText = SourceTextFrom(start);
}

void TQueryParser::ParseColumnItem(TColumnItem& Item) {
  Item.Expression = ParseOperand(kColumnFlags);
  TExpToken& node = *Item.Expression;
  // An operand can be a whole expression, but an item must be a column or a constant. A constant
  // is read as a select-list position, as in GROUP BY 2.
  Verifier_.CheckColumnOrConstant(&node);
  if (node.Kind == ekColumn) {
    Item.TableName = ToShortString(node.TableName);
    Item.ColumnName = ToShortString(node.Name);
  } else {
    Item.ColumnPosition = ColumnPositionOf(Verifier_, node);
  }
}

void TQueryParser::ParseHaving() {
  if (!SkipKeywordIf("HAVING")) return;
  Query_.HavingCondition = ParseTree(kHavingFlags);
  Query_.HasHaving = true;
}

// May run twice for the head of a set chain: once after its own clauses and again after the last
// member.
void TQueryParser::ParseOrderBy() {
  if (Scanner_.IsKeyword("ORDER")) {
    Scanner_.NextToken();
    SkipKeyword("BY");
    if (Query_.ImplicitOrderBy) {
      // A written order replaces the one an IN sub-select got by default.
      Query_.OrderBy.clear();
      Query_.ImplicitOrderBy = false;
    }
    do {
      Query_.OrderBy.push_back(std::make_unique<TOrderByField>(&Query_));
      ParseOrderByItem(*Query_.OrderBy.back());
    } while (Scanner_.SkipTokenIf(','));
    if (SkipKeywordIf("NOCASE")) Query_.OrderByNoCase = true;
    Query_.HasOrderBy = true;
    return;
  }
  // HasOrderBy also stops the second call from adding the default order again.
  if (Query_.SubQueryRole != srInSubSelect || Query_.HasOrderBy) return;
  // An IN sub-select is read in the order of its first column.
  Query_.HasOrderBy = true;
  // Marks the order as replaceable, and lets ParseSelect go on to set operators in spite of
  // HasOrderBy.
  Query_.ImplicitOrderBy = true;
  Query_.OrderByNoCase = false;
  auto item = std::make_unique<TOrderByField>(&Query_);
  item->ColumnPosition = 1;
  item->SourceText = "1";
  // Builds by hand the item that a written ORDER BY 1 stands for: the position, the text and a
  // constant node with an integer value.
  item->Expression.reset(new TExpToken);
  TExpToken& one = *item->Expression;
  one.Kind = ekConstant;
  one.Text = "1";
  one.Query = &Query_;
  one.DataType = dtInteger;
  // The size has to be set before the value is copied in.
  one.SetDataSize(sizeof(std::int32_t));
  const std::int32_t value = 1;
  std::memcpy(one.Value(), &value, sizeof value);
  Query_.OrderBy.push_back(std::move(item));
}

void TQueryParser::ParseOrderByItem(TOrderByField& Item) {
  const std::size_t start = Scanner_.TokenOffset();
  ParseColumnItem(Item);
  // Ascending is the default, so ASC and ASCENDING are merely skipped.
  if (SkipKeywordIf("DESC") || SkipKeywordIf("DESCENDING")) {
    Item.Descending = true;
  } else if (!SkipKeywordIf("ASC")) {
    SkipKeywordIf("ASCENDING");
  }
  Item.SourceText = SourceTextFrom(start);
}

// Each option may be absent, but their order is fixed: if LOCALE is written before TOP, TOP is
// left unread here.
void TQueryParser::ParseSelectOptions() {
  if (SkipKeywordIf("TOP")) {
    // The limit passed to ParseInteger keeps the upper end within the 32-bit field.
    Query_.Top = static_cast<std::int32_t>(ParseInteger(std::numeric_limits<std::int32_t>::max()));
  }
  if (Scanner_.IsKeyword("LOCALE")) ParseLocale();
  if (Scanner_.IsKeyword("ENCRYPTED")) ParseEncryption();
  ParseJoinOptimizeOptions();
}

void TQueryParser::ParseJoinOptimizeOptions() {
  if (SkipKeywordIf("NOJOINOPTIMIZE")) Query_.NoJoinOptimize = true;
  if (SkipKeywordIf("JOINOPTIMIZECOSTS")) Query_.JoinOptimizeCosts = true;
}

void TQueryParser::ParseSetOperations() {
  bool any = false;
  for (;;) {
    std::uint8_t operation = soNone;
    if (Scanner_.IsKeyword("UNION")) {
      operation = soUnion;
    } else if (Scanner_.IsKeyword("INTERSECT")) {
      operation = soIntersect;
    } else if (Scanner_.IsKeyword("EXCEPT")) {
      operation = soExcept;
    } else {
      break;
    }
    // SetQueries leaves out the head, hence the 1 added. If the limit were 3, the head and two
    // members would fit and the third operator would raise the error, before any member is
    // created.
    if (Query_.SetQueries.size() + 1 >= kMaxSetMembers) {
      RaiseStatementLimit("a chain of UNION, INTERSECT and EXCEPT holds more than " + std::to_string(kMaxSetMembers) +
                              " queries",
                          Scanner_.CurrentLine(), Scanner_.CurrentColumn());
    }
    Scanner_.NextToken();
    if (SkipKeywordIf("ALL")) {
      ++operation;  // the ALL form follows each operator
    } else {
      SkipKeywordIf("DISTINCT");
    }
    auto member = std::make_unique<TDataQuery>(Query_.Statement);
    member->RequestLive = true;
    // Has to be set before ParseNested, because ParseSelect tells a chain member by it.
    member->SetOperation = operation;
    ParseNested(*Query_.AddSetQuery(std::move(member)));
    any = true;
  }
  // Without a member, ParseSelect has already read the ORDER BY and the options, and they must not
  // be read a second time.
  if (!any) return;
  // ORDER BY and the options after the last member apply to the whole chain.
  ParseOrderBy();
  ParseSelectOptions();
}

}  // namespace orvane
