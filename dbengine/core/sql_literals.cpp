/*
 * Turns dates, times, booleans, floats and currency values into SQL literal text and parses them
 * back. The date and time writers first split the value into a day and the milliseconds within it,
 * then format each part. The readers cut the text at its separators, convert the pieces with
 * helpers that report failure by their result, and raise EConvertError with the text they were
 * given when a piece fails. The validity tests run these same readers and turn that error into
 * false, so a test and its reader agree on what is accepted.
 */
#include "dbengine/core/sql_literals.h"

#include <cmath>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/number_text.h"
#include "dbengine/core/text_routines.h"

namespace orvane {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Position of Word in S compared without regard to ASCII case, npos if absent.
std::size_t FindNoCase(std::string_view S, std::string_view Word) {
  if (Word.size() > S.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + Word.size() <= S.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < Word.size() && match; ++j)
      match = UpperAscii(S[i + j]) == UpperAscii(Word[j]);
    if (match) return i;
  }
  return std::string_view::npos;
}

// With equal lengths, position 0 is the only one that can match, so the search amounts to a full
// comparison.
bool EqualsNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && FindNoCase(A, B) == 0;
}

// Drops control characters such as tabs as well as blanks. The unsigned cast keeps bytes above 127
// from comparing as negative and being trimmed too.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The error shows the raw number, since a value that can't be split has no date text to show;
// Pattern lets each writer supply its own message.
TTimeStamp StampOf(TDateTime Value, std::string_view Pattern) {
  TTimeStamp stamp;
  if (!TryDateTimeToTimeStamp(Value, stamp)) RaiseConvertError(Pattern, FloatToText(Value, '.'));
  return stamp;
}

std::string TwoDigits(int n) { return PadLeft(std::to_string(n), 2, '0'); }

std::string TimeText(int Format, std::int32_t MSecs) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  TryDecodeTime(MSecs, hour, minute, second, msec);
  const bool twentyFour = Format == kSqlTimeFormat24;
  int shownHour = hour;
  // A 12-hour clock has no hour 0: hours 0 and 12 both show as 12, and hour 13 shows as 01.
  if (!twentyFour) shownHour = hour % 12 == 0 ? 12 : hour % 12;
  std::string s = TwoDigits(shownHour) + ":" + TwoDigits(minute);
  // Zero seconds are still written when milliseconds follow, because SqlStrToTime looks for the
  // point only after a second colon: noon plus 30 ms is 12:00:00.30 in 24-hour form.
  if (second != 0 || msec != 0) {
    s += ":" + TwoDigits(second);
    if (msec != 0) s += "." + std::to_string(msec);
  }
  if (!twentyFour) s += hour < 12 ? " AM" : " PM";
  return s;
}

}  // namespace

std::string SqlDateToStr(TDateTime Date) {
  const TTimeStamp stamp = StampOf(Date, kInvalidDateMessage);
  int year = 0, month = 0, day = 0;
  TryDecodeDate(stamp.Date, year, month, day);
  return PadLeft(std::to_string(year), 4, '0') + "-" + TwoDigits(month) + "-" + TwoDigits(day);
}

std::string SqlTimeToStr(int Format, TDateTime Time) {
  return TimeText(Format, StampOf(Time, kInvalidTimeMessage).Time);
}

std::string SqlDateTimeToStr(int Format, TDateTime DateTime) {
  // Converting here first makes a bad value raise the date-time message; SqlDateToStr below would
  // raise the date one.
  const TTimeStamp stamp = StampOf(DateTime, kInvalidDateTimeMessage);
  return SqlDateToStr(DateTime) + " " + TimeText(Format, stamp.Time);
}

std::string BoolToSqlStr(bool B) { return B ? "True" : "False"; }

std::string SqlFloatToStr(double Value) { return FloatToText(Value, '.'); }

std::string SqlCurrToStr(Currency Value) { return CurrencyToText(Value, '.'); }

TDateTime SqlStrToDate(std::string_view S) {
  const auto first = S.find('-');
  const auto second = first == std::string_view::npos ? first : S.find('-', first + 1);
  std::int32_t year = 0, month = 0, day = 0;
  TTimeStamp stamp;
  TDateTime result = 0;
  // The check for the second dash comes first because the cuts depend on both positions. In
  // 2024-03-07 the dashes are at 4 and 7, so the month is the 2 characters from 5.
  if (second == std::string_view::npos || !TryTextToInteger(S.substr(0, first), year) ||
      !TryTextToInteger(S.substr(first + 1, second - first - 1), month) ||
      !TryTextToInteger(S.substr(second + 1), day) ||
      !TryEncodeDate(year, month, day, stamp.Date) || !TryTimeStampToDateTime(stamp, result))
    RaiseConvertError(kInvalidDateMessage, S);
  return result;
}

