// Date-time values and Qt's dates: days and times of day (before 1899-12-30
// too), and local time to UTC and back across the changes of daylight saving
// time (in the zone Europe/Warsaw).
#include "foundation/date_time_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/tests/time_zone.h"

namespace vl {
namespace {

// Runs during static initialisation, ahead of the tests, because the local times below hold only
// in this zone.
const bool kInWarsaw = test::UseTimeZone("Europe/Warsaw");

// Day 0 is 1899-12-30. Before it the fraction still counts forward from midnight: -1.25 is one day
// back and then a quarter of a day, 06:00 on 1899-12-29.
TEST(DateTimeValueTest, DaysAndTimesOfDay) {
  EXPECT_EQ(DateOfValue(0), QDate(1899, 12, 30));
  EXPECT_EQ(DateOfValue(46102.75), QDate(2026, 3, 21));
  EXPECT_EQ(TimeOfValue(46102.75), QTime(18, 0));
  EXPECT_EQ(DateOfValue(-1.25), QDate(1899, 12, 29));
  EXPECT_EQ(TimeOfValue(-1.25), QTime(6, 0));
  EXPECT_EQ(ValueOf(QDate(1899, 12, 29), QTime(6, 0)), -1.25);
  EXPECT_EQ(ValueOf(QDate(2026, 3, 21), QTime(18, 0)), 46102.75);
  EXPECT_EQ(ValueOf(QDate(2026, 3, 21)), 46102);
  // Less than a hundredth of a millisecond before midnight: rounding up would give 00:00 together
  // with the wrong day.
  EXPECT_EQ(TimeOfValue(46102.9999999999), QTime(23, 59, 59, 999));
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e7}) {
    EXPECT_FALSE(DateOfValue(bad).isValid());
    EXPECT_FALSE(TimeOfValue(bad).isValid());
    // NaN is not equal even to itself and needs its own test; the other unusable values must come
    // back unchanged.
    EXPECT_TRUE(std::isnan(bad) ? std::isnan(LocalValueToUTC(bad)) : LocalValueToUTC(bad) == bad);
  }
}

// Winter is one hour ahead of UTC, summer two. In March 01:59 is the last minute before the jump
// and 03:00 the first after it, so they lie one minute apart in UTC. In October 03:30 comes after
// the repeated hour and is unambiguous.
TEST(DateTimeValueTest, LocalTimeAndUtcUseTheOffsetOfTheMoment) {
  struct TCase {
    QDateTime Local;
    QDateTime Utc;
  };
  const TCase cases[] = {
      {QDateTime(QDate(2026, 1, 15), QTime(0, 30)), QDateTime(QDate(2026, 1, 14), QTime(23, 30))},
      {QDateTime(QDate(2026, 7, 15), QTime(0, 30)), QDateTime(QDate(2026, 7, 14), QTime(22, 30))},
      {QDateTime(QDate(2026, 3, 29), QTime(1, 59)), QDateTime(QDate(2026, 3, 29), QTime(0, 59))},
      {QDateTime(QDate(2026, 3, 29), QTime(3, 0)), QDateTime(QDate(2026, 3, 29), QTime(1, 0))},
      {QDateTime(QDate(2026, 10, 25), QTime(3, 30)), QDateTime(QDate(2026, 10, 25), QTime(2, 30))},
  };
  for (const TCase& c : cases) {
    const double local = ValueOfDateTime(c.Local);
    const double utc = ValueOfDateTime(c.Utc);
    // The tolerance is in days: 1e-9 is somewhat less than 0.1 ms.
    EXPECT_NEAR(LocalValueToUTC(local), utc, 1e-9) << c.Local.toString().toStdString();
    EXPECT_NEAR(UTCValueToLocal(utc), local, 1e-9) << c.Utc.toString().toStdString();
  }
  EXPECT_EQ(DateTimeOfValue(46102.75, Qt::UTC), QDateTime(QDate(2026, 3, 21), QTime(18, 0), Qt::UTC));
}

}  // namespace
}  // namespace vl
