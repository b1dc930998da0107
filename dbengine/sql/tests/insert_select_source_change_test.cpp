// INSERT ... SELECT whose source table another cursor changes while the rows
// go in (here from the progress callback): the source is read on from where
// it stood, as the change left the table, so that every source row goes in
// once, none twice and none left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

constexpr std::int32_t kSourceRows = 40;

struct TSourceChange {
  const char* What;
  // Changes the source through Cursor, standing apart from the statement.
  std::function<void(TFilteredCursor& Cursor)> Change;
};

class InsertSelectSourceChangeTest : public testing::EngineTest {
 protected:
  void Run(const std::string& Sql, const std::function<void()>& OnFirstProgress = {}) {
    TQueryStatement statement(Dir);
    statement.Prepare(Sql);
    bool called = false;
    statement.SetQueryProgressCallback([&](int /*Percent*/, bool& /*Abort*/) {
      if (called || !OnFirstProgress) return;
      called = true;
      OnFirstProgress();
    });
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(statement.Execute(result)) << Sql;
    if (OnFirstProgress) {
      EXPECT_TRUE(called);
    }
  }

  std::unique_ptr<TFilteredCursor> Open(const std::string& Name) {
    auto cursor = std::make_unique<TFilteredCursor>(Dir);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
  }

  // The ids of Name in the order of its first index (stored order without one).
  std::vector<std::int32_t> IdsOf(const std::string& Name) {
    const std::unique_ptr<TFilteredCursor> cursor = Open(Name);
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    std::vector<std::int32_t> ids;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      bool isNull = true;
      std::int32_t id = 0;
      cursor->GetField(1, record.data(), isNull, &id);
      ids.push_back(id);
    }
    return ids;
  }
};

void AppendRow(TFilteredCursor& Cursor, std::int32_t Id) {
  std::vector<std::uint8_t> record(Cursor.GetRecordSize(), 0);
  const std::string title = "added " + std::to_string(Id);
  Cursor.InitRecord(record.data());
  Cursor.PutField(1, record.data(), false, true, &Id);
  Cursor.PutField(2, record.data(), false, true, title.c_str());
  Cursor.AppendRecord(record.data());
}

// Deletes the rows of ids 1 to Last.
void DeleteFirstRows(TFilteredCursor& Cursor, std::int32_t Last) {
  std::vector<std::uint8_t> record(Cursor.GetRecordSize(), 0);
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    bool isNull = true;
    std::int32_t id = 0;
    Cursor.GetField(1, record.data(), isNull, &id);
    if (id > Last) break;
    Cursor.DeleteRecord(record.data(), false);
  }
}

TEST_F(InsertSelectSourceChangeTest, RowsReadAfterTheChangeFollowTheLastRowRead) {
  // A progress report after every row: the first comes while rows read
  // ahead of their appends are still waiting to go in.
  Session->SetProgressSteps(100);
  const TSourceChange changes[] = {
      {"rows put in before the rows read", [](TFilteredCursor& Cursor) {
         for (std::int32_t id = -3; id <= -1; ++id) AppendRow(Cursor, id);
       }},
      {"rows already read deleted", [](TFilteredCursor& Cursor) { DeleteFirstRows(Cursor, 3); }},
  };
  int made = 0;
  for (const TSourceChange& change : changes) {
    SCOPED_TRACE(change.What);
    const std::string source = "src" + std::to_string(made);
    const std::string target = "dst" + std::to_string(made++);
    Run("CREATE TABLE " + source + " (id INTEGER, title VARCHAR(30), PRIMARY KEY (id))");
    // No key on the target: a row that went in twice shows as such.
    Run("CREATE TABLE " + target + " (id INTEGER, title VARCHAR(30))");
    for (std::int32_t id = 1; id <= kSourceRows; ++id) {
      Run("INSERT INTO " + source + " VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "')");
    }
    const std::unique_ptr<TFilteredCursor> other = Open(source);
    Run("INSERT INTO " + target + " SELECT * FROM " + source, [&] { change.Change(*other); });

    std::vector<std::int32_t> expected;
    for (std::int32_t id = 1; id <= kSourceRows; ++id) expected.push_back(id);
    EXPECT_EQ(IdsOf(target), expected);
  }
}

}  // namespace
}  // namespace orvane
