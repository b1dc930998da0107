// The join tree walked from its end (LastRow, PriorRow and the members
// under them): a canned result whose row loop walks from the end holds
// exactly the rows of the forward walk in reverse order, for inner, left,
// right and chained outer joins, join filters and record conditions, seeks
// through indexes, empty tables and deleted records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

class SelectJoinsFromEndTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    CreateJoinTables();
    // c's x repeats, and e is empty.
    Insert("c", {{std::int64_t{1}, std::int64_t{9}}});
    CreateTable("e", {{"x", dtInteger}, {"y", dtInteger}}, {});
  }

  // The rows of Sql in the order the row loop stored them, walking the
  // joined rows from the beginning or from the end.
  std::vector<std::string> StoredRows(std::string_view Sql, bool FromEnd) {
    TQueryStatement& statement = NewStatement();
    statement.Prepare(Sql);
    statement.Query().WalkFromEnd = FromEnd;
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result)) << Sql;
    EXPECT_FALSE(statement.ResultIsLive()) << Sql;
    if (result == nullptr) throw std::runtime_error("no result cursor for " + std::string(Sql));
    result->SelectIndex(kPhysicalOrder);
    return RowsOf(*result);
  }

  // Sql's rows are Rows (as a multiset), and from the end they are the
  // forward rows reversed.
  void ExpectReversed(std::string_view Sql, const std::vector<std::string>& Rows) {
    SCOPED_TRACE(std::string(Sql));
    const std::vector<std::string> forward = StoredRows(Sql, false);
    EXPECT_EQ(AsSet(forward), AsSet(Rows));
    EXPECT_EQ(StoredRows(Sql, true), std::vector<std::string>(forward.rbegin(), forward.rend()));
  }
};

TEST_F(SelectJoinsFromEndTest, JoinTreesFromTheEndGiveTheirRowsReversed) {
  struct TCase {
    std::string_view Sql;
    std::vector<std::string> Rows;  // as a multiset
  };
  const std::vector<TCase> cases = {
      // Inner joins, through b's index and through a filter on c.
      {"SELECT a.x, b.y FROM a INNER JOIN b ON a.x = b.x", {"1|100", "1|101", "3|300"}},
      {"SELECT a.x, c.y FROM a INNER JOIN c ON a.x = c.x", {"1|7", "1|9", "2|8"}},
      // Outer joins: the unmatched row once, in its place.
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x", {"1|100", "1|101", "2|NULL", "3|300"}},
      {"SELECT a.x, b.y FROM a RIGHT OUTER JOIN b ON a.x = b.x", {"1|100", "1|101", "3|300", "NULL|400"}},
      // A condition on the joined table stays in the left join's filter.
      {"SELECT a.x, b.y FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.y > 100", {"1|101", "2|NULL", "3|300"}},
      // A chain of outer joins, c joined from b.
      {"SELECT a.x, b.y, c.y FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.x = c.x",
       {"1|100|7", "1|100|9", "1|101|7", "1|101|9", "2|NULL|NULL", "3|300|NULL"}},
      // Two joins from the driver turn as an odometer.
      {"SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON a.x <> c.x NOJOINOPTIMIZE",
       {"1|100|8", "1|101|8", "3|300|7", "3|300|8", "3|300|9"}},
      {"SELECT a.x, b.y, c.y FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.x = c.x",
       {"1|100|7", "1|100|9", "1|101|7", "1|101|9", "2|NULL|8", "3|300|NULL"}},
      // Three tables under one OR: b's record condition.
      {"SELECT a.x, c.y, b.y FROM a INNER JOIN c ON a.x = c.x INNER JOIN b ON a.x = b.x OR c.y = b.x + 5",
       {"1|7|100", "1|7|101", "1|9|100", "1|9|101", "1|9|400", "2|8|300"}},
      // Comma joins with their comparisons in WHERE, and without any.
      {"SELECT a.x, b.y FROM a, b WHERE a.x < b.x", {"1|300", "1|400", "2|300", "2|400", "3|400"}},
      {"SELECT a.x, c.y FROM a, c WHERE c.y > 7", {"1|8", "1|9", "2|8", "2|9", "3|8", "3|9"}},
      // Empty tables, joined and driving.
      {"SELECT a.x, e.y FROM a LEFT OUTER JOIN e ON a.x = e.x", {"1|NULL", "2|NULL", "3|NULL"}},
      {"SELECT a.x, e.y FROM a INNER JOIN e ON a.x = e.x", {}},
      {"SELECT e.x, a.y FROM e LEFT OUTER JOIN a ON a.x = e.x", {}},
      // One table: read by its cursor, and the slots of a key seek.
      {"SELECT b.x, b.y FROM b WHERE b.y <> 101", {"1|100", "3|300", "4|400"}},
      {"SELECT b.x, b.y FROM b WHERE b.x = 1", {"1|100", "1|101"}},
  };
  for (const TCase& row : cases) {
    ExpectReversed(row.Sql, row.Rows);
    ExpectReversed(std::string(row.Sql) + (row.Sql.ends_with("NOJOINOPTIMIZE") ? "" : " NOJOINOPTIMIZE"), row.Rows);
  }
}

