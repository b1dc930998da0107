/*
 * Checks calendar arithmetic in both directions: year, month and day to a day number that counts
 * 0001-01-01 as 1, TDateTime values to a day plus milliseconds since midnight, and millisecond
 * spans to years, days and smaller parts. The ISO week and day-of-year tests get their day numbers
 * from a small encoding helper, so they lean on the encoder that the first tests cover. Round-trip
 * tests feed a conversion's result to its inverse and compare integers, so rounding in the double
 * between them has to cancel out.
 */
#include "dbengine/core/date_time_routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "dbengine/core/calendar.h"

namespace orvane {
namespace {

// A rejected date is reported without stopping the test, and the helper then returns 0, which lies
// below the first valid day number, 1.
std::int32_t Day(int y, int m, int d) {
  std::int32_t n = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, n)) << y << "-" << m << "-" << d;
  return n;
}

TEST(CalendarTest, DayNumbersAnchorAtYearOne) {
  EXPECT_EQ(Day(1, 1, 1), 1);
  EXPECT_EQ(Day(1899, 12, 30), 693594);
  EXPECT_EQ(Day(1899, 12, 30), kDateDelta);
  EXPECT_EQ(Day(1970, 1, 1), 719163);
  EXPECT_EQ(Day(9999, 12, 31), kMaxDayNumber);
}

TEST(CalendarTest, EncodeRejectsImpossibleDates) {
  // The odd starting value makes a write visible: after nine rejected dates n must still be 12345,
  // so a failed encode leaves its output alone. 1900 is among them because it is divisible by 100
  // but not by 400 and has no 29 February, while 2000 has one.
  std::int32_t n = 12345;
  const int bad[][3] = {{0, 1, 1},    {10000, 1, 1}, {2024, 0, 1},  {2024, 13, 1},
                        {2024, 1, 0}, {2024, 1, 32}, {2023, 2, 29}, {1900, 2, 29},
                        {2024, 4, 31}};
  for (const auto& d : bad) EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], n)) << d[0] << "-" << d[1] << "-" << d[2];
  EXPECT_EQ(n, 12345);
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, n));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, n));
}

TEST(CalendarTest, DecodeInvertsEncodeOverTheWholeRange) {
  // Every day of the calendar, walked in order: days and months advance by one.
  int year = 1, month = 1, day = 1;
  for (std::int32_t n = 1; n <= kMaxDayNumber; ++n) {
    int y = 0, m = 0, d = 0;
    ASSERT_TRUE(TryDecodeDate(n, y, m, d));
    // Packing the three parts into one number, such as 20240307 for 2024-03-07, lets a single
    // comparison cover them all, and the fatal form stops at the first wrong day instead of
    // reporting millions.
    ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << n;
    if (++day > DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) month = 1, ++year;
    }
  }
  int y = 0, m = 0, d = 0;
  EXPECT_FALSE(TryDecodeDate(0, y, m, d));
  EXPECT_FALSE(TryDecodeDate(kMaxDayNumber + 1, y, m, d));
}

TEST(CalendarTest, TimeStampsOfDateTimes) {
  TTimeStamp stamp;
  ASSERT_TRUE(TryDateTimeToTimeStamp(0.0, stamp));
  EXPECT_EQ(stamp.Date, 693594);
  EXPECT_EQ(stamp.Time, 0);
  ASSERT_TRUE(TryDateTimeToTimeStamp(1.5, stamp));
  EXPECT_EQ(stamp.Date, 693595);
  EXPECT_EQ(stamp.Time, 43200000);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  ASSERT_TRUE(TryDateTimeToTimeStamp(-1.25, stamp));
  // -1.25 splits into day -1 and fraction 0.25: 693594 - 1 = 693593, and 0.25 * 86400000 =
  // 21600000, which is 06:00.
  EXPECT_EQ(stamp.Date, 693593);
  EXPECT_EQ(stamp.Time, 21600000);
  TDateTime back = 0;
  ASSERT_TRUE(TryTimeStampToDateTime(stamp, back));
  EXPECT_DOUBLE_EQ(back, -1.25);
  // With a negative day the time is subtracted, -1.0 - 0.25, because plain addition would give
  // -0.75, which reads as 18:00 on 1899-12-30.
  EXPECT_DOUBLE_EQ(CombineDateAndTime(-1.0, 0.25), -1.25);
  // One millisecond before midnight rounds within its day; half a millisecond
  // before midnight rounds into the next day.
  ASSERT_TRUE(TryDateTimeToTimeStamp(1.0 - 1.0 / kMSecsPerDay, stamp));
  EXPECT_EQ(stamp.Date, 693594);
  EXPECT_EQ(stamp.Time, kMSecsPerDay - 1);
  ASSERT_TRUE(TryDateTimeToTimeStamp(1.0 - 0.4 / kMSecsPerDay, stamp));
  // 86399999.6 ms rounds to 86400000, a full day, so it has to carry into the date instead of
  // leaving Time at kMSecsPerDay.
  EXPECT_EQ(stamp.Date, 693595);
  EXPECT_EQ(stamp.Time, 0);
}

