// The parser of SELECT, INSERT, UPDATE and DELETE: per statement, the model
// fields it sets.
#include <gtest/gtest.h>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/sql/tests/statement_fixture.h"

namespace orvane::statement_tests {
namespace {

using Q = const TDataQuery&;

// at() throws on a missing entry, so a parser that sets too few tables fails the test instead of
// reading past the vector.
const TSourceTable& Table(Q q, std::size_t i) { return *q.SourceTables.at(i); }
const TResultField& Item(Q q, std::size_t i) { return *q.ResultFields.at(i); }

// Adds nothing to StatementTest; the class gives these tests a suite name of their own.
class QueryParserTest : public StatementTest {};

// What a statement holds before any text is parsed. Top, MaxRowCount and LastAutoInc start at -1
// and not at 0, so code that reads them must treat -1 as "not set".
TEST_F(QueryParserTest, FreshStatementHasTheDefaults) {
  TQueryStatement& statement = NewStatement();
  Q q = statement.Query();
  EXPECT_EQ(q.Kind, 0);
  EXPECT_EQ(q.Top, -1);
  EXPECT_EQ(q.MaxRowCount, -1);
  EXPECT_EQ(q.IndexPageSize, 4096u);
  EXPECT_EQ(q.BlobBlockSize, 512u);
  EXPECT_EQ(q.UserMajorVersion, 1);
  EXPECT_EQ(q.UserMinorVersion, 0);
  EXPECT_EQ(q.LastAutoInc, -1);
  EXPECT_EQ(q.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(q.TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(q.DecimalSeparator, '.');
  EXPECT_EQ(q.Delimiter, ',');
  // A nested query gets another role from the parser, such as srInSubSelect or srInsertSource.
  EXPECT_EQ(q.SubQueryRole, srOwnStatement);
  EXPECT_EQ(q.SetOperation, soNone);
}

// Every select item becomes a result field with its column, alias and source text. The
// statement-wide flags sum the items up, so a change to how an item is classified shows in both
// places.
TEST_F(QueryParserTest, SelectLists) {
  RunParseTable({
      {"select * from t;", [](Q q) {
         EXPECT_EQ(q.Kind, qkSelect);
         // Set for the bare star. A star with a table name, as in "t.*" below, is also stored with
         // column "*" but leaves this flag false.
         EXPECT_TRUE(q.SelectAll);
         EXPECT_EQ(Item(q, 0).ColumnName, "*");
         EXPECT_EQ(Item(q, 0).AliasName, "");
         // The ending ";" is not part of the stored text.
         EXPECT_EQ(q.SqlText, "select * from t");
       }},
      {"SELECT Name, Name AS N, t.City Miasto FROM t", [](Q q) {
         EXPECT_FALSE(q.SelectAll);
         ASSERT_EQ(q.ResultFields.size(), 3u);
         EXPECT_EQ(Item(q, 0).AliasName, "Name");
         // Tells an alias taken over from the column name apart from a written one. The second
         // item, "Name AS N", has it false.
         EXPECT_TRUE(Item(q, 0).DefaultAlias);
         EXPECT_EQ(Item(q, 1).ColumnName, "Name");
         EXPECT_EQ(Item(q, 1).AliasName, "N");
         EXPECT_FALSE(Item(q, 1).DefaultAlias);
         // The source text covers the whole item, alias included.
         EXPECT_EQ(Item(q, 1).SourceText, "Name AS N");
         EXPECT_EQ(Item(q, 2).TableName, "t");
         EXPECT_EQ(Item(q, 2).ColumnName, "City");
         // An alias needs no AS; the second identifier after the column is enough.
         EXPECT_EQ(Item(q, 2).AliasName, "Miasto");
         EXPECT_FALSE(Item(q, 2).IsExpression);
         EXPECT_FALSE(q.HasCalculatedItems);
       }},
      {"SELECT ALL DISTINCT a + 1, t.*\r\n FROM t", [](Q q) {
         // ALL and DISTINCT may stand together, and DISTINCT then decides.
         EXPECT_TRUE(q.Distinct);
         EXPECT_TRUE(Item(q, 0).IsExpression);
         EXPECT_TRUE(q.HasCalculatedItems);
         EXPECT_EQ(Item(q, 0).SourceText, "a + 1");
         EXPECT_EQ(Item(q, 1).TableName, "t");
         EXPECT_EQ(Item(q, 1).ColumnName, "*");
         EXPECT_FALSE(q.SelectAll);
         // The text is kept as written, line break included.
         EXPECT_EQ(q.SqlText, "SELECT ALL DISTINCT a + 1, t.*\r\n FROM t");
       }},
      {"SELECT a x FROM t", [](Q q) {
         EXPECT_EQ(Item(q, 0).AliasName, "x");
         // A table without a correlation name of its own answers to its table name.
         EXPECT_EQ(Table(q, 0).CorrelationName, "t");
       }},
      {"SELECT a INTO Memory\\Copy FROM t", [](Q q) { EXPECT_EQ(q.TableName, "Memory\\Copy"); }},
      {"SELECT @@IDENTITY", [](Q q) {
         EXPECT_TRUE(q.SelectIdentity);
         // The form without FROM is recorded in a flag of its own and leaves no select item
         // behind.
         EXPECT_TRUE(q.ResultFields.empty());
       }},
  });
}

// An aggregate that is the whole item is stored in the item itself. Aggregates inside a larger
// expression are pulled out into AggregateFields as hidden fields, and the item becomes an
// expression over them.
TEST_F(QueryParserTest, Aggregates) {
  RunParseTable({
      {"SELECT COUNT(*) FROM t", [](Q q) {
         EXPECT_EQ(Item(q, 0).AggregateKind, akCount);
         EXPECT_EQ(Item(q, 0).ColumnName, "*");
         // COUNT(*) is no "SELECT *".
         EXPECT_FALSE(q.SelectAll);
       }},
      {"SELECT SUM(t.a), AVG(b), STDDEV(c), RUNSUM(d), MIN(e), MAX(f) FROM t", [](Q q) {
         EXPECT_EQ(Item(q, 0).AggregateKind, akSum);
         EXPECT_EQ(Item(q, 0).TableName, "t");
         EXPECT_EQ(Item(q, 0).ColumnName, "a");
         EXPECT_EQ(Item(q, 0).AliasName, "");
         // An aggregate over a plain column does not count as an expression, so the item keeps its
         // table and column name.
         EXPECT_FALSE(Item(q, 0).IsExpression);
         EXPECT_EQ(Item(q, 1).AggregateKind, akAvg);
         EXPECT_EQ(Item(q, 2).AggregateKind, akStdDev);
         EXPECT_EQ(Item(q, 3).AggregateKind, akRunSum);
         EXPECT_EQ(Item(q, 4).AggregateKind, akMin);
         EXPECT_EQ(Item(q, 5).AggregateKind, akMax);
         EXPECT_TRUE(q.HasAvg);
         EXPECT_TRUE(q.HasStdDev);
         EXPECT_TRUE(q.HasRunSum);
         EXPECT_FALSE(q.HasCalculatedItems);
         // Stays empty, since all six aggregates here are items of their own.
         EXPECT_TRUE(q.AggregateFields.empty());
       }},
      {"SELECT SUM(a * 2) total FROM t", [](Q q) {
         // The argument "a * 2" makes the item calculated. HasAggregateExpression still stays
         // false, because the aggregate is the outermost part and nothing is computed from its
         // result.
         EXPECT_TRUE(Item(q, 0).IsExpression);
         EXPECT_TRUE(q.HasCalculatedItems);
         EXPECT_FALSE(q.HasAggregateExpression);
         EXPECT_EQ(Item(q, 0).AliasName, "total");
       }},
      {"SELECT SUM(a) * 2 + COUNT(*), MAX(b) FROM t", [](Q q) {
         EXPECT_TRUE(Item(q, 0).IsExpression);
         EXPECT_TRUE(Item(q, 0).HasAggregates);
         EXPECT_TRUE(q.HasAggregateExpression);
         // SUM(a) and COUNT(*) from the first item, in written order. MAX(b) stands alone and is
         // not among them.
         ASSERT_EQ(q.AggregateFields.size(), 2u);
         EXPECT_TRUE(q.AggregateFields[0]->HiddenAggregate);
         EXPECT_EQ(q.AggregateFields[0]->AggregateKind, akSum);
         EXPECT_EQ(q.AggregateFields[0]->ColumnName, "a");
         EXPECT_EQ(q.AggregateFields[1]->AggregateKind, akCount);
         // The hidden field keeps the aggregate's own node, whose operator is the sum and not the
         // product around it.
         EXPECT_EQ(q.AggregateFields[0]->Expression->Operator, opSum);
         EXPECT_FALSE(Item(q, 1).IsExpression);
       }},
  });
}

// Tables are numbered from 1 in written order, whether a comma or a JOIN brings them in. Only a
// JOIN adds a join expression, so there can be fewer joins than further tables.
TEST_F(QueryParserTest, SourcesAndJoins) {
  RunParseTable({
      {"SELECT a FROM Customers c, Orders", [](Q q) {
         ASSERT_EQ(q.SourceTables.size(), 2u);
         EXPECT_EQ(Table(q, 0).TableName, "Customers");
         EXPECT_EQ(Table(q, 0).CorrelationName, "c");
         // No database is written here, so the name comes from the statement's default.
         EXPECT_EQ(Table(q, 0).DatabaseName, "Memory");
         EXPECT_EQ(Table(q, 0).TableNumber, 1);
         EXPECT_EQ(Table(q, 0).Line, 1u);
         // "SELECT a FROM " has 14 characters, so the table name starts at column 15.
         EXPECT_EQ(Table(q, 0).Column, 15u);
         EXPECT_EQ(Table(q, 1).CorrelationName, "Orders");
         EXPECT_EQ(Table(q, 1).TableNumber, 2);
         // A comma alone sets this flag, with no JOIN in the text.
         EXPECT_TRUE(q.HasJoins);
       }},
      {"SELECT a FROM t ORDER BY a", [](Q q) {
         // The word ORDER after the table opens the clause and is not taken for a correlation
         // name.
         EXPECT_EQ(Table(q, 0).CorrelationName, "t");
         EXPECT_FALSE(q.HasJoins);
       }},
      {"SELECT a FROM t x ORDER BY a", [](Q q) { EXPECT_EQ(Table(q, 0).CorrelationName, "x"); }},
      {"SELECT a FROM t a, t b", [](Q q) { EXPECT_EQ(q.SourceTables.size(), 2u); }},
      {"SELECT a FROM t AS [my t] EXCLUSIVE", [](Q q) {
         EXPECT_EQ(Table(q, 0).CorrelationName, "my t");
         EXPECT_TRUE(Table(q, 0).Exclusive);
       }},
      {"SELECT * FROM a JOIN b ON a.x = b.x LEFT OUTER JOIN c EXCLUSIVE ON b.y = c.y RIGHT JOIN d dd "
       "ON c.z = dd.z INNER JOIN e ON e.k = a.k",
       [](Q q) {
         // Five tables give four joins. The first table has none, so in an unbroken chain join i
         // brings in source table i + 1.
         ASSERT_EQ(q.JoinExpressions.size(), 4u);
         EXPECT_EQ(q.JoinExpressions[0]->JoinKind, jkInner);
         EXPECT_EQ(q.JoinExpressions[1]->JoinKind, jkLeftOuter);
         EXPECT_EQ(q.JoinExpressions[2]->JoinKind, jkRightOuter);
         EXPECT_EQ(q.JoinExpressions[3]->JoinKind, jkInner);
         // The same object and not a copy: what is set on the source table, such as Exclusive from
         // the text, is seen through the join as well.
         EXPECT_EQ(q.JoinExpressions[1]->Table, q.SourceTables[2].get());
         EXPECT_TRUE(q.SourceTables[2]->Exclusive);
         EXPECT_EQ(q.JoinExpressions[2]->Table->CorrelationName, "dd");
         EXPECT_EQ(q.JoinExpressions[3]->Table->TableNumber, 5);
         ASSERT_NE(q.JoinExpressions[0]->Condition, nullptr);
         EXPECT_EQ(q.JoinExpressions[0]->Condition->Operator, opEqual);
         EXPECT_TRUE(q.HasJoins);
       }},
      {"SELECT * FROM (a JOIN b ON a.x = b.x)", [](Q q) { EXPECT_EQ(q.JoinExpressions.size(), 1u); }},
      {"SELECT * FROM ((a JOIN b ON a.x = b.x) JOIN c ON c.y = b.y), d", [](Q q) {
         EXPECT_EQ(q.JoinExpressions.size(), 2u);
         // The table after the comma, d, is the fourth source and has no join expression; the
         // nested parentheses leave no trace in these counts.
         EXPECT_EQ(q.SourceTables.size(), 4u);
       }},
      // FULL right after a table is its correlation name.
      {"SELECT * FROM a FULL JOIN b ON FULL.x = b.x", [](Q q) {
         EXPECT_EQ(Table(q, 0).CorrelationName, "FULL");
         // With FULL used up as a name, the JOIN that follows is an ordinary one.
         EXPECT_EQ(q.JoinExpressions.size(), 1u);
       }},
      {"SELECT a FROM Memory\\Customers, \"/srv/dane/Orders.dat\" o", [](Q q) {
         EXPECT_EQ(Table(q, 0).DatabaseName, "Memory");
         EXPECT_EQ(Table(q, 0).TableName, "Customers");
         // A quoted path is split at its last slash, and the ".dat" ending is dropped from the
         // table name.
         EXPECT_EQ(Table(q, 1).DatabaseName, "/srv/dane");
         EXPECT_EQ(Table(q, 1).TableName, "Orders");
       }},
  });
}

// The clauses after FROM. Some fields have a companion flag because their value alone cannot say
// whether the clause was written. The last row takes 2147483647, the largest value of a signed
// 32-bit integer, as a TOP count.
TEST_F(QueryParserTest, Clauses) {
  RunParseTable({
      {"SELECT a, COUNT(*) FROM t WHERE a > 1 GROUP BY a, 2 HAVING COUNT(*) > 1 ORDER BY 1 DESC, "
       "t.a ASCENDING NOCASE TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'tajne' NOJOINOPTIMIZE "
       "JOINOPTIMIZECOSTS",
       [](Q q) {
         EXPECT_TRUE(q.HasWhere);
         ASSERT_NE(q.WhereCondition, nullptr);
         EXPECT_EQ(q.WhereCondition->Operator, opGreater);
         EXPECT_TRUE(q.HasGroupBy);
         ASSERT_EQ(q.GroupBy.size(), 2u);
         EXPECT_EQ(q.GroupBy[0]->ColumnName, "a");
         // A number in GROUP BY is the position of a select item, counted from 1, and not a
         // constant.
         EXPECT_EQ(q.GroupBy[1]->ColumnPosition, 2);
         EXPECT_TRUE(q.HasHaving);
         EXPECT_NE(q.HavingCondition, nullptr);
         ASSERT_EQ(q.OrderBy.size(), 2u);
         EXPECT_EQ(q.OrderBy[0]->ColumnPosition, 1);
         EXPECT_TRUE(q.OrderBy[0]->Descending);
         // The direction word belongs to the source text of the sort item.
         EXPECT_EQ(q.OrderBy[0]->SourceText, "1 DESC");
         EXPECT_EQ(q.OrderBy[1]->TableName, "t");
         EXPECT_FALSE(q.OrderBy[1]->Descending);
         // NOCASE follows the last item but is stored once for the whole ORDER BY.
         EXPECT_TRUE(q.OrderByNoCase);
         EXPECT_TRUE(q.HasOrderBy);
         // False because the ORDER BY was written; an IN sub-select without one has it true.
         EXPECT_FALSE(q.ImplicitOrderBy);
         EXPECT_EQ(q.Top, 10);
         // Needed beside LocaleID, because 0 is a locale that can be asked for, as here with CODE
         // 0.
         EXPECT_TRUE(q.LocaleGiven);
         EXPECT_EQ(q.LocaleID, 0u);
         EXPECT_TRUE(q.Encrypted);
         EXPECT_TRUE(q.EncryptionGiven);
         EXPECT_EQ(q.Password, "tajne");
         EXPECT_TRUE(q.NoJoinOptimize);
         EXPECT_TRUE(q.JoinOptimizeCosts);
       }},
      {"SELECT a FROM t ENCRYPTED WITH ''", [](Q q) {
         EXPECT_FALSE(q.Encrypted);
         // Records that the clause was written, while Encrypted tells whether the result is to be
         // encrypted. This row shows the two can differ.
         EXPECT_TRUE(q.EncryptionGiven);
       }},
      {"SELECT a FROM t LOCALE \"ANSI Standard\"", [](Q q) {
         EXPECT_TRUE(q.LocaleGiven);
         // The locale name leads to the same ID as CODE 0 in the first row.
         EXPECT_EQ(q.LocaleID, 0u);
       }},
      {"SELECT a FROM t LOCALE [Polish]", [](Q q) { EXPECT_EQ(q.LocaleID, 0x415u); }},
      {"SELECT a FROM t TOP 2147483647", [](Q q) { EXPECT_EQ(q.Top, 2147483647); }},
  });
}

// Nested queries are models of their own that point back to the query around them. Those of a
// predicate go into SubQueries, the members of a UNION, INTERSECT or EXCEPT chain into SetQueries
// of the first SELECT.
TEST_F(QueryParserTest, SubQueriesAndSetOperations) {
  RunParseTable({
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u) AND a NOT IN (SELECT c FROM v ORDER BY c DESC)",
       [](Q q) {
         ASSERT_EQ(q.SubQueries.size(), 2u);
         const TDataQuery& in = *q.SubQueries[0];
         EXPECT_EQ(in.SubQueryRole, srInSubSelect);
         // Compares addresses, so the parent must be this very query object.
         EXPECT_EQ(in.ParentQuery, &q);
         EXPECT_TRUE(in.RequestLive);
         // Without the parentheses around the sub-select.
         EXPECT_EQ(in.SqlText, "SELECT b FROM u");
         // An IN sub-select without an ORDER BY gets one from the parser: position 1, ascending.
         // The flag sets it apart from a written one, and HasOrderBy is true in either case.
         EXPECT_TRUE(in.ImplicitOrderBy);
         EXPECT_TRUE(in.HasOrderBy);
         ASSERT_EQ(in.OrderBy.size(), 1u);
         EXPECT_EQ(in.OrderBy[0]->ColumnPosition, 1);
         EXPECT_EQ(in.OrderBy[0]->SourceText, "1");
         EXPECT_FALSE(in.OrderBy[0]->Descending);
         const TDataQuery& notIn = *q.SubQueries[1];
         // The written ORDER BY takes the place of the default one instead of being added to it.
         EXPECT_FALSE(notIn.ImplicitOrderBy);
         EXPECT_TRUE(notIn.OrderBy[0]->Descending);
         // The predicate node holds the sub-query and its text.
         const TExpToken* in0 = q.WhereCondition->Left.get();
         // AND is the root of the condition, so its left child is the first IN predicate.
         EXPECT_EQ(in0->Operator, opInSubSelect);
         EXPECT_EQ(in0->GetArgument(1)->Query, &in);
         EXPECT_EQ(in0->GetArgument(1)->Text, "SELECT b FROM u");
       }},
      {"SELECT a FROM t TOP 5 UNION SELECT b FROM u UNION ALL (SELECT c FROM v) INTERSECT SELECT d "
       "FROM w EXCEPT ALL SELECT e FROM x ORDER BY 1 TOP 3",
       [](Q q) {
         // The chain is flat: the first SELECT holds the other four in written order, whatever
         // operators join them.
         ASSERT_EQ(q.SetQueries.size(), 4u);
         // The operation is stored with the member on its right, so the first SELECT has none.
         EXPECT_EQ(q.SetOperation, soNone);
         EXPECT_EQ(q.SetQueries[0]->SetOperation, soUnion);
         EXPECT_EQ(q.SetQueries[1]->SetOperation, soUnionAll);
         EXPECT_TRUE(q.SetQueries[1]->Parenthesised);
         EXPECT_EQ(q.SetQueries[2]->SetOperation, soIntersect);
         EXPECT_EQ(q.SetQueries[3]->SetOperation, soExceptAll);
         EXPECT_TRUE(q.SetQueries[0]->RequestLive);
         EXPECT_EQ(q.SetQueries[0]->ParentQuery, &q);
         EXPECT_EQ(q.SetQueries[0]->SqlText, "SELECT b FROM u");
         // A parenthesised set member keeps its parentheses in the text, unlike an IN sub-select.
         EXPECT_EQ(q.SetQueries[1]->SqlText, "(SELECT c FROM v)");
         // The ORDER BY and TOP after the chain are the first SELECT's; the
         // later TOP replaces the earlier one.
         EXPECT_TRUE(q.HasOrderBy);
         EXPECT_EQ(q.Top, 3);
         // The final ORDER BY follows this member in the text but is not stored with it.
         EXPECT_FALSE(q.SetQueries[3]->HasOrderBy);
       }},
      {"SELECT a FROM t UNION DISTINCT SELECT b FROM u", [](Q q) {
         // The same operation as a plain UNION; the word DISTINCT adds nothing.
         EXPECT_EQ(q.SetQueries.at(0)->SetOperation, soUnion);
       }},
      {"(SELECT a FROM t) UNION SELECT b FROM u", [](Q q) {
         EXPECT_TRUE(q.Parenthesised);
         EXPECT_EQ(q.SetQueries.size(), 1u);
         // Here the text spans the whole chain and not just the first SELECT.
         EXPECT_EQ(q.SqlText, "(SELECT a FROM t) UNION SELECT b FROM u");
       }},
      // An IN sub-select with its own chain keeps the default order only
      // until an ORDER BY is written after the chain.
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v ORDER BY 1 DESC)", [](Q q) {
         const TDataQuery& in = *q.SubQueries.at(0);
         EXPECT_EQ(in.SetQueries.size(), 1u);
         // One item and not two: the written "1 DESC" has replaced the default.
         ASSERT_EQ(in.OrderBy.size(), 1u);
         EXPECT_TRUE(in.OrderBy[0]->Descending);
         EXPECT_FALSE(in.ImplicitOrderBy);
       }},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b IN (SELECT c FROM v))", [](Q q) {
         const TDataQuery& inner = *q.SubQueries.at(0)->SubQueries.at(0);
         // The parent is the query directly around it, not the outermost statement.
         EXPECT_EQ(inner.ParentQuery, q.SubQueries[0].get());
         EXPECT_EQ(inner.SqlText, "SELECT c FROM v");
       }},
  });
}

