// TFilteredCursor::WalkHeldLeafEntries (contract in filtered_cursor.h) and
// the walk of whole leaves under it: templates, so that a walk over every
// entry of an index calls its visitor without a call through a function
// object.
#pragma once

#include <cstdint>
#include <utility>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

// The leaves from the one Leaf pins (none: no leaves), which it releases, in
// key order: Visit(Page, From) for each, From its first entry to visit (the
// walk's Entry in the first leaf, 1 in the others), until Visit answers
// false or the leaves end.  False when a page could not be read (the index
// changed under the walk).
template <typename TVisitLeaf>
bool WalkHeldLeaves(TTableCursor& Cursor, TPageHold&& Leaf, int Entry, TVisitLeaf&& Visit) {
  TPageHold page(std::move(Leaf));
  int entry = Entry;
  while (page) {
    if (!page->IsLeaf()) Cursor.RaiseError(ORVANE_INDEXCORRUPT);
    if (!Visit(static_cast<const TPage&>(*page), entry)) return true;
    const std::int32_t next = page->GetNextPage();
    // A read that drops the cache frees every page: this one goes first.
    page.reset();
    if (next == 0) break;
    TPage* raw = nullptr;
    if (!Cursor.ReadIndexPage(next, raw)) return false;
    page.reset(raw);
    entry = 1;
  }
  return true;
}

template <typename TVisit>
bool TFilteredCursor::WalkHeldLeafEntries(TPageHold&& Leaf, int Entry, TVisit&& Visit) {
  const std::int64_t slots = GetTable()->GetDataFile()->GetUnitCount();
  return WalkHeldLeaves(*this, std::move(Leaf), Entry, [&](const TPage& Page, int From) {
    const int count = Page.GetKeyCount();
    for (int entry = From; entry <= count; ++entry) {
      const std::int32_t slot = Page.GetKeyPointer(entry);
      if (slot < 1 || slot > slots) RaiseError(ORVANE_INDEXCORRUPT);
      if (!Visit(Page.GetKeyBuffer(entry), slot)) return false;
    }
    return true;
  });
}

}  // namespace orvane
