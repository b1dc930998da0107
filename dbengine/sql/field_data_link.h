// TFieldDataLink: the data link of a control that shows and edits one field.
//
// Contract: Field is the dataset's field named FieldName while the link is
// active (nullptr otherwise); it is bound again when the link activates or
// the layout changes.  OnDataChange runs when the record or that field
// changed; OnEditingChange when editing starts or ends; OnUpdateData when the
// dataset asks for pending changes and the control marked itself Modified;
// OnActiveChange when the link (de)activates.  CanModify: not read-only and
// the field can be modified.  Edit puts the dataset in edit state when
// CanModify.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dbengine/sql/data_link.h"

namespace orvane {

class TFieldDataLink : public TDataLink {
 public:
  using TLinkEvent = std::function<void()>;

  const std::string& FieldName() const { return FieldName_; }
  void SetFieldName(std::string_view Name);
  TField* Field() const { return Field_; }
  bool CanModify() const;
  bool Edit();
  void Modified() { Modified_ = true; }
  void Reset();

  TLinkEvent OnDataChange;
  TLinkEvent OnEditingChange;
  TLinkEvent OnUpdateData;
  TLinkEvent OnActiveChange;
  std::function<void(TField& Field)> OnFocusControl;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField* Field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string FieldName_;
  TField* Field_ = nullptr;
  bool Modified_ = false;
};

}  // namespace orvane
