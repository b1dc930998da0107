// INSERT, UPDATE and DELETE.
#include <array>

#include "dbengine/core/short_string.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_parser.h"

namespace orvane {

namespace {

// Reads the row-changing statements into Query_, which the preparation step later binds to real
// tables. Each statement parser walks its clauses in a fixed order and ends by insisting that
// nothing follows. INSERT and UPDATE fill UpdateFields and UpdateValues, which are matched by
// position, while DELETE fills neither.
constexpr std::uint8_t kColumnFlags = pfQualifiedNames;
constexpr std::uint8_t kInsertValueFlags = pfPredicates | pfParameters;
constexpr std::uint8_t kUpdateValueFlags = pfPredicates | pfParameters | pfQualifiedNames;

constexpr std::array<std::string_view, 3> kInsertTargetEnd = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::array<std::string_view, 2> kUpdateTargetEnd = {"EXCLUSIVE", "SET"};
constexpr std::array<std::string_view, 8> kChangeSourceEnd = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"};

}  // namespace

void TQueryParser::ParseInsert() {
  SkipKeyword("INTO");
  const TSourceTable& target = ParseTargetTable(kInsertTargetEnd);

  // INSERT INTO t (SELECT ...) reads the parenthesised SELECT as its source.
  bool parenthesisedSource = false;
  if (Scanner_.SkipTokenIf('(')) {
    // IsKeyword only looks, so SELECT is still the current token when the nested parser starts;
    // the opening parenthesis is already consumed and is closed after the subquery.
    if (Scanner_.IsKeyword("SELECT")) {
      parenthesisedSource = true;
    } else {
      do {
        Query_.UpdateFields.push_back(std::make_unique<TUpdateField>(&Query_));
        ParseUpdateColumn(*Query_.UpdateFields.back());
      } while (Scanner_.SkipTokenIf(','));
      SkipChar(')');
    }
  }
  // Without a column list a single "*" field stands in, which BindTargetColumns expands to one
  // field per table column: a table of three columns then needs three values.
  if (Query_.UpdateFields.empty()) {
    auto all = std::make_unique<TUpdateField>(&Query_);
    all->ColumnName = "*";
    all->SourceText = "*";
    all->Expression.reset(new TExpToken);
    all->Expression->Kind = ekColumn;
    all->Expression->Name = "*";
    all->Expression->Text = "*";
    all->Expression->Query = &Query_;
    // Messages about the columns of all fields point at the table.
    all->Expression->Line = target.Line;
    all->Expression->Column = target.Column;
    Query_.UpdateFields.push_back(std::move(all));
  }

  if (!parenthesisedSource && SkipKeywordIf("VALUES")) {
    SkipChar('(');
    do {
      Query_.UpdateValues.push_back(std::make_unique<TUpdateValue>(&Query_));
      ParseUpdateValue(*Query_.UpdateValues.back(), kInsertValueFlags);
    } while (Scanner_.SkipTokenIf(','));
    SkipChar(')');
  } else {
    if (!Scanner_.IsKeyword("SELECT")) Scanner_.RaiseExpected("VALUES or SELECT");
    auto source = std::make_unique<TDataQuery>(Query_.Statement);
    source->RequestLive = true;
    // PrepareInsert and VerifyValues detect INSERT ... SELECT by finding this role on the first
    // subquery, so no other subquery may be added ahead of it.
    source->SubQueryRole = srInsertSource;
    ParseNested(*Query_.AddSubQuery(std::move(source)));
    if (parenthesisedSource) SkipChar(')');
  }
  if (Scanner_.IsKeyword("COMMIT")) ParseCommitClause();
  ExpectEndOfStatement();
}

void TQueryParser::ParseUpdate() {
  TSourceTable& target = ParseTargetTable(kUpdateTargetEnd);
  SkipKeyword("SET");
  // Each pass adds one field and one value, keeping both lists in step: SET a = 1, b = 2 pairs
  // index 0 with a and 1, index 1 with b and 2.
  do {
    Query_.UpdateFields.push_back(std::make_unique<TUpdateField>(&Query_));
    ParseUpdateColumn(*Query_.UpdateFields.back());
    SkipChar('=');
    Query_.UpdateValues.push_back(std::make_unique<TUpdateValue>(&Query_));
    ParseUpdateValue(*Query_.UpdateValues.back(), kUpdateValueFlags);
  } while (Scanner_.SkipTokenIf(','));
  if (SkipKeywordIf("FROM")) ParseSources(kChangeSourceEnd, &target);
  ParseWhere();
  if (Scanner_.IsKeyword("COMMIT")) ParseCommitClause();
  ParseJoinOptimizeOptions();
  ExpectEndOfStatement();
}

void TQueryParser::ParseDelete() {
  SkipKeyword("FROM");
  // No target is parsed separately here: PrepareDelete takes the first source table as the one to
  // delete from, so the order in FROM matters.
  ParseSources(kChangeSourceEnd, nullptr);
  ParseWhere();
  if (Scanner_.IsKeyword("COMMIT")) ParseCommitClause();
  ParseJoinOptimizeOptions();
  ExpectEndOfStatement();
}

// Reads the name, an optional correlation name and EXCLUSIVE in that order. The duplicate check
// needs the correlation name, so it follows them.
TSourceTable& TQueryParser::ParseTargetTable(TWords StopWords) {
  TSourceTable& table = NewSourceTable();
  table.SetTableName(ParseTableName());
  ParseCorrelationName(table, StopWords);
  if (SkipKeywordIf("EXCLUSIVE")) table.Exclusive = true;
  CheckDuplicateCorrelation(table);
  return table;
}

void TQueryParser::ParseUpdateColumn(TUpdateField& Item) {
  const std::size_t start = Scanner_.TokenOffset();
  if (Scanner_.IsToken('*')) {
    // Kept for the binder, which accepts "*" only in INSERT's column list.
    Item.Expression = std::make_unique<TExpToken>();
    Item.Expression->Kind = ekColumn;
    Item.Expression->Name = "*";
    Item.Expression->Text = "*";
    Item.Expression->Query = &Query_;
    // The position must be taken before NextToken, or errors would point at the token after the
    // star.
    Item.Expression->Line = Scanner_.CurrentLine();
    Item.Expression->Column = Scanner_.CurrentColumn();
    Scanner_.NextToken();
    Item.SourceText = "*";
    Item.ColumnName = "*";
    return;
  }
  Item.Expression = ParseOperand(kColumnFlags);
  Verifier_.CheckColumnName(Item.Expression.get());
  Item.SourceText = SourceTextFrom(start);
  // For t.a this stores "t" and "a"; with an empty table name, BindTargetColumns searches the
  // target first, then the other sources.
  Item.TableName = ToShortString(Item.Expression->TableName);
  Item.ColumnName = ToShortString(Item.Expression->Name);
}

void TQueryParser::ParseUpdateValue(TUpdateValue& Item, std::uint8_t Flags) {
  // Taken before parsing moves the scanner, so the source text starts at the value's first token.
  const std::size_t start = Scanner_.TokenOffset();
  Item.Expression = ParseTree(Flags);
  Item.SourceText = SourceTextFrom(start);
}

}  // namespace orvane
