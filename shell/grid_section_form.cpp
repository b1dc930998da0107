/*
 * Shows one section's dataset in a plain grid. The constructor looks up the dataset and its data
 * source once and keeps the source; Activate hands that source to the main form's navigator and
 * looks the dataset up again for the record count. RegisterGridSectionForms supplies the factory
 * that builds these forms.
 */
#include "shell/grid_section_form.h"

#include <QVBoxLayout>

#include "datalayer/doc_dm.h"
#include "foundation/controls/velmo_db_grid.h"
#include "shell/main_form.h"

namespace vl {

orvane::TDataSet* TGridSectionForm::MainDataSet(TDocDM& Doc, TVelmoSection Section) {
  switch (Section) {
    case sectSummary: return Doc.DayTasks;
    case sectMail: return Doc.MailMessages;
    case sectCalendar: return Doc.Appointm;
    case sectTasks: return Doc.Tasks;
    case sectAnnivers: return Doc.Annivers;
    case sectAddress: return Doc.AddressBook;
    case sectGroups: return Doc.Groups;
    case sectNotes: return Doc.Notes;
    case sectSafe: return Doc.Safe;
    case sectSMS: return Doc.SMS;
  }
  // Reached only by a value outside the cases above; both callers test for null.
  return nullptr;
}

TGridSectionForm::TGridSectionForm(TVlMainForm& Main, TVelmoSection Section, QWidget* Parent)
    : TVlSectionForm(Parent), Main_(Main), Section_(Section) {
  setObjectName(QStringLiteral("SectionForm%1").arg(static_cast<int>(Section)));
  setWindowTitle(TVlMainForm::SectionCaption(Section));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid_ = new TVelmoDBGrid(this);
  Grid_->setObjectName(QStringLiteral("Grid"));
  layout->addWidget(Grid_);
  // Without a document or a dataset Source_ stays null and the grid is left unbound; Activate then
  // passes that null source to the navigator.
  if (orvane::TDataSet* shown = Main.Doc() != nullptr ? MainDataSet(*Main.Doc(), Section) : nullptr) {
    Source_ = Main.Doc()->DataSourceOf(*shown);
    Grid_->SetDataSource(Source_);
  }
}

void TGridSectionForm::Activate() {
  Main_.SetNavigatorDataSource(Source_);
  Main_.CheckCurrentSectionAction();
  Main_.UpdateSectionToolbar();
  orvane::TDataSet* shown = Main_.Doc() != nullptr ? MainDataSet(*Main_.Doc(), Section_) : nullptr;
  // The count is asked for only while the dataset is open; a closed or absent one shows "0".
  Main_.SetStatusText(2, shown != nullptr && shown->Active() ? QString::number(shown->RecordCount()) : QStringLiteral("0"));
}

void RegisterGridSectionForms() {
  for (int id = 0; id < kSectionCount; ++id) {
    // The lambda captures nothing: the section arrives as its argument, so the same code serves
    // every id.
    RegisterSectionForm(static_cast<TVelmoSection>(id), [](TVlMainForm& Main, TVelmoSection Section) -> TVlSectionForm* {
      return new TGridSectionForm(Main, Section);
    });
  }
}

}  // namespace vl
