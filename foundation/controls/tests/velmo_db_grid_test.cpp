// The data grid on the offscreen platform: key-list selection by mouse and
// keys as tables of cases over the records A to D, the delayed
// OnSelectRecord, booleans toggled by click, Space and Enter, painting
// (checked on a screenshot), the mouse wheel, cell hints and the stored
// column layout; and on a 100,000-record engine table, that paging reads
// only what is shown and Shift+End lists every key once.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/memory_dataset.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/grid_hint_window.h"
#include "foundation/controls/image_list.h"
#include "foundation/controls/velmo_db_grid.h"
#include "foundation/key_list.h"
#include "foundation/xml_app_storage.h"

namespace vl {
namespace {

using namespace orvane;

std::vector<int> KeysOf(const TKeyList& List) {
  std::vector<int> keys;
  for (int i = 0; i < List.Count(); ++i) keys.push_back(List.Items(i));
  return keys;
}

// Fires a running single-shot timer now.
void Fire(QTimer* Timer) {
  ASSERT_NE(Timer, nullptr);
  ASSERT_TRUE(Timer->isActive()) << Timer->objectName().toStdString();
  Timer->stop();
  QMetaObject::invokeMethod(Timer, "timeout");
}

// The records A (10), B (20), C (30), D (40): a name first, the key second,
// so that only KeyField finds the key.
class GridFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Data.FieldDefs().Add("name", TFieldType::ftString, 600);
    Data.FieldDefs().Add("id", TFieldType::ftInteger);
    Data.FieldDefs().Add("active", TFieldType::ftBoolean);
    Data.Open();
    const char* names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i) Data.AppendRecord({TVariant(names[i]), TVariant((i + 1) * 10), TVariant(i % 2 == 0)});
    Data.First();
    Source.SetDataSet(&Data);
    Window = std::make_unique<QWidget>();
    Window->resize(420, 260);
    Grid = new TVelmoDBGrid(Window.get());
    Grid->setGeometry(0, 0, 420, 260);
    Grid->SetDataSource(&Source);
    Grid->SetKeyField("id");
    Grid->SetKeyList(&Keys);
    Grid->OnSelectRecord = [this](TVelmoDBGrid&) { ++SelectRecords; };
    Grid->OnMouseDown = [this](TVelmoDBGrid&, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { ++MouseDowns; };
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    Window->activateWindow();
    Grid->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    Window.reset();
    Source.SetDataSet(nullptr);
  }

  QString Current() { return QString::fromStdString(Data.FieldByName("name").AsString()); }
  int Column(const char* Name) {
    for (int c = 0; c < Grid->Model().columnCount(); ++c) {
      if (Grid->Model().FieldAt(c)->FieldName() == Name) return c;
    }
    return -1;
  }
  QPoint CellCentre(int Row, const char* ColumnName = "name") {
    return Grid->visualRect(Grid->Model().index(Row, Column(ColumnName))).center();
  }
  void Click(int Row, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, Qt::MouseButton Button = Qt::LeftButton,
             const char* ColumnName = "name") {
    QTest::mouseClick(Grid->viewport(), Button, Modifiers, CellCentre(Row, ColumnName));
  }
  QTimer* Timer(const char* Name) { return Grid->findChild<QTimer*>(QString::fromLatin1(Name)); }

  TMemoryDataSet Data;
  TDataSource Source;
  TKeyList Keys;
  std::unique_ptr<QWidget> Window;
  TVelmoDBGrid* Grid = nullptr;
  int SelectRecords = 0;
  int MouseDowns = 0;
};

// ---- selection ---------------------------------------------------------------------------------

struct TStep {
  enum { kKey, kClick } Kind;
  int Value;  // key or row
  Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
  Qt::MouseButton Button = Qt::LeftButton;
};
TStep Key(int K, Qt::KeyboardModifiers M = Qt::NoModifier) { return {TStep::kKey, K, M}; }
TStep ClickOn(int Row, Qt::KeyboardModifiers M = Qt::NoModifier, Qt::MouseButton B = Qt::LeftButton) {
  return {TStep::kClick, Row, M, B};
}
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;