// Columns go into UpdateFields and values into UpdateValues. With a SELECT as the source, that
// query becomes a sub-query with the role srInsertSource.
TEST_F(QueryParserTest, Insert) {
  RunParseTable({
      {"INSERT INTO t VALUES (1, 2)", [](Q q) {
         EXPECT_EQ(q.Kind, qkInsert);
         // Without a column list a single field "*" stands for the columns. The two vectors then
         // differ in length, here 1 and 2, so they must not be paired by index before the star is
         // resolved.
         ASSERT_EQ(q.UpdateFields.size(), 1u);
         EXPECT_EQ(q.UpdateFields[0]->ColumnName, "*");
         EXPECT_EQ(q.UpdateFields[0]->Expression->Name, "*");
         EXPECT_EQ(q.UpdateValues.size(), 2u);
         EXPECT_EQ(q.UpdateValues[1]->SourceText, "2");
         ASSERT_EQ(q.SourceTables.size(), 1u);
         EXPECT_EQ(Table(q, 0).TableNumber, 1);
         EXPECT_EQ(q.MaxRowCount, -1);
         EXPECT_TRUE(q.RequestLive);
       }},
      {"INSERT INTO Memory\\t AS x EXCLUSIVE (a, x.b) VALUES (?, 'a' || 'b') COMMIT INTERVAL 100 FLUSH",
       [](Q q) {
         EXPECT_EQ(Table(q, 0).CorrelationName, "x");
         EXPECT_TRUE(Table(q, 0).Exclusive);
         ASSERT_EQ(q.UpdateFields.size(), 2u);
         EXPECT_EQ(q.UpdateFields[1]->TableName, "x");
         EXPECT_EQ(q.UpdateFields[1]->ColumnName, "b");
         // The qualifier is split off into TableName but stays in the source text.
         EXPECT_EQ(q.UpdateFields[1]->SourceText, "x.b");
         EXPECT_EQ(q.UpdateValues[1]->SourceText, "'a' || 'b'");
         // Says that INTERVAL was written. FLUSH has a flag of its own, and the next row gives it
         // without an interval.
         EXPECT_TRUE(q.CommitIntervalGiven);
         EXPECT_EQ(q.CommitInterval, 100u);
         EXPECT_TRUE(q.CommitFlush);
       }},
      {"INSERT INTO t SELECT a FROM u COMMIT FLUSH", [](Q q) {
         ASSERT_EQ(q.SubQueries.size(), 1u);
         const TDataQuery& source = *q.SubQueries[0];
         EXPECT_EQ(source.SubQueryRole, srInsertSource);
         EXPECT_TRUE(source.RequestLive);
         // COMMIT after the table starts INSERT's own clause and does not become the correlation
         // name of u.
         EXPECT_EQ(source.SourceTables.at(0)->CorrelationName, "u");
         // Ends before COMMIT FLUSH, which belongs to the INSERT around it.
         EXPECT_EQ(source.SqlText, "SELECT a FROM u");
         EXPECT_TRUE(q.CommitFlush);
         EXPECT_FALSE(q.CommitIntervalGiven);
       }},
      // A set member of INSERT's source also ends its table at COMMIT.
      {"INSERT INTO t SELECT a FROM u UNION SELECT b FROM v COMMIT FLUSH", [](Q q) {
         EXPECT_EQ(q.SubQueries.at(0)->SetQueries.at(0)->SourceTables.at(0)->CorrelationName, "v");
         EXPECT_TRUE(q.CommitFlush);
       }},
      // The parenthesised source SELECT: its ")" is read with it.
      {"INSERT INTO t (SELECT a FROM u)", [](Q q) {
         // The "(" after the table name may open a column list or a SELECT. Here it is the SELECT,
         // so the field list falls back to the star.
         EXPECT_EQ(q.UpdateFields.at(0)->ColumnName, "*");
         EXPECT_EQ(q.SubQueries.at(0)->SqlText, "SELECT a FROM u");
       }},
  });
}

