/*
 * Carries a reminder from a dataset row to the VALARM block of an iCalendar text.
 * AssignFromDataSet turns the row's short codes into enum values and keeps them in the object;
 * GetAlarmBody then writes the block from that state, so it has to run second.
 */
#include "interchange/ical_alarm.h"

#include <QDate>
#include <QTime>

#include "dbengine/sql/dataset.h"
#include "foundation/date_time_value.h"
#include "interchange/dataset_values.h"
#include "interchange/ical_lines.h"

namespace vl {
namespace {

// Indexed by the numeric value of TVLAlarmActionType in both directions, so the order must match
// the enumerators below icsAaUnknow.
const QString kActionNames[] = {QStringLiteral("EMAIL"), QStringLiteral("PROCEDURE"), QStringLiteral("DISPLAY"),
                                QStringLiteral("AUDIO"), QStringLiteral("SMS")};

// A number of units as the trigger writes it: the decimal number the text
// holds (0 when it holds none), so that no text of the row enters the line.
QString TriggerNumber(const QString& trigger) { return QString::number(trigger.trimmed().toLongLong()); }

}  // namespace

QString ICalDate(double value) { return DateOfValue(value).toString(QStringLiteral("yyyyMMdd")); }

// Appends the UTC mark without converting anything, so the caller must pass a value already in
// UTC; 2.5 gives 19000101T120000Z.
QString ICalDateTime(double value) {
  return ICalDate(value) + u'T' + TimeOfValue(value).toString(QStringLiteral("HHmmss")) + u'Z';
}

// The comparison also keeps icsAaUnknow from indexing past the names.
QString TVLAlarm::GetActionText() const { return Action < icsAaUnknow ? kActionNames[Action] : kActionNames[icsAaDisplay]; }

TVLAlarmActionType TVLAlarm::GetActionFromStr(const QString& text) {
  const QString upper = text.toUpper();
  for (int i = 0; i < icsAaUnknow; ++i)
    if (upper == kActionNames[i]) return static_cast<TVLAlarmActionType>(i);
  return icsAaUnknow;
}

// Single-letter codes are tried first, then the full names, so "r" and "procedure" give the same
// action.
TVLAlarmActionType TVLAlarm::GetActionFromVelmoStr(const QString& text) {
  const QString upper = text.toUpper();
  if (upper == u"A") return icsAaDisplay;
  if (upper == u"R") return icsAaProcedure;
  if (upper == u"S") return icsAaSMS;
  return GetActionFromStr(upper);
}

// Empty or unrecognised text counts as before the event.
TVLAlarmState TVLAlarm::GetAlarmStateFromStr(const QString& text) {
  const QString upper = text.toUpper();
  if (upper == u"A") return icsAsAfter;
  if (upper == u"D") return icsAsDate;
  return icsAsBefore;
}

// Minutes are the fallback, for empty text too.
TVLTrigerUnitType TVLAlarm::GetTrigerUnitFromStr(const QString& text) {
  const QString upper = text.toUpper();
  if (upper == u"H") return icsTuH;
  if (upper == u"D") return icsTuD;
  return icsTuM;
}

QString TVLAlarm::TrigerUnitToStr(TVLTrigerUnitType unit) {
  switch (unit) {
    case icsTuH: return QStringLiteral("H");
    case icsTuD: return QStringLiteral("D");
    default: return QStringLiteral("M");
  }
}

void TVLAlarm::AssignFromDataSet(orvane::TDataSet& dataSet) {
  Enabled = ColumnBoolean(OptionalColumn(dataSet, "AlarmEnabled"));
  // The remaining members keep their earlier values here; GetAlarmBody does not read them while
  // Enabled is false.
  if (!Enabled) return;
  AlarmState = GetAlarmStateFromStr(ColumnText(OptionalColumn(dataSet, "AlarmState")));
  TrigerUnit = GetTrigerUnitFromStr(ColumnText(OptionalColumn(dataSet, "AlarmTrigerUnit")));
  Trigger = ColumnText(OptionalColumn(dataSet, "AlarmBefore"));
  Action = GetActionFromVelmoStr(ColumnText(OptionalColumn(dataSet, "AlarmAction")));
  AlarmParams = ColumnText(OptionalColumn(dataSet, "AlarmParams"));
  AlarmDate = ColumnDateTime(OptionalColumn(dataSet, "AlarmDate"));
}

QString TVLAlarm::GetAlarmBody(bool shortMode) {
  if (!Enabled || shortMode) return QString();
  TICalLines lines;
  lines.Add(QStringLiteral("BEGIN:VALARM"));
  lines.Add(QStringLiteral("ACTION:") + GetActionText());
  if (AlarmState == icsAsDate) {
    // An absolute trigger must be in UTC in iCalendar, hence the conversion from local time.
    lines.Add(QStringLiteral("TRIGGER;VALUE=DATE-TIME:") + ICalDateTime(LocalValueToUTC(AlarmDate)));
  } else {
    const QString number = TriggerNumber(Trigger);
    // Days belong to the date part of a duration, while hours and minutes need the T before them:
    // 2 with D gives P2D, 15 with M gives PT15M.
    const QString duration = TrigerUnit == icsTuD ? u'P' + number + u'D'
                                                  : QStringLiteral("PT") + number + TrigerUnitToStr(TrigerUnit);
    // The minus sign puts the alarm ahead of the event, as in -PT15M; without it the alarm
    // follows.
    lines.Add(QStringLiteral("TRIGGER:") + (AlarmState == icsAsBefore ? QStringLiteral("-") : QString()) + duration);
  }
  if (Action == icsAaDisplay || Action == icsAaUnknow) {  // both are written as DISPLAY
    Description = AlarmParams;
    // Blank parameters leave the DESCRIPTION line out.
    if (!Description.trimmed().isEmpty()) lines.AddText(QStringLiteral("DESCRIPTION"), Description);
  }
  lines.Add(QStringLiteral("END:VALARM"));
  return lines.Text().trimmed();
}

}  // namespace vl
