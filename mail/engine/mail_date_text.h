// Dates of the mail engine: date-time values (days since 1899-12-30, the
// fraction the time of day, local time) and their text.
#pragma once

#include <QString>

namespace vl {

// "yyyy-mm-dd hh:nn:ss", the program's short date and long time; for days
// before 1899-12-30 the fraction still counts forward from midnight.  Values
// outside the years 1..9999 give empty text.
QString DateTimeText(double dateTime);

// The current local date and time as a date-time value.
double CurrentDateTime();

}  // namespace vl
