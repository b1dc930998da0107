// INSERT ... SELECT into a table that reaches its limit within a run of
// appends: the row past the limit fails as when the rows go in one statement
// each (9479 past the table file size limit; past the engine's record lock
// area the row's lock fails first), and the table never holds more rows
// than the limit allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

constexpr std::int32_t kSourceRows = 40;
constexpr std::int32_t kRowsBefore = 3;  // in the target before the copy

struct TLimitCase {
  const char* What;
  bool BySize;           // the file size limit, else the record lock area
  std::int32_t Fitting;  // rows the target may hold
};

class InsertSelectLimitTest : public testing::EngineTest {
 protected:
  void TearDown() override {
    Engine.RecordLockAreaSize = SavedRecordLimit;
    Engine.MaxTableFileSize = SavedSizeLimit;
    testing::EngineTest::TearDown();
  }

  // The engine error code of running Sql, 0 when it ran.
  int Run(const std::string& Sql) {
    try {
      TQueryStatement statement(Dir);
      statement.Prepare(Sql);
      TFilteredCursor* result = nullptr;
      EXPECT_TRUE(statement.Execute(result)) << Sql;
      return 0;
    } catch (const EORVANEEngineError& e) {
      return e.ErrorCode();
    }
  }

  void MakeTable(const std::string& Name) {
    ASSERT_EQ(Run("CREATE TABLE " + Name + " (id INTEGER, title VARCHAR(30), PRIMARY KEY (id))"), 0);
  }

  std::unique_ptr<TFilteredCursor> Open(const std::string& Name) {
    auto cursor = std::make_unique<TFilteredCursor>(Dir);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
  }

  // Makes Name with kRowsBefore rows (ids past the source's).
  void MakeTarget(const std::string& Name) {
    MakeTable(Name);
    for (std::int32_t id = 1; id <= kRowsBefore; ++id) {
      ASSERT_EQ(Run("INSERT INTO " + Name + " VALUES (" + std::to_string(100000 + id) + ", 'before')"), 0);
    }
  }

  // Sets the case's limit so that Name's table holds at most Fitting rows.
  void SetLimit(const std::string& Name, const TLimitCase& Case) {
    if (!Case.BySize) {
      Engine.RecordLockAreaSize = Case.Fitting;
      return;
    }
    const std::unique_ptr<TFilteredCursor> cursor = Open(Name);
    const TDataFile& data = *cursor->GetTable()->GetDataFile();
    // A unit may be added while the file ends at or below the limit.
    Engine.MaxTableFileSize = data.GetFirstUnitOffset() + static_cast<std::int64_t>(Case.Fitting - 1) * data.GetUnitSize();
  }

  std::int64_t RowsOf(const std::string& Name) { return Open(Name)->GetRecordCount(); }

  std::int64_t SavedRecordLimit = Engine.RecordLockAreaSize;
  std::int64_t SavedSizeLimit = Engine.MaxTableFileSize;
};

TEST_F(InsertSelectLimitTest, ARowPastTheLimitFailsAsWhenEachRowIsAStatement) {
  MakeTable("src");
  for (std::int32_t id = 1; id <= kSourceRows; ++id) {
    ASSERT_EQ(Run("INSERT INTO src VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "')"), 0);
  }
  // The source is copied in runs of a few rows: limits inside a run, at the
  // last row and just past the source.
  const TLimitCase cases[] = {
      {"record limit inside a run", false, kRowsBefore + 50},
      {"record limit at the last row", false, kRowsBefore + kSourceRows - 1},
      {"record limit fitting every row", false, kRowsBefore + kSourceRows},
      {"size limit inside a run", true, kRowsBefore + 21},
      {"size limit at the last row", true, kRowsBefore + kSourceRows - 1},
      {"size limit fitting every row", true, kRowsBefore + kSourceRows},
  };
  int made = 0;
  for (const TLimitCase& test : cases) {
    SCOPED_TRACE(test.What);
    const std::string bulk = "bulk" + std::to_string(made);
    const std::string single = "single" + std::to_string(made++);
    MakeTarget(bulk);
    MakeTarget(single);

    SetLimit(single, test);
    int singleError = 0;
    for (std::int32_t id = 1; id <= kSourceRows && singleError == 0; ++id) {
      singleError = Run("INSERT INTO " + single + " SELECT * FROM src WHERE id = " + std::to_string(id));
    }
    const std::int64_t singleRows = RowsOf(single);

    SetLimit(bulk, test);
    const int bulkError = Run("INSERT INTO " + bulk + " SELECT * FROM src");
    const std::int64_t bulkRows = RowsOf(bulk);
    Engine.RecordLockAreaSize = SavedRecordLimit;
    Engine.MaxTableFileSize = SavedSizeLimit;

    const bool fits = test.Fitting >= kRowsBefore + kSourceRows;
    // A record past the lock area fails on its lock, before the file's check.
    EXPECT_EQ(singleError, fits ? 0 : test.BySize ? ORVANE_TABLEFULL : ORVANE_RECLOCKFAILED);
    EXPECT_EQ(singleRows, fits ? kRowsBefore + kSourceRows : test.Fitting);
    EXPECT_EQ(bulkError, singleError);
    // The failed statement takes back its rows; a whole one keeps them all.
    EXPECT_EQ(bulkRows, fits ? kRowsBefore + kSourceRows : kRowsBefore);
  }
}

}  // namespace
}  // namespace orvane
