// TDataLink: what a control, a view or a detail dataset uses to follow a data
// source: it hears every data event and shows up to BufferCount records of
// the dataset's buffer ring around the current one.
//
// Contract:
// - Active while it has an enabled data source with an open dataset;
//   ActiveChanged tells each change.  Editing while that dataset is in edit,
//   insert or key-edit state; EditingChanged tells each change.
// - Notifications (all virtual): DataSetChanged (records may have changed
//   anywhere; here it passes on as RecordChanged(nullptr)), DataSetScrolled
//   (the current record moved; Distance: how many rows the link's window
//   moved, positive forward; here it passes on as DataSetChanged), RecordChanged
//   (the current record, or only Field of it, changed), LayoutChanged (fields
//   or their order changed), UpdateData (write pending changes into the
//   fields now), CheckBrowseMode (the dataset is about to leave its record or
//   state), FocusControl (a field wants the input focus); the others are empty.
// - The link's window: ActiveRecord is the current record's row inside it
//   (0 .. BufferCount - 1); setting it makes another buffered record current
//   for reading its fields, without any event (restore it afterwards).
//   RecordCount is the number of rows the window holds.
#pragma once

#include "dbengine/sql/dataset.h"

namespace orvane {

class TDataSource;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return DataSource_; }
  void SetDataSource(TDataSource* DataSource);
  TDataSet* DataSet() const;
  bool Active() const { return Active_; }
  bool Editing() const { return Editing_; }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool Value);
  int ActiveRecord() const;
  void SetActiveRecord(int Value);
  int BufferCount() const { return BufferCount_; }
  void SetBufferCount(int Value);
  int RecordCount() const;
  // Puts the dataset into edit state through the data source (AutoEdit);
  // answers Editing.
  bool Edit();
  void UpdateRecord();

  // ---- for data sources ----
  void DataEvent(TDataEvent Event, TField* Field, int Distance);
  // The data source is being freed: the link forgets it and deactivates.
  void DataSourceGone() {
    DataSource_ = nullptr;
    UpdateState();
  }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*Distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* /*Field*/) {}
  virtual void LayoutChanged() {}
  virtual void RecordChanged(TField* /*Field*/) {}
  virtual void UpdateData() {}

 private:
  void UpdateState();
  void UpdateRange();

  TDataSource* DataSource_ = nullptr;
  bool Active_ = false;
  bool Editing_ = false;
  bool ReadOnly_ = false;
  bool Updating_ = false;
  int BufferCount_ = 1;
  int FirstRecord_ = 0;
};

}  // namespace orvane
