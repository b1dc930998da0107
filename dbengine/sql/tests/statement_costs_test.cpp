// What hostile but valid statements cost: a LIKE pattern compiled once per
// value rather than per row, IN lists kept as packed values and looked up by
// binary search with the results of comparing item by item, chains of set
// operations named in steps of their own, and the limits past which a
// statement is refused (statement_limits.h).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/core/pattern_match.h"
#include "dbengine/expressions/statement_limits.h"
#include "dbengine/sql/tests/param_buffer.h"
#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

// The bytes the heap hands out at the moment.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

class StatementCostsTest : public SelectTest {
 protected:
  // Gives a prepared statement's one parameter the text Value.
  static void SetTextParam(TQueryStatement& Statement, const std::string& Value) {
    testing::TParamBuffer values;
    values.AddText(Value);
    values.SetInto(Statement);
  }

  std::vector<std::string> Rows(TQueryStatement& Statement) {
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(Statement.Execute(result));
    return result != nullptr ? RowsOf(*result) : std::vector<std::string>{};
  }
};

TEST_F(StatementCostsTest, ALikePatternIsCompiledOncePerValueNotPerRow) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t i = 0; i < 1000; ++i) rows.push_back({i, "name" + std::to_string(i % 37)});
  CreateTable("t", {{"k", dtInteger}, {"s", dtString, 20}}, rows, {{"", {1}, true}});
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT k FROM t WHERE s LIKE ?");
  for (const std::string pattern : {"%e1_", "n%3"}) {
    SetTextParam(statement, pattern);
    const std::uint64_t before = TLikePattern::CompiledCount();
    EXPECT_GT(Rows(statement).size(), 0u);
    EXPECT_LE(TLikePattern::CompiledCount() - before, 3u) << "a compile per row";
  }
  // A literal pattern in the select list, whose tree is not prepared.
  std::uint64_t before = TLikePattern::CompiledCount();
  EXPECT_EQ(Select("SELECT k, s LIKE 'n%3' FROM t").size(), 1000u);
  EXPECT_LE(TLikePattern::CompiledCount() - before, 3u) << "a compile per row";
  // A pattern that a column gives is compiled for each of its values.
  before = TLikePattern::CompiledCount();
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t WHERE 'name1' LIKE s").size(), 1u);
  EXPECT_GE(TLikePattern::CompiledCount() - before, 1000u);
}

// A list of literals costs the bytes of its values, not a node each, and
// answers as the items compared one by one with "=" do.
TEST_F(StatementCostsTest, AnInListCostsItsValuesAndAnswersAsItsItemsDo) {
  constexpr int kItems = 20000;
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t i = 0; i < 200; ++i) rows.push_back({i, i * 7});
  CreateTable("big", {{"k", dtInteger}, {"v", dtInteger}}, rows, {{"", {1}, true}});
  std::string sql = "SELECT k FROM big WHERE v IN (";
  for (int i = 0; i < kItems; ++i) sql += (i > 0 ? ", " : "") + std::to_string(i * 3);
  sql += ")";
  const std::size_t start = HeapInUse();
  TQueryStatement& statement = NewStatement();
  statement.Prepare(sql);
  const std::size_t prepared = HeapInUse();
  const std::vector<std::string> found = Rows(statement);
  const std::size_t executed = HeapInUse();
  EXPECT_LT((prepared - start) / kItems, 150u) << "bytes an item after preparing";
  EXPECT_LT((executed - start) / kItems, 300u) << "bytes an item after running";
  std::vector<std::string> expected;
  for (std::int64_t i = 0; i < 200; ++i) {
    if ((i * 7) % 3 == 0 && i * 7 < kItems * 3) expected.push_back(std::to_string(i));
  }
  EXPECT_EQ(found, expected);
}

