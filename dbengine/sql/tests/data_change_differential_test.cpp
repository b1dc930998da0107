// INSERT, UPDATE and DELETE checked against SQLite: random databases made
// alike in both, random sequences of data changes (random_data_change.h),
// and after each statement the rows it reports and the whole changed table
// compared as multisets.  A mismatch prints the statements so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/engine_rows.h"
#include "dbengine/sql/tests/random_data_change.h"
#include "dbengine/sql/tests/sqlite_mirror.h"

namespace orvane::select_tests {
namespace {

constexpr std::uint32_t kFirstSeed = 101;
constexpr std::uint32_t kSeeds = 12;
constexpr int kStatementsPerSeed = 60;

std::vector<std::string> EngineTable(TDataDirectory* Directory, const std::string& Table) {
  std::vector<std::string> rows;
  RunSelect(Directory, "SELECT * FROM " + Table, false, [&](const std::vector<TResultValue>& Values) {
    std::string row;
    for (const TResultValue& value : Values) {
      AppendCanonical(row, value.Kind == 0   ? std::string("NULL")
                           : value.Kind == 1 ? CanonicalNumber(value.Number)
                                             : CanonicalText(value.Text));
    }
    rows.push_back(std::move(row));
  });
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows the engine's statement reports, or the message of its failure.
std::string EngineChange(TDataDirectory* Directory, const std::string& Sql, std::uint32_t& Rows) {
  try {
    TQueryStatement statement(Directory);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    statement.Execute(result);
    Rows = statement.RowsAffected;
  } catch (const EORVANEEngineError& error) {
    return error.Message();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

std::string Lines(const std::vector<std::string>& Rows, std::size_t Limit = 20) {
  std::string text;
  for (std::size_t i = 0; i < Rows.size() && i < Limit; ++i) text += "--   " + Rows[i] + "\n";
  if (Rows.size() > Limit) text += "--   ... " + std::to_string(Rows.size() - Limit) + " more\n";
  return text;
}

std::vector<std::string> Missing(const std::vector<std::string>& Left, const std::vector<std::string>& Right) {
  std::vector<std::string> missing;
  std::set_difference(Left.begin(), Left.end(), Right.begin(), Right.end(), std::back_inserter(missing));
  return missing;
}

// What SQLite runs for Sql.  SQLite may answer an IN sub-select over the
// table being changed from that table's live index, so its WHERE sees rows
// changed earlier in the statement; the standard answer judges every row by
// the table as it stood before.  UPDATE and DELETE therefore go to SQLite as
// the ids its SELECT finds, then the change of exactly those rows.
std::string SqliteForm(TSqliteMirror& Sqlite, const std::string& Sql, const std::string& Table) {
  const std::size_t where = Sql.find(" WHERE ");
  if (Sql.rfind("INSERT", 0) == 0 || where == std::string::npos) return Sql;
  std::vector<std::string> ids;
  if (!Sqlite.Rows("SELECT a.id FROM " + Table + " AS a" + Sql.substr(where), ids)) return Sql;
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + id;
  return Sql.substr(0, where) + " WHERE a.id IN (" + list + ")";
}

// Runs Seed's sequence; stops at the first difference.
void CompareSeed(std::uint32_t Seed) {
  TRandomChoices choices(Seed);
  const TDatabaseModel database = RandomDatabase(choices, 600);
  TSqliteMirror sqlite(database);
  ASSERT_EQ(sqlite.Error(), "");
  TEngineDatabase engine(1 << 20);
  CreateEngineTables(engine.Directory(), database);
  TSelectGenerator conditions(choices, database);
  TDataChangeGenerator generator(choices, database, conditions);
  std::vector<std::string> history;
  for (int number = 0; number < kStatementsPerSeed; ++number) {
    std::string table;
    const std::string sql = generator.Next(table);
    history.push_back(sql + ";");
    const int expected = sqlite.Change(SqliteForm(sqlite, sql, table));
    ASSERT_GE(expected, 0) << "SQLite refuses: " << sql << "\n" << sqlite.Error();
    std::uint32_t rows = 0;
    const std::string failure = EngineChange(engine.Directory(), sql, rows);
    ASSERT_EQ(failure, "") << Lines(history, 200);
    EXPECT_EQ(rows, static_cast<std::uint32_t>(expected)) << Lines(history, 200);
    std::vector<std::string> want;
    ASSERT_TRUE(sqlite.Rows("SELECT * FROM " + table, want)) << sqlite.Error();
    const std::vector<std::string> have = EngineTable(engine.Directory(), table);
    ASSERT_EQ(have == want, true) << "table " << table << " differs after:\n"
                                  << Lines(history, 200) << "-- only the engine's:\n"
                                  << Lines(Missing(have, want)) << "-- only SQLite's:\n"
                                  << Lines(Missing(want, have));
  }
}

TEST(DataChangeDifferential, TablesEqualSqliteTablesAfterEachStatement) {
  for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CompareSeed(seed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace orvane::select_tests
