/*
 * Shows a dataset in a table view and keeps two positions in step: the view's current index and
 * the dataset's current record. Keys move the dataset first, through moveCursor; a new current
 * index moves it through currentChanged; and the model's currentRowChanged signal brings the view
 * after it through ShowCurrentRecord. Dataset moves run inside Guarded, which turns exceptions
 * into the dataSetError signal. Column order, widths and visibility are saved before each model
 * reset and put back afterwards, matched by field name.
 */
#include "foundation/controls/data_grid_view.h"

#include <QHeaderView>

#include <algorithm>
#include <exception>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/exception_handling.h"

namespace vl {

using orvane::TDataSet;
using orvane::TField;

namespace {

// Widths of columns the grid lays out itself: the field's display width in
// average characters, within reason.
constexpr int kMinDefaultChars = 4;
constexpr int kMaxDefaultChars = 40;

}  // namespace

TDataGridView::TDataGridView(QWidget* Parent) : QTableView(Parent), Model_(new TDataSetModel(this)) {
  setModel(Model_);
  setSelectionMode(QAbstractItemView::NoSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setTabKeyNavigation(true);
  SetUpHeaders();
  verticalHeader()->hide();
  connect(Model_, &TDataSetModel::currentRowChanged, this, &TDataGridView::FollowCurrentRecord);
  connect(Model_, &TDataSetModel::editFailed, this, &TDataGridView::dataSetError);
  // The layout has to be read before the reset, while the model still has its old columns.
  connect(Model_, &QAbstractItemModel::modelAboutToBeReset, this, &TDataGridView::RememberLayout);
}

// A null pointer keeps the present header. SetUpHeaders must run again, both to configure the new
// headers and to renew the reset connection.
void TDataGridView::UseHeaders(QHeaderView* Horizontal, QHeaderView* Vertical) {
  if (Horizontal != nullptr) setHorizontalHeader(Horizontal);
  if (Vertical != nullptr) setVerticalHeader(Vertical);
  SetUpHeaders();
}

void TDataGridView::SetUpHeaders() {
  QHeaderView* horizontal = horizontalHeader();
  horizontal->setSectionsMovable(true);
  horizontal->setHighlightSections(false);
  // Lets a column be as narrow as 0, the lower bound in SetModelColumnWidth.
  horizontal->setMinimumSectionSize(0);
  QHeaderView* vertical = verticalHeader();
  vertical->setSectionResizeMode(QHeaderView::Fixed);
  vertical->setDefaultSectionSize(fontMetrics().height() + 4);
  vertical->setHighlightSections(false);
  vertical->setSectionsClickable(false);
  // The layout comes back after the headers have rebuilt their sections on
  // a reset, so this connection must follow theirs.
  disconnect(Model_, &QAbstractItemModel::modelReset, this, &TDataGridView::RestoreLayout);
  // Slots run in the order they were connected. Without the disconnect, a second call would
  // restore the layout twice on each reset.
  connect(Model_, &QAbstractItemModel::modelReset, this, &TDataGridView::RestoreLayout);
}

TDataGridView::~TDataGridView() {
  // The model's link leaves its source before the view goes.
  Model_->SetDataSource(nullptr);
}

void TDataGridView::SetDataSource(orvane::TDataSource* Source) { Model_->SetDataSource(Source); }

void TDataGridView::SetRowSelect(bool Value) {
  // Also read by moveCursor, where it makes Home and End go to the first and last record.
  RowSelect_ = Value;
  setSelectionBehavior(Value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  viewport()->update();
}

// Answers true only when Operation ran to its end. EAbort is swallowed without a message; an
// exception of unknown type is reported with empty text.
bool TDataGridView::Guarded(const std::function<void()>& Operation) {
  try {
    Operation();
    return true;
  } catch (const orvane::EAbort&) {
  } catch (const std::exception& e) {
    const TDataSet* dataSet = DataSet();
    emit dataSetError(TDataSetModel::DecodeText(e.what(), dataSet != nullptr ? dataSet->CodePage() : 1250));
  } catch (...) {
    emit dataSetError(QString());
  }
  return false;
}

// ---- the current record --------------------------------------------------------------------------

int TDataGridView::CurrentColumn() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.column() : FirstShownColumn(false);
}

// Searches in the order shown on screen, from the right when Last is set, and answers a model
// column. With all columns hidden it answers 0, and with no columns -1.
int TDataGridView::FirstShownColumn(bool Last) const {
  const QHeaderView* header = horizontalHeader();
  const int count = Model_->columnCount();
  for (int i = 0; i < count; ++i) {
    const int logical = header->logicalIndex(Last ? count - 1 - i : i);
    if (!header->isSectionHidden(logical)) return logical;
  }
  return count > 0 ? 0 : -1;
}

void TDataGridView::ShowCurrentRecord(int Column) {
  const int row = Model_->CurrentRow();
  const int column = Column >= 0 && Column < Model_->columnCount() ? Column : FirstShownColumn(false);
  const QModelIndex index = row >= 0 && column >= 0 ? Model_->index(row, column) : QModelIndex();
  // setCurrentIndex and clearCurrentIndex call currentChanged, which would otherwise take this for
  // a move by the user and move the dataset again.
  Following_ = true;
  if (index.isValid()) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
  } else {
    selectionModel()->clearCurrentIndex();
  }
  Following_ = false;
  viewport()->update();
  verticalHeader()->viewport()->update();
  CurrentRecordShown(row);
}

void TDataGridView::FollowCurrentRecord(int /*Row*/) { ShowCurrentRecord(CurrentColumn()); }

void TDataGridView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QTableView::currentChanged(Current, Previous);
  if (Following_ || !Current.isValid() || Current.row() == Model_->CurrentRow()) return;
  Guarded([&] { Model_->MoveTo(Current.row()); });
  // The dataset may refuse the move or end on another record; the view then returns to the record
  // that is really current, in the column the user chose.
  if (Model_->CurrentRow() != Current.row()) ShowCurrentRecord(Current.column());
}

