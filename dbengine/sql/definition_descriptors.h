// Between a table component's definitions and the engine's field and index
// descriptors, both ways.
//
// Contract:
// - EncodeFieldDescriptor fills a cleared descriptor: number, name (60
//   characters), engine type and subtype, the declared size of texts and byte
//   fields (38 for GUIDs) or the scale of BCD, required flag, character case,
//   the four texts (100 characters each) and compression.  Record layout
//   (stored sizes, offsets) is the engine's business when it makes the table.
// - EncodeIndexDescriptor fills a cleared descriptor from index definition
//   values: name (60 characters), the descending, case-insensitive and unique
//   flags (never a primary flag: the primary index is the one at position 0),
//   at most 128 key fields, where "RecordID" is -1, "RecordHash" -2 and any
//   other name the FieldNo of its field definition ("Field '%s' not found"),
//   the per-field descending flags of DescFields, compression and the
//   no-record-counts flag.  The key length is left to the engine.
// - DecodeIndexDescriptor gives the values back; a key field number beyond
//   the field definitions is skipped.  Index number 0 is the primary index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/sql/engine_field_defs.h"
#include "dbengine/sql/engine_index_defs.h"

namespace orvane {

inline constexpr int kMaxIndexKeyFields = 128;

void EncodeFieldDescriptor(TFieldDescriptor& Descriptor, const TORVANEFieldDef& Def);

// The values of an index definition.
struct TIndexDefValues {
  std::string Name{};
  std::string Fields{};
  std::string DescFields{};
  unsigned Options = 0;
  std::uint8_t Compression = icNone;
};

void EncodeIndexDescriptor(TIndexDescriptor& Descriptor, const TORVANEFieldDefs& FieldDefs,
                           const TIndexDefValues& Values, bool NoRecordCounts);
TIndexDefValues DecodeIndexDescriptor(const TIndexDescriptor& Descriptor, int IndexNo,
                                      const TORVANEFieldDefs& FieldDefs);
// Appends a definition with the values, set in the order name, fields,
// descending fields, options, compression.
TORVANEIndexDef& AddIndexDefFromDescriptor(TORVANEIndexDefs& IndexDefs, const TIndexDefValues& Values);

}  // namespace orvane
