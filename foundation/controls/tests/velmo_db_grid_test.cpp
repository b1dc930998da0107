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
#include <QLineEdit>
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
#include "foundation/controls/tests/grid_fixture.h"
#include "foundation/controls/velmo_db_grid.h"
#include "foundation/key_list.h"
#include "foundation/xml_app_storage.h"

namespace vl {

// GoogleTest finds this overload by argument-dependent lookup, which does not look into the
// unnamed namespace below, so it must stay outside it. A failed comparison then prints a setting
// in its stored form, such as "subject,-1,250", instead of raw bytes.
void PrintTo(const TGridColumnSetting& Setting, std::ostream* Out) {
  *Out << FormatColumnEntry(Setting).toStdString();
}

namespace {

using namespace orvane;
using grid_tests::KeysOf;

// Fires a running single-shot timer now.
void Fire(QTimer* Timer) {
  // An ASSERT in a helper leaves just the helper: a missing timer is reported here, and the
  // calling test goes on with its next line.
  ASSERT_NE(Timer, nullptr);
  // A timer that the grid never started would still answer the call below, so a test could pass
  // without the grid having timed anything.
  ASSERT_TRUE(Timer->isActive()) << Timer->objectName().toStdString();
  // Emitting the signal does not touch the timer's own state. Left running, it would go off a
  // second time in a later event loop, and checks that it is idle would fail.
  Timer->stop();
  // timeout is a private signal of QTimer and cannot be emitted from outside the class; calling it
  // by name through the meta-object works.
  QMetaObject::invokeMethod(Timer, "timeout");
}

// The grid over A to D with a picture number column, KeyField "id".
class GridFixture : public grid_tests::TGridFixture<TVelmoDBGrid> {
 protected:
  // The rows give just active and picture. The tests count on the names A to D and the ids 10 to
  // 40 for the same four records, so row 2 is C with key 30. C's picture is NULL, which the
  // drawing test needs.
  void SetUp() override {
    ShowRecords({{"name", TFieldType::ftString, 600},
                 {"id", TFieldType::ftInteger},
                 {"active", TFieldType::ftBoolean},
                 {"picture", TFieldType::ftInteger}},
                {{TVariant(true), TVariant(0)},
                 {TVariant(false), TVariant(1)},
                 {TVariant(true), TVariant::Null()},
                 {TVariant(false), TVariant(1)}},
                QSize(420, 260));
    Grid->OnSelectRecord = [this](TVelmoDBGrid&) { ++SelectRecords; };
    Grid->OnMouseDown = [this](TVelmoDBGrid&, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { ++MouseDowns; };
    // Highlighting depends on the focus, so the window is activated and the focus events are
    // delivered before a test begins.
    Window->activateWindow();
    Grid->setFocus();
    QApplication::processEvents();
  }

  // This overload hides the base class's version, which takes a column index. The call therefore
  // has to name the base class, after turning the field name into an index.
  QPoint CellCentre(int Row, const char* ColumnName = "name") {
    return TGridFixture::CellCentre(Row, Column(ColumnName));
  }
  // The viewport gets the click, not the grid: a scroll area receives its mouse events there, and
  // the cell positions are in viewport coordinates.
  void Click(int Row, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, Qt::MouseButton Button = Qt::LeftButton,
             const char* ColumnName = "name") {
    QTest::mouseClick(Grid->viewport(), Button, Modifiers, CellCentre(Row, ColumnName));
  }
  // Answers null when the grid has no timer of that object name; Fire reports that case.
  QTimer* Timer(const char* Name) { return Grid->findChild<QTimer*>(QString::fromLatin1(Name)); }

  int SelectRecords = 0;
  // The selection table sets this back to zero before the steps of a case, as its preparing click
  // may count too.
  int MouseDowns = 0;
};

// ---- selection ---------------------------------------------------------------------------------

struct TStep {
  // Tells how Value is read: as a Qt key code or as a zero-based row. Button has no effect on a
  // key step.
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

// StartRow and StartKeys describe the state before the steps, and the last three fields the state
// after them. Keys is compared in order, so {30, 20, 10} and {10, 20, 30} are different results.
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
  // Shift with an arrow key grows the list away from the record where the run began and shrinks it
  // on the way back. From D with an empty list, Shift+Up twice lists 40, 30 and 20; Shift+Down
  // then leaves B, takes out 20 and ends on C with {40, 30}. A plain click on another record
  // replaces the list, while one on the current record fires OnMouseDown and keeps a list that
  // already holds its key.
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
    // MoveBy counts from the first record, so StartRow 2 makes C current before the mouse is used.
    Data.MoveBy(c.StartRow);
    // A click on the first record clears the anchor of the case before.
    Keys.Clear();
    // The record clicked is already current and its key is not listed, so the click lists the key
    // and fires OnMouseDown. The second Clear and the reset of MouseDowns remove both traces
    // before the case proper starts.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(c.StartRow));
    Keys.Clear();
    // Added in the order given, because the cases also check that keys already listed keep their
    // places: {30, 10} becomes {30, 10, 20, 40} after Shift+End.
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
    // Model rows count from 0 and RecNo from 1, so C is row 2 and record 3. A difference here
    // means that the grid and the dataset have drifted apart.
    EXPECT_EQ(Grid->Model().CurrentRow(), Data.RecNo() - 1);
    EXPECT_EQ(MouseDowns, c.MouseDowns);
  }
}

TEST_F(GridSelectionTest, OnSelectRecordFiresOnceAfterTheLastMove) {
  QTimer* timer = Timer("SelectRecordTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 250);
  // Three moves lead from A to D. The event waits for the timer, so the count is still 0
  // afterwards and a single timeout reports the whole run.
  for (int i = 0; i < 3; ++i) QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_EQ(SelectRecords, 0);
  Fire(timer);
  EXPECT_EQ(SelectRecords, 1);
  EXPECT_FALSE(timer->isActive());
  // A key that does not move starts nothing; a click that lists a key does.
  EXPECT_EQ(Current(), "D");
  // D is the last record, so Down has nowhere to go and must not start the timer.
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_FALSE(timer->isActive());
  // The list holds 40 after the plain moves; this click adds 10 and makes A current. The same
  // click repeated further down takes 10 out again.
  Click(0, kCtrl);
  Fire(timer);
  EXPECT_EQ(SelectRecords, 2);
  // Ctrl+click that takes the key out starts nothing.
  Click(0, kCtrl);
  EXPECT_FALSE(timer->isActive());
}

TEST_F(GridSelectionTest, TrackingNeedsKeyFieldAndKeyListAndAWrongKeyFieldIsReported) {
  // An empty field name turns key tracking off, although the grid still has its key list. Moving
  // and clicking must then leave the list empty.
  Grid->SetKeyField("");
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_TRUE(Keys.Count() == 0);
  EXPECT_EQ(Current(), "B");
  // B is current here, so this is a click on another record, which fires no OnMouseDown while keys
  // are tracked.
  Click(2);
  EXPECT_EQ(MouseDowns, 1);  // without tracking every left press fires it
  EXPECT_EQ(Keys.Count(), 0);

  Grid->SetKeyField("missing");
  // The spy is attached before the key press, since that is where the wrong name must come to
  // light: as a signal, not as an exception leaving the event handler.
  QSignalSpy errors(Grid, &TDataGridView::dataSetError);
  QTest::keyClick(Grid, Qt::Key_Down);
  // Stops the test before first() is called on an empty list.
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_TRUE(errors.first().at(0).toString().contains("missing"));
}

// ---- booleans ----------------------------------------------------------------------------------

using GridBooleanTest = GridFixture;

TEST_F(GridBooleanTest, ClickSpaceAndEnterToggleAndAnUnwritableValueEndsNull) {
  // The field object belongs to the dataset and shows the value of the current record, so this one
  // reference reads A now and B after the move.
  TField& active = Data.FieldByName("active");
  int cellClicks = 0;
  Grid->OnCellClick = [&](TVelmoDBGrid&, TField*) { ++cellClicks; };
  EXPECT_TRUE(active.AsBoolean());
  Click(0, Qt::NoModifier, Qt::LeftButton, "active");
  EXPECT_EQ(cellClicks, 1);
  EXPECT_FALSE(active.AsBoolean());
  // The toggle opens an edit and leaves it open. Space and Enter below change the same pending
  // value until a move posts it.
  EXPECT_EQ(Data.State(), TDataSetState::dsEdit);
  QTest::keyClick(Grid, Qt::Key_Space);
  EXPECT_TRUE(active.AsBoolean());
  QTest::keyClick(Grid, Qt::Key_Return);
  EXPECT_FALSE(active.AsBoolean());
  // Moving on posts; B's box is toggled by a click on its row.
  Click(1, Qt::NoModifier, Qt::LeftButton, "active");
  EXPECT_EQ(Current(), "B");
  EXPECT_TRUE(active.AsBoolean());
  // B's toggle is still pending. After the post, going back to A shows that leaving A had stored
  // its false.
  Data.Post();
  Data.First();
  EXPECT_FALSE(active.AsBoolean());

  // A field that refuses the new value ends NULL.
  active.OnValidate = [](TField& Sender) {
    // NULL is let through on purpose: a validator that refused it too would leave the grid no
    // value to fall back on.
    if (!Sender.IsNull()) throw std::runtime_error("odmowa");
  };
  // A holds false, so Space tries true, the validator throws, and the grid falls back to NULL,
  // which the validator accepts.
  QTest::keyClick(Grid, Qt::Key_Space);
  EXPECT_TRUE(active.IsNull());
  active.OnValidate = nullptr;
  Data.Post();

  // A read-only field, a read-only grid and a text column toggle nothing.
  active.SetReadOnly(true);
  // The field is NULL at this point, so a toggle that got through would show as a value.
  QTest::keyClick(Grid, Qt::Key_Space);
  EXPECT_TRUE(active.IsNull());
  active.SetReadOnly(false);
  Grid->SetReadOnly(true);
  Click(0, Qt::NoModifier, Qt::LeftButton, "active");
  EXPECT_TRUE(active.IsNull());
  // The read-only grid must not even open an edit, which would leave the dataset in dsEdit with
  // nothing changed.
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
}

TEST_F(GridBooleanTest, BooleanColumnsHaveNoInPlaceEditor) {
  Click(0, Qt::NoModifier, Qt::LeftButton, "active");
  // The click has toggled the box and opened an edit; Cancel drops both, so that the rest starts
  // from a browsing dataset.
  Data.Cancel();
  // The edit triggers follow the current column: none on a boolean, and back again once a text
  // cell is clicked.
  EXPECT_EQ(Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  Click(0);
  EXPECT_NE(Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  QTest::keyClick(Grid, Qt::Key_F2);
  // Item views create their in-place editors as children of the viewport, so the search starts
  // there.
  const auto* editor = Grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
}

// ---- painting ---------------------------------------------------------------------------------

class GridPaintingTest : public GridFixture {
 protected:
  // The grid's picture and a cell's rectangle in it.
  QImage Shot() { return Grid->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // visualRect answers in viewport coordinates, but the screenshot shows the whole grid with its
  // titles. Adding the viewport's origin moves the rectangle to the right pixels.
  QRect CellRect(int Row, const char* ColumnName) {
    const QRect rect = Grid->visualRect(Grid->Model().index(Row, Column(ColumnName)));
    return rect.translated(Grid->viewport()->mapTo(Grid, QPoint(0, 0)));
  }
  // The grid is expected to centre a box of the style's indicator size in the cell. A cell 39
  // pixels wide and a box of 13 leave 26, so the box starts 13 pixels in. Corner pixels are
  // compared against this rectangle, so both sides must round alike.
  QRect BoxRect(int Row) {
    const QRect cell = CellRect(Row, "active");
    const int w = Grid->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Grid);
    const int h = Grid->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, Grid);
    return QRect(cell.left() + (cell.width() - w) / 2, cell.top() + (cell.height() - h) / 2, w, h);
  }
  // Colours as the 8-bit pixels of a screenshot hold them.
  QColor Colour(QPalette::ColorRole Role) { return QColor(Grid->palette().color(QPalette::Active, Role).rgb()); }
  // The limit lies below the grey 0x80 of a flat frame, whose value is 128, so such a frame does
  // not count as ink while black text does.
  static bool Dark(QRgb Pixel) { return qGray(Pixel) < 100; }
  // Whether any pixel of Rect in Image is dark.
  static bool Ink(const QImage& Image, const QRect& Rect) {
    // bottom() and right() of a QRect are the last pixels inside it, hence the <=. Rect must lie
    // within the image.
    for (int y = Rect.top(); y <= Rect.bottom(); ++y) {
      for (int x = Rect.left(); x <= Rect.right(); ++x) {
        if (Dark(Image.pixel(x, y))) return true;
      }
    }
    return false;
  }
};

TEST_F(GridPaintingTest, ListedRowsCheckBoxesEllipsisAndFlatTitlesOnTheScreenshot) {
  // D gets a name far wider than its column; B is current but not listed.
  Data.Last();
  Data.Edit();
  Data.FieldByName("name").SetAsString(std::string(60, 'W'));
  Data.Post();
  // With B current and A and C listed below, the picture can tell whether the highlight follows
  // the key list or the current record.
  Data.SetRecNo(2);
  Keys.Add(10);
  Keys.Add(30);
  Grid->setColumnWidth(Column("name"), 90);
  Grid->setColumnWidth(Column("active"), 40);
  const QColor highlight = Colour(QPalette::Highlight);
  const QColor base = Colour(QPalette::Base);
  // If the palette used one colour for both, the background checks below would prove nothing.
  ASSERT_NE(highlight, base);

  QImage shot = Shot();
  for (int row = 0; row < 4; ++row) {
    const QRect cell = CellRect(row, "name");
    const QColor background = row == 0 || row == 2 ? highlight : base;
    // The corner is sampled because text does not reach it; one pixel in keeps clear of the cell's
    // edge.
    EXPECT_EQ(QColor(shot.pixel(cell.right() - 1, cell.bottom() - 1)), background) << row;
  }

  // The end of D's text is an ellipsis: dots low in the line, where the
  // letters before it reach up.
  const QRect text = CellRect(3, "name").adjusted(2, 2, -2, 0);
  const int ellipsis = Grid->fontMetrics().horizontalAdvance(QString(QChar(0x2026)));
  const int ascent = Grid->fontMetrics().ascent();
  // Three areas tell an ellipsis from text that was merely cut off. The last ellipsis width must
  // be empty in its upper half and inked in its lower half, while further left the upper half must
  // have ink. A clipped W would put strokes into the first area.
  const QRect upperOfDots(text.right() - ellipsis + 2, text.top() + 1, ellipsis - 3, ascent / 2);
  // Begins three ellipsis widths from the right end and is one wide, which leaves a gap before the
  // dots and keeps it over the letters.
  const QRect upperOfLetters(text.right() - 3 * ellipsis, text.top() + 1, ellipsis, ascent / 2);
  const QRect lowerOfDots(text.right() - ellipsis + 1, text.top() + ascent / 2, ellipsis - 1, ascent / 2 + 2);
  EXPECT_FALSE(Ink(shot, upperOfDots));
  EXPECT_TRUE(Ink(shot, upperOfLetters));
  EXPECT_TRUE(Ink(shot, lowerOfDots));

  // Check boxes: A checked on the highlight, B unchecked on the base colour.
  QImage boxes[3];
  // The index also picks the expected frame colour below: look 1 is flat and bold and has a frame
  // in the text colour, look 2 is flat with a grey frame. Look 0 gets no frame check, just the
  // checks around the box and the comparison with the others.
  const TCheckBoxOptions looks[3] = {0, cboFlat | cboBold, cboFlat};
  for (int i = 0; i < 3; ++i) {
    Grid->SetCheckBoxOptions(looks[i]);
    shot = Shot();
    // Setting GRID_SHOT keeps the three pictures for looking at. The result of save is ignored, so
    // a missing directory does not fail the test.
    if (qEnvironmentVariableIsSet("GRID_SHOT")) shot.save(QStringLiteral("/tmp/x/grid%1.png").arg(i));
    // The copies come from B's unchecked box each time, so a difference between them can come from
    // the options alone.
    boxes[i] = shot.copy(BoxRect(1));
    const QRect checked = BoxRect(0);
    const QRect unchecked = BoxRect(1);
    // Two pixels are taken off at each side, so the frame is not mistaken for a check mark.
    const QRect inner = unchecked.adjusted(2, 2, -2, -2);
    if (i > 0) {
      EXPECT_EQ(QColor(shot.pixel(unchecked.topLeft())), i == 1 ? Colour(QPalette::Text) : QColor(0x80, 0x80, 0x80));
      EXPECT_EQ(QColor(shot.pixel(unchecked.bottomRight())), i == 1 ? Colour(QPalette::Text) : QColor(0x80, 0x80, 0x80));
      EXPECT_FALSE(Ink(shot, inner));
      EXPECT_TRUE(Ink(shot, checked.adjusted(2, 2, -2, -2)));
    }
    // Around the box the cell keeps its background.
    EXPECT_EQ(QColor(shot.pixel(unchecked.left() - 2, unchecked.center().y())), base);
    EXPECT_EQ(QColor(shot.pixel(checked.left() - 2, checked.center().y())), highlight);
  }
  EXPECT_NE(boxes[0], boxes[1]);
  EXPECT_NE(boxes[0], boxes[2]);
  EXPECT_NE(boxes[1], boxes[2]);

  // Flat titles: the button colour with a shadow line at the bottom.
  const QHeaderView* header = Grid->horizontalHeader();
  const QPoint origin = header->mapTo(Grid, QPoint(0, 0));
  // Section positions are relative to the header, so its origin in the grid is added to reach a
  // pixel of the screenshot. The middle of the first title is used.
  const int x = origin.x() + header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
  const int bottom = origin.y() + header->height() - 1;
  EXPECT_EQ(QColor(shot.pixel(x, bottom)), Colour(QPalette::Dark));
  EXPECT_EQ(QColor(shot.pixel(x, bottom - 2)), Colour(QPalette::Button));
}

// Painting goes through all the rows while A stays current. The field handed to the handler must
// therefore read the row being painted, not the current record.
TEST_F(GridPaintingTest, OnDrawColumnCellReadsThePaintedRow) {
  TVlImageList images(8, 8);
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QImage blue(8, 8, QImage::Format_ARGB32);
  blue.fill(Qt::blue);
  images.Add(red);
  images.Add(blue);
  // C has no picture number, so nothing is drawn over its cell. Listing its key makes the
  // uncovered background recognisable as the highlight.
  Keys.Add(30);
  Grid->OnDrawColumnCell = [&](TVelmoDBGrid& Sender, QPainter& Painter, const QRect& Rect, TField* Field, bool) {
    if (Field->FieldName() == "picture") Sender.DrawImageCell(Painter, Rect, Field, &images);
  };
  // The picture column's title becomes the blue image, the name's a new caption.
  Grid->SetImageList(&images);
  // Title and ImageIndex are references that the handler overwrites; the index picks from the list
  // given to SetImageList, so 1 is the blue image.
  Grid->OnDrawTitle = [](TVelmoDBGrid&, TField* Field, QString& Title, int& ImageIndex) {
    if (Field->FieldName() == "picture") ImageIndex = 1;
    if (Field->FieldName() == "name") Title = QStringLiteral("WWWWWWWW");
  };
  const QImage shot = Shot();
  const QColor expected[] = {Qt::red, Qt::blue, Colour(QPalette::Highlight), Qt::blue};
  for (int row = 0; row < 4; ++row) {
    // The images are 8 by 8, so a point 3 pixels in from the cell's corner lies inside one drawn
    // there, even with a small margin.
    EXPECT_EQ(QColor(shot.pixel(CellRect(row, "picture").topLeft() + QPoint(3, 3))), expected[row]) << row;
  }
  EXPECT_EQ(Current(), "A");
  const QHeaderView* header = Grid->horizontalHeader();
  const QPoint origin = header->mapTo(Grid, QPoint(0, 0));
  const QPoint pictureTitle = origin + QPoint(header->sectionViewportPosition(Column("picture")) + 4, 4);
  EXPECT_EQ(QColor(shot.pixel(pictureTitle)), QColor(Qt::blue));
  // The caption runs past where "name" would end.
  const int pastName = origin.x() + header->sectionViewportPosition(Column("name")) + 2 +
                       header->fontMetrics().horizontalAdvance(QStringLiteral("name")) + 4;
  // The strip starts after the place where "name" would end, so ink in it can come from the longer
  // caption alone. Two pixels are left out at the top and bottom to avoid the title's shadow line.
  EXPECT_TRUE(Ink(shot, QRect(pastName, origin.y() + 2, 16, header->height() - 4)));
}

TEST_F(GridPaintingTest, WithoutKeyListOnlyTheFocusedGridShowsItsCurrentRow) {
  Grid->SetKeyList(nullptr);
  // The second grid shares the data source, so both have B as their current row and differ just in
  // focus. The window owns it and deletes it.
  auto* other = new TVelmoDBGrid(Window.get());
  other->setGeometry(0, 0, 420, 260);
  other->SetDataSource(&Source);
  // A child added to a window that is already visible stays hidden until shown, and a hidden
  // widget cannot take the focus.
  other->show();
  Grid->raise();
  Data.SetRecNo(2);
  Grid->setFocus();
  QApplication::processEvents();
  // The highlight checks below mean nothing unless the focus really arrived.
  ASSERT_TRUE(Grid->HasFocusInside());
  EXPECT_TRUE(Grid->RowHighlighted(1));
  EXPECT_FALSE(Grid->RowHighlighted(0));
  EXPECT_FALSE(other->RowHighlighted(1));
  QImage shot = Shot();
  EXPECT_EQ(QColor(shot.pixel(CellRect(1, "name").bottomRight() - QPoint(1, 1))), Colour(QPalette::Highlight));
  EXPECT_EQ(QColor(shot.pixel(CellRect(0, "name").bottomRight() - QPoint(1, 1))), Colour(QPalette::Base));

  other->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(Grid->RowHighlighted(1));
  EXPECT_TRUE(other->RowHighlighted(1));
  shot = Shot();
  EXPECT_EQ(QColor(shot.pixel(CellRect(1, "name").bottomRight() - QPoint(1, 1))), Colour(QPalette::Base));
  // With this option the row stays highlighted although the other grid still has the focus.
  Grid->SetOptions(Grid->Options() | dgAlwaysShowSelection);
  EXPECT_TRUE(Grid->RowHighlighted(1));
}

// ---- hints ------------------------------------------------------------------------------------

TEST(GridHintPlacement, TenPixelsFromTheMouseMovedOntoTheScreen) {
  const QRect screen(0, 0, 800, 600);
  // The hint goes 10 pixels right of and below the mouse and is then pushed back. For a mouse at x
  // 750 and a width of 100 it would span 760 to 860, so it moves to 700. In the last case it is as
  // wide as the screen, so x becomes 0 and y becomes 600 - 60 = 540.
  struct Case {
    QSize Size;
    QPoint Mouse;
    QRect Expected;
  } cases[] = {
      {{100, 20}, {50, 40}, {60, 50, 100, 20}},
      {{100, 20}, {750, 40}, {700, 50, 100, 20}},   // right edge
      {{100, 20}, {50, 590}, {60, 580, 100, 20}},   // bottom edge
      {{800, 60}, {790, 595}, {0, 540, 800, 60}},   // both
  };
  for (const Case& c : cases) EXPECT_EQ(TGridHintWindow::HintRect(c.Size, c.Mouse, screen), c.Expected);
  // On a second screen to the right the same rules hold within it.
  EXPECT_EQ(TGridHintWindow::HintRect({100, 20}, {1590, 40}, QRect(800, 0, 800, 600)), QRect(1500, 50, 100, 20));
}

// A subject column 100 pixels wide over records whose texts come in their
// own character sets.
class GridHintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Data.FieldDefs().Add("subject", TFieldType::ftString, 1000);
    Data.FieldDefs().Add("char_set", TFieldType::ftString, 20);
    Data.FieldDefs().Add("flag", TFieldType::ftBoolean);
    Data.Open();
    QString polish;
    while (polish.size() < 500) polish += QString::fromUtf8("Zażółć gęślą jaźń ");
    // Cut to exactly 500 characters, far more than a 100-pixel column can show.
    Polish = polish.left(500);
    const QByteArray utf8 = Polish.toUtf8();
    // The field stores bytes, not characters, and char_set names their encoding. Both long records
    // hold the same text, so one expected string serves for the two.
    Data.AppendRecord({TVariant(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()))),
                       TVariant("utf-8"), TVariant(true)});
    // The bytes are code page 1250 although the record says iso-8859-2. The two encodings differ
    // for ą, ś and ź, so getting the text back needs a grid that reads this label as 1250.
    Data.AppendRecord({TVariant(TDataSetModel::EncodeText(Polish, 1250)), TVariant("iso-8859-2"), TVariant(false)});
    Data.AppendRecord({TVariant("abcdefghijklmnopqrstuvwxyz|tail|end"), TVariant("iso-8859-2"), TVariant(false)});
    Data.AppendRecord({TVariant("krótki"), TVariant("iso-8859-2"), TVariant(false)});
    Data.First();
    // Attached after First, so the count covers what the tests cause and not the setup.
    Data.AfterScroll = [this](TDataSet&) { ++Scrolls; };
    Source.SetDataSet(&Data);
    Window = std::make_unique<QWidget>();
    Window->resize(400, 200);
    Grid = new TVelmoDBGrid(Window.get());
    Grid->setGeometry(0, 0, 400, 200);
    Grid->SetDataSource(&Source);
    Grid->setColumnWidth(0, 100);
    Grid->setColumnWidth(2, 40);
    Window->show();
    // Cell rectangles and the visibility of a hint can be relied on once the window is on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
  void TearDown() override {
    // The grid goes with its window, while its data source and dataset still exist; the source is
    // detached from the dataset afterwards.
    Window.reset();
    Source.SetDataSet(nullptr);
  }

