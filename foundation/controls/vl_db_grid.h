// TVlDBGrid: the grid of the options dialog's lists (mail accounts, rules,
// signatures): TDataGridView with the view's own cell painting (check boxes
// for boolean fields, toggled by a click), cells drawn from HTML templates,
// sorting by a column, a disjunct row selection mirrored into a TKeyList,
// and column states kept in the application storage.
//
// Row selection: rows are selected one by one, each independently of the
// others.  Ctrl+click toggles the clicked row; a plain click leaves it the
// only selected row (deselecting the others one by one first).  Shift+click
// selects the rows from the anchor (the row of the last click without
// Shift, else the current one) to the clicked row, as the rows are shown,
// and deselects the others; Ctrl+Shift+click adds that range and keeps the
// others.  Every change of a row goes through OnRowDisjunctSelect(Sender,
// Row, Allow, Selected) after the selection shows it; a handler that clears
// Allow undoes it.  SelectedRowCount and RowSelected tell the selection as
// it stands then, so a handler hears "no row selected" when the last one
// goes.  ClearRowSelect clears silently.
//
// HTML templates: a column whose field has a template (SetHTMLTemplate, by
// field name), or for which OnGetHTMLTemplate leaves one, shows the template
// as HTML with every "<#name>" replaced by the display text of the row's
// field "name" (any case; HTML special characters written as entities, so a
// value never becomes markup; a field the dataset lacks gives empty text).
// OnGetHTMLTemplate(Sender, Column, Row, Template) runs with the dataset's
// fields reading the row and may change the template for that cell.  The
// HTML loads nothing: pictures and style sheets it names are not read.
//
// Sorting: SortByColumn orders the rows as shown by the column's field
// values (no value first, then numbers and dates by value, texts in Polish
// alphabetical order without regard to case; rows of equal values keep
// their order); the dataset keeps its own order and current record, and
// the rows stay sorted as the data changes until ClearSort.  With
// SortOnClick (off by default) a click on a column's title sorts by it,
// ascending, and the next click on the same title reverses the order; the
// title shows the order.  Row numbers (RowSelected, SelectRow, the events)
// are always the dataset's order; Up, Down, Page Up and Page Down, Home and
// End move through the rows as shown.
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

#include <QHash>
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
  using TGetHTMLTemplateEvent = std::function<void(TVlDBGrid& Sender, int Column, int Row, QString& HTMLTemplate)>;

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
  TGetHTMLTemplateEvent OnGetHTMLTemplate;

  // ---- row selection ----
  bool RowSelected(int Row) const;
  int SelectedRowCount() const;
  void ClearRowSelect();
  // Selects or deselects Row through OnRowDisjunctSelect; answers whether
  // it was allowed.  Exceptions of the handler pass through.
  bool SelectRow(int Row, bool Selected);
  // Selects the rows shown from Anchor to Row through SelectRow, from Anchor
  // on, first deselecting the others unless Keep.
  void SelectRange(int Anchor, int Row, bool Keep);

  // ---- HTML templates ----
  QString HTMLTemplate(const QString& FieldName) const;
  // An empty template removes the column's.
  void SetHTMLTemplate(const QString& FieldName, const QString& Template);
  // The HTML that the cell shows; empty for a cell without a template.
  // Dataset errors pass through.
  QString CellHTML(int Row, int Column);

  // ---- sorting ----
  bool SortOnClick() const { return SortOnClick_; }
  void SetSortOnClick(bool Value);
  // The model column sorted by, -1 when the rows are in the dataset's order.
  int SortColumn() const { return SortColumn_; }
  Qt::SortOrder SortOrder() const { return SortOrder_; }
  void SortByColumn(int Column, Qt::SortOrder Order);
  void ClearSort();
  // The row shown at position Position (from the top), and back.
  int RowAt(int Position) const;
  int PositionOfRow(int Row) const;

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
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;

 private:
  void MirrorKeyList(int Row, bool Selected);
  void MarkRow(int Row, bool Selected);
  // Draws the cells of columns with a template (vl_db_grid_html.cpp).
  void InstallCellDelegate();
  void TitleClicked(int Column);
  // Sorts again by the sort column after a change of the rows.
  void Resort();

  TVlImageList* ImageList_ = nullptr;
  std::string KeyField_;
  TKeyList* KeyList_ = nullptr;
  int Anchor_ = -1;
  QHash<QString, QString> HTMLTemplates_;  // by upper-cased field name
  bool SortOnClick_ = false;
  int SortColumn_ = -1;
  Qt::SortOrder SortOrder_ = Qt::AscendingOrder;
};

}  // namespace vl
