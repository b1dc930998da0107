#include "foundation/controls/vl_db_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include "foundation/key_list.h"
#include "foundation/xml_app_storage.h"

namespace vl {

namespace {
const QString kColumnStatesName = QStringLiteral("ColumnStates");
}  // namespace

TVlDBGrid::TVlDBGrid(QWidget* Parent) : TDataGridView(Parent) {
  SetRowSelect(true);
  OnRowDisjunctSelect = [this](TVlDBGrid&, int Row, bool&, bool Selected) { MirrorKeyList(Row, Selected); };
}

TVlDBGrid::~TVlDBGrid() {
  if (AutoLayout() && ColumnCount() > 0) SaveColumnStates();
}

// ---- row selection -------------------------------------------------------------------------------

bool TVlDBGrid::RowSelected(int Row) const { return selectionModel()->isRowSelected(Row, QModelIndex()); }

int TVlDBGrid::SelectedRowCount() const {
  return static_cast<int>(selectionModel()->selectedRows().size());
}

void TVlDBGrid::ClearRowSelect() { selectionModel()->clearSelection(); }

void TVlDBGrid::MarkRow(int Row, bool Selected) {
  const QModelIndex index = Model().index(Row, 0);
  selectionModel()->select(index, (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                      QItemSelectionModel::Rows);
}

bool TVlDBGrid::SelectRow(int Row, bool Selected) {
  if (Row < 0 || Row >= Model().rowCount()) return false;
  const bool previous = RowSelected(Row);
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
  if (SelectedRowCount() == 0) KeyList_->Clear();
  Model().MoveTo(Row);
  const std::int32_t key = DataSet()->FieldByName(KeyField_).AsInteger();
  if (!Selected) {
    KeyList_->Remove(key);
  } else if (!KeyList_->Contains(key)) {
    KeyList_->Add(key);
  }
}

void TVlDBGrid::mousePressEvent(QMouseEvent* Event) {
  TDataGridView::mousePressEvent(Event);
  const QModelIndex index = indexAt(Event->position().toPoint());
  if (Event->button() != Qt::LeftButton || !index.isValid() || !LinkActive()) return;
  const int row = index.row();
  if ((Event->modifiers() & Qt::ControlModifier) != 0) {
    Guarded([&] { SelectRow(row, !RowSelected(row)); });
  } else {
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
  if (KeyList_ != nullptr) KeyList_->Clear();
  ClearRowSelect();
  const int row = Model().CurrentRow();
  if (row >= 0) Guarded([&] { SelectRow(row, true); });
}

// ---- column states -------------------------------------------------------------------------------

QString TVlDBGrid::ColumnStatesText() const {
  TGridColumnStates states;
  const QHeaderView* header = horizontalHeader();
  for (int column = 0; column < ColumnCount(); ++column) {
    states.Widths.push_back(ModelColumnWidth(column));
    states.Order.push_back(header->logicalIndex(column));
    states.Visible.push_back(!isColumnHidden(column));
  }
  return FormatColumnStates(states);
}

bool TVlDBGrid::ApplyColumnStates(const QString& Text) {
  const auto states = ParseColumnStates(Text);
  if (!states || static_cast<int>(states->Widths.size()) != ColumnCount()) return false;
  QHeaderView* header = horizontalHeader();
  for (int position = 0; position < ColumnCount(); ++position) {
    const int column = states->Order[static_cast<std::size_t>(position)];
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
