// TFilteredCursor::WalkHeldLeafEntries (contract in filtered_cursor.h): a
// template, so that a walk over every entry of an index calls its visitor
// without a call through a function object.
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

template <typename TVisit>
bool TFilteredCursor::WalkHeldLeafEntries(TPageHold&& Leaf, int Entry, TVisit&& Visit) {
  const std::int64_t slots = GetTable()->GetDataFile()->GetUnitCount();
  TPageHold page(std::move(Leaf));
  int entry = Entry;
  while (page) {
    if (!page->IsLeaf()) RaiseError(ORVANE_INDEXCORRUPT);
    const int count = page->GetKeyCount();
    for (; entry <= count; ++entry) {
      const std::int32_t slot = page->GetKeyPointer(entry);
      if (slot < 1 || slot > slots) RaiseError(ORVANE_INDEXCORRUPT);
      if (!Visit(page->GetKeyBuffer(entry), slot)) return true;
    }
    const std::int32_t next = page->GetNextPage();
    // A read that drops the cache frees every page: this one goes first.
    page.reset();
    if (next == 0) break;
    TPage* raw = nullptr;
    if (!ReadIndexPage(next, raw)) return false;
    page.reset(raw);
    entry = 1;
  }
  return true;
}

}  // namespace orvane
