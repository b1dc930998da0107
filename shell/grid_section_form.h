// TGridSectionForm: a section view that shows the section's main dataset in
// a TVelmoDBGrid, the form every section has until its own view exists.  It
// binds the navigator to its data source and writes the record count into
// status panel 2 when it becomes current.
#pragma once

#include "shell/section_form.h"

namespace orvane {
class TDataSet;
class TDataSource;
}

namespace vl {

class TDocDM;
class TVelmoDBGrid;

class TGridSectionForm : public TVlSectionForm {
  Q_OBJECT
 public:
  TGridSectionForm(TVlMainForm& Main, TVelmoSection Section, QWidget* Parent = nullptr);

  TVelmoDBGrid* Grid() const { return Grid_; }
  void Activate() override;

  // The dataset a section's grid shows.
  static orvane::TDataSet* MainDataSet(TDocDM& Doc, TVelmoSection Section);

 private:
  TVlMainForm& Main_;
  TVelmoSection Section_;
  TVelmoDBGrid* Grid_ = nullptr;
  orvane::TDataSource* Source_ = nullptr;
};

// Registers TGridSectionForm for every section.
void RegisterGridSectionForms();

}  // namespace vl
