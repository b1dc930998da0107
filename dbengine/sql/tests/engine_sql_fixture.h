// EngineSqlTest: the engine test fixture (engine_fixture.h) that also runs
// statements of SQL on its folder, for tests that make their tables and
// change them through SQL.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane::testing {

class EngineSqlTest : public EngineTest {
 protected:
  // Prepares and runs Sql on the folder; a statement that fails fails the test.
  void Run(const std::string& Sql) {
    TQueryStatement statement(Dir);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(statement.Execute(result)) << Sql;
  }
};

}  // namespace orvane::testing
