// How TVelmoDBGrid paints: the delegate of its data cells, the header of its
// title and indicator cells, and the check box of boolean fields.
//
// Data cells: the background and text in the highlight colours for rows the
// grid reports selected, in the base colours otherwise; a boolean field as
// a check box of the style's indicator size centred in the cell; any other
// field as its display text on one line with an end ellipsis, 2 px in from
// the left, top and right (6 px at the right without column lines), aligned
// as the field is.  The grid's OnDrawColumnCell follows, with the fields
// reading the painted row.  The delegate never toggles a check box itself.
//
// Check boxes: without cboFlat the style's own check box; with cboFlat and
// cboBold a flat box with a one-pixel frame in the text colour; with cboFlat
// alone the same box with its frame cut away and a one-pixel grey (#808080)
// frame instead.
//
// Title and indicator cells (the grid's Cells3D off): filled flat in the
// button colour with a shadow line at the right and bottom edges; a title
// shows the caption OnDrawTitle leaves, or the image of the grid's image
// list it names.  With Cells3D the style paints them.  The indicator cell
// of the current row shows a small arrow.
#pragma once

#include <QHeaderView>
#include <QStyledItemDelegate>

#include "foundation/controls/velmo_db_grid.h"

namespace vl {

void DrawGridCheckBox(QPainter& Painter, const QRect& Box, bool Checked, TCheckBoxOptions Options,
                      const QWidget* Widget);

class TVelmoGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TVelmoGridDelegate(TVelmoDBGrid* Grid);

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

 protected:
  bool editorEvent(QEvent* Event, QAbstractItemModel* Model, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override;

 private:
  TVelmoDBGrid* Grid_;
};

class TVelmoGridHeader : public QHeaderView {
  Q_OBJECT

 public:
  TVelmoGridHeader(Qt::Orientation Orientation, TVelmoDBGrid* Grid);

  QSize sizeHint() const override;

 protected:
  void paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const override;

 private:
  void PaintTitle(QPainter& Painter, const QRect& Rect, int Column) const;
  void PaintFlatBorder(QPainter& Painter, const QRect& Rect) const;
  void PaintIndicator(QPainter& Painter, const QRect& Rect, int Row) const;

  TVelmoDBGrid* Grid_;
};

}  // namespace vl
