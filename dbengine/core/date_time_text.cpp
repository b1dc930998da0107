/*
 * Turns dates and times into text and back. Reading with a format first reduces the format to its
 * field letters in order and one separator, then cuts the text at that separator and fills the
 * fields by position. Reading under settings instead moves one cursor through the text, so the
 * order of the scanning calls decides what is accepted. Writing walks the format run by run.
 * Formatted reading throws on failure, while the Try functions return false and leave the caller's
 * output alone.
 */
#include "dbengine/core/date_time_text.h"

#include <array>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/date_time_routines.h"
#include "dbengine/core/number_routines.h"
#include "dbengine/core/text_routines.h"

namespace orvane {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Position of Word in S, comparing ASCII letters without case. An empty Word is never found, so an
// empty AM or PM setting cannot match everywhere.
std::size_t FindNoCase(std::string_view S, std::string_view Word) {
  if (Word.empty() || Word.size() > S.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + Word.size() <= S.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < Word.size() && match; ++j) match = Upper(S[i + j]) == Upper(Word[j]);
    if (match) return i;
  }
  return std::string_view::npos;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The date becomes whole days counted from kDateDelta and the time a fraction of a day, so noon,
// 43,200,000 ms, is 0.5.
TDateTime DateOf(std::int32_t DayNumber) { return static_cast<double>(DayNumber - kDateDelta); }
TDateTime TimeOf(std::int32_t MSecs) { return static_cast<double>(MSecs) / kMSecsPerDay; }

// Looks at two letters only, so "am/pm" counts as two markers; callers test this before reading an
// "M" as a minute.
bool IsAmPmMarker(std::string_view Format, std::size_t i) {
  const char c = Upper(Format[i]);
  return (c == 'A' || c == 'P') && i + 1 < Format.size() && Upper(Format[i + 1]) == 'M';
}

// The field letters of a format in order and its separator (0 when none).
struct TFormatLayout {
  std::array<char, 4> Slots{};
  int Count = 0;
  char Separator = 0;
  bool TwelveHour = false;
};

TFormatLayout ScanFormat(std::string_view Format, std::string_view Letters, int MaxSlots,
                         bool TimeFormat) {
  TFormatLayout layout;
  char previous = 0;
  for (std::size_t i = 0; i < Format.size(); ++i) {
    const char c = Upper(Format[i]);
    if (TimeFormat && IsAmPmMarker(Format, i)) {
      layout.TwelveHour = true;
      ++i;  // the marker's "M" is no minute field
      previous = 0;
      continue;
    }
    if (Letters.find(c) != std::string_view::npos) {
      // "dd/mm/yyyy" gives the slots D, M, Y and the separator "/". Repeats of a letter add
      // nothing, and fields beyond MaxSlots are dropped so that Slots is not overrun.
      if (c != previous && layout.Count < MaxSlots) layout.Slots[static_cast<std::size_t>(layout.Count++)] = c;
      previous = c;
      continue;
    }
    previous = 0;
    if (c == ' ') continue;
    if (layout.Separator == 0) layout.Separator = Format[i];
  }
  return layout;
}

// The next part of Rest: the text up to Separator; for times, when no
// separator is left, up to a "." when one is there; else all of it.
std::string_view NextPart(std::string_view& Rest, char Separator, bool PointEnds) {
  // With ":" the text "10:20:30.5" yields "10", "20", "30" and "5". Once the text is used up, Rest
  // is empty and further calls return empty parts.
  std::size_t end = Separator != 0 ? Rest.find(Separator) : std::string_view::npos;
  if (end == std::string_view::npos && PointEnds) end = Rest.find('.');
  std::string_view part = Rest.substr(0, end);
  Rest = end == std::string_view::npos ? std::string_view{} : Rest.substr(end + 1);
  return part;
}

// Writes Value with at least Width digits.
void AppendNumber(std::string& Out, int Value, int Width) {
  Out += PadLeft(std::to_string(Value), Width, '0');
}

// Length of the run of Format[i] (case-insensitive) starting at i.
std::size_t RunLength(std::string_view Format, std::size_t i) {
  std::size_t n = 1;
  while (i + n < Format.size() && Upper(Format[i + n]) == Upper(Format[i])) ++n;
  return n;
}

// A cursor over a text for the settings-driven readers.
struct TScanner {
  std::string_view Text;
  std::size_t Pos = 0;

