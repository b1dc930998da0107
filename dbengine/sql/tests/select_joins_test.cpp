// Joins: which tables a condition reads, the split of JOIN conditions, join
// conditions taken out of WHERE, the join clauses' errors, and the rows a
// join tree yields (inner, left and right outer, odometer order, the driver
// table), with outer values that keep their true comparison outcome.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/tests/select_fixture.h"
#include "dbengine/tables/index_condition.h"

namespace orvane::select_tests {
namespace {

class SelectJoinsTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    CreateJoinTables();
  }

  // A statement parsed with its tables opened and Condition verified: the
  // state in which the planner attributes conditions.
  TDataQuery& Bound(std::string_view Sql) {
    TQueryStatement& statement = NewStatement();
    statement.Parse(Sql);
    TDataQuery& query = statement.Query();
    query.OpenSourceTables();
    query.VerifyCondition(query.WhereCondition.get(), true);
    return query;
  }

  // The joins of a prepared statement as "from>to kind: condition" and the
  // tables' record conditions as "to record: condition".
  static std::vector<std::string> JoinsOf(const TDataQuery& Query) {
    std::vector<std::string> joins;
    for (const auto& table : Query.SourceTables) {
      for (const auto& join : table->Joins) {
        joins.push_back(table->CorrelationName + ">" + join->ToTable->CorrelationName + " " +
                        std::to_string(join->JoinKind) + ": " + ExpressionToText(join->Condition.get()));
      }
      if (table->RecordCondition != nullptr) {
        joins.push_back(table->CorrelationName + " record: " + ExpressionToText(table->RecordCondition.get()));
      }
    }
    return joins;
  }
};

TEST_F(SelectJoinsTest, TablesOfConditionNamesTheTablesAConditionReads) {
  struct TCase {
    std::string_view Where;
    std::string Names;
    bool Mixed;
  };
  const std::vector<TCase> cases = {
      {"a.x = 1", "a", false},
      {"1 = 1", "", false},
      {"a.x = b.x", "a;b", false},
      {"b.x = a.x", "b;a", false},
      {"NOT (a.x = b.y)", "a;b", false},
      {"a.x = 1 AND a.y = 2", "a", false},
      {"a.x = 1 AND b.y = 2", "a;b", true},
      {"a.x + b.x = 1", "a;b", true},
      {"a.x IN (1, 2)", "a", false},
      {"a.x BETWEEN b.x AND 3", "a;b", true},
      {"UPPER(CAST(a.x AS VARCHAR(5))) = 'Q'", "a", false},
      {"a.x IN (SELECT x FROM c)", "", true},
      {"a.x = b.x AND b.y = c.y", "a;b", true},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Where));
    TDataQuery& query = Bound("SELECT * FROM a, b, c WHERE " + std::string(row.Where));
    std::string names;
    const bool mixed = query.TablesOfCondition(query.WhereCondition.get(), names);
    EXPECT_EQ(mixed, row.Mixed);
    if (!row.Mixed) {
      EXPECT_EQ(names, row.Names);
    }
  }
}

TEST_F(SelectJoinsTest, MergeTableNamesComparesNameSets) {
  struct TCase {
    std::string A, B, Result;
    bool Differ;
  };
  const std::vector<TCase> cases = {
      {"", "", "", false},     {"a", "", "a", false},         {"", "b", "b", false},
      {"a", "A", "a", false},  {"a", "b", "a;b", true},        {"a;b", "B;a", "a;b", false},
      {"a;b", "a;c", "", true}, {"a;b;c", "c;a", "a;b;c", false}, {"a", "b;c", "", true},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.A + " + " + row.B);
    std::string result;
    EXPECT_EQ(TDataQuery::MergeTableNames(row.A, row.B, 255, result), row.Differ);
    EXPECT_EQ(result, row.Result);
  }
}

