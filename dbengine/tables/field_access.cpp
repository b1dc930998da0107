// Field values in record buffers: reading and writing one field, the
// defaults of a new record and the required / minimum / maximum checks.
//
// A field's area is a null byte (0 NULL, 1 value) and its value; a NULL
// field's value is all zero.  Texts are cut to the field's size - 1, lose
// their trailing blanks (unless fixed-length), follow the field's character
// case, and an empty text is NULL.  A BLOB field's first 4 value bytes
// identify the value: positive a first block, 0 none, negative an open handle
// (present unless the handle's value is empty).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/sql_literals.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {
namespace {

// The record ID and the record hash sit in the record image without a null byte, so their sizes
// are fixed here instead of coming from a descriptor.
constexpr std::size_t kRecordIDSize = 4;
constexpr std::size_t kRecordHashSize = 16;

// Folds only Text, and only the letters a to z, so Keyword has to be given in upper case.
// "current_date" matches "CURRENT_DATE"; a text with a blank before or after it does not, because
// the lengths differ.
bool SameKeyword(std::string_view Text, std::string_view Keyword) {
  if (Text.size() != Keyword.size()) return false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != Keyword[i]) return false;
  }
  return true;
}

// Reads the whole text as one number or raises. Going through 64 bits lets one range test serve
// every T used here: "70000" parses, but exceeds the 32767 of a 16-bit signed T and raises instead
// of being cut.
template <typename T>
T ParseInteger(std::string_view Text) {
  std::int64_t value = 0;
  std::string_view digits = Text;
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  // from_chars takes a minus sign but no plus sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The test of end rejects "12x", where from_chars stops after 12 without an error. An empty or
  // blank text raises too, so it never reads as 0.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    RaiseConvertError(kInvalidIntegerMessage, Text);
  }
  return static_cast<T>(value);
}

// Text serves only the error message: the source the value was made from.
TTimeStamp StampOf(TDateTime Value, std::string_view Text) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(Value, stamp)) RaiseConvertError(kInvalidDateTimeMessage, Text);
  return stamp;
}

template <typename T>
int Order(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

}  // namespace

// ---- descriptors ------------------------------------------------------------------------------

const TCursorFieldDef* TTableCursor::FindCursorField(int FieldNo) const {
  // In a reordered cursor a field's position says nothing about its number, so the number is
  // searched for. Otherwise field n is taken from position n - 1: with 3 fields, 1 to 3 are found,
  // while 0 and 4 answer nullptr.
  if (Reordered_) {
    for (const TCursorFieldDef& def : FieldDefs_) {
      if (def.Field.FieldNo == FieldNo) return &def;
    }
    return nullptr;
  }
  if (FieldNo < 1 || FieldNo > static_cast<int>(FieldDefs_.size())) return nullptr;
  return &FieldDefs_[static_cast<std::size_t>(FieldNo - 1)];
}

// Unlike FindCursorField, raises for an unknown number, so callers need no null test.
const TFieldDescriptor& TTableCursor::GetFieldDef(int FieldNo) const {
  const TCursorFieldDef* def = FindCursorField(FieldNo);
  if (def == nullptr) RaiseError(ORVANE_OUTOFRANGE, std::to_string(FieldNo));
  return def->Field;
}

// Takes the table's own field numbers, not the cursor's: in a reordered cursor the same number may
// mean another field in GetFieldDef.
const TFieldDescriptor& TTableCursor::GetPhysicalFieldDef(int FieldNo) const {
  const TFieldDescriptor* field = nullptr;
  // The number is tested before the table is asked for its descriptor. Without an open table field
  // stays nullptr, which ends in the same out-of-range error.
  if (Table_ != nullptr && (FieldNo == kRecordIDFieldNo || FieldNo == kRecordHashFieldNo ||
                            (FieldNo >= 1 && FieldNo <= Table_->GetFieldCount()))) {
    field = Table_->GetFieldDescriptor(FieldNo);
  }
  if (field == nullptr) RaiseError(ORVANE_OUTOFRANGE, std::to_string(FieldNo));
  return *field;
}

// Keeps two outcomes apart: nullptr means the column exists but has no stored field behind it (an
// expression, no origin number or no table), while an unknown name raises. The first column whose
// name matches decides.
const TFieldDescriptor* TTableCursor::FindSourceFieldDef(std::string_view Name) const {
  for (const TCursorFieldDef& def : FieldDefs_) {
    if (AnsiCompareTextShort(def.Field.Name, Name) != 0) continue;
    if (def.Expression != nullptr || def.OriginFieldNo <= 0 || Table_ == nullptr) return nullptr;
    return Table_->FindFieldDef(def.OriginFieldNo);
  }
  RaiseError(ORVANE_OUTOFRANGE, Name);
}

