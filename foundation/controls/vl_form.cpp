/*
 * Runs the description to create the form's controls, then blackens the borders of the combo boxes
 * whose nearest form is this one.
 */
#include "foundation/controls/vl_form.h"

#include "foundation/controls/vl_styled_controls.h"

namespace vl {
namespace {

// The nearest TVlForm above Widget, nullptr when none.
const TVlForm* OwningForm(const QWidget* Widget) {
  for (const QWidget* parent = Widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
    if (const auto* form = qobject_cast<const TVlForm*>(parent)) return form;
  }
  return nullptr;
}

}  // namespace

TVlForm::TVlForm(QWidget* Parent, const TDescription& Description) : QDialog(Parent) {
  if (Description) Description(*this);
  // findChildren also descends into nested forms, so OwningForm has to leave their combo boxes
  // out.
  for (TVlComboBox* combo : findChildren<TVlComboBox*>()) {
    if (OwningForm(combo) == this) combo->SetBorderColor(Qt::black);
  }
}

}  // namespace vl
