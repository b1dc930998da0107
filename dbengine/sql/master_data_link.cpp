/*
 * Ties a detail data set to its master: the link's field names are resolved against the master,
 * and callbacks report when the detail must follow or the link is unusable.
 */
#include "dbengine/sql/master_data_link.h"

#include <algorithm>

#include "dbengine/sql/data_source.h"

namespace orvane {

void TMasterDataLink::SetFieldNames(std::string_view Names) {
  if (Names == FieldNames_) return;
  FieldNames_ = std::string(Names);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  Fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(Fields_, FieldNames_);
    } catch (...) {
      // Drops a partly filled list, so RecordChanged sees no link.
      Fields_.clear();
      throw;
    }
  }
  if (Detail_ == nullptr || !Detail_->Active() || Detail_->Destroying()) return;
  if (Active() && !Fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (Detail_ != nullptr && Detail_->Active()) Detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() == TDataSetState::dsSetKey) return;
  if (Detail_ == nullptr || !Detail_->Active() || Fields_.empty()) return;
  // A null Field passes and is reported; changes to fields outside the link are ignored.
  if (Field != nullptr && std::find(Fields_.begin(), Fields_.end(), Field) == Fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace orvane
