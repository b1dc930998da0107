// The options dialog's grid: the disjunct row selection mirrored into a key
// list by Ctrl and plain clicks and by Up and Down, a form's own handler in
// its place, and the column-state text through the application storage.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/memory_dataset.h"
#include "foundation/controls/tests/grid_fixture.h"
#include "foundation/controls/vl_db_grid.h"
#include "foundation/key_list.h"
#include "foundation/xml_app_storage.h"

namespace vl {
namespace {

using namespace orvane;

using grid_tests::KeysOf;

// Accounts A (10), B (20), C (30), D (40) with a check-box column.
class VlGridTest : public grid_tests::TGridFixture<TVlDBGrid> {
 protected:
  void SetUp() override {
    ShowRecords({{"account_name", TFieldType::ftString, 40},
                 {"account_id", TFieldType::ftInteger},
                 {"active", TFieldType::ftBoolean}},
                {{TVariant(true)}, {TVariant(true)}, {TVariant(true)}, {TVariant(true)}}, QSize(400, 200));
    Tester = std::make_unique<QAbstractItemModelTester>(&Grid->Model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    Tester.reset();
    TGridFixture::TearDown();
  }
  void Click(int Row, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Modifiers, CellCentre(Row, 0));
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (int row = 0; row < Grid->Model().rowCount(); ++row) {
      if (Grid->RowSelected(row)) rows.push_back(row);
    }
    return rows;
  }

  std::unique_ptr<QAbstractItemModelTester> Tester;
};

TEST_F(VlGridTest, CtrlClicksMirrorRowsIntoTheKeyList) {
  Click(0, Qt::ControlModifier);
  Click(2, Qt::ControlModifier);
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{10, 30}));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Current(), "C");
  Click(0, Qt::ControlModifier);
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{30}));
  EXPECT_EQ(Current(), "A");

  // Deselecting the last row empties the list before the key goes: a key
  // the grid never mirrored goes with it.
  Keys.Add(99);
  Click(2, Qt::ControlModifier);
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_TRUE(KeysOf(Keys).empty());

  // A plain click leaves its row alone.
  Click(1, Qt::ControlModifier);
  Click(3, Qt::ControlModifier);
  Click(0);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0}));
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{10}));
  EXPECT_EQ(Current(), "A");
}

TEST_F(VlGridTest, UpOrDownAfterASelectionLeavesOnlyTheCurrentKey) {
  Click(0, Qt::ControlModifier);
  Click(1, Qt::ControlModifier);
  Click(3, Qt::ControlModifier);
  ASSERT_EQ(KeysOf(Keys), (std::vector<int>{10, 20, 40}));
  QTest::keyClick(Grid, Qt::Key_Up);
  EXPECT_EQ(Current(), "C");
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{30}));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{2}));
  QTest::keyClick(Grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Current(), "D");
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{30}));
  QTest::keyClick(Grid, Qt::Key_Up);
  QTest::keyClick(Grid, Qt::Key_Up);
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{20}));
}

TEST_F(VlGridTest, AFormsOwnHandlerReplacesTheMirror) {
  std::vector<std::pair<int, bool>> calls;
  Grid->OnRowDisjunctSelect = [&](TVlDBGrid&, int Row, bool& Allow, bool State) {
    calls.emplace_back(Row, State);
    Allow = Row != 3;
  };
  Click(1, Qt::ControlModifier);
  Click(3, Qt::ControlModifier);
  EXPECT_TRUE(Keys.Count() == 0);
  EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, true}, {3, true}}));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
}

TEST_F(VlGridTest, AKeyFieldTheDatasetLacksIsReported) {
  Grid->SetKeyField("missing");
  QSignalSpy errors(Grid, &TDataGridView::dataSetError);
  Click(1, Qt::ControlModifier);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_TRUE(errors.first().at(0).toString().contains("missing"));
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_TRUE(Keys.Count() == 0);
}

TEST_F(VlGridTest, ColumnStatesRoundTripAndMalformedTextsChangeNothing) {
  Grid->setColumnWidth(0, 16);
  Grid->setColumnWidth(1, 176);
  Grid->setColumnWidth(2, 34);
  EXPECT_EQ(Grid->ColumnStatesText(), "3#16,176,34#0,1,2#1,1,1");

  TVlXmlStorage storage;
  Grid->SetAppStorage(&storage);
  Grid->SetAppStoragePath(QStringLiteral("OptionsDlg\\Accounts"));
  Grid->horizontalHeader()->moveSection(2, 0);
  Grid->SetModelColumnHidden(1, true);
  Grid->SetModelColumnWidth(1, 150);
  const QString moved = Grid->ColumnStatesText();
  EXPECT_EQ(moved, "3#16,150,34#2,0,1#1,0,1");
  storage.WriteString(QStringLiteral("OptionsDlg\\Accounts\\Stale"), QStringLiteral("x"));
  Grid->SaveColumnStates();
  EXPECT_EQ(storage.ReadString(QStringLiteral("OptionsDlg\\Accounts\\ColumnStates"), QString()), moved);
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("OptionsDlg\\Accounts\\Stale")));
  EXPECT_EQ(storage.Path(), QString());

  ASSERT_TRUE(Grid->ApplyColumnStates("3#16,176,34#0,1,2#1,1,1"));
  auto* other = new TVlDBGrid(Window.get());
  other->SetDataSource(&Source);
  other->SetAppStorage(&storage);
  other->SetAppStoragePath(QStringLiteral("OptionsDlg\\Accounts"));
  other->SetAutoLayout(true);
  other->Loaded();
  EXPECT_EQ(other->ColumnStatesText(), moved);
  EXPECT_TRUE(other->isColumnHidden(1));

  const char* malformed[] = {
      "",  "3#1,2#", "no hashes", "3#16,176,34#0,1,2#1,1",  "4#16,176,34,5#0,1,2,3#1,1,1,1",
      "3#16,x,34#0,1,2#1,1,1", "3#16,176,34#0,0,1#1,1,1", "3#16,176,34#0,1,3#1,1,1", "3#16,176,34#0,1,2#1,2,1",
      "3#16,176,34#0,1,2#1,1,1#", "3#-16,176,34#0,1,2#1,1,1",
  };
  for (const char* text : malformed) {
    EXPECT_FALSE(other->ApplyColumnStates(QString::fromLatin1(text))) << text;
    EXPECT_EQ(other->ColumnStatesText(), moved) << text;
  }
  storage.WriteString(QStringLiteral("OptionsDlg\\Accounts\\ColumnStates"), QStringLiteral("3#1,2#"));
  other->LoadColumnStates();
  EXPECT_EQ(other->ColumnStatesText(), moved);

  // Destruction with AutoLayout stores the states.
  other->SetModelColumnWidth(0, 20);
  delete other;
  EXPECT_EQ(storage.ReadString(QStringLiteral("OptionsDlg\\Accounts\\ColumnStates"), QString()),
            "3#20,150,34#2,0,1#1,0,1");
}

}  // namespace
}  // namespace vl
