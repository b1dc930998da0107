// Date-time values of the application and Qt's dates and times.
//
// A date-time value counts days since 30 December 1899 as a double, the
// fraction being the time of day (for days before 1899-12-30 the fraction
// still counts forward from midnight: -1.25 is 29 December 1899, 06:00).
// Local values are wall-clock times of the system's time zone (the TZ
// variable, else the system's setting); their conversions use the zone's
// real offset at that moment, daylight saving included.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace vl {

// The day of the value; invalid for a value that is not finite or lies
// outside the years 1..9999.
QDate DateOfValue(double value);
// The time of day of the value, rounded to whole milliseconds (at most
// 23:59:59.999); invalid where DateOfValue is.
QTime TimeOfValue(double value);
// The value of a day and a time of day (an invalid time counts as midnight).
double ValueOf(const QDate& date, const QTime& time = QTime(0, 0));

// The value as a QDateTime of the given time spec (Qt::LocalTime or Qt::UTC).
QDateTime DateTimeOfValue(double value, Qt::TimeSpec spec);
// The wall-clock value of a QDateTime in its own time spec.
double ValueOfDateTime(const QDateTime& dateTime);

// A local value as UTC and back, with the offset in force at that moment.
// A value outside the supported range comes back unchanged.
double LocalValueToUTC(double local);
double UTCValueToLocal(double utc);

}  // namespace vl
