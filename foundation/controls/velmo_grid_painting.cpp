/*
 * Paints the cells of a TVelmoDBGrid: a delegate draws the data cells, a header class draws the
 * title and indicator cells, and a free function draws check boxes. Colours, options, current row
 * and handlers are read from the grid at each paint, so neither class keeps state beyond its grid
 * pointer. A data cell gets its background first, then a check box or text, then whatever the
 * grid's handler adds on top. Painter changes are bracketed by save and restore so that one cell
 * does not affect the next.
 */
#include "foundation/controls/velmo_grid_painting.h"

#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOptionButton>

#include "foundation/controls/image_list.h"

namespace vl {

using orvane::TField;
using orvane::TFieldType;

namespace {

const QColor kGrey(0x80, 0x80, 0x80);
constexpr int kIndicatorWidth = 12;

// A null field counts as not boolean, so a column without a field is painted as text.
bool IsBoolean(const TField* Field) { return Field != nullptr && Field->DataType() == TFieldType::ftBoolean; }

Qt::Alignment AlignmentOf(const TField* Field) {
  if (Field == nullptr) return Qt::AlignLeft;
  switch (Field->Alignment()) {
    case orvane::TAlignment::taRightJustify:
      return Qt::AlignRight;
    case orvane::TAlignment::taCenter:
      return Qt::AlignHCenter;
    default:
      return Qt::AlignLeft;
  }
}

// Line breaks would break the one line a cell shows.
QString OneLine(QString Text) {
  // Works on its own copy, one character for one, so a CR LF pair becomes two spaces and the
  // length stays the same.
  for (QChar& ch : Text) {
    if (ch == u'\r' || ch == u'\n') ch = u' ';
  }
  return Text;
}

// A flat check box: a one-pixel frame in the text colour around the base
// colour, and a tick when checked.
void DrawFlatBox(QPainter& Painter, const QRect& Box, bool Checked, const QPalette& Palette) {
  const QColor ink = Palette.color(QPalette::Active, QPalette::Text);
  Painter.fillRect(Box, Palette.color(QPalette::Active, QPalette::Base));
  Painter.setPen(QPen(ink, 1));
  Painter.setBrush(Qt::NoBrush);
  // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
  // hence the shrinking by one to keep the frame inside Box.
  Painter.drawRect(Box.adjusted(0, 0, -1, -1));
  if (!Checked) return;
  const int w = Box.width();
  const int h = Box.height();
  QPolygon tick;
  // The tick scales with the box in whole pixels: in a 13 x 13 box at 0, 0 its points are (3, 6),
  // (5, 9) and (9, 3).
  tick << QPoint(Box.left() + w / 4, Box.top() + h / 2) << QPoint(Box.left() + w * 2 / 5, Box.top() + h * 7 / 10)
       << QPoint(Box.left() + w * 3 / 4, Box.top() + h / 4);
  Painter.setPen(QPen(ink, 2));
  Painter.drawPolyline(tick);
}

}  // namespace

void DrawGridCheckBox(QPainter& Painter, const QRect& Box, bool Checked, TCheckBoxOptions Options,
                      const QWidget* Widget) {
  Painter.save();
  // cboBold counts only together with cboFlat; by itself it still gives the style's check box.
  if ((Options & cboFlat) == 0) {
    QStyleOptionButton option;
    option.rect = Box;
    option.palette = Widget->palette();
    option.state = QStyle::State_Enabled | QStyle::State_Active | (Checked ? QStyle::State_On : QStyle::State_Off);
    Widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &Painter, Widget);
  } else if ((Options & cboBold) != 0) {
    DrawFlatBox(Painter, Box, Checked, Widget->palette());
  } else {
    // The flat box one pixel larger on every side, its frame cut away by the
    // clip, and a thin grey frame instead.
    Painter.setClipRect(Box, Qt::IntersectClip);
    // A 13 x 13 Box grows to 15 x 15 here, which puts the frame on the ring just outside Box,
    // where the clip drops it; base colour and tick remain.
    DrawFlatBox(Painter, Box.adjusted(-1, -1, 1, 1), Checked, Widget->palette());
    Painter.setClipping(false);
    Painter.setPen(QPen(kGrey, 1));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(Box.adjusted(0, 0, -1, -1));
  }
  Painter.restore();
}

// ---- data cells ----------------------------------------------------------------------------------

TVelmoGridDelegate::TVelmoGridDelegate(TVelmoDBGrid* Grid) : QStyledItemDelegate(Grid), Grid_(Grid) {}

// Highlighting follows the grid's RowHighlighted, not the selection state in Option, and the
// colours come from the active palette group even when the window is inactive.
void TVelmoGridDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const {
  const TDataSetModel& model = Grid_->Model();
  TField* field = model.FieldAt(Index.column());
  const bool selected = Grid_->RowHighlighted(Index.row());
  const QPalette& palette = Grid_->palette();
  const QColor background = palette.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base);
  const QColor ink = palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
  const QRect& rect = Option.rect;

  Painter->save();
  Painter->fillRect(rect, background);
  if (IsBoolean(field)) {
    const QStyle* style = Grid_->style();
    const QSize glyph(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Grid_),
                      style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, Grid_));
    const QRect box(rect.left() + (rect.width() - glyph.width()) / 2, rect.top() + (rect.height() - glyph.height()) / 2,
                    glyph.width(), glyph.height());
    const bool checked = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    DrawGridCheckBox(*Painter, box, checked, Grid_->CheckBoxOptions(), Grid_);
  } else {
    const int rightMargin = (Grid_->Options() & dgColLines) != 0 ? 2 : 6;
    const QRect textRect = rect.adjusted(2, 2, -rightMargin, 0);
    // The font has to be set before the text is elided, since the painter's metrics measure with
    // it.
    Painter->setFont(Option.font);
    const QString text = Painter->fontMetrics().elidedText(OneLine(Index.data(Qt::DisplayRole).toString()),
                                                           Qt::ElideRight, textRect.width());
    Painter->setPen(ink);
    Painter->drawText(textRect, static_cast<int>(AlignmentOf(field) | Qt::AlignTop | Qt::TextSingleLine), text);
  }
  Painter->restore();

  // The handler runs after the cell's own painter state is restored and starts with the cell's
  // colours as brush and pen. The restore below stands after the catch, so it also runs when the
  // handler throws.
  if (Grid_->OnDrawColumnCell && field != nullptr) {
    Painter->save();
    Painter->setBrush(background);
    Painter->setPen(ink);
    try {
      model.VisitRow(Index.row(), [&] { Grid_->OnDrawColumnCell(*Grid_, *Painter, rect, field, selected); });
    } catch (...) {
      // A handler's failure leaves the cell as painted so far.
    }
    Painter->restore();
  }
}

