// Between the dataset field types and the engine's data types and subtypes,
// both ways, the size rules of field definitions, and an engine field
// descriptor read as the values of a field definition.
//
// Dataset type to engine type and subtype (types not listed: 0, 0):
//   ftString ftFixedChar ftWideString ftGuid   1, subtype 0 31 32 50
//   ftDate 2; ftBoolean 4; ftSmallint 5; ftBCD 8; ftBytes 9; ftTime 10;
//   ftDateTime 11; ftWord 12; ftVarBytes 15; ftCursor 17; ftLargeint 18
//   ftBlob ftMemo ftGraphic ftFmtMemo ftParadoxOle ftDBaseOle ftTypedBinary
//   ftOraBlob ftOraClob                          3, subtype 0 22 26 22 0 0 0 0 0
//   ftInteger ftAutoInc                          6, subtype 0 29
//   ftFloat ftCurrency                           7, subtype 0 21
//   ftADT ftArray ftReference ftDataSet          20 21 22 23
// Engine type to dataset type (FieldTypeOf): 0, 14, 16, 17 and 24 up unknown;
// 1 string (31 fixed, 32 wide, 50 GUID); 2 date; 3 BLOB (22, 24, 33 memo; 26
// graphic; other subtypes BLOB); 4 boolean; 5 smallint; 6 integer (29
// autoinc); 7 float (21 currency); 8 BCD; 9 bytes; 10 time; 11 date-time;
// 12 word; 13 integer; 15 varbytes; 18, 19 largeint; 20 to 23 ADT, array,
// reference, dataset.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/sql/field_type.h"

namespace orvane {

std::uint8_t EngineTypeOf(TFieldType Type);
std::uint8_t EngineSubTypeOf(TFieldType Type);
TFieldType FieldTypeOf(std::uint8_t EngineType, std::uint8_t SubType);

// Raises "Invalid field size" unless Size fits Type: 1 to 512 for texts,
// GUIDs, bytes and varbytes; 0 to 32 decimals for BCD; 0 for the others.
void CheckFieldSize(TFieldType Type, int Size);

// Whether a dataset's definition of a required field of Type is marked
// required: an auto-increment field never is, as its value is drawn on posting.
inline bool RequiredInDataSet(bool Required, TFieldType Type) { return Required && Type != TFieldType::ftAutoInc; }

// The values of a field definition an engine field descriptor gives.
struct TDecodedFieldDef {
  int FieldNo = 0;
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  // Characters or bytes of texts and byte fields, decimals of BCD, else 0.
  int Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  std::uint8_t Compression = 0;
  // The engine computes the value (a calculated column of a live result):
  // the dataset's field is read-only.
  bool Computed = false;

  bool RequiredInDataSet() const { return orvane::RequiredInDataSet(Required, DataType); }
};

// The type and size of a descriptor's field definition (DecodeFieldDescriptor's,
// without copying its texts).
struct TFieldShape {
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;
};
TFieldShape FieldShapeOf(const TFieldDescriptor& Descriptor);

// The type refines by subtype only for engine types 1, 3, 6 and 7, and for
// bytes and varbytes by the text subtypes.
TDecodedFieldDef DecodeFieldDescriptor(const TFieldDescriptor& Descriptor);

}  // namespace orvane
