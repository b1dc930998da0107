/*
 * Converts day-count values to text and the current time to such a value, treating whole days from
 * 1899-12-30 and the time of day separately.
 */
#include "mail/engine/mail_date_text.h"

#include <cmath>

#include <QDateTime>

namespace vl {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
const QDate kEpoch(1899, 12, 30);

}  // namespace

QString DateTimeText(double dateTime) {
  // Also turns away NaN and infinity, which have no valid conversion to an integer day.
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return QString();
  const double day = std::trunc(dateTime);
  // The sign belongs to the day alone: -1.25 is day -1, 1899-12-29, at 06:00:00.
  auto milliseconds = static_cast<qint64>(std::llround(std::fabs(dateTime - day) * kMillisecondsPerDay));
  // Rounding can reach 86400000, which is no time of day; the last millisecond is used instead.
  if (milliseconds >= static_cast<qint64>(kMillisecondsPerDay))
    milliseconds = static_cast<qint64>(kMillisecondsPerDay) - 1;
  const QDate date = kEpoch.addDays(static_cast<qint64>(day));
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return QString();
  const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds));
  return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time.toString(QStringLiteral("hh:mm:ss"));
}

double CurrentDateTime() {
  const QDateTime now = QDateTime::currentDateTime();
  return static_cast<double>(kEpoch.daysTo(now.date())) +
         static_cast<double>(now.time().msecsSinceStartOfDay()) / kMillisecondsPerDay;
}

}  // namespace vl