// The base class would toggle a user-checkable item on a click or the space key; returning without
// calling it prevents that.
bool TVelmoGridDelegate::editorEvent(QEvent* /*Event*/, QAbstractItemModel* /*Model*/,
                                     const QStyleOptionViewItem& /*Option*/, const QModelIndex& /*Index*/) {
  // Check boxes are the grid's to toggle.
  return false;
}

// ---- title and indicator cells -------------------------------------------------------------------

TVelmoGridHeader::TVelmoGridHeader(Qt::Orientation Orientation, TVelmoDBGrid* Grid)
    : QHeaderView(Orientation, Grid), Grid_(Grid) {}

QSize TVelmoGridHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  if (orientation() == Qt::Vertical) size.setWidth(kIndicatorWidth);
  return size;
}

// With Cells3D on, titles go to the base class, so OnDrawTitle and the image list take no part in
// them. Otherwise the border comes last, because it draws over the content's right and bottom
// edges.
void TVelmoGridHeader::paintSection(QPainter* Painter, const QRect& Rect, int LogicalIndex) const {
  if (Grid_->Cells3D()) {
    if (orientation() == Qt::Horizontal) {
      QHeaderView::paintSection(Painter, Rect, LogicalIndex);
    } else {
      QStyleOptionHeader option;
      initStyleOption(&option);
      option.rect = Rect;
      // CE_HeaderSection draws the section's background without its label, so no row number
      // appears under the arrow.
      style()->drawControl(QStyle::CE_HeaderSection, &option, Painter, this);
      PaintIndicator(*Painter, Rect, LogicalIndex);
    }
    return;
  }
  Painter->save();
  Painter->fillRect(Rect, palette().color(QPalette::Active, QPalette::Button));
  if (orientation() == Qt::Horizontal) {
    PaintTitle(*Painter, Rect, LogicalIndex);
  } else {
    PaintIndicator(*Painter, Rect, LogicalIndex);
  }
  PaintFlatBorder(*Painter, Rect);
  Painter->restore();
}

void TVelmoGridHeader::PaintTitle(QPainter& Painter, const QRect& Rect, int Column) const {
  const TDataSetModel& model = Grid_->Model();
  QString title = model.headerData(Column, Qt::Horizontal).toString();
  int image = -1;
  if (Grid_->OnDrawTitle) {
    try {
      Grid_->OnDrawTitle(*Grid_, model.FieldAt(Column), title, image);
    } catch (...) {
      // A failing handler leaves the caption as it was.
    }
  }
  const TVlImageList* images = Grid_->ImageList();
  if (images != nullptr && image != -1) {
    // Naming an image replaces the caption even when the index is outside the list; the section
    // then shows neither.
    if (image >= 0 && image < images->Count()) {
      Painter.drawImage(Rect.topLeft() + QPoint(1, 1), images->Image(image));
    }
    return;
  }
  if (title.isEmpty()) return;
  const QRect textRect = Rect.adjusted(2, 2, -2, 0);
  Painter.setFont(font());
  Painter.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
  Painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   Painter.fontMetrics().elidedText(OneLine(title), Qt::ElideRight, textRect.width()));
}

void TVelmoGridHeader::PaintFlatBorder(QPainter& Painter, const QRect& Rect) const {
  const int l = Rect.left();
  const int t = Rect.top();
  const int r = Rect.right();
  const int b = Rect.bottom();
  Painter.setPen(palette().color(QPalette::Active, QPalette::Button));
  Painter.drawPolyline(QPolygon({QPoint(l + 1, b - 1), QPoint(r - 1, b - 1), QPoint(r - 1, t)}));
  Painter.setPen(palette().color(QPalette::Active, QPalette::Dark));
  // For a section 50 wide and 20 high at 0, 0 the line runs from (-1, 19) through (49, 19) up to
  // (49, -1).
  Painter.drawPolyline(QPolygon({QPoint(l - 1, b), QPoint(r, b), QPoint(r, t - 1)}));
}

void TVelmoGridHeader::PaintIndicator(QPainter& Painter, const QRect& Rect, int Row) const {
  // Row is the model's row, which does not change when the header moves sections, so the arrow
  // follows the record and not a place on screen.
  if (Row != Grid_->Model().CurrentRow()) return;
  const QPoint centre = Rect.center();
  Painter.save();
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(palette().color(QPalette::Active, QPalette::ButtonText));
  Painter.drawPolygon(QPolygon({centre + QPoint(-2, -4), centre + QPoint(2, 0), centre + QPoint(-2, 4)}));
  Painter.restore();
}

}  // namespace vl
