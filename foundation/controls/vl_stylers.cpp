/*
 * Keeps the controls of a styler as guarded pointers, which turn null when a control is destroyed.
 */
#include "foundation/controls/vl_stylers.h"

namespace vl {

QList<QWidget*> TVlStyler::Controls() const {
  QList<QWidget*> controls;
  for (const QPointer<QWidget>& control : Controls_) {
    if (control) controls.append(control.data());
  }
  return controls;
}

void TVlStyler::Attach(QWidget* Control) {
  if (Control != nullptr && !Controls().contains(Control)) Controls_.append(Control);
}

void TVlStyler::Detach(QWidget* Control) {
  // Null entries go too, because Controls() merely skips them.
  Controls_.removeIf([Control](const QPointer<QWidget>& item) { return item.isNull() || item.data() == Control; });
}

}  // namespace vl
