// TVlICalendar: one calendar component (an event, a to-do or a journal
// entry) of an iCalendar export (VERSION:2.0), with its recurrence rule and
// alarm, written as content lines (ical_lines.h: UTF-8, folded at 75
// octets, TEXT values escaped).
//
// Times: with IsFromVCard the stored date-times are UTC already and are
// written as they are; otherwise they are local and are converted to UTC with
// the system zone's offset at that moment (daylight saving included) before
// they are written as yyyymmddThhnnssZ.  The date setters keep only the day,
// the time setters only the time of day in whole seconds.
//
// BuildText(Header, Footer), lines marked (full) left out in ShortMode:
//   with Header: BEGIN:VCALENDAR, PRODID:-//VELMO//PL (full), VERSION:2.0,
//     METHOD:PUBLISH (full);
//   BEGIN:VEVENT, VTODO or VJOURNAL by WhichComponent 1, 2, 3 (no line for
//     other values); ORGANIZER (the Radevadiv property) when set;
//   DTSTART: with AllDay ";VALUE=DATE:" + the day, else the date-time;
//   DTEND for events: with AllDay ";VALUE=DATE:" + the day after DateEnd,
//     else the date-time;
//   SUMMARY when set; LOCATION for events and to-dos when set;
//   LAST-MODIFIED when LastModifiedDate is not 0; CATEGORIES when set;
//   the RRULE when Frequency.Check;
//   TRANSP:OPAQUE for events and journal entries (full); SEQUENCE:0 (full);
//     UID when set (full); DTSTAMP (full);
//   DESCRIPTION when set; X-IRMC-HtmlBody with the HTML body when not blank;
//   PRIORITY for events and to-dos (full); CLASS:PRIVATE or CLASS:PUBLIC
//     (full); X-IRMC-LUID and X-IRMC-EntryId when set;
//   the alarm body when the alarm is enabled (and not in short mode);
//   UnknownFields as they are when not blank;
//   END of the component; with Footer END:VCALENDAR.
#pragma once

#include <memory>

#include <QString>

#include "interchange/ical_alarm.h"
#include "interchange/ical_frequency.h"

namespace vl {

class TVlICalendar {
 public:
  TVlICalendar();
  TVlICalendar(const TVlICalendar&) = delete;
  TVlICalendar& operator=(const TVlICalendar&) = delete;

  TVlICalendarFreq& Frequency() { return Frequency_; }
  TVLAlarm& AlarmComponent() { return AlarmComponent_; }

  // The organizer's address (written as ORGANIZER).
  QString Radevadiv;
  QString Summary;
  QString Categories;

  // Date-time values; see the header comment.
  double DateStart() const { return DateStart_; }
  void SetDateStart(double value);
  double TimeStart() const { return TimeStart_; }
  void SetTimeStart(double value);
  double DateEnd() const { return DateEnd_; }
  void SetDateEnd(double value);
  double TimeEnd() const { return TimeEnd_; }
  void SetTimeEnd(double value);
  double DateStamp() const { return DateStamp_; }
  void SetDateStamp(double value);
  double TimeStamp() const { return TimeStamp_; }
  void SetTimeStamp(double value);
  double LastModifiedDate() const { return LastModifiedDate_; }
  void SetLastModifiedDate(double value);
  double LastModifiedTime() const { return LastModifiedTime_; }
  void SetLastModifiedTime(double value);

  bool AllDay = false;
  // A new GUID in its text form with braces.
  QString UID;
  QString Location;
  int Priority = 5;
  bool PrivateChecked = false;
  // 1 event, 2 to-do, 3 journal entry.
  int WhichComponent = 1;
  QString Luid;
  bool IsFromVCard = false;
  // Kept for callers; local times are always converted with the system zone.
  bool IsUseTimeZone = true;
  bool ShortMode = false;
  // Extra lines written as they are.
  QString UnknownFields;
  QString XEntryId;

  // The plain text of the given text (HTML turned into text, trimmed); when
  // that differs from the given text, the given text, trimmed, is kept as
  // the HTML body, else the HTML body is emptied.
  const QString& Description() const { return Description_; }
  void SetDescription(const QString& text);
  const QString& HtmlBody() const { return HtmlBody_; }

  // The span from start to end (a date-time value).  Setting it places the
  // end that far after the start.
  double Duration() const;
  void SetDuration(double value);

  QString BuildText(bool header, bool footer);

 private:
  // The date-time line of name for a stored day and time of day.
  QString DateTimeLine(const QString& name, double date, double time) const;

  TVlICalendarFreq Frequency_;
  TVLAlarm AlarmComponent_;
  double DateStart_ = 0;
  double TimeStart_ = 0;
  double DateEnd_ = 0;
  double TimeEnd_ = 0;
  double DateStamp_ = 0;
  double TimeStamp_ = 0;
  double LastModifiedDate_ = 0;
  double LastModifiedTime_ = 0;
  double Duration_ = 0;
  QString Description_;
  QString HtmlBody_;
};

}  // namespace vl