  void SkipBlanks() {
    while (Pos < Text.size() && Text[Pos] == ' ') ++Pos;
  }
  bool AtEnd() {
    SkipBlanks();
    return Pos >= Text.size();
  }
  bool Number(int& Value, std::size_t& Digits) {
    SkipBlanks();
    const std::size_t start = Pos;
    long long v = 0;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') {
      // Significant digits past the ninth are consumed but not added: v is below 100,000,000
      // before the step, so it stays at or under 999,999,999 and fits an int.
      if (v < 100000000) v = v * 10 + (Text[Pos] - '0');
      ++Pos;
    }
    Digits = Pos - start;
    if (Digits == 0) return false;
    Value = static_cast<int>(v);
    return true;
  }
  bool Char(char Ch) {
    SkipBlanks();
    if (Pos < Text.size() && Text[Pos] == Ch) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool Word(std::string_view W) {
    SkipBlanks();
    // The text is cut to the length of W, so a match can only be at the cursor. On a mismatch only
    // blanks have been skipped, and another word can be tried.
    if (W.empty() || FindNoCase(Text.substr(Pos, W.size()), W) != 0) return false;
    Pos += W.size();
    return true;
  }
};

// 0 none, 1 AM, 2 PM.
int ScanAmPm(TScanner& Scan, const TFormatSettings& Settings) {
  if (Scan.Word(Settings.TimeAMString) || Scan.Word("AM")) return 1;
  if (Scan.Word(Settings.TimePMString) || Scan.Word("PM")) return 2;
  return 0;
}

bool ScanDate(TScanner& Scan, const TFormatSettings& Settings, TDateTime& Value) {
  char order = 'M';  // the first field letter of the short date format
  for (const char c : Settings.ShortDateFormat) {
    const char u = Upper(c);
    if (u == 'D' || u == 'M' || u == 'Y') {
      order = u;
      break;
    }
  }
  int n1 = 0, n2 = 0, n3 = 0;
  std::size_t l1 = 0, l2 = 0, l3 = 0;
  if (!Scan.Number(n1, l1) || !Scan.Char(Settings.DateSeparator) || !Scan.Number(n2, l2))
    return false;
  int year = 0, month = 0, day = 0;
  std::size_t yearDigits = 4;
  // Two numbers without a second separator are day and month in the format's order. yearDigits
  // stays at 4 then, so the current year does not go through the century window.
  if (Scan.Char(Settings.DateSeparator)) {
    if (!Scan.Number(n3, l3)) return false;
    switch (order) {
      case 'D': day = n1, month = n2, year = n3, yearDigits = l3; break;
      case 'Y': year = n1, month = n2, day = n3, yearDigits = l1; break;
      default: month = n1, day = n2, year = n3, yearDigits = l3; break;
    }
  } else {
    year = CurrentYear();
    if (order == 'D')
      day = n1, month = n2;
    else
      month = n1, day = n2;
  }
  if (yearDigits <= 2)
    year = ApplyCenturyWindow(year, Settings.TwoDigitYearCenturyWindow, CurrentYear());
  TTimeStamp stamp;
  if (!TryEncodeDate(year, month, day, stamp.Date)) return false;
  Value = DateOf(stamp.Date);
  return true;
}

bool ScanTime(TScanner& Scan, const TFormatSettings& Settings, TDateTime& Value) {
  // The marker is looked for here and, if absent, again after the digits, so "PM 3:15" and "3:15
  // PM" read alike.
  int ampm = ScanAmPm(Scan, Settings);
  int hour = 0, minute = 0, second = 0, msec = 0;
  std::size_t digits = 0;
  if (!Scan.Number(hour, digits)) return false;
  bool hasMinutes = false;
  if (Scan.Char(Settings.TimeSeparator)) {
    if (!Scan.Number(minute, digits)) return false;
    hasMinutes = true;
    if (Scan.Char(Settings.TimeSeparator)) {
      if (!Scan.Number(second, digits)) return false;
      // A decimal separator must be followed by digits, which are a count of milliseconds rather
      // than a fraction: ".5" is 5 ms.
      if (Scan.Char(Settings.DecimalSeparator) && !Scan.Number(msec, digits)) return false;
    }
  }
  if (ampm == 0) ampm = ScanAmPm(Scan, Settings);
  // A bare number is no time: "7" fails, while "7:00" and "7 PM" pass.
  if (!hasMinutes && ampm == 0) return false;
  if (ampm != 0) {
    if (hour > 12) return false;
    // 12 becomes 0 before the afternoon's 12 hours are added, so 12 AM is 0 and 12 PM is 12; an
    // hour over 12 has already been refused.
    if (hour == 12) hour = 0;
    if (ampm == 2) hour += 12;
  }
  std::int32_t msecs = 0;
  if (!TryEncodeTime(hour, minute, second, msec, msecs)) return false;
  Value = TimeOf(msecs);
  return true;
}

}  // namespace