  // Rests the mouse on a cell and lets the hint timer run out; answers the
  // hint window when it shows.
  TGridHintWindow* RestOn(int Row, int Column) {
    // A point of the cell other than the last one, so that the mouse moved.
    const QPoint pos = Grid->visualRect(Grid->Model().index(Row, Column)).center() + QPoint(Moves++ % 2, 0);
    // The event carries the global position too, because the hint is placed on the screen relative
    // to it. It is sent straight to the viewport, so the real cursor plays no part.
    QMouseEvent move(QEvent::MouseMove, pos, Grid->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Grid->viewport(), &move);
    QTimer* timer = Grid->findChild<QTimer*>(QStringLiteral("HintTimer"));
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_TRUE(timer->isActive());
    // Takes the place of waiting the half second out.
    Fire(timer);
    LastMouse = Grid->viewport()->mapToGlobal(pos);
    auto* hint = Grid->findChild<TGridHintWindow*>();
    // A missing hint window and a hidden one give the same answer, so null means that nothing is
    // shown.
    return hint != nullptr && hint->isVisible() ? hint : nullptr;
  }

  TMemoryDataSet Data;
  TDataSource Source;
  std::unique_ptr<QWidget> Window;
  TVelmoDBGrid* Grid = nullptr;
  QString Polish;
  QPoint LastMouse;
  int Moves = 0;
  int Scrolls = 0;
};

TEST_F(GridHintTest, ALongCellShowsItsWholeTextDecodedByTheRecordsCharacterSet) {
  // Row 0 is stored as UTF-8 and row 1 in a single-byte encoding, yet both must give the same 500
  // characters.
  for (int row : {0, 1}) {
    TGridHintWindow* hint = RestOn(row, 0);
    ASSERT_NE(hint, nullptr) << row;
    EXPECT_EQ(hint->text(), Polish) << row;
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(hint->geometry())) << row;
  }
  // The first "|" is a blank; the hint ends at the next.
  TGridHintWindow* hint = RestOn(2, 0);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), "abcdefghijklmnopqrstuvwxyz tail");
  EXPECT_EQ(hint->pos(), LastMouse + QPoint(10, 10));
  // Reading the rows under the mouse moved nothing.
  EXPECT_EQ(Scrolls, 0);
  EXPECT_EQ(Data.RecNo(), 1);

  // A text that fits, a wide column, a boolean: no hint.
  EXPECT_EQ(RestOn(3, 0), nullptr);
  // Hints were shown before this, so a null here says that the old window is destroyed, not just
  // hidden.
  EXPECT_EQ(Grid->findChild<TGridHintWindow*>(), nullptr);
  EXPECT_EQ(RestOn(0, 2), nullptr);
  // Unless OnHint answers, which it does for every cell it likes.
  Grid->OnHint = [](TVelmoDBGrid&, TField* Field, QString& Hint) {
    if (Field->FieldName() == "flag" && Field->AsBoolean()) Hint = QString::fromUtf8("Oznaczona|więcej");
  };
  hint = RestOn(0, 2);
  ASSERT_NE(hint, nullptr);
  // A text given by OnHint ends at its first "|", unlike a field's own text, where the first one
  // becomes a blank.
  EXPECT_EQ(hint->text(), QString::fromUtf8("Oznaczona"));
  // B's flag is false, so the handler leaves Hint as it was and nothing is shown.
  EXPECT_EQ(RestOn(1, 2), nullptr);
  // Wide enough for the 500 characters, so the cell already shows its whole text.
  Grid->setColumnWidth(0, 20000);
  EXPECT_EQ(RestOn(0, 0), nullptr);

  // Without CellHints nothing is timed or shown.
  Grid->SetCellHints(false);
  // The move is sent by hand because RestOn expects a running timer, which must not exist here.
  const QPoint pos = Grid->visualRect(Grid->Model().index(1, 0)).center() + QPoint(1, 0);
  QMouseEvent move(QEvent::MouseMove, pos, Grid->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(Grid->viewport(), &move);
  EXPECT_FALSE(Grid->findChild<QTimer*>(QStringLiteral("HintTimer"))->isActive());
}

