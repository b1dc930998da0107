// TVelmoDBGrid: properties, selection by mouse and keys, booleans, the
// wheel, clipboard and layout.  Hints are in velmo_db_grid_hint.cpp.
//
// Selection rules (with tracking: active link, KeyField and KeyList set):
// - Left click with Shift or Ctrl: the anchor goes; the current record's key
//   is toggled in KeyList (an empty dataset clears it); OnMouseDown is not
//   fired.  Shift selects no range.
// - Plain left click: the anchor goes; KeyList is cleared unless the clicked
//   record was already current and in the list (so a selection can be
//   dragged); the key is added.  OnMouseDown fires only for a click on the
//   record that was current.
// - Ctrl+Up/Down move the record and do nothing else.  Shift+Home/End add
//   every record on the way to the first/last.  Shift+Up/Down: the first step
//   after the anchor went starts a range from the old record; a step back
//   towards the anchor takes the record left out of the list; a step on in
//   the anchor's direction toggles the record reached.  A move without Shift
//   and Ctrl leaves the new record alone in the list.
// - The select-record timer restarts when a key changed the current record,
//   and is started (not restarted) by a click that leaves the key listed.
#include "foundation/controls/velmo_db_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <unordered_set>

#include "dbengine/sql/data_source.h"
#include "foundation/controls/grid_hint_window.h"
#include "foundation/controls/image_list.h"
#include "foundation/controls/velmo_grid_painting.h"
#include "foundation/key_list.h"

namespace vl {

using orvane::TDataSet;
using orvane::TField;
using orvane::TFieldType;

namespace {

constexpr int kHintDelayMs = 500;
constexpr int kSelectRecordDelayMs = 250;
constexpr int kWheelNotch = 120;

bool IsUpOrDown(int Key) { return Key == Qt::Key_Up || Key == Qt::Key_Down; }
bool IsEnter(int Key) { return Key == Qt::Key_Return || Key == Qt::Key_Enter; }

}  // namespace

// The timers are children of the grid, so Qt deletes them with it. The field initialisers alone
// reach neither the model nor the headers, so UpdateKeyField and SetOptions run here once to bring
// both in line with the defaults.
TVelmoDBGrid::TVelmoDBGrid(QWidget* Parent)
    : TDataGridView(Parent), HintTimer_(new QTimer(this)), SelectTimer_(new QTimer(this)) {
  UseHeaders(new TVelmoGridHeader(Qt::Horizontal, this), new TVelmoGridHeader(Qt::Vertical, this));
  setItemDelegate(new TVelmoGridDelegate(this));
  // Without tracking Qt reports mouse moves just while a button is held, and a resting mouse would
  // start no hint. The viewport needs its own switch, as the cells' mouse events arrive there.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  HintTimer_->setObjectName(QStringLiteral("HintTimer"));
  // Single shot gives one timeout per start, and a start while the timer runs sets the deadline
  // back to the full interval.
  HintTimer_->setSingleShot(true);
  HintTimer_->setInterval(kHintDelayMs);
  connect(HintTimer_, &QTimer::timeout, this, &TVelmoDBGrid::ShowCellHint);
  SelectTimer_->setObjectName(QStringLiteral("SelectRecordTimer"));
  SelectTimer_->setSingleShot(true);
  SelectTimer_->setInterval(kSelectRecordDelayMs);
  connect(SelectTimer_, &QTimer::timeout, this, &TVelmoDBGrid::FireSelectRecord);
  UpdateKeyField();
  SetOptions(Options_);
}

TVelmoDBGrid::~TVelmoDBGrid() {
  // A grid whose dataset is already gone has no columns to store: its stored
  // layout stays.
  if (AutoLayout() && ColumnCount() > 0) {
    // An exception that left a destructor would end the program, so a failed save is dropped and
    // the grid still goes down.
    try {
      SaveColumnLayout();
    } catch (...) {
    }
  }
  HideHint();
}

// ---- properties ----------------------------------------------------------------------------------

void TVelmoDBGrid::SetCells3D(bool Value) {
  Cells3D_ = Value;
  horizontalHeader()->viewport()->update();
  verticalHeader()->viewport()->update();
}

void TVelmoDBGrid::SetCellHints(bool Value) {
  CellHints_ = Value;
  // Also stops a pending hint timer, not just a window that is already shown.
  if (!Value) HideHint();
  viewport()->update();
}

void TVelmoDBGrid::SetCheckBoxOptions(TCheckBoxOptions Value) {
  CheckBoxOptions_ = Value;
  viewport()->update();
}

void TVelmoDBGrid::SetImageList(TVlImageList* List) {
  ImageList_ = List;
  horizontalHeader()->viewport()->update();
}

void TVelmoDBGrid::SetOptions(TDBGridOptions Value) {
  // Stored first, because UpdateEditTriggers below reads dgEditing from Options_ through
  // GridEditable.
  Options_ = Value;
  horizontalHeader()->setVisible((Value & dgTitles) != 0);
  verticalHeader()->setVisible((Value & dgIndicator) != 0);
  // Qt has one switch for both directions, so either line flag alone turns the grid lines on.
  setShowGrid((Value & (dgColLines | dgRowLines)) != 0);
  SetRowSelect((Value & dgRowSelect) != 0);
  UpdateEditTriggers();
  viewport()->update();
}

void TVelmoDBGrid::SetReadOnly(bool Value) {
  ReadOnly_ = Value;
  UpdateEditTriggers();
}

void TVelmoDBGrid::SetKeyField(const std::string& Name) {
  KeyField_ = Name;
  UpdateKeyField();
}

void TVelmoDBGrid::UpdateKeyField() {
  Model().SetKeyField(KeyField_);
  viewport()->update();
}

void TVelmoDBGrid::SetKeyList(TKeyList* List) {
  // Not owned: the list has to stay alive while it is set here, since painting, tracked keys and
  // clicks read it through this pointer.
  KeyList_ = List;
  viewport()->update();
}

// ---- painting state ------------------------------------------------------------------------------

bool TVelmoDBGrid::HasFocusInside() const {
  // The window remembers its focus widget even while another window is active, so the highlight
  // survives a switch of windows. An in-place editor counts as inside through isAncestorOf.
  const QWidget* focus = window()->focusWidget();
  return focus != nullptr && (focus == this || isAncestorOf(focus));
}

bool TVelmoDBGrid::RowHighlighted(int Row) const {
  // With a KeyList neither the focus nor the current row matters: an empty list highlights
  // nothing, and a row whose key RowKey can't supply stays plain.
  if (KeyList_ != nullptr) {
    std::int32_t key = 0;
    return Model().RowKey(Row, key) && KeyList_->Contains(key);
  }
  return Row == Model().CurrentRow() && (HasFocusInside() || (Options_ & dgAlwaysShowSelection) != 0);
}

TField* TVelmoDBGrid::SelectedField() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? Model().FieldAt(current.column()) : nullptr;
}

