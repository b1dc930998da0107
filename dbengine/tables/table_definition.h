// TTableDefinition: everything a new (or restructured) table is made of, and
// the check that completes it before any file is touched.
//
// Contract of CheckTableDefinition: the first failing check raises its engine
// error with the table name and the database location, in this order:
//   10015 an encrypted table's password, trimmed, not 1 to 128 characters;
//   15878 a locale other than 0 the engine does not know;
//   9492  not 1 to 1024 fields;
//   9487  index page size (rounded up to a multiple of 8) outside 1024..16384,
//         or more than 30 secondary indexes;
//   9498  BLOB block size (rounded up the same way) outside 64..65536;
//   per field, in order: 10038 for a name (trimmed, cut to 60) that is
//         empty, RecordID or RecordHash in any case, starts with something
//         other than a letter, "_" or a character 128..254, or repeats
//         another's; 10000 for a repeated field number, a type or subtype
//         outside the engine's list, a text or byte size outside 1..512
//         (wide texts 1..256), a compression level other than 0 (1..9 on
//         BLOBs), or a computed mark; 10006 for a default, minimum or maximum
//         text that is no constant of the field's type (BLOBs take none);
//   per index, the primary first: 10022 a secondary name that is empty or
//         starts badly, 10027 a repeated secondary name; 10023 a key field
//         that is no field of the table or that follows the list's first 0;
//         12292 a BLOB key field; 10026 a key length of 0, above 4106 or
//         above a third of the page's entry space (the primary index is
//         named "Primary" in these errors);
//   the text index: 10023 a field that is no field, 12292 one that is not a
//         text or memo.
// On success the definition is complete: sizes rounded, names trimmed, sizes
// and scales stored, record offsets from 25, a primary index without fields
// turned into the RecordID index, key lengths and field counts set (a
// non-unique index adds 4 for its RecordID tail), the text index named
// "Sys Text" with key length 68 and full compression.
// Index field numbers are field numbers (FieldNo) of the definition; -1 and
// -2 stand for RecordID and RecordHash.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/char_set.h"
#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

class TDataEngine;

struct TTableDefinition {
  TTableHeaderSettings Header;
  std::vector<TFieldDescriptor> Fields;
  // The primary index first (none, or one without fields: the RecordID
  // index), then the secondary indexes.
  std::vector<TIndexDescriptor> Indexes;
  // Only its key fields count; none: no text index.
  TIndexDescriptor TextIndex;
  // Text-index parameters: no list keeps the defaults (the engine's at
  // creation, the table's in a restructure); an empty set likewise.
  std::optional<std::vector<std::string>> StopWords;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
  // Files created new and owner-only, never through an existing name.
  bool Temporary = false;
};

void CheckTableDefinition(TDataEngine& Engine, std::string_view Location, std::string_view TableName,
                          TTableDefinition& Definition);

// The key size of an index key field (RecordID 5, RecordHash 17, else the
// field's key size + 1).
std::uint32_t KeyFieldLength(const TFieldDescriptor* Field, std::int16_t Number);

}  // namespace orvane
