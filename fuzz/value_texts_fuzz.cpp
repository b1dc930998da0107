// Fuzzes the readers of value texts that come from outside (SQL literals,
// imported dates, times and numbers) and checks that every text they accept
// writes back to a text that reads as the same value.
//
// Input: the first byte selects the date format, the second the time format;
// the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/date_time_text.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/native_text_conversion.h"
#include "dbengine/core/number_text.h"
#include "dbengine/core/sql_literals.h"

using namespace orvane;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

TTimeStamp StampOf(TDateTime value) {
  TTimeStamp stamp;
  Check(TryDateTimeToTimeStamp(value, stamp));
  return stamp;
}

void SqlLiterals(std::string_view text) {
  try {
    const TTimeStamp date = StampOf(SqlStrToDate(text));
    Check(StampOf(SqlStrToDate(SqlDateToStr(SqlStrToDate(text)))).Date == date.Date);
  } catch (const EConvertError&) {
  }
  try {
    const TDateTime time = SqlStrToTime(text);
    Check(StampOf(SqlStrToTime(SqlTimeToStr(1, time))).Time == StampOf(time).Time);
    Check(StampOf(SqlStrToTime(SqlTimeToStr(0, time))).Time == StampOf(time).Time);
  } catch (const EConvertError&) {
  }
  try {
    const TDateTime value = SqlStrToDateTime(text);
    const TTimeStamp a = StampOf(value), b = StampOf(SqlStrToDateTime(SqlDateTimeToStr(1, value)));
    Check(a.Date == b.Date && a.Time == b.Time);
  } catch (const EConvertError&) {
  }
  double number = 0;
  if (TryTextToFloat(text, '.', number)) {
    double back = 0;
    Check(TryTextToFloat(FloatToText(number, '.'), '.', back));
    Check(FloatToText(back, '.') == FloatToText(number, '.'));
  }
  // Every float written reads back, the non-finite ones included.
  if (TryTextToAnyFloat(text, '.', number)) {
    double back = 0;
    Check(TryTextToAnyFloat(FloatToText(number, '.'), '.', back));
    Check(FloatToText(back, '.') == FloatToText(number, '.'));
  }
  Currency currency = 0;
  if (TryTextToCurrency(text, ',', currency)) {
    Currency back = 0;
    Check(TryTextToCurrency(CurrencyToText(currency, ','), ',', back) && back == currency);
  }
  for (TDataType type : {dtDate, dtTime, dtTimeStamp, dtInteger, dtBcd, dtWord, dtBoolean})
    IsValidValueText(text, type);
}

void Formats(std::string_view text, std::string_view dateFormat, std::string_view timeFormat) {
  const TFormatSettings& settings = DefaultFormatSettings();
  try {
    const TDateTime value = ParseDateTimeWithFormats(text, dateFormat, timeFormat, settings);
    const TTimeStamp stamp = StampOf(value);
    std::string date, time;
    Check(TryFormatDate(stamp.Date, dateFormat, date) && TryFormatTime(stamp.Time, timeFormat, time));
    const TTimeStamp back = StampOf(ParseDateTimeWithFormats(date + " " + time, dateFormat, timeFormat, settings));
    // Formats without a separator cannot split their fields again; two-digit
    // years may move by the century window.
    if (timeFormat != "hhmm") Check(back.Time == stamp.Time);
    if (dateFormat.find("yyyy") != std::string_view::npos && dateFormat != "yyyymmdd")
      Check(back.Date == stamp.Date);
  } catch (const EConvertError&) {
  }
  TDateTime value = 0;
  TryStrToDateTime(text, settings, value);
  // The in-place converters never read or write outside the buffer.
  for (TDataType type : {dtDate, dtTime, dtTimeStamp, dtFloat, dtBcd}) {
    std::string buffer(text.substr(0, 40));
    buffer.resize(40, '\0');
    LocaleStrToNative(buffer.data(), buffer.size(), type, dateFormat, timeFormat, settings);
    NativeToLocaleStr(buffer.data(), buffer.size(), type, dateFormat, timeFormat);
    NumStrToNative(buffer.data(), buffer.size(), type, 2, ',');
    NativeToNumStr(buffer.data(), buffer.size(), type, ',');
    SqlStrToNative(buffer.data(), buffer.size(), type);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2 || Size > 300) return 0;
  static const char* const kDateFormats[] = {"yyyy-mm-dd", "dd.mm.yyyy", "m/d/yy", "d.m.y", "yyyymmdd", ""};
  static const char* const kTimeFormats[] = {"hh:mm:ss.zzz", "hh:mm ampm", "h.m", "hh:mm am/pm", "hhmm", ""};
  const std::string_view dateFormat = kDateFormats[Data[0] % 6];
  const std::string_view timeFormat = kTimeFormats[Data[1] % 6];
  const std::string_view text(reinterpret_cast<const char*>(Data + 2), Size - 2);
  SqlLiterals(text);
  Formats(text, dateFormat, timeFormat);
  return 0;
}
