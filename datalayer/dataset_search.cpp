/*
 * Uses Locate to test for a matching row, then goes back to the starting row if its bookmark is
 * still valid.
 */
#include "datalayer/dataset_search.h"

#include "datalayer/engine_text.h"

namespace vl {

bool ContainsText(orvane::TDataSet& DataSet, std::string_view FieldName, const QString& Text) {
  if (!DataSet.Active() || Text.isEmpty() || DataSet.IsEmpty()) return false;
  const orvane::TBookmark here = DataSet.Bookmark();
  DataSet.DisableControls();
  bool found = false;
  try {
    found = DataSet.Locate(FieldName, orvane::TVariant(ToCp1250String(Text)), orvane::loCaseInsensitive);
    if (DataSet.BookmarkValid(here)) DataSet.GotoBookmark(here);
  } catch (...) {
    // Repeats the restoring steps on failure, so the controls are enabled again before the error
    // passes on.
    if (DataSet.BookmarkValid(here)) DataSet.GotoBookmark(here);
    DataSet.EnableControls();
    throw;
  }
  DataSet.EnableControls();
  return found;
}

}  // namespace vl
