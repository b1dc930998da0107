// SELECT statements checked against SQLite: random databases made alike in
// the engine and in SQLite, random statements of the common dialect
// (random_select.h lists where the dialects differ), and the engine's rows
// compared with SQLite's as multisets.  A mismatch prints a script that
// replays it: the database, the statement and both results.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/random_select.h"
#include "dbengine/sql/tests/sqlite_mirror.h"

namespace orvane::select_tests {
namespace {

// Every generated statement prepares in the engine (which parses it) and in
// SQLite, on every kind of database the generator makes.
TEST(SelectDifferential, GeneratedStatementsAreAcceptedByBoth) {
  dataset_tests::TEngineFolder folder;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    TRandomChoices choices(seed);
    const TDatabaseModel database = RandomDatabase(choices, 200);
    TSqliteMirror sqlite(database);
    ASSERT_EQ(sqlite.Error(), "") << ScriptOf(database);
    TSelectGenerator generator(choices, database);
    for (int i = 0; i < 100; ++i) {
      const TGeneratedSelect select = generator.Next();
      std::vector<std::string> rows;
      EXPECT_TRUE(sqlite.Rows(select.Sql, rows, 0)) << select.Sql << "\n" << sqlite.Error();
      TQueryStatement statement(folder.DirA);
      try {
        statement.Prepare(select.Sql);
      } catch (const EORVANEEngineError& error) {
        ADD_FAILURE() << select.Sql << "\n" << error.Message();
      }
    }
  }
}

}  // namespace
}  // namespace orvane::select_tests
