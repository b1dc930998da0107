// A walk over the leaves of an index tree (contract in index_leaf_walk.h).
#include "dbengine/tables/index_leaf_walk.h"

#include "dbengine/core/index_file.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

// One loop serves both the descent and the chain: leaf stays false while inner pages lead on
// through their first child pointer, then stays true, so each later page goes to Visit.
bool WalkIndexLeaves(TTableCursor& Cursor, std::int32_t Root, const std::function<bool(const TPage&)>& Visit) {
  const std::int64_t pages = Cursor.GetTable()->GetIndexFile()->GetUnitCount();
  std::int32_t page = Root;
  bool leaf = false;
  for (std::int64_t visited = 0; page != 0; ++visited) {
    // Inner pages count too; without this bound a chain that loops back would never end.
    if (visited > pages) return false;
    TPage* raw = nullptr;
    if (!Cursor.ReadIndexPage(page, raw)) return false;
    TPageHold hold(Cursor, raw);
    if (!leaf && hold->IsInner()) {
      page = hold->GetKeyPointer(1);
      continue;
    }
    leaf = true;
    if (!Visit(*hold)) return false;
    page = hold->GetNextPage();
  }
  return true;
}

}  // namespace orvane