int TVelmoDBGrid::GetVScrollButtonSize() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
}

void TVelmoDBGrid::DrawImageCell(QPainter& Painter, const QRect& Rect, TField* Field, const TVlImageList* Images) {
  if (Field == nullptr || Field->DataSet() == nullptr || Field->DataSet()->IsEmpty()) return;
  Painter.fillRect(Rect, Painter.brush());
  if (Field->IsNull() || Images == nullptr) return;
  const int image = Field->AsInteger();
  // A number outside the list leaves just the filled background: with 3 images 0 to 2 are drawn,
  // -1 and 3 are not.
  if (image >= 0 && image < Images->Count()) Painter.drawImage(Rect.topLeft() + QPoint(1, 1), Images->Image(image));
}

// ---- editing -------------------------------------------------------------------------------------

bool TVelmoDBGrid::GridEditable() const {
  const TDataSet* dataSet = DataSet();
  return !ReadOnly_ && (Options_ & dgEditing) != 0 && LinkActive() && !Model().ReadOnly() && dataSet != nullptr &&
         const_cast<TDataSet*>(dataSet)->CanModify();
}

bool TVelmoDBGrid::MayModify(const TField* Field) const {
  return Field != nullptr && GridEditable() && Field->CanModify();
}

bool TVelmoDBGrid::IsBooleanColumn(int Column) const {
  const TField* field = Model().FieldAt(Column);
  return field != nullptr && field->DataType() == TFieldType::ftBoolean;
}

void TVelmoDBGrid::UpdateEditTriggers() {
  // Boolean columns get no editor, so that Space and Enter reach the toggle in keyPressEvent. The
  // answer depends on the current column, hence the call from currentChanged.
  const bool editable = GridEditable() && !IsBooleanColumn(CurrentColumn());
  setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed
                           : QAbstractItemView::NoEditTriggers);
}

void TVelmoDBGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  TDataGridView::currentChanged(Current, Previous);
  UpdateEditTriggers();
}

void TVelmoDBGrid::InvertBoolean(TField& Field) {
  try {
    // A refused edit leaves the value alone; an exception from here on leads to the Clear below.
    // The record is not posted here.
    if (!Model().Edit()) return;
    Field.SetAsBoolean(!Field.AsBoolean());
  } catch (...) {
    // A value that can't be read or written becomes NULL.
    try {
      Field.Clear();
    } catch (...) {
    }
  }
}

// ---- clipboard -----------------------------------------------------------------------------------

void TVelmoDBGrid::CopyToClipboard() {
  TField* field = SelectedField();
  if (field == nullptr) return;
  // Field text is in the dataset's code page while the clipboard takes Unicode; PasteFromClipboard
  // converts the other way.
  QGuiApplication::clipboard()->setText(TDataSetModel::DecodeText(field->Text(), DataSet()->CodePage()));
}

void TVelmoDBGrid::CutToClipboard() {
  TField* field = SelectedField();
  // Edit mode is entered before anything is copied, so a refused edit leaves both the clipboard
  // and the field as they were.
  if (field == nullptr || !GridEditable() || !Model().Edit()) return;
  CopyToClipboard();
  field->Clear();
}

void TVelmoDBGrid::PasteFromClipboard() {
  TField* field = SelectedField();
  if (field == nullptr || !GridEditable() || !Model().Edit()) return;
  field->SetText(TDataSetModel::EncodeText(QGuiApplication::clipboard()->text(), DataSet()->CodePage()));
}

// ---- layout --------------------------------------------------------------------------------------

void TVelmoDBGrid::Loaded() {
  if (AutoLayout()) LoadColumnLayout();
}

void TVelmoDBGrid::LoadColumnLayout() {
  if (AppStorage() == nullptr) return;
  // The result is empty when there is no layout to use, and the columns then keep their present
  // settings.
  const auto layout = ReadColumnLayout(*AppStorage(), AppStoragePath(), ColumnCount());
  if (layout) ApplyColumnSettings(*layout);
}

void TVelmoDBGrid::SaveColumnLayout() {
  if (AppStorage() == nullptr) return;
  StoreColumnLayout(*AppStorage(), AppStoragePath(), ColumnSettings());
}

// ---- selection -----------------------------------------------------------------------------------

bool TVelmoDBGrid::Tracking() const { return LinkActive() && !KeyField_.empty() && KeyList_ != nullptr; }

std::int32_t TVelmoDBGrid::CurrentKey() const {
  const TDataSet* dataSet = DataSet();
  // Callers compare the keys read before and after a move; 0 on both sides counts as not moved.
  if (KeyField_.empty() || !LinkActive() || dataSet == nullptr) return 0;
  return dataSet->FieldByName(KeyField_).AsInteger();
}

// KeyList_ is used unchecked here, as in WalkAdding and ShiftStep: callers must have seen
// Tracking() answer true.
void TVelmoDBGrid::ToggleKey(std::int32_t Key) {
  if (KeyList_->Contains(Key)) {
    KeyList_->Remove(Key);
  } else {
    KeyList_->Add(Key);
  }
}

void TVelmoDBGrid::EnableSelectTimer() {
  // A start while running would push the deadline back. With clicks at 0 and 100 ms the event
  // comes at 250 ms, not at 350.
  if (!SelectTimer_->isActive()) SelectTimer_->start();
}

void TVelmoDBGrid::FireSelectRecord() {
  if (!OnSelectRecord) return;
  try {
    OnSelectRecord(*this);
  } catch (...) {
    // A handler's failure stays with the handler.
  }
}

void TVelmoDBGrid::FireMouseDown(const QMouseEvent& Event) {
  if (!OnMouseDown) return;
  try {
    OnMouseDown(*this, Event.button(), Event.modifiers(), Event.position().toPoint());
  } catch (...) {
  }
}

