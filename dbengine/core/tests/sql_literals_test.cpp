/*
 * Checks the SQL literal functions in both directions: values to text, text to values, and the
 * validity tests that answer without raising. The expected values are built by small helpers from
 * calendar parts, and times are compared as whole milliseconds. Fixed examples pin the spelling,
 * the limits and the error messages. A random round trip at the end then ties writer, validity
 * test and reader together, since each text written must be accepted and read back as the value it
 * came from.
 */
#include "dbengine/core/sql_literals.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "dbengine/core/bcd.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/core/field_types.h"

namespace orvane {
namespace {

// A date that cannot be encoded records a test failure, but the caller still goes on with whatever
// value holds.
TDateTime DateTime(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, m, d, h, n, s, z, value));
  return value;
}

// 1899-12-30 is day zero of TDateTime, so the result is the bare fraction of a day.
TDateTime Time(int h, int n, int s = 0, int z = 0) { return DateTime(1899, 12, 30, h, n, s, z); }

// Comparing whole milliseconds keeps tiny differences between two day fractions from failing a
// test.
std::int32_t Millis(TDateTime value) {
  TTimeStamp stamp;
  EXPECT_TRUE(TryDateTimeToTimeStamp(value, stamp));
  return stamp.Time;
}

// Takes a plain function pointer, so the lambdas in the table must not capture. Text that is read
// without an error gives "(accepted)", which matches no expected message; an exception of another
// type passes through and fails the test.
std::string ErrorOf(void (*read)(std::string_view), std::string_view text) {
  try {
    read(text);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(SqlLiteralWriteTest, DatesAndTimes) {
  EXPECT_EQ(SqlDateToStr(DateTime(24, 3, 7)), "0024-03-07");
  EXPECT_EQ(SqlDateToStr(DateTime(2024, 12, 31, 23, 59)), "2024-12-31");
  EXPECT_EQ(SqlDateToStr(DateTime(1, 1, 1)), "0001-01-01");
  // Format 1 writes the 24-hour clock, 0 and 2 the 12-hour clock with AM or PM. Seconds appear
  // only when the seconds or milliseconds are not zero.
  EXPECT_EQ(SqlTimeToStr(1, Time(9, 5)), "09:05");
  // The digits after the point are a count of milliseconds without leading zeros, not a decimal
  // fraction: 30 ms is written ".30".
  EXPECT_EQ(SqlTimeToStr(1, Time(9, 5, 7, 30)), "09:05:07.30");
  EXPECT_EQ(SqlTimeToStr(1, Time(9, 5, 7)), "09:05:07");
  EXPECT_EQ(SqlTimeToStr(1, Time(23, 0)), "23:00");
  EXPECT_EQ(SqlTimeToStr(0, Time(0, 10)), "12:10 AM");
  EXPECT_EQ(SqlTimeToStr(0, Time(12, 0)), "12:00 PM");
  EXPECT_EQ(SqlTimeToStr(2, Time(13, 45, 1)), "01:45:01 PM");
  EXPECT_EQ(SqlTimeToStr(0, Time(11, 59)), "11:59 AM");
  EXPECT_EQ(SqlDateTimeToStr(1, DateTime(2024, 3, 7, 10, 30)), "2024-03-07 10:30");
  EXPECT_EQ(SqlDateTimeToStr(0, DateTime(2024, 3, 7, 0, 30)), "2024-03-07 12:30 AM");
}

TEST(SqlLiteralWriteTest, MillisecondsAreNeverDropped) {
  // Milliseconds of a time with zero seconds still reach the text, so that
  // the literal reads back as the same time.
  EXPECT_EQ(SqlTimeToStr(1, Time(9, 5, 0, 500)), "09:05:00.500");
  EXPECT_EQ(Millis(SqlStrToTime(SqlTimeToStr(1, Time(9, 5, 0, 500)))), Millis(Time(9, 5, 0, 500)));
}

TEST(SqlLiteralWriteTest, ValuesOutsideTheCalendarRaise) {
  // NaN and day counts far outside the years 1 to 9999 have no calendar date, so they must raise
  // instead of giving some text.
  EXPECT_THROW(SqlDateToStr(std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_THROW(SqlDateTimeToStr(1, 1e12), EConvertError);
  EXPECT_THROW(SqlTimeToStr(1, -1e9), EConvertError);
}

TEST(SqlLiteralWriteTest, NumbersAndBooleans) {
  EXPECT_EQ(BoolToSqlStr(true), "True");
  EXPECT_EQ(BoolToSqlStr(false), "False");
  EXPECT_EQ(SqlFloatToStr(1.5), "1.5");
  EXPECT_EQ(SqlFloatToStr(-0.25), "-0.25");
  EXPECT_EQ(SqlFloatToStr(1e20), "1E20");
  EXPECT_EQ(SqlFloatToStr(0.1 + 0.2), "0.3");  // 15 significant digits
  // Currency is an integer count of ten-thousandths: 12345 is 1.2345. Trailing zeros go, and with
  // them the point, so 70000 is "7".
  EXPECT_EQ(SqlCurrToStr(12345), "1.2345");
  EXPECT_EQ(SqlCurrToStr(-125000), "-12.5");
  EXPECT_EQ(SqlCurrToStr(70000), "7");
}

TEST(SqlLiteralReadTest, Times) {
  EXPECT_EQ(Millis(SqlStrToTime("1:2")), Millis(Time(1, 2)));
  EXPECT_EQ(Millis(SqlStrToTime("12:30 am")), Millis(Time(0, 30)));
  EXPECT_EQ(Millis(SqlStrToTime("12:30 PM")), Millis(Time(12, 30)));
  EXPECT_EQ(Millis(SqlStrToTime("1:30 pm")), Millis(Time(13, 30)));
  // The AM or PM mark may also stand before the time.
  EXPECT_EQ(Millis(SqlStrToTime("AM 12:05")), Millis(Time(0, 5)));
  // Matches the writer: ".5" is 5 ms, and half a second has to be given as ".500".
  EXPECT_EQ(Millis(SqlStrToTime("10:20:30.5")), Millis(Time(10, 20, 30, 5)));
  EXPECT_EQ(Millis(SqlStrToTime("10:20:30.500")), Millis(Time(10, 20, 30, 500)));
  EXPECT_EQ(Millis(SqlStrToTime(" 23:59:59.999 ")), Millis(Time(23, 59, 59, 999)));
}

// Each row is a reader, a text it must refuse and the word that ends the message, as in "'10' is
// not a valid time". A time needs at least hours and minutes, an hour with a PM mark stops at 12,
// and milliseconds stop at 999. The boolean reader does not trim, so " true" fails, though the
// float reader takes spaces around a number.
TEST(SqlLiteralReadTest, RejectedTextsNameThemselves) {
  struct Case {
    void (*read)(std::string_view);
    const char* text;
    const char* kind;
  } cases[] = {
      {[](std::string_view s) { SqlStrToTime(s); }, "10", "time"},
      {[](std::string_view s) { SqlStrToTime(s); }, "24:00", "time"},
      {[](std::string_view s) { SqlStrToTime(s); }, "10:60", "time"},
      {[](std::string_view s) { SqlStrToTime(s); }, "13:00 PM", "time"},
      {[](std::string_view s) { SqlStrToTime(s); }, "10:20:30.1000", "time"},
      {[](std::string_view s) { SqlStrToTime(s); }, "10:x", "time"},
      {[](std::string_view s) { SqlStrToDate(s); }, "2024-02-30", "date"},
      {[](std::string_view s) { SqlStrToDate(s); }, "2024/03/07", "date"},
      {[](std::string_view s) { SqlStrToDate(s); }, "2024-03", "date"},
      {[](std::string_view s) { SqlStrToDate(s); }, "0-01-01", "date"},
      {[](std::string_view s) { SqlStrToDate(s); }, "", "date"},
      {[](std::string_view s) { SqlStrToDateTime(s); }, "2024-03-07 25:00", "date and time"},
      {[](std::string_view s) { SqlStrToDateTime(s); }, "2024-13-07 10:00", "date and time"},
      {[](std::string_view s) { SqlStrToDateTime(s); }, "xx", "date and time"},
      {[](std::string_view s) { SqlStrToBool(s); }, "yes", "boolean"},
      {[](std::string_view s) { SqlStrToBool(s); }, " true", "boolean"},
      {[](std::string_view s) { SqlStrToFloat(s); }, "1,5", "floating point value"},
      {[](std::string_view s) { SqlStrToFloat(s); }, "1e999", "floating point value"},
      {[](std::string_view s) { SqlStrToFloat(s); }, "", "floating point value"},
      {[](std::string_view s) { SqlStrToCurr(s); }, "922337203685478", "floating point value"},
      {[](std::string_view s) { SqlStrToCurr(s); }, "abc", "floating point value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf(c.read, c.text), "'" + std::string(c.text) + "' is not a valid " + c.kind);
}

TEST(SqlLiteralReadTest, DateTimesWithAndWithoutParts) {
  EXPECT_DOUBLE_EQ(SqlStrToDateTime("2024-03-07 10:30"), DateTime(2024, 3, 7, 10, 30));
  // A time alone falls on day zero, a date alone at midnight.
  EXPECT_DOUBLE_EQ(SqlStrToDateTime("10:30"), Time(10, 30));
  EXPECT_DOUBLE_EQ(SqlStrToDateTime("2024-03-07"), DateTime(2024, 3, 7));
  // A date before 1899-12-30 has a negative day number, so this covers joining a time to such a
  // date.
  EXPECT_DOUBLE_EQ(SqlStrToDateTime("1800-01-01 06:00"), DateTime(1800, 1, 1, 6, 0));
  EXPECT_DOUBLE_EQ(SqlStrToDate("0024-03-07"), DateTime(24, 3, 7));
  EXPECT_DOUBLE_EQ(SqlStrToDate("24-3-7"), DateTime(24, 3, 7));  // no two-digit expansion
  EXPECT_TRUE(SqlStrToBool("true"));
  EXPECT_FALSE(SqlStrToBool("FaLsE"));
  EXPECT_EQ(SqlStrToFloat("1.5"), 1.5);
  EXPECT_EQ(SqlStrToFloat(" -2.5E-3 "), -0.0025);
  EXPECT_EQ(SqlStrToCurr("1.23455"), 12346);   // half to even at the fifth decimal
  // 1.23445 is 12344.5 ten-thousandths, a tie that goes to the even 12344; rounding half up would
  // give 12345.
  EXPECT_EQ(SqlStrToCurr("1.23445"), 12344);
  // The lowest 64-bit integer is a legal amount. The positive side ends one unit lower, at
  // 922337203685477.5807.
  EXPECT_EQ(SqlStrToCurr("-922337203685477.5808"), std::numeric_limits<std::int64_t>::min());
}

TEST(SqlLiteralValidityTest, TestsNeverThrow) {
  EXPECT_TRUE(IsValidSqlBool("TRUE"));
  EXPECT_FALSE(IsValidSqlBool("1"));
  EXPECT_TRUE(IsValidSqlFloat("1e308"));
  // The largest double is about 1.8e308, so 1e308 fits and 1e309 does not.
  EXPECT_FALSE(IsValidSqlFloat("1e309"));
  EXPECT_TRUE(IsValidSqlCurrency("922337203685477.5807"));
  EXPECT_FALSE(IsValidSqlCurrency("922337203685477.5808"));
  EXPECT_TRUE(IsValidSqlDate("9999-12-31"));
  EXPECT_FALSE(IsValidSqlDate("10000-01-01"));
  EXPECT_TRUE(IsValidSqlTime("00:00"));
  EXPECT_FALSE(IsValidSqlTime(":"));
  EXPECT_TRUE(IsValidSqlDateTime("2024-03-07 12:00 PM"));
  EXPECT_FALSE(IsValidSqlDateTime("2024-03-07 12:00 XM"));
}

// Every field type with a literal form: stored value -> literal -> stored value.
TEST(SqlLiteralRoundTripTest, EveryFieldTypeWithALiteralForm) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(108);
  std::uniform_int_distribution<std::int32_t> days(1, kMaxDayNumber);
  std::uniform_int_distribution<std::int32_t> times(0, kMSecsPerDay - 1);
  std::uniform_int_distribution<std::int64_t> wide(std::numeric_limits<std::int64_t>::min(),
                                                   std::numeric_limits<std::int64_t>::max());
  std::uniform_int_distribution<std::int64_t> digits(-999999999999999, 999999999999999);
  // With up to 15 digits in front, these exponents keep the value below about 1e305 and, unless it
  // is zero, at 1e-300 or more in size, so it neither overflows nor loses precision as a
  // subnormal.
  std::uniform_int_distribution<int> exponents(-300, 290);
  for (int i = 0; i < 2000; ++i) {
    // date
    TTimeStamp stamp{times(random), days(random)};
    TDateTime dt = 0, back = 0;
    TTimeStamp got;
    // The date is taken with a time of 0 because its literal carries no time.
    ASSERT_TRUE(TryTimeStampToDateTime({0, stamp.Date}, dt));
    const std::string dateText = SqlDateToStr(dt);
    ASSERT_TRUE(IsValidValueText(dateText, dtDate)) << dateText;
    ASSERT_TRUE(TryDateTimeToTimeStamp(SqlStrToDate(dateText), got));
    ASSERT_EQ(got.Date, stamp.Date) << dateText;
    // time, in both clock formats
    for (int format : {0, 1}) {
      // Milliseconds divided by those in a day give the fraction on day zero that the writer
      // expects.
      const std::string timeText = SqlTimeToStr(format, static_cast<double>(stamp.Time) / kMSecsPerDay);
      ASSERT_TRUE(IsValidValueText(timeText, dtTime)) << timeText;
      ASSERT_TRUE(TryDateTimeToTimeStamp(SqlStrToTime(timeText), got));
      ASSERT_EQ(got.Time, stamp.Time) << timeText;
    }
    // timestamp
    ASSERT_TRUE(TryTimeStampToDateTime(stamp, dt));
    const std::string stampText = SqlDateTimeToStr(1, dt);
    ASSERT_TRUE(IsValidValueText(stampText, dtTimeStamp)) << stampText;
    back = SqlStrToDateTime(stampText);
    ASSERT_TRUE(TryDateTimeToTimeStamp(back, got));
    ASSERT_EQ(got.Date, stamp.Date) << stampText;
    ASSERT_EQ(got.Time, stamp.Time) << stampText;
    // boolean
    const bool flag = (i & 1) != 0;
    ASSERT_TRUE(IsValidValueText(BoolToSqlStr(flag), dtBoolean));
    ASSERT_EQ(SqlStrToBool(BoolToSqlStr(flag)), flag);
    // float and money: values with at most 15 significant digits survive
    // the double nearest to a decimal of at most 15 significant digits
    const std::string decimal = std::to_string(digits(random)) + "e" + std::to_string(exponents(random));
    double value = 0;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    const std::string floatText = SqlFloatToStr(value);
    ASSERT_TRUE(IsValidValueText(floatText, dtFloat)) << floatText;
    // Exact equality is right here: a decimal of at most 15 significant digits survives the trip
    // through a double and back.
    ASSERT_EQ(SqlStrToFloat(floatText), value) << floatText;
    // BCD through its currency value
    const Currency currency = wide(random);
    TBcd bcd;
    // Passing through TBcd with 4 decimals must lose nothing, as Currency has four decimals
    // itself, and the values span the whole 64-bit range.
    ASSERT_TRUE(CurrencyToBcd(4, bcd, currency));
    const std::string currText = SqlCurrToStr(BcdToCurrency(bcd));
    ASSERT_TRUE(IsValidValueText(currText, dtBcd)) << currText;
    ASSERT_EQ(SqlStrToCurr(currText), currency) << currText;
    // integers are written in decimal
    const std::int64_t large = wide(random);
    ASSERT_TRUE(IsValidValueText(std::to_string(large), dtLargeInt));
    // The casts keep the low bits, so the narrower types get values from their whole range,
    // negative ones included where the type is signed.
    ASSERT_TRUE(IsValidValueText(std::to_string(static_cast<std::int32_t>(large)), dtInteger));
    ASSERT_TRUE(IsValidValueText(std::to_string(static_cast<std::int16_t>(large)), dtSmallInt));
    ASSERT_TRUE(IsValidValueText(std::to_string(static_cast<std::uint16_t>(large)), dtWord));
  }
}

}  // namespace
}  // namespace orvane
