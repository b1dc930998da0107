// Field and index definitions of test and benchmark tables: fields numbered
// and laid out one behind the other from offset 25, and indexes over them
// with their key lengths (the RecordID tail of a non-unique index included).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/index_keys.h"

namespace orvane::testing {

// Only the declared properties are set here; FieldNo, Offset and the physical size stay unset
// until LayOut fills them in.
inline TFieldDescriptor Field(std::string Name, std::uint8_t Type, std::uint16_t Size = 0,
                              std::uint8_t SubType = 0) {
  TFieldDescriptor field;
  field.Name = std::move(Name);
  field.DataType = Type;
  field.Size = Size;
  field.SubType = SubType;
  return field;
}

// Takes the fields by value and answers the completed copy, so the caller's list is untouched.
// Field numbers start at 1, as TKeyField uses them.
inline std::vector<TFieldDescriptor> LayOut(std::vector<TFieldDescriptor> Fields) {
  std::uint16_t offset = 25;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    TFieldDescriptor& field = Fields[i];
    field.FieldNo = static_cast<std::int16_t>(i + 1);
    CalcFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    field.Offset = offset;
    // CalcFieldPhysicalSize must have run by now. Each field takes one byte more than its physical
    // size: sizes 4 and 10 give offsets 25 and 30, and the next field would start at 41. The sum
    // is kept in 16 bits.
    offset = static_cast<std::uint16_t>(offset + 1 + field.PhysicalSize);
  }
  return Fields;
}

struct TKeyField {
  std::int16_t FieldNo;
  bool Descending = false;
};

// Every key's FieldNo must lie between 1 and Fields.size(), since it is used as an index without a
// check.
inline TIndexDescriptor MakeIndex(const std::vector<TFieldDescriptor>& Fields, std::string Name,
                                  std::vector<TKeyField> Keys, bool Unique,
                                  bool CaseInsensitive = false) {
  TIndexDescriptor index;
  index.Name = std::move(Name);
  index.Unique = Unique;
  index.CaseInsensitive = CaseInsensitive;
  index.FieldCount = static_cast<std::uint8_t>(Keys.size());
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Keys.size(); ++k) {
    index.FieldNumbers[k] = Keys[k].FieldNo;
    index.FieldDescending[k] = Keys[k].Descending ? 1 : 0;
    length += FieldKeySize(Fields[static_cast<std::size_t>(Keys[k].FieldNo - 1)]) + 1u;
  }
  // Key sizes of 4 and 10 add up to 5 + 11 = 16 for a unique index and 20 for a non-unique one.
  index.KeyLength = static_cast<std::uint16_t>(length + (Unique ? 0 : 4));
  return index;
}

}  // namespace orvane::testing
