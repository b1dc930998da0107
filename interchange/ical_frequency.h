// TVlICalendarFreq: the recurrence rule of an exported appointment and its
// RRULE line.
//
// Rule (one line, in this order): "RRULE:FREQ=" + DAILY; WEEKLY; MONTHLY;
// or YEARLY; (the first flag set of Daily, Weekly, Monthly, Yearly; none:
// no line); the end: AArray 1 "COUNT=<Count>;" (0 when Count <= 0),
// AArray 2 "UNTIL=<DateEnd yyyymmdd>T000000Z;"; the interval: daily on
// working days "INTERVAL=1;BYDAY=MO,TU,WE,TH,FR;", else "INTERVAL=<n>;" (1
// when n <= 0); weekly: the day list; monthly: "BYSETPOS=<n>;" (n not 0),
// "BYMONTHDAY=<ByMonthDay>;" (not empty), the day list when ByDay; yearly:
// BYSETPOS, "BYMONTH=<ByMonth>;", BYMONTHDAY, "BYYEARDAY=<ByYearDay>;" (each
// when set) and the day list when ByDay; last "WKST=" + SU, MO, ... SA for
// WkSt 0..6 (nothing after "=" for another value).  The day list is
// "BYDAY=" + the set day flags in the order SU, MO, TU, WE, TH, FR, SA
// joined by "," and ended by ";" (nothing when no flag is set).
#pragma once

#include <cstdint>

#include <QString>

namespace vl {

class TVlICalendarFreq {
 public:
  bool Weekly = false;
  // The rule is present.
  bool Check = false;
  bool Daily = false;
  int Interval = 1;
  int Count = 0;
  // 0..6 = SU, MO, TU, WE, TH, FR, SA.
  int WkSt = 0;
  // Daily on working days.
  bool CheckByEveryDay = false;
  bool Monthly = false;
  int BySetPos = 0;
  QString ByMonthDay;
  bool ByDay = false;
  bool Yearly = false;
  QString ByYearDay;
  QString ByYearWeekNO;
  QString ByMonth;
  bool ByDaySU = false;
  bool ByDayMo = false;
  bool ByDayTU = false;
  bool ByDayWE = false;
  bool ByDayTH = false;
  bool ByDayFR = false;
  bool ByDaySA = false;
  // 1 ends after Count occurrences, 2 at DateEnd, another value never.
  std::uint8_t AArray = 0;
  // A date-time value.
  double DateEnd = 0;

  // The RRULE line without its line end; empty when no frequency is set.
  QString RuleLine() const;

 private:
  QString DayList() const;
};

}  // namespace vl
