// The in-memory field descriptor: the engine's definition of one column.
//
// It carries the values of the 768-byte descriptor that the data file stores
// per field (number, names, type, subtype, declared and physical size and
// scale, record offset, flags and the limit and default texts); the byte layout
// on disk is written and read by the data file code.  The same record serves
// the field definitions of cursors, result sets and custom-function parameters.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

enum class TFieldCharCase : std::uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

struct TFieldDescriptor {
  std::int16_t FieldNo = 0;    // 1..field count; -1 RecordID, -2 RecordHash
  std::string Name;            // at most 60 characters
  std::string Description;     // at most 100 characters
  std::uint8_t DataType = 0;   // field type code (field_types.h)
  std::uint8_t SubType = 0;    // subtype code, 0 when none
  std::uint16_t Size = 0;      // declared size (strings, bytes, varbytes)
  std::uint8_t Scale = 0;      // declared scale (BCD)
  std::uint16_t PhysicalSize = 0;  // bytes of the value in a record
  std::uint8_t PhysicalScale = 0;
  std::uint16_t Offset = 0;    // of the field's area (null byte) in the record
  bool Required = false;
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  std::string MinValue;        // texts of at most 100 characters
  std::string MaxValue;
  std::string DefaultValue;
  std::uint8_t Compression = 0;  // zlib level of BLOB fields
  bool Calculated = false;
  bool Hidden = false;  // an internal column of a result set: never shown, never hashed
};

}  // namespace orvane
