/*
 * Names the dataset field types and sorts them into those stored as BLOBs and those that carry a
 * size.
 */
#include "dbengine/sql/field_type.h"

namespace orvane {

std::string_view FieldTypeName(TFieldType Type) {
  // Indexed by the enumerator's value, so the order must match TFieldType exactly; a type inserted
  // in only one of them shifts the names after it. The last entry, ftGuid, is 35; a value of 36 or
  // more falls back to "Unknown". The returned views refer to literals and stay valid.
  static constexpr std::string_view kNames[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency",
      "BCD", "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo",
      "Graphic", "FmtMemo", "ParadoxOle", "dBaseOle", "TypedBinary", "Cursor", "FixedChar",
      "WideString", "LargeInt", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob",
      "Variant", "Interface", "IDispatch", "Guid"};
  const auto index = static_cast<std::size_t>(Type);
  return index < std::size(kNames) ? kNames[index] : kNames[0];
}

bool IsBlobFieldType(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftBlob: case TFieldType::ftMemo: case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo: case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary: case TFieldType::ftOraBlob: case TFieldType::ftOraClob:
      return true;
    default:
      return false;
  }
}

bool FieldTypeHasSize(TFieldType Type) {
  // A type missing from this list is reported as having no size, so a new sized type must be added
  // here.
  switch (Type) {
    case TFieldType::ftString: case TFieldType::ftFixedChar: case TFieldType::ftWideString:
    case TFieldType::ftGuid: case TFieldType::ftBytes: case TFieldType::ftVarBytes:
    case TFieldType::ftBCD:
      return true;
    default:
      return false;
  }
}

}  // namespace orvane
