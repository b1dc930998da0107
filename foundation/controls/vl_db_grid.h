// TVlDBGrid: the grid of the options dialog's lists (mail accounts, rules,
// signatures): TDataGridView with the view's own cell painting (check boxes
// for boolean fields, toggled by a click), a disjunct row selection mirrored
// into a TKeyList, and column states kept in the application storage.
//
// Row selection: rows are selected one by one, each independently of the
// others.  Ctrl+click toggles the clicked row; a plain click leaves it the
// only selected row (deselecting the others one by one first).  Every
// change of a row goes through OnRowDisjunctSelect(Sender, Row, Allow,
// Selected) after the selection shows it; a handler that clears Allow undoes
// it.  SelectedRowCount and RowSelected tell the selection as it stands
// then, so a handler hears "no row selected" when the last one goes.
// ClearRowSelect clears silently.
//
// Key-list mirror: the grid is its own OnRowDisjunctSelect handler until a
// form assigns another.  With KeyList set, it moves the dataset to the row
// and adds (when absent) or removes the KeyField value of that record;
// when no row is selected any more, KeyList is cleared first.  Up and Down
// without Shift and Ctrl leave the current record alone in the selection
// (and its key alone in KeyList) when the key is released.  A KeyField the
// dataset lacks is reported by dataSetError.
//
// Column states: "ColumnStates" under AppStoragePath holds the text of
// ColumnStatesText (grid_column_layout.h); LoadColumnStates applies a stored
// text that fits the columns and ignores any other.  With AutoLayout,
// Loaded loads them and destruction stores them.  ImageList, OnDrawTitle,
// OnHint and OnSelectRecord are kept for the forms and never used.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "foundation/controls/data_grid_view.h"

namespace vl {

class TKeyList;
class TVlImageList;

class TVlDBGrid : public TDataGridView {
  Q_OBJECT

 public:
  using TRowDisjunctSelectEvent = std::function<void(TVlDBGrid& Sender, int Row, bool& Allow, bool Selected)>;
  using TGridDrawTitleEvent =
      std::function<void(TVlDBGrid& Sender, orvane::TField* Field, QString& Title, int& ImageIndex)>;
  using TGridHintEvent = std::function<void(TVlDBGrid& Sender, orvane::TField* Field, QString& Hint)>;
  using TSelectRecordEvent = std::function<void(TVlDBGrid& Sender)>;

  explicit TVlDBGrid(QWidget* Parent = nullptr);
  ~TVlDBGrid() override;

  TVlImageList* ImageList() const { return ImageList_; }
  void SetImageList(TVlImageList* List) { ImageList_ = List; }
  const std::string& KeyField() const { return KeyField_; }
  void SetKeyField(const std::string& Name) { KeyField_ = Name; }
  TKeyList* KeyList() const { return KeyList_; }
  void SetKeyList(TKeyList* List) { KeyList_ = List; }

  TGridDrawTitleEvent OnDrawTitle;
  TGridHintEvent OnHint;
  TSelectRecordEvent OnSelectRecord;
  TRowDisjunctSelectEvent OnRowDisjunctSelect;

  // ---- row selection ----
  bool RowSelected(int Row) const;
  int SelectedRowCount() const;
  void ClearRowSelect();
  // Selects or deselects Row through OnRowDisjunctSelect; answers whether
  // it was allowed.  Exceptions of the handler pass through.
  bool SelectRow(int Row, bool Selected);

  // ---- column states ----
  QString ColumnStatesText() const;
  // False, changing nothing, for a text that does not fit the columns.
  bool ApplyColumnStates(const QString& Text);
  void LoadColumnStates();
  void SaveColumnStates();
  // The form has set the grid up: loads the column states with AutoLayout.
  void Loaded();

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;

 private:
  void MirrorKeyList(int Row, bool Selected);
  void MarkRow(int Row, bool Selected);

  TVlImageList* ImageList_ = nullptr;
  std::string KeyField_;
  TKeyList* KeyList_ = nullptr;
};

}  // namespace vl
