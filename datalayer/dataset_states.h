// Small questions and steps about a dataset's editing state that the
// storage operations share.
//
// Contract: IsEditing answers whether the dataset is in edit or insert
// state; CancelQuietly cancels such an edit and swallows what the cancel
// raises (it runs while another error is on its way out).
#pragma once

#include "dbengine/sql/dataset.h"

namespace vl {

inline bool IsEditing(const orvane::TDataSet& DataSet) {
  return DataSet.State() == orvane::TDataSetState::dsEdit || DataSet.State() == orvane::TDataSetState::dsInsert;
}

inline void CancelQuietly(orvane::TDataSet& DataSet) {
  try {
    if (IsEditing(DataSet)) DataSet.Cancel();
  } catch (...) {
  }
}

}  // namespace vl
