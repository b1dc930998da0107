// The options dialog's grid: the disjunct row selection mirrored into a key
// list by Ctrl and plain clicks and by Up and Down, a form's own handler in
// its place, and the column-state text through the application storage.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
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
  // The records give a value for the check-box column alone; the tests rely on the first two
  // columns reading A to D and 10 to 40. Row numbers in the tests are zero-based, so row 2 is C
  // with key 30.
  void SetUp() override {
    ShowRecords({{"account_name", TFieldType::ftString, 40},
                 {"account_id", TFieldType::ftInteger},
                 {"active", TFieldType::ftBoolean}},
                {{TVariant(true)}, {TVariant(true)}, {TVariant(true)}, {TVariant(true)}}, QSize(400, 200));
    // With Fatal reporting, a model signal or index that breaks Qt's model contract aborts the run
    // in whichever test caused it, even if that test checks something else.
    Tester = std::make_unique<QAbstractItemModelTester>(&Grid->Model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  // The tester watches the grid's model, so it goes before the fixture takes its objects down.
  void TearDown() override {
    Tester.reset();
    TGridFixture::TearDown();
  }
  // Row is the dataset's row, not the position on screen: in the sorting test Click(3) hits
  // "Lech", which is shown second.
  void Click(int Row, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Modifiers, CellCentre(Row, 0));
  }
  // The result is in ascending row order, while the key list keeps the order in which keys were
  // added. Comparing both therefore also checks that order, as with rows 0, 1 against keys 20, 10
  // in the Shift test.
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
  // A second Ctrl click takes row 0 out of the selection, yet the current record still moves to
  // it.
  Click(0, Qt::ControlModifier);
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{30}));
  EXPECT_EQ(Current(), "A");

  // Deselecting the last row empties the list before the key goes: a key
  // the grid never mirrored goes with it.
  Keys.Add(99);
  // Row 2 is the last one selected. The stray 99 belongs to no row, so it can disappear only if
  // the whole list is cleared, not if key 30 alone is removed.
  Click(2, Qt::ControlModifier);
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_TRUE(KeysOf(Keys).empty());

  // A plain click leaves its row alone.
  Click(1, Qt::ControlModifier);
  Click(3, Qt::ControlModifier);
  // Rows 1 and 3 are selected at this point, so the plain click must drop both keys as well as add
  // 10.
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
  // The last Ctrl click left D current, so Up lands on C. The three mirrored keys give way to the
  // one key of the record arrived at.
  QTest::keyClick(Grid, Qt::Key_Up);
  EXPECT_EQ(Current(), "C");
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{30}));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{2}));
  // With Shift held the cursor moves on to D, but the key list stays as it was: still 30, not 40.
  QTest::keyClick(Grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Current(), "D");
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{30}));
  // Two steps from D pass C and end on B. Each plain step replaces the list, so only 20 is left.
  QTest::keyClick(Grid, Qt::Key_Up);
  QTest::keyClick(Grid, Qt::Key_Up);
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{20}));
}

TEST_F(VlGridTest, AFormsOwnHandlerReplacesTheMirror) {
  std::vector<std::pair<int, bool>> calls;
  // The handler is asked before the row changes state, and Allow carries its answer back. Row 3 is
  // refused here, so it is reported in calls but not selected.
  Grid->OnRowDisjunctSelect = [&](TVlDBGrid&, int Row, bool& Allow, bool State) {
    calls.emplace_back(Row, State);
    Allow = Row != 3;
  };
  Click(1, Qt::ControlModifier);
  Click(3, Qt::ControlModifier);
  // With a handler set, the grid writes no keys itself, not even for row 1, which was allowed.
  EXPECT_TRUE(Keys.Count() == 0);
  EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, true}, {3, true}}));
  EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
}

TEST_F(VlGridTest, AKeyFieldTheDatasetLacksIsReported) {
  // The wrong name is not noticed here but at the first click that needs a key. The error arrives
  // through the signal, and the row stays unselected, so selection and key list still agree.
  Grid->SetKeyField("missing");
  QSignalSpy errors(Grid, &TDataGridView::dataSetError);
  Click(1, Qt::ControlModifier);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_TRUE(errors.first().at(0).toString().contains("missing"));
  EXPECT_TRUE(SelectedRows().empty());
  EXPECT_TRUE(Keys.Count() == 0);
}

