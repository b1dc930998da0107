// SELECT statements checked against SQLite: random databases made alike in
// the engine and in SQLite, random statements of the common dialect
// (random_select.h lists where the dialects differ), and the engine's rows
// compared with SQLite's as multisets, and in order where ORDER BY fixes it,
// with the joined rows walked from the beginning and from the end.  A
// mismatch prints a script that replays it: the database, the statement
// and the rows only one side gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/engine_rows.h"
#include "dbengine/sql/tests/random_select.h"
#include "dbengine/sql/tests/sqlite_mirror.h"

namespace orvane::select_tests {
namespace {

// Seeds of the databases and statements the test runs, a few thousand
// statements in all.
constexpr std::uint32_t kFirstSeed = 1;
constexpr std::uint32_t kSeeds = 24;
constexpr int kStatementsPerSeed = 100;
// Statements with DISTINCT, GROUP BY, ORDER BY or TOP, from a choice
// sequence of their own, so that the plain statements stay as they were.
constexpr int kShapedPerSeed = 40;
constexpr std::uint32_t kShapedSeedOffset = 0x5eed0000;
// Chains under ORDER BY and TOP, from a choice sequence of their own too.
constexpr int kOrderedChainsPerSeed = 15;
constexpr std::uint32_t kOrderedChainSeedOffset = 0x70900000;
// Chains of LEFT JOINs, from a choice sequence of their own too.
constexpr int kOuterChainsPerSeed = 15;
constexpr std::uint32_t kOuterChainSeedOffset = 0x0c4a0000;
// DISTINCT and GROUP BY under ORDER BY and TOP, from a choice sequence of
// their own as well.
constexpr int kCutShapedPerSeed = 25;
constexpr std::uint32_t kCutShapedSeedOffset = 0x70b00000;
// A statement whose SQLite result is larger is not run in the engine.
constexpr std::size_t kMaxRows = 2000;

TSelectSettings Settings() { return {}; }

std::string Listed(const std::vector<std::string>& Rows, std::size_t Limit = 40) {
  std::string text;
  for (std::size_t i = 0; i < Rows.size() && i < Limit; ++i) text += "--   " + Rows[i] + "\n";
  if (Rows.size() > Limit) text += "--   ... " + std::to_string(Rows.size() - Limit) + " more\n";
  return text.empty() ? "--   (no rows)\n" : text;
}

// The rows of Left that Right lacks (multiset difference of sorted lists).
std::vector<std::string> Missing(const std::vector<std::string>& Left, const std::vector<std::string>& Right) {
  std::vector<std::string> missing;
  std::set_difference(Left.begin(), Left.end(), Right.begin(), Right.end(), std::back_inserter(missing));
  return missing;
}

// A script that replays one statement on its database: written to a file
// that stays after the test, and shown in full when it is short.
std::string ReplayScript(const TDatabaseModel& Database, const TGeneratedSelect& Select, std::uint32_t Seed,
                         int Statement) {
  const std::string script = "-- seed " + std::to_string(Seed) + ", statement " + std::to_string(Statement) +
                             ", RequestLive " + (Select.RequestLive ? "on" : "off") + "\n-- engine: " + Select.Sql + "\n" +
                             ScriptOf(Database) +
                             "PRAGMA case_sensitive_like=ON;\n" + Select.SqliteSql + ";\n";
  const std::string path = ::testing::TempDir() + "select_mismatch_" + std::to_string(Seed) + "_" +
                           std::to_string(Statement) + ".sql";
  std::ofstream(path) << script;
  if (std::count(script.begin(), script.end(), '\n') <= 150) return script;
  return "-- replay script (" + std::to_string(script.size()) + " bytes): " + path + "\n-- seed " +
         std::to_string(Seed) + ", statement " + std::to_string(Statement) + ", RequestLive " +
         (Select.RequestLive ? "on" : "off") + "\n" + Select.Sql + ";\n";
}

// The engine's canonical rows of Select, in the result's order, or where
// Options ask it in the order of the row loop; Canned tells whether the
// result was canned.
std::vector<std::string> EngineRows(TDataDirectory* Directory, const TGeneratedSelect& Select, TRunOptions Options,
                                    bool& Canned) {
  std::vector<std::string> rows;
  Options.RequestLive = Select.RequestLive;
  Canned = RunSelect(Directory, Select.Sql, Options,
                     [&](const std::vector<TResultValue>& Values) { rows.push_back(CanonicalRow(Values)); });
  return rows;
}

// The values of the columns at Positions of each canonical row, in order.
std::vector<std::string> Projected(const std::vector<std::string>& Rows, const std::vector<std::size_t>& Positions) {
  static constexpr std::string_view kSeparator = " | ";
  std::vector<std::string> projected;
  for (const std::string& row : Rows) {
    std::vector<std::string> values;
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = row.find(kSeparator, from);
      values.push_back(row.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + kSeparator.size();
    }
    std::string key;
    for (const std::size_t position : Positions) AppendCanonical(key, position < values.size() ? values[position] : "?");
    projected.push_back(std::move(key));
  }
  return projected;
}

// Empty when the engine's rows Actual are SQLite's rows Expected of Select
// (as multisets, and on the ORDER BY columns row by row), else what differs.
std::string Difference(std::vector<std::string> Actual, std::vector<std::string> Expected,
                       const TGeneratedSelect& Select) {
  if (!Select.OrderColumns.empty() &&
      Projected(Actual, Select.OrderColumns) != Projected(Expected, Select.OrderColumns)) {
    return "order differs\n-- engine:\n" + Listed(Actual) + "-- SQLite:\n" + Listed(Expected);
  }
  std::sort(Actual.begin(), Actual.end());
  std::sort(Expected.begin(), Expected.end());
  if (Actual == Expected) return {};
  return "rows differ: engine " + std::to_string(Actual.size()) + ", SQLite " + std::to_string(Expected.size()) +
         "\n-- only the engine's:\n" + Listed(Missing(Actual, Expected)) + "-- only SQLite's:\n" +
         Listed(Missing(Expected, Actual));
}

// Runs the statements of Seed's sequence in the engine and in SQLite and
// reports every difference (at most three).  Every statement not cut by
// TOP runs twice in the engine: with the row loop walking the joined rows
// from the beginning and from the end; both must give SQLite's rows, and a
// canned plain SELECT gives from the end exactly its rows reversed.
// Returns the statements compared.
int CompareSeed(std::uint32_t Seed, const TSelectSettings& Settings) {
  TRandomChoices choices(Seed);
  const TDatabaseModel database = RandomDatabase(choices);
  TSqliteMirror sqlite(database);
  EXPECT_EQ(sqlite.Error(), "");
  TEngineDatabase engine(16 << 20);
  CreateEngineTables(engine.Directory(), database);
  TSelectGenerator generator(choices, database, Settings);
  TRandomChoices shapedChoices(Seed + kShapedSeedOffset);
  TSelectGenerator shapedGenerator(shapedChoices, database, Settings);
  TRandomChoices chainChoices(Seed + kOrderedChainSeedOffset);
  TSelectGenerator chainGenerator(chainChoices, database, Settings);
  TRandomChoices outerChoices(Seed + kOuterChainSeedOffset);
  TSelectGenerator outerGenerator(outerChoices, database, Settings);
  TRandomChoices cutChoices(Seed + kCutShapedSeedOffset);
  TSelectGenerator cutGenerator(cutChoices, database, Settings);
  constexpr int kShapedFrom = kStatementsPerSeed;
  constexpr int kOrderedChainsFrom = kShapedFrom + kShapedPerSeed;
  constexpr int kOuterChainsFrom = kOrderedChainsFrom + kOrderedChainsPerSeed;
  constexpr int kCutShapedFrom = kOuterChainsFrom + kOuterChainsPerSeed;
  int compared = 0;
  int failures = 0;
  for (int number = 0; number < kCutShapedFrom + kCutShapedPerSeed && failures < 3; ++number) {
    const TGeneratedSelect select = number < kShapedFrom          ? generator.Next()
                                    : number < kOrderedChainsFrom ? shapedGenerator.NextShaped()
                                    : number < kOuterChainsFrom   ? chainGenerator.NextOrderedChain()
                                    : number < kCutShapedFrom     ? outerGenerator.NextOuterChain()
                                                                  : cutGenerator.NextCutShaped();
    std::vector<std::string> expected;
    if (!sqlite.Rows(select.SqliteSql, expected, kMaxRows, true)) {
      ADD_FAILURE() << "SQLite refuses: " << select.SqliteSql << "\n" << sqlite.Error();
      continue;
    }
    if (expected.size() > kMaxRows) continue;
    std::vector<std::string> forward;
    for (const bool fromEnd : {false, true}) {
      if (fromEnd && select.Top) break;
      const char* const walk = fromEnd ? "-- walked from the end\n" : "";
      std::vector<std::string> actual;
      bool canned = false;
      std::string failure;
      try {
        actual = EngineRows(engine.Directory(), select,
                            {.WalkFromEnd = fromEnd, .StoredOrder = select.InWalkOrder}, canned);
      } catch (const EORVANEEngineError& error) {
        failure = error.Message();
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (!failure.empty()) {
        ++failures;
        ADD_FAILURE() << walk << "the engine fails: " << failure << "\n" << ReplayScript(database, select, Seed, number);
        break;
      }
      if (!fromEnd) ++compared;
      std::string difference = Difference(actual, expected, select);
      if (difference.empty() && fromEnd && canned && select.InWalkOrder &&
          !std::equal(actual.begin(), actual.end(), forward.rbegin(), forward.rend())) {
        difference = "the rows from the end are not the forward rows reversed\n-- forward:\n" + Listed(forward) +
                     "-- from the end:\n" + Listed(actual);
      }
      if (!difference.empty()) {
        ++failures;
        ADD_FAILURE() << walk << difference << "\n" << ReplayScript(database, select, Seed, number);
        break;
      }
      forward = std::move(actual);
    }
  }
  return compared;
}

// A statement cut by TOP n under an ORDER BY that fixes every row kept: on a
// column that holds no NULL (with or without an index of its own) and the
// table's id, or one or two DISTINCT columns ordered by them.  The order column
// comes first, so that the result's order rests on it rather than on the key.
TGeneratedSelect TopCase(TChoices& Choices, const TDatabaseModel& Database) {
  const TTableModel& table = Database.Tables[Choices.Next(static_cast<std::uint32_t>(Database.Tables.size()))];
  std::vector<const TColumnModel*> solid;
  for (std::size_t c = 1; c < table.Columns.size(); ++c) {
    if (!table.Columns[c].Nullable) solid.push_back(&table.Columns[c]);
  }
  if (solid.empty()) solid.push_back(&table.Columns[0]);
  const auto pick = [&] { return solid[Choices.Next(static_cast<std::uint32_t>(solid.size()))]->Name; };
  const auto direction = [&] { return std::string(Choices.Chance(50) ? " DESC" : ""); };
  static constexpr std::uint32_t kLimits[] = {0, 1, 2, 7, 50, 300, 5000};
  const std::string limit = std::to_string(kLimits[Choices.Next(std::size(kLimits))]);
  TGeneratedSelect generated;
  generated.RequestLive = Choices.Chance(50);
  generated.Top = true;
  std::string list;
  std::string order;
  if (Choices.Chance(15)) {
    const std::string first = pick();
    list = "DISTINCT " + first;
    order = first + direction();
    generated.OrderColumns = {0};
  } else if (Choices.Chance(35)) {
    const std::string first = pick();
    std::string second = pick();
    list = first;
    order = first + direction();
    if (second == first) second = "id";
    list += ", " + second;
    order += ", " + second + direction();
    list = "DISTINCT " + list;
    generated.OrderColumns = {0, 1};
  } else {
    const std::string first = pick();
    list = first + ", id, " + pick();
    order = first + direction() + ", id" + direction();
    generated.OrderColumns = {0, 1};
  }
  const std::string head = "SELECT " + list + " FROM " + table.Name + " ORDER BY " + order;
  generated.Sql = head + " TOP " + limit;
  generated.SqliteSql = head + " LIMIT " + limit;
  return generated;
}

// TOP under ORDER BY on columns with and without an index, and with
// DISTINCT, over tables of up to 2,000 rows: the rows kept and their order
// are SQLite's.
TEST(SelectDifferential, TopUnderOrderByKeepsSqlitesRows) {
  for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomChoices choices(seed);
    const TDatabaseModel database = RandomDatabase(choices);
    TSqliteMirror sqlite(database);
    ASSERT_EQ(sqlite.Error(), "");
    TEngineDatabase engine(16 << 20);
    CreateEngineTables(engine.Directory(), database);
    TRandomChoices caseChoices(seed + 0x7090c000);
    int failures = 0;
    for (int number = 0; number < 40 && failures < 3; ++number) {
      const TGeneratedSelect select = TopCase(caseChoices, database);
      std::vector<std::string> expected;
      ASSERT_TRUE(sqlite.Rows(select.SqliteSql, expected, SIZE_MAX, true)) << select.SqliteSql << sqlite.Error();
      bool canned = false;
      const std::string difference =
          Difference(EngineRows(engine.Directory(), select, {}, canned), expected, select);
      if (!difference.empty()) {
        ++failures;
        ADD_FAILURE() << difference << "\n" << ReplayScript(database, select, seed, 1000 + number);
      }
    }
  }
}

// Ten tables u1..u10: id (the key), k (integers with many duplicates and
// NULLs), s (texts that differ in case, NULLs), f (floats) and p (an id of
// the next table, or of u1 for u10), none of them indexed.  u1 and u2 hold
// 300 rows, the others 40.
TDatabaseModel UnindexedJoinDatabase(std::uint32_t Seed) {
  TRandomChoices choices(Seed);
  TDatabaseModel database;
  constexpr int kTables = 10;
  const auto rowsOf = [](int Table) { return Table <= 2 ? 300 : 40; };
  for (int t = 1; t <= kTables; ++t) {
    TTableModel table;
    table.Name = "u" + std::to_string(t);
    table.Columns = {{.Name = "id", .Indexed = true},
                     {.Name = "k", .Nullable = true, .Range = 100},
                     {.Name = "s", .Kind = TColumnKind::Text, .Size = 8, .Nullable = true, .Range = 6},
                     {.Name = "f", .Kind = TColumnKind::Float, .Nullable = true, .Range = 40},
                     {.Name = "p"}};
    const int next = t == kTables ? rowsOf(1) : rowsOf(t + 1);
    for (int r = 0; r < rowsOf(t); ++r) {
      std::vector<TCell> row(5);
      row[0].Int = r + 1;
      for (std::size_t c = 1; c <= 3; ++c) {
        row[c].Null = choices.Chance(15);
        if (!row[c].Null) row[c] = RandomValue(choices, table.Columns[c]);
      }
      row[4].Int = 1 + static_cast<std::int32_t>(choices.Next(static_cast<std::uint32_t>(next)));
      table.Rows.push_back(std::move(row));
    }
    database.Tables.push_back(std::move(table));
  }
  return database;
}

// A comma join of all ten tables, written in a scrambled order, chained by
// p: forward (u1.p = u2.id, ...: a key of the next table) or backward
// (u1.id = u2.p, ...: a column no index answers).
std::string TenTableCommaJoin(bool Backward, std::uint32_t Scramble) {
  std::vector<int> order(10);
  for (int t = 0; t < 10; ++t) order[static_cast<std::size_t>(t)] = 1 + static_cast<int>((t * 7 + Scramble) % 10);
  std::string sql = "SELECT u1.id, u5.k, u10.id FROM ";
  for (std::size_t i = 0; i < order.size(); ++i) sql += (i > 0 ? ", u" : "u") + std::to_string(order[i]);
  sql += " WHERE ";
  for (int t = 1; t < 10; ++t) {
    const std::string a = "u" + std::to_string(t);
    const std::string b = "u" + std::to_string(t + 1);
    sql += Backward ? a + ".id = " + b + ".p AND " : a + ".p = " + b + ".id AND ";
  }
  return sql + "u1.k < 50";
}

// SQLite's form of Sql, whose equalities compare NULLs as the engine's do
// (NULL = NULL is true there): IS in place of every " = ".
std::string WithIsEquality(std::string Sql) {
  for (std::size_t at = Sql.find(" = "); at != std::string::npos; at = Sql.find(" = ", at)) {
    Sql.replace(at, 3, " IS ");
    at += 4;
  }
  return Sql;
}

// Equality joins on columns without an index (integers with duplicates and
// NULLs, texts differing in case, an integer against a float), INNER and
// LEFT, with ORDER BY, and ten-table comma joins: the engine's rows are
// SQLite's, walked from the beginning and from the end.  SQLite compares
// with IS, as the engine's NULL equals NULL.
TEST(SelectDifferential, JoinsWithoutIndexKeepSqlitesRows) {
  struct TCase {
    std::string Sql;
    std::vector<std::size_t> OrderColumns;
  };
  const std::vector<TCase> cases = {
      {"SELECT a.id, b.id FROM u1 a JOIN u2 b ON a.k = b.k", {}},
      {"SELECT a.id, b.id FROM u1 a LEFT JOIN u2 b ON a.k = b.k", {}},
      {"SELECT a.id, b.id, b.s FROM u1 a JOIN u2 b ON a.s = b.s", {}},
      {"SELECT a.id, b.id FROM u1 a LEFT JOIN u2 b ON b.s = a.s ORDER BY a.id, b.id", {0, 1}},
      {"SELECT a.id, b.id FROM u1 a, u2 b WHERE a.k = b.k AND a.s = b.s", {}},
      {"SELECT c.id, d.id FROM u3 c JOIN u4 d ON c.k = d.f", {}},
      {"SELECT a.id, b.id FROM u1 a JOIN u2 b ON a.k = b.k AND b.f > a.f", {}},
      {"SELECT a.id, b.id FROM u1 a JOIN u2 b ON UPPER(a.s) = UPPER(b.s) WHERE a.k < 0 AND b.k < 0", {}},
      {"SELECT a.id, b.id, c.id FROM u1 a JOIN u2 b ON a.k = b.k LEFT JOIN u3 c ON c.s = b.s WHERE a.id < 60", {}},
      {"SELECT a.id, b.id FROM u1 a JOIN u1 b ON a.k = b.k WHERE a.id <= b.id", {}},
      {"SELECT DISTINCT a.k FROM u1 a JOIN u2 b ON a.k = b.k ORDER BY a.k", {0}},
      {"SELECT c.id, d.id FROM u3 c LEFT JOIN u4 d ON d.k = c.k ORDER BY c.id DESC, d.id", {0, 1}},
      {"SELECT a.id, c.id FROM u3 c, u1 a WHERE a.p = c.p AND c.s = a.s", {}},
      {TenTableCommaJoin(false, 0), {}},
      {TenTableCommaJoin(false, 3), {}},
      {TenTableCommaJoin(true, 0), {}},
      {TenTableCommaJoin(true, 5), {}},
  };
  for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TDatabaseModel database = UnindexedJoinDatabase(seed);
    TSqliteMirror sqlite(database);
    ASSERT_EQ(sqlite.Error(), "");
    TEngineDatabase engine(16 << 20);
    CreateEngineTables(engine.Directory(), database);
    for (std::size_t number = 0; number < cases.size(); ++number) {
      TGeneratedSelect select;
      select.Sql = cases[number].Sql;
      select.SqliteSql = WithIsEquality(cases[number].Sql);
      select.OrderColumns = cases[number].OrderColumns;
      std::vector<std::string> expected;
      ASSERT_TRUE(sqlite.Rows(select.SqliteSql, expected, SIZE_MAX, true)) << select.SqliteSql << sqlite.Error();
      for (const bool fromEnd : {false, true}) {
        bool canned = false;
        const std::string difference =
            Difference(EngineRows(engine.Directory(), select, {.WalkFromEnd = fromEnd}, canned), expected, select);
        EXPECT_EQ(difference, "") << (fromEnd ? "-- walked from the end\n" : "")
                                  << ReplayScript(database, select, seed, 2000 + static_cast<int>(number));
      }
    }
  }
}

// The seeds run in shards of their own, each a test case, so that CTest can
// spread them over the cores and each keeps well inside its time limit.
constexpr std::uint32_t kSeedsPerShard = 6;
static_assert(kSeeds % kSeedsPerShard == 0);

class EngineRowsEqualSqliteRows : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(EngineRowsEqualSqliteRows, ForSeeds) {
  const std::uint32_t first = GetParam();
  int compared = 0;
  for (std::uint32_t seed = first; seed < first + kSeedsPerShard; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    compared += CompareSeed(seed, Settings());
  }
  // Nearly every statement is small enough to compare.
  EXPECT_GT(compared, static_cast<int>(kSeedsPerShard) *
                          (kStatementsPerSeed + kShapedPerSeed + kOrderedChainsPerSeed + kOuterChainsPerSeed +
                           kCutShapedPerSeed) * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(SelectDifferential, EngineRowsEqualSqliteRows,
                         ::testing::Range(kFirstSeed, kFirstSeed + kSeeds, kSeedsPerShard),
                         [](const ::testing::TestParamInfo<std::uint32_t>& Info) {
                           return std::to_string(Info.param) + "To" +
                                  std::to_string(Info.param + kSeedsPerShard - 1);
                         });

}  // namespace
}  // namespace orvane::select_tests
