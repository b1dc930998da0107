// TVlMemoryData: the program's memory table (the dialogs' lists of invited
// people and work-group members), with one helper that writes its rows into
// another dataset by key.
//
// SyncToDataSet(Dest, KeyField) makes Dest's rows equal to this table's,
// matched by KeyField's value (exact, case-sensitive):
// 1. every Dest row whose key this table lacks is deleted;
// 2. for every row of this table, in order, Dest's row with that key is
//    edited, or a new row inserted when there is none, and Dest's data fields
//    from index 1 on get this table's fields of the same index (fields pair by
//    position, so both must list them in the same order; the field at index 0
//    is never copied: a new row keeps Dest's default there, such as an
//    auto-increment key).
// Each move on Dest posts the row left in edit or insert state before; the
// last one stays in edit or insert state for the caller to post.  Two rows of
// this table with one key both write into the same Dest row; the second wins.
#pragma once

#include <string_view>

#include "dbengine/sql/memory_dataset.h"

namespace vl {

class TVlMemoryData : public orvane::TMemoryDataSet {
 public:
  using TMemoryDataSet::TMemoryDataSet;

  void SyncToDataSet(orvane::TDataSet& Dest, std::string_view KeyField);
};

}  // namespace vl