std::uint16_t TTableCursor::GetBlobFieldCount() const {
  return Table_ != nullptr ? Table_->GetDataFile()->GetBlobFieldCount() : 0;
}

// ---- reading ----------------------------------------------------------------------------------

namespace {

// Value may be nullptr when only the null flag is wanted. Otherwise it needs room for the field's
// PhysicalSize, 4 bytes for a BLOB or a record ID, 16 for a record hash.
void ReadFieldValue(const TFieldDescriptor& Field, const std::uint8_t* Buffer, bool& IsNull,
                    void* Value) {
  if (Field.FieldNo == kRecordIDFieldNo || Field.FieldNo == kRecordHashFieldNo) {
    IsNull = false;
    const bool id = Field.FieldNo == kRecordIDFieldNo;
    if (Value != nullptr) {
      std::memcpy(Value, Buffer + (id ? record_image::RecordID : record_image::RecordHash),
                  id ? kRecordIDSize : kRecordHashSize);
    }
    return;
  }
  // The value bytes are copied even when the field is NULL. For most types they are then zero, but
  // an open BLOB handle whose value is empty is flagged NULL and still comes back as its negative
  // number.
  IsNull = Buffer[Field.Offset] == 0;
  if (Value == nullptr) return;
  const std::size_t size = Field.DataType == dtBlob ? 4u : Field.PhysicalSize;
  CopyValueBytes(Value, Buffer + Field.Offset + 1, size);
}

// A field is computed either by its own descriptor or by the expression of the cursor's column;
// Def may be nullptr where there is no column.
bool IsComputed(const TFieldDescriptor& Field, const TCursorFieldDef* Def) {
  return Field.Calculated || (Def != nullptr && Def->Expression != nullptr);
}

}  // namespace

void TTableCursor::GetField(int FieldNo, const std::uint8_t* Buffer, bool& IsNull,
                            void* Value) const {
  ReadFieldValue(GetFieldDef(FieldNo), Buffer, IsNull, Value);
}

void TTableCursor::GetPhysicalField(int FieldNo, const std::uint8_t* Buffer, bool& IsNull,
                                    void* Value) const {
  ReadFieldValue(GetPhysicalFieldDef(FieldNo), Buffer, IsNull, Value);
}

// ---- writing ----------------------------------------------------------------------------------

void TTableCursor::WriteField(const TFieldDescriptor& Field, std::uint8_t* Buffer, bool BlobEmpty,
                              const void* Value) {
  std::uint8_t* area = Buffer + Field.Offset;
  std::uint8_t* value = area + 1;
  // Clears the value along with the flag, which keeps the rule that a NULL field's value is all
  // zero.
  if (Value == nullptr) {
    std::memset(value, 0, Field.DataType == dtBlob ? 4u : Field.PhysicalSize);
    area[0] = 0;
    return;
  }
  switch (Field.DataType) {
    case dtString: {
      // The last byte is kept for the closing zero: a PhysicalSize of 11 leaves room for 10
      // characters. The bound also stops strnlen when Value has no closing zero, and the test for
      // 0 keeps the subtraction from wrapping.
      const std::size_t room = Field.PhysicalSize > 0 ? Field.PhysicalSize - 1u : 0u;
      std::string_view text(static_cast<const char*>(Value),
                            ::strnlen(static_cast<const char*>(Value), room));
      // Trimming follows the cut, so blanks that the cut leaves at the end go too: with room for
      // 5, "ab   cd" is cut to "ab   " and stored as "ab".
      if (Field.SubType != stFixedString) {
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      }
      // A copy only when the case changes or the value lies in the area it
      // is written to.
      const bool recased =
          Field.CharCase == TFieldCharCase::fcLowerCase || Field.CharCase == TFieldCharCase::fcUpperCase;
      // Compared as integers, since the order of pointers into different objects is not defined by
      // the language.
      const auto from = reinterpret_cast<std::uintptr_t>(text.data());
      const auto to = reinterpret_cast<std::uintptr_t>(value);
      // Both ranges are half-open. With the value at 100 and a size of 11, a text of 3 bytes at
      // 105 overlaps (105 < 111 and 100 < 108); one that ends just at 100 does not.
      const bool overlaps = from < to + Field.PhysicalSize && to < from + text.size();
      // Declared outside the if because text points into it until the memcpy below.
      std::string copy;
      if (recased || overlaps) {
        copy.assign(text);
        if (Field.CharCase == TFieldCharCase::fcLowerCase) LocaleLowerCase(LocaleID_, copy);
        if (Field.CharCase == TFieldCharCase::fcUpperCase) LocaleUpperCase(LocaleID_, copy);
        text = copy;
      }
      // Zeroing comes before the copy, which is why an overlapping text had to be copied out
      // first. It supplies the closing zero and leaves no rest of a longer earlier text.
      std::memset(value, 0, Field.PhysicalSize);
      // Bounded by room once more, as text may be the recased copy and not the text measured
      // above.
      std::memcpy(value, text.data(), std::min(text.size(), room));
      // A text of blanks alone was trimmed to nothing and becomes NULL; in a fixed-length field it
      // keeps its blanks and counts as a value.
      area[0] = text.empty() ? 0 : 1;
      break;
    }
    case dtBlob: {
      const std::int32_t reference = LoadUnaligned<std::int32_t>(Value);
      std::memcpy(value, &reference, 4);
      // Reference 12 gives 1 and 0 gives 0; -3 gives 1, or 0 when BlobEmpty is set. BlobEmpty has
      // no effect on a positive reference.
      area[0] = reference > 0 || (reference < 0 && !BlobEmpty) ? 1 : 0;
      break;
    }
    case dtBoolean: {
      const std::uint16_t flag = NormalizeBoolean(LoadUnaligned<std::uint16_t>(Value));
      std::memcpy(value, &flag, sizeof flag);
      area[0] = 1;
      break;
    }
    // Value must supply PhysicalSize bytes and must not overlap the area, since memcpy does not
    // allow for that.
    default:
      std::memcpy(value, Value, Field.PhysicalSize);
      area[0] = 1;
      break;
  }
}