TEST_F(SelectJoinsTest, JoinConditionsAreSplitAndTakenOutOfWhere) {
  struct TCase {
    std::string_view Sql;
    std::vector<std::string> Joins;
    std::string Where;
    std::string Scan;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM a INNER JOIN b ON a.x = b.x", {"a>b 1: a.x = b.x"}, "", ""},
      {"SELECT * FROM a INNER JOIN b ON b.x = a.x", {"a>b 1: a.x = b.x"}, "", ""},
      {"SELECT * FROM a INNER JOIN b ON a.x = b.x AND b.y = 5", {"a>b 1: a.x = b.x"}, "b.y = 5", ""},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.y = 5", {"a>b 2: a.x = b.x AND b.y = 5"}, "", ""},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND 5 < b.y", {"a>b 2: a.x = b.x AND b.y > 5"}, "", ""},
      {"SELECT * FROM a INNER JOIN c ON a.x = c.x INNER JOIN b ON a.x = b.x OR a.y = c.y",
       {"a>c 1: a.x = c.x", "a>b 1: ", "b record: a.x = b.x OR a.y = c.y"}, "", ""},
      {"SELECT * FROM a INNER JOIN c ON a.x = c.x INNER JOIN b ON NOT (a.x = b.x AND c.y = 1)",
       {"a>c 1: a.x = c.x", "a>b 1: ", "b record: NOT a.x = b.x AND c.y = 1"}, "", ""},
      {"SELECT * FROM a, b WHERE a.x = b.x", {"a>b 1: a.x = b.x"}, "", ""},
      {"SELECT * FROM a, b WHERE b.x = a.x AND a.y > 1", {"a>b 1: a.x = b.x"}, "a.y > 1", ""},
      {"SELECT * FROM a, b WHERE a.x = b.x + 1", {"a>b 0: "}, "", "a.x = b.x + 1"},
      {"SELECT * FROM a, b WHERE a.x = 1 OR b.x = 1", {"a>b 0: "}, "", "a.x = 1 OR b.x = 1"},
      {"SELECT * FROM a, b WHERE 2 < a.x", {"a>b 0: "}, "a.x > 2", ""},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE a.y = b.y",
       {"a>b 2: a.x = b.x"}, "", "a.y = b.y"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    TQueryStatement& statement = NewStatement();
    statement.Prepare(row.Sql);
    const TDataQuery& query = statement.Query();
    EXPECT_EQ(JoinsOf(query), row.Joins);
    EXPECT_EQ(ExpressionToText(query.WhereCondition.get()), row.Where);
    EXPECT_EQ(ExpressionToText(query.ScanExpression.get()), row.Scan);
  }
}

TEST_F(SelectJoinsTest, JoinClausesThatNameNoEarlierTableAreRefused) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"SELECT * FROM a INNER JOIN b ON b.x = 1",
       "SQL parsing error - JOIN clause expression for table b is invalid in SELECT SQL statement at line 1, "
       "column 39"},
      {"SELECT * FROM a INNER JOIN b ON a.x = c.x INNER JOIN c ON c.y = b.y",
       "SQL parsing error - Table correlation name b in JOIN clause expression is invalid in SELECT SQL "
       "statement at line 1, column 39"},
      {"SELECT * FROM a INNER JOIN b ON a.x = b.x INNER JOIN b ON a.y = b.y",
       "SQL parsing error - Duplicate table or table correlation name b in SELECT SQL statement at line 1, "
       "column 28"},
  };
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(std::string(sql));
    EXPECT_EQ(PrepareError(sql), message);
  }
}

