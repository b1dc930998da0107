// TIndexKeeper: puts a cursor's current index back when the scope ends, for
// work that switches indexes on the way (record writes, filter grading and
// evaluation).  A failure to switch back is swallowed: the scope is already
// ending, normally or by the error that is being reported.
#pragma once

#include "dbengine/core/quietly.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TIndexKeeper {
 public:
  explicit TIndexKeeper(TTableCursor& Cursor)
      : Cursor_(Cursor), Number_(Cursor.CurrentIndex().Number) {}
  ~TIndexKeeper() {
    Quietly([&] {
      if (Number_ != kNoIndexChosen) Cursor_.SetCurrentIndex(Number_);
    });
  }
  TIndexKeeper(const TIndexKeeper&) = delete;
  TIndexKeeper& operator=(const TIndexKeeper&) = delete;

 private:
  TTableCursor& Cursor_;
  int Number_;
};

}  // namespace orvane
