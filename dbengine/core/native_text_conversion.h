// Conversions between texts and the stored forms of dates, times, timestamps,
// floats and BCD values, done in place in a caller's value buffer.
//
// The text->value routines read a zero-terminated text of at most 255
// characters from Buffer and write the value's stored form (field_types.h)
// over it; the value->text routines read the stored form and write the text,
// zero-terminated, over it.  BufferSize is the buffer's size in bytes: nothing
// outside it is read or written.
//
// Results: true on success.  Types a routine does not convert are left alone
// with true.  A text that does not convert stores the empty value (the date-time
// 0, that is 1899-12-30 00:00, for dates, times and timestamps; 0 for floats
// and BCD) and gives false; a value that does not format leaves an empty text
// and gives false.  A buffer too small for the stored form (4, 8 or 34 bytes)
// or for the text is left untouched (emptied for texts) and gives false.
// Nothing is thrown.
//
// Number texts use the caller's decimal separator only (no thousands
// separators); number and literal conversions never consult process state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dbengine/core/field_types.h"
#include "dbengine/core/format_settings.h"
#include "dbengine/core/number_routines.h"

namespace orvane {

// Dates, times and timestamps from SQL literals (sql_literals.h).
bool SqlStrToNative(char* Buffer, std::size_t BufferSize, TDataType DataType);

// Dates, times and timestamps from texts in the given formats (date_time_text.h);
// Settings supplies the two-digit-year window.
bool LocaleStrToNative(char* Buffer, std::size_t BufferSize, TDataType DataType,
                       std::string_view DateFormat, std::string_view TimeFormat,
                       const TFormatSettings& Settings);

// Floats (also money) and BCD values (with Scale decimals) from number texts
// written with DecimalSeparator; a float also from "NAN", "INF" and "-INF".
bool NumStrToNative(char* Buffer, std::size_t BufferSize, TDataType DataType, int Scale,
                    char DecimalSeparator);

// Dates, times and timestamps to texts in the given formats; a timestamp is
// written as its date, a blank and its time.
bool NativeToLocaleStr(char* Buffer, std::size_t BufferSize, TDataType DataType,
                       std::string_view DateFormat, std::string_view TimeFormat);

// Floats and BCD values to number texts written with DecimalSeparator.
bool NativeToNumStr(char* Buffer, std::size_t BufferSize, TDataType DataType,
                    char DecimalSeparator);

// Numbers written with a caller's decimal separator.  The readers throw
// EConvertError "'<text>' is not a valid floating point value"; a float
// reads back from every text the writer gives, "NAN", "INF" and "-INF"
// included.
double ParseFloatWithSeparator(std::string_view S, char Separator);
Currency ParseCurrWithSeparator(std::string_view S, char Separator);
std::string FloatToStrWithSeparator(char Separator, double Value);
std::string CurrToStrWithSeparator(char Separator, Currency Value);

}  // namespace orvane