int ApplyCenturyWindow(int Year, int Window, int CurrentYear) {
  // With CurrentYear 2024 and Window 50, base is 1974: 80 becomes 1980, while 30 becomes 1930,
  // lies before base and moves to 2030. With Window 0 both stay in the 2000s.
  const int base = CurrentYear - Window;
  Year += base / 100 * 100;
  if (Window > 0 && Year < base) Year += 100;
  return Year;
}

TDateTime ParseDateWithFormat(std::string_view S, std::string_view DateFormat,
                              const TFormatSettings& Settings) {
  const TFormatLayout layout = ScanFormat(DateFormat, "DMY", 3, false);
  std::string_view rest = S;
  std::int32_t year = 0, month = 0, day = 0;
  std::size_t yearLength = 4;
  bool ok = layout.Count > 0;
  for (int i = 0; i < 3 && ok; ++i) {
    const std::string_view part = NextPart(rest, layout.Separator, false);
    if (i >= layout.Count) continue;
    switch (layout.Slots[static_cast<std::size_t>(i)]) {
      case 'D': ok = TryTextToInteger(part, day); break;
      case 'M': ok = TryTextToInteger(part, month); break;
      default:
        ok = TryTextToInteger(part, year);
        // The length as written decides about the century window: "05" goes through it, "0005"
        // stays year 5.
        yearLength = part.size();
        break;
    }
  }
  if (ok && yearLength <= 2)
    year = ApplyCenturyWindow(year, Settings.TwoDigitYearCenturyWindow, CurrentYear());
  TTimeStamp stamp;
  if (!ok || !TryEncodeDate(year, month, day, stamp.Date)) RaiseConvertError(kInvalidDateMessage, S);
  return DateOf(stamp.Date);
}

TDateTime ParseTimeWithFormat(std::string_view S, std::string_view TimeFormat) {
  const TFormatLayout layout = ScanFormat(TimeFormat, "HMSZ", 4, true);
  std::string_view rest = S;
  std::int32_t hour = 0, minute = 0, second = 0, msec = 0;
  int half = 0;  // 1 morning, 2 afternoon
  bool ok = layout.Count > 0;
  for (int i = 0; i < 4 && ok; ++i) {
    std::string part(NextPart(rest, layout.Separator, true));
    if (layout.TwelveHour) {
      if (const auto at = FindNoCase(part, "AM"); at != std::string::npos) {
        half = 1;
        // TrimSpaces returns a view into part, so a new string is built from it before part is
        // replaced. "30 AM" ends as "30".
        part = std::string(TrimSpaces(part.erase(at, 2)));
      } else if (const auto pm = FindNoCase(part, "PM"); pm != std::string::npos) {
        half = 2;
        part = std::string(TrimSpaces(part.erase(pm, 2)));
      }
    }
    // An empty part keeps its field at 0: "14:30" read with "hh:mm:ss" gives 0 seconds. A part
    // that held only the marker is passed over in the same way.
    if (i >= layout.Count || part.empty()) continue;
    switch (layout.Slots[static_cast<std::size_t>(i)]) {
      case 'H': ok = TryTextToInteger(part, hour); break;
      case 'M': ok = TryTextToInteger(part, minute); break;
      case 'S': ok = TryTextToInteger(part, second); break;
      default: ok = TryTextToInteger(part, msec); break;
    }
  }
  if (ok && layout.TwelveHour) {
    // Without a marker in the text, half is 0 and the hour is used as written. 12 AM becomes 0, 12
    // PM stays 12 and 3 PM becomes 15.
    if (half == 1 && hour == 12) hour = 0;
    if (half == 2 && hour != 12) hour += 12;
  }
  std::int32_t msecs = 0;
  if (!ok || !TryEncodeTime(hour, minute, second, msec, msecs))
    RaiseConvertError(kInvalidTimeMessage, S);
  return TimeOf(msecs);
}

TDateTime ParseDateTimeWithFormats(std::string_view S, std::string_view DateFormat,
                                   std::string_view TimeFormat, const TFormatSettings& Settings) {
  // Only the first blank splits, so the time part may hold blanks itself, as in "3:15 PM". A text
  // with nothing before or after that blank is refused.
  const auto blank = S.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank + 1 >= S.size() ||
      DateFormat.empty() || TimeFormat.empty())
    RaiseConvertError(kInvalidDateTimeMessage, S);
  const TDateTime date = ParseDateWithFormat(S.substr(0, blank), DateFormat, Settings);
  const TDateTime time = ParseTimeWithFormat(S.substr(blank + 1), TimeFormat);
  return CombineDateAndTime(date, time);
}