// Writes to a computed field are dropped silently unless Force is set. An ordinary write then
// recomputes the computed fields from the changed buffer; a forced one does not, so the value just
// put is left as written.
void TTableCursor::PutField(int FieldNo, std::uint8_t* Buffer, bool BlobEmpty, bool Force,
                            const void* Value) {
  const TCursorFieldDef* def = FindCursorField(FieldNo);
  if (def == nullptr) RaiseError(ORVANE_OUTOFRANGE, std::to_string(FieldNo));
  const bool computed = IsComputed(def->Field, def);
  if (computed && !Force) return;
  // This tests the descriptor's own number, not the argument, which without reordering was only a
  // position.
  if (def->Field.FieldNo < 0 && !Reordered_) return;
  WriteField(def->Field, Buffer, BlobEmpty, Value);
  if (!computed) ComputeFields(Buffer);
}

// Answers the field when putting it comes down to WriteField alone. One computed field in the
// cursor rules out every field, because each write would then have to be followed by
// ComputeFields. An unknown number answers nullptr here, where PutField raises.
const TFieldDescriptor* TTableCursor::DirectlyPutField(int FieldNo) const {
  const TCursorFieldDef* def = FindCursorField(FieldNo);
  if (def == nullptr || HasComputedFields_ || IsComputed(def->Field, def) || def->Field.FieldNo < 0) return nullptr;
  return &def->Field;
}

// Narrows DirectlyPutField to the types that WriteField stores by its default case: PhysicalSize
// bytes copied and the null byte set to 1. The two switches must agree: a type given its own case
// in WriteField has to be excluded here as well.
const TFieldDescriptor* TTableCursor::PlainStoredField(int FieldNo) const {
  const TFieldDescriptor* field = DirectlyPutField(FieldNo);
  if (field == nullptr) return nullptr;
  switch (field->DataType) {
    case dtString:
    case dtBlob:
    case dtBoolean:
      return nullptr;
    default:
      return field;
  }
}

void TTableCursor::PutPhysicalField(int FieldNo, std::uint8_t* Buffer, bool BlobEmpty,
                                    const void* Value) {
  const TFieldDescriptor& field = GetPhysicalFieldDef(FieldNo);
  // Calculated fields are left to ComputeFields; there is no Force on this path.
  if (field.FieldNo < 0 || field.Calculated) return;
  WriteField(field, Buffer, BlobEmpty, Value);
  ComputeFields(Buffer);
}

// A zero null byte means NULL and a zero BLOB reference means none, so clearing the bytes is
// enough to make the fields NULL.
void TTableCursor::ClearRecord(std::uint8_t* Buffer) { std::memset(Buffer, 0, RecordSize_); }

// ---- defaults ---------------------------------------------------------------------------------