TEST_F(VlGridTest, ShiftClicksSelectRangesFromTheAnchor) {
  // Without a click yet the anchor is the current record.
  Click(2, Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(Current(), "C");

  // A plain click sets the anchor to row 1, and the Shift click on row 3 leaves it there, which
  // the upward range below depends on.
  Click(1);
  Click(3, Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{20, 30, 40}));
  EXPECT_EQ(Current(), "D");
  // Upwards from the same anchor: the rows outside go first.
  Click(0, Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1}));
  // From 20, 30, 40 the rows outside the new range lose their keys first, which leaves 20. Row 0
  // is then added behind it, hence 20, 10 and not 10, 20.
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{20, 10}));
  // Ctrl+Shift adds the range and keeps the rest.
  Click(3, Qt::ControlModifier);
  Click(2, Qt::ControlModifier);
  // By now all four rows are selected, so the range meets rows it already holds. No key may be
  // added twice, and the order 20, 10, 40, 30 must stay.
  Click(0, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{20, 10, 40, 30}));
}

TEST_F(VlGridTest, SortingShowsRowsInOrderAndKeepsTheDatasetsOrder) {
  const char* names[] = {"Łukasz", "ala", "Marek", "Lech"};
  // Record numbers start at 1 and rows at 0. The names are encoded in the dataset's own code page,
  // because the Polish letter has to survive storing and reading back.
  for (int i = 0; i < 4; ++i) {
    Data.SetRecNo(i + 1);
    Data.Edit();
    Data.FieldByName("account_name").SetAsString(
        TDataSetModel::EncodeText(QString::fromUtf8(names[i]), Data.CodePage()));
    Data.Post();
  }
  const auto current = [this] { return TDataSetModel::DecodeText(Data.Fields()[0]->AsString(), Data.CodePage()); };
  // Lists the dataset row found at each shown position, from the top down.
  const auto shown = [this] {
    std::vector<int> rows;
    for (int position = 0; position < Grid->Model().rowCount(); ++position) rows.push_back(Grid->RowAt(position));
    return rows;
  };
  // Polish alphabetical order, not by case: ala, Lech, Łukasz, Marek.
  Grid->SortByColumn(Column("account_name"), Qt::AscendingOrder);
  EXPECT_EQ(shown(), (std::vector<int>{1, 3, 0, 2}));
  // PositionOfRow is the inverse of RowAt: row 0, "Łukasz", stands third, at position 2.
  EXPECT_EQ(Grid->PositionOfRow(0), 2);
  EXPECT_EQ(Grid->horizontalHeader()->sortIndicatorSection(), Column("account_name"));
  // Model indexes keep the dataset's row numbers under a sort; only their places on screen change.
  // Row 1, "ala", is therefore drawn above row 0.
  EXPECT_LT(Grid->visualRect(Grid->Model().index(1, 0)).top(), Grid->visualRect(Grid->Model().index(0, 0)).top());

  // The cursor keys go through the rows as shown; the dataset keeps its order.
  Data.SetRecNo(2);  // "ala", shown first
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_EQ(current(), QStringLiteral("Lech"));
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_EQ(current(), QStringLiteral("Łukasz"));
  // "Łukasz" is shown third but is still record 1, so sorting has not renumbered the dataset.
  EXPECT_EQ(Data.RecNo(), 1);
  QTest::keyClick(Grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(current(), QStringLiteral("Marek"));
  QTest::keyClick(Grid, Qt::Key_Up);
  EXPECT_EQ(current(), QStringLiteral("Łukasz"));
  // Shift ranges follow the rows as shown: from "Lech" to "Marek".
  Click(3);
  Click(2, Qt::ShiftModifier);
  // Between "Lech" and "Marek" the shown rows are 3, 0, 2, which gives the keys 40, 10, 30. By
  // dataset order the range would have held rows 2 and 3 alone.
  EXPECT_EQ(KeysOf(Keys), (std::vector<int>{40, 10, 30}));

  // Numbers by value, descending; a changed value moves its row.
  Grid->SortByColumn(Column("account_id"), Qt::DescendingOrder);
  EXPECT_EQ(shown(), (std::vector<int>{3, 2, 1, 0}));
  Data.SetRecNo(2);
  Data.Edit();
  Data.FieldByName("account_id").SetAsInteger(99);
  Data.Post();
  // Row 1 goes from 20 to 99 and so to the top, without a new call to SortByColumn.
  EXPECT_EQ(shown(), (std::vector<int>{1, 3, 2, 0}));
  Data.Append();
  Data.FieldByName("account_name").SetAsString("E");
  Data.FieldByName("account_id").SetAsInteger(50);
  Data.Post();
  // The appended record is row 4, and its 50 places it between 99 and 40.
  EXPECT_EQ(shown(), (std::vector<int>{1, 4, 3, 2, 0}));

  Grid->ClearSort();
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(Grid->horizontalHeader()->isSortIndicatorShown());
}

TEST_F(VlGridTest, TitleClicksSortOnlyWhenAllowed) {
  // Clicks five pixels inside the section's left edge. The section's viewport position is used, so
  // a scrolled header would still be hit.
  const auto clickTitle = [this](int Column) {
    QHeaderView* header = Grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(Column) + 5, header->height() / 2));
  };
  clickTitle(Column("account_id"));
  EXPECT_EQ(Grid->SortColumn(), -1);
  Grid->SetSortOnClick(true);
  clickTitle(Column("account_id"));
  EXPECT_EQ(Grid->SortColumn(), Column("account_id"));
  EXPECT_EQ(Grid->SortOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Grid->RowAt(0), 0);
  // A second click on the same title turns the order round instead of sorting afresh, so id 40,
  // row 3, comes first.
  clickTitle(Column("account_id"));
  EXPECT_EQ(Grid->SortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(Grid->RowAt(0), 3);
  EXPECT_EQ(Grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(VlGridTest, HTMLTemplatesFillFieldsAsTextAndDrawCells) {
  const int name = Column("account_name");
  EXPECT_TRUE(Grid->CellHTML(0, name).isEmpty());
  // Column and field names match whatever their case, and the template itself is kept as given. A
  // field the dataset lacks leaves nothing in its place.
  Grid->SetHTMLTemplate(QStringLiteral("Account_Name"), QStringLiteral("<b><#ACCOUNT_NAME></b> (<#account_id>)<#missing>"));
  EXPECT_EQ(Grid->HTMLTemplate(QStringLiteral("account_name")), QStringLiteral("<b><#ACCOUNT_NAME></b> (<#account_id>)<#missing>"));
  EXPECT_EQ(Grid->CellHTML(1, name), QStringLiteral("<b>B</b> (20)"));
  EXPECT_TRUE(Grid->CellHTML(1, Column("account_id")).isEmpty());

  // A value is text, never markup.
  Data.SetRecNo(1);
  Data.Edit();
  Data.FieldByName("account_name").SetAsString("<i>A&B</i>");
  Data.Post();
  EXPECT_EQ(Grid->CellHTML(0, name), QStringLiteral("<b>&lt;i&gt;A&amp;B&lt;/i&gt;</b> (10)"));

  // The form's event sees the row's fields and may change the template.
  std::vector<std::pair<int, int>> asked;
  Grid->OnGetHTMLTemplate = [&](TVlDBGrid&, int Col, int Row, QString& Template) {
    asked.emplace_back(Col, Row);
    // The handler reads the field through the dataset and gets the value of the row being asked
    // about, 30 for row 2, although the current record is still the first.
    if (Data.FieldByName("account_id").AsInteger() == 30) {
      Template = QStringLiteral("<b><font color=\"#FF0000\"><#account_name></font></b>");
    }
  };
  EXPECT_EQ(Grid->CellHTML(2, name), QStringLiteral("<b><font color=\"#FF0000\">C</font></b>"));
  // Checked before the grab below, because drawing the cells calls the handler again and would add
  // entries.
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{name, 2}}));
  EXPECT_EQ(Data.RecNo(), 1);  // the dataset did not move

  // Drawn: red text in C's cell only; a picture named by the HTML is not read.
  QTemporaryDir dir;
  QImage blue(16, 16, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(dir.filePath(QStringLiteral("blue.png"))));
  Grid->SetHTMLTemplate(QStringLiteral("account_id"),
                        QStringLiteral("<img src=\"%1\"><#account_id>").arg(QUrl::fromLocalFile(dir.filePath(QStringLiteral("blue.png"))).toString()));
  Grid->setColumnWidth(name, 120);
  const QImage picture = Grid->viewport()->grab().toImage();
  // Both loops include the last pixel, since QRect's right and bottom are the last coordinates
  // inside the rectangle.
  const auto count = [&picture](const QRect& Cell, const std::function<bool(QColor)>& Wanted) {
    int found = 0;
    for (int y = Cell.top(); y <= Cell.bottom(); ++y) {
      for (int x = Cell.left(); x <= Cell.right(); ++x) found += Wanted(picture.pixelColor(x, y)) ? 1 : 0;
    }
    return found;
  };
  // The thresholds leave room for smoothed letter edges, whose pixels are not pure red.
  const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  const auto blueish = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
  EXPECT_GT(count(Grid->visualRect(Grid->Model().index(2, name)), red), 5);
  EXPECT_EQ(count(Grid->visualRect(Grid->Model().index(1, name)), red), 0);
  EXPECT_EQ(count(Grid->visualRect(Grid->Model().index(1, Column("account_id"))), blueish), 0);
}

