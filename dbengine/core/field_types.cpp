/*
 * Decides which type and subtype codes the engine accepts, how many bytes a value takes in a
 * record or in an expression, and whether a text can serve as a field's limit or default. The
 * functions share no state and work from the codes passed in. Sizes for records depend on the
 * declared size, so that must be set before the physical size is calculated.
 */
#include "dbengine/core/field_types.h"

#include "dbengine/core/number_routines.h"
#include "dbengine/core/sql_literals.h"

namespace orvane {
namespace {

// Folds only the ASCII letters a to z, so the result does not depend on the locale.
bool EqualsNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(A[i]) != upper(B[i])) return false;
  }
  return true;
}

}  // namespace

bool IsKnownDataType(TDataType DataType) {
  switch (DataType) {
    case dtString: case dtDate: case dtBlob: case dtBoolean: case dtSmallInt:
    case dtInteger: case dtFloat: case dtBcd: case dtBytes: case dtTime:
    case dtTimeStamp: case dtWord: case dtVarBytes: case dtLargeInt:
      return true;
    default:
      return false;
  }
}

bool IsKnownSubType(TDataType DataType, std::uint8_t SubType) {
  // Accepted before the type is looked at, so an unknown type passes with stNone; the type needs
  // its own check.
  if (SubType == stNone) return true;
  switch (DataType) {
    case dtString:
      return SubType == stFixedString || SubType == stWideString || SubType == stGuid;
    case dtBlob:
      return SubType == stMemo || SubType == stGraphic;
    case dtInteger:
      return SubType == stAutoInc;
    case dtFloat:
      return SubType == stMoney;
    default:
      return false;
  }
}

void CalcFieldPhysicalSize(TFieldDescriptor& FieldDesc) {
  switch (FieldDesc.DataType) {
    case dtString:
      // The extra byte holds the terminating zero: a declared size of 20 gives 21, or 41 for a
      // wide string.
      FieldDesc.PhysicalSize = static_cast<std::uint16_t>(
          FieldDesc.SubType == stWideString ? 2 * FieldDesc.Size + 1 : FieldDesc.Size + 1);
      break;
    case dtDate: case dtInteger: case dtTime:
      FieldDesc.PhysicalSize = 4;
      break;
    case dtBlob: case dtFloat: case dtTimeStamp: case dtLargeInt:
      FieldDesc.PhysicalSize = 8;
      break;
    case dtBoolean: case dtSmallInt: case dtWord:
      FieldDesc.PhysicalSize = 2;
      break;
    case dtBcd:
      FieldDesc.PhysicalSize = kBcdValueSize;
      break;
    default:  // bytes, varbytes and unknown types keep the declared size
      FieldDesc.PhysicalSize = FieldDesc.Size;
      break;
  }
}

void SetFieldPhysicalScale(TFieldDescriptor& FieldDesc) { FieldDesc.PhysicalScale = FieldDesc.Scale; }

// Unlike the physical size, this ignores the declared size: a string of 20 still reserves
// kMaxValueSize bytes.
std::uint16_t DataTypeSize(TDataType DataType, std::uint8_t SubType) {
  switch (DataType) {
    case dtString:
      return SubType == stWideString ? 256 : SubType == stGuid ? 39 : kMaxValueSize;
    case dtBlob: case dtBytes: case dtVarBytes:
      return kMaxValueSize;
    case dtDate: case dtInteger: case dtTime:
      return 4;
    case dtBoolean: case dtSmallInt: case dtWord:
      return 2;
    case dtFloat: case dtTimeStamp: case dtLargeInt:
      return 8;
    case dtBcd:
      return kBcdValueSize;
    default:
      return 0;
  }
}

bool IsValidValueText(std::string_view Text, TDataType DataType) {
  if (DataType == dtString || DataType == dtBytes || DataType == dtVarBytes) return true;
  // Stands before the switch so that an empty text passes for a BLOB too, which refuses all
  // others.
  if (Text.empty()) return true;
  switch (DataType) {
    case dtDate:
      return EqualsNoCase(Text, "CURRENT_DATE") || IsValidSqlDate(Text);
    case dtBlob:
      return false;
    case dtBoolean:
      return IsValidSqlBool(Text);
    case dtSmallInt:
      return IsValidSmallInt(Text);
    case dtInteger:
      return IsValidInteger(Text);
    case dtFloat:
      return IsValidSqlFloat(Text);
    case dtBcd:
      return IsValidSqlCurrency(Text);
    case dtTime:
      return EqualsNoCase(Text, "CURRENT_TIME") || IsValidSqlTime(Text);
    case dtTimeStamp:
      // A timestamp also takes a date or a time alone, as keyword or literal.
      return EqualsNoCase(Text, "CURRENT_TIMESTAMP") || EqualsNoCase(Text, "CURRENT_DATE") ||
             EqualsNoCase(Text, "CURRENT_TIME") || IsValidSqlDate(Text) ||
             IsValidSqlDateTime(Text) || IsValidSqlTime(Text);
    case dtWord:
      return IsValidWord(Text);
    case dtLargeInt:
      return IsValidLargeInt(Text);
    // Unknown types are not refused here.
    default:
      return true;
  }
}

}  // namespace orvane