TEST_F(GridHintTest, AHintNearTheScreensCornerIsMovedOntoIt) {
  // The first column's cells end 40 pixels before the screen's right edge.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect cell = Grid->visualRect(Grid->Model().index(2, 0));
  const QPoint cellInWindow = Grid->viewport()->mapTo(Window.get(), cell.topRight());
  // bottom() is the last pixel row inside the screen, so the + 1 puts the window's lowest row
  // exactly on it.
  Window->move(screen.right() - 40 - cellInWindow.x(), screen.bottom() - Window->height() + 1);
  QApplication::processEvents();
  TGridHintWindow* hint = RestOn(2, 0);
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(screen.contains(hint->geometry()));
  // The mouse rests about 90 pixels from the right edge, too close for the text to fit after the
  // usual offset of 10, so the hint has to start further left.
  EXPECT_LT(hint->x(), LastMouse.x() + 10);
  hint = RestOn(0, 0);
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(screen.contains(hint->geometry()));
  // The 500 characters would need more than the screen's width, so the hint is limited to it.
  EXPECT_EQ(hint->width(), screen.width());
}

// ---- column layout ----------------------------------------------------------------------------

TEST(ColumnLayoutEntry, ParsesWhatItWritesAndSkipsWhatIsNoNumber) {
  // Any number but 0 reads as visible, and so does TRUE in capitals. With a single "," the column
  // is hidden at width 0 whatever the number says. Without a ",", or with a width that is empty,
  // negative, no number or too large for an int, the entry is refused.
  struct Case {
    const char* Text;
    bool Read;
    TGridColumnSetting Expected;
  } cases[] = {
      {"subject,-1,250", true, {"subject", true, 250}},
      {"subject,0,250", true, {"subject", false, 250}},
      {"subject,1,7", true, {"subject", true, 7}},
      {"subject,TRUE,7", true, {"subject", true, 7}},
      {"subject,false,7", true, {"subject", false, 7}},
      {"subject,-1", true, {"subject", false, 0}},
      {",-1,20", true, {"", true, 20}},
      {"subject", false, {}},
      {"subject,tak,250", false, {}},
      {"subject,-1,szeroko", false, {}},
      {"subject,-1,", false, {}},
      {"subject,-1,-5", false, {}},
      {"subject,-1,99999999999", false, {}},
      {"subject,,250", false, {}},
  };
  for (const Case& c : cases) {
    // Filled with recognisable values beforehand, so that a refused entry can be seen to leave the
    // caller's setting untouched, including the name it had already read.
    TGridColumnSetting setting{"before", true, 1};
    EXPECT_EQ(ParseColumnEntry(QString::fromLatin1(c.Text), setting), c.Read) << c.Text;
    if (c.Read) {
      EXPECT_EQ(setting, c.Expected) << c.Text;
      EXPECT_EQ(FormatColumnEntry(setting).isEmpty(), false);
    } else {
      EXPECT_EQ(setting, (TGridColumnSetting{"before", true, 1})) << c.Text;
    }
  }
  // Visible is written as -1, not 1, though both are accepted when reading.
  EXPECT_EQ(FormatColumnEntry({"subject", true, 250}), "subject,-1,250");
  EXPECT_EQ(FormatColumnEntry({"subject", false, 0}), "subject,0,0");
}

