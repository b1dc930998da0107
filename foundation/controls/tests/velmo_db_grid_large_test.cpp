// The data grids over a 100,000-record engine table: showing it and paging to
// the end read only the records near the visible rows, and Shift+End from
// the first record lists every key exactly once; sorting the options grid
// reads every record once and shows them all in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/tests/numbered_people.h"
#include "foundation/controls/velmo_db_grid.h"
#include "foundation/controls/vl_db_grid.h"
#include "foundation/key_list.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;

constexpr int kRecords = 100000;

// The people table open in a shown grid of type TGrid.
template <typename TGrid>
struct TLargeGrid {
  TLargeGrid() : data(folder.DirA, "people") {
    grid_tests::FillNumberedPeople(folder, kRecords);
    data.Open();
    source.SetDataSet(&data);
    window.resize(400, 300);
    grid = new TGrid(&window);
    grid->setGeometry(0, 0, 400, 300);
    grid->SetDataSource(&source);
  }
  ~TLargeGrid() { source.SetDataSet(nullptr); }
  void Show() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    grid->grab();
  }

  TEngineFolder folder;
  TTableDataSet data;
  TDataSource source;
  QWidget window;
  TGrid* grid = nullptr;
};

TEST(LargeGridTest, PagingReadsOnlyVisibleRecordsAndShiftEndListsEveryKeyOnce) {
  TLargeGrid<TVelmoDBGrid> large;
  TVelmoDBGrid* grid = large.grid;
  TTableDataSet& data = large.data;
  TKeyList keys;
  grid->SetKeyField("ID");
  grid->SetKeyList(&keys);
  large.Show();
  ASSERT_EQ(grid->Model().rowCount(), kRecords);
  const std::int64_t firstPage = grid->Model().RecordsRead();
  EXPECT_GT(firstPage, 0);
  EXPECT_LE(firstPage, 128);

  // A few pages down, then to the end: each reads its own neighbourhood.
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(grid, Qt::Key_PageDown);
    grid->grab();
  }
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  grid->grab();
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), kRecords);
  EXPECT_EQ(grid->Model().CurrentRow(), kRecords - 1);
  EXPECT_LE(grid->Model().RecordsRead(), 4 * 128);
  const QModelIndex last = grid->Model().index(kRecords - 1, 0);
  EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(last)));

  // From the first record, selected by a click, Shift+End lists the rest.
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  ASSERT_EQ(data.FieldByName("ID").AsInteger(), 1);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                    grid->visualRect(grid->Model().index(0, 1)).center());
  ASSERT_EQ(keys.Count(), 1);
  const std::int64_t beforeWalk = grid->Model().RecordsRead();
  QTest::keyClick(grid, Qt::Key_End, Qt::ShiftModifier);
  ASSERT_EQ(keys.Count(), kRecords);
  std::unordered_set<std::int32_t> distinct;
  for (int i = 0; i < keys.Count(); ++i) distinct.insert(keys.Items(i));
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(keys.Items(0), 1);
  EXPECT_EQ(keys.Items(kRecords - 1), kRecords);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), kRecords);
  // The walk went through the dataset, not through the grid's cells.
  grid->grab();
  EXPECT_LE(grid->Model().RecordsRead() - beforeWalk, 128);
}

TEST(LargeGridTest, SortingReadsEveryRecordOnceAndShowsAllInOrder) {
  TLargeGrid<TVlDBGrid> large;
  TVlDBGrid* grid = large.grid;
  large.Show();
  const std::int64_t before = grid->Model().RecordsRead();
  grid->SortByColumn(0, Qt::DescendingOrder);  // ID
  EXPECT_EQ(grid->Model().RecordsRead() - before, kRecords);
  for (int position = 0; position < kRecords; ++position) {
    ASSERT_EQ(grid->RowAt(position), kRecords - 1 - position) << position;
  }
  // Names as texts: "osoba 99999" .. "osoba 99990" before "osoba 9999",
  // and that before "osoba 10000".
  grid->SortByColumn(1, Qt::DescendingOrder);
  EXPECT_EQ(grid->RowAt(0), 99999 - 1);
  EXPECT_EQ(grid->PositionOfRow(9999 - 1), 10);
  EXPECT_LT(grid->PositionOfRow(9999 - 1), grid->PositionOfRow(10000 - 1));
  grid->ClearSort();
  EXPECT_EQ(grid->RowAt(kRecords - 1), kRecords - 1);
}

}  // namespace
}  // namespace vl
