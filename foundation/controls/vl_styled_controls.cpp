/*
 * Registers a panel with its styler and paints the combo box's border.
 */
#include "foundation/controls/vl_styled_controls.h"

#include <QPainter>

#include "foundation/controls/vl_stylers.h"

namespace vl {

TVlPanel::~TVlPanel() { SetStyler(nullptr); }

void TVlPanel::SetStyler(TVlStyler* Value) {
  if (Styler_ == Value) return;
  if (Styler_) Styler_->Detach(this);
  Styler_ = Value;
  if (Styler_) Styler_->Attach(this);
}

void TVlComboBox::SetBorderColor(const QColor& Value) {
  BorderColor_ = Value;
  update();
}

void TVlComboBox::paintEvent(QPaintEvent* Event) {
  QComboBox::paintEvent(Event);
  if (!BorderColor_.isValid()) return;
  QPainter painter(this);
  painter.setPen(BorderColor_);
  painter.setBrush(Qt::NoBrush);
  // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so a 100 by
  // 20 control passes 99 by 19.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace vl