TEST(CalendarTest, TimeStampConversionsRejectOutOfRange) {
  TTimeStamp stamp;
  EXPECT_FALSE(TryDateTimeToTimeStamp(std::numeric_limits<double>::quiet_NaN(), stamp));
  EXPECT_FALSE(TryDateTimeToTimeStamp(std::numeric_limits<double>::infinity(), stamp));
  EXPECT_FALSE(TryDateTimeToTimeStamp(1e300, stamp));
  EXPECT_FALSE(TryDateTimeToTimeStamp(-693594.0, stamp));  // day 0
  EXPECT_TRUE(TryDateTimeToTimeStamp(-693593.0, stamp));   // 0001-01-01
  EXPECT_FALSE(TryDateTimeToTimeStamp(2958466.0, stamp));  // 10000-01-01
  TDateTime value = 0;
  // The braces fill Time first and then Date, so this is one millisecond past the last valid time
  // on a valid day; the next line has a valid time on day 0.
  EXPECT_FALSE(TryTimeStampToDateTime({kMSecsPerDay, 700000}, value));
  EXPECT_FALSE(TryTimeStampToDateTime({0, 0}, value));
  EXPECT_FALSE(TryMSecsToTimeStamp(-1, stamp));
  EXPECT_FALSE(TryMSecsToTimeStamp(std::numeric_limits<double>::quiet_NaN(), stamp));
}

TEST(CalendarTest, MillisecondTimeStampsRoundTrip) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::int32_t> days(1, kMaxDayNumber);
  std::uniform_int_distribution<std::int32_t> times(0, kMSecsPerDay - 1);
  for (int i = 0; i < 2000; ++i) {
    const TTimeStamp stamp{times(random), days(random)};
    TTimeStamp back;
    ASSERT_TRUE(TryMSecsToTimeStamp(TimeStampToMSecs(stamp), back));
    EXPECT_EQ(back.Date, stamp.Date);
    EXPECT_EQ(back.Time, stamp.Time);
    TDateTime dt = 0;
    ASSERT_TRUE(TryTimeStampToDateTime(stamp, dt));
    // Near the end of the calendar neighbouring doubles are about 0.04 ms apart, so rounding to
    // the nearest millisecond brings back the exact time.
    ASSERT_TRUE(TryDateTimeToTimeStamp(dt, back));
    EXPECT_EQ(back.Date, stamp.Date);
    EXPECT_EQ(back.Time, stamp.Time);
  }
}

struct IsoWeekCase {
  int y, m, d;
  int week;
  int dayOfWeek;
};

