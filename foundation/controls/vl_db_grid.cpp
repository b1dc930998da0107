/*
 * Adds multiple row selection, cursor movement in sorted order and a stored column layout to the
 * data grid. A row number is the model's and a position is the place on screen; sorting makes them
 * differ, and RowAt and PositionOfRow convert between them. Mouse and keyboard selection ends in
 * SelectRow, which marks the row and then calls OnRowDisjunctSelect, by default the mirror into
 * the key list. That mirror moves the dataset, so the mouse handler moves it back to the clicked
 * row afterwards. Column states are read in Loaded and written in the destructor.
 */
#include "foundation/controls/vl_db_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

#include "foundation/key_list.h"
#include "foundation/xml_app_storage.h"

namespace vl {

namespace {
const QString kColumnStatesName = QStringLiteral("ColumnStates");
}  // namespace

TVlDBGrid::TVlDBGrid(QWidget* Parent) : TDataGridView(Parent) {
  SetRowSelect(true);
  // The mirror is an ordinary handler, so assigning another one replaces it and the key list is no
  // longer kept up.
  OnRowDisjunctSelect = [this](TVlDBGrid&, int Row, bool&, bool Selected) { MirrorKeyList(Row, Selected); };
  InstallCellDelegate();
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TVlDBGrid::TitleClicked);
  // The rows stay sorted as the data changes (after the headers took the
  // change in); row numbers of the anchor may stand for another record now.
  const auto rowsChanged = [this] {
    Anchor_ = -1;
    Resort();
  };
  connect(&Model(), &QAbstractItemModel::modelReset, this, rowsChanged);
  connect(&Model(), &QAbstractItemModel::rowsInserted, this, rowsChanged);
  connect(&Model(), &QAbstractItemModel::rowsRemoved, this, rowsChanged);
  connect(&Model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& From, const QModelIndex& To) {
    if (SortColumn_ >= From.column() && SortColumn_ <= To.column()) Resort();
  });
}

TVlDBGrid::~TVlDBGrid() {
  // Without columns nothing is saved, so a grid that never got any does not overwrite the stored
  // layout with an empty one.
  if (AutoLayout() && ColumnCount() > 0) SaveColumnStates();
}

// ---- row selection -------------------------------------------------------------------------------

bool TVlDBGrid::RowSelected(int Row) const { return selectionModel()->isRowSelected(Row, QModelIndex()); }

int TVlDBGrid::SelectedRowCount() const {
  return static_cast<int>(selectionModel()->selectedRows().size());
}

void TVlDBGrid::ClearRowSelect() { selectionModel()->clearSelection(); }

