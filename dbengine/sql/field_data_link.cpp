/*
 * Ties a control to one field by name and turns dataset notifications into callbacks. UpdateField
 * resolves the name again on renaming, activation and layout changes. Modified_ marks control
 * input not yet handed over: UpdateData delivers it, while a reset, a rebinding or a relevant
 * record change discards it.
 */
#include "dbengine/sql/field_data_link.h"

namespace orvane {

void TFieldDataLink::SetFieldName(std::string_view Name) {
  if (Name == FieldName_) return;
  FieldName_ = std::string(Name);
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !FieldName_.empty()) field = &DataSet()->FieldByName(FieldName_);
  if (field == Field_) return;
  Field_ = field;
  Modified_ = false;
  if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && Field_ != nullptr && Field_->CanModify();
}

bool TFieldDataLink::Edit() {
  // Qualified because this class's own Edit hides the base method; a plain call would recurse.
  if (CanModify()) TDataLink::Edit();
  return Editing();
}

void TFieldDataLink::Reset() {
  Modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  // Rebinding comes first, so OnActiveChange already sees the new Field.
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::FocusControl(TField* Field) {
  if (Field != nullptr && Field == Field_ && OnFocusControl) OnFocusControl(*Field);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* Field) {
  // A null Field stands for the whole record and passes.
  if (Field != nullptr && Field != Field_) return;
  Modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!Modified_) return;
  if (Field_ != nullptr && OnUpdateData) OnUpdateData();
  // Cleared last: if OnUpdateData throws, the input stays pending.
  Modified_ = false;
}

}  // namespace orvane
