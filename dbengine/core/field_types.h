// Field types: the engine's vocabulary for the type of a column, of an
// expression value and of an index key part, and the sizes each type takes.
//
// Type and subtype are one byte each; their numbering is part of the table file
// format and must never change.  Subtypes that a type does not name are 0.
//
// Sizes by type (declared size D, only strings, bytes and varbytes have one):
//   type          record (physical)   expression value   index key
//   string        D + 1 (wide 2D + 1)  513 (wide 256, GUID 39)   physical
//   date, integer, time          4     4                  4
//   BLOB          8                    513                8
//   boolean, smallint, word      2     2                  2
//   float, timestamp, largeint   8     8                  8
//   BCD           34                   34                 8 (as currency)
//   bytes, varbytes  D                 513                physical
// Values in records and expressions: texts zero-terminated; booleans 16-bit
// (0 false); dates 32-bit day numbers; times 32-bit milliseconds of the day;
// timestamps doubles of milliseconds (day number x 86,400,000 + time); BCD the
// 34-byte record (bcd.h); integers little-endian as in memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbengine/core/field_descriptor.h"

namespace orvane {

using TDataType = std::uint8_t;

inline constexpr TDataType dtString = 1;
inline constexpr TDataType dtDate = 2;
inline constexpr TDataType dtBlob = 3;
inline constexpr TDataType dtBoolean = 4;
inline constexpr TDataType dtSmallInt = 5;
inline constexpr TDataType dtInteger = 6;
inline constexpr TDataType dtFloat = 7;
inline constexpr TDataType dtBcd = 8;
inline constexpr TDataType dtBytes = 9;
inline constexpr TDataType dtTime = 10;
inline constexpr TDataType dtTimeStamp = 11;
inline constexpr TDataType dtWord = 12;
inline constexpr TDataType dtVarBytes = 15;
inline constexpr TDataType dtLargeInt = 18;

inline constexpr std::uint8_t stNone = 0;
inline constexpr std::uint8_t stMoney = 21;        // float
inline constexpr std::uint8_t stMemo = 22;         // BLOB
inline constexpr std::uint8_t stGraphic = 26;      // BLOB
inline constexpr std::uint8_t stAutoInc = 29;      // integer
inline constexpr std::uint8_t stFixedString = 31;  // string
inline constexpr std::uint8_t stWideString = 32;   // string
inline constexpr std::uint8_t stGuid = 50;         // string

// The largest declared size of a string, bytes or varbytes field (wide strings: 256).
inline constexpr std::uint16_t kMaxFieldSize = 512;
inline constexpr std::uint16_t kMaxWideFieldSize = 256;
// Bytes an expression value of a text, BLOB or byte type reserves.
inline constexpr std::uint16_t kMaxValueSize = 513;
// Bytes of the BCD record.
inline constexpr std::uint16_t kBcdValueSize = 34;

// True for the field type codes above.
bool IsKnownDataType(TDataType DataType);
// True for a subtype that DataType names (stNone for every type).
bool IsKnownSubType(TDataType DataType, std::uint8_t SubType);

// True for an auto-increment field (an integer of subtype stAutoInc).
inline bool IsAutoInc(const TFieldDescriptor& Field) {
  return Field.DataType == dtInteger && Field.SubType == stAutoInc;
}

// Sets FieldDesc.PhysicalSize from its type, subtype and declared size; types
// without a rule keep the declared size.
void CalcFieldPhysicalSize(TFieldDescriptor& FieldDesc);
// Sets FieldDesc.PhysicalScale to its declared scale.
void SetFieldPhysicalScale(TFieldDescriptor& FieldDesc);

// The bytes an expression value of the type takes; 0 for an unknown type.
std::uint16_t DataTypeSize(TDataType DataType, std::uint8_t SubType);

// True when Text may serve as the default, minimum or maximum text of a field of
// DataType: empty texts always; strings, bytes and varbytes always; BLOBs never
// otherwise; dates, times and timestamps as SQL literals or the CURRENT_DATE,
// CURRENT_TIME, CURRENT_TIMESTAMP keywords their type allows; numbers and
// booleans when they convert within their type's range.  Never throws.
bool IsValidValueText(std::string_view Text, TDataType DataType);

}  // namespace orvane
