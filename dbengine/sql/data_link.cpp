/*
 * Follows one data source for a control, showing a window of its dataset's buffered records.
 * Events enter through DataEvent, which calls UpdateRange where rows may have moved and then the
 * matching virtual method. UpdateState derives Active_ and Editing_ from the source's state and
 * reports only changes. FirstRecord_, the ring index of the window's top row, converts between
 * ring positions and window rows.
 */
#include "dbengine/sql/data_link.h"

#include <algorithm>

#include "dbengine/sql/data_source.h"

namespace orvane {

TDataLink::~TDataLink() {
  if (DataSource_ != nullptr) DataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* DataSource) {
  if (DataSource == DataSource_) return;
  if (DataSource_ != nullptr) DataSource_->RemoveDataLink(this);
  DataSource_ = DataSource;
  if (DataSource_ != nullptr) DataSource_->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return DataSource_ != nullptr ? DataSource_->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool Value) {
  if (Value == ReadOnly_) return;
  ReadOnly_ = Value;
  UpdateState();
}

int TDataLink::ActiveRecord() const {
  return Active_ ? DataSet()->ActiveRecord() - FirstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int Value) {
  if (Active_) DataSet()->SetActiveRecordIndex(Value + FirstRecord_);
}

void TDataLink::SetBufferCount(int Value) {
  // At least 1, so that std::clamp in UpdateRange gets ordered bounds.
  if (Value < 1) Value = 1;
  if (Value == BufferCount_) return;
  BufferCount_ = Value;
  if (Active_) {
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::RecordCount() const {
  if (!Active_) return 0;
  const int rest = DataSet()->BufferedRecordCount() - FirstRecord_;
  return std::clamp(rest, 0, BufferCount_);
}

bool TDataLink::Edit() {
  // A read-only link does not ask for edit state, yet still answers true when the dataset is
  // already being edited.
  if (!ReadOnly_ && DataSource_ != nullptr) DataSource_->Edit();
  return Editing_;
}

void TDataLink::UpdateRecord() {
  // While UpdateData runs, DataEvent drops field and record changes; a throw must clear the flag
  // too, or later changes would stay unreported.
  Updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    Updating_ = false;
    throw;
  }
  Updating_ = false;
}

void TDataLink::UpdateRange() {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  const int active = dataSet->ActiveRecord();
  const int filled = dataSet->BufferedRecordCount();
  // Keep the current record inside the window, and the window full when the
  // ring holds enough records.
  int first = std::min(FirstRecord_, std::max(0, filled - BufferCount_));
  // With BufferCount_ 5, 10 filled buffers, active 9 and FirstRecord_ 8, first arrives as 5 and
  // the bounds 5 to 9 leave it there.
  first = std::clamp(first, std::max(0, active - BufferCount_ + 1), std::max(0, active));
  FirstRecord_ = first;
}

void TDataLink::UpdateState() {
  const bool active = DataSource_ != nullptr && DataSource_->State() != TDataSetState::dsInactive;
  if (active != Active_) {
    Active_ = active;
    FirstRecord_ = 0;
    if (Active_) {
      DataSet()->UpdateBufferCount();
      UpdateRange();
    }
    ActiveChanged();
  }
  // An inactive link may have no source to ask; dsInactive then also ends Editing_.
  const TDataSetState state = Active_ ? DataSource_->State() : TDataSetState::dsInactive;
  const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                       state == TDataSetState::dsSetKey;
  if (editing != Editing_) {
    Editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent Event, TField* Field, int Distance) {
  // Handled before the Active_ test, because this event can activate an inactive link.
  if (Event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!Active_) return;
  switch (Event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!Updating_) RecordChanged(Field);
      break;
    case TDataEvent::deDataSetScroll: {
      // The ring moved Distance buffers: the window first keeps its top
      // record, then brings the current record back inside.
      const int sameTop = FirstRecord_ - Distance;
      // From FirstRecord_ 3, Distance 1 gives 2; with 4 rows, 10 filled buffers and active 6,
      // UpdateRange makes it 3 and DataSetScrolled gets 1.
      FirstRecord_ = sameTop;
      UpdateRange();
      DataSetScrolled(FirstRecord_ - sameTop);
      break;
    }
    case TDataEvent::deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case TDataEvent::deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::deFocusControl:
      FocusControl(Field);
      break;
    default:
      break;
  }
}

}  // namespace orvane
