/*
 * Converts field values between the raw bytes of a record buffer, TVariant and text, one class per
 * family of field types. ReadNative and WriteNative are mirror images and must agree with DataSize
 * on the width and layout of each type. FormatValue turns a value into text using the dataset's
 * settings, and the SetAsString methods parse text before handing it to the typed setters. Values
 * that do not fit mostly raise an error, while string and byte fields cut them to size.
 * NewFieldOfType chooses the class for a field type.
 */
#include "dbengine/sql/typed_fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/core/database_error.h"
#include "dbengine/core/date_time_text.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/number_text.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {
namespace {

// Copies bytes because a field may start at an unaligned address in the buffer. The type of Value
// decides how many bytes are written, so callers cast to the field's exact width first.
template <typename T>
void Store(void* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof Value);
}

// A field that belongs to no dataset falls back to the default settings, so formatting and parsing
// work for it too.
const TFormatSettings& SettingsOf(const TField& Field) {
  return Field.DataSet() != nullptr ? Field.DataSet()->FormatSettings() : DefaultFormatSettings();
}

[[noreturn]] void RangeError(const TField& Field, std::string_view Value, std::int64_t Min,
                             std::int64_t Max) {
  DatabaseErrorFmt(kFieldRangeError, Value, Field.DisplayName(),
                   std::to_string(Min) + " to " + std::to_string(Max));
}

// The part of "True;False" before (First) or after the ";".
std::string DisplayPart(const std::string& Values, bool First) {
  // Only the first ";" splits: "Yes;No" gives "Yes" and "No", while "A;B;C" gives "A" and "B;C".
  // Without a separator the whole text is the true part and the false part is empty.
  const std::size_t separator = Values.find(';');
  if (separator == std::string::npos) return First ? Values : std::string();
  return First ? Values.substr(0, separator) : Values.substr(separator + 1);
}

// Rounds to a fixed number of decimals and adds no thousands separators: 1234.5 with two decimals
// and ',' becomes "1234,50".
std::string FixedDecimals(double Value, int Decimals, char Separator) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
  std::string result(text);
  if (Separator != '.') {
    const std::size_t dot = result.find('.');
    if (dot != std::string::npos) result[dot] = Separator;
  }
  return result;
}

}  // namespace

// ---- texts -------------------------------------------------------------------------------------

TStringField::TStringField(TComponent* Owner, TFieldType Type) : TField(Owner, Type) {
  SetSize(20);
}

TVariant TStringField::ReadNative(const void* Buffer) const {
  const char* text = static_cast<const char*>(Buffer);
  // The text ends at the first zero byte, or after DataSize() bytes if there is none, so the read
  // never runs into the next field.
  return TVariant(std::string(text, ::strnlen(text, DataSize())));
}

void TStringField::WriteNative(const TVariant& Value, void* Buffer) const {
  const std::string text = Value.AsString();
  // One byte is kept for the terminator, so DataSize() must be at least 1. Longer text is cut
  // without an error: with a DataSize() of 21, a 30-byte text keeps its first 20 bytes. Bytes
  // after the terminator keep their old content, which ReadNative does not look at.
  const std::size_t room = DataSize() - 1;
  const std::size_t length = std::min(text.size(), room);
  std::memcpy(Buffer, text.data(), length);
  static_cast<char*>(Buffer)[length] = '\0';
}

// Empty text is passed on as a value here, whereas boolean and date fields call Clear() for it.
void TStringField::SetAsString(std::string_view Value) { SetAsVariant(TVariant(Value)); }

TGuidField::TGuidField(TComponent* Owner) : TStringField(Owner, TFieldType::ftGuid) { SetSize(38); }

// ---- integers ----------------------------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* Owner, TFieldType Type) : TField(Owner, Type) {}

// These widths must match what ReadNative loads and WriteNative stores; a type with a new width
// needs a case in all three switches.
std::size_t TIntegerField::DataSize() const {
  switch (DataType()) {
    case TFieldType::ftSmallint: case TFieldType::ftWord: return 2;
    case TFieldType::ftLargeint: return 8;
    default: return 4;
  }
}

