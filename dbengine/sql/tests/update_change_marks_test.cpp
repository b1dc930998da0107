// UPDATE inside a transaction: every row it changes moves the change count
// of the data header by one, and of the index header by one when a key of
// the row changed, also when a later row fails and the rows before it stay
// changed.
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

class UpdateChangeMarksTest : public testing::EngineTest {
 protected:
  // False when the statement raised an engine error.
  bool Run(const std::string& Sql, std::uint32_t* Rows = nullptr) {
    TQueryStatement statement(Dir);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    bool done = true;
    try {
      statement.Execute(result);
    } catch (const EORVANEEngineError&) {
      done = false;
    }
    if (Rows != nullptr) *Rows = statement.RowsAffected;
    return done;
  }
};

TEST_F(UpdateChangeMarksTest, EachRowChangedMovesTheDataCountOnceAndTheIndexCountWhenItsKeyChanged) {
  struct TCase {
    const char* Name;
    const char* Sql;
    std::int32_t TheirsHeld;  // the record another session holds, 0 for none
    std::uint32_t Changed;    // rows the statement leaves changed
    std::uint32_t KeysChanged;
  } const cases[] = {
      {"no key changes", "UPDATE dst SET title = 'new'", 0, 40, 0},
      {"every key changes", "UPDATE dst SET id = id + 1000", 0, 40, 40},
      {"the keys of the last 20 rows change", "UPDATE dst SET id = IF(id > 20 THEN id + 1000 ELSE id), title = 'x'", 0,
       40, 20},
      // Rows are changed eight at a time: the failing row is inside a run.
      {"the 21st row repeats a key", "UPDATE dst SET id = IF(id = 21 THEN 40 ELSE id + 1000)", 0, 20, 20},
      {"another session holds the 19th record", "UPDATE dst SET title = 'held'", 19, 18, 0},
  };
  Session->SetProgressSteps(1);
  TDataDirectory* otherDir = nullptr;
  const auto other = NewSession(&otherDir);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Run("DROP TABLE IF EXISTS dst"));
    ASSERT_TRUE(Run("CREATE TABLE dst (id INTEGER, title VARCHAR(30), PRIMARY KEY (id))"));
    Dir->StartTransaction({"dst"});
    for (std::int32_t id = 1; id <= 40; ++id) {
      ASSERT_TRUE(Run("INSERT INTO dst VALUES (" + std::to_string(id) + ", 'row')"));
    }
    Dir->Commit({.EndTransaction = true});
    TFilteredCursor dst(Dir);
    dst.SetTableName("dst");
    dst.OpenCursor();
    // Records stand in the order of their ids.
    TFilteredCursor theirs(otherDir);
    theirs.SetTableName("dst");
    theirs.OpenCursor();
    if (c.TheirsHeld != 0) {
      ASSERT_FALSE(theirs.LockRecord(c.TheirsHeld));
    }
    ASSERT_TRUE(Run("START TRANSACTION"));
    TSharedTable& table = *dst.GetTable();
    const std::uint32_t data = table.GetDataFile()->GetChangeCount();
    const std::uint32_t index = table.GetIndexFile()->GetChangeCount();
    std::uint32_t rows = 0;
    EXPECT_EQ(Run(c.Sql, &rows), c.Changed == 40);
    EXPECT_EQ(rows, c.Changed);
    EXPECT_EQ(table.GetDataFile()->GetChangeCount() - data, c.Changed);
    EXPECT_EQ(table.GetIndexFile()->GetChangeCount() - index, c.KeysChanged);
    ASSERT_TRUE(Run("ROLLBACK"));
    if (c.TheirsHeld != 0) theirs.UnlockRecord(c.TheirsHeld);
  }
}

}  // namespace
}  // namespace orvane
