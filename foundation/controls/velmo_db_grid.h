// TVelmoDBGrid: the data grid that the section views and most dialogs place
// over a dataset.  On top of TDataGridView it adds:
//
// - Cell hints: after the mouse has rested 500 ms on a cell whose text does
//   not fit (or for which OnHint gives a text), a tool-tip window shows the
//   whole text, decoded by the record's "char_set" field ("iso-8859-2", the
//   default, is read as Windows-1250, the program's own texts); the row
//   under the mouse is read without moving the dataset.  Boolean cells have
//   no text.  The window sits 10 px right of and below the mouse, moved onto
//   the screen, and never past the grid's bottom-right corner less the
//   scroll-bar button size.
// - Painting: selected rows in the highlight colours, boolean fields as a
//   centred check box (3-D; flat with cboFlat; flat with a bold frame with
//   cboFlat and cboBold), other fields as one line with an end ellipsis;
//   flat title and indicator cells unless Cells3D.  OnDrawColumnCell runs
//   last for each cell, with the dataset's fields reading that row.
// - Selection: with KeyList set a row is selected when KeyList holds its
//   key (the KeyField's value, the first field's when KeyField is empty);
//   without KeyList the current row is, while the grid has the focus or
//   AlwaysShowSelection is on.  Clicks and cursor keys keep KeyList (see
//   velmo_db_grid.cpp for the rules) when the link is active and both
//   KeyField and KeyList are set; OnSelectRecord fires 250 ms after the
//   last change of the current record by the user.
// - Booleans toggle on a click, Space or Enter instead of an in-place
//   editor; a value that can't be read or written becomes NULL.
// - The mouse wheel moves the current record, one record per notch of 120
//   (smaller deltas add up).
// - The column layout is kept in the application storage
//   (grid_column_layout.h).
//
// Dataset errors of the user's actions are reported by dataSetError; the
// public clipboard operations let them pass to their caller.  KeyList is not
// owned.  Main thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/controls/data_grid_view.h"

class QTimer;

namespace vl {

class TKeyList;
class TVlImageList;
class TGridHintWindow;

// The look of the check boxes of boolean fields (a set).
enum TCheckBoxOption : unsigned { cboBold = 1u << 0, cboFlat = 1u << 1 };
using TCheckBoxOptions = unsigned;

// The grid's options (a set).
enum TDBGridOption : unsigned {
  dgEditing = 1u << 0,
  dgTitles = 1u << 1,
  dgIndicator = 1u << 2,
  dgColLines = 1u << 3,
  dgRowLines = 1u << 4,
  dgRowSelect = 1u << 5,
  dgAlwaysShowSelection = 1u << 6,
};
using TDBGridOptions = unsigned;
inline constexpr TDBGridOptions kDefaultGridOptions = dgEditing | dgTitles | dgIndicator | dgColLines | dgRowLines;

class TVelmoDBGrid : public TDataGridView {
  Q_OBJECT

 public:
  using TGridDrawTitleEvent =
      std::function<void(TVelmoDBGrid& Sender, orvane::TField* Field, QString& Title, int& ImageIndex)>;
  using TGridHintEvent = std::function<void(TVelmoDBGrid& Sender, orvane::TField* Field, QString& Hint)>;
  using TSelectRecordEvent = std::function<void(TVelmoDBGrid& Sender)>;
  using TMouseDownEvent =
      std::function<void(TVelmoDBGrid& Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, QPoint Pos)>;
  using TCellClickEvent = std::function<void(TVelmoDBGrid& Sender, orvane::TField* Field)>;
  // Painter's brush and pen are the cell's colours; Selected tells whether
  // the row is painted selected.
  using TDrawColumnCellEvent = std::function<void(TVelmoDBGrid& Sender, QPainter& Painter, const QRect& Rect,
                                                  orvane::TField* Field, bool Selected)>;

  explicit TVelmoDBGrid(QWidget* Parent = nullptr);
  ~TVelmoDBGrid() override;

