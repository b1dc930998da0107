/*
 * Checks date and time text conversion both ways: parsing by a format string, writing fields by a
 * format string, and the looser conversion driven by a settings object. Expected values come from
 * the numeric encoders through two helpers, so the text code is not measured against itself. The
 * format-based parsers report bad input by throwing EConvertError with the whole text in the
 * message, while the Try functions return false. Expectations for parsed two-digit years are
 * computed from the current year, so they stay right as the century window moves.
 */
#include "dbengine/core/date_time_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/date_time_routines.h"

namespace orvane {
namespace {

TDateTime Date(int y, int m, int d) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, m, d, 0, 0, 0, 0, value));
  return value;
}

// Milliseconds since midnight divided by the length of a day: 12:00 is 43200000 / 86400000 = 0.5.
// The time tests compare with EXPECT_EQ, so the parser has to arrive at the very same double.
TDateTime Time(int h, int n, int s = 0, int z = 0) {
  std::int32_t ms = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, z, ms));
  return static_cast<double>(ms) / kMSecsPerDay;
}

TFormatSettings WithWindow(int window) {
  TFormatSettings settings;
  settings.TwoDigitYearCenturyWindow = window;
  return settings;
}

// The base is the current year minus the window, and the result is the year with those last two
// digits among the hundred years from the base: for 2024 and 50 they run from 1974 to 2073.
TEST(CenturyWindowTest, PlacesTwoDigitYears) {
  EXPECT_EQ(ApplyCenturyWindow(99, 50, 2024), 1999);  // base 1974
  EXPECT_EQ(ApplyCenturyWindow(30, 50, 2024), 2030);
  EXPECT_EQ(ApplyCenturyWindow(74, 50, 2024), 1974);  // the base itself
  EXPECT_EQ(ApplyCenturyWindow(73, 50, 2024), 2073);
  EXPECT_EQ(ApplyCenturyWindow(0, 50, 2024), 2000);
  EXPECT_EQ(ApplyCenturyWindow(99, 0, 2024), 2099);   // window 0: this century
  // Window 0 starts at the century, not at the current year; a base of 2024 would turn 5 into
  // 2105.
  EXPECT_EQ(ApplyCenturyWindow(5, 0, 2024), 2005);
  EXPECT_EQ(ApplyCenturyWindow(50, 50, 2100), 2050);  // base 2050
  EXPECT_EQ(ApplyCenturyWindow(49, 50, 2100), 2149);
}

TEST(ParseDateWithFormatTest, FieldOrderAndSeparatorComeFromTheFormat) {
  const TFormatSettings& settings = DefaultFormatSettings();
  EXPECT_EQ(ParseDateWithFormat("2024-03-07", "yyyy-mm-dd", settings), Date(2024, 3, 7));
  EXPECT_EQ(ParseDateWithFormat("07.03.2024", "dd.mm.yyyy", settings), Date(2024, 3, 7));
  EXPECT_EQ(ParseDateWithFormat("3/7/2024", "M/d/yyyy", settings), Date(2024, 3, 7));
  // Text after the separator that follows the third field is ignored, whereas "2024-01-01x" below
  // fails because the x is part of the day field.
  EXPECT_EQ(ParseDateWithFormat("7.3.2024.ignored", "D.M.YYYY", settings), Date(2024, 3, 7));
  EXPECT_EQ(ParseDateWithFormat("2024/3/7", "yyyy / mm / dd", settings), Date(2024, 3, 7));
  // Four digits are taken as written even when the value is below 100, so this is year 1; the
  // single digit on the next line goes through the century window instead.
  EXPECT_EQ(ParseDateWithFormat("1.1.0001", "d.m.yyy", settings), Date(1, 1, 1));
  EXPECT_EQ(ParseDateWithFormat("1.1.1", "d.m.yyy", WithWindow(0)), Date(CurrentYear() / 100 * 100 + 1, 1, 1));
}