void TTableCursor::InitRecord(std::uint8_t* Buffer) {
  // Comes before the early return, so a record without defaults is cleared too, and fields passed
  // over in the loop stay NULL.
  ClearRecord(Buffer);
  if (!HasDefaults_ || Table_ == nullptr) return;
  for (int position = 1; position <= Table_->GetFieldCount(); ++position) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(position);
    const std::string& text = field.DefaultValue;
    if (text.empty() || field.DataType == dtBlob) continue;
    // At least 8 bytes, so that a 64-bit integer or a double fits whatever PhysicalSize says: a
    // size of 2 gives 9 bytes. The zeros fill whatever a shorter value leaves.
    std::vector<std::uint8_t> value(std::max<std::size_t>(field.PhysicalSize, 8) + 1, 0);
    switch (field.DataType) {
      case dtString: {
        const std::string source = SameKeyword(text, "CURRENT_GUID") ? NewGuidStr() : text;
        value.assign(source.begin(), source.end());
        // WriteField measures the text with strnlen up to the field's room; without this zero a
        // default shorter than that would be read past the end of the vector.
        value.push_back(0);
        break;
      }
      case dtDate: {
        const TDateTime date = SameKeyword(text, "CURRENT_DATE") ? Today() : SqlStrToDate(text);
        const std::int32_t day = StampOf(date, text).Date;
        std::memcpy(value.data(), &day, sizeof day);
        break;
      }
      case dtTime: {
        // Now() carries the day as well; only the Time part of its stamp is kept.
        const TDateTime time = SameKeyword(text, "CURRENT_TIME") ? Now() : SqlStrToTime(text);
        const std::int32_t msecs = StampOf(time, text).Time;
        std::memcpy(value.data(), &msecs, sizeof msecs);
        break;
      }
      case dtTimeStamp: {
        TTimeStamp stamp;
        if (SameKeyword(text, "CURRENT_TIMESTAMP")) {
          stamp = StampOf(Now(), text);
        } else if (SameKeyword(text, "CURRENT_DATE")) {
          stamp = StampOf(Today(), text);
        } else if (SameKeyword(text, "CURRENT_TIME")) {
          // The time of day on the zero day of the date-time scale.
          stamp = StampOf(Now(), text);
          stamp.Date = kDateDelta;
        } else {
          stamp = StampOf(SqlStrToDateTime(text), text);
        }
        // A timestamp is stored as a double of milliseconds, unlike the 32-bit day or milliseconds
        // of a date or time. CheckLimit reads the same forms.
        const double msecs = TimeStampToMSecs(stamp);
        std::memcpy(value.data(), &msecs, sizeof msecs);
        break;
      }
      case dtBoolean: {
        const std::uint16_t flag = SqlStrToBool(text) ? 1 : 0;
        std::memcpy(value.data(), &flag, sizeof flag);
        break;
      }
      case dtSmallInt: {
        // Parsed in the field's own type, so a default of "40000" raises for a small integer
        // instead of wrapping to a negative number.
        const auto number = ParseInteger<std::int16_t>(text);
        std::memcpy(value.data(), &number, sizeof number);
        break;
      }
      case dtWord: {
        const auto number = ParseInteger<std::uint16_t>(text);
        std::memcpy(value.data(), &number, sizeof number);
        break;
      }
      case dtInteger: {
        const auto number = ParseInteger<std::int32_t>(text);
        std::memcpy(value.data(), &number, sizeof number);
        break;
      }
      case dtLargeInt: {
        const auto number = ParseInteger<std::int64_t>(text);
        std::memcpy(value.data(), &number, sizeof number);
        break;
      }
      case dtFloat: {
        const double number = SqlStrToFloat(text);
        std::memcpy(value.data(), &number, sizeof number);
        break;
      }
      case dtBcd: {
        TBcd bcd{};
        // The amount is converted at the field's scale; a failed conversion raises, so no partly
        // filled number is stored.
        if (!CurrencyToBcd(field.PhysicalScale, bcd, SqlStrToCurr(text))) {
          RaiseConvertError(kInvalidFloatMessage, text);
        }
        std::memcpy(value.data(), &bcd, sizeof bcd);
        break;
      }
      default: {
        // Bytes: the text's own bytes, zeros after them.
        std::memcpy(value.data(), text.data(), std::min<std::size_t>(text.size(), field.PhysicalSize));
        break;
      }
    }
    // Goes through the ordinary write, so defaults are cut, trimmed and recased like other values.
    // ComputeFields runs after each one, and the last run sees all the defaults.
    PutPhysicalField(position, Buffer, false, value.data());
  }
}

// ---- constraints ------------------------------------------------------------------------------

