/*
 * Converts field values between text and their stored binary form inside one caller-supplied
 * buffer, which holds the input on entry and the result on return. Input is therefore copied or
 * loaded out of the buffer before anything is written back. Date and time types go through
 * TextToDateTime or NativeToLocaleStr, floats and BCD through NumStrToNative and NativeToNumStr. A
 * type that a routine does not handle is left untouched and reported as true. The last four
 * functions convert single numbers and use no buffer.
 */
#include "dbengine/core/native_text_conversion.h"

#include <cmath>
#include <cstring>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/core/date_time_text.h"
#include "dbengine/core/number_text.h"
#include "dbengine/core/sql_literals.h"
#include "dbengine/core/unaligned_load.h"

namespace orvane {
namespace {

constexpr std::size_t kMaxText = 255;

// The bytes the stored form of DataType takes; 0 for types left alone.
std::size_t DateTimeValueSize(TDataType DataType) {
  // Dates and times are stored as 32-bit integers, a timestamp as one 8-byte count of
  // milliseconds. The 0 tells callers to leave the buffer alone.
  switch (DataType) {
    case dtDate: case dtTime: return 4;
    case dtTimeStamp: return 8;
    default: return 0;
  }
}

// The text in Buffer: up to its terminator, at most 255 characters; false when
// no terminator lies within the first 256 bytes of the buffer.
bool ReadText(const char* Buffer, std::size_t BufferSize, std::string& Text) {
  // The search stops at the buffer's end or after 256 bytes, whichever comes first: 12 bytes for a
  // 12-byte buffer, 256 for one of 1,000.
  const std::size_t limit = BufferSize < kMaxText + 1 ? BufferSize : kMaxText + 1;
  const void* end = std::memchr(Buffer, 0, limit);
  if (end == nullptr) return false;
  Text.assign(Buffer, static_cast<const char*>(end));
  return true;
}

// Copies bytes because Buffer may not be aligned for T. The caller must have checked that
// sizeof(T) bytes fit.
template <class T>
void Store(char* Buffer, const T& Value) {
  std::memcpy(Buffer, &Value, sizeof Value);
}

// Writes a date-time value in the stored form of DataType; false when it has
// no such form (outside the calendar).
bool StoreDateTime(char* Buffer, TDataType DataType, TDateTime Value) {
  TTimeStamp stamp;
  // Returns before any store, so a value outside the calendar leaves the buffer as it was.
  if (!TryDateTimeToTimeStamp(Value, stamp)) return false;
  switch (DataType) {
    case dtDate: Store(Buffer, stamp.Date); break;
    case dtTime: Store(Buffer, stamp.Time); break;
    default: Store(Buffer, TimeStampToMSecs(stamp)); break;
  }
  return true;
}

// Goes through the same conversion as real values, so the empty value is the stored form of
// date-time 0.0 and not simply zero bytes.
void StoreEmptyDateTime(char* Buffer, TDataType DataType) { StoreDateTime(Buffer, DataType, 0.0); }

// Shared by the SQL and locale routines, which differ only in the parser. A buffer too small for
// the stored form is left as it is; any later failure replaces the text with the empty value, so a
// caller that ignores the false result does not find text bytes where a date is expected.
template <class Parser>
bool TextToDateTime(char* Buffer, std::size_t BufferSize, TDataType DataType, Parser parse) {
  const std::size_t valueSize = DateTimeValueSize(DataType);
  if (valueSize == 0) return true;
  if (BufferSize < valueSize) return false;
  std::string text;
  bool ok = ReadText(Buffer, BufferSize, text);
  TDateTime value = 0;
  if (ok) {
    try {
      // Parsers report bad text by throwing EConvertError, which becomes a false result here;
      // other exceptions pass through.
      value = parse(text);
    } catch (const EConvertError&) {
      ok = false;
    }
  }
  if (ok && StoreDateTime(Buffer, DataType, value)) return true;
  StoreEmptyDateTime(Buffer, DataType);
  return false;
}

// The terminator needs room too: "12.5" takes 5 bytes. Text that does not fit is not cut short;
// the buffer gets an empty string and the result is false, as when Ok is false.
bool WriteText(char* Buffer, std::size_t BufferSize, bool Ok, const std::string& Text) {
  if (Ok && Text.size() + 1 <= BufferSize) {
    std::memcpy(Buffer, Text.c_str(), Text.size() + 1);
    return true;
  }
  if (BufferSize > 0) Buffer[0] = 0;
  return false;
}

}  // namespace

// The default case is dtTimeStamp alone, since TextToDateTime returns before calling the parser
// for types without a date-time form.
bool SqlStrToNative(char* Buffer, std::size_t BufferSize, TDataType DataType) {
  return TextToDateTime(Buffer, BufferSize, DataType, [DataType](const std::string& text) {
    switch (DataType) {
      case dtDate: return SqlStrToDate(text);
      case dtTime: return SqlStrToTime(text);
      default: return SqlStrToDateTime(text);
    }
  });
}

bool LocaleStrToNative(char* Buffer, std::size_t BufferSize, TDataType DataType,
                       std::string_view DateFormat, std::string_view TimeFormat,
                       const TFormatSettings& Settings) {
  return TextToDateTime(Buffer, BufferSize, DataType, [&](const std::string& text) {
    switch (DataType) {
      case dtDate: return ParseDateWithFormat(text, DateFormat, Settings);
      case dtTime: return ParseTimeWithFormat(text, TimeFormat);
      default: return ParseDateTimeWithFormats(text, DateFormat, TimeFormat, Settings);
    }
  });
}

bool NumStrToNative(char* Buffer, std::size_t BufferSize, TDataType DataType, int Scale,
                    char DecimalSeparator) {
  if (DataType == dtFloat) {
    if (BufferSize < sizeof(double)) return false;
    std::string text;
    double value = 0;
    const bool ok = ReadText(Buffer, BufferSize, text) && TryTextToAnyFloat(text, DecimalSeparator, value);
    // Unreadable text still leaves a valid double, 0.0, in place of the characters.
    Store(Buffer, ok ? value : 0.0);
    return ok;
  }
  if (DataType == dtBcd) {
    if (BufferSize < sizeof(TBcd)) return false;
    std::string text;
    Currency value = 0;
    TBcd bcd;
    const bool ok = ReadText(Buffer, BufferSize, text) &&
                    TryTextToCurrency(text, DecimalSeparator, value) &&
                    CurrencyToBcd(Scale, bcd, value);
    // After a failure the field becomes zero at the requested scale. If even zero cannot be
    // converted at that Scale, a default TBcd is stored, so bcd has a defined value either way.
    if (!ok && !CurrencyToBcd(Scale, bcd, 0)) bcd = TBcd{};
    Store(Buffer, bcd);
    return ok;
  }
  return true;
}

// BufferSize must allow for the text, which is usually longer than the value: a date takes 4 bytes
// stored, but 11 as "31.01.2024" with its terminator.
bool NativeToLocaleStr(char* Buffer, std::size_t BufferSize, TDataType DataType,
                       std::string_view DateFormat, std::string_view TimeFormat) {
  const std::size_t valueSize = DateTimeValueSize(DataType);
  if (valueSize == 0) return true;
  if (BufferSize < valueSize) return WriteText(Buffer, BufferSize, false, {});
  std::string text;
  bool ok = false;
  switch (DataType) {
    case dtDate:
      ok = TryFormatDate(LoadUnaligned<std::int32_t>(Buffer), DateFormat, text);
      break;
    case dtTime:
      ok = TryFormatTime(LoadUnaligned<std::int32_t>(Buffer), TimeFormat, text);
      break;
    default: {
      TTimeStamp stamp;
      std::string timeText;
      ok = TryMSecsToTimeStamp(LoadUnaligned<double>(Buffer), stamp) &&
           TryFormatDate(stamp.Date, DateFormat, text) &&
           TryFormatTime(stamp.Time, TimeFormat, timeText);
      // Runs even when a part failed to format; WriteText then ignores the text because ok is
      // false. On success the parts join as "31.01.2024 08:30:00".
      text += " " + timeText;
      break;
    }
  }
  return WriteText(Buffer, BufferSize, ok, text);
}

bool NativeToNumStr(char* Buffer, std::size_t BufferSize, TDataType DataType,
                    char DecimalSeparator) {
  if (DataType == dtFloat) {
    if (BufferSize < sizeof(double)) return WriteText(Buffer, BufferSize, false, {});
    // The value is loaded and formatted into its own string before WriteText starts to overwrite
    // the same bytes.
    return WriteText(Buffer, BufferSize, true,
                     FloatToStrWithSeparator(DecimalSeparator, LoadUnaligned<double>(Buffer)));
  }
  if (DataType == dtBcd) {
    if (BufferSize < sizeof(TBcd)) return WriteText(Buffer, BufferSize, false, {});
    Currency value = 0;
    const bool ok = BcdToCurrency(LoadUnaligned<TBcd>(Buffer), value);
    return WriteText(Buffer, BufferSize, ok, ok ? CurrToStrWithSeparator(DecimalSeparator, value) : "");
  }
  return true;
}

// For callers that want an exception instead of a flag: the same parser as NumStrToNative uses,
// with the rejected text passed on to the error.
double ParseFloatWithSeparator(std::string_view S, char Separator) {
  double value = 0;
  if (!TryTextToAnyFloat(S, Separator, value)) RaiseConvertError(kInvalidFloatMessage, S);
  return value;
}

Currency ParseCurrWithSeparator(std::string_view S, char Separator) {
  Currency value = 0;
  if (!TryTextToCurrency(S, Separator, value)) RaiseConvertError(kInvalidFloatMessage, S);
  return value;
}

// Separator comes first here but second in FloatToText; CurrToStrWithSeparator swaps the two in
// the same way.
std::string FloatToStrWithSeparator(char Separator, double Value) {
  return FloatToText(Value, Separator);
}

std::string CurrToStrWithSeparator(char Separator, Currency Value) {
  return CurrencyToText(Value, Separator);
}

}  // namespace orvane
