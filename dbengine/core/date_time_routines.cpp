/*
 * Works out weekdays, week numbers and the parts of a millisecond interval with integer
 * arithmetic. The week functions rest on the day number of 1 January and on the Monday that begins
 * week 1; a date is placed against three such Mondays. The interval functions form a chain in
 * which a smaller part is what remains once the larger ones are taken away.
 */
#include "dbengine/core/date_time_routines.h"

#include <cmath>

#include "dbengine/core/calendar.h"

namespace orvane {
namespace {

// Day number of 1 January of Year by the leap-year count; also valid for the
// years 0 and 10000 that week arithmetic at the ends of the calendar touches.
std::int32_t NewYearDay(int Year) {
  const std::int64_t y = static_cast<std::int64_t>(Year) - 1;
  // floor divisions so that year 0 (y = -1) works too
  auto floorDiv = [](std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // Year 1 gives y = 0 and day 1; year 0 gives y = -1 and -365 - 1 + 1 - 1 + 1 = -365, 366 days
  // earlier.
  return static_cast<std::int32_t>(y * 365 + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + 1);
}

int YearOf(std::int32_t Date) {
  int year = 0, month = 0, day = 0;
  if (TryDecodeDate(Date, year, month, day)) return year;
  return Date < 1 ? 0 : 10000;
}

}  // namespace

// The second modulo lifts negative remainders: day 0 gives 6 + 1 = 7, a Sunday.
int IsoDayOfWeek(std::int32_t Date) {
  // Day number 1 was a Monday.
  return static_cast<int>(((static_cast<std::int64_t>(Date) - 1) % 7 + 7) % 7) + 1;
}

int DayOfYear(std::int32_t Date) { return Date - NewYearDay(YearOf(Date)) + 1; }

std::int32_t IsoWeekOneStart(int Year) {
  const std::int32_t newYear = NewYearDay(Year);
  const int offset = (8 - IsoDayOfWeek(newYear)) % 7;  // days to the first Monday
  const std::int32_t firstMonday = newYear + offset;
  // A new year on Friday has offset 3 and starts on 4 January; on Thursday the offset is 4, so
  // week 1 starts on 29 December.
  return offset <= 3 ? firstMonday : firstMonday - 7;
}

int IsoWeekNumber(std::int32_t Date) {
  const int year = YearOf(Date);
  const std::int32_t start = IsoWeekOneStart(year);
  const std::int32_t startBefore = IsoWeekOneStart(year - 1);
  const std::int32_t startAfter = IsoWeekOneStart(year + 1);
  std::int32_t n = 0;
  // 1 January 2021 lies before its year's start of 4 January, so it counts from 30 December 2019:
  // n = 369, which gives week 53.
  if (Date >= startAfter)
    n = Date - startAfter + 1;
  else if (Date >= start)
    n = Date - start + 1;
  else
    n = Date - startBefore + 1;
  return n % 7 == 0 ? n / 7 : n / 7 + 1;
}

std::int64_t YearsFromMSecs(std::int64_t MSecs) { return MSecs / kMSecsPerYear; }

std::int64_t DaysFromMSecs(std::int64_t MSecs) {
  return (MSecs - YearsFromMSecs(MSecs) * kMSecsPerYear) / kMSecsPerDay;
}

std::int64_t HoursFromMSecs(std::int64_t MSecs) {
  return (MSecs - YearsFromMSecs(MSecs) * kMSecsPerYear - DaysFromMSecs(MSecs) * kMSecsPerDay) /
         kMSecsPerHour;
}

std::int64_t MinutesFromMSecs(std::int64_t MSecs) {
  return (MSecs - YearsFromMSecs(MSecs) * kMSecsPerYear - DaysFromMSecs(MSecs) * kMSecsPerDay -
          HoursFromMSecs(MSecs) * kMSecsPerHour) /
         kMSecsPerMinute;
}

std::int64_t SecondsFromMSecs(std::int64_t MSecs) {
  return (MSecs - YearsFromMSecs(MSecs) * kMSecsPerYear - DaysFromMSecs(MSecs) * kMSecsPerDay -
          HoursFromMSecs(MSecs) * kMSecsPerHour - MinutesFromMSecs(MSecs) * kMSecsPerMinute) /
         kMSecsPerSecond;
}

std::int64_t MSecsFromMSecs(std::int64_t MSecs) {
  return MSecs - YearsFromMSecs(MSecs) * kMSecsPerYear - DaysFromMSecs(MSecs) * kMSecsPerDay -
         HoursFromMSecs(MSecs) * kMSecsPerHour - MinutesFromMSecs(MSecs) * kMSecsPerMinute -
         SecondsFromMSecs(MSecs) * kMSecsPerSecond;
}

int CurrentYear() {
  TTimeStamp stamp;
  int year = 0, month = 0, day = 0;
  if (TryDateTimeToTimeStamp(Today(), stamp) && TryDecodeDate(stamp.Date, year, month, day))
    return year;
  return 0;
}

}  // namespace orvane
