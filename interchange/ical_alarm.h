// TVLAlarm: the alarm of an exported appointment and its VALARM lines.
//
// The appointments table's codes: alarm state "B" before the start, "A"
// after it, "D" at AlarmDate (anything else counts as "B"); trigger unit
// "M" minutes, "H" hours, "D" days (anything else "M"); action "A" display,
// "R" procedure, "S" SMS, or one of the words EMAIL, PROCEDURE, DISPLAY,
// AUDIO, SMS (any case; anything else is icsAaUnknow, written as DISPLAY).
//
// GetAlarmBody (nothing unless Enabled and not in short mode):
//   BEGIN:VALARM / ACTION:<action> / the trigger: "TRIGGER:" + "-" before the
//   start (nothing after it) + "PT<n>M", "PT<n>H" or "P<n>D"; at a date
//   "TRIGGER;VALUE=DATE-TIME:" + AlarmDate in UTC as yyyymmddThhnnssZ / for a
//   display alarm Description := AlarmParams and, when not blank,
//   DESCRIPTION (escaped text) / END:VALARM; lines as ical_lines.h writes
//   them, the last without its line end.
#pragma once

#include <cstdint>

#include <QString>

namespace orvane {
class TDataSet;
}

namespace vl {

enum TVLTrigerUnitType : std::uint8_t { icsTuM, icsTuH, icsTuD };
enum TVLAlarmActionType : std::uint8_t { icsAaEmail, icsAaProcedure, icsAaDisplay, icsAaAudio, icsAaSMS, icsAaUnknow };
enum TVLAlarmState : std::uint8_t { icsAsBefore, icsAsAfter, icsAsDate };

class TVLAlarm {
 public:
  // A number of units, as text.
  QString Trigger;
  TVLTrigerUnitType TrigerUnit = icsTuM;
  int RepeatEx = 0;
  TVLAlarmActionType Action = icsAaDisplay;
  QString Attendee;
  QString Summary;
  QString Description;
  TVLAlarmState AlarmState = icsAsBefore;
  bool Enabled = false;
  QString AlarmParams;
  // A local date-time value.
  double AlarmDate = 0;

  QString GetAlarmBody(bool shortMode);
  // From the alarm columns of an appointment row (AlarmEnabled, AlarmState,
  // AlarmTrigerUnit, AlarmBefore, AlarmAction, AlarmParams, AlarmDate); with
  // AlarmEnabled false or missing only Enabled := false.
  void AssignFromDataSet(orvane::TDataSet& dataSet);

  QString GetActionText() const;
  static TVLAlarmActionType GetActionFromStr(const QString& text);
  static TVLAlarmActionType GetActionFromVelmoStr(const QString& text);
  static TVLAlarmState GetAlarmStateFromStr(const QString& text);
  static TVLTrigerUnitType GetTrigerUnitFromStr(const QString& text);
  static QString TrigerUnitToStr(TVLTrigerUnitType unit);
};

// "yyyymmddThhnnssZ" of a date-time value (its seconds truncated).
QString ICalDateTime(double value);
// "yyyymmdd" of a date-time value's day.
QString ICalDate(double value);

}  // namespace vl