TEST_F(SelectJoinsTest, JoinTreesYieldTheirRows) {
  struct TCase {
    std::string_view Sql;
    std::vector<std::string> Rows;  // as a multiset
  };
  const std::vector<TCase> cases = {
      {"SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x", {"1|100", "1|101", "3|300"}},
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x", {"1|100", "1|101", "2|NULL", "3|300"}},
      {"SELECT a.x, b.y FROM a RIGHT OUTER JOIN b ON a.x = b.x", {"1|100", "1|101", "3|300", "NULL|400"}},
      {"SELECT a.x, b.y FROM b LEFT OUTER JOIN a ON a.x = b.x", {"1|100", "1|101", "3|300", "NULL|400"}},
      {"SELECT a.x, b.y FROM a, b WHERE a.x = b.x AND b.y > 100", {"1|101", "3|300"}},
      {"SELECT a.x, b.y FROM a, b WHERE a.x < b.x", {"1|300", "1|400", "2|300", "2|400", "3|400"}},
      {"SELECT a.x, b.y FROM a, b WHERE a.y * 10 = b.y", {"1|100", "3|300"}},
      {"SELECT a.x, c.y FROM a, c", {"1|7", "1|8", "2|7", "2|8", "3|7", "3|8"}},
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.y > 100", {"1|101", "2|NULL", "3|300"}},
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x WHERE b.y > 100", {"1|101", "3|300"}},
      {"SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON a.x = c.x",
       {"1|100|7", "1|101|7"}},
      {"SELECT a.x, b.y, c.y FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.x = c.x",
       {"1|100|7", "1|101|7", "2|NULL|8", "3|300|NULL"}},
      {"SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON a.x = c.x AND a.y * 10 = b.y",
       {"1|100|7"}},
      {"SELECT a.x FROM a WHERE a.x IN (SELECT x FROM b)", {"1", "3"}},
      {"SELECT a.x FROM a WHERE a.x NOT IN (SELECT x FROM b WHERE y > 100)", {"2"}},
      {"SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x WHERE b.x IN (SELECT x FROM c)", {"1|100", "1|101"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(AsSet(Select(row.Sql)), AsSet(row.Rows));
    const std::string fixed = std::string(row.Sql) + " NOJOINOPTIMIZE";
    EXPECT_EQ(AsSet(Select(fixed)), AsSet(row.Rows));
  }
}

TEST_F(SelectJoinsTest, JoinedRowsComeInOdometerOrder) {
  // a drives; b and c are joined from it: c turns fastest, then b.
  EXPECT_EQ(Select("SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON a.x <> c.x "
                   "NOJOINOPTIMIZE"),
            (std::vector<std::string>{"1|100|8", "1|101|8", "3|300|7", "3|300|8"}));
  EXPECT_EQ(Select("SELECT a.x, c.y FROM a, c NOJOINOPTIMIZE"),
            (std::vector<std::string>{"1|7", "1|8", "2|7", "2|8", "3|7", "3|8"}));
}

TEST_F(SelectJoinsTest, DeletedRecordsAreNeverJoined) {
  TFilteredCursor cursor(Folder);
  cursor.SetTableName("b");
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  cursor.DeleteRecord(record.data(), false);
  EXPECT_EQ(AsSet(Select("SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x")),
            AsSet({"1|101", "3|300"}));
}

TEST_F(SelectJoinsTest, OuterValuesThatAConversionWouldChangeFindNoMatch) {
  CreateTable("f", {{"v", dtFloat}}, {{3.9}, {3.0}, {-1.5}});
  CreateTable("i", {{"n", dtInteger}}, {{std::int64_t{3}}, {std::int64_t{-1}}, {std::int64_t{-2}}});
  CreateTable("s", {{"n", dtSmallInt}}, {{std::int64_t{32767}}, {std::int64_t{1}}});
  CreateTable("big", {{"n", dtInteger}}, {{std::int64_t{100000}}, {std::int64_t{1}}});
  struct TCase {
    std::string_view Sql;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {"SELECT f.v, i.n FROM f INNER JOIN i ON f.v = i.n", {"3|3"}},
      {"SELECT f.v, i.n FROM f INNER JOIN i ON i.n = f.v", {"3|3"}},
      {"SELECT f.v, i.n FROM i INNER JOIN f ON f.v = i.n", {"3|3"}},
      {"SELECT f.v, i.n FROM f INNER JOIN i ON i.n < f.v", {"3.9|3", "3.9|-1", "3.9|-2", "3|-1", "3|-2", "-1.5|-2"}},
      {"SELECT f.v, i.n FROM f INNER JOIN i ON i.n > f.v", {"-1.5|-1", "-1.5|3"}},
      {"SELECT s.n, big.n FROM big INNER JOIN s ON s.n = big.n", {"1|1"}},
      {"SELECT s.n, big.n FROM big INNER JOIN s ON s.n < big.n", {"32767|100000", "1|100000"}},
      {"SELECT s.n, big.n FROM big INNER JOIN s ON s.n >= big.n", {"1|1", "32767|1"}},
      {"SELECT big.n FROM big WHERE big.n IN (SELECT n FROM s)", {"1"}},
      {"SELECT f.v FROM f WHERE f.v IN (SELECT n FROM i)", {"3"}},
      {"SELECT f.v FROM f WHERE f.v NOT IN (SELECT n FROM i)", {"3.9", "-1.5"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(AsSet(Select(row.Sql)), AsSet(row.Rows));
    EXPECT_EQ(AsSet(Select(std::string(row.Sql) + " NOJOINOPTIMIZE")), AsSet(row.Rows));
  }
}

// A join into an indexed column finds each outer row's candidates through
// the index; an outer value the index cannot take as it is (a fraction
// against integers) is tested against every record of the joined table.
TEST_F(SelectJoinsTest, IndexedJoinsFindTheSameRowsForEveryOuterValue) {
  CreateTable("f", {{"v", dtFloat}}, {{3.0}, {3.9}, {-1.5}, {1.0}, {kNull}});
  CreateTable("i", {{"n", dtInteger}, {"m", dtInteger}},
              {{std::int64_t{3}, std::int64_t{30}},
               {std::int64_t{-1}, std::int64_t{10}},
               {std::int64_t{1}, std::int64_t{11}},
               {std::int64_t{1}, std::int64_t{12}},
               {kNull, std::int64_t{99}},
               {std::int64_t{5}, std::int64_t{50}}},
              {{"ByN", {1}, false}});
  struct TCase {
    std::string_view Sql;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {"SELECT f.v, i.m FROM f INNER JOIN i ON i.n = f.v", {"3|30", "1|11", "1|12", "NULL|99"}},
      {"SELECT f.v, i.m FROM f LEFT OUTER JOIN i ON i.n = f.v",
       {"3.9|NULL", "3|30", "-1.5|NULL", "1|11", "1|12", "NULL|99"}},
      {"SELECT f.v, i.m FROM f INNER JOIN i ON i.n = f.v AND i.m > 11", {"3|30", "1|12", "NULL|99"}},
      {"SELECT f.v, i.m FROM f INNER JOIN i ON i.n = f.v WHERE i.m < 12", {"1|11"}},
      {"SELECT f.v, i.m FROM f INNER JOIN i ON i.n > f.v WHERE f.v > 2", {"3.9|50", "3|50"}},
      {"SELECT f.v, i.m FROM f INNER JOIN i ON i.n BETWEEN f.v AND f.v + 2 WHERE f.v > 0",
       {"3.9|50", "3|30", "3|50", "1|30", "1|11", "1|12"}},
      {"SELECT f.v, i.m FROM f INNER JOIN i ON i.n = f.v - 1 WHERE f.v > 0", {}},
      {"SELECT f.v, i.m FROM f INNER JOIN i ON i.n + 0 = f.v", {"3|30", "1|11", "1|12", "NULL|99"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(AsSet(Select(row.Sql)), AsSet(row.Rows));
    EXPECT_EQ(AsSet(Select(std::string(row.Sql) + " NOJOINOPTIMIZE")), AsSet(row.Rows));
  }
}

// After enough outer rows a join seeks the joined table's equal keys in a
// map of its index instead of descending it: the rows stay those of a join
// that reads no index (k.n + 0), and an outer value's matches come in the
// same order whether they came from a descent (the first outer rows) or
// from the map.  Missing, duplicate and NULL keys, deleted records, LEFT
// JOIN without a match and the session's own uncommitted edits.
TEST_F(SelectJoinsTest, JoinsThroughAMapOfKeysEqualTheRowByRowJoin) {
  std::vector<std::vector<TCell>> inner;
  for (std::int64_t m = 0; m < 120; ++m) {
    const TCell n = m < 90 ? TCell{(m * 7) % 40} : m < 95 ? TCell{kNull} : TCell{m};
    inner.push_back({n, m});
  }
  CreateTable("k", {{"n", dtInteger}, {"m", dtInteger}}, inner, {{"ByN", {1}, false}});
  std::vector<std::vector<TCell>> outer;
  for (std::int64_t id = 1; id <= 160; ++id) outer.push_back({id, id % 30 == 0 ? TCell{kNull} : TCell{(id * 13) % 70}});
  CreateTable("o", {{"id", dtInteger}, {"v", dtInteger}}, outer);
  std::string deleted;
  for (int m = 3; m < 120; m += 11) deleted += (deleted.empty() ? "" : ", ") + std::to_string(m);
  Change("DELETE FROM k WHERE m IN (" + deleted + ")");

  const std::vector<std::string> joins = {
      "SELECT o.id, o.v, k.m FROM o INNER JOIN k ON k.n = o.v",
      "SELECT o.id, o.v, k.m FROM o LEFT OUTER JOIN k ON k.n = o.v",
      "SELECT o.id, o.v, k.m FROM o INNER JOIN k ON k.n = o.v AND k.m > 40",
      "SELECT o.id, o.v, k.m FROM o LEFT OUTER JOIN k ON o.v = k.n WHERE o.id > 10",
  };
  const auto check = [&](const std::string& State) {
    for (const std::string& join : joins) {
      SCOPED_TRACE(State + ": " + join);
      const std::vector<std::string> rows = Select(join + " NOJOINOPTIMIZE");
      std::string unindexed = join;
      const std::size_t at = unindexed.find("k.n");
      unindexed.replace(at, 3, "k.n + 0");
      EXPECT_EQ(AsSet(rows), AsSet(Select(unindexed + " NOJOINOPTIMIZE")));
      // Each outer value's matches, as one text per outer row, equal at every
      // outer row that holds the value.
      std::map<std::string, std::string> matchesOfId;
      std::map<std::string, std::string> valueOfId;
      for (const std::string& row : rows) {
        const std::size_t first = row.find('|');
        const std::size_t second = row.find('|', first + 1);
        const std::string id = row.substr(0, first);
        valueOfId[id] = row.substr(first + 1, second - first - 1);
        matchesOfId[id] += row.substr(second) + ";";
      }
      std::map<std::string, std::string> matchesOfValue;
      for (const auto& [id, matches] : matchesOfId) {
        const auto [known, added] = matchesOfValue.emplace(valueOfId[id], matches);
        EXPECT_EQ(known->second, matches) << "outer row " << id;
      }
      EXPECT_GT(matchesOfValue.size(), 20u);
    }
  };
  check("committed");
  Change("START TRANSACTION");
  Change("UPDATE k SET n = 5 WHERE m = 91");
  Change("UPDATE k SET n = 99 WHERE m = 7");
  Change("INSERT INTO k (n, m) VALUES (13, 1000)");
  Change("DELETE FROM k WHERE m = 1");
  check("own uncommitted edits");
  Change("ROLLBACK");
  check("rolled back");
}

// A join seeking an integer column's equal keys with an outer value of the
// column's own type takes the records found as passing its filter; every
// other seek tests them.  Each case's rows equal those of the join that
// reads no index (q.n + 0): a fraction against integers, a value a smaller
// type cannot hold, a text through a case-insensitive index, NULL keys, an
// ordering comparison, a second term on the joined table alone or on both
// tables, a LEFT JOIN without a match, deleted records and the session's own
// uncommitted edits.
TEST_F(SelectJoinsTest, ASeekTakesItsRecordsAsPassingOnlyWhereItsKeysEqualTheValue) {
  CreateTable("q", {{"n", dtInteger}, {"m", dtInteger}, {"t", dtString, 8}, {"w", dtSmallInt}},
              {{std::int64_t{3}, std::int64_t{30}, std::string("abc"), std::int64_t{3}},
               {std::int64_t{3}, std::int64_t{31}, std::string("ABC"), std::int64_t{32767}},
               {std::int64_t{1}, std::int64_t{10}, std::string("x"), std::int64_t{1}},
               {kNull, std::int64_t{99}, std::string("y"), kNull},
               {std::int64_t{7}, std::int64_t{70}, std::string("Abc"), std::int64_t{7}}},
              {{"ByN", {1}, false}, {"ByT", {3}, false, true}, {"ByW", {4}, false}});
  CreateTable("p", {{"id", dtInteger}, {"v", dtInteger}, {"f", dtFloat}, {"t", dtString, 8}},
              {{std::int64_t{1}, std::int64_t{3}, 3.9, std::string("abc")},
               {std::int64_t{2}, std::int64_t{1}, 3.0, std::string("x")},
               {std::int64_t{3}, kNull, 1.0, std::string("Abc")},
               {std::int64_t{4}, std::int64_t{5}, 7.0, std::string("zz")},
               {std::int64_t{5}, std::int64_t{100000}, 100000.0, std::string("y")}});
  struct TCase {
    std::string_view Sql;
    std::string_view Rows;  // committed, as a multiset
  };
  const std::vector<TCase> cases = {
      {"SELECT p.id, q.m FROM p INNER JOIN q ON q.n = p.v", "1|30 1|31 2|10 3|99"},
      {"SELECT p.id, q.m FROM p LEFT OUTER JOIN q ON q.n = p.v", "1|30 1|31 2|10 3|99 4|NULL 5|NULL"},
      {"SELECT p.id, q.m FROM p INNER JOIN q ON q.n = p.f", "2|30 2|31 3|10 4|70"},
      {"SELECT p.id, q.m FROM p INNER JOIN q ON q.w = p.v", "1|30 2|10 3|99"},
      {"SELECT p.id, q.m FROM p INNER JOIN q ON q.t = p.t", "1|30 2|10 3|70 5|99"},
      {"SELECT p.id, q.m FROM p INNER JOIN q ON q.n < p.v", "1|10 4|10 4|30 4|31 5|10 5|30 5|31 5|70"},
      {"SELECT p.id, q.m FROM p INNER JOIN q ON q.n = p.v AND q.m > 30", "1|31 3|99"},
      {"SELECT p.id, q.m FROM p INNER JOIN q ON q.n = p.v AND q.m > p.id * 30", "1|31 3|99"},
      {"SELECT p.id, q.m FROM p LEFT OUTER JOIN q ON q.n = p.v WHERE p.id > 1", "2|10 3|99 4|NULL 5|NULL"},
  };
  const auto check = [&](const std::string& State, bool Committed) {
    for (const TCase& row : cases) {
      SCOPED_TRACE(State + ": " + std::string(row.Sql));
      const std::vector<std::string> rows = Select(std::string(row.Sql) + " NOJOINOPTIMIZE");
      std::string unindexed(row.Sql);
      const std::size_t at = unindexed.find(" q.") + 1;
      if (unindexed.compare(at, 3, "q.t") != 0) unindexed.insert(at + 3, " + 0");
      if (unindexed != row.Sql) {
        EXPECT_EQ(AsSet(rows), AsSet(Select(unindexed + " NOJOINOPTIMIZE")));
      }
      if (!Committed) continue;
      std::vector<std::string> expected;
      for (std::size_t from = 0; from < row.Rows.size();) {
        const std::size_t end = std::min(row.Rows.find(' ', from), row.Rows.size());
        expected.emplace_back(row.Rows.substr(from, end - from));
        from = end + 1;
      }
      EXPECT_EQ(AsSet(rows), AsSet(expected));
    }
  };
  check("committed", true);
  Change("DELETE FROM q WHERE m = 31");
  check("deleted", false);
  Change("START TRANSACTION");
  Change("UPDATE q SET n = 5 WHERE m = 10");
  Change("INSERT INTO q (n, m, t, w) VALUES (1, 11, 'x', 1)");
  Change("DELETE FROM q WHERE m = 30");
  check("own uncommitted edits", false);
  Change("ROLLBACK");
}

// A prepared join seeks through the index of its joined column, chosen in
// each run among several: run again after the table changed, its rows are
// the table's as it is then.
TEST_F(SelectJoinsTest, APreparedJoinSeeksThroughTheIndexOfItsColumnInEveryRun) {
  CreateTable("k", {{"m", dtInteger}, {"n", dtInteger}},
              {{std::int64_t{30}, std::int64_t{3}}, {std::int64_t{10}, std::int64_t{1}},
               {std::int64_t{31}, std::int64_t{3}}, {std::int64_t{99}, kNull}, {std::int64_t{2}, std::int64_t{20}}},
              {{"ByM", {1}, false}, {"ByMN", {1, 2}, false}, {"ByN", {2}, false}});
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT a.x, k.m FROM a INNER JOIN k ON k.n = a.x");
  const auto run = [&] {
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result));
    return result != nullptr ? AsSet(RowsOf(*result)) : AsSet({});
  };
  EXPECT_EQ(run(), AsSet({"1|10", "3|30", "3|31"}));
  Change("INSERT INTO k (m, n) VALUES (20, 2)");
  Change("DELETE FROM k WHERE m = 30");
  EXPECT_EQ(run(), AsSet({"1|10", "2|20", "3|31"}));
}

// A join over enough outer rows that its seeks ask the map of equal keys:
// whatever the spread of the joined keys (close together across zero, at a
// type's limits, with NULL keys), the rows are those where the keys equal
// the outer values, a NULL key meeting a NULL value as the joins compare.
TEST_F(SelectJoinsTest, AJoinThroughTheMapOfEqualKeysFindsTheRowsOfEverySpreadOfKeys) {
  struct TCase {
    std::string Name;
    std::uint8_t Type;
    std::vector<TCell> Keys;
  };
  const auto keys = [](std::initializer_list<std::int64_t> Values) {
    return std::vector<TCell>(Values.begin(), Values.end());
  };
  const std::vector<TCase> cases = {
      {"integers across zero", dtInteger, keys({-3, -2, -2, -1, 0, 1, 1, 1, 3})},
      {"integers at the limits", dtInteger, keys({-2147483647 - 1, -1, 0, 2147483647, 2147483647})},
      {"integers with NULL keys", dtInteger, {kNull, std::int64_t{4}, kNull, std::int64_t{5}, std::int64_t{5}}},
      {"small integers across zero", dtSmallInt, keys({-2, -1, -1, 0, 2})},
      {"small integers at the limits", dtSmallInt, keys({-32768, -32767, 32766, 32767, 32767})},
      {"large integers past 32 bits with NULL keys", dtLargeInt,
       {std::int64_t{-5000000000}, kNull, std::int64_t{-1}, std::int64_t{4294967296}, std::int64_t{4294967296}}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    std::vector<std::vector<TCell>> inner;
    std::vector<std::int64_t> probes;
    for (std::size_t i = 0; i < row.Keys.size(); ++i) {
      inner.push_back({std::int64_t(i + 1), row.Keys[i]});
      if (const auto* key = std::get_if<std::int64_t>(&row.Keys[i])) {
        for (const std::int64_t near : {*key - 1, *key, *key + 1}) probes.push_back(near);
      }
    }
    const std::int64_t limit = row.Type == dtSmallInt ? 32767 : row.Type == dtInteger ? 2147483647 : 1LL << 40;
    std::erase_if(probes, [&](std::int64_t V) { return V < -limit - 1 || V > limit; });
    // Outer rows past the seeks before the map, each value many times, and NULLs.
    std::vector<std::vector<TCell>> outer;
    std::multiset<std::string> expected;
    for (std::int64_t id = 1; id <= 400; ++id) {
      const std::size_t pick = static_cast<std::size_t>(id) % (probes.size() + 1);
      const TCell value = pick == probes.size() ? kNull : TCell{probes[pick]};
      outer.push_back({id, value});
      for (const auto& record : inner) {
        if (record[1] == value) {
          expected.insert(std::to_string(id) + "|" + std::to_string(std::get<std::int64_t>(record[0])));
        }
      }
    }
    const std::string suffix = std::to_string(&row - cases.data());
    CreateTable("o" + suffix, {{"id", dtInteger}, {"v", row.Type}}, outer);
    CreateTable("k" + suffix, {{"id", dtInteger}, {"n", row.Type}}, inner, {{"ByN", {2}, false}});
    const std::string join = "SELECT o.id, k.id FROM o" + suffix + " o INNER JOIN k" + suffix + " k ON k.n = o.v";
    EXPECT_EQ(AsSet(Select(join + " NOJOINOPTIMIZE")), expected);
  }
}

// The cursor's map of equal keys answers as the index does, and a change
// of the table made after the map (another cursor's append and delete)
// shows in the next seek.
TEST_F(SelectJoinsTest, AMapOfEqualKeysFollowsChangesToTheTable) {
  CreateTable("k", {{"n", dtInteger}, {"m", dtInteger}},
              {{std::int64_t{5}, std::int64_t{1}}, {std::int64_t{2}, std::int64_t{2}},
               {std::int64_t{5}, std::int64_t{3}}, {kNull, std::int64_t{4}}},
              {{"ByN", {1}, false}});
  TFilteredCursor seeker(Folder);
  seeker.SetTableName("k");
  seeker.OpenCursor();
  TFilter* filter = seeker.AddFilter("n = 5", {});
  TIndexCondition condition;
  ASSERT_TRUE(AnalyseIndexCondition(*filter->Expression(), condition));
  const auto seek = [&] {
    std::vector<std::int32_t> slots;
    EXPECT_TRUE(seeker.SeekSlots(condition, slots));
    return slots;
  };
  const std::vector<std::int32_t> descended = seek();
  EXPECT_EQ(descended, (std::vector<std::int32_t>{1, 3}));
  seeker.KeepEqualKeyMap(true);
  EXPECT_EQ(seek(), descended);

  TFilteredCursor writer(Folder);
  writer.SetTableName("k");
  writer.OpenCursor();
  std::vector<std::uint8_t> record(writer.GetRecordSize(), 0);
  writer.InitRecord(record.data());
  Put(writer, 1, record.data(), std::int64_t{5});
  Put(writer, 2, record.data(), std::int64_t{5});
  writer.AppendRecord(record.data());
  EXPECT_EQ(seek(), (std::vector<std::int32_t>{1, 3, 5}));
  writer.SetToBegin();
  ASSERT_EQ(writer.GetNextRecord(record.data()), 0);
  writer.DeleteRecord(record.data(), false);
  EXPECT_EQ(seek(), (std::vector<std::int32_t>{3, 5}));
  seeker.DropFilter(filter);
}

// Seeks through the map of equal keys, each hinted kSeekAhead hints ahead
// as a join hints them, find the records of their own value: where the
// hint was for the same value, for another value, missing, or made before
// another cursor appended a record of the value.
TEST_F(SelectJoinsTest, HintedSeeksFindTheRecordsOfTheirOwnValue) {
  constexpr int kValues = 12;
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t m = 0; m < 40; ++m) rows.push_back({m % 9 == 4 ? TCell{kNull} : TCell{(m * 5) % kValues}, m});
  CreateTable("k", {{"n", dtInteger}, {"m", dtInteger}}, rows, {{"ByN", {1}, false}});
  TFilteredCursor seeker(Folder);
  seeker.SetTableName("k");
  seeker.OpenCursor();
  // The condition of each value 0 .. kValues (kValues has no record).
  std::vector<TFilter*> filters;
  std::vector<TIndexCondition> conditions(kValues + 1);
  for (int v = 0; v <= kValues; ++v) {
    filters.push_back(seeker.AddFilter("n = " + std::to_string(v), {}));
    ASSERT_TRUE(AnalyseIndexCondition(*filters.back()->Expression(), conditions[static_cast<std::size_t>(v)]));
  }
  const auto expected = [&](int Value) {
    std::vector<std::int32_t> slots;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i][0] == TCell{std::int64_t{Value}}) slots.push_back(static_cast<std::int32_t>(i + 1));
    }
    return slots;
  };
  std::vector<std::int32_t> slots;
  ASSERT_TRUE(seeker.SeekSlots(conditions[0], slots));
  seeker.KeepEqualKeyMap(true);

  struct TCase {
    std::string Name;
    // The value hinted before seek i, or -1 for no hint.
    std::function<int(int Seek, int Value)> Hint;
  };
  const std::vector<TCase> cases = {
      {"hinted with their own value", [](int, int Value) { return Value; }},
      {"hinted with another value", [](int, int Value) { return (Value + 1) % (kValues + 1); }},
      {"every third hint missing", [](int Seek, int Value) { return Seek % 3 == 0 ? -1 : Value; }},
      {"every third hint for another value", [](int Seek, int Value) { return Seek % 3 == 0 ? kValues : Value; }},
  };
  constexpr int kAhead = static_cast<int>(TFilteredCursor::kSeekAhead);
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    seeker.KeepEqualKeyMap(true);
    const auto valueOf = [](int Seek) { return (Seek * 7) % (kValues + 1); };
    for (int seek = 0; seek < 6 * kAhead; ++seek) {
      if (const int hinted = row.Hint(seek, valueOf(seek + kAhead)); hinted >= 0) {
        seeker.PrefetchSeek(conditions[static_cast<std::size_t>(hinted)]);
      }
      if (seek == 4 * kAhead && &row == &cases.back()) {
        // Another cursor's record of a value whose seek was hinted already.
        TFilteredCursor writer(Folder);
        writer.SetTableName("k");
        writer.OpenCursor();
        std::vector<std::uint8_t> record(writer.GetRecordSize(), 0);
        writer.InitRecord(record.data());
        const int value = valueOf(seek + 1);
        Put(writer, 1, record.data(), std::int64_t{value});
        Put(writer, 2, record.data(), std::int64_t{100});
        writer.AppendRecord(record.data());
        rows.push_back({std::int64_t{value}, std::int64_t{100}});
      }
      const int value = valueOf(seek);
      ASSERT_TRUE(seeker.SeekSlots(conditions[static_cast<std::size_t>(value)], slots));
      EXPECT_EQ(slots, expected(value)) << "seek " << seek << " of " << value;
    }
  }
  for (TFilter* filter : filters) seeker.DropFilter(filter);
}