int TTableCursor::CheckLimit(const TFieldDescriptor& Field, const void* Value, bool IsNull,
                             std::string_view Limit, bool IsMinimum) {
  // Each case turns the limit's text into the stored form of the type and answers below 0, 0 or
  // above 0 for the value against it. The text is parsed on every call, so a malformed limit
  // raises a conversion error.
  switch (Field.DataType) {
    case dtString: {
      const std::string text =
          IsNull ? std::string()
                 : std::string(static_cast<const char*>(Value),
                               ::strnlen(static_cast<const char*>(Value), Field.PhysicalSize));
      return LocaleCompareStr(LocaleID_, text, Limit, false);
    }
    case dtDate:
      return Order(LoadUnaligned<std::int32_t>(Value), StampOf(SqlStrToDate(Limit), Limit).Date);
    case dtTime:
      return Order(LoadUnaligned<std::int32_t>(Value), StampOf(SqlStrToTime(Limit), Limit).Time);
    case dtTimeStamp:
      return Order(LoadUnaligned<double>(Value), TimeStampToMSecs(StampOf(SqlStrToDateTime(Limit), Limit)));
    case dtSmallInt:
      // Both sides are widened to 64 bits and the limit may lie outside the field's range: a
      // maximum of 40000 is accepted here and no 16-bit value exceeds it.
      return Order<std::int64_t>(LoadUnaligned<std::int16_t>(Value), ParseInteger<std::int32_t>(Limit));
    case dtInteger:
      return Order<std::int64_t>(LoadUnaligned<std::int32_t>(Value), ParseInteger<std::int32_t>(Limit));
    case dtWord:
      // A limit of -1 stays below every unsigned value, because the comparison is made in signed
      // 64 bits.
      return Order<std::int64_t>(LoadUnaligned<std::uint16_t>(Value), ParseInteger<std::int64_t>(Limit));
    case dtLargeInt:
      return Order(LoadUnaligned<std::int64_t>(Value), ParseInteger<std::int64_t>(Limit));
    // NaN is handled before Order, which would call it equal to any limit, as both of its
    // comparisons are false. Under a maximum it therefore passes.
    case dtFloat: {
      const double number = LoadUnaligned<double>(Value);
      // A value that is not a number fails a minimum.
      if (std::isnan(number)) return IsMinimum ? -1 : 0;
      return Order(number, SqlStrToFloat(Limit));
    }
    case dtBcd:
      return Order(BcdToCurrency(LoadUnaligned<TBcd>(Value)), SqlStrToCurr(Limit));
    case dtBoolean: {
      // TRUE ranks below FALSE in these checks.
      const int value = LoadUnaligned<std::uint16_t>(Value) != 0 ? 0 : 1;
      // With a maximum of TRUE the limit is 0 and a FALSE value is 1, so the order is 1 and the
      // check fails; with a minimum of TRUE both values pass.
      const int limit = SqlStrToBool(Limit) ? 0 : 1;
      return Order(value, limit);
    }
    // 0 is neither below a minimum nor above a maximum, so limits on the remaining types have no
    // effect.
    default:
      return 0;
  }
}

// Raises at the first failure in the table's field order, and within a field tests required, then
// minimum, then maximum.
void TTableCursor::CheckConstraints(const std::uint8_t* Buffer) {
  if (!HasConstraints_ || Table_ == nullptr) return;
  std::vector<std::uint8_t> value;
  for (int position = 1; position <= Table_->GetFieldCount(); ++position) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(position);
    if (!field.Required && field.MinValue.empty() && field.MaxValue.empty()) continue;
    // The vector is reused but zeroed for every field, so nothing of the previous field's value
    // remains in it.
    value.assign(std::max<std::size_t>(field.PhysicalSize, 8) + 1, 0);
    bool isNull = false;
    GetPhysicalField(position, Buffer, isNull, value.data());
    if (field.Required && isNull) RaiseError(ORVANE_REQDERR, field.Name);
    // NULL passes the limits, except in a text field: an empty text is stored as NULL, so it is
    // compared as empty text and can fail a minimum.
    if (isNull && field.DataType != dtString) continue;
    if (!field.MinValue.empty() && CheckLimit(field, value.data(), isNull, field.MinValue, true) < 0) {
      RaiseError(ORVANE_MINVALERR, field.Name);
    }
    if (!field.MaxValue.empty() && CheckLimit(field, value.data(), isNull, field.MaxValue, false) > 0) {
      RaiseError(ORVANE_MAXVALERR, field.Name);
    }
  }
}

}  // namespace orvane