// Steps until MoveBy reports that it moved 0 records. With keys 5, 6, 7 and 5 current, Direction 1
// adds 6 and 7; the starting record's key is not added by the walk.
void TVelmoDBGrid::WalkAdding(int Direction) {
  TDataSet* dataSet = DataSet();
  // Membership during the walk by a hash set: KeyList's own test is linear.
  std::unordered_set<std::int32_t> listed;
  for (int i = 0; i < KeyList_->Count(); ++i) listed.insert(KeyList_->Items(i));
  // Each way out of the walk must reach one EnableControls, so the catch block enables and then
  // rethrows to the caller's Guarded.
  dataSet->DisableControls();
  try {
    while (dataSet->MoveBy(Direction) != 0) {
      const std::int32_t key = CurrentKey();
      // The insert succeeds just for a key not yet listed, so no key is added twice and the order
      // of KeyList is kept.
      if (listed.insert(key).second) KeyList_->Add(key);
    }
  } catch (...) {
    dataSet->EnableControls();
    throw;
  }
  dataSet->EnableControls();
}

// Runs after the record has moved. Keys 1 to 4, record 2 current: Shift+Down gives {2, 3} with
// anchor Down, again {2, 3, 4}; Shift+Up takes out 4, then 3; one more Up reaches 1, which is not
// listed, so it is added and the anchor turns to Up.
void TVelmoDBGrid::ShiftStep(int Key, std::int32_t OldKey, std::int32_t NewKey) {
  const TDataSet* dataSet = DataSet();
  // Read after the step: Up that ends with Bof, or Down with Eof, counts as no move, and once an
  // anchor is set the list then stays unchanged.
  const bool moved = Key == Qt::Key_Up ? !dataSet->Bof() : !dataSet->Eof();
  if (Anchor_ == 0) {
    KeyList_->Clear();
    KeyList_->Add(OldKey);
    // At the edge of the dataset both keys are equal, and the record must not be listed twice.
    if (NewKey != OldKey) KeyList_->Add(NewKey);
    Anchor_ = Key;
  } else if (Key != Anchor_ && moved) {
    // A step back towards the anchor.
    if (KeyList_->Contains(NewKey)) {
      // The record just left drops out, while the one reached stays listed.
      KeyList_->Remove(OldKey);
    } else {
      KeyList_->Add(NewKey);
      Anchor_ = Key;
    }
  } else if (moved) {
    ToggleKey(NewKey);
  }
}

void TVelmoDBGrid::keyPressEvent(QKeyEvent* Event) {
  const int key = Event->key();
  const Qt::KeyboardModifiers modifiers = Event->modifiers();
  const bool shift = (modifiers & Qt::ShiftModifier) != 0;
  const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
  TDataSet* dataSet = DataSet();
  if (!LinkActive() || dataSet == nullptr || key == Qt::Key_Shift || key == Qt::Key_Control) {
    TDataGridView::keyPressEvent(Event);
    return;
  }
  if (ctrl && IsUpOrDown(key)) {
    // The base class never sees this key, and neither KeyList nor the select timer is touched.
    Guarded([&] { dataSet->MoveBy(key == Qt::Key_Up ? -1 : 1); });
    Event->accept();
    return;
  }
  const bool tracking = Tracking();
  std::int32_t oldKey = 0;
  const bool read = Guarded([&] {
    // Read before the walk and before the base class moves the record, so that the comparison with
    // newKey spans the whole move.
    oldKey = CurrentKey();
    if (tracking && shift && (key == Qt::Key_Home || key == Qt::Key_End)) {
      WalkAdding(key == Qt::Key_Home ? -1 : 1);
    }
  });
  if (!read) {
    // When the key can't be read the press is swallowed, so the record does not move without the
    // list following.
    Event->accept();
    return;
  }
  TDataGridView::keyPressEvent(Event);
  // Starts out equal to oldKey, so a failed read below doesn't start the select timer.
  std::int32_t newKey = oldKey;
  Guarded([&] {
    newKey = CurrentKey();
    if (tracking && shift && IsUpOrDown(key)) {
      ShiftStep(key, oldKey, newKey);
    } else if (tracking && !shift && !ctrl && newKey != oldKey &&
               !(KeyList_->Count() == 1 && KeyList_->Items(0) == newKey)) {
      // Anchor_ stays as it is. The list now holds just the current record, so a following Shift
      // step to an unlisted neighbour adds it whichever way the anchor points.
      KeyList_->Clear();
      KeyList_->Add(newKey);
    }
  });
  if (key == Qt::Key_Space || IsEnter(key)) {
    TField* field = SelectedField();
    if (field != nullptr && field->DataType() == TFieldType::ftBoolean && GridEditable() && !RowSelect() &&
        field->CanModify()) {
      InvertBoolean(*field);
      Event->accept();
    }
  }
  if (tracking && IsUpOrDown(key)) viewport()->update();
  // Restarts a running timer: while an arrow key is held down the event waits until 250 ms after
  // the last step.
  if (newKey != oldKey) SelectTimer_->start();
}

