// INSERT ... SELECT inside a transaction: every row it puts in moves the
// change count of the data header and of the index header by one, also when
// a later row fails and the rows before it stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/index_file.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

class InsertSelectChangeMarksTest : public testing::EngineTest {
 protected:
  // False when the statement raised an engine error.
  bool Run(const std::string& Sql) {
    TQueryStatement statement(Dir);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    try {
      statement.Execute(result);
    } catch (const EORVANEEngineError&) {
      return false;
    }
    return true;
  }
};

struct TCounts {
  std::uint32_t Data = 0;
  std::uint32_t Index = 0;
  std::int64_t Records = 0;
};

TCounts CountsOf(TFilteredCursor& Cursor) {
  TSharedTable& table = *Cursor.GetTable();
  return {table.GetDataFile()->GetChangeCount(), table.GetIndexFile()->GetChangeCount(),
          table.GetDataFile()->GetRecordCount()};
}

TEST_F(InsertSelectChangeMarksTest, EachRowPutInMovesBothChangeCountsOnce) {
  struct TCase {
    const char* Name;
    std::int32_t Taken;  // an id dst holds already, 0 for none
    std::int64_t In;     // rows the statement leaves in dst
  } const cases[] = {
      {"every row goes in", 0, 40},
      // Rows are put in eight at a time (one progress report, at the end):
      // the failing row is inside a run.
      {"the 21st row repeats a key", 21, 20},
      {"the 3rd row repeats a key", 3, 2},
  };
  Session->SetProgressSteps(1);
  ASSERT_TRUE(Run("CREATE TABLE src (id INTEGER, title VARCHAR(30), PRIMARY KEY (id))"));
  Dir->StartTransaction({"src"});
  for (std::int32_t id = 1; id <= 40; ++id) {
    ASSERT_TRUE(Run("INSERT INTO src VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "')"));
  }
  Dir->Commit({.EndTransaction = true});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Run("DROP TABLE IF EXISTS dst"));
    ASSERT_TRUE(Run("CREATE TABLE dst (id INTEGER, title VARCHAR(30), PRIMARY KEY (id))"));
    if (c.Taken != 0) {
      ASSERT_TRUE(Run("INSERT INTO dst VALUES (" + std::to_string(c.Taken) + ", 'taken')"));
    }
    TFilteredCursor dst(Dir);
    dst.SetTableName("dst");
    dst.OpenCursor();
    Dir->StartTransaction({"dst"});
    const TCounts before = CountsOf(dst);
    EXPECT_EQ(Run("INSERT INTO dst SELECT * FROM src"), c.Taken == 0);
    const TCounts after = CountsOf(dst);
    Dir->Commit({.EndTransaction = true});
    ASSERT_EQ(after.Records - before.Records, c.In);
    EXPECT_EQ(after.Data - before.Data, static_cast<std::uint32_t>(c.In));
    EXPECT_EQ(after.Index - before.Index, static_cast<std::uint32_t>(c.In));
  }
}

}  // namespace
}  // namespace orvane