// The target is source table 1 in both statements, and tables from FROM or JOIN are numbered after
// it.
TEST_F(QueryParserTest, UpdateAndDelete) {
  RunParseTable({
      {"UPDATE t SET a = 1, t.b = ? + 1 WHERE c IN (SELECT d FROM u) COMMIT INTERVAL 5 NOJOINOPTIMIZE",
       [](Q q) {
         EXPECT_EQ(q.Kind, qkUpdate);
         ASSERT_EQ(q.UpdateFields.size(), 2u);
         // In UPDATE a field and its value share an index, so the two vectors must have the same
         // length.
         ASSERT_EQ(q.UpdateValues.size(), 2u);
         EXPECT_EQ(q.UpdateFields[1]->TableName, "t");
         EXPECT_EQ(q.UpdateValues[1]->SourceText, "? + 1");
         EXPECT_TRUE(q.HasWhere);
         EXPECT_EQ(q.SubQueries.size(), 1u);
         EXPECT_EQ(q.CommitInterval, 5u);
         EXPECT_TRUE(q.NoJoinOptimize);
       }},
      {"UPDATE t x EXCLUSIVE SET a = 1 FROM t x JOIN u ON x.k = u.k, v WHERE u.z = v.z", [](Q q) {
         // t, u and v: the target named again in FROM is recognised as the same table and not
         // added a second time.
         ASSERT_EQ(q.SourceTables.size(), 3u);
         EXPECT_EQ(Table(q, 0).CorrelationName, "x");
         EXPECT_TRUE(Table(q, 0).Exclusive);
         EXPECT_EQ(Table(q, 1).TableName, "u");
         EXPECT_EQ(Table(q, 1).TableNumber, 2);
         EXPECT_EQ(Table(q, 2).TableNumber, 3);
         // Just the JOIN with u; the comma before v adds a table but no join.
         EXPECT_EQ(q.JoinExpressions.size(), 1u);
       }},
      {"UPDATE t SET a = 1 FROM Memory\\t EXCLUSIVE JOIN u ON t.x = u.x", [](Q q) {
         // "Memory\t" and "t" count as one table, because the database left out in UPDATE is the
         // default, Memory.
         EXPECT_EQ(q.SourceTables.size(), 2u);
         // EXCLUSIVE was written at the second mention, in FROM, and still reaches the target.
         EXPECT_TRUE(Table(q, 0).Exclusive);
       }},
      {"DELETE FROM t a JOIN u ON a.x = u.x WHERE u.y = 1 COMMIT FLUSH JOINOPTIMIZECOSTS", [](Q q) {
         EXPECT_EQ(q.Kind, qkDelete);
         ASSERT_EQ(q.SourceTables.size(), 2u);
         EXPECT_EQ(Table(q, 0).CorrelationName, "a");
         // The joined table follows the target, which holds number 1.
         EXPECT_EQ(Table(q, 1).TableNumber, 2);
         EXPECT_TRUE(q.HasJoins);
         EXPECT_TRUE(q.CommitFlush);
         EXPECT_TRUE(q.JoinOptimizeCosts);
       }},
      {"DELETE FROM t COMMIT INTERVAL 4294967295", [](Q q) {
         // As in INSERT, COMMIT right after the table is not read as a correlation name.
         EXPECT_EQ(Table(q, 0).CorrelationName, "t");
         // The largest unsigned 32-bit value, which a signed field could not hold.
         EXPECT_EQ(q.CommitInterval, 4294967295u);
       }},
  });
}

