// Optimising a table: its records rewritten in the order of one of its
// indexes into new files with no deleted slots and freshly built index
// pages.
//
// Contract of OptimizeTable (Cursor names the table, carries the options and
// the callbacks, and stays closed):
// - Preconditions as every maintenance operation (table_maintenance.h):
//   commit, closed (10031), exclusive (10253), writable (11013).  An empty
//   IndexName chooses the primary index; an unknown one raises 10022.
// - A work table with the table's definition, header values and text-index
//   parameters is built in the same folder and filled by walking the chosen
//   index: each record keeps its RecordID, RecordHash and auto-increment
//   values, each BLOB is copied whole.  The work table gets the table's last
//   auto-increment value and last RecordID.
// - When the records written differ from the table's record count (an index
//   that misses records), the table is left as it was, the log says to
//   repair it, and the call fails with 8965 before anything is replaced.
// - The work table is then swapped in (table_file_swap.h); the old files are
//   kept under the backup extensions, replacing older backups, unless
//   NoBackup (or the folder is in memory).  A failure anywhere before the
//   swap deletes the work table and leaves the table as it was.
// - Progress goes to Cursor.OnProgress by record, 100 at the end.
// - Answers the number of records written.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

class TEditCursor;

std::int32_t OptimizeTable(TEditCursor& Cursor, std::string_view IndexName, bool NoBackup);

}  // namespace orvane
