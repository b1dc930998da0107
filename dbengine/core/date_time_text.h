// Dates and times to and from texts in caller-given formats (text import and
// export) and in the conventions of a format-settings record.
//
// Format letters (either case):
//   dates  D day, M month, Y year.  A run of one letter is one field; the first
//          character that is no letter and no blank is the separator.
//   times  H hour, M minute, S second, Z millisecond; "A" or "P" followed by
//          "M" (as in "ampm", "am/pm") is the AM/PM marker and selects the
//          12-hour clock.
// Reading with a format (ParseDateWithFormat, ParseTimeWithFormat,
// ParseDateTimeWithFormats): the text is split at the format's separator into
// as many parts as the format has fields (at most three for dates, four for
// times; after the last separator of a time, a "." also ends the seconds) and
// each part is read as a decimal integer.  A year written with at most two
// digits is placed by the century window of the settings.  In 12-hour mode a
// part holding "AM" or "PM" sets the half of the day (12 AM is 0:00).  Failures
// throw EConvertError "'<text>' is not a valid date" / "... time" / "... date
// and time".
// Writing with a format (TryFormatDate, TryFormatTime): D, M, H, S runs of one
// letter write the number unpadded, longer runs two digits; Y runs of one or
// two letters write two digits, longer runs four; Z writes milliseconds
// unpadded, ZZ and longer three digits; the marker "ampm" writes "AM"/"PM",
// "am/pm" and "am" write it in the case of their first letter; other characters
// are copied.  So every text written with a
// format reads back with the same format.  An empty format fails.
// Reading under settings (TryStrToDate, TryStrToTime, TryStrToDateTime, and the
// IsValid*Text tests): the date order is taken from ShortDateFormat, the
// separators from DateSeparator, TimeSeparator and DecimalSeparator (before
// milliseconds); a date may omit its year (this year), a time may omit seconds
// and milliseconds, and may carry TimeAMString/TimePMString or "AM"/"PM" before
// or after it (then the hour alone is enough).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/calendar.h"
#include "dbengine/core/format_settings.h"

namespace orvane {

// Year of at most two digits placed by the century window: base := CurrentYear
// - Window; Year + (base div 100) x 100, plus 100 when Window > 0 and the result
// lies before base.
int ApplyCenturyWindow(int Year, int Window, int CurrentYear);

TDateTime ParseDateWithFormat(std::string_view S, std::string_view DateFormat,
                              const TFormatSettings& Settings);
TDateTime ParseTimeWithFormat(std::string_view S, std::string_view TimeFormat);
// S split at its first blank into a date and a time part.
TDateTime ParseDateTimeWithFormats(std::string_view S, std::string_view DateFormat,
                                   std::string_view TimeFormat, const TFormatSettings& Settings);

bool TryFormatDate(std::int32_t Date, std::string_view DateFormat, std::string& Text);
bool TryFormatTime(std::int32_t MSecs, std::string_view TimeFormat, std::string& Text);

bool TryStrToDate(std::string_view S, const TFormatSettings& Settings, TDateTime& Value);
bool TryStrToTime(std::string_view S, const TFormatSettings& Settings, TDateTime& Value);
bool TryStrToDateTime(std::string_view S, const TFormatSettings& Settings, TDateTime& Value);

bool IsValidDateText(std::string_view S, const TFormatSettings& Settings);
bool IsValidTimeText(std::string_view S, const TFormatSettings& Settings);
bool IsValidDateTimeText(std::string_view S, const TFormatSettings& Settings);

}  // namespace orvane
