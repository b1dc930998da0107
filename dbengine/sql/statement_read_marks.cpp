/*
 * Takes read marks on the open source tables and brings their cursors up to date. The constructor
 * deals with a table at its first open source and records a mark it takes in Taken_; later cursors
 * on that table only check their own counters. Release empties Taken_, so marks held before stay.
 */
#include "dbengine/sql/statement_read_marks.h"

#include <algorithm>

#include "dbengine/core/quietly.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/tables/cursor_locks.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

namespace {

TSharedTable* OpenTableOf(const TSourceTable& Source) {
  const TFilteredCursor* cursor = Source.Cursor;
  return cursor != nullptr && cursor->IsOpen() ? cursor->GetTable() : nullptr;
}

}  // namespace

TStatementReadMarks::TStatementReadMarks(const std::vector<std::unique_ptr<TSourceTable>>& Sources) {
  try {
    for (auto at = Sources.begin(); at != Sources.end(); ++at) {
      TFilteredCursor* cursor = (*at)->Cursor;
      if (cursor == nullptr || !cursor->IsOpen()) continue;
      TSharedTable* table = cursor->GetTable();
      bool changed = false;
      // A table another source showed already is looked at once.
      const bool seen =
          std::any_of(Sources.begin(), at, [&](const auto& Earlier) { return OpenTableOf(*Earlier) == table; });
      if (table != nullptr && !seen) {
        if (!cursor->UnchangedOnDisk() && TableReadLockPlayingBack(*table)) {
          // Recorded before CheckForChanges, so that a throw there still gives this mark back.
          Taken_.push_back(table);
          changed = table->CheckForChanges();
        }
      }
      // A second cursor on the table sees the change in its own counters.
      if (changed || cursor->HasTableChanged()) cursor->Resync();
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, so the marks are released here.
    Release();
    throw;
  }
}

TStatementReadMarks::~TStatementReadMarks() { Quietly([&] { Release(); }); }

void TStatementReadMarks::Release() {
  while (!Taken_.empty()) {
    TSharedTable* table = Taken_.back();
    // Removed before the unlock, so a throwing unlock is not tried twice on the same mark.
    Taken_.pop_back();
    TableReadUnlock(*table);
  }
}

}  // namespace orvane