class GridLayoutTest : public GridFixture {
 protected:
  std::vector<TGridColumnSetting> Layout() { return Grid->ColumnSettings(); }
  void Store(const std::vector<QString>& Entries) {
    TVlStoragePathScope scope(Storage, Path);
    Storage.DeleteValue(QString());
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      // The names count from 0 without gaps: Column0 holds the leftmost column.
      Storage.WriteString(QStringLiteral("Column%1").arg(i), Entries[i]);
    }
  }
  TVlXmlStorage Storage;
  const QString Path = QStringLiteral("MailForm\\Messages\\");
};

TEST_F(GridLayoutTest, SavingAndLoadingRestoresOrderVisibilityAndWidths) {
  Grid->SetAppStorage(&Storage);
  Grid->SetAppStoragePath(Path);
  // Pointing the storage elsewhere shows that saving and loading use the grid's own path and put
  // the old one back.
  Storage.SetPath(QStringLiteral("Elsewhere"));
  // The calls below take display positions, not model columns. After this move they are picture 0,
  // name 1, id 2 and active 3.
  Grid->horizontalHeader()->moveSection(3, 0);  // picture first
  Grid->SetColumnWidth(0, 33);
  Grid->SetColumnWidth(1, 250);
  Grid->SetColumnVisible(2, false);  // id
  // A hidden column still has a width to remember; 44 must come back with the layout although
  // nothing of it is shown.
  Grid->SetColumnWidth(2, 44);
  Grid->SetColumnWidth(3, 21);
  const std::vector<TGridColumnSetting> saved = {
      {"picture", true, 33}, {"name", true, 250}, {"id", false, 44}, {"active", true, 21}};
  ASSERT_EQ(Layout(), saved);
  Grid->SaveColumnLayout();
  EXPECT_EQ(Storage.Path(), QStringLiteral("Elsewhere"));
  Storage.SetPath(Path);
  EXPECT_EQ(Storage.ReadString(QStringLiteral("Column0"), QString()), "picture,-1,33");
  EXPECT_EQ(Storage.ReadString(QStringLiteral("Column2"), QString()), "id,0,44");
  // One value for each column and nothing else under the path; loading compares this number with
  // its columns.
  EXPECT_EQ(Storage.ValueNames().size(), 4);
  Storage.SetPath(QStringLiteral("Elsewhere"));

  // Another grid over the same data picks the layout up when loaded.
  auto* other = new TVelmoDBGrid(Window.get());
  other->SetDataSource(&Source);
  other->SetAppStorage(&Storage);
  other->SetAppStoragePath(Path);
  other->SetAutoLayout(true);
  // With AutoLayout on, this is the call that reads the stored layout, so storage, path and data
  // source must be set before it.
  other->Loaded();
  EXPECT_EQ(other->ColumnSettings(), saved);
  // isColumnHidden takes the model's column, which moving does not change, so the index comes from
  // the field name and not from position 2.
  EXPECT_TRUE(other->isColumnHidden(Column("id")));
  EXPECT_EQ(Storage.Path(), QStringLiteral("Elsewhere"));

  // The layout outlives a reopened dataset; a grid with AutoLayout stores
  // its own when it goes.
  Data.Close();
  Data.Open();
  EXPECT_EQ(other->ColumnSettings(), saved);
  other->SetColumnWidth(1, 300);
  // Deleting the grid stores its layout and also takes it off the window's list of children, so
  // the window does not delete it again.
  delete other;
  Storage.SetPath(Path);
  EXPECT_EQ(Storage.ReadString(QStringLiteral("Column1"), QString()), "name,-1,300");
}