TEST_F(StatementCostsTest, InListsAnswerAsTheirItemsComparedOneByOne) {
  CreateTable("v",
              {{"k", dtInteger}, {"i", dtInteger}, {"f", dtFloat}, {"s", dtString, 12}, {"d", dtDate}, {"b", dtBoolean}},
              {{std::int64_t{1}, std::int64_t{1}, 0.5, std::string("kat"), std::int64_t{737426}, std::int64_t{1}},
               {std::int64_t{2}, std::int64_t{2}, 1.0, std::string("k\xE1t"), std::int64_t{737791}, std::int64_t{0}},
               {std::int64_t{3}, kNull, -2.25, std::string("KAT"), kNull, kNull},
               {std::int64_t{4}, std::int64_t{2147483647}, 3.0, std::string("\xBF\xF3\xB3w"), std::int64_t{1}, std::int64_t{1}},
               {std::int64_t{5}, std::int64_t{-2}, kNull, kNull, std::int64_t{737427}, std::int64_t{0}}});
  // Each list, and the same items as a chain of "=": what each item gives.
  struct TList {
    std::string Column;
    std::vector<std::string> Items;
    std::string Locale;
  };
  const std::vector<TList> lists = {
      {"i", {"1", "3", "-2", "2147483647", "NULL"}, ""},
      {"i", {"1.5", "2.0", "3000000000", "-2"}, ""},
      {"i", {"2", "?", "7"}, ""},
      {"f", {"0.5", "1", "-2.25", "4"}, ""},
      {"s", {"'kat'", "'zolw'", "'\xBF\xF3\xB3w'"}, ""},
      {"s", {"'kat'", "'zolw'", "'\xBF\xF3\xB3w'"}, " LOCALE CODE 1045"},
      {"s", {"'k\xE1t'", "NULL"}, " LOCALE CODE 1045"},
      {"d", {"'2020-01-02'", "'2021-01-01'", "'1900-01-01'"}, ""},
      {"b", {"TRUE"}, ""},
      {"b", {"FALSE", "NULL"}, ""},
  };
  for (const TList& list : lists) {
    std::string items;
    std::string chain;
    for (const std::string& item : list.Items) {
      items += (items.empty() ? "" : ", ") + item;
      chain += (chain.empty() ? "" : " OR ") + list.Column + " = " + item;
    }
    for (const bool negated : {false, true}) {
      const std::string in = "SELECT k FROM v WHERE " + list.Column + (negated ? " NOT IN (" : " IN (") + items + ")" +
                             list.Locale;
      const std::string equal = "SELECT k FROM v WHERE " + std::string(negated ? "NOT " : "") + "(" + chain + ")" +
                                list.Locale;
      SCOPED_TRACE(in);
      TQueryStatement& listed = NewStatement();
      listed.Prepare(in);
      TQueryStatement& chained = NewStatement();
      chained.Prepare(equal);
      if (listed.ParamCount() > 0) {
        SetIntegerParam(listed, 1);
        SetIntegerParam(chained, 1);
      }
      const std::vector<std::string> expected = Rows(chained);
      EXPECT_EQ(Rows(listed), expected);
      // The same list tested in the select list, where the tree is not
      // prepared (parameters are not taken there).
      if (listed.ParamCount() > 0) continue;
      const std::string shownIn = "SELECT k, " + list.Column + (negated ? " NOT IN (" : " IN (") + items + ") FROM v" +
                                  list.Locale;
      const std::string shownEqual =
          "SELECT k, " + std::string(negated ? "NOT " : "") + "(" + chain + ") FROM v" + list.Locale;
      EXPECT_EQ(Select(shownIn), Select(shownEqual));
    }
  }
}

TEST_F(StatementCostsTest, TheMembersOfAChainAreNamedAfterTheFirstResult) {
  CreateTable("t", {{"k", dtInteger}, {"v", dtInteger}}, {{std::int64_t{1}, std::int64_t{5}}}, {{"", {1}, true}});
  std::string sql = "SELECT k FROM t WHERE v + 0 = 5";
  // DISTINCT gives each member a result of its own (a plain member may read
  // its table directly).
  for (int i = 0; i < 20; ++i) sql += " UNION SELECT DISTINCT k + " + std::to_string(i) + " FROM t WHERE v + 0 = 5";
  TQueryStatement& statement = NewStatement();
  statement.Prepare(sql);
  std::vector<std::string> names{statement.Query().TargetCursor->GetTableName()};
  for (const auto& member : statement.Query().SetQueries) names.push_back(member->TargetCursor->GetTableName());
  std::sort(names.begin(), names.end());
  const std::string stem = names.front();
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(names[i].rfind(stem + "_", 0), 0u) << names[i];
  EXPECT_EQ(Rows(statement).size(), 20u);
}

TEST_F(StatementCostsTest, StatementsPastALimitAreRefused) {
  CreateTable("t", {{"k", dtInteger}, {"s", dtString, 20}}, {{std::int64_t{1}, std::string("a")}}, {{"", {1}, true}});
  std::string chain = "SELECT k FROM t";
  for (std::uint32_t i = 1; i < kMaxSetMembers; ++i) chain += "\nUNION SELECT k FROM t";
  NewStatement().Parse(chain);
  EXPECT_EQ(PrepareError(chain + "\nUNION SELECT k FROM t"),
            "SQL limit exceeded - a chain of UNION, INTERSECT and EXCEPT holds more than 1000 queries at line 1001, "
            "column 1");

  std::string list = "SELECT k FROM t WHERE k IN (0";
  for (std::uint32_t i = 1; i < kMaxListItems; ++i) list += ",1";
  NewStatement().Parse(list + ")");
  EXPECT_EQ(PrepareError(list + ",1)"),
            "SQL limit exceeded - an IN list holds more than 1000000 items at line 1, column " +
                std::to_string(list.size() + 2));

  // Items that stay nodes (columns here) have a lower limit of their own.
  std::string columns = "SELECT k FROM t WHERE k IN (1";
  for (std::uint32_t i = 0; i < kMaxListExpressionItems; ++i) columns += ",k";
  NewStatement().Parse(columns + ")");
  EXPECT_EQ(PrepareError(columns + ",\nk)"),
            "SQL limit exceeded - an IN list holds more than 65536 items that are not literals at line 2, column 1");

  TQueryStatement& like = NewStatement();
  like.Prepare("SELECT k FROM t WHERE s LIKE ?");
  // (Not a prefix pattern, which becomes a comparison of its prefix.)
  SetTextParam(like, "_" + std::string(kMaxLikePatternSize, 'x'));
  const std::string refused = ErrorOf([&] { Rows(like); });
  EXPECT_EQ(refused.rfind("SQL limit exceeded - a LIKE pattern holds " + std::to_string(kMaxLikePatternSize + 1) +
                              " characters, more than " + std::to_string(kMaxLikePatternSize),
                          0),
            0u)
      << refused;
}

}  // namespace
}  // namespace orvane::select_tests
