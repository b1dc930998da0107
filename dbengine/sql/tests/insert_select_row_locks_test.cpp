// INSERT ... SELECT inside a transaction: every row it puts in stays locked
// until the transaction ends, a byte each or under the table's record area,
// so that another session is refused each of them until the commit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/cursor_locks.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/record_area_locks.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

// The parameter: how many rows go in.
class InsertSelectRowLocksTest : public testing::EngineTest, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  void Run(TDataDirectory* Directory, const std::string& Sql) {
    TQueryStatement statement(Directory);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(statement.Execute(result)) << Sql;
  }

  static std::unique_ptr<TFilteredCursor> Open(TDataDirectory* Directory, const std::string& Name) {
    auto cursor = std::make_unique<TFilteredCursor>(Directory);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
  }
};

// The error code Body raises, 0 when it raises none.
template <class F>
std::uint16_t CodeOf(const F& Body) {
  try {
    Body();
  } catch (const EORVANEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// Unlocks Record and the read mark its lock took.
void LetGo(TFilteredCursor& Cursor, std::int32_t Record) {
  Cursor.UnlockRecord(Record);
  Cursor.ReadUnlockTable();
}

TEST_P(InsertSelectRowLocksTest, RowsPutInStayLockedToAnotherSessionUntilTheCommit) {
  TDataDirectory* theirDir = nullptr;
  const std::unique_ptr<TEngineSession> theirs = NewSession(&theirDir);
  theirs->SetLockRetryCount(0);
  const std::int32_t rows = GetParam();
  Run(Dir, "CREATE TABLE src (id INTEGER, title VARCHAR(30), PRIMARY KEY (id))");
  Run(Dir, "CREATE TABLE dst (id INTEGER, title VARCHAR(30), PRIMARY KEY (id))");
  Dir->StartTransaction({"src"});
  for (std::int32_t id = 1; id <= rows; ++id) {
    Run(Dir, "INSERT INTO src VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "')");
  }
  Dir->Commit({.EndTransaction = true});
  const std::unique_ptr<TFilteredCursor> theirCursor = Open(theirDir, "dst");

  Dir->StartTransaction({"dst"});
  Run(Dir, "INSERT INTO dst SELECT * FROM src");
  const std::unique_ptr<TFilteredCursor> mine = Open(Dir, "dst");
  for (std::int32_t record = 1; record <= rows; ++record) {
    SCOPED_TRACE(::testing::Message() << "record " << record);
    EXPECT_TRUE(IsUnlockDeferred(*mine->GetTable(), record));
    const std::uint16_t code = CodeOf([&] { theirCursor->LockRecord(record); });
    if (code == 0) LetGo(*theirCursor, record);
    EXPECT_EQ(code, ORVANE_RECLOCKFAILED);
  }
  Dir->Commit({.EndTransaction = true});

  for (const std::int32_t record : {1, rows}) {
    EXPECT_EQ(CodeOf([&] { theirCursor->LockRecord(record); }), 0);
    LetGo(*theirCursor, record);
  }
}

// Fewer rows than it takes for the record area, and enough for it.
INSTANTIATE_TEST_SUITE_P(RowCounts, InsertSelectRowLocksTest,
                         ::testing::Values(40, static_cast<std::int32_t>(kRecordLocksBeforeArea) + 60));

}  // namespace
}  // namespace orvane