// The parser stops at the first ";". The stored text ends before it, and what comes after has no
// influence, not even an unterminated string or comment.
TEST_F(QueryParserTest, OneStatementIsRead) {
  TQueryStatement& statement = Prepared("SELECT a FROM t; DROP TABLE t");
  EXPECT_EQ(statement.Kind(), qkSelect);
  EXPECT_EQ(statement.Query().SqlText, "SELECT a FROM t");
  // What follows the ";" is not even scanned.
  EXPECT_EQ(Prepared("SELECT a FROM t; 'unterminated /*").Kind(), qkSelect);
  // A comment after the statement does not count as a second statement.
  EXPECT_EQ(Prepared("ROLLBACK -- done").Kind(), qkRollback);
}

// A parse error names the statement by its keywords in upper case, however they were written, and
// gives the line and column at which the parser stopped.
TEST_F(QueryParserTest, ContextOfLaterErrorsNamesTheStatementKeywords) {
  // The text has 21 characters, so column 22 is the place just after WHERE where an expression had
  // to start.
  EXPECT_EQ(ErrorText("select * from t where"),
            "SQL parsing error - Missing expression in SELECT SQL statement at line 1, column 22");
  // The two blanks between CREATE and TABLE are part of the expected message. The column starts
  // again after the line break: "  Table t" has 9 characters, which gives column 10.
  EXPECT_EQ(ErrorText("Create\r\n  Table t"),
            "SQL parsing error - Missing ( in CREATE  TABLE SQL statement at line 2, column 10");
  // A sub-select sets the context for the rest of the text.
  EXPECT_EQ(ErrorText("DELETE FROM t WHERE a IN (select b from u) x"),
            "SQL parsing error - Expected end of statement but instead found x in SELECT SQL statement "
            "at line 1, column 44");
}

}  // namespace
}  // namespace orvane::statement_tests
