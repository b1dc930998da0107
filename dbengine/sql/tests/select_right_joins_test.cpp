// Joins written with JOIN clauses: a RIGHT JOIN that follows INNER joins runs
// as the LEFT JOIN turned round, whichever earlier table its condition names.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

class SelectRightJoinsTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    // a2 has no b; c3 matches no a; c4 matches a2 only.
    CreateTable("a", {{"id", dtInteger}, {"x", dtInteger}},
                {{std::int64_t{1}, std::int64_t{10}}, {std::int64_t{2}, std::int64_t{20}},
                 {std::int64_t{3}, std::int64_t{30}}},
                {{"", {1}, true}});
    CreateTable("b", {{"id", dtInteger}, {"aid", dtInteger}},
                {{std::int64_t{1}, std::int64_t{1}}, {std::int64_t{2}, std::int64_t{1}},
                 {std::int64_t{3}, std::int64_t{3}}},
                {{"", {1}, true}});
    CreateTable("c", {{"id", dtInteger}, {"x", dtInteger}},
                {{std::int64_t{1}, std::int64_t{10}}, {std::int64_t{2}, std::int64_t{30}},
                 {std::int64_t{3}, std::int64_t{40}}, {std::int64_t{4}, std::int64_t{20}}},
                {{"", {1}, true}});
  }
};

struct TJoinCase {
  std::string Sql;
  std::vector<std::string> Rows;  // any order
};

TEST_F(SelectRightJoinsTest, RightJoinAfterInnerJoinKeepsEveryRightRowOnce) {
  const std::vector<TJoinCase> cases = {
      // The RIGHT JOIN's condition names the first table, not the one before it.
      {"SELECT a.id, b.id, c.id FROM a INNER JOIN b ON b.aid = a.id RIGHT JOIN c ON c.x = a.x",
       {"1|1|1", "1|2|1", "3|3|2", "NULL|NULL|3", "NULL|NULL|4"}},
      {"SELECT a.id, b.id, c.id FROM a INNER JOIN b ON a.id = b.aid RIGHT OUTER JOIN c ON a.x = c.x "
       "WHERE c.id <> 2",
       {"1|1|1", "1|2|1", "NULL|NULL|3", "NULL|NULL|4"}},
      // The condition names the table just before it.
      {"SELECT a.id, b.id, c.id FROM a INNER JOIN b ON b.aid = a.id RIGHT JOIN c ON c.id = b.id",
       {"1|1|1", "1|2|2", "3|3|3", "NULL|NULL|4"}},
  };
  for (const TJoinCase& join : cases) {
    SCOPED_TRACE(join.Sql);
    EXPECT_EQ(AsSet(Select(join.Sql)), AsSet(join.Rows));
  }
}

TEST_F(SelectRightJoinsTest, TablesAnOuterJoinFillsWithNullsStayNullUnderTheirInnerJoins) {
  // One row: a.i1 > c.i1 never holds, so a and b are only ever NULL.
  CreateTable("t", {{"id", dtInteger}, {"i1", dtInteger}}, {{std::int64_t{1}, std::int64_t{5}}});
  const std::string right = "SELECT a.id, b.id, c.id FROM t a INNER JOIN t b ON b.id <> a.id "
                                      "RIGHT JOIN t c ON a.i1 > c.i1";
  const std::string left = "SELECT a.id, b.id, c.id FROM t c LEFT JOIN t a ON a.i1 > c.i1 ";
  const std::vector<std::string> nullRow = {"NULL|NULL|1"};
  const std::vector<TJoinCase> cases = {
      {right, nullRow},
      {right + " WHERE b.i1 IS NULL", nullRow},
      {right + " WHERE a.i1 IS NULL", nullRow},
      {right + " WHERE c.i1 = 5", nullRow},
      {right + " WHERE b.i1 IS NOT NULL", {}},
      {right + " WHERE a.i1 IS NOT NULL", {}},
      {right + " WHERE c.i1 IS NULL", {}},
      {left + "LEFT JOIN t b ON b.id <> a.id", nullRow},
      {left + "LEFT JOIN t b ON b.id <> a.id WHERE b.i1 IS NULL", nullRow},
      {left + "LEFT JOIN t b ON b.id <> a.id WHERE b.i1 IS NOT NULL", {}},
      {left + "INNER JOIN t b ON b.id <> a.id WHERE b.i1 IS NULL", nullRow},
      {left + "LEFT JOIN t b ON b.id = c.id WHERE a.i1 IS NULL", {"NULL|1|1"}},
  };
  for (const TJoinCase& join : cases) {
    SCOPED_TRACE(join.Sql);
    for (const bool live : {false, true}) {
      EXPECT_EQ(AsSet(Select(join.Sql, live)), AsSet(join.Rows)) << (live ? "live" : "canned");
    }
  }
}

}  // namespace
}  // namespace orvane::select_tests