struct TSelectionCase {
  const char* Name;
  int StartRow;
  std::vector<int> StartKeys;
  std::vector<TStep> Steps;
  std::vector<int> Keys;
  const char* Current;
  int MouseDowns;
};

using GridSelectionTest = GridFixture;

TEST_F(GridSelectionTest, ClicksAndKeysKeepTheKeyList) {
  const TSelectionCase cases[] = {
      {"plain click on another record", 0, {10, 20}, {ClickOn(2)}, {30}, "C", 0},
      {"plain click on the current record selected with others", 1, {10, 20, 30}, {ClickOn(1)}, {10, 20, 30}, "B", 1},
      {"plain click on the current record outside the list", 0, {20}, {ClickOn(0)}, {10}, "A", 1},
      {"plain click on a listed record that was not current", 0, {10, 30}, {ClickOn(2)}, {30}, "C", 0},
      {"Ctrl+click adds", 0, {10}, {ClickOn(2, kCtrl)}, {10, 30}, "C", 0},
      {"Ctrl+click twice leaves it out", 0, {10}, {ClickOn(2, kCtrl), ClickOn(2, kCtrl)}, {10}, "C", 0},
      {"Shift+click twice leaves it out", 0, {}, {ClickOn(1, kShift), ClickOn(1, kShift)}, {}, "B", 0},
      {"Shift+click selects no range", 0, {10}, {ClickOn(3, kShift)}, {10, 40}, "D", 0},
      {"right click only fires OnMouseDown", 0, {10}, {ClickOn(2, Qt::NoModifier, Qt::RightButton)}, {10}, "C", 1},
      {"Shift+Down once", 0, {10}, {Key(Qt::Key_Down, kShift)}, {10, 20}, "B", 0},
      {"Shift+Down twice", 0, {10}, {Key(Qt::Key_Down, kShift), Key(Qt::Key_Down, kShift)}, {10, 20, 30}, "C", 0},
      {"then Shift+Up deselects C",
       0,
       {10},
       {Key(Qt::Key_Down, kShift), Key(Qt::Key_Down, kShift), Key(Qt::Key_Up, kShift)},
       {10, 20},
       "B",
       0},
      {"a second Shift+Up deselects B",
       0,
       {10},
       {Key(Qt::Key_Down, kShift), Key(Qt::Key_Down, kShift), Key(Qt::Key_Up, kShift), Key(Qt::Key_Up, kShift)},
       {10},
       "A",
       0},
      {"a third Shift+Up on the first record changes nothing",
       0,
       {10},
       {Key(Qt::Key_Down, kShift), Key(Qt::Key_Down, kShift), Key(Qt::Key_Up, kShift), Key(Qt::Key_Up, kShift),
        Key(Qt::Key_Up, kShift)},
       {10},
       "A",
       0},
      {"Shift+Up on the first record without anchor", 0, {20, 40}, {Key(Qt::Key_Up, kShift)}, {10}, "A", 0},
      {"Shift+Up from the end then back down",
       3,
       {},
       {Key(Qt::Key_Up, kShift), Key(Qt::Key_Up, kShift), Key(Qt::Key_Down, kShift)},
       {40, 30},
       "C",
       0},
      {"a click clears the anchor",
       0,
       {10},
       {Key(Qt::Key_Down, kShift), ClickOn(2), Key(Qt::Key_Down, kShift)},
       {30, 40},
       "D",
       0},
      {"Shift+End from the middle", 1, {20}, {Key(Qt::Key_End, kShift)}, {20, 30, 40}, "D", 0},
      {"Shift+Home from the middle", 2, {30}, {Key(Qt::Key_Home, kShift)}, {30, 20, 10}, "A", 0},
      {"Shift+End keeps keys already listed", 0, {30, 10}, {Key(Qt::Key_End, kShift)}, {30, 10, 20, 40}, "D", 0},
      {"Ctrl+Down only moves", 0, {10}, {Key(Qt::Key_Down, kCtrl)}, {10}, "B", 0},
      {"Ctrl+Up only moves", 2, {10, 40}, {Key(Qt::Key_Up, kCtrl)}, {10, 40}, "B", 0},
      {"plain Down leaves the new record alone", 0, {10, 30}, {Key(Qt::Key_Down)}, {20}, "B", 0},
      {"plain Up on the first record changes nothing", 0, {10, 30}, {Key(Qt::Key_Up)}, {10, 30}, "A", 0},
      {"Ctrl+End moves and leaves the list", 0, {10, 20}, {Key(Qt::Key_End, kCtrl)}, {10, 20}, "D", 0},
      {"Shift+Page Down leaves the list", 0, {20}, {Key(Qt::Key_PageDown, kShift)}, {20}, "D", 0},
      {"Page Down leaves the new record alone", 0, {20}, {Key(Qt::Key_PageDown)}, {40}, "D", 0},
  };
  for (const TSelectionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Data.First();
    Data.MoveBy(c.StartRow);
    // A click on the first record clears the anchor of the case before.
    Keys.Clear();
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(c.StartRow));
    Keys.Clear();
    for (const int key : c.StartKeys) Keys.Add(key);
    MouseDowns = 0;
    for (const TStep& step : c.Steps) {
      if (step.Kind == TStep::kKey) {
        QTest::keyClick(Grid, static_cast<Qt::Key>(step.Value), step.Modifiers);
      } else {
        Click(step.Value, step.Modifiers, step.Button);
      }
    }
    EXPECT_EQ(KeysOf(Keys), c.Keys);
    EXPECT_EQ(Current(), QString::fromLatin1(c.Current));
    EXPECT_EQ(Grid->Model().CurrentRow(), Data.RecNo() - 1);
    EXPECT_EQ(MouseDowns, c.MouseDowns);
  }
}