// A viewport 205 pixels high with rows of 20 gives 10. The result is at least 1, so the page keys
// always ask for a move, and the inner limit prevents a division by zero.
int TDataGridView::VisibleRowCount() const {
  const int rowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
  return std::max(viewport()->height() / rowHeight, 1);
}

// Vertical moves are made by the dataset itself, as MoveBy can reach records beyond the rows the
// model holds at the moment.
QModelIndex TDataGridView::moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) {
  TDataSet* dataSet = DataSet();
  if (!LinkActive() || dataSet == nullptr) return currentIndex();
  const bool ctrl = (Modifiers & Qt::ControlModifier) != 0;
  switch (Action) {
    case MoveUp:
      Guarded([&] { dataSet->MoveBy(-1); });
      break;
    case MoveDown:
      Guarded([&] { dataSet->MoveBy(1); });
      break;
    case MovePageUp:
      Guarded([&] { dataSet->MoveBy(-VisibleRowCount()); });
      break;
    case MovePageDown:
      Guarded([&] { dataSet->MoveBy(VisibleRowCount()); });
      break;
    case MoveHome:
    case MoveEnd:
      // Without Ctrl and outside row selection, Home and End stay in the record and go to its
      // first or last shown column.
      if (ctrl || RowSelect_) {
        Guarded([&] { Action == MoveHome ? dataSet->First() : dataSet->Last(); });
        break;
      }
      return Model_->index(Model_->CurrentRow(), FirstShownColumn(Action == MoveEnd));
    default:
      // The remaining actions, such as left, right and Tab, are left to Qt; if one changes the
      // row, currentChanged moves the dataset.
      return QTableView::moveCursor(Action, Modifiers);
  }
  // Read after the move, so the index lies on the model's current row and currentChanged has
  // nothing more to move.
  return Model_->index(Model_->CurrentRow(), CurrentColumn());
}

// ---- columns -------------------------------------------------------------------------------------

int TDataGridView::ColumnCount() const { return Model_->columnCount(); }

// Position counts columns as shown, from the left. The methods with "Model" in their names take
// the model's column number instead, and logicalIndex translates between them.
TField* TDataGridView::ColumnField(int Position) const {
  return Model_->FieldAt(horizontalHeader()->logicalIndex(Position));
}

bool TDataGridView::ColumnVisible(int Position) const {
  return !horizontalHeader()->isSectionHidden(horizontalHeader()->logicalIndex(Position));
}

void TDataGridView::SetColumnVisible(int Position, bool Visible) {
  SetModelColumnHidden(horizontalHeader()->logicalIndex(Position), !Visible);
}

int TDataGridView::ColumnWidth(int Position) const {
  return ModelColumnWidth(horizontalHeader()->logicalIndex(Position));
}

void TDataGridView::SetColumnWidth(int Position, int Width) {
  SetModelColumnWidth(horizontalHeader()->logicalIndex(Position), Width);
}

int TDataGridView::ModelColumnWidth(int Column) const {
  if (Column < 0 || Column >= Model_->columnCount()) return 0;
  // Qt reports a width of 0 for a hidden column, so the width it will have when shown again comes
  // from HiddenWidths_.
  return isColumnHidden(Column) ? HiddenWidths_.value(Column, 0) : columnWidth(Column);
}

