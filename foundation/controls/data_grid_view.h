// TDataGridView: the data-aware grid that the program's grids build on: a
// QTableView over a TDataSetModel of its own, in step with the dataset's
// current record.
//
// Contract:
// - SetDataSource binds the grid's model, a data link, to a data source.
//   The view's current row follows the dataset's current record, and a row
//   the user makes current (a click, Tab past the last column) moves the
//   dataset there.  Rows are read on demand, only as they are painted.
// - The cursor keys move the dataset, not the view: Up and Down one record,
//   Page Up and Page Down the number of rows visible, Ctrl+Home and Ctrl+End
//   to the first and last record; Home and End without Ctrl go to the first
//   and last column (to the first and last record in row-select mode); Left
//   and Right change the column.  Other keys are QTableView's (F2 and typing
//   start the in-place editor where the model lets a cell be edited).
// - Columns are the model's (the dataset's visible fields, in field order).
//   The grid keeps their display order, widths and visibility; a hidden
//   column keeps its width.  A model reset (the dataset reopened, another
//   record count) keeps that layout for the fields that are still there.
// - A dataset error of a move or of the model's editing is reported by
//   dataSetError with its message; no exception leaves an event handler.
// - Main thread only.
#pragma once

#include <QHash>
#include <QTableView>

#include <functional>
#include <vector>

#include "foundation/controls/dataset_model.h"
#include "foundation/controls/grid_column_layout.h"

namespace vl {

class TVlXmlStorage;

class TDataGridView : public QTableView {
  Q_OBJECT

 public:
  explicit TDataGridView(QWidget* Parent = nullptr);
  ~TDataGridView() override;

  orvane::TDataSource* DataSource() const { return Model_->DataSource(); }
  void SetDataSource(orvane::TDataSource* Source);
  orvane::TDataSet* DataSet() const { return Model_->DataSet(); }
  TDataSetModel& Model() const { return *Model_; }
  // The data link is active: a source with an open dataset.
  bool LinkActive() const { return Model_->Active(); }

  // Where the grid's column layout is stored: the storage (not owned), the
  // folder path in it, and whether the layout is loaded by Loaded and
  // stored when the grid goes (each grid keeps its own form of layout).
  TVlXmlStorage* AppStorage() const { return AppStorage_; }
  void SetAppStorage(TVlXmlStorage* Storage) { AppStorage_ = Storage; }
  const QString& AppStoragePath() const { return AppStoragePath_; }
  void SetAppStoragePath(const QString& Path) { AppStoragePath_ = Path; }
  bool AutoLayout() const { return AutoLayout_; }
  void SetAutoLayout(bool Value) { AutoLayout_ = Value; }

  bool RowSelect() const { return RowSelect_; }
  void SetRowSelect(bool Value);

  // ---- columns, by display position ----
  int ColumnCount() const;
  orvane::TField* ColumnField(int Position) const;
  bool ColumnVisible(int Position) const;
  void SetColumnVisible(int Position, bool Visible);
  int ColumnWidth(int Position) const;
  void SetColumnWidth(int Position, int Width);
  // The column's width by model column, hidden or not.
  int ModelColumnWidth(int Column) const;
  void SetModelColumnWidth(int Column, int Width);
  void SetModelColumnHidden(int Column, bool Hidden);
  // Every column in display order.
  std::vector<TGridColumnSetting> ColumnSettings() const;
  // Binds the settings in order to the columns: each setting naming a field
  // that has a column not yet bound moves that column to the next display
  // position and gives it the setting's visibility and width; settings
  // naming no such field are skipped.  Columns not bound follow in their
  // previous order.
  void ApplyColumnSettings(const std::vector<TGridColumnSetting>& Settings);
  // Visible rows of the viewport (at least 1).
  int VisibleRowCount() const;

 signals:
  void dataSetError(const QString& Message);

 protected:
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  // The view followed the dataset to Row (its current index moved there).
  virtual void CurrentRecordShown(int /*Row*/) {}
  // The columns were rebuilt by a model reset.
  virtual void ColumnsReset() {}
  // Replaces the view's headers (either may be nullptr to keep the one in
  // place) and sets them up as the grid's.
  void UseHeaders(QHeaderView* Horizontal, QHeaderView* Vertical);
  // Runs a dataset operation; an exception becomes dataSetError; answers
  // whether it ran through.
  bool Guarded(const std::function<void()>& Operation);
  // Keeps Qt's current index on the dataset's current record, in Column.
  void ShowCurrentRecord(int Column);
  int CurrentColumn() const;

 private:
  void FollowCurrentRecord(int Row);
  void SetUpHeaders();
  void RememberLayout();
  void RestoreLayout();
  int FirstShownColumn(bool Last) const;

  TDataSetModel* Model_;
  TVlXmlStorage* AppStorage_ = nullptr;
  QString AppStoragePath_;
  bool AutoLayout_ = false;
  bool RowSelect_ = false;
  bool Following_ = false;
  // Widths of hidden columns by model column.
  QHash<int, int> HiddenWidths_;
  // The layout held across a model reset.
  std::vector<TGridColumnSetting> HeldLayout_;
};

}  // namespace vl