TEST_F(GridLayoutTest, StoredLayoutsThatDoNotFitChangeNothingElse) {
  Grid->SetAppStorage(&Storage);
  Grid->SetAppStoragePath(Path);
  const std::vector<TGridColumnSetting> before = Layout();

  // Nothing stored, and a wrong number of values: ignored.
  Grid->LoadColumnLayout();
  EXPECT_EQ(Layout(), before);
  // Three values for four columns: the whole layout is ignored, although each entry on its own is
  // valid. Five values are ignored in the same way.
  Store({"active,-1,30", "name,-1,90", "id,-1,40"});
  Grid->LoadColumnLayout();
  EXPECT_EQ(Layout(), before);
  Store({"active,-1,30", "name,-1,90", "id,-1,40", "picture,-1,20", "extra,-1,5"});
  Grid->LoadColumnLayout();
  EXPECT_EQ(Layout(), before);

  // A removed field first: the stored fields that remain take the first
  // columns in their stored order.
  Store({"removed,-1,50", "active,-1,33", "name,0,120", "id,-1,44"});
  // The number fits, so the entries are used. "removed" has no column and is passed over without
  // leaving a gap: active gets position 0, name 1 and id 2. Picture is not mentioned and ends last
  // with the settings it had.
  Grid->LoadColumnLayout();
  std::vector<TGridColumnSetting> expected = {
      {"active", true, 33}, {"name", false, 120}, {"id", true, 44}, before[3]};
  EXPECT_EQ(Layout(), expected);

  // Entries that are no numbers or have no "," are skipped; one "," hides.
  Store({"picture,-1", "active,tak,33", "id", "name,-1,abc"});
  // Just the first entry is usable. Picture moves to the front, hidden at width 0, and the other
  // three keep the order and settings of the load before.
  Grid->LoadColumnLayout();
  expected = {{"picture", false, 0}, {"active", true, 33}, {"name", false, 120}, {"id", true, 44}};
  EXPECT_EQ(Layout(), expected);

  // Without storage both do nothing.
  Grid->SetAppStorage(nullptr);
  Grid->SaveColumnLayout();
  Grid->LoadColumnLayout();
  EXPECT_EQ(Layout(), expected);
}

