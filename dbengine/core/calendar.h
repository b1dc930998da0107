// Calendar arithmetic of the engine's date and time forms.
//
// Three forms are used:
//  - a day number: 1 is 1 January of year 1 (proleptic Gregorian calendar),
//    valid from 1 (0001-01-01) to 3652059 (9999-12-31); the stored form of dates;
//  - milliseconds since midnight, 0 to 86,399,999; the stored form of times;
//  - TDateTime: days since 30 December 1899 as a double, the fraction being the
//    time of day (for days before 1899-12-30 the fraction still counts forward
//    from midnight: -1.25 is 29 December 1899, 06:00).
// TTimeStamp pairs a day number with the milliseconds of the day; timestamps are
// stored as Date x 86,400,000 + Time milliseconds (TimeStampToMSecs).
// The Try* routines answer false for values outside these ranges and never throw.
#pragma once

#include <cstdint>

namespace orvane {

using TDateTime = double;

inline constexpr std::int32_t kDateDelta = 693594;  // day number of 1899-12-30
inline constexpr std::int32_t kMaxDayNumber = 3652059;  // 9999-12-31
inline constexpr std::int32_t kMSecsPerDay = 86400000;
inline constexpr std::int32_t kMSecsPerHour = 3600000;
inline constexpr std::int32_t kMSecsPerMinute = 60000;
inline constexpr std::int32_t kMSecsPerSecond = 1000;

struct TTimeStamp {
  std::int32_t Time = 0;  // milliseconds since midnight
  std::int32_t Date = 0;  // day number
};

bool IsLeapYear(int Year);
// 28..31; 0 for a month outside 1..12.
int DaysInMonth(int Year, int Month);

// Year 1..9999, month 1..12, day valid in that month.
bool TryEncodeDate(int Year, int Month, int Day, std::int32_t& DayNumber);
// DayNumber must be 1..kMaxDayNumber; false otherwise (outputs untouched).
bool TryDecodeDate(std::int32_t DayNumber, int& Year, int& Month, int& Day);

// Hour 0..23, minute and second 0..59, milliseconds 0..999.
bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, std::int32_t& MSecs);
// MSecs must be 0..kMSecsPerDay-1.
bool TryDecodeTime(std::int32_t MSecs, int& Hour, int& Minute, int& Second, int& MSec);

// 1 for Sunday up to 7 for Saturday.
int DayOfWeekSundayFirst(std::int32_t DayNumber);

// The time stamp of a date-time: the time of day rounded to whole milliseconds.
// False for NaN, infinities and values outside years 1..9999.
bool TryDateTimeToTimeStamp(TDateTime DateTime, TTimeStamp& Stamp);
// Stamp.Date must be a valid day number and Stamp.Time within a day.
bool TryTimeStampToDateTime(const TTimeStamp& Stamp, TDateTime& DateTime);

double TimeStampToMSecs(const TTimeStamp& Stamp);
// Splits milliseconds since 0001-01-01 minus one day (Date x 86,400,000 + Time)
// into a time stamp, rounding to whole milliseconds; false when the result is
// not a valid date or MSecs is not finite.
bool TryMSecsToTimeStamp(double MSecs, TTimeStamp& Stamp);

// Whole date-times from parts; false when a part is out of range.
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                       int MSec, TDateTime& DateTime);

// A date (whole days) and a time of day (a fraction of a day) as one date-time;
// for dates before 1899-12-30 the fraction still counts forward from midnight.
TDateTime CombineDateAndTime(TDateTime Date, TDateTime Time);

// The local date and time now.
TDateTime Now();
// Today's local date (time 00:00).
TDateTime Today();

}  // namespace orvane