TEST(ParseDateWithFormatTest, TwoDigitYearsUseTheSettingsWindow) {
  const int year = CurrentYear();
  const int expected99 = ApplyCenturyWindow(99, 50, year);
  EXPECT_EQ(ParseDateWithFormat("31.12.99", "dd.mm.yy", WithWindow(50)), Date(expected99, 12, 31));
  EXPECT_EQ(ParseDateWithFormat("01.01.30", "dd.mm.yy", WithWindow(50)),
            Date(ApplyCenturyWindow(30, 50, year), 1, 1));
  // With window 0 every two-digit year lands in this century.
  EXPECT_EQ(ParseDateWithFormat("31.12.99", "dd.mm.yy", WithWindow(0)),
            Date(year / 100 * 100 + 99, 12, 31));
  // Three digits are a year as written.
  EXPECT_EQ(ParseDateWithFormat("31.12.099", "dd.mm.yy", WithWindow(50)), Date(99, 12, 31));
}

TEST(ParseDateWithFormatTest, BadTextsRaiseTheDateError) {
  const TFormatSettings& settings = DefaultFormatSettings();
  // The list covers a wrong separator, impossible days and months, empty or missing fields, a year
  // past 9999 and stray letters; they all have to give the same message.
  const char* bad[] = {"2020/01/02", "2024-02-30", "2024-13-01", "2024-00-10", "x-01-01",
                       "2024--01",   "",           "2024-01",    "10000-01-01", "2024-01-01x",
                       "-5-01-01"};
  for (const char* text : bad) {
    try {
      ParseDateWithFormat(text, "yyyy-mm-dd", settings);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid date");
    }
  }
  EXPECT_THROW(ParseDateWithFormat("2024-03-07", "", settings), EConvertError);
  EXPECT_THROW(ParseDateWithFormat("03-07", "mm-dd", settings), EConvertError);  // no year
}

TEST(ParseTimeWithFormatTest, PartsAndTwelveHourClock) {
  // On the twelve-hour clock 12 AM is hour 0 and 12 PM stays 12; other PM hours gain 12, as 01:15
  // pm becomes 13:15.
  EXPECT_EQ(ParseTimeWithFormat("12:30 AM", "hh:mm ampm"), Time(0, 30));
  EXPECT_EQ(ParseTimeWithFormat("12:30 PM", "hh:mm ampm"), Time(12, 30));
  EXPECT_EQ(ParseTimeWithFormat("01:15 pm", "hh:mm am/pm"), Time(13, 15));
  EXPECT_EQ(ParseTimeWithFormat("11:59 am", "hh:mm AMPM"), Time(11, 59));
  EXPECT_EQ(ParseTimeWithFormat("01:05:09.250", "hh:mm:ss.zzz"), Time(1, 5, 9, 250));
  EXPECT_EQ(ParseTimeWithFormat("23:59:59", "hh:mm:ss"), Time(23, 59, 59));
  EXPECT_EQ(ParseTimeWithFormat("10:20", "hh:mm:ss"), Time(10, 20));  // missing part is 0
  EXPECT_EQ(ParseTimeWithFormat("20.10", "mm.hh"), Time(10, 20));
  EXPECT_EQ(ParseTimeWithFormat("13:00", "hh:mm"), Time(13, 0));
}

TEST(ParseTimeWithFormatTest, BadTextsRaiseTheTimeError) {
  // "10:30 AM" fails under "hh:mm" because the format has no marker field, "13:00 PM" because 13
  // is not a twelve-hour value, and ".1000" because milliseconds end at 999.
  struct Case {
    const char* text;
    const char* format;
  } cases[] = {{"24:00", "hh:mm"},       {"10:60", "hh:mm"},   {"10:30 AM", "hh:mm"},
               {"ab:10", "hh:mm"},       {"13:00 PM", "hh:mm ampm"}, {"10:20:30.1000", "hh:mm:ss.zzz"},
               {"10:20", ""},            {"-1:20", "hh:mm"}};
  for (const auto& c : cases) {
    try {
      ParseTimeWithFormat(c.text, c.format);
      ADD_FAILURE() << "accepted " << c.text << " with " << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid time");
    }
  }
}

