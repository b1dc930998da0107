// TDataSource: the connector between one dataset and the data links that show
// or follow it (grids, edits, detail datasets, views).
//
// Contract:
// - Assigning a dataset whose masters lead back to this source raises
//   "Circular data links are not allowed".  A freed dataset is dropped.
//   Replacing one dataset by another passes through dsInactive, so every
//   link deactivates before it sees the new dataset.
// - State is the dataset's state, or dsInactive without an enabled dataset;
//   each change reaches every link and OnStateChange.
// - The dataset's data events reach every link; record and data-set changes
//   also fire OnDataChange (with the changed field, or nullptr), a request for
//   pending changes fires OnUpdateData.
// - Edit puts a browsing dataset into edit state when AutoEdit is set.
#pragma once

#include <functional>
#include <vector>

#include "dbengine/sql/component.h"
#include "dbengine/sql/dataset.h"

namespace orvane {

class TDataLink;

class TDataSource : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TDataSource& Sender)>;
  using TDataChangeEvent = std::function<void(TDataSource& Sender, TField* Field)>;

  explicit TDataSource(TComponent* Owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return DataSet_; }
  void SetDataSet(TDataSet* DataSet);
  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool Value);
  bool AutoEdit() const { return AutoEdit_; }
  void SetAutoEdit(bool Value) { AutoEdit_ = Value; }
  TDataSetState State() const { return State_; }
  void Edit();
  // True when DataSet's masters lead back to this source.
  bool IsLinkedTo(TDataSet* DataSet) const;

  TNotifyEvent OnStateChange;
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

  // ---- for datasets and links ----
  void DataEvent(TDataEvent Event, TField* Field, int Distance);
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);
  const std::vector<TDataLink*>& DataLinks() const { return DataLinks_; }

 protected:
  void Notification(TComponent& Component, TOperation Operation) override;

 private:
  void UpdateState();
  void NotifyDataLinks(TDataEvent Event, TField* Field, int Distance);

  TDataSet* DataSet_ = nullptr;
  bool Enabled_ = true;
  bool AutoEdit_ = true;
  TDataSetState State_ = TDataSetState::dsInactive;
  std::vector<TDataLink*> DataLinks_;
};

}  // namespace orvane
