#include "dbengine/core/index_keys.h"

#include <cstring>
#include <string>

#include "dbengine/core/bcd.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/unaligned_load.h"

namespace orvane {
namespace {

// Bytes of a wide (UTF-16LE) text before its terminating zero code unit, at
// most Size rounded down to whole code units.
std::size_t WideTextBytes(const std::uint8_t* Text, std::size_t Size) {
  std::size_t length = 0;
  while (length + 1 < Size && (Text[length] != 0 || Text[length + 1] != 0)) length += 2;
  return length;
}

// Upper-cases the ASCII letters of a wide text in place; other characters
// keep their case (the collation tables cover single-byte code pages only).
void UpperCaseWideAscii(std::uint8_t* Text, std::size_t Bytes) {
  for (std::size_t i = 0; i + 1 < Bytes; i += 2)
    if (Text[i + 1] == 0 && Text[i] >= 'a' && Text[i] <= 'z') Text[i] = std::uint8_t(Text[i] - 'a' + 'A');
}

}  // namespace

bool IsScalarKey(const TFieldDescriptor& Field) {
  switch (Field.DataType) {
    case dtSmallInt: case dtWord: case dtBoolean:
      return Field.PhysicalSize == 2;
    case dtInteger: case dtDate: case dtTime:
      return Field.PhysicalSize == 4;
    case dtLargeInt: case dtFloat: case dtTimeStamp:
      return Field.PhysicalSize == 8;
    default:
      return false;
  }
}

std::uint16_t FieldKeySize(const TFieldDescriptor& FieldDesc) {
  return FieldDesc.DataType == dtBcd ? 8 : FieldDesc.PhysicalSize;
}

void FieldToKey(const TFieldDescriptor& FieldDesc, void* Value, std::uint8_t* Key,
                std::uint32_t Locale, bool IgnoreCase) {
  std::uint8_t* dest = Key + 1;
  const std::uint16_t size = FieldDesc.PhysicalSize;
  switch (FieldDesc.DataType) {
    case dtString: {
      if (FieldDesc.SubType == stWideString) {
        auto* wide = static_cast<std::uint8_t*>(Value);
        const std::size_t length = WideTextBytes(wide, size);
        if (IgnoreCase) UpperCaseWideAscii(wide, length);
        std::memcpy(dest, wide, length);
        std::memset(dest + length, 0, size - length);  // the terminator and the rest
        break;
      }
      char* text = static_cast<char*>(Value);
      const std::size_t length = ::strnlen(text, size);
      if (IgnoreCase && length > 0) {
        std::string upper(text, length);
        LocaleUpperCase(Locale, upper);
        std::memcpy(text, upper.data(), length);
      }
      std::memcpy(dest, text, length);
      std::memset(dest + length, 0, size - length);  // the terminator and the rest
      break;
    }
    case dtDate: case dtInteger: case dtTime:
      IntToKeyBytes(LoadUnaligned<std::int32_t>(Value), dest);
      break;
    case dtSmallInt:
      SmallIntToKeyBytes(LoadUnaligned<std::int16_t>(Value), dest);
      break;
    case dtBoolean:  // any value other than 0 is true: one key for true
      WordToKeyBytes(LoadUnaligned<std::uint16_t>(Value) != 0 ? 1 : 0, dest);
      break;
    case dtWord:
      WordToKeyBytes(LoadUnaligned<std::uint16_t>(Value), dest);
      break;
    case dtFloat: case dtTimeStamp:
      FloatToKeyBytes(LoadUnaligned<double>(Value), dest);
      break;
    case dtBcd:
      CurrencyToKeyBytes(BcdToCurrency(LoadUnaligned<TBcd>(Value)), dest);
      break;
    case dtLargeInt:
      Int64ToKeyBytes(LoadUnaligned<std::int64_t>(Value), dest);
      break;
    default:
      std::memcpy(dest, Value, size);
      break;
  }
}

int CompareKeyEntries(TDataCursor& Cursor, const void* Key1, const void* Key2) {
  return Cursor.CompareKeys(Key1, Key2, Cursor.GetKeyLength());
}

}  // namespace orvane