  // ---- properties ----
  bool Cells3D() const { return Cells3D_; }
  void SetCells3D(bool Value);
  bool CellHints() const { return CellHints_; }
  void SetCellHints(bool Value);
  TCheckBoxOptions CheckBoxOptions() const { return CheckBoxOptions_; }
  void SetCheckBoxOptions(TCheckBoxOptions Value);
  TVlImageList* ImageList() const { return ImageList_; }
  void SetImageList(TVlImageList* List);
  TDBGridOptions Options() const { return Options_; }
  void SetOptions(TDBGridOptions Value);
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool Value);
  const std::string& KeyField() const { return KeyField_; }
  void SetKeyField(const std::string& Name);
  TKeyList* KeyList() const { return KeyList_; }
  void SetKeyList(TKeyList* List);

  TGridDrawTitleEvent OnDrawTitle;
  TGridHintEvent OnHint;
  TSelectRecordEvent OnSelectRecord;
  TMouseDownEvent OnMouseDown;
  TCellClickEvent OnCellClick;
  TDrawColumnCellEvent OnDrawColumnCell;

  // ---- operations ----
  // The form has set the grid up: loads the layout when AutoLayout is on.
  void Loaded();
  void LoadColumnLayout();
  void SaveColumnLayout();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  // For OnDrawColumnCell: nothing when the field's dataset is empty, else
  // fills Rect with the painter's brush and, when the field is not NULL,
  // draws image number Field.AsInteger of Images at Rect's corner + (1, 1).
  void DrawImageCell(QPainter& Painter, const QRect& Rect, orvane::TField* Field, const TVlImageList* Images);
  // The width of the vertical scroll bar's arrow button.
  int GetVScrollButtonSize() const;

  // ---- for painting ----
  bool RowHighlighted(int Row) const;
  bool HasFocusInside() const;
  // The field of the current column (nullptr without one).
  orvane::TField* SelectedField() const;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;

 private:
  // Selection tracking runs: an active link, KeyField and KeyList set.
  bool Tracking() const;
  // The current record's key (0 without KeyField or an active link); a
  // KeyField the dataset lacks raises the field-not-found error.
  std::int32_t CurrentKey() const;
  void ToggleKey(std::int32_t Key);
  // Shift+Home / Shift+End: walks to the first or last record adding every
  // key reached, controls disabled.
  void WalkAdding(int Direction);
  void ShiftStep(int Key, std::int32_t OldKey, std::int32_t NewKey);
  bool GridEditable() const;
  bool MayModify(const orvane::TField* Field) const;
  bool IsBooleanColumn(int Column) const;
  void InvertBoolean(orvane::TField& Field);
  void CellClick(const QModelIndex& Index);
  void UpdateEditTriggers();
  void EnableSelectTimer();
  void FireSelectRecord();
  void FireMouseDown(const QMouseEvent& Event);
  void UpdateKeyField();

  // ---- hints ----
  void HideHint();
  void ShowCellHint();
  // The hint text of Index's cell (empty: none) and whether it is shown even
  // when the text fits.
  QString CellHintText(const QModelIndex& Index, bool& Forced);

  bool Cells3D_ = false;
  bool CellHints_ = true;
  TCheckBoxOptions CheckBoxOptions_ = 0;
  TVlImageList* ImageList_ = nullptr;
  TDBGridOptions Options_ = kDefaultGridOptions;
  bool ReadOnly_ = false;
  std::string KeyField_;
  TKeyList* KeyList_ = nullptr;

  // 0, Qt::Key_Up or Qt::Key_Down: the direction of the first Shift+cursor step.
  int Anchor_ = 0;
  int WheelDelta_ = 0;
  QPersistentModelIndex PressedIndex_;
  QPoint MousePos_;
  QTimer* HintTimer_;
  QTimer* SelectTimer_;
  QPointer<TGridHintWindow> HintWindow_;
};

}  // namespace vl
