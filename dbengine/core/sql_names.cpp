/*
 * Translates numeric plan codes and field types into display words through plain switches that
 * keep no state. A field's type name is chosen by data type first, and by subtype only for
 * strings, blobs, integers and floats.
 */
#include "dbengine/core/sql_names.h"

namespace orvane {

std::string OptimizationLevelText(int Level) {
  switch (Level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return {};
  }
}

std::string JoinKindText(int Kind) {
  switch (Kind) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return {};
  }
}

// Codes start at 1 here, unlike the two functions above, so 0 gives the empty text. Each odd code
// is the plain operation and the even code after it is its ALL form.
std::string SetOperationText(int Kind) {
  switch (Kind) {
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return {};
  }
}

std::string SqlTypeText(TDataType DataType, std::uint8_t SubType, std::uint16_t Size,
                        std::uint8_t Scale) {
  // A string size of 0 has no characters; never show a negative length.
  const std::string chars = std::to_string(Size == 0 ? 0 : Size - 1);
  switch (DataType) {
    case dtString:
      // An unlisted subtype falls back to the general name, here VARCHAR and for blobs BLOB,
      // rather than to the empty text.
      switch (SubType) {
        case stFixedString: return "CHAR(" + chars + ")";
        case stWideString: return "WIDECHAR(" + chars + ")";
        case stGuid: return "GUID";
        default: return "VARCHAR(" + chars + ")";
      }
    case dtDate: return "DATE";
    case dtBlob:
      switch (SubType) {
        case stMemo: return "MEMO";
        case stGraphic: return "GRAPHIC";
        default: return "BLOB";
      }
    case dtBoolean: return "BOOLEAN";
    case dtSmallInt: return "SMALLINT";
    case dtInteger: return SubType == stAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat: return SubType == stMoney ? "MONEY" : "FLOAT";
    case dtBcd: return "DECIMAL(0," + std::to_string(Scale) + ")";
    // Byte fields show Size unreduced: 21 gives BYTES(21), while a string of size 21 gives
    // VARCHAR(20).
    case dtBytes: return "BYTES(" + std::to_string(Size) + ")";
    case dtTime: return "TIME";
    case dtTimeStamp: return "TIMESTAMP";
    case dtWord: return "WORD";
    case dtVarBytes: return "VARBYTES(" + std::to_string(Size) + ")";
    case dtLargeInt: return "LARGEINT";
    default: return {};
  }
}

}  // namespace orvane