TEST(ParseDateTimeWithFormatsTest, DateAndTimePartsCombine) {
  const TFormatSettings& settings = DefaultFormatSettings();
  EXPECT_DOUBLE_EQ(ParseDateTimeWithFormats("2020-01-02 10:30", "yyyy-mm-dd", "hh:mm", settings),
                   Date(2020, 1, 2) + Time(10, 30));
  // The time part has a space of its own, so the split has to come at the first space, giving
  // "02.01.2020" and "12:05 am".
  EXPECT_DOUBLE_EQ(ParseDateTimeWithFormats("02.01.2020 12:05 am", "dd.mm.yyyy", "hh:mm ampm", settings),
                   Date(2020, 1, 2) + Time(0, 5));
  // Before 1899-12-30 the time still counts forward from midnight.
  const TDateTime early = ParseDateTimeWithFormats("1800-06-01 06:00", "yyyy-mm-dd", "hh:mm", settings);
  TTimeStamp stamp;
  ASSERT_TRUE(TryDateTimeToTimeStamp(early, stamp));
  // Adding 0.25 to a negative day would read back as 18:00 on the following day, so finding 6 *
  // 3600000 ms on the same day shows that the time was combined with regard to the sign.
  EXPECT_EQ(stamp.Time, 6 * kMSecsPerHour);
  std::int32_t day = 0;
  ASSERT_TRUE(TryEncodeDate(1800, 6, 1, day));
  EXPECT_EQ(stamp.Date, day);
}

TEST(ParseDateTimeWithFormatsTest, StructuralFailuresRaiseTheDateTimeError) {
  const TFormatSettings& settings = DefaultFormatSettings();
  struct Case {
    const char* text;
    const char* dateFormat;
    const char* timeFormat;
  } cases[] = {{"2020-01-02", "yyyy-mm-dd", "hh:mm"},
               {"2020-01-02 ", "yyyy-mm-dd", "hh:mm"},
               {" 10:30", "yyyy-mm-dd", "hh:mm"},
               {"2020-01-02 10:30", "", "hh:mm"},
               {"2020-01-02 10:30", "yyyy-mm-dd", ""}};
  for (const auto& c : cases) {
    try {
      ParseDateTimeWithFormats(c.text, c.dateFormat, c.timeFormat, settings);
      ADD_FAILURE() << "accepted '" << c.text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid date and time");
    }
  }
  // A bad part reports that part's own error.
  EXPECT_THROW(ParseDateTimeWithFormats("2020-02-30 10:30", "yyyy-mm-dd", "hh:mm", settings),
               EConvertError);
}

TEST(FormatWithFormatTest, WritesPaddedFields) {
  std::int32_t day = 0;
  ASSERT_TRUE(TryEncodeDate(24, 3, 7, day));
  std::string text;
  ASSERT_TRUE(TryFormatDate(day, "yyyy-mm-dd", text));
  EXPECT_EQ(text, "0024-03-07");
  ASSERT_TRUE(TryFormatDate(day, "d.m.yy", text));
  EXPECT_EQ(text, "7.3.24");
  std::int32_t ms = 0;
  ASSERT_TRUE(TryEncodeTime(0, 5, 9, 30, ms));
  ASSERT_TRUE(TryFormatTime(ms, "hh:mm:ss.zzz", text));
  EXPECT_EQ(text, "00:05:09.030");
  ASSERT_TRUE(TryFormatTime(ms, "h:mm ampm", text));
  // Hour 0 is written as 12 on the twelve-hour clock, and the marker's case follows the format:
  // ampm gives capitals, am/pm gives small letters.
  EXPECT_EQ(text, "12:05 AM");
  ASSERT_TRUE(TryEncodeTime(13, 0, 0, 0, ms));
  ASSERT_TRUE(TryFormatTime(ms, "hh:mm am/pm", text));
  EXPECT_EQ(text, "01:00 pm");
  // Three refusals: an empty format, day 0 just below the first day, and a time equal to a whole
  // day, one past the last valid millisecond.
  EXPECT_FALSE(TryFormatDate(day, "", text));
  EXPECT_FALSE(TryFormatDate(0, "yyyy", text));
  EXPECT_FALSE(TryFormatTime(kMSecsPerDay, "hh:mm", text));
}

