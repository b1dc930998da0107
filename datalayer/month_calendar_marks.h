// TMonthCalendarMarks: what the data module needs of a view's month
// calendar to mark the days that have entries bold.  The calendar is a
// widget of the view above the data layer, which implements this.
//
// Contract: main thread; FirstShownMonth answers a day of the first month
// the calendar shows; MarkBold of a day the calendar does not show does
// nothing.
#pragma once

#include <QDate>

namespace vl {

class TMonthCalendarMarks {
 public:
  virtual ~TMonthCalendarMarks() = default;
  virtual QDate FirstShownMonth() const = 0;
  virtual void ClearBoldDays() = 0;
  virtual void MarkBold(const QDate& Day) = 0;
};

}  // namespace vl
