// TDataSet::TCursorKeeper: keeps the cursor's record while the cursor reads
// elsewhere (a window read, a lookup), so that an operation that moved the
// cursor (a post, a delete) and tells the links before it resyncs still
// finds it there: a reader inside a notification must not move it.  Internal
// to the dataset's own sources.
#pragma once

#include "dbengine/sql/dataset.h"

namespace orvane {

class TDataSet::TCursorKeeper {
 public:
  explicit TCursorKeeper(TDataSet& DataSet)
      : DataSet_(DataSet), Mark_(DataSet.AllocRecordBuffer()) {
    try {
      Kept_ = DataSet.GetRecord(Mark_, TGetMode::gmCurrent, false) == TGetResult::grOK;
    } catch (...) {
      Kept_ = false;
    }
  }
  ~TCursorKeeper() {
    try {
      if (Kept_) DataSet_.InternalSetToRecord(Mark_);
    } catch (...) {
    }
    DataSet_.CursorPosChanged();
    DataSet_.FreeRecordBuffer(Mark_);
  }
  TCursorKeeper(const TCursorKeeper&) = delete;
  TCursorKeeper& operator=(const TCursorKeeper&) = delete;

 private:
  TDataSet& DataSet_;
  TRecordBuffer Mark_;
  bool Kept_ = false;
};

}  // namespace orvane
