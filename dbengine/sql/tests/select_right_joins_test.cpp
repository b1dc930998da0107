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
  std::string_view Sql;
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
    SCOPED_TRACE(std::string(join.Sql));
    EXPECT_EQ(AsSet(Select(join.Sql)), AsSet(join.Rows));
  }
}

}  // namespace
}  // namespace orvane::select_tests
