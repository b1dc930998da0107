/*
 * Holds one calendar component and writes it as content lines. The setters split date-time values
 * into a day part and a time part kept in separate fields; DateTimeLine joins them again, converts
 * them when they are local and formats them. BuildText puts the lines in a fixed order into a
 * TICalLines, adding the recurrence rule and the alarm from their own objects. Header and footer
 * are separate switches, so a caller can chain several components inside one VCALENDAR.
 */
#include "interchange/icalendar.h"

#include <cmath>

#include <QUuid>

#include "foundation/date_time_value.h"
#include "interchange/ical_lines.h"
#include "mail/engine/html_text_conversion.h"

namespace vl {
namespace {

// The day of a value, as a value.
double DayOnly(double value) {
  // A value without a valid day becomes 0, which BuildText takes as "not set" for LAST-MODIFIED.
  const QDate day = DateOfValue(value);
  return day.isValid() ? ValueOf(day) : 0.0;
}

// The time of day of a value in whole seconds, as a value.
double TimeOnly(double value) {
  const QTime time = TimeOfValue(value);
  return time.isValid() ? (time.msecsSinceStartOfDay() / 1000) / 86400.0 : 0.0;
}

const char* const kComponents[] = {"VEVENT", "VTODO", "VJOURNAL"};

}  // namespace

TVlICalendar::TVlICalendar() : UID(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()) {}

void TVlICalendar::SetDateStart(double value) { DateStart_ = DayOnly(value); }
void TVlICalendar::SetTimeStart(double value) { TimeStart_ = TimeOnly(value); }
void TVlICalendar::SetDateEnd(double value) { DateEnd_ = DayOnly(value); }
void TVlICalendar::SetTimeEnd(double value) { TimeEnd_ = TimeOnly(value); }
void TVlICalendar::SetDateStamp(double value) { DateStamp_ = DayOnly(value); }
void TVlICalendar::SetTimeStamp(double value) { TimeStamp_ = TimeOnly(value); }
void TVlICalendar::SetLastModifiedDate(double value) { LastModifiedDate_ = DayOnly(value); }
void TVlICalendar::SetLastModifiedTime(double value) { LastModifiedTime_ = TimeOnly(value); }

void TVlICalendar::SetDescription(const QString& text) {
  QString plain = text;
  HTMLToPlainText(plain);
  Description_ = plain.trimmed();
  // For text that comes through the conversion unchanged the HTML body is emptied, so BuildText
  // leaves out X-IRMC-HtmlBody.
  HtmlBody_ = Description_ != text ? text.trimmed() : QString();
}

// Computed from the four stored parts, so it follows later changes to the start or the end.
double TVlICalendar::Duration() const { return (DateEnd_ + TimeEnd_) - (DateStart_ + TimeStart_); }

void TVlICalendar::SetDuration(double value) {
  Duration_ = value;
  // The sum may pass midnight: a start at 23:00 (0.9583) plus three hours (0.125) is 1.0833, so
  // the end time becomes 02:00 and the whole part moves the end day on by one. The start has to be
  // set first; changing it later does not move the end.
  const double end = TimeStart_ + value;
  SetTimeEnd(end);
  DateEnd_ = DateStart_ + std::trunc(end);
}

QString TVlICalendar::DateTimeLine(const QString& name, double date, double time) const {
  // Day and time are joined before the conversion because the offset depends on the full moment
  // and may shift the day.
  double value = ValueOf(DateOfValue(date), TimeOfValue(time));
  if (!IsFromVCard) value = LocalValueToUTC(value);
  return name + u':' + ICalDateTime(value);
}

QString TVlICalendar::BuildText(bool header, bool footer) {
  const bool full = !ShortMode;
  const bool event = WhichComponent == 1;
  const bool toDo = WhichComponent == 2;
  const bool journal = WhichComponent == 3;
  // Other values leave the name empty, which drops the BEGIN and END lines while the properties
  // between them are still written.
  const QString component =
      WhichComponent >= 1 && WhichComponent <= 3 ? QLatin1String(kComponents[WhichComponent - 1]) : QString();
  TICalLines lines;
  if (header) {
    lines.Add(QStringLiteral("BEGIN:VCALENDAR"));
    if (full) lines.Add(QStringLiteral("PRODID:-//VELMO//PL"));
    lines.Add(QStringLiteral("VERSION:2.0"));
    if (full) lines.Add(QStringLiteral("METHOD:PUBLISH"));
  }
  if (!component.isEmpty()) lines.Add(QStringLiteral("BEGIN:") + component);
  // An address is not a TEXT value, so it must not get the backslash escapes of AddText.
  if (!Radevadiv.isEmpty()) lines.AddValue(QStringLiteral("ORGANIZER"), Radevadiv);
  if (AllDay) {
    lines.Add(QStringLiteral("DTSTART;VALUE=DATE:") + ICalDate(DateStart_));
  } else {
    lines.Add(DateTimeLine(QStringLiteral("DTSTART"), DateStart_, TimeStart_));
  }
  if (event) {
    if (AllDay) {
      // In iCalendar an all-day DTEND is exclusive: an event whose last day is 5 May ends on 6
      // May. These days are written as stored, without conversion to UTC.
      lines.Add(QStringLiteral("DTEND;VALUE=DATE:") + ICalDate(DateEnd_ + 1));
    } else {
      lines.Add(DateTimeLine(QStringLiteral("DTEND"), DateEnd_, TimeEnd_));
    }
  }
  if (!Summary.isEmpty()) lines.AddText(QStringLiteral("SUMMARY"), Summary);
  if ((event || toDo) && !Location.isEmpty()) lines.AddText(QStringLiteral("LOCATION"), Location);
  if (LastModifiedDate_ != 0)
    lines.Add(DateTimeLine(QStringLiteral("LAST-MODIFIED"), LastModifiedDate_, LastModifiedTime_));
  if (!Categories.isEmpty()) lines.AddText(QStringLiteral("CATEGORIES"), Categories);
  if (Frequency_.Check) {
    // Added without escaping, because the ";" and "," in a rule are separators.
    const QString rule = Frequency_.RuleLine();
    if (!rule.isEmpty()) lines.Add(rule);
  }
  if (full) {
    if (event || journal) lines.Add(QStringLiteral("TRANSP:OPAQUE"));
    lines.Add(QStringLiteral("SEQUENCE:0"));
    if (!UID.isEmpty()) lines.AddText(QStringLiteral("UID"), UID);
    lines.Add(DateTimeLine(QStringLiteral("DTSTAMP"), DateStamp_, TimeStamp_));
  }
  if (!Description_.isEmpty()) lines.AddText(QStringLiteral("DESCRIPTION"), Description_);
  if (!HtmlBody_.trimmed().isEmpty()) lines.AddText(QStringLiteral("X-IRMC-HtmlBody"), HtmlBody_);
  if (full) {
    if (event || toDo) lines.Add(QStringLiteral("PRIORITY:%1").arg(Priority));
    lines.Add(PrivateChecked ? QStringLiteral("CLASS:PRIVATE") : QStringLiteral("CLASS:PUBLIC"));
  }
  if (!Luid.isEmpty()) lines.AddText(QStringLiteral("X-IRMC-LUID"), Luid);
  if (!XEntryId.isEmpty()) lines.AddText(QStringLiteral("X-IRMC-EntryId"), XEntryId);
  if (AlarmComponent_.Enabled) {
    const QString alarm = AlarmComponent_.GetAlarmBody(ShortMode);
    // The alarm body already consists of whole lines; AddVerbatim supplies the missing last line
    // end.
    if (!alarm.trimmed().isEmpty()) lines.AddVerbatim(alarm);
  }
  if (!UnknownFields.trimmed().isEmpty()) lines.AddVerbatim(UnknownFields);
  if (!component.isEmpty()) lines.Add(QStringLiteral("END:") + component);
  if (footer) lines.Add(QStringLiteral("END:VCALENDAR"));
  return lines.Text();
}

}  // namespace vl
