/*
 * Checks the conversions between text and the engine's stored values for dates, times, time
 * stamps, floats and BCD numbers. Most of them work in place: a TValueBuffer is filled with text,
 * the conversion overwrites it with the stored form, and As reads that back; the export direction
 * does the reverse. The tests therefore also fix what a failed call leaves in the buffer. The Sql
 * routines take one fixed notation, the Locale routines take formats from the caller, and the Num
 * routines take a decimal separator.
 */
#include "dbengine/core/native_text_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"

namespace orvane {
namespace {

// A value buffer as the expression layer and the import use: room for a short
// text or any stored value.
struct TValueBuffer {
  std::array<char, 513> Bytes{};

  explicit TValueBuffer(std::string_view Text = {}) { Set(Text); }
  void Set(std::string_view Text) {
    // A filler other than zero keeps unset bytes from passing as a terminator or as a stored zero.
    Bytes.fill('\x55');
    if (!Text.empty()) std::memcpy(Bytes.data(), Text.data(), Text.size());
    // Text may have at most 512 characters, which leaves room for this terminator.
    Bytes[Text.size()] = 0;
  }
  char* Data() { return Bytes.data(); }
  std::size_t Size() const { return Bytes.size(); }
  std::string Text() const { return std::string(Bytes.data()); }
  template <class T>
  T As() const {
    T value;
    // Copied out because a char array need not be aligned for T. T must be trivially copyable.
    std::memcpy(&value, Bytes.data(), sizeof value);
    return value;
  }
};

std::int32_t DayNumber(int y, int m, int d) {
  std::int32_t n = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, n));
  return n;
}

// A time stamp is the day number times the milliseconds of a day, plus the milliseconds since
// midnight. The empty one is day kDateDelta at midnight.
constexpr double kEmptyTimeStamp = static_cast<double>(kDateDelta) * kMSecsPerDay;

TEST(SqlStrToNativeTest, StoresTheEngineForms) {
  TValueBuffer date("2024-03-07");
  ASSERT_TRUE(SqlStrToNative(date.Data(), date.Size(), dtDate));
  EXPECT_EQ(date.As<std::int32_t>(), DayNumber(2024, 3, 7));

  TValueBuffer time("10:20:30.5");
  ASSERT_TRUE(SqlStrToNative(time.Data(), time.Size(), dtTime));
  // The digits after the point count milliseconds and are no decimal fraction: ".5" adds 5, not
  // 500, which gives 37230005.
  EXPECT_EQ(time.As<std::int32_t>(), ((10 * 60 + 20) * 60 + 30) * 1000 + 5);

  TValueBuffer stamp("0001-01-01 00:00:00.1");
  ASSERT_TRUE(SqlStrToNative(stamp.Data(), stamp.Size(), dtTimeStamp));
  // 0001-01-01 is day 1, and ".1" adds one millisecond.
  EXPECT_EQ(stamp.As<double>(), 1.0 * kMSecsPerDay + 1);

  // For a type that is no date or time the call succeeds and leaves the text as it is.
  TValueBuffer other("anything");
  EXPECT_TRUE(SqlStrToNative(other.Data(), other.Size(), dtInteger));
  EXPECT_EQ(other.Text(), "anything");
}

TEST(SqlStrToNativeTest, FailureStoresTheEmptyDateTime) {
  // The text is well formed, but February 2024 has 29 days. A failed call still overwrites the
  // text, so the caller finds an empty value there and no leftover characters.
  TValueBuffer date("2024-02-30");
  EXPECT_FALSE(SqlStrToNative(date.Data(), date.Size(), dtDate));
  EXPECT_EQ(date.As<std::int32_t>(), kDateDelta);
  TValueBuffer time("25:00");
  EXPECT_FALSE(SqlStrToNative(time.Data(), time.Size(), dtTime));
  EXPECT_EQ(time.As<std::int32_t>(), 0);
  TValueBuffer stamp("garbage");
  EXPECT_FALSE(SqlStrToNative(stamp.Data(), stamp.Size(), dtTimeStamp));
  EXPECT_EQ(stamp.As<double>(), kEmptyTimeStamp);
}