// ---- wheel and clipboard -----------------------------------------------------------------------

void Wheel(QWidget* Target, QPoint Pos, int Delta) {
  // Wheel angles come in eighths of a degree, and a usual notch is 120. The pixel delta stays
  // empty, as from a plain mouse wheel.
  QWheelEvent event(Pos, Target->mapToGlobal(Pos), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(Target, &event);
}

TEST_F(GridFixture, TheWheelMovesOneRecordPerNotchAndNothingOnAnEmptyDataset) {
  const QPoint inside = CellCentre(0);
  Data.Last();
  Wheel(Grid->viewport(), inside, 120);
  EXPECT_EQ(Current(), "C");  // a notch forward goes back one record
  // Two notches back from C: the first reaches D and the second has no further record.
  Wheel(Grid->viewport(), inside, -240);
  EXPECT_EQ(Current(), "D");  // clamped at the end
  Data.First();
  // Three times 40 makes one notch, so A goes to B. The grid has to keep the remainder between
  // events, or fine wheels would never move it.
  for (int i = 0; i < 3; ++i) Wheel(Grid->viewport(), inside, -40);
  EXPECT_EQ(Current(), "B");  // fine deltas add up to a notch
  // Half a notch on top must not move anything yet.
  Wheel(Grid->viewport(), inside, -60);
  EXPECT_EQ(Current(), "B");

  TMemoryDataSet empty;
  empty.FieldDefs().Add("id", TFieldType::ftInteger);
  empty.Open();
  Source.SetDataSet(&empty);
  Wheel(Grid->viewport(), inside, -120);
  EXPECT_TRUE(empty.IsEmpty());
  // The local dataset is destroyed at the end of this test, so the source must point back to Data
  // before that.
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
  // The pasted text is stored in code page 1250, where Ł is A3 and ą is B9, not as UTF-8.
  EXPECT_EQ(Data.FieldByName("name").AsString(), "\xA3\xB9ka");
  // The cut and the paste were both pending in one edit; dropping it brings back "B" for the
  // read-only check.
  Data.Cancel();
  Grid->SetReadOnly(true);
  Grid->CutToClipboard();
  EXPECT_EQ(Data.FieldByName("name").AsString(), "B");
}

}  // namespace
}  // namespace vl
