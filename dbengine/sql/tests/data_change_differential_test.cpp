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
  RunSelect(Directory, "SELECT * FROM " + Table, false, [&](const std::vector<TResultValue>& Values) { rows.push_back(CanonicalRow(Values)); });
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

// An INSERT into seq, whose key the table numbers: constants, or a few ids
// of a table of the database.
std::string InsertIntoSeq(TRandomChoices& Choices, const TDatabaseModel& Database) {
  if (Choices.Chance(50)) return "INSERT INTO seq (v) VALUES (" + std::to_string(Choices.Next(1000)) + ")";
  const TTableModel& source = Database.Tables[Choices.Next(static_cast<std::uint32_t>(Database.Tables.size()))];
  return "INSERT INTO seq (v) SELECT q.id FROM " + source.Name + " AS q WHERE q.id < " +
         std::to_string(Choices.Next(8));
}

std::string EngineIdentity(TDataDirectory* Directory) {
  std::string identity;
  RunSelect(Directory, "SELECT @@IDENTITY", false, [&](const std::vector<TResultValue>& Values) { identity = CanonicalRow(Values); });
  return identity;
}

// Runs Seed's sequence; stops at the first difference.  Between the random
// statements, inserts into seq, after each of which that added rows the
// engine's @@IDENTITY equals SQLite's last_insert_rowid(): the key of the
// last row inserted, the largest one seq has.  (After inserts into the other
// tables the two differ: SQLite reports their row numbers.)
void CompareSeed(std::uint32_t Seed) {
  TRandomChoices choices(Seed);
  const TDatabaseModel database = RandomDatabase(choices, 600);
  TSqliteMirror sqlite(database);
  ASSERT_EQ(sqlite.Error(), "");
  TEngineDatabase engine(1 << 20);
  CreateEngineTables(engine.Directory(), database);
  TSelectGenerator conditions(choices, database);
  TDataChangeGenerator generator(choices, database, conditions);
  std::uint32_t rows = 0;
  ASSERT_EQ(EngineChange(engine.Directory(), "CREATE TABLE seq (id AUTOINC, v INTEGER, PRIMARY KEY (id))", rows), "");
  ASSERT_GE(sqlite.Change("CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, v INTEGER)"), 0) << sqlite.Error();
  TRandomChoices seqChoices(Seed * 7 + 1);
  std::vector<std::string> history;
  for (int number = 0; number < kStatementsPerSeed; ++number) {
    std::string table;
    const bool intoSeq = seqChoices.Chance(25);
    const std::string sql = intoSeq ? InsertIntoSeq(seqChoices, database) : generator.Next(table);
    if (intoSeq) table = "seq";
    history.push_back(sql + ";");
    const int expected = sqlite.Change(SqliteForm(sqlite, sql, table));
    ASSERT_GE(expected, 0) << "SQLite refuses: " << sql << "\n" << sqlite.Error();
    rows = 0;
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
    if (intoSeq && expected > 0) {
      std::vector<std::string> last;
      ASSERT_TRUE(sqlite.Rows("SELECT last_insert_rowid()", last)) << sqlite.Error();
      ASSERT_EQ(last.size(), 1u);
      EXPECT_EQ(EngineIdentity(engine.Directory()), last.front()) << Lines(history, 200);
    }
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
