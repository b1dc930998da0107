/*
 * Converts between civil dates, times of day, day numbers, TTimeStamp pairs and TDateTime doubles.
 * Dates are worked out in years that start in March, which turns leap days into plain integer
 * arithmetic. Date-times pass through TTimeStamp, whose integer milliseconds settle the rounding.
 * The Try routines write their outputs only once the checks have passed, so a caller's variables
 * keep their values on failure.
 */
#include "dbengine/core/calendar.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace orvane {
namespace {

// Days from 0001-01-01 (day number 1) to the civil date, by the era method:
// a 400-year era has 146097 days, counted from 1 March so that the leap day
// ends the year.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last two months of the year before, because the year starts
  // in March here.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * n + 2) / 5 is the number of days before the nth month after March: 31 for April (n =
  // 1), 61 for May (n = 2).
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe);  // 0 is 0000-03-01
}

// 0000-03-01 is era day 0; 0001-01-01 is 306 days later.
constexpr std::int64_t kDayOneOffset = 306;

}  // namespace

bool IsLeapYear(int Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(int Year, int Month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, std::int32_t& DayNumber) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month))
    return false;
  // For 0001-01-01 the shifted year is 0 and the day of the era 306, so the result is 306 - 306 +
  // 1 = 1.
  DayNumber = static_cast<std::int32_t>(
      DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) -
      kDayOneOffset + 1);
  return true;
}

bool TryDecodeDate(std::int32_t DayNumber, int& Year, int& Month, int& Day) {
  if (DayNumber < 1 || DayNumber > kMaxDayNumber) return false;
  const std::int64_t z = static_cast<std::int64_t>(DayNumber) - 1 + kDayOneOffset;
  const std::int64_t era = z / 146097;  // z >= 0 here
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. On the last day of an era they
  // give 146096 - 100 + 4 - 1 = 145999, hence year 399; without the last term it would be year
  // 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of DaysFromCivil: day 30 gives 152 / 153 = 0 (March), day 31 gives
  // 157 / 153 = 1 (April).
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  Year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
  Month = static_cast<int>(m);
  Day = static_cast<int>(d);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, std::int32_t& MSecs) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
      MSec < 0 || MSec > 999)
    return false;
  MSecs = Hour * kMSecsPerHour + Minute * kMSecsPerMinute + Second * kMSecsPerSecond + MSec;
  return true;
}

bool TryDecodeTime(std::int32_t MSecs, int& Hour, int& Minute, int& Second, int& MSec) {
  if (MSecs < 0 || MSecs >= kMSecsPerDay) return false;
  Hour = MSecs / kMSecsPerHour;
  Minute = MSecs / kMSecsPerMinute % 60;
  Second = MSecs / kMSecsPerSecond % 60;
  MSec = MSecs % kMSecsPerSecond;
  return true;
}

// The remainder takes the sign of DayNumber, so 7 is added and reduced again to keep numbers below
// 1 in range: -1 gives 6 + 1 = 7, Saturday.
int DayOfWeekSundayFirst(std::int32_t DayNumber) {
  // Day number 1 (0001-01-01) was a Monday.
  return static_cast<int>((static_cast<std::int64_t>(DayNumber) % 7 + 7) % 7) + 1;
}

// Rounds before splitting, so that a time just short of midnight carries into the next day instead
// of giving a Time of 86,400,000. For -1.25 the total is -108,000,000: the quotient toward zero is
// -1 and the remainder, made positive, is 21,600,000, which is 06:00.
bool TryDateTimeToTimeStamp(TDateTime DateTime, TTimeStamp& Stamp) {
  if (!std::isfinite(DateTime)) return false;
  const double total = std::round(DateTime * kMSecsPerDay);
  // Keep the multiplication inside the 64-bit range before converting.
  if (std::fabs(total) > 1e15) return false;
  const auto ms = static_cast<std::int64_t>(total);
  const std::int64_t days = ms / kMSecsPerDay;  // toward zero
  const std::int64_t date = kDateDelta + days;
  const std::int64_t time = (ms < 0 ? -ms : ms) % kMSecsPerDay;
  if (date < 1 || date > kMaxDayNumber) return false;
  Stamp.Date = static_cast<std::int32_t>(date);
  Stamp.Time = static_cast<std::int32_t>(time);
  return true;
}

bool TryTimeStampToDateTime(const TTimeStamp& Stamp, TDateTime& DateTime) {
  if (Stamp.Date < 1 || Stamp.Date > kMaxDayNumber || Stamp.Time < 0 ||
      Stamp.Time >= kMSecsPerDay)
    return false;
  const double days = static_cast<double>(Stamp.Date - kDateDelta);
  const double fraction = static_cast<double>(Stamp.Time) / kMSecsPerDay;
  // Before 1899-12-30 the fraction moves the value away from zero: day offset -1 at 06:00 gives -1
  // - 0.25 = -1.25.
  DateTime = days < 0 ? days - fraction : days + fraction;
  return true;
}

double TimeStampToMSecs(const TTimeStamp& Stamp) {
  return static_cast<double>(Stamp.Date) * kMSecsPerDay + Stamp.Time;
}

// Day numbers start at 1, so a value that rounds to less than 86,400,000 is refused even though it
// is not negative.
bool TryMSecsToTimeStamp(double MSecs, TTimeStamp& Stamp) {
  if (!std::isfinite(MSecs) || MSecs < 0 || MSecs > 1e15) return false;
  const auto ms = static_cast<std::int64_t>(std::round(MSecs));
  const std::int64_t date = ms / kMSecsPerDay;
  if (date < 1 || date > kMaxDayNumber) return false;
  Stamp.Date = static_cast<std::int32_t>(date);
  Stamp.Time = static_cast<std::int32_t>(ms % kMSecsPerDay);
  return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second,
                       int MSec, TDateTime& DateTime) {
  TTimeStamp stamp;
  return TryEncodeDate(Year, Month, Day, stamp.Date) &&
         TryEncodeTime(Hour, Minute, Second, MSec, stamp.Time) &&
         TryTimeStampToDateTime(stamp, DateTime);
}

TDateTime CombineDateAndTime(TDateTime Date, TDateTime Time) {
  return Date < 0 ? Date - Time : Date + Time;
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The local time of the last second asked for on this thread: stamps come
  // many to a second, and the conversion takes the zone's lock.
  thread_local std::time_t lastSecond = -1;
  thread_local std::tm lastLocal{};
  // The cached local time is refreshed when the second changes; the milliseconds are taken from
  // the clock reading on each call.
  if (seconds != lastSecond) {
    localtime_r(&seconds, &lastLocal);
    lastSecond = seconds;
  }
  const std::tm& local = lastLocal;
  const auto ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
      1000);
  TDateTime result = 0;
  // tm_sec can be 60 in a leap second, which TryEncodeTime would refuse, leaving the result at 0;
  // it is held at 59 instead.
  TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, ms < 0 ? 0 : ms,
                    result);
  return result;
}

TDateTime Today() { return std::floor(Now()); }

}  // namespace orvane
