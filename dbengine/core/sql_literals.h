// SQL literal texts of values: how the engine writes dates, times, timestamps,
// booleans, floats and currency values into SQL and reads them back.
//
// The forms never depend on regional settings:
//   date       yyyy-mm-dd (year zero-padded to at least 4 digits: 0024-03-07)
//   time       hh:mm[:ss[.z]]  24-hour with Format 1; with any other Format
//              12-hour ("12:10 AM", "12:00 PM").  Seconds are written when the
//              seconds or the milliseconds are not 0; milliseconds, when not 0,
//              follow a "." as a whole number without padding (30 ms: ".30"),
//              which is how the reader takes them (".5" is 5 ms).
//   timestamp  date, a blank, time
//   boolean    True / False (read in any case)
//   float      general format, 15 significant digits, "." ("1.5", "1E20")
//   currency   at most four decimals, "." ("-12.5")
// Date-time values are TDateTime (calendar.h).  The readers throw EConvertError
// (conversion_error.h) naming the text; the IsValidSql* tests catch it.  The
// writers throw EConvertError for a date-time outside years 1..9999 (or NaN).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/calendar.h"
#include "dbengine/core/number_routines.h"

namespace orvane {

inline constexpr int kSqlTimeFormat24 = 1;

std::string SqlDateToStr(TDateTime Date);
std::string SqlTimeToStr(int Format, TDateTime Time);
std::string SqlDateTimeToStr(int Format, TDateTime DateTime);
std::string BoolToSqlStr(bool B);
std::string SqlFloatToStr(double Value);
std::string SqlCurrToStr(Currency Value);

// Year "-" month "-" day, each an integer (no two-digit year expansion).
TDateTime SqlStrToDate(std::string_view S);
// Optional AM/PM anywhere (the first "AM" wins, else the first "PM"; any
// case), then hours ":" minutes [":" seconds ["." milliseconds]].
TDateTime SqlStrToTime(std::string_view S);
// Date, a blank, time; without a blank a text holding ":" is a time on day 0
// and any other text a date.
TDateTime SqlStrToDateTime(std::string_view S);
bool SqlStrToBool(std::string_view S);
double SqlStrToFloat(std::string_view S);
Currency SqlStrToCurr(std::string_view S);

bool IsValidSqlBool(std::string_view S);
bool IsValidSqlFloat(std::string_view S);
bool IsValidSqlCurrency(std::string_view S);
bool IsValidSqlDate(std::string_view S);
bool IsValidSqlTime(std::string_view S);
bool IsValidSqlDateTime(std::string_view S);

}  // namespace orvane