void TVelmoDBGrid::mousePressEvent(QMouseEvent* Event) {
  HideHint();
  std::int32_t oldKey = 0;
  // Has to come before the base class handles the press, which may change the current record.
  const bool read = Guarded([&] { oldKey = CurrentKey(); });
  TDataGridView::mousePressEvent(Event);
  PressedIndex_ = indexAt(Event->position().toPoint());
  if (!read) return;
  // Without tracking, or for another button, OnMouseDown fires whether or not the record changed.
  if (Event->button() != Qt::LeftButton || !Tracking()) {
    FireMouseDown(*Event);
    return;
  }
  TDataSet* dataSet = DataSet();
  bool sameRecord = false;
  const bool done = Guarded([&] {
    const std::int32_t newKey = CurrentKey();
    Anchor_ = 0;
    sameRecord = newKey == oldKey;
    if (dataSet->IsEmpty()) {
      KeyList_->Clear();
    } else if ((Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0) {
      ToggleKey(newKey);
      if (KeyList_->Contains(newKey)) EnableSelectTimer();
    } else {
      // With {5, 7} listed and 7 current, a click on 7 keeps both keys; a click on 5 clears the
      // list and leaves {5}.
      if (!(sameRecord && KeyList_->Contains(newKey))) KeyList_->Clear();
      if (!KeyList_->Contains(newKey)) KeyList_->Add(newKey);
      EnableSelectTimer();
    }
  });
  viewport()->update();
  // If the block above failed, done is false and the handler is not called.
  if (done && sameRecord && (Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == 0) {
    FireMouseDown(*Event);
  }
}

void TVelmoDBGrid::mouseReleaseEvent(QMouseEvent* Event) {
  TDataGridView::mouseReleaseEvent(Event);
  const QModelIndex index = indexAt(Event->position().toPoint());
  // A click needs press and release on the same cell. PressedIndex_ is persistent, so it follows
  // its cell when rows shift and becomes invalid when the row goes.
  if (Event->button() == Qt::LeftButton && index.isValid() && index == PressedIndex_) CellClick(index);
  PressedIndex_ = QPersistentModelIndex();
}

void TVelmoDBGrid::CellClick(const QModelIndex& Index) {
  HideHint();
  if (CellHints_) HintTimer_->start();
  TField* field = Model().FieldAt(Index.column());
  if (OnCellClick) {
    try {
      OnCellClick(*this, field);
    } catch (...) {
    }
  }
  // InvertBoolean writes to the current record, so the clicked row must still be the current one
  // after OnCellClick has run. MayModify also rules out a null field before it is dereferenced.
  if (IsBooleanColumn(Index.column()) && GridEditable() && !RowSelect() && MayModify(field) &&
      Index.row() == Model().CurrentRow()) {
    InvertBoolean(*field);
  }
}

void TVelmoDBGrid::wheelEvent(QWheelEvent* Event) {
  // Accepted before the tests, so an enclosing scroll area doesn't scroll even when the grid
  // ignores the turn.
  Event->accept();
  TDataSet* dataSet = DataSet();
  if (!LinkActive() || dataSet == nullptr || dataSet->IsEmpty()) return;
  // The viewport's edges count as inside.
  if (!viewport()->rect().adjusted(0, 0, 1, 1).contains(Event->position().toPoint())) return;
  WheelDelta_ += Event->angleDelta().y();
  // Division truncates towards zero and the rest keeps its sign: three deltas of 50 make 150, one
  // notch with 30 left over; -150 gives -1 and leaves -30. Positive notches move to earlier
  // records.
  const int notches = WheelDelta_ / kWheelNotch;
  WheelDelta_ -= notches * kWheelNotch;
  if (notches != 0) Guarded([&] { dataSet->MoveBy(-notches); });
}

void TVelmoDBGrid::focusInEvent(QFocusEvent* Event) {
  TDataGridView::focusInEvent(Event);
  // Without a KeyList the highlight of the current row depends on the focus, so the rows are
  // repainted here and in focusOutEvent.
  viewport()->update();
}

void TVelmoDBGrid::focusOutEvent(QFocusEvent* Event) {
  TDataGridView::focusOutEvent(Event);
  HideHint();
  viewport()->update();
}

}  // namespace vl