// Changes the selection without calling the handler, which lets SelectRow undo a change quietly.
// The Rows flag extends the one index to the whole row.
void TVlDBGrid::MarkRow(int Row, bool Selected) {
  const QModelIndex index = Model().index(Row, 0);
  selectionModel()->select(index, (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                      QItemSelectionModel::Rows);
}

void TVlDBGrid::SelectRange(int Anchor, int Row, bool Keep) {
  const int from = PositionOfRow(Anchor);
  const int to = PositionOfRow(Row);
  if (from < 0 || to < 0) return;
  if (!Keep) {
    // selectedRows returns a list of its own, so deselecting rows inside the loop does not disturb
    // the iteration.
    for (const QModelIndex& selected : selectionModel()->selectedRows()) {
      const int position = PositionOfRow(selected.row());
      if (position < std::min(from, to) || position > std::max(from, to)) SelectRow(selected.row(), false);
    }
  }
  const int step = to >= from ? 1 : -1;
  // Walks from the anchor towards the clicked row, both included: from position 5 to 2 it visits
  // 5, 4, 3, 2. Rows already selected are skipped, so the handler is not called for them again.
  for (int position = from;; position += step) {
    const int row = RowAt(position);
    if (!RowSelected(row)) SelectRow(row, true);
    if (position == to) break;
  }
}

int TVlDBGrid::RowAt(int Position) const {
  return Position >= 0 && Position < Model().rowCount() ? verticalHeader()->logicalIndex(Position) : -1;
}

int TVlDBGrid::PositionOfRow(int Row) const {
  return Row >= 0 && Row < Model().rowCount() ? verticalHeader()->visualIndex(Row) : -1;
}

bool TVlDBGrid::SelectRow(int Row, bool Selected) {
  if (Row < 0 || Row >= Model().rowCount()) return false;
  const bool previous = RowSelected(Row);
  // The row is marked before the handler is asked, because MirrorKeyList counts the selected rows
  // as they are after the change. A refusal or an exception puts the earlier state back.
  MarkRow(Row, Selected);
  bool allow = true;
  try {
    if (OnRowDisjunctSelect) OnRowDisjunctSelect(*this, Row, allow, Selected);
  } catch (...) {
    MarkRow(Row, previous);
    throw;
  }
  if (!allow) MarkRow(Row, previous);
  return allow;
}

void TVlDBGrid::MirrorKeyList(int Row, bool Selected) {
  if (KeyList_ == nullptr) return;
  // Deselecting the last selected row leaves a count of 0, which empties the whole list and not
  // just this row's key.
  if (SelectedRowCount() == 0) KeyList_->Clear();
  // The key field reads the dataset's current record, so the dataset has to stand on this row
  // first.
  Model().MoveTo(Row);
  const std::int32_t key = DataSet()->FieldByName(KeyField_).AsInteger();
  if (!Selected) {
    KeyList_->Remove(key);
  } else if (!KeyList_->Contains(key)) {
    KeyList_->Add(key);
  }
}

void TVlDBGrid::mousePressEvent(QMouseEvent* Event) {
  // Taken before the base class handles the press, since that can change the current row.
  const int before = Model().CurrentRow();
  TDataGridView::mousePressEvent(Event);
  const QModelIndex index = indexAt(Event->position().toPoint());
  if (Event->button() != Qt::LeftButton || !index.isValid() || !LinkActive()) return;
  const int row = index.row();
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  if ((Event->modifiers() & Qt::ShiftModifier) != 0) {
    // The range starts at the last row clicked without Shift if it still exists, else at the row
    // current before this click, else at the clicked row itself. Shift leaves Anchor_ alone, so
    // further Shift clicks stretch from the same row.
    const int anchor = PositionOfRow(Anchor_) >= 0 ? Anchor_ : (PositionOfRow(before) >= 0 ? before : row);
    Guarded([&] { SelectRange(anchor, row, ctrl); });
  } else if (ctrl) {
    Anchor_ = row;
    Guarded([&] { SelectRow(row, !RowSelected(row)); });
  } else {
    Anchor_ = row;
    Guarded([&] {
      for (const QModelIndex& selected : selectionModel()->selectedRows()) {
        if (selected.row() != row) SelectRow(selected.row(), false);
      }
      if (!RowSelected(row)) SelectRow(row, true);
    });
  }
  // The mirror moved the dataset through the rows it touched.
  Guarded([&] { Model().MoveTo(row); });
}

void TVlDBGrid::keyReleaseEvent(QKeyEvent* Event) {
  TDataGridView::keyReleaseEvent(Event);
  const int key = Event->key();
  if ((key != Qt::Key_Up && key != Qt::Key_Down) ||
      (Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0 || !LinkActive()) {
    return;
  }
  ShowCurrentRecord(CurrentColumn());
  // ClearRowSelect does not call the handler, so the key list is emptied here; otherwise keys of
  // rows no longer selected would stay in it.
  if (KeyList_ != nullptr) KeyList_->Clear();
  ClearRowSelect();
  const int row = Model().CurrentRow();
  if (row >= 0) Guarded([&] { SelectRow(row, true); });
}

QModelIndex TVlDBGrid::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
  const int rows = Model().rowCount();
  if (SortColumn_ < 0 || !LinkActive() || rows == 0) return TDataGridView::moveCursor(Action, Modifiers);
  // Sorted, the rows shown are not the dataset's order: move by position.
  const int current = std::max(PositionOfRow(Model().CurrentRow()), 0);
  int target = current;
  switch (Action) {
    case MoveUp:
      target = current - 1;
      break;
    case MoveDown:
      target = current + 1;
      break;
    case MovePageUp:
      target = current - VisibleRowCount();
      break;
    case MovePageDown:
      target = current + VisibleRowCount();
      break;
    case MoveHome:
    case MoveEnd:
      if ((Modifiers & Qt::ControlModifier) == 0 && !RowSelect()) return TDataGridView::moveCursor(Action, Modifiers);
      target = Action == MoveHome ? 0 : rows - 1;
      break;
    default:
      return TDataGridView::moveCursor(Action, Modifiers);
  }
  // Clamping stops the cursor at the ends: with 10 rows, paging down 5 from position 8 gives 13
  // and lands on 9.
  const int row = RowAt(std::clamp(target, 0, rows - 1));
  Guarded([&] { Model().MoveTo(row); });
  // The row is read back from the model, so the view's cursor follows the record the dataset
  // really reached.
  return Model().index(Model().CurrentRow(), CurrentColumn());
}

// ---- column states -------------------------------------------------------------------------------

QString TVlDBGrid::ColumnStatesText() const {
  TGridColumnStates states;
  const QHeaderView* header = horizontalHeader();
  for (int column = 0; column < ColumnCount(); ++column) {
    states.Widths.push_back(ModelColumnWidth(column));
    // Here the loop counter is a position, whereas widths and visibility are stored by column: an
    // Order of 2, 0, 1 means that column 2 is shown first.
    states.Order.push_back(header->logicalIndex(column));
    states.Visible.push_back(!isColumnHidden(column));
  }
  return FormatColumnStates(states);
}

bool TVlDBGrid::ApplyColumnStates(const QString& Text) {
  const auto states = ParseColumnStates(Text);
  // Text that does not parse, or that was made for another number of columns, is refused before
  // anything in the grid changes.
  if (!states || static_cast<int>(states->Widths.size()) != ColumnCount()) return false;
  QHeaderView* header = horizontalHeader();
  for (int position = 0; position < ColumnCount(); ++position) {
    const int column = states->Order[static_cast<std::size_t>(position)];
    // Filling positions from the left keeps earlier ones in place, since a move shifts just the
    // sections from the target position on. The current place is looked up anew each time because
    // previous moves may have changed it.
    header->moveSection(header->visualIndex(column), position);
  }
  for (int column = 0; column < ColumnCount(); ++column) {
    const auto c = static_cast<std::size_t>(column);
    SetModelColumnHidden(column, !states->Visible[c]);
    SetModelColumnWidth(column, states->Widths[c]);
  }
  return true;
}

void TVlDBGrid::LoadColumnStates() {
  if (AppStorage() == nullptr) return;
  TVlStoragePathScope scope(*AppStorage(), AppStoragePath());
  ApplyColumnStates(AppStorage()->ReadString(kColumnStatesName, QString()));
}

void TVlDBGrid::SaveColumnStates() {
  if (AppStorage() == nullptr) return;
  TVlStoragePathScope scope(*AppStorage(), AppStoragePath());
  AppStorage()->DeleteValue(QString());
  AppStorage()->WriteString(kColumnStatesName, ColumnStatesText());
}

void TVlDBGrid::Loaded() {
  if (AutoLayout()) LoadColumnStates();
}

}  // namespace vl
