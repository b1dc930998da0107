// Grouped, aggregate, distinct, ordered and TOP results, checked against
// values worked out by hand, and the faults of the clauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

// One query and its expected rows, written as RowsOf joins them.
struct TRowsCase {
  std::string Sql;
  std::vector<std::string> Rows;
};

class SelectGroupingTest : public SelectTest {
 protected:
  // The base SetUp comes first because CreateTable needs its Folder. Table m gets no index list,
  // so grouping by g has no index on g to lean on.
  void SetUp() override {
    SelectTest::SetUp();
    // Group 1 mixes values and NULLs, group 2 holds NULLs only.
    CreateTable("m",
                {{"g", dtInteger}, {"s", dtSmallInt}, {"w", dtWord}, {"i", dtInteger}, {"l", dtLargeInt},
                 {"f", dtFloat}, {"b", dtBcd, 0, 0, 2}, {"d", dtDate}, {"t", dtTime}, {"ts", dtTimeStamp}},
                {{std::int64_t{1}, std::int64_t{1}, std::int64_t{10}, std::int64_t{100}, std::int64_t{1000}, 1.5, 1.25,
                  std::int64_t{700000}, std::int64_t{1000}, 1e12},
                 {std::int64_t{1}, std::int64_t{2}, std::int64_t{20}, kNull, std::int64_t{3000}, 2.5, 2.75,
                  std::int64_t{700002}, std::int64_t{3000}, 3e12},
                 {std::int64_t{1}, kNull, kNull, std::int64_t{301}, kNull, kNull, kNull, kNull, kNull, kNull},
                 {std::int64_t{2}, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
                 {std::int64_t{3}, std::int64_t{5}, std::int64_t{7}, std::int64_t{-4}, std::int64_t{9}, -1.0, -0.5,
                  std::int64_t{10}, std::int64_t{500}, 2.0}});
  }

  // Compares rows in order, so the sequence of the expected rows is part of each check. The trace
  // names the query, since a failure would otherwise point at this shared line.
  void ExpectRows(const std::vector<TRowsCase>& Cases) {
    for (const TRowsCase& c : Cases) {
      SCOPED_TRACE(c.Sql);
      EXPECT_EQ(Select(c.Sql), c.Rows);
    }
  }
};

// Group 1 shows how NULLs count: s is 1, 2 and NULL, so SUM is 3, COUNT(s) 2, COUNT(*) 3, and AVG
// is 3 / 2 cut to the integer 1. In group 2, with NULLs alone, COUNT gives 0 and the other
// aggregates NULL. STDDEV divides by one less than the number of values: 1.5 and 2.5 give the root
// of 0.5, and the single value of group 3 gives 0.
TEST_F(SelectGroupingTest, AggregatesOverEveryTypeWithNullsAndEmptyGroups) {
  // AVG(s + 1) in group 1 averages 2 and 3 to 2.5, cut to 2. RUNSUM follows the output order, so
  // turning the sort round changes its values: ascending it runs 3, 3, 8 and descending 5, 5, 8,
  // with group 2 repeating the total before it. Without GROUP BY, the sum of s over the table is 1
  // + 2 + 5 = 8 and the average of f is (1.5 + 2.5 - 1) / 3 = 1.
  ExpectRows({
      {"SELECT g, SUM(s), COUNT(s), COUNT(*), MIN(s), MAX(s), AVG(s) FROM m GROUP BY g",
       {"1|3|2|3|1|2|1", "2|NULL|0|1|NULL|NULL|NULL", "3|5|1|1|5|5|5"}},
      {"SELECT g, SUM(w), AVG(w), MIN(w), MAX(w) FROM m GROUP BY g",
       {"1|30|15|10|20", "2|NULL|NULL|NULL|NULL", "3|7|7|7|7"}},
      {"SELECT g, SUM(i), AVG(i), COUNT(i) FROM m GROUP BY g", {"1|401|200|2", "2|NULL|NULL|0", "3|-4|-4|1"}},
      {"SELECT g, SUM(l), AVG(l), MIN(l) FROM m GROUP BY g", {"1|4000|2000|1000", "2|NULL|NULL|NULL", "3|9|9|9"}},
      {"SELECT g, SUM(f), AVG(f), STDDEV(f), MAX(f) FROM m GROUP BY g",
       {"1|4|2|0.7071067812|2.5", "2|NULL|NULL|NULL|NULL", "3|-1|-1|0|-1"}},
      {"SELECT g, SUM(b), AVG(b), MIN(b), MAX(b) FROM m GROUP BY g",
       {"1|4|2|1.25|2.75", "2|NULL|NULL|NULL|NULL", "3|-0.5|-0.5|-0.5|-0.5"}},
      {"SELECT g, MIN(d), MAX(d), AVG(d), MIN(t), MAX(t), AVG(t) FROM m GROUP BY g",
       {"1|700000|700002|700001|1000|3000|2000", "2|NULL|NULL|NULL|NULL|NULL|NULL", "3|10|10|10|500|500|500"}},
      {"SELECT g, AVG(ts), MIN(ts), MAX(ts) FROM m GROUP BY g",
       {"1|2e+12|1e+12|3e+12", "2|NULL|NULL|NULL", "3|2|2|2"}},
      // Post-aggregate expressions and aggregates of expressions.
      {"SELECT g, SUM(s) * 2, MAX(l) - MIN(l), AVG(s + 1) FROM m GROUP BY g",
       {"1|6|2000|2", "2|NULL|NULL|NULL", "3|10|0|6"}},
      // RUNSUM in the final order; a group without values takes the totals.
      {"SELECT g, RUNSUM(s) FROM m GROUP BY g ORDER BY g", {"1|3", "2|3", "3|8"}},
      {"SELECT g, RUNSUM(s) FROM m GROUP BY g ORDER BY g DESC", {"3|5", "2|5", "1|8"}},
      // One row without GROUP BY, also when nothing qualifies.
      {"SELECT COUNT(*), SUM(s), AVG(f), MIN(d) FROM m", {"5|8|1|10"}},
      {"SELECT COUNT(*), SUM(s), COUNT(s) FROM m WHERE g > 10", {"0|NULL|0"}},
      {"SELECT COUNT(*), SUM(s) FROM m WHERE g + 1 > 10", {"0|NULL"}},
      {"SELECT SUM(s) * 10 FROM m WHERE g = 2", {"NULL"}},
  });
  // Names given to columns without an alias: an aggregate of a plain column takes the column's
  // name, an aggregate of an expression ends in Expr, and arithmetic on top of an aggregate is
  // just called Expression.
  EXPECT_EQ(NamesOf(Run("SELECT SUM(s), AVG(s + 1), COUNT(*), RUNSUM(w), SUM(s) * 2 FROM m")),
            (std::vector<std::string>{"Sum Of s", "Average Of Expr", "Count Of *", "Running Sum Of w", "Expression"}));
}

TEST_F(SelectGroupingTest, HavingDistinctOrderAndTop) {
  // Ids are unique and k has the index byk, while name has none, so the cases can order by an
  // indexed or an unindexed column. The sums of k are a 10 + 50 = 60, b 30 + 20 = 50 and c 10.
  // Both name and k hold repeated values, which DISTINCT and the tie cases need.
  CreateTable("p", {{"id", dtInteger}, {"k", dtInteger}, {"name", dtString, 10}},
              {{std::int64_t{1}, std::int64_t{30}, std::string("b")},
               {std::int64_t{2}, std::int64_t{10}, std::string("a")},
               {std::int64_t{3}, std::int64_t{20}, std::string("b")},
               {std::int64_t{4}, std::int64_t{10}, std::string("c")},
               {std::int64_t{5}, std::int64_t{50}, std::string("a")}},
              {{"", {1}, true}, {"byk", {2}}});
  // Unsorted DISTINCT keeps the order of first appearance, b, a, c, whereas grouping by name
  // returns the names sorted. HAVING may use a column's alias, as total does. In ORDER BY name TOP
  // 3 the two a rows come first, and of the b rows with ids 1 and 3 the one met first fills the
  // last place.
  ExpectRows({
      {"SELECT name, COUNT(*), SUM(k) FROM p GROUP BY name HAVING COUNT(*) > 1", {"a|2|60", "b|2|50"}},
      {"SELECT name, SUM(k) AS total FROM p GROUP BY name HAVING total >= 50 AND name <> 'a'", {"b|50"}},
      {"SELECT name, SUM(k) FROM p GROUP BY name ORDER BY 2 DESC", {"a|60", "b|50", "c|10"}},
      {"SELECT name, SUM(k) FROM p GROUP BY name ORDER BY 2 DESC TOP 2", {"a|60", "b|50"}},
      {"SELECT name, SUM(k) FROM p GROUP BY name ORDER BY 2 DESC TOP 1", {"a|60"}},
      {"SELECT name FROM p GROUP BY name TOP 0", {}},
      {"SELECT DISTINCT name FROM p", {"b", "a", "c"}},
      {"SELECT DISTINCT name FROM p ORDER BY name", {"a", "b", "c"}},
      {"SELECT DISTINCT k FROM p ORDER BY k DESC", {"50", "30", "20", "10"}},
      {"SELECT name, k FROM p ORDER BY name, k DESC", {"a|50", "a|10", "b|30", "b|20", "c|10"}},
      // TOP without a matching index keeps the smallest rows, the first
      // taken among equal keys; with the index the scan gives the order.
      {"SELECT id, name FROM p ORDER BY name TOP 3", {"2|a", "5|a", "1|b"}},
      {"SELECT id, k FROM p ORDER BY k TOP 2", {"2|10", "4|10"}},
      {"SELECT id, k FROM p ORDER BY k DESC TOP 1", {"5|50"}},
      {"SELECT id FROM p TOP 2", {"1", "2"}},
      {"SELECT id FROM p ORDER BY id TOP 0", {}},
      {"SELECT DISTINCT name FROM p ORDER BY name TOP 2", {"a", "b"}},
  });
}

// TOP cuts the rows DISTINCT and GROUP BY leave, whether the result, an
// index of the driver (byk) or nothing puts them in order.
TEST_F(SelectGroupingTest, TopCutsDistinctAndGroupedRowsInEveryOrder) {
  // Each k but 1 appears twice and v has duplicates too, so a TOP applied to raw rows would give a
  // different answer from one applied to the reduced rows. An index exists for k but not for v,
  // which lets the same questions be asked with and without one.
  CreateTable("q", {{"id", dtInteger}, {"k", dtInteger}, {"v", dtInteger}},
              {{std::int64_t{1}, std::int64_t{5}, std::int64_t{2}},
               {std::int64_t{2}, std::int64_t{3}, std::int64_t{2}},
               {std::int64_t{3}, std::int64_t{1}, std::int64_t{9}},
               {std::int64_t{4}, std::int64_t{3}, std::int64_t{7}},
               {std::int64_t{5}, std::int64_t{5}, std::int64_t{7}}},
              {{"", {1}, true}, {"byk", {2}}});
  // Along byk downwards the keys are 5, 5, 3, 3, 1: cutting after two records would leave just 5,
  // while cutting after DISTINCT gives 5 and 3. The last case shows the same for HAVING: group 1
  // has one row and is dropped first, so TOP 1 returns group 3. The filter v < 9 removes the one
  // row with k 1, which makes 3 the smallest key left.
  ExpectRows({
      {"SELECT DISTINCT k FROM q ORDER BY k TOP 2", {"1", "3"}},
      {"SELECT DISTINCT k FROM q ORDER BY k DESC TOP 2", {"5", "3"}},
      {"SELECT DISTINCT k FROM q ORDER BY k TOP 0", {}},
      {"SELECT DISTINCT k FROM q ORDER BY k TOP 9", {"1", "3", "5"}},
      {"SELECT DISTINCT k FROM q WHERE v < 9 ORDER BY k TOP 1", {"3"}},
      {"SELECT DISTINCT v FROM q ORDER BY v TOP 2", {"2", "7"}},
      {"SELECT DISTINCT v FROM q ORDER BY v DESC TOP 2", {"9", "7"}},
      {"SELECT DISTINCT k FROM q TOP 2", {"5", "3"}},
      {"SELECT DISTINCT v, k FROM q TOP 3", {"2|5", "2|3", "9|1"}},
      {"SELECT k, COUNT(*) FROM q GROUP BY k ORDER BY k TOP 2", {"1|1", "3|2"}},
      {"SELECT k, COUNT(*) FROM q GROUP BY k ORDER BY k DESC TOP 2", {"5|2", "3|2"}},
      {"SELECT v, MAX(k) FROM q GROUP BY v ORDER BY v TOP 2", {"2|5", "7|5"}},
      {"SELECT k, COUNT(*) FROM q GROUP BY k HAVING COUNT(*) > 1 ORDER BY k TOP 1", {"3|2"}},
  });
}

TEST_F(SelectGroupingTest, SingleAggregatesReadByIndexMatchTheScan) {
  // The index byv holds NULLs next to real values, and byn nothing but NULLs. MIN and MAX have to
  // pass over a NULL found at an index end, and give NULL when no value is left.
  CreateTable("x", {{"id", dtInteger}, {"v", dtInteger}, {"n", dtInteger}},
              {{std::int64_t{1}, kNull, kNull},
               {std::int64_t{2}, std::int64_t{7}, kNull},
               {std::int64_t{3}, std::int64_t{-2}, kNull},
               {std::int64_t{4}, kNull, kNull},
               {std::int64_t{5}, std::int64_t{9}, kNull}},
              {{"", {1}, true}, {"byv", {2}}, {"byn", {3}}});
  // The same rows as x but with the primary index alone, so any difference between the two tables
  // comes from the way the value is found. Keep the rows of both equal.
  CreateTable("y", {{"id", dtInteger}, {"v", dtInteger}, {"n", dtInteger}},
              {{std::int64_t{1}, kNull, kNull},
               {std::int64_t{2}, std::int64_t{7}, kNull},
               {std::int64_t{3}, std::int64_t{-2}, kNull},
               {std::int64_t{4}, kNull, kNull},
               {std::int64_t{5}, std::int64_t{9}, kNull}},
              {{"", {1}, true}});
  // With id < 5 the largest v, 9 at id 5, is shut out and 7 must be found instead. Rows whose v is
  // NULL do not satisfy v > 0, which leaves two to count.
  for (const std::string table : {"x", "y"}) {
    ExpectRows({
        {"SELECT MIN(v) FROM " + table, {"-2"}},
        {"SELECT MAX(v) FROM " + table, {"9"}},
        {"SELECT MAX(v) FROM " + table + " WHERE id < 5", {"7"}},
        {"SELECT MIN(n) FROM " + table, {"NULL"}},
        {"SELECT MIN(v) FROM " + table + " WHERE id > 10", {"NULL"}},
        {"SELECT COUNT(*) FROM " + table + " WHERE v > 0", {"2"}},
        {"SELECT COUNT(*) FROM " + table, {"5"}},
    });
  }
}

// What the row loop reports while it walks the driver table: the percent
// of its records seen, 100 at the end; nothing when no loop runs.
TEST_F(SelectGroupingTest, IndexesShortenOrSpareTheScan) {
  std::vector<std::vector<TCell>> rows;
  // 37 and 200 share no factor, so k takes each value from 0 to 199 exactly once, scattered over
  // the table. v falls from 1000 at id 1 to 801 at id 200, which puts its smallest values at the
  // very end of a walk in id order.
  for (std::int64_t i = 0; i < 200; ++i) rows.push_back({i + 1, (i * 37) % 200, 1000 - i});
  CreateTable("big", {{"id", dtInteger}, {"k", dtInteger}, {"v", dtInteger}}, rows, {{"", {1}, true}, {"byk", {2}}});
  struct TScan {
    std::vector<std::string> Rows;
    std::vector<int> Percents;
  };
  const auto scan = [&](std::string_view Sql) {
    TScan seen;
    TQueryStatement& statement = NewStatement();
    // Set before Prepare and Execute so that no report of the run is missed. The bool argument is
    // left as it comes.
    statement.SetQueryProgressCallback([&](int Percent, bool&) { seen.Percents.push_back(Percent); });
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result));
    seen.Rows = RowsOf(*result);
    return seen;
  };
  // Looks for 50 and not 100, because 100 marks the end of a loop even when it stopped early,
  // while 50 means that half of the 200 records went by.
  const auto walkedAll = [](const TScan& Seen) {
    return std::find(Seen.Percents.begin(), Seen.Percents.end(), 50) != Seen.Percents.end();
  };
  // TOP with a matching index stops after TOP rows.
  TScan seen = scan("SELECT k, id FROM big ORDER BY k TOP 3");
  // k is (id - 1) * 37 modulo 200: id 174 gives 173 * 37 = 6401, hence 1, and id 147 gives 146 *
  // 37 = 5402, hence 2.
  EXPECT_EQ(seen.Rows, (std::vector<std::string>{"0|1", "1|174", "2|147"}));
  EXPECT_FALSE(walkedAll(seen));
  // Without one every row is a candidate, the TOP smallest stay.
  seen = scan("SELECT v, id FROM big ORDER BY v TOP 3");
  // The three smallest values of v sit in the last three rows, so stopping the walk early would
  // return wrong rows.
  EXPECT_EQ(seen.Rows, (std::vector<std::string>{"801|200", "802|199", "803|198"}));
  EXPECT_TRUE(walkedAll(seen));
  // MIN, MAX and COUNT(*) from an index end or the record count: no scan.
  for (const std::string sql : {"SELECT MIN(k) FROM big", "SELECT MAX(k) FROM big WHERE id < 100",
                                "SELECT COUNT(*) FROM big WHERE k < 50"}) {
    SCOPED_TRACE(sql);
    seen = scan(sql);
    // Not a single report may come, which is stricter than walkedAll: it also rules out a short
    // loop.
    EXPECT_TRUE(seen.Percents.empty());
  }
  EXPECT_EQ(scan("SELECT MIN(k) FROM big").Rows, std::vector<std::string>{"0"});
  // The largest k, 199, belongs to id 28 (27 * 37 = 999), which lies under 100, so the record at
  // the index end already meets the condition.
  EXPECT_EQ(scan("SELECT MAX(k) FROM big WHERE id < 100").Rows, std::vector<std::string>{"199"});
  EXPECT_EQ(scan("SELECT COUNT(*) FROM big WHERE k < 50").Rows, std::vector<std::string>{"50"});
  seen = scan("SELECT MIN(v) FROM big");
  EXPECT_EQ(seen.Rows, std::vector<std::string>{"801"});
  // v has no index, so the same kind of query as MIN(k) above has to walk the table. This also
  // shows that the callback does report when a loop runs.
  EXPECT_TRUE(walkedAll(seen));
}