// Each type is loaded with its own signedness before widening: the bytes FF FF read as -1 for
// ftSmallint but as 65535 for ftWord.
TVariant TIntegerField::ReadNative(const void* Buffer) const {
  switch (DataType()) {
    case TFieldType::ftSmallint: return TVariant(static_cast<std::int64_t>(LoadUnaligned<std::int16_t>(Buffer)));
    case TFieldType::ftWord: return TVariant(static_cast<std::int64_t>(LoadUnaligned<std::uint16_t>(Buffer)));
    case TFieldType::ftLargeint: return TVariant(LoadUnaligned<std::int64_t>(Buffer));
    default: return TVariant(static_cast<std::int64_t>(LoadUnaligned<std::int32_t>(Buffer)));
  }
}

void TIntegerField::WriteNative(const TVariant& Value, void* Buffer) const {
  const std::int64_t number = Value.AsLargeInt();
  // Runs before the narrowing cast, which would otherwise change the number silently. 40000 is
  // refused by ftSmallint but fits ftWord, and -1 is refused by ftWord. As RangeError does not
  // return, a refused value leaves Buffer untouched.
  const auto check = [&](std::int64_t Min, std::int64_t Max) {
    if (number < Min || number > Max) RangeError(*this, std::to_string(number), Min, Max);
  };
  switch (DataType()) {
    case TFieldType::ftSmallint:
      check(std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max());
      Store(Buffer, static_cast<std::int16_t>(number));
      break;
    case TFieldType::ftWord:
      check(0, std::numeric_limits<std::uint16_t>::max());
      Store(Buffer, static_cast<std::uint16_t>(number));
      break;
    case TFieldType::ftLargeint:
      // No check is needed, since the number already has the full 64-bit width of the field.
      Store(Buffer, number);
      break;
    default:
      check(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
      Store(Buffer, static_cast<std::int32_t>(number));
      break;
  }
}

// ---- booleans ----------------------------------------------------------------------------------

std::string TBooleanField::TrueText() const { return DisplayPart(DisplayValues_, true); }
std::string TBooleanField::FalseText() const { return DisplayPart(DisplayValues_, false); }

TVariant TBooleanField::ReadNative(const void* Buffer) const {
  // Any nonzero 16-bit value reads as true, although WriteNative stores only 0 or 1.
  return TVariant(LoadUnaligned<std::uint16_t>(Buffer) != 0);
}

void TBooleanField::WriteNative(const TVariant& Value, void* Buffer) const {
  Store(Buffer, static_cast<std::uint16_t>(Value.AsBoolean() ? 1 : 0));
}

std::string TBooleanField::FormatValue(const TVariant& Value, bool /*Display*/) const {
  return Value.AsBoolean() ? TrueText() : FalseText();
}

void TBooleanField::RestoreDefaults() {
  TField::RestoreDefaults();
  // Comes after the inherited reset, so the display texts set here are the ones that remain.
  DisplayValues_.assign(kDefaultDisplayValues);
}

void TBooleanField::SetAsString(std::string_view Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  const std::uint32_t locale = DataSet() != nullptr ? DataSet()->TextLocale() : kLocaleUserDefault;
  const auto same = [&](const std::string& Text) {
    // A display part may be empty, as the false text is when there is no ";", and must then match
    // nothing.
    return !Text.empty() && LocaleCompareStr(locale, Text, Value, true) == 0;
  };
  // The fixed words are accepted beside the display texts: with "Yes;No", both "Yes" and "True"
  // set true, and "Maybe" raises an error. The true side is tested first, so it wins if a text
  // matches both.
  if (same(TrueText()) || same("True")) {
    SetAsBoolean(true);
  } else if (same(FalseText()) || same("False")) {
    SetAsBoolean(false);
  } else {
    DatabaseErrorFmt(kInvalidBoolValue, Value, DisplayName());
  }
}

// ---- floats, currency, BCD ---------------------------------------------------------------------

TVariant TFloatField::ReadNative(const void* Buffer) const { return TVariant(LoadUnaligned<double>(Buffer)); }

void TFloatField::WriteNative(const TVariant& Value, void* Buffer) const {
  Store(Buffer, Value.AsFloat());
}

// Display makes no difference here: shown and edited text are the same, without fixed decimals.
std::string TFloatField::FormatValue(const TVariant& Value, bool /*Display*/) const {
  return FloatToText(Value.AsFloat(), SettingsOf(*this).DecimalSeparator);
}

std::string TCurrencyField::FormatValue(const TVariant& Value, bool Display) const {
  const TFormatSettings& settings = SettingsOf(*this);
  // Text for editing carries neither the currency string nor rounding to CurrencyDecimals, so what
  // the user edits is not the shortened display form. For display, 1234.5 with two decimals, ','
  // and "EUR" gives "1234,50 EUR".
  if (!Display) return FloatToText(Value.AsFloat(), settings.DecimalSeparator);
  std::string text = FixedDecimals(Value.AsFloat(), settings.CurrencyDecimals, settings.DecimalSeparator);
  if (!settings.CurrencyString.empty()) text += " " + settings.CurrencyString;
  return text;
}

TBCDField::TBCDField(TComponent* Owner) : TField(Owner, TFieldType::ftBCD) { SetSize(4); }

TVariant TBCDField::ReadNative(const void* Buffer) const {
  // Values pass through Currency in both directions, so that type limits the range and precision a
  // BCD field can exchange.
  return TVariant::FromCurrency(BcdToCurrency(LoadUnaligned<TBcd>(Buffer)));
}

void TBCDField::WriteNative(const TVariant& Value, void* Buffer) const {
  // The whole destination is cleared before the value goes in.
  TBcd bcd{};
  const Currency value = Value.AsCurrency();
  // The conversion is given the field's Size(), which the constructor sets to 4. It fills a local
  // record, so a value that does not fit raises an error before Buffer changes.
  if (!CurrencyToBcd(Size(), bcd, value)) {
    DatabaseErrorFmt(kFieldRangeError, CurrencyToText(value, '.'), DisplayName(),
                     "the field's precision");
  }
  Store(Buffer, bcd);
}

// ---- dates and times ---------------------------------------------------------------------------

std::size_t TDateTimeField::DataSize() const {
  // A date or a time is a 32-bit integer, while a combined value is a double counting
  // milliseconds.
  return DataType() == TFieldType::ftDateTime ? 8 : 4;
}

TVariant TDateTimeField::ReadNative(const void* Buffer) const {
  switch (DataType()) {
    case TFieldType::ftDate:
      // The stored day number counts from another origin than TDateTime, and kDateDelta is the
      // distance between them: a stored kDateDelta + 1 reads as 1.0.
      return TVariant::FromDateTime(static_cast<double>(LoadUnaligned<std::int32_t>(Buffer) - kDateDelta));
    case TFieldType::ftTime:
      // Milliseconds since midnight become a fraction of a day: 43,200,000 of 86,400,000 gives
      // 0.5, which is noon.
      return TVariant::FromDateTime(static_cast<double>(LoadUnaligned<std::int32_t>(Buffer)) / kMSecsPerDay);
    default: {
      TTimeStamp stamp;
      TDateTime value = 0;
      // Stored bytes that form no valid date and time read as Null instead of raising, so such a
      // record can still be read.
      if (!TryMSecsToTimeStamp(LoadUnaligned<double>(Buffer), stamp) || !TryTimeStampToDateTime(stamp, value)) {
        return TVariant::Null();
      }
      return TVariant::FromDateTime(value);
    }
  }
}

void TDateTimeField::WriteNative(const TVariant& Value, void* Buffer) const {
  const TDateTime value = Value.AsDateTime();
  TTimeStamp stamp;
  // Validation comes before any store, so a value out of range raises and leaves Buffer as it was.
  if (!TryDateTimeToTimeStamp(value, stamp)) {
    RaiseConvertError(kInvalidDateTimeMessage, FloatToText(value, '.'));
  }
  // Each type keeps only its own part of the stamp. For 1.75, a date field stores the day and
  // drops the time, and a time field stores 64,800,000 milliseconds and drops the day. Store takes
  // its width from the stamp's members, so Date and Time must remain 32-bit to match DataSize().
  switch (DataType()) {
    case TFieldType::ftDate: Store(Buffer, stamp.Date); break;
    case TFieldType::ftTime: Store(Buffer, stamp.Time); break;
    default: Store(Buffer, TimeStampToMSecs(stamp)); break;
  }
}

std::string TDateTimeField::FormatValue(const TVariant& Value, bool /*Display*/) const {
  const TFormatSettings& settings = SettingsOf(*this);
  TTimeStamp stamp;
  // Formatting gives empty text for a value that cannot be converted, where WriteNative raises an
  // error.
  if (!TryDateTimeToTimeStamp(Value.AsDateTime(), stamp)) return {};
  std::string date;
  std::string time;
  TryFormatDate(stamp.Date, settings.ShortDateFormat, date);
  TryFormatTime(stamp.Time, settings.LongTimeFormat, time);
  switch (DataType()) {
    case TFieldType::ftDate: return date;
    case TFieldType::ftTime: return time;
    // A value at exactly midnight shows the date alone.
    default: return stamp.Time == 0 ? date : date + " " + time;
  }
}

void TDateTimeField::SetAsString(std::string_view Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  // Text is parsed with the same settings that FormatValue uses. A failed parse raises before
  // SetAsDateTime is reached, so the field keeps its previous value.
  const TFormatSettings& settings = SettingsOf(*this);
  TDateTime value = 0;
  switch (DataType()) {
    case TFieldType::ftDate:
      if (!TryStrToDate(Value, settings, value)) RaiseConvertError(kInvalidDateMessage, Value);
      break;
    case TFieldType::ftTime:
      if (!TryStrToTime(Value, settings, value)) RaiseConvertError(kInvalidTimeMessage, Value);
      break;
    default:
      if (!TryStrToDateTime(Value, settings, value)) RaiseConvertError(kInvalidDateTimeMessage, Value);
      break;
  }
  SetAsDateTime(value);
}

// ---- bytes -------------------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* Owner, TFieldType Type) : TField(Owner, Type) { SetSize(16); }

TVariant TBytesField::ReadNative(const void* Buffer) const {
  const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
  // Returns all DataSize() bytes, including any zero padding, because the length originally
  // written is not stored.
  return TVariant(TBytes(bytes, bytes + DataSize()));
}

void TBytesField::WriteNative(const TVariant& Value, void* Buffer) const {
  const TBytes bytes = Value.AsBytes();
  // Clearing first removes the tail of an earlier, longer value. Three bytes written to a 16-byte
  // field are followed by 13 zeros, and input beyond DataSize() is cut without an error.
  std::memset(Buffer, 0, DataSize());
  std::memcpy(Buffer, bytes.data(), std::min(bytes.size(), DataSize()));
}

// ---- factory -----------------------------------------------------------------------------------

std::unique_ptr<TField> NewFieldOfType(TFieldType Type, TComponent* Owner) {
  // Classes that serve several types are given Type, since their behaviour or identity depends on
  // it; the others receive only the owner.
  switch (Type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      return std::make_unique<TStringField>(Owner, Type);
    case TFieldType::ftWideString: return std::make_unique<TWideStringField>(Owner);
    case TFieldType::ftGuid: return std::make_unique<TGuidField>(Owner);
    case TFieldType::ftSmallint: return std::make_unique<TSmallintField>(Owner);
    case TFieldType::ftWord: return std::make_unique<TWordField>(Owner);
    case TFieldType::ftInteger: return std::make_unique<TIntegerField>(Owner);
    case TFieldType::ftAutoInc: return std::make_unique<TAutoIncField>(Owner);
    case TFieldType::ftLargeint: return std::make_unique<TLargeintField>(Owner);
    case TFieldType::ftBoolean: return std::make_unique<TBooleanField>(Owner);
    case TFieldType::ftFloat: return std::make_unique<TFloatField>(Owner);
    case TFieldType::ftCurrency: return std::make_unique<TCurrencyField>(Owner);
    case TFieldType::ftBCD: return std::make_unique<TBCDField>(Owner);
    case TFieldType::ftDate: return std::make_unique<TDateField>(Owner);
    case TFieldType::ftTime: return std::make_unique<TTimeField>(Owner);
    case TFieldType::ftDateTime: return std::make_unique<TDateTimeField>(Owner);
    case TFieldType::ftBytes: return std::make_unique<TBytesField>(Owner);
    case TFieldType::ftVarBytes: return std::make_unique<TVarBytesField>(Owner);
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftOraClob:
      return std::make_unique<TMemoField>(Owner, Type);
    case TFieldType::ftGraphic: return std::make_unique<TGraphicField>(Owner);
    case TFieldType::ftBlob:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
      return std::make_unique<TBlobField>(Owner, Type);
    default:
      // An unsupported type gives null instead of an error, so the caller must check the result
      // before using it.
      return nullptr;
  }
}

}  // namespace orvane
