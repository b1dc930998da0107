// Format settings: the date, time, number and currency conventions by which
// texts convert to and from values.
//
// Every conversion between locale-dependent texts and values takes one of these
// records explicitly; nothing in the engine reads or switches process-wide
// format state, so concurrent sessions converting under different table locales
// never see each other's settings.  DefaultFormatSettings() is the engine's own
// fixed convention (the "ANSI Standard" locale): ISO dates, "." as the decimal
// separator, 24-hour times, English names.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvane {

struct TFormatSettings {
  std::string CurrencyString;
  std::int32_t CurrencyFormat = 0;
  std::int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  // Two-digit years are placed in the century that starts this many years
  // before the current year; 0 places them in the current century.
  std::int32_t TwoDigitYearCenturyWindow = 50;
};

// The engine's name for the record of one locale's settings.
using TEngineFormatSettings = TFormatSettings;

// The engine's fixed default settings (immutable, safe from any thread).
const TFormatSettings& DefaultFormatSettings();

}  // namespace orvane