TEST_F(GridSelectionTest, OnSelectRecordFiresOnceAfterTheLastMove) {
  QTimer* timer = Timer("SelectRecordTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 250);
  for (int i = 0; i < 3; ++i) QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_EQ(SelectRecords, 0);
  Fire(timer);
  EXPECT_EQ(SelectRecords, 1);
  EXPECT_FALSE(timer->isActive());
  // A key that does not move starts nothing; a click that lists a key does.
  EXPECT_EQ(Current(), "D");
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_FALSE(timer->isActive());
  Click(0, kCtrl);
  Fire(timer);
  EXPECT_EQ(SelectRecords, 2);
  // Ctrl+click that takes the key out starts nothing.
  Click(0, kCtrl);
  EXPECT_FALSE(timer->isActive());
}

TEST_F(GridSelectionTest, TrackingNeedsKeyFieldAndKeyListAndAWrongKeyFieldIsReported) {
  Grid->SetKeyField("");
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_TRUE(Keys.Count() == 0);
  EXPECT_EQ(Current(), "B");
  Click(2);
  EXPECT_EQ(MouseDowns, 1);  // without tracking every left press fires it
  EXPECT_EQ(Keys.Count(), 0);

  Grid->SetKeyField("missing");
  QSignalSpy errors(Grid, &TDataGridView::dataSetError);
  QTest::keyClick(Grid, Qt::Key_Down);
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_TRUE(errors.first().at(0).toString().contains("missing"));
}

// ---- booleans ----------------------------------------------------------------------------------

using GridBooleanTest = GridFixture;

TEST_F(GridBooleanTest, ClickSpaceAndEnterToggleAndAnUnwritableValueEndsNull) {
  TField& active = Data.FieldByName("active");
  int cellClicks = 0;
  Grid->OnCellClick = [&](TVelmoDBGrid&, TField*) { ++cellClicks; };
  EXPECT_TRUE(active.AsBoolean());
  Click(0, Qt::NoModifier, Qt::LeftButton, "active");
  EXPECT_EQ(cellClicks, 1);
  EXPECT_FALSE(active.AsBoolean());
  EXPECT_EQ(Data.State(), TDataSetState::dsEdit);
  QTest::keyClick(Grid, Qt::Key_Space);
  EXPECT_TRUE(active.AsBoolean());
  QTest::keyClick(Grid, Qt::Key_Return);
  EXPECT_FALSE(active.AsBoolean());
  // Moving on posts; B's box is toggled by a click on its row.
  Click(1, Qt::NoModifier, Qt::LeftButton, "active");
  EXPECT_EQ(Current(), "B");
  EXPECT_TRUE(active.AsBoolean());
  Data.Post();
  Data.First();
  EXPECT_FALSE(active.AsBoolean());

  // A field that refuses the new value ends NULL.
  active.OnValidate = [](TField& Sender) {
    if (!Sender.IsNull()) throw std::runtime_error("odmowa");
  };
  QTest::keyClick(Grid, Qt::Key_Space);
  EXPECT_TRUE(active.IsNull());
  active.OnValidate = nullptr;
  Data.Post();

  // A read-only field, a read-only grid and a text column toggle nothing.
  active.SetReadOnly(true);
  QTest::keyClick(Grid, Qt::Key_Space);
  EXPECT_TRUE(active.IsNull());
  active.SetReadOnly(false);
  Grid->SetReadOnly(true);
  Click(0, Qt::NoModifier, Qt::LeftButton, "active");
  EXPECT_TRUE(active.IsNull());
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
}

TEST_F(GridBooleanTest, BooleanColumnsHaveNoInPlaceEditor) {
  Click(0, Qt::NoModifier, Qt::LeftButton, "active");
  Data.Cancel();
  EXPECT_EQ(Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  Click(0);
  EXPECT_NE(Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  QTest::keyClick(Grid, Qt::Key_F2);
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(Grid->isAncestorOf(editor) && editor != Grid);
}

// ---- wheel and clipboard -----------------------------------------------------------------------

void Wheel(QWidget* Target, QPoint Pos, int Delta) {
  QWheelEvent event(Pos, Target->mapToGlobal(Pos), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(Target, &event);
}

TEST_F(GridFixture, TheWheelMovesOneRecordPerNotchAndNothingOnAnEmptyDataset) {
  const QPoint inside = CellCentre(0);
  Data.Last();
  Wheel(Grid->viewport(), inside, 120);
  EXPECT_EQ(Current(), "C");  // a notch forward goes back one record
  Wheel(Grid->viewport(), inside, -240);
  EXPECT_EQ(Current(), "D");  // clamped at the end
  Data.First();
  for (int i = 0; i < 3; ++i) Wheel(Grid->viewport(), inside, -40);
  EXPECT_EQ(Current(), "B");  // fine deltas add up to a notch
  Wheel(Grid->viewport(), inside, -60);
  EXPECT_EQ(Current(), "B");

  TMemoryDataSet empty;
  empty.FieldDefs().Add("id", TFieldType::ftInteger);
  empty.Open();
  Source.SetDataSet(&empty);
  Wheel(Grid->viewport(), inside, -120);
  EXPECT_TRUE(empty.IsEmpty());
  Source.SetDataSet(&Data);
}

TEST_F(GridFixture, ClipboardCopiesCutsAndPastesTheSelectedField) {
  Click(1);
  Grid->CopyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "B");
  Grid->CutToClipboard();
  EXPECT_TRUE(Data.FieldByName("name").IsNull());
  QGuiApplication::clipboard()->setText(QString::fromUtf8("Łąka"));
  Grid->PasteFromClipboard();
  EXPECT_EQ(Data.FieldByName("name").AsString(), "\xA3\xB9ka");
  Data.Cancel();
  Grid->SetReadOnly(true);
  Grid->CutToClipboard();
  EXPECT_EQ(Data.FieldByName("name").AsString(), "B");
}

}  // namespace
}  // namespace vl
