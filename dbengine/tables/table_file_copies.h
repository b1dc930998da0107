// Whole-file copies of a table's data, index and BLOB files under the backup
// extensions (".dbk", ".ibk", ".bbk" by default), kept while a maintenance
// run rewrites the table in place, and put back when that run fails.
//
// Contract:
// - CopyTableFiles works on an open table whose caches hold nothing
//   unwritten: it copies each file through the table's own handle (an
//   exclusively opened file can't be opened twice), replacing older copies;
//   each copy is forced to the device before the next begins.  The BLOB file
//   is copied only when the table has one.  A failure deletes the copy it
//   was making and passes on.
// - RestoreTableFiles works on a closed table: it writes each copy over its
//   file (cut to the copy's length, forced to the device).  The copies stay.
// - Errors are engine errors of the file concerned.
#pragma once

#include <string_view>

namespace orvane {

class TSharedTable;
class TTableFolder;

void CopyTableFiles(TSharedTable& Table);
void RestoreTableFiles(TTableFolder& Folder, std::string_view TableName, bool WithBlobFile);

}  // namespace orvane