TEST_F(VlGridTest, ColumnStatesRoundTripAndMalformedTextsChangeNothing) {
  Grid->setColumnWidth(0, 16);
  Grid->setColumnWidth(1, 176);
  Grid->setColumnWidth(2, 34);
  // The text holds the column count, the widths, the columns from left to right and the visible
  // flags, parted by hash signs.
  EXPECT_EQ(Grid->ColumnStatesText(), "3#16,176,34#0,1,2#1,1,1");

  TVlXmlStorage storage;
  Grid->SetAppStorage(&storage);
  Grid->SetAppStoragePath(QStringLiteral("OptionsDlg\\Accounts"));
  Grid->horizontalHeader()->moveSection(2, 0);
  Grid->SetModelColumnHidden(1, true);
  Grid->SetModelColumnWidth(1, 150);
  const QString moved = Grid->ColumnStatesText();
  // Widths and flags go by model column, the third part by screen order. Column 2 was moved to the
  // front, giving 2, 0, 1, and hidden column 1 keeps its width of 150.
  EXPECT_EQ(moved, "3#16,150,34#2,0,1#1,0,1");
  storage.WriteString(QStringLiteral("OptionsDlg\\Accounts\\Stale"), QStringLiteral("x"));
  Grid->SaveColumnStates();
  EXPECT_EQ(storage.ReadString(QStringLiteral("OptionsDlg\\Accounts\\ColumnStates"), QString()), moved);
  // Saving first empties the grid's own storage path, so values left there by anything else go
  // too.
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("OptionsDlg\\Accounts\\Stale")));
  EXPECT_EQ(storage.Path(), QString());

  ASSERT_TRUE(Grid->ApplyColumnStates("3#16,176,34#0,1,2#1,1,1"));
  auto* other = new TVlDBGrid(Window.get());
  other->SetDataSource(&Source);
  other->SetAppStorage(&storage);
  other->SetAppStoragePath(QStringLiteral("OptionsDlg\\Accounts"));
  other->SetAutoLayout(true);
  // With AutoLayout on, Loaded reads the stored states; the second grid was given no widths or
  // order of its own.
  other->Loaded();
  EXPECT_EQ(other->ColumnStatesText(), moved);
  EXPECT_TRUE(other->isColumnHidden(1));

  // Covers missing parts, a wrong column count, a width that is no number or negative, a column
  // named twice or out of range, a flag other than 0 or 1, and a surplus hash sign.
  const char* malformed[] = {
      "",  "3#1,2#", "no hashes", "3#16,176,34#0,1,2#1,1",  "4#16,176,34,5#0,1,2,3#1,1,1,1",
      "3#16,x,34#0,1,2#1,1,1", "3#16,176,34#0,0,1#1,1,1", "3#16,176,34#0,1,3#1,1,1", "3#16,176,34#0,1,2#1,2,1",
      "3#16,176,34#0,1,2#1,1,1#", "3#-16,176,34#0,1,2#1,1,1",
  };
  for (const char* text : malformed) {
    EXPECT_FALSE(other->ApplyColumnStates(QString::fromLatin1(text))) << text;
    // A refused text must leave no part applied, even when its first parts were well formed.
    EXPECT_EQ(other->ColumnStatesText(), moved) << text;
  }
  storage.WriteString(QStringLiteral("OptionsDlg\\Accounts\\ColumnStates"), QStringLiteral("3#1,2#"));
  other->LoadColumnStates();
  EXPECT_EQ(other->ColumnStatesText(), moved);

  // Destruction with AutoLayout stores the states.
  other->SetModelColumnWidth(0, 20);
  // Deleted by hand although the window is its parent, so that the destructor runs while the
  // storage can still be read.
  delete other;
  EXPECT_EQ(storage.ReadString(QStringLiteral("OptionsDlg\\Accounts\\ColumnStates"), QString()),
            "3#20,150,34#2,0,1#1,0,1");
}

}  // namespace
}  // namespace vl