TEST(SqlStrToNativeTest, UnterminatedOrShortBuffersAreRefused) {
  // 300 characters without a terminator in the first 256 bytes.
  TValueBuffer longText(std::string(300, '1'));
  EXPECT_FALSE(SqlStrToNative(longText.Data(), longText.Size(), dtDate));
  // The buffer has room for a date, so the empty date is stored even though the text was refused.
  EXPECT_EQ(longText.As<std::int32_t>(), kDateDelta);
  // A buffer that cannot hold the stored form is not written at all.
  char small[6] = "10:20";
  // Four bytes cannot hold the 8-byte double of a time stamp, so not even the empty value may be
  // written.
  EXPECT_FALSE(SqlStrToNative(small, 4, dtTimeStamp));
  EXPECT_STREQ(small, "10:20");
  char noTerminator[4] = {'1', '2', '3', '4'};
  // There is no zero within the four bytes, so the search for the end of the text has to stop at
  // the given size.
  EXPECT_FALSE(SqlStrToNative(noTerminator, sizeof noTerminator, dtDate));
}

TEST(LocaleStrToNativeTest, ImportFormats) {
  const TFormatSettings& settings = DefaultFormatSettings();
  TValueBuffer date("07.03.2024");
  ASSERT_TRUE(LocaleStrToNative(date.Data(), date.Size(), dtDate, "dd.mm.yyyy", "hh:mm", settings));
  EXPECT_EQ(date.As<std::int32_t>(), DayNumber(2024, 3, 7));

  TValueBuffer time("01:05 PM");
  ASSERT_TRUE(LocaleStrToNative(time.Data(), time.Size(), dtTime, "dd.mm.yyyy", "hh:mm ampm", settings));
  // 01:05 PM is 13:05, or 785 minutes after midnight.
  EXPECT_EQ(time.As<std::int32_t>(), (13 * 60 + 5) * 60000);

  TValueBuffer stamp("07.03.2024 01:05:09.250");
  ASSERT_TRUE(LocaleStrToNative(stamp.Data(), stamp.Size(), dtTimeStamp, "dd.mm.yyyy", "hh:mm:ss.zzz", settings));
  EXPECT_EQ(stamp.As<double>(),
            static_cast<double>(DayNumber(2024, 3, 7)) * kMSecsPerDay + 3909250);

  // The date fits its format, but a time stamp also needs the time, so the text is refused.
  TValueBuffer bad("2024-03-07");
  EXPECT_FALSE(LocaleStrToNative(bad.Data(), bad.Size(), dtTimeStamp, "yyyy-mm-dd", "hh:mm", settings));
  EXPECT_EQ(bad.As<double>(), kEmptyTimeStamp);
}

TEST(NativeToLocaleStrTest, ExportAndImportAgain) {
  const TFormatSettings& settings = DefaultFormatSettings();
  TValueBuffer buffer;
  // 86399999 is the last millisecond of the day; rounding up anywhere would show as the next day.
  const double stored = static_cast<double>(DayNumber(1999, 12, 31)) * kMSecsPerDay + 86399999;
  std::memcpy(buffer.Data(), &stored, sizeof stored);
  ASSERT_TRUE(NativeToLocaleStr(buffer.Data(), buffer.Size(), dtTimeStamp, "dd/mm/yyyy", "hh:mm:ss.zzz"));
  EXPECT_EQ(buffer.Text(), "31/12/1999 23:59:59.999");
  ASSERT_TRUE(LocaleStrToNative(buffer.Data(), buffer.Size(), dtTimeStamp, "dd/mm/yyyy", "hh:mm:ss.zzz", settings));
  // Exact comparison is fine here: a double holds whole numbers of this size without loss.
  EXPECT_EQ(buffer.As<double>(), stored);

  // The year 24 must come out with four digits and not be moved into a later century.
  const std::int32_t day = DayNumber(24, 3, 7);
  std::memcpy(buffer.Data(), &day, sizeof day);
  ASSERT_TRUE(NativeToLocaleStr(buffer.Data(), buffer.Size(), dtDate, "yyyy-mm-dd", "hh:mm"));
  EXPECT_EQ(buffer.Text(), "0024-03-07");

  // Half an hour after midnight is 12:30 AM on a 12-hour clock, not 00:30. The empty date format
  // does no harm, since a time does not use it.
  const std::int32_t ms = 30 * 60000;
  std::memcpy(buffer.Data(), &ms, sizeof ms);
  ASSERT_TRUE(NativeToLocaleStr(buffer.Data(), buffer.Size(), dtTime, "", "hh:mm ampm"));
  EXPECT_EQ(buffer.Text(), "12:30 AM");
}

