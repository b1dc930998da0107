/*
 * Rebuilds the menu from the dataset on every aboutToShow and turns a chosen item's position back
 * into a record number, so items must stay in row order with nothing else added before them.
 */
#include "foundation/controls/db_popup_menu.h"

#include "dbengine/sql/dataset.h"
#include "foundation/controls/control_errors.h"
#include "foundation/controls/dataset_model.h"

namespace vl {

TDBPopupMenu::TDBPopupMenu(QWidget* Parent) : QMenu(Parent) {
  connect(this, &QMenu::aboutToShow, this, [this] { DoPopup(); });
}

void TDBPopupMenu::DoPopup() {
  try {
    if (OnPopup) OnPopup(*this);
    // Comes after OnPopup, and removes the previous items even when no dataset is set.
    clear();
    orvane::TDataSet* rows = DataSet();
    if (rows == nullptr) return;
    orvane::TField& field = rows->FieldByName(DataField_.toStdString());
    for (rows->First(); !rows->Eof(); rows->Next()) {
      QString caption = TDataSetModel::DecodeText(field.AsString(), rows->CodePage());
      // Qt takes a single "&" as a shortcut mark, so "A&B" is passed as "A&&B".
      caption.replace(u'&', QStringLiteral("&&"));
      QAction* item = addAction(caption);
      connect(item, &QAction::triggered, this, [this, item] { ItemClick(item); });
    }
  } catch (const std::exception& error) {
    ReportError(parentWidget(), ErrorText(error));
  }
}

void TDBPopupMenu::ItemClick(QAction* Item) {
  try {
    // Record numbers start at 1: the third item has index 2 and selects record 3.
    if (DataSet() != nullptr) DataSet()->SetRecNo(static_cast<int>(actions().indexOf(Item)) + 1);
    if (OnSelectMenuItem) OnSelectMenuItem(Item);
  } catch (const std::exception& error) {
    ReportError(parentWidget(), ErrorText(error));
  }
}

}  // namespace vl