// Seeks through the joined table's index, from the end: many keys alike
// (the reads hinted ahead in the slots' backward order), a range of keys, a
// unique key's single slot, enough outer rows for the map of equal keys,
// and deleted records.  The rows are those of the join that reads no index
// (k.n + 0).
TEST_F(SelectJoinsFromEndTest, SeeksFromTheEndReadTheirSlotsBackwards) {
  std::vector<std::vector<TCell>> inner;
  for (std::int64_t m = 0; m < 120; ++m) inner.push_back({m % 8, m, m + 1});
  CreateTable("k", {{"n", dtInteger}, {"m", dtInteger}, {"id", dtInteger}}, inner,
              {{"ByN", {1}, false}, {"ById", {3}, true}});
  std::vector<std::vector<TCell>> outer;
  for (std::int64_t id = 1; id <= 160; ++id) outer.push_back({id, id % 20 == 0 ? std::int64_t{50} : (id * 5) % 11});
  CreateTable("o", {{"id", dtInteger}, {"v", dtInteger}}, outer);
  std::string deleted;
  for (int m = 3; m < 120; m += 13) deleted += (deleted.empty() ? "" : ", ") + std::to_string(m);
  Change("DELETE FROM k WHERE m IN (" + deleted + ")");

  const std::vector<std::string> joins = {
      "SELECT o.id, k.m FROM o INNER JOIN k ON k.n = o.v",
      "SELECT o.id, k.m FROM o LEFT OUTER JOIN k ON k.n = o.v",
      "SELECT o.id, k.m FROM o INNER JOIN k ON k.n < o.v - 5",
      "SELECT o.id, k.m FROM o LEFT OUTER JOIN k ON k.id = o.v * 10",
  };
  for (const std::string& join : joins) {
    std::string unindexed = join;
    const std::size_t at = unindexed.find("k.n");
    if (at != std::string::npos) unindexed.replace(at, 3, "k.n + 0");
    if (at == std::string::npos) unindexed.replace(unindexed.find("k.id"), 4, "k.id + 0");
    ExpectReversed(join + " NOJOINOPTIMIZE", Select(unindexed + " NOJOINOPTIMIZE"));
  }
}

TEST_F(SelectJoinsFromEndTest, DeletedRecordsAreSkippedFromTheEnd) {
  // b's first and last records, and c's middle one.
  Change("DELETE FROM b WHERE y = 100 OR y = 400");
  Change("DELETE FROM c WHERE y = 8");
  ExpectReversed("SELECT a.x, b.y, c.y FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.x = c.x",
                 {"1|101|7", "1|101|9", "2|NULL|NULL", "3|300|NULL"});
  ExpectReversed("SELECT b.y, c.y FROM b, c", {"101|7", "101|9", "300|7", "300|9"});
}

// A table under a left outer join whose records all fail an inner join of
// their own shows its NULL row, and so does every table joined from it,
// whichever row of theirs the last attempt found.
TEST_F(SelectJoinsFromEndTest, ATableWithoutAFullMatchShowsNullRowsBelowIt) {
  CreateTable("d", {{"x", dtInteger}, {"z", dtInteger}},
              {{std::int64_t{1}, std::int64_t{5}}, {std::int64_t{1}, std::int64_t{6}}});
  const std::string sql =
      "SELECT a.x, b.y, c.y, d.z FROM a LEFT OUTER JOIN b ON a.x = b.x LEFT OUTER JOIN d ON b.x = d.x "
      "INNER JOIN c ON b.x = c.x AND b.y < c.y NOJOINOPTIMIZE";
  ExpectReversed(sql, {"1|NULL|NULL|NULL", "2|NULL|NULL|NULL", "3|NULL|NULL|NULL"});
}

// The plan notes of each join and record condition, written when the walk
// first builds them, are the same whichever end the walk starts from: below
// an empty table too, whose joins are built for its NULL row.
TEST_F(SelectJoinsFromEndTest, AWalkFromTheEndWritesTheForwardPlan) {
  const std::vector<std::string> joins = {
      "SELECT a.x, b.y, c.y FROM a INNER JOIN b ON a.x = b.x INNER JOIN c ON a.x <> c.x NOJOINOPTIMIZE",
      "SELECT a.x, c.y, b.y FROM a INNER JOIN c ON a.x = c.x INNER JOIN b ON a.x = b.x OR c.y = b.x + 5",
      "SELECT a.x, e.y, c.y FROM a LEFT OUTER JOIN e ON a.x = e.x LEFT OUTER JOIN c ON e.x = c.x",
  };
  for (const std::string& join : joins) {
    SCOPED_TRACE(join);
    // The plan's lines but the time the run took.
    std::vector<std::string> plans[2];
    for (const bool fromEnd : {false, true}) {
      TQueryStatement& statement = NewStatement();
      statement.GeneratePlan = true;
      statement.Prepare(join);
      statement.Query().WalkFromEnd = fromEnd;
      TFilteredCursor* result = nullptr;
      EXPECT_TRUE(statement.Execute(result));
      for (const std::string& line : statement.PlanLines()) {
        if (line.find(" rows affected in ") == std::string::npos) plans[fromEnd ? 1 : 0].push_back(line);
      }
    }
    EXPECT_EQ(std::count(plans[0].begin(), plans[0].end(), "The expression:"), 2);
    EXPECT_EQ(plans[1], plans[0]);
  }
}

}  // namespace
}  // namespace orvane::select_tests
