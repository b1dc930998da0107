// TProgressBridge: for the length of one engine operation, the cursor's
// plain progress callback raises a dataset's progress event (when it is
// assigned; otherwise the cursor is left without a callback).
#pragma once

#include <functional>

#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TDataSet;

class TProgressBridge {
 public:
  using TEvent = std::function<void(TDataSet& Sender, int PercentDone)>;

  TProgressBridge(TTableCursor& Cursor, TDataSet& Sender, const TEvent& Event) : Cursor_(Cursor) {
    if (Event) Cursor.OnProgress = [&Sender, &Event](int Percent) { Event(Sender, Percent); };
  }
  ~TProgressBridge() { Cursor_.OnProgress = nullptr; }
  TProgressBridge(const TProgressBridge&) = delete;
  TProgressBridge& operator=(const TProgressBridge&) = delete;

 private:
  TTableCursor& Cursor_;
};

}  // namespace orvane
