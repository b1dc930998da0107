/*
 * Builds the RRULE line of a recurrence by appending parts that each end in ";" until WKST closes
 * the line without one. RuleLine picks a single frequency, adds the end and interval common to all
 * frequencies, then the parts that belong to that frequency, taking the weekday part from DayList.
 * Check is not looked at here; the caller tests it.
 */
#include "interchange/ical_frequency.h"

#include <QStringList>

#include "interchange/ical_alarm.h"

namespace vl {
namespace {

// Day codes for 0..6 = Sunday..Saturday.
const char* const kDayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

enum class TFrequency : std::uint8_t { None, Daily, Weekly, Monthly, Yearly };

}  // namespace

QString TVlICalendarFreq::DayList() const {
  // Must stay in the order of kDayCodes, as the two arrays are read with the same index.
  const bool flags[] = {ByDaySU, ByDayMo, ByDayTU, ByDayWE, ByDayTH, ByDayFR, ByDaySA};
  QStringList days;
  for (int i = 0; i < 7; ++i)
    if (flags[i]) days << QLatin1String(kDayCodes[i]);
  return days.isEmpty() ? QString() : QStringLiteral("BYDAY=") + days.join(u',') + u';';
}

QString TVlICalendarFreq::RuleLine() const {
  // Example: Weekly, AArray 1, Count 10, Interval 2, Monday and Wednesday set and WkSt 1 give
  // "RRULE:FREQ=WEEKLY;COUNT=10;INTERVAL=2;BYDAY=MO,WE;WKST=MO".
  const TFrequency frequency = Daily     ? TFrequency::Daily
                               : Weekly  ? TFrequency::Weekly
                               : Monthly ? TFrequency::Monthly
                               : Yearly  ? TFrequency::Yearly
                                         : TFrequency::None;
  // Indexed by the value of TFrequency, so a new frequency needs its name at the same position.
  static const char* const kNames[] = {"", "DAILY;", "WEEKLY;", "MONTHLY;", "YEARLY;"};
  if (frequency == TFrequency::None) return QString();
  QString rule = QStringLiteral("RRULE:FREQ=") + QLatin1String(kNames[static_cast<int>(frequency)]);
  if (AArray == 1) rule += QStringLiteral("COUNT=%1;").arg(Count > 0 ? Count : 0);
  if (AArray == 2) rule += QStringLiteral("UNTIL=") + ICalDate(DateEnd) + QStringLiteral("T000000Z;");
  // The working-day form brings its own BYDAY and ignores Interval and the day flags.
  if (frequency == TFrequency::Daily && CheckByEveryDay) {
    rule += QStringLiteral("INTERVAL=1;BYDAY=MO,TU,WE,TH,FR;");
  } else {
    rule += QStringLiteral("INTERVAL=%1;").arg(Interval > 0 ? Interval : 1);
  }
  const QString setPosition = BySetPos != 0 ? QStringLiteral("BYSETPOS=%1;").arg(BySetPos) : QString();
  const auto part = [](const char* name, const QString& value) {
    return value.isEmpty() ? QString() : QLatin1String(name) + u'=' + value + u';';
  };
  switch (frequency) {
    case TFrequency::Weekly:
      rule += DayList();
      break;
    case TFrequency::Monthly:
      rule += setPosition + part("BYMONTHDAY", ByMonthDay) + (ByDay ? DayList() : QString());
      break;
    case TFrequency::Yearly:
      rule += setPosition + part("BYMONTH", ByMonth) + part("BYMONTHDAY", ByMonthDay) + part("BYYEARDAY", ByYearDay) +
              (ByDay ? DayList() : QString());
      break;
    default:
      break;
  }
  // The range test also keeps WkSt from indexing outside kDayCodes.
  rule += QStringLiteral("WKST=") + (WkSt >= 0 && WkSt <= 6 ? QLatin1String(kDayCodes[WkSt]) : QLatin1String(""));
  return rule;
}

}  // namespace vl