bool TryFormatDate(std::int32_t Date, std::string_view DateFormat, std::string& Text) {
  int year = 0, month = 0, day = 0;
  if (DateFormat.empty() || !TryDecodeDate(Date, year, month, day)) return false;
  std::string out;
  for (std::size_t i = 0; i < DateFormat.size();) {
    const std::size_t run = RunLength(DateFormat, i);
    switch (Upper(DateFormat[i])) {
      case 'D': AppendNumber(out, day, run > 1 ? 2 : 1); break;
      case 'M': AppendNumber(out, month, run > 1 ? 2 : 1); break;
      case 'Y':
        if (run <= 2)
          AppendNumber(out, year % 100, 2);
        else
          AppendNumber(out, year, 4);
        break;
      default: out.append(DateFormat.substr(i, run)); break;
    }
    i += run;
  }
  Text = std::move(out);
  return true;
}

bool TryFormatTime(std::int32_t MSecs, std::string_view TimeFormat, std::string& Text) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  if (TimeFormat.empty() || !TryDecodeTime(MSecs, hour, minute, second, msec)) return false;
  bool twelveHour = false;
  // The whole format is searched first because the marker can follow the hour, whose writing
  // depends on it.
  for (std::size_t i = 0; i < TimeFormat.size(); ++i)
    if (IsAmPmMarker(TimeFormat, i)) twelveHour = true;
  std::string out;
  for (std::size_t i = 0; i < TimeFormat.size();) {
    if (IsAmPmMarker(TimeFormat, i)) {
      // The marker forms "ampm" (written in capitals), "am/pm" and "am" (any
      // case; written in the case of their first letter).
      bool lower = TimeFormat[i] == 'a' || TimeFormat[i] == 'p';
      std::size_t length = 2;
      const std::string_view after = TimeFormat.substr(i);
      // The longest form is tested first, since all three begin alike; testing "am" first would
      // leave "/pm" to be handled as further text.
      if (FindNoCase(after.substr(0, 5), "AM/PM") == 0) {
        length = 5;
      } else if (FindNoCase(after.substr(0, 4), "AMPM") == 0) {
        length = 4;
        lower = false;
      }
      out += hour < 12 ? (lower ? "am" : "AM") : (lower ? "pm" : "PM");
      i += length;
      continue;
    }
    const std::size_t run = RunLength(TimeFormat, i);
    switch (Upper(TimeFormat[i])) {
      case 'H': {
        const int shown = twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
        AppendNumber(out, shown, run > 1 ? 2 : 1);
        break;
      }
      case 'M': AppendNumber(out, minute, run > 1 ? 2 : 1); break;
      case 'S': AppendNumber(out, second, run > 1 ? 2 : 1); break;
      case 'Z': AppendNumber(out, msec, run > 1 ? 3 : 1); break;
      default: out.append(TimeFormat.substr(i, run)); break;
    }
    i += run;
  }
  Text = std::move(out);
  return true;
}

bool TryStrToDate(std::string_view S, const TFormatSettings& Settings, TDateTime& Value) {
  TScanner scan{S};
  TDateTime date = 0;
  if (!ScanDate(scan, Settings, date) || !scan.AtEnd()) return false;
  Value = date;
  return true;
}

bool TryStrToTime(std::string_view S, const TFormatSettings& Settings, TDateTime& Value) {
  TScanner scan{S};
  TDateTime time = 0;
  if (!ScanTime(scan, Settings, time) || !scan.AtEnd()) return false;
  Value = time;
  return true;
}

bool TryStrToDateTime(std::string_view S, const TFormatSettings& Settings, TDateTime& Value) {
  TScanner scan{S};
  TDateTime date = 0, time = 0;
  // The date comes first. In "3/5 10:00" with "/" as date separator the year is missing, and
  // ScanDate leaves the cursor at the time.
  if (ScanDate(scan, Settings, date)) {
    if (scan.AtEnd()) {
      Value = date;
      return true;
    }
    if (ScanTime(scan, Settings, time) && scan.AtEnd()) {
      Value = CombineDateAndTime(date, time);
      return true;
    }
  }
  // A failed date scan has moved the cursor, so the text is read again from its start as a time
  // alone; "10:00" ends here when the date separator is not ":".
  return TryStrToTime(S, Settings, Value);
}

// The three tests run the full reading and drop the value, so they accept exactly what the
// matching Try functions accept.
bool IsValidDateText(std::string_view S, const TFormatSettings& Settings) {
  TDateTime value = 0;
  return TryStrToDate(S, Settings, value);
}

bool IsValidTimeText(std::string_view S, const TFormatSettings& Settings) {
  TDateTime value = 0;
  return TryStrToTime(S, Settings, value);
}

bool IsValidDateTimeText(std::string_view S, const TFormatSettings& Settings) {
  TDateTime value = 0;
  return TryStrToDateTime(S, Settings, value);
}

}  // namespace orvane