void TDataGridView::SetModelColumnWidth(int Column, int Width) {
  if (Column < 0 || Column >= Model_->columnCount()) return;
  Width = std::clamp(Width, 0, kMaxColumnWidth);
  if (isColumnHidden(Column)) {
    // Only remembered here; SetModelColumnHidden applies it when the column is shown.
    HiddenWidths_[Column] = Width;
  } else {
    setColumnWidth(Column, Width);
  }
}

void TDataGridView::SetModelColumnHidden(int Column, bool Hidden) {
  // Hiding a column that is already hidden must stop here, or its remembered width would be
  // overwritten with 0.
  if (Column < 0 || Column >= Model_->columnCount() || isColumnHidden(Column) == Hidden) return;
  if (Hidden) {
    // Has to be read before the column is hidden.
    HiddenWidths_[Column] = columnWidth(Column);
    setColumnHidden(Column, true);
  } else {
    const int width = HiddenWidths_.take(Column);
    setColumnHidden(Column, false);
    setColumnWidth(Column, width);
  }
}

// The entries follow the order on screen, and this order is the only record of the column
// positions.
std::vector<TGridColumnSetting> TDataGridView::ColumnSettings() const {
  std::vector<TGridColumnSetting> settings;
  const TDataSet* dataSet = DataSet();
  for (int position = 0; position < ColumnCount(); ++position) {
    const TField* field = ColumnField(position);
    if (field == nullptr || dataSet == nullptr) continue;
    settings.push_back({TDataSetModel::DecodeText(field->FieldName(), dataSet->CodePage()), ColumnVisible(position),
                        ColumnWidth(position)});
  }
  return settings;
}

void TDataGridView::ApplyColumnSettings(const std::vector<TGridColumnSetting>& Settings) {
  const TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  QHeaderView* header = horizontalHeader();
  // Marks columns already placed, so that a second setting for the same field is ignored.
  std::vector<bool> bound(static_cast<std::size_t>(ColumnCount()), false);
  int next = 0;
  for (const TGridColumnSetting& setting : Settings) {
    if (setting.FieldName.isEmpty()) continue;
    const TField* field = dataSet->FindField(TDataSetModel::EncodeText(setting.FieldName, dataSet->CodePage()));
    int column = -1;
    for (int c = 0; c < ColumnCount(); ++c) {
      if (Model_->FieldAt(c) == field) column = c;
    }
    // The test for a null field is needed although a column was searched for, as FieldAt may have
    // matched null with null.
    if (field == nullptr || column < 0 || bound[static_cast<std::size_t>(column)]) continue;
    bound[static_cast<std::size_t>(column)] = true;
    // next advances only for settings that found a column. With columns A, B, C and settings for
    // C, an unknown X, and B, C moves to 0 and B to 1, giving C, B, A; columns without a setting
    // end up on the right.
    header->moveSection(header->visualIndex(column), next++);
    SetModelColumnHidden(column, !setting.Visible);
    // Follows the hiding, so that a hidden column's width replaces the one just put into
    // HiddenWidths_.
    SetModelColumnWidth(column, setting.Width);
  }
}

void TDataGridView::RememberLayout() {
  // A model without columns leaves the held layout alone, so it survives until columns come back.
  if (ColumnCount() > 0) HeldLayout_ = ColumnSettings();
}

void TDataGridView::RestoreLayout() {
  // The keys are model column numbers, which may stand for other fields after a reset.
  HiddenWidths_.clear();
  QHeaderView* header = horizontalHeader();
  // Columns come back visible, in model order, each as wide as its field.
  for (int c = 0; c < ColumnCount(); ++c) {
    // Positions below c are already final, so going upwards never disturbs a column placed
    // earlier.
    header->moveSection(header->visualIndex(c), c);
    setColumnHidden(c, false);
    // A display width of 100 is cut to 40 characters; at 7 pixels on average the column becomes
    // 284 pixels wide.
    const int chars = std::clamp(Model_->FieldAt(c)->DisplayWidth(), kMinDefaultChars, kMaxDefaultChars);
    setColumnWidth(c, chars * fontMetrics().averageCharWidth() + 4);
  }
  // Applied over the defaults, so fields that the held layout does not name keep their default
  // width and stay visible.
  if (ColumnCount() > 0 && !HeldLayout_.empty()) ApplyColumnSettings(HeldLayout_);
  // Called last, when the columns have their final layout, and also when there are none.
  ColumnsReset();
}

}  // namespace vl