TDateTime SqlStrToTime(std::string_view S) {
  // The marker is cut out of a copy, so S stays whole for the error message.
  std::string text(S);
  int meridiem = 0;  // 1 AM, 2 PM
  if (const auto at = FindNoCase(text, "AM"); at != std::string::npos) {
    meridiem = 1;
    text.erase(at, 2);
  } else if (const auto pm = FindNoCase(text, "PM"); pm != std::string::npos) {
    meridiem = 2;
    text.erase(pm, 2);
  }
  // Trimming must follow the cut: removing PM from "2:30 PM" leaves a blank after the minutes.
  const std::string_view body = TrimSpaces(text);
  const auto colon = body.find(':');
  std::int32_t hour = 0, minute = 0, second = 0, msec = 0;
  bool ok = colon != std::string_view::npos && TryTextToInteger(body.substr(0, colon), hour);
  if (ok) {
    std::string_view rest = body.substr(colon + 1);
    const auto colon2 = rest.find(':');
    // Without a second colon colon2 is npos, and substr then takes all the rest as minutes; the
    // point below works the same way for seconds.
    ok = TryTextToInteger(rest.substr(0, colon2), minute);
    if (ok && colon2 != std::string_view::npos) {
      rest = rest.substr(colon2 + 1);
      const auto point = rest.find('.');
      ok = TryTextToInteger(rest.substr(0, point), second) &&
           (point == std::string_view::npos || TryTextToInteger(rest.substr(point + 1), msec));
    }
  }
  // Hour 12 is the special case: 12 AM becomes 0, 12 PM stays 12, while 1 PM becomes 13.
  if (ok && meridiem == 1 && hour == 12) hour = 0;
  if (ok && meridiem == 2 && hour != 12) hour += 12;
  std::int32_t msecs = 0;
  if (!ok || !TryEncodeTime(hour, minute, second, msec, msecs))
    RaiseConvertError(kInvalidTimeMessage, S);
  // A time is a fraction of a day: 06:00 is 21,600,000 ms, which gives 0.25.
  return static_cast<double>(msecs) / kMSecsPerDay;
}

// Splits at the first blank only, so a later blank, as before AM, stays with the time. An error
// from either half is caught and raised again with the date-time message and the full text.
TDateTime SqlStrToDateTime(std::string_view S) {
  try {
    const auto blank = S.find(' ');
    if (blank != std::string_view::npos) {
      const TDateTime date = SqlStrToDate(S.substr(0, blank));
      const TDateTime time = SqlStrToTime(S.substr(blank + 1));
      return CombineDateAndTime(date, time);
    }
    if (S.find(':') != std::string_view::npos) return SqlStrToTime(S);
    return SqlStrToDate(S);
  } catch (const EConvertError&) {
    RaiseConvertError(kInvalidDateTimeMessage, S);
  }
}

// The whole text must match: surrounding blanks, or short forms such as T or 1, raise the error.
bool SqlStrToBool(std::string_view S) {
  if (EqualsNoCase(S, "TRUE")) return true;
  if (EqualsNoCase(S, "FALSE")) return false;
  RaiseConvertError(kInvalidBooleanMessage, S);
}

double SqlStrToFloat(std::string_view S) {
  double value = 0;
  if (!TryTextToFloat(S, '.', value)) RaiseConvertError(kInvalidFloatMessage, S);
  return value;
}

Currency SqlStrToCurr(std::string_view S) {
  Currency value = 0;
  if (!TryTextToCurrency(S, '.', value)) RaiseConvertError(kInvalidFloatMessage, S);
  return value;
}

namespace {
// Runs a reader only to see whether it throws and drops its result. Exceptions other than
// EConvertError pass on to the caller.
template <class Reader>
bool Accepts(Reader read) {
  try {
    read();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}
}  // namespace

bool IsValidSqlBool(std::string_view S) { return Accepts([&] { SqlStrToBool(S); }); }
bool IsValidSqlFloat(std::string_view S) { return Accepts([&] { SqlStrToFloat(S); }); }
bool IsValidSqlCurrency(std::string_view S) { return Accepts([&] { SqlStrToCurr(S); }); }
bool IsValidSqlDate(std::string_view S) { return Accepts([&] { SqlStrToDate(S); }); }
bool IsValidSqlTime(std::string_view S) { return Accepts([&] { SqlStrToTime(S); }); }
bool IsValidSqlDateTime(std::string_view S) { return Accepts([&] { SqlStrToDateTime(S); }); }

}  // namespace orvane
