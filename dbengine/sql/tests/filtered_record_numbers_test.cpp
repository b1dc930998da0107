// Record numbers of a table's view: RecNo, SetRecNo, ReadWindow and
// RecordCount agree on the records the view shows, in the order it shows
// them, whether a filter, a range, both or neither narrow it, in index order
// and in physical order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/table_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

using Ids = std::vector<std::int32_t>;

constexpr int kRows = 300;

class FilteredRecordNumbersTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    Database = NewDatabase("DocDB");
    Database->Open();
    const std::vector<TFieldDescriptor> fields = dataset_tests::LayOut(
        {dataset_tests::Column("ID", dtInteger), dataset_tests::Column("Kind", dtString, 1),
         dataset_tests::Column("Val", dtInteger)});
    // Index order by Val differs from the order of the IDs; the loose table
    // has no index and shows its records in physical order.
    CreateTable(*Database, "items", fields,
                {dataset_tests::IndexOn(fields, "", {1}, true), dataset_tests::IndexOn(fields, "ByVal", {3}, false)});
    CreateTable(*Database, "loose", fields, {});
    for (const char* name : {"items", "loose"}) {
      auto table = NewTable(name);
      table->Open();
      for (int id = 1; id <= kRows; ++id) {
        table->Append();
        table->FieldByName("ID").SetAsInteger(id);
        table->FieldByName("Kind").SetAsString(std::string(1, "ABC"[id % 3]));
        table->FieldByName("Val").SetAsInteger((id * 37) % 101);
        table->Post();
      }
      // Deleted slots leave holes in physical order.
      for (int id = 10; id <= kRows; id += 10) {
        ASSERT_TRUE(table->Locate("ID", TVariant(id), 0));
        table->Delete();
      }
    }
  }
  void TearDown() override {
    Database.reset();
    ComponentTest::TearDown();
  }

  std::unique_ptr<TORVANETable> NewTable(const std::string& Name) {
    auto table = std::make_unique<TORVANETable>();
    table->SetDatabaseName("DocDB");
    table->SetTableName(Name);
    return table;
  }

  static std::int32_t Id(TDataSet& Table) { return Table.FieldByName("ID").AsInteger(); }

  std::unique_ptr<TORVANEDatabase> Database;
};

TEST_F(FilteredRecordNumbersTest, RecordNumbersCountTheRecordsTheViewShows) {
  struct Case {
    const char* What;
    const char* Table;
    const char* Index;
    const char* Filter;  // empty: not filtered
    int RangeLow;        // RangeLow > RangeHigh: no range
    int RangeHigh;
  };
  const std::vector<Case> cases = {
      {"filter, secondary index", "items", "ByVal", "Kind='A'", 1, 0},
      {"filter, primary index", "items", "", "Kind='B'", 1, 0},
      {"range", "items", "ByVal", "", 20, 60},
      {"filter and range", "items", "ByVal", "Kind='C'", 20, 60},
      {"neither", "items", "ByVal", "", 1, 0},
      {"a filter few records pass (listed by key)", "items", "ByVal", "ID<4", 1, 0},
      {"physical order", "loose", "", "", 1, 0},
      {"filter, physical order", "loose", "", "Kind='A'", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto table = NewTable(c.Table);
    if (*c.Index != '\0') table->SetIndexName(c.Index);
    table->Open();
    if (c.RangeLow <= c.RangeHigh) {
      table->SetRangeStart();
      table->FieldByName("Val").SetAsInteger(c.RangeLow);
      table->SetRangeEnd();
      table->FieldByName("Val").SetAsInteger(c.RangeHigh);
      table->ApplyRange();
    }
    if (*c.Filter != '\0') {
      table->SetFilter(c.Filter);
      table->SetFiltered(true);
    }

    // The view as First and Next walk it, with the record numbers met.
    Ids shown;
    std::vector<int> numbers;
    for (table->First(); !table->Eof(); table->Next()) {
      shown.push_back(Id(*table));
      numbers.push_back(table->RecNo());
    }
    const int count = static_cast<int>(shown.size());
    ASSERT_GT(count, 2);
    if (*c.Filter != '\0' || c.RangeLow <= c.RangeHigh) {
      ASSERT_LT(count, kRows - kRows / 10);
    }
    EXPECT_EQ(table->RecordCount(), count);
    std::vector<int> expectedNumbers(shown.size());
    for (int i = 0; i < count; ++i) expectedNumbers[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(numbers, expectedNumbers);

    table->Last();
    EXPECT_EQ(table->RecNo(), count);
    EXPECT_EQ(table->MoveBy(-2), -2);
    EXPECT_EQ(table->RecNo(), count - 2);
    EXPECT_EQ(Id(*table), shown[static_cast<std::size_t>(count - 3)]);
    table->First();
    EXPECT_EQ(table->MoveBy(2), 2);
    EXPECT_EQ(table->RecNo(), 3);
    EXPECT_EQ(Id(*table), shown[2]);

    // Setting the record number stands on that record of the view.
    for (const int recNo : {count, 1, count / 2, 2, count - 1}) {
      table->SetRecNo(recNo);
      EXPECT_EQ(table->RecNo(), recNo) << "SetRecNo " << recNo;
      EXPECT_EQ(Id(*table), shown[static_cast<std::size_t>(recNo - 1)]) << "SetRecNo " << recNo;
    }

    // Windows read the same records under the same numbers, and the
    // dataset stays where it stood.
    table->SetRecNo(2);
    for (int first = 1; first <= count + 1; first += (first < 5 || first > count - 5) ? 1 : 7) {
      Ids read;
      std::vector<int> readNumbers;
      const int visited = table->ReadWindow(first, 4, [&](int RecNo) {
        read.push_back(Id(*table));
        readNumbers.push_back(RecNo);
      });
      const int expectedCount = std::max(0, std::min(4, count - first + 1));
      ASSERT_EQ(visited, expectedCount) << "window at " << first;
      const auto from = shown.begin() + std::min(first - 1, count);
      EXPECT_EQ(read, Ids(from, from + expectedCount)) << "window at " << first;
      for (int i = 0; i < expectedCount; ++i) EXPECT_EQ(readNumbers[static_cast<std::size_t>(i)], first + i);
    }
    EXPECT_EQ(table->RecNo(), 2);
    EXPECT_EQ(Id(*table), shown[1]);
  }
}

}  // namespace
}  // namespace orvane::component_tests
