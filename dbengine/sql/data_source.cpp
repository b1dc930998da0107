/*
 * Relays the state and the data events of one dataset to a list of links. UpdateState keeps a
 * cached copy of the dataset's state, recomputed when the dataset, the enabled flag or the
 * dataset's own state changes, and tells the links only when the result differs. Other events come
 * in through DataEvent, which drops them while the cached state is inactive and serves the links
 * before the source's own handlers. The dataset knows its sources too, so each change of DataSet_
 * is paired with AddDataSource or RemoveDataSource.
 */
#include "dbengine/sql/data_source.h"

#include <algorithm>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/data_link.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {

TDataSource::TDataSource(TComponent* Owner) : TComponent(Owner) {}

TDataSource::~TDataSource() {
  BeginDestroy();
  // Each link hears that it lost its source (and may leave the list meanwhile).
  const std::vector<TDataLink*> links = std::move(DataLinks_);
  DataLinks_.clear();
  for (TDataLink* link : links) link->DataSourceGone();
  if (DataSet_ != nullptr) DataSet_->RemoveDataSource(this);
}

// Climbs from the dataset to its source, then to that source's dataset, and so on. If B takes its
// master through this source, the first step finds it and SetDataSet refuses B; a null dataset
// gives false.
bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  while (DataSet != nullptr) {
    TDataSource* source = DataSet->GetDataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    DataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* DataSet) {
  if (DataSet == DataSet_) return;
  if (IsLinkedTo(DataSet)) DatabaseError(kCircularDataLink);
  if (DataSet_ != nullptr) {
    DataSet_->RemoveDataSource(this);
    RemoveFreeNotification(DataSet_);
    // The links let go of the old dataset before they see the new one, also
    // when both are open.
    DataSet_ = nullptr;
    UpdateState();
  }
  DataSet_ = DataSet;
  if (DataSet_ != nullptr) {
    DataSet_->AddDataSource(this);
    FreeNotification(DataSet_);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  if (Value == Enabled_) return;
  Enabled_ = Value;
  UpdateState();
}

void TDataSource::Edit() {
  // The cached state is dsBrowse only with a dataset assigned, so no null test is needed.
  if (AutoEdit_ && State_ == TDataSetState::dsBrowse) DataSet_->Edit();
}

void TDataSource::UpdateState() {
  const TDataSetState state =
      Enabled_ && DataSet_ != nullptr ? DataSet_->State() : TDataSetState::dsInactive;
  if (state == State_) return;
  // Stored before anyone is told, so links read the new State() and a nested call with the same
  // state returns at once.
  State_ = state;
  NotifyDataLinks(TDataEvent::deUpdateState, nullptr, 0);
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyDataLinks(TDataEvent Event, TField* Field, int Distance) {
  // A link may leave while it is told (a control freed by a handler).
  const std::vector<TDataLink*> links = DataLinks_;
  for (TDataLink* link : links) {
    // The copy may hold a pointer to a freed link, so membership is checked before each call.
    // Links added during the round wait for the next event.
    if (std::find(DataLinks_.begin(), DataLinks_.end(), link) != DataLinks_.end()) {
      link->DataEvent(Event, Field, Distance);
    }
  }
}

void TDataSource::DataEvent(TDataEvent Event, TField* Field, int Distance) {
  if (Event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (State_ == TDataSetState::dsInactive) return;
  NotifyDataLinks(Event, Field, Distance);
  switch (Event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, Field);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* Link) {
  if (std::find(DataLinks_.begin(), DataLinks_.end(), Link) == DataLinks_.end()) {
    DataLinks_.push_back(Link);
  }
  if (DataSet_ != nullptr) DataSet_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  DataLinks_.erase(std::remove(DataLinks_.begin(), DataLinks_.end(), Link), DataLinks_.end());
  if (DataSet_ != nullptr && !Destroying()) DataSet_->UpdateBufferCount();
}

void TDataSource::Notification(TComponent& Component, TOperation Operation) {
  if (Operation == TOperation::opRemove && &Component == DataSet_) {
    // The dataset is being freed.
    DataSet_->RemoveDataSource(this);
    DataSet_ = nullptr;
    UpdateState();
  }
}

}  // namespace orvane