TEST(IsoWeekTest, WeekNumbersAtYearBoundaries) {
  // A week belongs to the year that holds its Thursday, so dates around 1 January may carry a
  // neighbouring year's number: 2005-01-01 is in week 53 of 2004, and 2008-12-29 is in week 1 of
  // 2009.
  const IsoWeekCase cases[] = {
      {2004, 12, 31, 53, 5}, {2005, 1, 1, 53, 6},  {2005, 1, 2, 53, 7},  {2005, 1, 3, 1, 1},
      {2008, 12, 29, 1, 1},  {2009, 1, 1, 1, 4},   {2009, 12, 31, 53, 4}, {2010, 1, 3, 53, 7},
      {2021, 1, 3, 53, 7},   {2021, 1, 4, 1, 1},   {2020, 12, 31, 53, 4}, {2024, 12, 30, 1, 1},
      {2026, 12, 13, 50, 7}, {2015, 12, 31, 53, 4}, {2016, 1, 1, 53, 5},  {2018, 12, 31, 1, 1},
      {1, 1, 1, 1, 1},       {9999, 12, 31, 52, 5},
  };
  for (const auto& c : cases) {
    const std::int32_t date = Day(c.y, c.m, c.d);
    EXPECT_EQ(IsoWeekNumber(date), c.week) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(IsoDayOfWeek(date), c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(IsoWeekTest, WeekOneStartsOnTheMondayNearestTheYearStart) {
  EXPECT_EQ(IsoWeekOneStart(2009), Day(2008, 12, 29));  // 1 January a Thursday
  EXPECT_EQ(IsoWeekOneStart(2010), Day(2010, 1, 4));    // 1 January a Friday
  EXPECT_EQ(IsoWeekOneStart(2018), Day(2018, 1, 1));    // 1 January a Monday
  EXPECT_EQ(IsoWeekOneStart(2021), Day(2021, 1, 4));
}

TEST(IsoWeekTest, WeeksAdvanceOnMondaysOnly) {
  // Over 2000-2030, the week number changes exactly when a Monday begins and
  // resets to 1 only then; every week has seven days.
  std::int32_t first = Day(2000, 1, 3);  // a Monday of week 1
  ASSERT_EQ(IsoWeekNumber(first), 1);
  for (std::int32_t d = first + 1; d <= Day(2030, 12, 31); ++d) {
    const int before = IsoWeekNumber(d - 1), now = IsoWeekNumber(d);
    if (IsoDayOfWeek(d) == 1)
      ASSERT_TRUE(now == before + 1 || (now == 1 && (before == 52 || before == 53))) << d;
    else
      ASSERT_EQ(now, before) << d;
  }
}

TEST(DayOfYearTest, CountsFromFirstJanuary) {
  EXPECT_EQ(DayOfYear(Day(2024, 1, 1)), 1);
  EXPECT_EQ(DayOfYear(Day(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfYear(Day(2023, 12, 31)), 365);
  EXPECT_EQ(DayOfYear(Day(2024, 3, 1)), 61);
  EXPECT_EQ(IsoDayOfWeek(Day(2026, 12, 13)), 7);  // a Sunday
}

TEST(IntervalTest, PartsOfAnInterval) {
  // A year here is a fixed 365 days, 31536000000 ms, with leap days ignored; 90000000 ms is 25
  // hours, which gives the extra day and hour.
  const std::int64_t ms = 31536000000 + 90000000;  // one year, one day, one hour
  EXPECT_EQ(YearsFromMSecs(ms), 1);
  EXPECT_EQ(DaysFromMSecs(ms), 1);
  EXPECT_EQ(HoursFromMSecs(ms), 1);
  EXPECT_EQ(MinutesFromMSecs(ms), 0);
  EXPECT_EQ(MSecsFromMSecs(1234), 234);
  EXPECT_EQ(SecondsFromMSecs(1234), 1);
  const std::int64_t mixed = 2 * kMSecsPerYear + 3 * std::int64_t{kMSecsPerDay} +
                             4 * kMSecsPerHour + 5 * kMSecsPerMinute + 6 * 1000 + 7;
  EXPECT_EQ(YearsFromMSecs(mixed), 2);
  EXPECT_EQ(DaysFromMSecs(mixed), 3);
  EXPECT_EQ(HoursFromMSecs(mixed), 4);
  EXPECT_EQ(MinutesFromMSecs(mixed), 5);
  EXPECT_EQ(SecondsFromMSecs(mixed), 6);
  EXPECT_EQ(MSecsFromMSecs(mixed), 7);
}

TEST(IntervalTest, NegativeIntervalsTruncateTowardZero) {
  // 61001 ms is one minute, one second and one millisecond. The nonzero parts all carry the minus
  // sign, and flooring would give -2 years instead of -1.
  const std::int64_t ms = -(kMSecsPerYear + 2 * std::int64_t{kMSecsPerDay} + 61001);
  EXPECT_EQ(YearsFromMSecs(ms), -1);
  EXPECT_EQ(DaysFromMSecs(ms), -2);
  EXPECT_EQ(HoursFromMSecs(ms), 0);
  EXPECT_EQ(MinutesFromMSecs(ms), -1);
  EXPECT_EQ(SecondsFromMSecs(ms), -1);
  EXPECT_EQ(MSecsFromMSecs(ms), -1);
  EXPECT_EQ(DaysFromMSecs(-1), 0);
  EXPECT_EQ(MSecsFromMSecs(-1), -1);
}

TEST(IntervalTest, PartsRecomposeTheInterval) {
  std::mt19937_64 random(4107);
  std::uniform_int_distribution<std::int64_t> spans(-400 * kMSecsPerYear, 400 * kMSecsPerYear);
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t ms = spans(random);
    const std::int64_t sum = YearsFromMSecs(ms) * kMSecsPerYear + DaysFromMSecs(ms) * kMSecsPerDay +
                             HoursFromMSecs(ms) * kMSecsPerHour + MinutesFromMSecs(ms) * kMSecsPerMinute +
                             SecondsFromMSecs(ms) * 1000 + MSecsFromMSecs(ms);
    ASSERT_EQ(sum, ms);
    // The sum would still match if one part held too much and another too little, so the ranges of
    // days and milliseconds are checked as well.
    ASSERT_LT(std::abs(DaysFromMSecs(ms)), 365);
    ASSERT_LT(std::abs(MSecsFromMSecs(ms)), 1000);
  }
}

}  // namespace
}  // namespace orvane
