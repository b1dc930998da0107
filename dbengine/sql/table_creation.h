// Making a table's files from field and index descriptors and header
// settings, for the table component.
//
// Contract: every check runs before any file is touched, and the first that
// fails raises the engine error with the table and folder names:
// - an encrypted table's password, trimmed, must be 1 to 128 characters
//   (10015); 1 to 1024 fields (9492); index page size (rounded up to a
//   multiple of 8) 1024 to 16384 and at most 30 secondary indexes (9487);
//   BLOB block size (rounded up the same way) 64 to 65536 (9498);
// - each field needs a type and, for texts and byte fields, a declared size
//   of 1 to 512 (wide texts 1 to 256) (10000); fields are laid out one behind
//   the other from record offset 25;
// - the primary index without key fields becomes the index on RecordID; each
//   key field must be a field of the table or RecordID / RecordHash (10023),
//   never a BLOB (12292); the key length (per field its key size + 1,
//   RecordID 5, RecordHash 17) must be 1 to 4106 and at most a third of the
//   page's entry space (10026); a non-unique index adds 4 for the RecordID;
// - the full-text index's fields must be texts or memos (12292);
// - a table that exists (files or open here) raises 13060.
// A Temporary table's files are created new and owner-only (os_files.h).
// Creating writes the data, index and BLOB files (the BLOB file only with
// BLOB fields) and closes them; a failure removes every file made.
#pragma once

#include <string_view>
#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

class TDataDirectory;


// Indexes: the primary index first, then the secondary indexes; TextIndex
// gives the full-text index's key fields (none: no full-text index).
void CreateTableFiles(TDataDirectory& Directory, std::string_view TableName, TTableHeaderSettings Settings,
                      std::vector<TFieldDescriptor> Fields, std::vector<TIndexDescriptor> Indexes,
                      TIndexDescriptor TextIndex, bool Temporary = false);

}  // namespace orvane
