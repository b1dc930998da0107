/*
 * Converts between day-count doubles and Qt's dates and times by splitting a value into whole days
 * and a fraction. The UTC conversions go through QDateTime and return their argument when either
 * side leaves the supported years.
 */
#include "foundation/date_time_value.h"

#include <cmath>

namespace vl {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
const QDate kEpoch(1899, 12, 30);

bool InRange(const QDate& date) { return date.isValid() && date.year() >= 1 && date.year() <= 9999; }

}  // namespace

QDate DateOfValue(double value) {
  // The bound keeps the cast below defined for huge values; years 1 to 9999 lie well inside it.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return QDate();
  const QDate date = kEpoch.addDays(static_cast<qint64>(std::trunc(value)));
  return InRange(date) ? date : QDate();
}

QTime TimeOfValue(double value) {
  if (!DateOfValue(value).isValid()) return QTime();
  auto milliseconds = static_cast<qint64>(std::llround(std::fabs(value - std::trunc(value)) * kMillisecondsPerDay));
  // A fraction within half a millisecond of midnight rounds up to 86400000, which is no time of
  // day, so it stays on the same day as 23:59:59.999.
  if (milliseconds >= static_cast<qint64>(kMillisecondsPerDay)) milliseconds = static_cast<qint64>(kMillisecondsPerDay) - 1;
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds));
}

double ValueOf(const QDate& date, const QTime& time) {
  const auto day = static_cast<double>(kEpoch.daysTo(date));
  const double fraction = time.isValid() ? time.msecsSinceStartOfDay() / kMillisecondsPerDay : 0.0;
  // Before the epoch the fraction is subtracted: day -1 at 06:00 gives -1 - 0.25 = -1.25, which
  // TimeOfValue reads back through fabs.
  return day < 0 ? day - fraction : day + fraction;
}

QDateTime DateTimeOfValue(double value, Qt::TimeSpec spec) {
  const QDate date = DateOfValue(value);
  if (!date.isValid()) return QDateTime();
  return QDateTime(date, TimeOfValue(value), spec);
}

double ValueOfDateTime(const QDateTime& dateTime) { return ValueOf(dateTime.date(), dateTime.time()); }

double LocalValueToUTC(double local) {
  const QDateTime dateTime = DateTimeOfValue(local, Qt::LocalTime);
  if (!dateTime.isValid()) return local;
  const QDateTime utc = dateTime.toUTC();
  return InRange(utc.date()) ? ValueOfDateTime(utc) : local;
}

double UTCValueToLocal(double utc) {
  const QDateTime dateTime = DateTimeOfValue(utc, Qt::UTC);
  if (!dateTime.isValid()) return utc;
  const QDateTime local = dateTime.toLocalTime();
  return InRange(local.date()) ? ValueOfDateTime(local) : utc;
}

}  // namespace vl