TEST(FormatWithFormatTest, ExportedTextsImportAgain) {
  // The date formats all write a full year and the time formats all go down to milliseconds,
  // because a format that drops information could not give back the same day or time.
  const char* dateFormats[] = {"yyyy-mm-dd", "dd.mm.yyyy", "m/d/yyyy", "yyyy.m.d"};
  const char* timeFormats[] = {"hh:mm:ss.zzz", "h:m:s.z", "hh:mm:ss.zzz ampm", "hh.mm.ss.zzz"};
  std::mt19937 random(1107);
  // The range begins in year 1, so years below 100 can be drawn; their text has to be padded to
  // four digits, or the parser would move them into another century.
  std::uniform_int_distribution<std::int32_t> days(1, kMaxDayNumber);
  std::uniform_int_distribution<std::int32_t> times(0, kMSecsPerDay - 1);
  const TFormatSettings& settings = DefaultFormatSettings();
  for (int i = 0; i < 500; ++i) {
    const std::int32_t day = days(random), ms = times(random);
    for (const char* format : dateFormats) {
      std::string text;
      ASSERT_TRUE(TryFormatDate(day, format, text));
      TTimeStamp stamp;
      ASSERT_TRUE(TryDateTimeToTimeStamp(ParseDateWithFormat(text, format, settings), stamp)) << text;
      ASSERT_EQ(stamp.Date, day) << text << " " << format;
    }
    for (const char* format : timeFormats) {
      std::string text;
      ASSERT_TRUE(TryFormatTime(ms, format, text));
      TTimeStamp stamp;
      ASSERT_TRUE(TryDateTimeToTimeStamp(ParseTimeWithFormat(text, format), stamp)) << text;
      ASSERT_EQ(stamp.Time, ms) << text << " " << format;
    }
  }
}

struct SettingsTextCase {
  const char* text;
  bool date, time, dateTime;
};

TEST(SettingsTextTest, ValidityUnderTheEngineDefaults) {
  // A date alone or a time alone also counts as a date and time, but the combined text is neither
  // a date nor a time. A bare "10" is refused by all three checks, while "10 PM" is a time thanks
  // to its marker.
  const SettingsTextCase cases[] = {
      {"2024-03-07", true, false, true},
      {" 2024-03-07 ", true, false, true},
      {"2024-02-30", false, false, false},
      {"24-03-07", true, false, true},  // two-digit year
      {"03-07", true, false, true},     // this year
      {"2024/03/07", false, false, false},
      {"10:30", false, true, true},
      {"10:30:15.250", false, true, true},
      {"10 PM", false, true, true},
      {"PM 10:30", false, true, true},
      {"10", false, false, false},
      {"13:00 PM", false, false, false},
      {"24:00", false, false, false},
      {"2024-03-07 10:30", false, false, true},
      {"2024-03-07 10:30 xyz", false, false, false},
      {"", false, false, false},
      {"abc", false, false, false},
  };
  const TFormatSettings& settings = DefaultFormatSettings();
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidDateText(c.text, settings), c.date) << "'" << c.text << "'";
    EXPECT_EQ(IsValidTimeText(c.text, settings), c.time) << "'" << c.text << "'";
    EXPECT_EQ(IsValidDateTimeText(c.text, settings), c.dateTime) << "'" << c.text << "'";
  }
}

TEST(SettingsTextTest, PolishConventionsFollowTheSettingsObject) {
  TFormatSettings polish;
  polish.DateSeparator = '.';
  polish.ShortDateFormat = "dd.MM.yyyy";
  polish.DecimalSeparator = ',';
  polish.TimeAMString = "";
  polish.TimePMString = "";
  TDateTime value = 0;
  ASSERT_TRUE(TryStrToDate("07.03.2024", polish, value));
  EXPECT_EQ(value, Date(2024, 3, 7));
  ASSERT_TRUE(TryStrToTime("10:20:30,5", polish, value));
  // The digits after the decimal separator count whole milliseconds, so ",5" is 5 ms and not half
  // a second.
  EXPECT_EQ(value, Time(10, 20, 30, 5));
  ASSERT_TRUE(TryStrToDateTime("07.03.2024 10:20", polish, value));
  EXPECT_DOUBLE_EQ(value, Date(2024, 3, 7) + Time(10, 20));
  // The same texts do not convert under the engine defaults, nor the other way round.
  EXPECT_FALSE(IsValidDateText("07.03.2024", DefaultFormatSettings()));
  EXPECT_FALSE(IsValidDateText("2024-03-07", polish));
  // Month-first order.
  TFormatSettings us;
  us.DateSeparator = '/';
  us.ShortDateFormat = "M/d/yyyy";
  ASSERT_TRUE(TryStrToDate("3/7/2024", us, value));
  EXPECT_EQ(value, Date(2024, 3, 7));
  // The month comes first in this format, so 13 is refused; the fields are not swapped to make a
  // valid date.
  EXPECT_FALSE(IsValidDateText("13/7/2024", us));
}

}  // namespace
}  // namespace orvane
