// Families of field types as the expression language groups them.
//
// Type checks, result types and operators speak of families rather than of
// single types:
//   string family   string with subtype plain (0), fixed (31) or GUID (50); a
//                   wide string (32) belongs to no family
//   memo            BLOB with subtype memo (22)
//   text            a string-family value or a memo (zero-terminated text)
//   integer family  smallint, integer (plain or auto-increment), word, largeint
//   small integers  smallint, integer, word (32-bit arithmetic)
//   numeric         the integer family, float (plain or money) and BCD
//   date/time       date, time, timestamp
//   bytes family    bytes and varbytes
#pragma once

#include <cstdint>

#include "dbengine/core/field_types.h"

namespace orvane {

constexpr bool IsStringFamily(TDataType Type, std::uint8_t SubType) {
  return Type == dtString && (SubType == stNone || SubType == stFixedString || SubType == stGuid);
}
constexpr bool IsMemoType(TDataType Type, std::uint8_t SubType) {
  return Type == dtBlob && SubType == stMemo;
}
constexpr bool IsTextValue(TDataType Type, std::uint8_t SubType) {
  return IsStringFamily(Type, SubType) || IsMemoType(Type, SubType);
}
constexpr bool IsIntegerFamily(TDataType Type) {
  return Type == dtSmallInt || Type == dtInteger || Type == dtWord || Type == dtLargeInt;
}
constexpr bool IsSmallIntegerType(TDataType Type) {
  return Type == dtSmallInt || Type == dtInteger || Type == dtWord;
}
constexpr bool IsNumericFamily(TDataType Type) {
  return IsIntegerFamily(Type) || Type == dtFloat || Type == dtBcd;
}
constexpr bool IsDateTimeFamily(TDataType Type) {
  return Type == dtDate || Type == dtTime || Type == dtTimeStamp;
}
constexpr bool IsBytesFamily(TDataType Type) { return Type == dtBytes || Type == dtVarBytes; }

// The bytes a value of a fixed-size type takes (2, 4, 8 or 34); 0 for the
// types whose size is their own (string, BLOB, bytes, varbytes) and unknown types.
constexpr std::uint32_t FixedValueSize(TDataType Type) {
  switch (Type) {
    case dtBoolean: case dtSmallInt: case dtWord: return 2;
    case dtDate: case dtInteger: case dtTime: return 4;
    case dtFloat: case dtTimeStamp: case dtLargeInt: return 8;
    case dtBcd: return kBcdValueSize;
    default: return 0;
  }
}

}  // namespace orvane