TEST(NativeToLocaleStrTest, FailuresLeaveAnEmptyText) {
  TValueBuffer buffer;
  // Days count from 1, so 0 is no date.
  const std::int32_t badDay = 0;
  std::memcpy(buffer.Data(), &badDay, sizeof badDay);
  EXPECT_FALSE(NativeToLocaleStr(buffer.Data(), buffer.Size(), dtDate, "yyyy-mm-dd", "hh:mm"));
  EXPECT_EQ(buffer.Text(), "");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(buffer.Data(), &nan, sizeof nan);
  EXPECT_FALSE(NativeToLocaleStr(buffer.Data(), buffer.Size(), dtTimeStamp, "yyyy-mm-dd", "hh:mm"));
  EXPECT_EQ(buffer.Text(), "");
  const std::int32_t ms = 1000;
  std::memcpy(buffer.Data(), &ms, sizeof ms);
  // The time itself is valid; it is the empty time format that makes the call fail.
  EXPECT_FALSE(NativeToLocaleStr(buffer.Data(), buffer.Size(), dtTime, "yyyy-mm-dd", ""));
  EXPECT_EQ(buffer.Text(), "");
  // The text must fit the caller's buffer.
  char small[8];
  const std::int32_t day = DayNumber(2024, 3, 7);
  std::memcpy(small, &day, sizeof day);
  // "2024-03-07" needs 11 bytes with its terminator and the buffer has 8. The result is an empty
  // text, not a shortened one.
  EXPECT_FALSE(NativeToLocaleStr(small, sizeof small, dtDate, "yyyy-mm-dd", "hh:mm"));
  EXPECT_EQ(small[0], 0);
}

TEST(NumStrToNativeTest, FloatsWithTheCallersSeparator) {
  TValueBuffer buffer("3,75");
  ASSERT_TRUE(NumStrToNative(buffer.Data(), buffer.Size(), dtFloat, 0, ','));
  EXPECT_EQ(buffer.As<double>(), 3.75);
  buffer.Set("3.75");
  // With "," as separator a "." is an error, and 0.0 replaces the text.
  EXPECT_FALSE(NumStrToNative(buffer.Data(), buffer.Size(), dtFloat, 0, ','));
  EXPECT_EQ(buffer.As<double>(), 0.0);
  buffer.Set("-1,5E3");
  ASSERT_TRUE(NumStrToNative(buffer.Data(), buffer.Size(), dtFloat, 0, ','));
  EXPECT_EQ(buffer.As<double>(), -1500.0);
  ASSERT_TRUE(NativeToNumStr(buffer.Data(), buffer.Size(), dtFloat, ','));
  EXPECT_EQ(buffer.Text(), "-1500");
  buffer.Set("12");
  EXPECT_TRUE(NumStrToNative(buffer.Data(), buffer.Size(), dtInteger, 0, ','));
  EXPECT_EQ(buffer.Text(), "12");
}

