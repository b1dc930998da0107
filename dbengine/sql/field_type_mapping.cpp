/*
 * Translates between the engine's type and subtype numbers and the dataset layer's field types,
 * and turns engine field descriptors into field definitions. Several field types share one engine
 * type, so EngineTypeOf and EngineSubTypeOf are needed together to describe a field, and
 * FieldTypeOf takes both numbers to get back. DecodeFieldDescriptor relies on FieldShapeOf for
 * type and size and copies the rest. CheckFieldSize stands apart and tests a size against its
 * field type.
 */
#include "dbengine/sql/field_type_mapping.h"

#include "dbengine/core/database_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {
namespace {

// Otherwise is the answer for a subtype that names no special text, which lets string and byte
// columns share this mapping with different fallbacks.
TFieldType StringSubType(std::uint8_t SubType, TFieldType Otherwise) {
  switch (SubType) {
    case stFixedString: return TFieldType::ftFixedChar;
    case stWideString: return TFieldType::ftWideString;
    case stGuid: return TFieldType::ftGuid;
    default: return Otherwise;
  }
}

// The nine BLOB field types come back as only three: a ftFmtMemo or ftParadoxOle column, for
// instance, does not return as itself.
TFieldType BlobSubType(std::uint8_t SubType) {
  switch (SubType) {
    case 22: case 24: case 33: return TFieldType::ftMemo;
    case 26: return TFieldType::ftGraphic;
    default: return TFieldType::ftBlob;
  }
}

}  // namespace

std::uint8_t EngineTypeOf(TFieldType Type) {
  using enum TFieldType;
  switch (Type) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: return dtString;
    case ftDate: return dtDate;
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return dtBlob;
    case ftBoolean: return dtBoolean;
    case ftSmallint: return dtSmallInt;
    case ftInteger: case ftAutoInc: return dtInteger;
    case ftFloat: case ftCurrency: return dtFloat;
    case ftBCD: return dtBcd;
    case ftBytes: return dtBytes;
    case ftTime: return dtTime;
    case ftDateTime: return dtTimeStamp;
    case ftWord: return dtWord;
    case ftVarBytes: return dtVarBytes;
    case ftCursor: return 17;
    case ftLargeint: return dtLargeInt;
    case ftADT: return 20;
    case ftArray: return 21;
    case ftReference: return 22;
    case ftDataSet: return 23;
    // Reached by ftUnknown, ftVariant, ftInterface and ftIDispatch, which have no engine type.
    default: return 0;
  }
}

// Supplies what EngineTypeOf loses: ftCurrency and ftFloat both give dtFloat, and stMoney lets
// FieldTypeOf return ftCurrency for the first.
std::uint8_t EngineSubTypeOf(TFieldType Type) {
  using enum TFieldType;
  switch (Type) {
    case ftFixedChar: return stFixedString;
    case ftWideString: return stWideString;
    case ftGuid: return stGuid;
    case ftMemo: case ftFmtMemo: return stMemo;
    case ftGraphic: return stGraphic;
    case ftAutoInc: return stAutoInc;
    case ftCurrency: return stMoney;
    default: return stNone;
  }
}

TFieldType FieldTypeOf(std::uint8_t EngineType, std::uint8_t SubType) {
  using enum TFieldType;
  switch (EngineType) {
    case dtString: return StringSubType(SubType, ftString);
    case dtDate: return ftDate;
    case dtBlob: return BlobSubType(SubType);
    case dtBoolean: return ftBoolean;
    case dtSmallInt: return ftSmallint;
    case dtInteger: return SubType == stAutoInc ? ftAutoInc : ftInteger;
    case dtFloat: return SubType == stMoney ? ftCurrency : ftFloat;
    case dtBcd: return ftBCD;
    case dtBytes: return ftBytes;
    case dtTime: return ftTime;
    case dtTimeStamp: return ftDateTime;
    case dtWord: return ftWord;
    // Accepted on reading only: EngineTypeOf gives dtInteger for ftInteger, not 13. The same holds
    // for 19 and ftLargeint below.
    case 13: return ftInteger;
    case dtVarBytes: return ftVarBytes;
    case dtLargeInt: case 19: return ftLargeint;
    case 20: return ftADT;
    case 21: return ftArray;
    case 22: return ftReference;
    case 23: return ftDataSet;
    default: return ftUnknown;
  }
}

void CheckFieldSize(TFieldType Type, int Size) {
  using enum TFieldType;
  bool valid = false;
  switch (Type) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: case ftBytes: case ftVarBytes:
      // Texts and bytes need an explicit size: 1 and 512 pass, 0 and 513 raise.
      valid = Size >= 1 && Size <= 512;
      break;
    case ftBCD:
      valid = Size >= 0 && Size <= 32;
      break;
    default:
      // Types without a size must say 0; an ftInteger given as size 4 is refused, even though 4 is
      // its byte count.
      valid = Size == 0;
      break;
  }
  if (!valid) DatabaseError(kInvalidFieldSize);
}

TFieldShape FieldShapeOf(const TFieldDescriptor& Descriptor) {
  TFieldShape shape;
  switch (Descriptor.DataType) {
    case dtString: case dtBlob: case dtInteger: case dtFloat:
      shape.DataType = FieldTypeOf(Descriptor.DataType, Descriptor.SubType);
      break;
    case dtBytes:
    case dtVarBytes:
      // Byte columns can carry a text subtype: dtBytes with stGuid becomes ftGuid, while a subtype
      // StringSubType does not know leaves ftBytes or ftVarBytes.
      shape.DataType = StringSubType(Descriptor.SubType, FieldTypeOf(Descriptor.DataType, 0));
      break;
    default:
      shape.DataType = FieldTypeOf(Descriptor.DataType, 0);
      break;
  }
  switch (Descriptor.DataType) {
    case dtString: case dtBytes: case dtVarBytes: shape.Size = Descriptor.Size; break;
    // For BCD the field size is the scale, so a descriptor with Scale 4 gives Size 4 whatever its
    // own Size says.
    case dtBcd: shape.Size = Descriptor.Scale; break;
    default: shape.Size = 0; break;
  }
  return shape;
}

TDecodedFieldDef DecodeFieldDescriptor(const TFieldDescriptor& Descriptor) {
  TDecodedFieldDef def;
  // The descriptor's own number is kept, not renumbered by position.
  def.FieldNo = Descriptor.FieldNo;
  def.Name = Descriptor.Name;
  const TFieldShape shape = FieldShapeOf(Descriptor);
  def.DataType = shape.DataType;
  def.Size = shape.Size;
  def.Required = Descriptor.Required;
  def.DefaultValue = Descriptor.DefaultValue;
  def.MinValue = Descriptor.MinValue;
  def.MaxValue = Descriptor.MaxValue;
  def.Description = Descriptor.Description;
  def.CharCase = Descriptor.CharCase;
  def.Compression = Descriptor.Compression;
  def.Computed = Descriptor.Calculated;
  return def;
}

}  // namespace orvane
