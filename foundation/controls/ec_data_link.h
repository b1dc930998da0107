// TECDataLink: a data link that also hears every post, cancel, delete, edit
// and insert of its dataset, by hooking ten of the dataset's event handlers.
//
// Contract:
// - While the link is active it is hooked into its dataset: for each of
//   BeforePost, AfterPost, AfterCancel, BeforeDelete, AfterDelete,
//   BeforeEdit, BeforeInsert, AfterEdit, AfterInsert and BeforeCancel the
//   dataset's handler is replaced by one that runs the link's operation of
//   the same name (DataSetBeforePost …); each operation here calls the
//   handler that was there before (the form's, or another link's hook), so a
//   descendant that calls the base first reacts after the form's handler.
// - Deactivation, destruction and re-hooking (another dataset) take out this
//   link's own hooks only: with several links on one dataset the others stay
//   hooked, whichever is released first.  A freed dataset is not touched.
// - Hooks live in the dataset's std::function members; a hook whose link is
//   gone only passes the call on, so nothing reaches a freed link even when
//   the program stored a hooked handler elsewhere.
// - A descendant's ActiveChanged must call this one first.
// - TableChanged is for the program to call when the table changed outside
//   the dataset; it does nothing here.
#pragma once

#include <array>
#include <memory>

#include "dbengine/sql/data_link.h"

namespace vl {

class TECDataLink : public orvane::TDataLink {
 public:
  TECDataLink() = default;
  ~TECDataLink() override;

  // The dataset whose events are hooked (nullptr while none).
  orvane::TDataSet* HookedDataSet() const { return HookedDataSet_; }
  virtual void TableChanged() {}

  static constexpr int kHookedEventCount = 10;

 protected:
  void ActiveChanged() override;

  virtual void DataSetBeforePost(orvane::TDataSet& DataSet);
  virtual void DataSetAfterPost(orvane::TDataSet& DataSet);
  virtual void DataSetAfterCancel(orvane::TDataSet& DataSet);
  virtual void DataSetBeforeDelete(orvane::TDataSet& DataSet);
  virtual void DataSetAfterDelete(orvane::TDataSet& DataSet);
  virtual void DataSetBeforeEdit(orvane::TDataSet& DataSet);
  virtual void DataSetBeforeInsert(orvane::TDataSet& DataSet);
  virtual void DataSetAfterEdit(orvane::TDataSet& DataSet);
  virtual void DataSetAfterInsert(orvane::TDataSet& DataSet);
  virtual void DataSetBeforeCancel(orvane::TDataSet& DataSet);

 private:
  struct THook;
  class THookHandler;

  void Hook(orvane::TDataSet& DataSet);
  void Unhook();
  // Calls the handler that event Slot had before this link hooked it.
  void CallSaved(int Slot, orvane::TDataSet& DataSet);

  orvane::TDataSet* HookedDataSet_ = nullptr;
  std::array<std::shared_ptr<THook>, kHookedEventCount> Hooks_;
};

}  // namespace vl
