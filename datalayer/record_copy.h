// Copying the current row of one dataset into another.
//
// Contract:
// - CopyFieldValues refreshes Source's field definitions, then copies every
//   data field of Source that is not an auto-increment column into Dest's
//   field of the same name, where Dest has one that can be modified.  Dest
//   must be in edit or insert state.
// - AppendRecordCopy inserts a row into Dest, copies and posts it; Dest's
//   auto-increment key is left to the engine.  A failure cancels the insert
//   and passes on.
#pragma once

#include "dbengine/sql/dataset.h"

namespace vl {

void CopyFieldValues(orvane::TDataSet& Source, orvane::TDataSet& Dest);
void AppendRecordCopy(orvane::TDataSet& Source, orvane::TDataSet& Dest);

}  // namespace vl