// What the export writes for a float that is no finite number, the import
// reads back as that value.
TEST(NumStrToNativeTest, NonFiniteFloatsReadBackFromTheirTexts) {
  const double infinity = std::numeric_limits<double>::infinity();
  for (const double value : {infinity, -infinity, std::numeric_limits<double>::quiet_NaN()}) {
    TValueBuffer buffer;
    std::memcpy(buffer.Data(), &value, sizeof value);
    ASSERT_TRUE(NativeToNumStr(buffer.Data(), buffer.Size(), dtFloat, ','));
    const std::string text = buffer.Text();
    ASSERT_TRUE(NumStrToNative(buffer.Data(), buffer.Size(), dtFloat, 0, ',')) << text;
    const double back = buffer.As<double>();
    // NaN is unequal even to itself, so it needs a check of its own.
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(back)) << text;
    } else {
      EXPECT_EQ(back, value) << text;
    }
    EXPECT_EQ(std::isnan(ParseFloatWithSeparator(text, ',')), std::isnan(value)) << text;
  }
  EXPECT_EQ(ParseFloatWithSeparator("-INF", ','), -infinity);
  // The whole text must match: beginning like an infinity is not enough.
  TValueBuffer refused("INFINITE");
  EXPECT_FALSE(NumStrToNative(refused.Data(), refused.Size(), dtFloat, 0, ','));
  EXPECT_EQ(refused.As<double>(), 0.0);
}

TEST(NumStrToNativeTest, BcdValuesWithScale) {
  TValueBuffer buffer("12,345");
  ASSERT_TRUE(NumStrToNative(buffer.Data(), buffer.Size(), dtBcd, 2, ','));
  const TBcd bcd = buffer.As<TBcd>();
  EXPECT_EQ(bcd.Precision, 32);
  // The number of places comes from the scale passed in, not from the three decimals of the text.
  EXPECT_EQ(bcd.SignAndPlaces & kBcdPlacesMask, 2);
  EXPECT_EQ(BcdToCurrency(bcd), 123400);  // 12.34: four places rounded half to even to two
  // The separator belongs to the call and is not stored with the value, so "12,345" read with ","
  // can be written with ";".
  ASSERT_TRUE(NativeToNumStr(buffer.Data(), buffer.Size(), dtBcd, ';'));
  EXPECT_EQ(buffer.Text(), "12;34");

  buffer.Set("-0,5");
  ASSERT_TRUE(NumStrToNative(buffer.Data(), buffer.Size(), dtBcd, 4, ','));
  // BcdToCurrency answers in ten-thousandths, so -0.5 is -5000.
  EXPECT_EQ(BcdToCurrency(buffer.As<TBcd>()), -5000);

  buffer.Set("x");
  EXPECT_FALSE(NumStrToNative(buffer.Data(), buffer.Size(), dtBcd, 2, ','));
  EXPECT_EQ(BcdToCurrency(buffer.As<TBcd>()), 0);
  // A damaged BCD record does not format.
  TBcd damaged{};
  damaged.Precision = 200;
  std::memcpy(buffer.Data(), &damaged, sizeof damaged);
  EXPECT_FALSE(NativeToNumStr(buffer.Data(), buffer.Size(), dtBcd, ','));
  EXPECT_EQ(buffer.Text(), "");
}

TEST(NumberSeparatorTest, ParseAndWrite) {
  EXPECT_EQ(ParseFloatWithSeparator("2;5", ';'), 2.5);
  // Currency is a whole number of ten-thousandths: 2.5 is 25000.
  EXPECT_EQ(ParseCurrWithSeparator("2;5", ';'), 25000);
  EXPECT_EQ(FloatToStrWithSeparator(';', 2.5), "2;5");
  EXPECT_EQ(CurrToStrWithSeparator(',', 25000), "2,5");
  try {
    ParseFloatWithSeparator("2.5", ',');
    // Reached only if the call above did not throw.
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'2.5' is not a valid floating point value");
  }
  // An empty text is an error, not a zero.
  EXPECT_THROW(ParseCurrWithSeparator("", ','), EConvertError);
}

}  // namespace
}  // namespace orvane
