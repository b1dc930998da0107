// The dataset field types and the kinds of fields.
//
// TFieldType is the type vocabulary of the dataset layer; the engine's own data
// types map onto it (field_type_mapping.h).  FieldTypeName gives the name used
// in messages ("String", "Integer", ...).
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

enum class TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid
};

// Data: a column of the dataset's records; Calculated: computed by the
// dataset's OnCalcFields; Lookup: looked up in another dataset; InternalCalc:
// computed by the dataset itself but kept with the record.
enum class TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

std::string_view FieldTypeName(TFieldType Type);

// The BLOB types: their values live outside the record buffer.
bool IsBlobFieldType(TFieldType Type);

// The types whose fields carry a size (characters, bytes or BCD digits).
bool FieldTypeHasSize(TFieldType Type);

}  // namespace orvane