// MaxRowCount limits the candidate rows a grouped result takes.
TEST_F(SelectGroupingTest, RowsHeldInMemoryOverflowIntoTheResultTable) {
  // 300 rows in 13 groups, a group's rows spread over the whole table.
  std::vector<std::vector<TCell>> rows;
  // Expected figures of one group, gathered here in plain C++ so that the engine's answer is
  // checked against an independent sum.
  struct TGroup {
    std::int64_t Count = 0, Sum = 0, Min = 0, Max = 0;
  };
  // Sorted by g, so walking the map yields the groups in the order the query asks for with ORDER
  // BY g.
  std::map<std::int64_t, TGroup> groups;
  std::vector<std::pair<std::int64_t, std::int64_t>> ordered;  // (g, v)
  for (std::int64_t i = 0; i < 300; ++i) {
    // Any 13 rows in a row touch all 13 groups, in the order 0, 7, 1, 8 and so on, so a group is
    // met again long after other groups have been added. As 300 is 23 * 13 + 1, group 0 gets 24
    // rows and the others 23.
    const std::int64_t g = (i * 7) % 13;
    const std::int64_t v = 1000 - i;
    rows.push_back({i + 1, g, v});
    TGroup& group = groups[g];
    // Count must still be the old one here: zero marks the first value, which sets Min and Max
    // instead of being compared with their initial 0. Raising Count before these lines would break
    // the minimum.
    group.Min = group.Count == 0 ? v : std::min(group.Min, v);
    group.Max = group.Count == 0 ? v : std::max(group.Max, v);
    ++group.Count;
    group.Sum += v;
    ordered.emplace_back(g, v);
  }
  // No index list is given, so neither the grouping nor the sort by g and v can be read from an
  // index on those columns.
  CreateTable("many", {{"id", dtInteger}, {"g", dtInteger}, {"v", dtInteger}}, rows);
  std::vector<std::string> grouped;
  for (const auto& [g, group] : groups) {
    grouped.push_back(std::to_string(g) + "|" + std::to_string(group.Count) + "|" + std::to_string(group.Sum) + "|" +
                      std::to_string(group.Min) + "|" + std::to_string(group.Max));
  }
  // ORDER BY g, v DESC.
  std::sort(ordered.begin(), ordered.end(), [](const auto& A, const auto& B) {
    // v differs in all 300 rows, so this order has no ties and the expected list is the one right
    // answer.
    return A.first != B.first ? A.first < B.first : A.second > B.second;
  });
  std::vector<std::string> sorted;
  for (const auto& [g, v] : ordered) sorted.push_back(std::to_string(g) + "|" + std::to_string(v));

  // The budget is set through a free function and not on a statement, so it would stay in force
  // for later tests. The destructor puts the saved value back, also when a query throws.
  struct TBudgetReset {
    std::size_t Saved = ResultRowsInMemoryBudget();
    ~TBudgetReset() { SetResultRowsInMemoryBudgetForTests(Saved); }
  } reset;
  // The whole table in memory, one row at a time, and a few rows at a time.
  for (const std::size_t budget : {reset.Saved, std::size_t{1}, std::size_t{1000}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    // Must come before the queries it is meant for. The expected rows are the same for each
    // budget, since where rows are held must not alter the result.
    SetResultRowsInMemoryBudgetForTests(budget);
    EXPECT_EQ(Select("SELECT g, COUNT(*), SUM(v), MIN(v), MAX(v) FROM many GROUP BY g ORDER BY g"), grouped);
    EXPECT_EQ(Select("SELECT g, v FROM many ORDER BY g, v DESC"), sorted);
  }
}

TEST_F(SelectGroupingTest, TheRowLimitCountsCandidateRows) {
  // The limit applies to the rows read, not to the groups returned: the first two rows of m both
  // belong to group 1, so one group with a count of 2 comes back.
  EXPECT_EQ(SelectLimited("SELECT g, COUNT(*) FROM m GROUP BY g", 2), std::vector<std::string>{"1|2"});
  // The fourth row is the last one taken, so the s value 5 of the fifth is missing: 1 + 2 = 3 over
  // four rows.
  EXPECT_EQ(SelectLimited("SELECT COUNT(*), SUM(s) FROM m", 4), std::vector<std::string>{"4|3"});
}

TEST_F(SelectGroupingTest, StdDevIsStableAndNeverNaN) {
  // Each group tries one numerical trap. Three equal values of 0.1 must give exactly 0, where
  // subtracting nearly equal sums could fall below zero and make the root NaN. Values near 1e9
  // have squares near 1e18, past the digits a double can hold, yet the deviation is sqrt((1 + 0 +
  // 1) / 2) = 1. The pair 2 and 4 is the plain case, the root of 2.
  CreateTable("sd", {{"g", dtInteger}, {"v", dtFloat}},
              {{std::int64_t{1}, 0.1}, {std::int64_t{1}, 0.1}, {std::int64_t{1}, 0.1},
               {std::int64_t{2}, 1e9 + 1}, {std::int64_t{2}, 1e9 + 2}, {std::int64_t{2}, 1e9 + 3},
               {std::int64_t{3}, 2.0}, {std::int64_t{3}, 4.0}});
  ExpectRows({{"SELECT g, STDDEV(v) FROM sd GROUP BY g", {"1|0", "2|1", "3|1.414213562"}}});
}

TEST_F(SelectGroupingTest, SumsThatLeaveTheirRangeFailNamingTheColumn) {
  // 4611686018427387904 is 2 to the power 62, so each value fits and the sum of the two is 2 to
  // the power 63, just one more than a 64-bit signed integer can hold.
  CreateTable("o", {{"l", dtLargeInt}, {"i", dtInteger}},
              {{std::int64_t{4611686018427387904}, std::int64_t{2147483647}},
               {std::int64_t{4611686018427387904}, std::int64_t{2147483647}}});
  // Goes through Run because the overflow arises while rows are added up, after Prepare has
  // succeeded. The message carries the name of the result column, so the default name is expected
  // here and the alias r in the next check.
  EXPECT_EQ(ErrorOf([&] { Run("SELECT SUM(l) FROM o"); }),
            "SQL execution error - The value of the column Sum Of l is out of range");
  EXPECT_EQ(ErrorOf([&] { Run("SELECT RUNSUM(l) AS r FROM o"); }),
            "SQL execution error - The value of the column r is out of range");
  // An integer sum is a largeint and holds the two.
  EXPECT_EQ(Select("SELECT SUM(i), AVG(i) FROM o"), std::vector<std::string>{"4294967294|2147483647"});
}

// Builds a comma-separated list with no comma at either end: Repeated("g", 3) is "g, g, g". Used
// to reach the column limits exactly.
std::string Repeated(std::string_view Item, std::size_t Count) {
  std::string text;
  for (std::size_t i = 0; i < Count; ++i) text += (i > 0 ? ", " : "") + std::string(Item);
  return text;
}

TEST_F(SelectGroupingTest, BindingFaults) {
  // No rows are inserted, because these faults are found by Prepare. The table is there for its
  // BLOB column, which may be neither sorted, grouped nor made distinct.
  CreateTable("bl", {{"id", dtInteger}, {"memo", dtBlob, 0, stMemo}}, {});
  // Pairs of a statement and a part of its expected message. The limit cases go one over: 129
  // against 128 and 128 against 127. In the last, g, AVG(s) and 1022 repeats make 1024 visible
  // columns, which would fit, and the hidden count is the one too many.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT g, SUM(s) FROM m", "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT g FROM m HAVING g > 1", "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT SUM(MAX(s)) FROM m", "Invalid nesting of aggregate functions"},
      {"SELECT SUM(s) + g FROM m GROUP BY g", "Invalid use of non-aggregated column in expression"},
      {"SELECT g FROM m GROUP BY 2", "Expected column number"},
      {"SELECT g FROM m ORDER BY 3", "Expected column number"},
      {"SELECT g FROM m GROUP BY nosuch", "Expected column name"},
      {"SELECT g, SUM(s) FROM m GROUP BY g ORDER BY s", "Expected column name"},
      {"SELECT g, COUNT(*) FROM m GROUP BY g HAVING SUM(s) > 1",
       "Expression in HAVING clause not found in source columns"},
      {"SELECT memo FROM bl ORDER BY memo", "Invalid ORDER BY BLOB column name"},
      {"SELECT memo FROM bl ORDER BY 1", "Invalid ORDER BY BLOB column number"},
      {"SELECT memo, COUNT(*) FROM bl GROUP BY 1", "Invalid GROUP BY BLOB column number"},
      {"SELECT memo, COUNT(*) FROM bl GROUP BY memo", "Invalid GROUP BY BLOB column name"},
      {"SELECT DISTINCT id, memo FROM bl", "Invalid DISTINCT BLOB column"},
      {"SELECT g FROM m GROUP BY " + Repeated("g", 129), "Maximum number of GROUP BY columns (128) exceeded"},
      {"SELECT g FROM m ORDER BY " + Repeated("g", 128), "Maximum number of ORDER BY columns (127) exceeded"},
      // AVG's hidden count is a column of the result too.
      {"SELECT g, AVG(s), " + Repeated("g", 1022) + " FROM m GROUP BY g", "Maximum number of columns (1024) exceeded"},
  };
  for (const auto& [sql, message] : cases) {
    // Shortened because the statements with repeated columns run to several hundred characters or
    // more.
    SCOPED_TRACE(sql.substr(0, 80));
    const std::string error = PrepareError(sql);
    // Searches for the expected part, so text around it does not matter. A statement that is
    // accepted yields "(no error)" and fails here.
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
  // The other side of the limit: exactly 128 columns are accepted, and repeating the same column
  // makes no further groups.
  EXPECT_EQ(Select("SELECT g FROM m GROUP BY " + Repeated("g", 128)), (std::vector<std::string>{"1", "2", "3"}));
}

// The plan with the run's time masked.
std::string PlanOf(std::string Text) {
  // The character class takes plain and exponent forms alike, such as 0.015 or 1.5e-05, so the
  // text does not depend on how the time is printed.
  return std::regex_replace(Text, std::regex(" rows affected in [0-9.eE+-]+ seconds"), " rows affected in T seconds");
}

TEST_F(SelectGroupingTest, PlansOfGroupedAndDistinctResults) {
  const auto plan = [&](std::string_view Sql) {
    TQueryStatement& statement = NewStatement();
    statement.GeneratePlan = true;
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    statement.Execute(result);
    const std::string text = PlanOf(statement.PlanText());
    const std::size_t from = text.find("Result Set Generation");
    // Searches on from the heading, so a rule of equals signs before this section is not taken for
    // its end. If the heading were absent, substr would throw and the test would fail.
    const std::size_t to = text.find(std::string(80, '='), from);
    // Line ends are reduced to a bare newline so that the expected texts below can be written
    // simply.
    return std::regex_replace(text.substr(from, to - from), std::regex("\r\n"), "\n");
  };
  // The expected text keeps the wrapping of the plan, so a space stands before a break inside a
  // sentence. HAVING is shown with the alias n as written in the query, and with no ORDER BY the
  // grouping index is named as the source of the order.
  EXPECT_EQ(plan("SELECT g, COUNT(*) AS n FROM m GROUP BY g HAVING n > 1"),
            "Result Set Generation\n---------------------\n\n"
            "Result set will be canned\n\n"
            "Result set will consist of one or more grouped rows\n\n"
            "Result set will be grouped by the following column(s) using a temporary index:\n\n"
            "g\n\n"
            "The expression:\n\nn > 1\n\n"
            "will be applied to each grouped row in the result set after the result set is \ngenerated\n\n"
            "Result set will be ordered by the temporary index created for the grouping\n\n");
  // DISTINCT and ORDER BY are described separately, the first with an index on all result columns
  // and the second with its own, where DESC is listed with the column and NOCASE shows as
  // case-insensitive.
  EXPECT_EQ(plan("SELECT DISTINCT s FROM m ORDER BY s DESC NOCASE"),
            "Result Set Generation\n---------------------\n\n"
            "Result set will be canned\n\n"
            "Result set will consist of one or more distinct rows\n\n"
            "Duplicate result set rows will be removed using a temporary index on all of the \nresult set columns\n\n"
            "Result set will be ordered by the following column(s) using a case-insensitive \ntemporary index:\n\n"
            "s DESC\n\n");
  // An aggregate without GROUP BY gives a single row, so the section ends there, with no paragraph
  // about grouping columns or order.
  EXPECT_EQ(plan("SELECT SUM(s) FROM m"),
            "Result Set Generation\n---------------------\n\n"
            "Result set will be canned\n\n"
            "Result set will consist of one grouped row\n\n");
}

}  // namespace
}  // namespace orvane::select_tests
