// A table emptied in memory inside its transaction (EmptyInTransaction) and
// filled again must leave the same files as one whose transaction was
// rolled back and started again: the buffer objects its files keep for the
// new units carry nothing of the rows they held.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/index_file.h"
#include "dbengine/testing/file_bytes.h"
#include "dbengine/tables/tests/navigation_fixture.h"

namespace orvane::nav_tests {
namespace {

constexpr std::size_t kUpdateTimeAt = data_header::LastUpdated;
constexpr std::size_t kUpdateTimeEnd = kUpdateTimeAt + 8;

class RefillInTransactionTest : public NavigationTest {
 protected:
  // Rows Count rows, ids from First; long names fill the records and pages.
  void InsertRows(int First, int Count, char Letter) {
    for (int id = First; id < First + Count; ++id) {
      Insert({id, id % 7, std::string(kNameSize - 2, Letter) + std::to_string(id % 10)});
    }
  }

  std::vector<std::int32_t> Ids() {
    std::vector<std::int32_t> ids;
    UseIndex(kById);
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(nullptr) == 0) ids.push_back(IdOf(Cursor->CurrentRecord()));
    return ids;
  }
};

TEST_F(RefillInTransactionTest, ATableEmptiedInItsTransactionFillsAsOneRolledBack) {
  struct TCase {
    int Before;  // rows of the first fill, emptied again
    int After;   // rows of the second fill, committed
  };
  // Within one page and leaf, across index splits, from and to nothing.
  const std::vector<TCase> cases = {{30, 2}, {2, 30}, {0, 5}, {5, 0}, {400, 3}, {3, 400}};
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::to_string(test.Before) + " then " + std::to_string(test.After));
    std::vector<testing::TBytes> files[2];
    for (const bool inMemory : {false, true}) {
      SCOPED_TRACE(inMemory ? "emptied in memory" : "rolled back");
      Cursor.reset();
      MakeTable();
      TSharedTable& table = *Cursor->GetTable();
      table.StartTransaction();
      const std::optional<TTableHeaderImages> empty = table.WrittenHeaderImages();
      ASSERT_TRUE(empty.has_value());
      InsertRows(1000, test.Before, 'b');
      if (inMemory) {
        table.EmptyInTransaction(*empty);
        EXPECT_TRUE(table.GetInTransaction());
        EXPECT_EQ(Data().BufferCount(), 0u);
        EXPECT_EQ(Data().ReusableBufferCount() > 0, test.Before > 0);
        EXPECT_EQ(table.GetIndexFile()->ReusableBufferCount() > 0, test.Before > 0);
      } else {
        table.EndTransaction(&*empty);
        table.StartTransaction();
      }
      Cursor->Resync();
      EXPECT_EQ(Data().GetRecordCount(), 0);
      EXPECT_EQ(Ids(), std::vector<std::int32_t>{});
      InsertRows(1, test.After, 'a');
      std::vector<std::int32_t> expected;
      for (int id = 1; id <= test.After; ++id) expected.push_back(id);
      EXPECT_EQ(Ids(), expected);
      EXPECT_EQ(Data().GetRecordCount(), test.After);
      Data().CheckChangeTally();
      table.CommitTransaction({.EndTransaction = true});
      Cursor.reset();
      files[inMemory] = {testing::FileBytes(Folder + "Tabela" + Engine.TableDataExtension),
                         testing::FileBytes(Folder + "Tabela" + Engine.TableIndexExtension)};
      // The time of the last update is the commit's own.
      ASSERT_GT(files[inMemory][0].size(), kUpdateTimeEnd);
      std::fill(files[inMemory][0].begin() + kUpdateTimeAt, files[inMemory][0].begin() + kUpdateTimeEnd, 0);
    }
    ASSERT_FALSE(files[0][0].empty());
    EXPECT_TRUE(files[1][0] == files[0][0]) << "data files differ";
    EXPECT_TRUE(files[1][1] == files[0][1]) << "index files differ";
  }
}

}  // namespace
}  // namespace orvane::nav_tests
