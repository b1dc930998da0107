/*
 * Points a group item at a dataset and asks for notice when that dataset is freed.
 */
#include "datalayer/dataset_group.h"

namespace vl {

void TDataSetGroupItem::SetDataSet(orvane::TDataSet* Value) {
  if (DataSet_ == Value) return;
  DataSet_ = Value;
  if (Value != nullptr) Group_.FreeNotification(Value);
}

}  // namespace vl