// One cursor seeks, hinted, through an index on a number and then through
// an index on a text: the keys of the text's seeks are built as texts, with
// or without the map kept afresh between the two.
TEST_F(SelectJoinsTest, SeeksThroughAnotherIndexBuildTheirKeysOfItsField) {
  CreateTable("k", {{"n", dtInteger}, {"t", dtString, 8}},
              {{std::int64_t{5}, std::string{"b"}},
               {std::int64_t{2}, std::string{"a"}},
               {std::int64_t{5}, std::string{"a"}},
               {std::int64_t{7}, std::string{"c"}}},
              {{"ByN", {1}, false}, {"ByT", {2}, false}});
  struct TCase {
    std::string Name;
    bool KeepAfresh;
  };
  const std::vector<TCase> cases = {{"the map kept afresh", true}, {"the same map kept", false}};
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TFilteredCursor seeker(Folder);
    seeker.SetTableName("k");
    seeker.OpenCursor();
    TFilter* byNumber = seeker.AddFilter("n = 5", {});
    TFilter* byText = seeker.AddFilter("t = 'a'", {});
    TIndexCondition number;
    TIndexCondition text;
    ASSERT_TRUE(AnalyseIndexCondition(*byNumber->Expression(), number));
    ASSERT_TRUE(AnalyseIndexCondition(*byText->Expression(), text));
    const auto seeks = [&](const TIndexCondition& Condition, const std::vector<std::int32_t>& Expected) {
      for (std::size_t seek = 0; seek < 3 * TFilteredCursor::kSeekAhead; ++seek) {
        seeker.PrefetchSeek(Condition);
        std::vector<std::int32_t> slots;
        ASSERT_TRUE(seeker.SeekSlots(Condition, slots));
        EXPECT_EQ(slots, Expected) << "seek " << seek;
      }
    };
    seeker.KeepEqualKeyMap(true);
    seeks(number, {1, 3});
    if (row.KeepAfresh) seeker.KeepEqualKeyMap(true);
    seeks(text, {2, 3});
    seeker.KeepEqualKeyMap(true);
    seeks(text, {2, 3});
    seeks(number, {1, 3});
    seeker.DropFilter(byText);
    seeker.DropFilter(byNumber);
  }
}

}  // namespace
}  // namespace orvane::select_tests
