// Value conversion between field types: which pairs convert, the values they
// give, failures as zero values (never exceptions), results cut to the target's
// size, node assignment and the folding of constants for comparisons.
#include "dbengine/expressions/value_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/expressions/type_families.h"

namespace orvane {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Copies the value in the machine's own byte order. Expected byte lists below, such as 1, 2, 3, 4
// for 0x04030201, assume little-endian.
template <class T>
TBytes BytesOf(const T& Value) {
  TBytes b(sizeof Value);
  std::memcpy(b.data(), &Value, sizeof Value);
  return b;
}

// No terminator is added, unlike StrValue; this suits BLOB and byte sources, whose length comes
// from their size.
TBytes Text(const std::string& S) { return TBytes(S.begin(), S.end() + 0); }

std::int32_t Day(int Y, int M, int D) {
  std::int32_t day = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, D, day));
  return day;
}
// Milliseconds since midnight: 10:20:30 is ((10 x 60 + 20) x 60 + 30) x 1000 = 37230000.
std::int32_t MSecs(int H, int M, int S, int Ms = 0) { return ((H * 60 + M) * 60 + S) * 1000 + Ms; }
// A timestamp is one double that counts milliseconds: the day number times the milliseconds of a
// day, plus the time of day. The date and time tests below take it apart again with floor and
// fmod.
double Stamp(int Y, int Mo, int D, int H, int Mi, int S, int Ms = 0) {
  return static_cast<double>(Day(Y, Mo, D)) * kMSecsPerDay + MSecs(H, Mi, S, Ms);
}
// Count is in ten-thousandths whatever the scale is, so 12.5 is passed as 125000 and 7.25 as
// 72500. Scale is the number of decimals that the record declares.
TBcd Bcd(Currency Count, int Scale) {
  TBcd bcd{};
  EXPECT_TRUE(CurrencyToBcd(Scale, bcd, Count));
  return bcd;
}

// A source value: its type, the bytes a buffer starts with and its size.
struct TSource {
  TDataType Type;
  TBytes Bytes;
  std::uint32_t Size;
};

// The size counts the terminator: "abcdefghi" has nine characters and size 10.
TSource StrValue(const std::string& S) {
  TBytes b(S.begin(), S.end());
  b.push_back(0);
  return {dtString, b, static_cast<std::uint32_t>(b.size())};
}
// The caller has to pick a T as wide as the field type, for example int16_t for dtBoolean, because
// the bytes and the size are taken from T and not from Type.
template <class T>
TSource Fixed(TDataType Type, const T& Value) {
  return {Type, BytesOf(Value), sizeof Value};
}

// Runs one conversion in a buffer of exactly max(source, target) bytes placed
// between guard bytes, and checks that nothing outside it was written.
struct TOutcome {
  bool Ok;
  TBytes Result;  // the first DstSize bytes
};
// The conversion works in place: the source bytes are put at the start of the buffer and the
// result replaces them there. The result is returned on failure too, so that callers can check the
// zero value left behind.
TOutcome Convert(const TSource& Src, TDataType DstType, std::uint32_t DstSize,
                 std::uint8_t DstScale = 0) {
  // The buffer has to hold the source as well as the target, also when the declared size of either
  // is smaller than its type's fixed size.
  const std::size_t size = std::max<std::size_t>(
      {Src.Bytes.size(), Src.Size, DstSize, FixedValueSize(DstType), FixedValueSize(Src.Type)});
  // 16 guard bytes stand on each side of the buffer. Any other value found there afterwards shows
  // a write outside it.
  std::vector<std::uint8_t> area(size + 32, 0xA5);
  std::uint8_t* buffer = area.data() + 16;
  std::memset(buffer, 0, size);
  std::memcpy(buffer, Src.Bytes.data(), Src.Bytes.size());
  bool ok = false;
  // The span covers the buffer without the guards. Bad values have to be reported through the
  // return value, so an exception fails the test.
  EXPECT_NO_THROW(ok = ConvertFieldValue(Src.Type, Src.Size, 0, DstType, DstSize, DstScale,
                                         std::span<std::uint8_t>(buffer, size)));
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(area[i], 0xA5) << "written before the buffer";
    EXPECT_EQ(area[16 + size + i], 0xA5) << "written after the buffer";
  }
  return {ok, TBytes(buffer, buffer + DstSize)};
}

// Reads up to the first zero byte, so the bytes must contain a terminator. That makes it an
// indirect check that text results are terminated inside the target.
std::string AsText(const TBytes& B) { return std::string(reinterpret_cast<const char*>(B.data())); }
// Copies no more bytes than both sides have; with a shorter B the rest of the value stays zero.
// The copy also avoids reading through a misaligned pointer.
template <class T>
T As(const TBytes& B) {
  T value{};
  std::memcpy(&value, B.data(), std::min(sizeof value, B.size()));
  return value;
}

// ---------------------------------------------------------------------------
// Which pairs convert: one representative value of each non-text type against
// every target type.  'y' converts, '-' fails (target's zero value).  Columns
// in the order of the type codes below.

constexpr std::array<TDataType, 14> kTypes = {dtString, dtDate, dtBlob, dtBoolean, dtSmallInt,
                                              dtInteger, dtFloat, dtBcd, dtBytes, dtTime,
                                              dtTimeStamp, dtWord, dtVarBytes, dtLargeInt};

// Types without a fixed size get 40 bytes, which leaves room for the text form of each value in
// the table below.
std::uint32_t TargetSize(TDataType Type) {
  const std::uint32_t fixed = FixedValueSize(Type);
  return fixed != 0 ? fixed : 40;
}

struct TRow {
  const char* Name;
  TSource Value;
  const char* Converts;  // one character per entry of kTypes
};

TEST(ConvertFieldValue, EveryPairOfTypesConvertsOrFailsAsTheTableSays) {
  // The pattern behind the rows: numbers and booleans convert among themselves and to texts and
  // bytes, but not to dates or times. A date and a time don't convert into each other, while both
  // convert to a timestamp and a timestamp converts to both. Bytes convert to everything except a
  // BLOB.
  const TRow rows[] = {
      //                                             S D B b s i f c y t T w v l
      {"date", Fixed(dtDate, Day(2024, 3, 1)),        "yy------y-y-y-"},
      {"BLOB", {dtBlob, Text("blob"), 4},               "yyyyyyyyyyyyyyy"},
      {"boolean", Fixed<std::int16_t>(dtBoolean, 1),  "y--yyyyyy--yyy"},
      {"smallint", Fixed<std::int16_t>(dtSmallInt, 7), "y--yyyyyy--yyy"},
      {"integer", Fixed<std::int32_t>(dtInteger, 7),  "y--yyyyyy--yyy"},
      {"float", Fixed(dtFloat, 7.25),                 "y--yyyyyy--yyy"},
      {"BCD", Fixed(dtBcd, Bcd(72500, 2)),            "y--yyyyyy--yyy"},
      {"bytes", {dtBytes, Text("abcd"), 4},           "yy-yyyyyyyyyyy"},
      {"time", Fixed<std::int32_t>(dtTime, MSecs(10, 0, 0)), "y-------yyy-y-"},
      {"timestamp", Fixed(dtTimeStamp, Stamp(2024, 3, 1, 10, 0, 0)), "yy------yyy-y-"},
      {"word", Fixed<std::uint16_t>(dtWord, 7),       "y--yyyyyy--yyy"},
      {"varbytes", {dtVarBytes, Text("abcd"), 4},     "yy-yyyyyyyyyyy"},
      {"largeint", Fixed<std::int64_t>(dtLargeInt, 7), "y--yyyyyy--yyy"},
  };
  for (const TRow& row : rows) {
    std::string expected = row.Converts;
    if (row.Value.Type == dtBlob) expected = std::string(14, 'y');
    // Stops the test when a row has too few or too many characters, because expected[i] below is
    // indexed by the position in kTypes.
    ASSERT_EQ(expected.size(), kTypes.size()) << row.Name;
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
      const TDataType target = kTypes[i];
      const TOutcome out = Convert(row.Value, target, TargetSize(target), 2);
      EXPECT_EQ(out.Ok, expected[i] == 'y')
          << row.Name << " to type " << int(target);
      if (!out.Ok) {
        // After a failure the whole target has to be zero, so nothing of the source may remain in
        // the shared buffer.
        EXPECT_EQ(out.Result, TBytes(TargetSize(target), 0))
            << row.Name << " to type " << int(target) << " leaves the zero value";
      }
    }
  }
}

// Texts convert to every type but BLOB when they read as a value of it.
TEST(ConvertFieldValue, TextsConvertToEveryTypeButBlob) {
  // Each bad text is a near miss: a day that February lacks, an hour past 24, trailing letters, an
  // empty text, a comma as the decimal sign, and 2^63, which is one more than the largest 64-bit
  // integer. The good boolean shows that case is ignored.
  const struct {
    TDataType Target;
    const char* Good;
    const char* Bad;
  } cases[] = {
      {dtDate, "2024-03-01", "2024-02-30"},
      {dtTime, "10:20:30", "25:00"},
      {dtTimeStamp, "2024-03-01 10:20:30", "yesterday"},
      {dtBoolean, "tRuE", "yes"},
      {dtSmallInt, "-12", "12x"},
      {dtInteger, "12", "12x"},
      {dtWord, "12", ""},
      {dtLargeInt, "9223372036854775807", "9223372036854775808"},
      {dtFloat, "1.5e3", "1,5"},
      {dtBcd, "12.5", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Convert(StrValue(c.Good), c.Target, TargetSize(c.Target), 2).Ok) << c.Good;
    const TOutcome bad = Convert(StrValue(c.Bad), c.Target, TargetSize(c.Target), 2);
    EXPECT_FALSE(bad.Ok) << c.Bad;
    EXPECT_EQ(bad.Result, TBytes(TargetSize(c.Target), 0)) << c.Bad;
  }
  // A one-character text with ample room is still refused, so it is the type pair that fails here
  // and not the size.
  EXPECT_FALSE(Convert(StrValue("x"), dtBlob, 8).Ok);
  EXPECT_TRUE(Convert(StrValue("x"), dtBytes, 4).Ok);
  EXPECT_TRUE(Convert(StrValue("x"), dtVarBytes, 4).Ok);
}

// ---------------------------------------------------------------------------
// Values.

TEST(ConvertFieldValue, TextsReadAsNumbersDatesAndBooleans) {
  EXPECT_EQ(As<std::int32_t>(Convert(StrValue("12"), dtInteger, 4).Result), 12);
  // The low 16 bits of a 32-bit number, without a range check.
  EXPECT_EQ(As<std::int16_t>(Convert(StrValue("70000"), dtSmallInt, 2).Result), 4464);
  // Both 16-bit types keep the same bits: 70000 - 65536 = 4464.
  EXPECT_EQ(As<std::uint16_t>(Convert(StrValue("70000"), dtWord, 2).Result), 4464);
  // TRUE read from a text is stored as 1, whereas TRUE made from a number is stored as -1, as the
  // next test shows.
  EXPECT_EQ(As<std::int16_t>(Convert(StrValue("true"), dtBoolean, 2).Result), 1);
  EXPECT_EQ(As<std::int16_t>(Convert(StrValue("FALSE"), dtBoolean, 2).Result), 0);
  EXPECT_DOUBLE_EQ(As<double>(Convert(StrValue("1.5e3"), dtFloat, 8).Result), 1500.0);
  EXPECT_EQ(As<std::int32_t>(Convert(StrValue("2024-03-01"), dtDate, 4).Result), Day(2024, 3, 1));
  // The digits after the point are read as a count of milliseconds and not as a decimal fraction,
  // so ".5" means 5 ms and not 500.
  EXPECT_EQ(As<std::int32_t>(Convert(StrValue("10:20:30.5"), dtTime, 4).Result),
            MSecs(10, 20, 30, 5));
  EXPECT_DOUBLE_EQ(As<double>(Convert(StrValue("2024-03-01 10:20:30"), dtTimeStamp, 8).Result),
                   Stamp(2024, 3, 1, 10, 20, 30));
  // BcdToCurrency returns ten-thousandths: 1.5 x 10000 = 15000.
  EXPECT_EQ(BcdToCurrency(As<TBcd>(Convert(StrValue("1.5"), dtBcd, 34, 2).Result)), 15000);
  // A text of size 10 to a text of size 4 keeps three characters.
  EXPECT_EQ(AsText(Convert(StrValue("abcdefghi"), dtString, 4).Result), "abc");
  // To bytes: the text, then zeros.
  EXPECT_EQ(Convert(StrValue("12"), dtBytes, 5).Result, (TBytes{'1', '2', 0, 0, 0}));
  // Byte targets take no terminator, so all three bytes hold characters, while a text target of
  // size 3 would keep two.
  EXPECT_EQ(Convert(StrValue("12345"), dtBytes, 3).Result, (TBytes{'1', '2', '3'}));
}

TEST(ConvertFieldValue, NumbersAndBooleans) {
  EXPECT_EQ(AsText(Convert(Fixed<std::int16_t>(dtBoolean, 1), dtString, 10).Result), "True");
  EXPECT_EQ(AsText(Convert(Fixed<std::int16_t>(dtBoolean, 0), dtString, 10).Result), "False");
  // A boolean source counts as TRUE for any nonzero content and becomes the number 1; the stored 5
  // isn't carried over.
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed<std::int16_t>(dtBoolean, 5), dtInteger, 4).Result), 1);
  EXPECT_EQ(BcdToCurrency(As<TBcd>(Convert(Fixed<std::int16_t>(dtBoolean, 1), dtBcd, 34, 2).Result)),
            10000);
  // TRUE from a number is stored with all bits set.
  EXPECT_EQ(As<std::int16_t>(Convert(Fixed<std::int32_t>(dtInteger, 5), dtBoolean, 2).Result), -1);
  // The float is compared with zero and not truncated first, otherwise 0.5 would become FALSE.
  EXPECT_EQ(As<std::int16_t>(Convert(Fixed(dtFloat, 0.5), dtBoolean, 2).Result), -1);
  EXPECT_EQ(As<std::int16_t>(Convert(Fixed(dtBcd, Bcd(0, 2)), dtBoolean, 2).Result), 0);
  // Fractions are cut toward zero, so 2.7 gives 2 and -2.7 gives -2. The BCD cases below follow
  // the same rule.
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed(dtFloat, 2.7), dtInteger, 4).Result), 2);
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed(dtFloat, -2.7), dtInteger, 4).Result), -2);
  EXPECT_EQ(BcdToCurrency(As<TBcd>(Convert(Fixed(dtFloat, 0.125), dtBcd, 34, 4).Result)), 1250);
  // The text drops trailing zeros: 12.5 at scale 2 is not written as "12.50".
  EXPECT_EQ(AsText(Convert(Fixed(dtBcd, Bcd(125000, 2)), dtString, 20).Result), "12.5");
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed(dtBcd, Bcd(125000, 2)), dtInteger, 4).Result), 12);
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed(dtBcd, Bcd(-125000, 2)), dtInteger, 4).Result), -12);
  EXPECT_DOUBLE_EQ(As<double>(Convert(Fixed(dtBcd, Bcd(125000, 2)), dtFloat, 8).Result), 12.5);
  EXPECT_EQ(AsText(Convert(Fixed(dtFloat, 1.5), dtString, 20).Result), "1.5");
  // Low bits, sign and zero extension.
  EXPECT_EQ(As<std::int16_t>(Convert(Fixed<std::int32_t>(dtInteger, 0x12345678), dtSmallInt, 2).Result),
            0x5678);
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed<std::int64_t>(dtLargeInt, 0x1'0000'0005), dtInteger, 4).Result),
            5);
  // Narrowing or changing the sign reuses the bits, so -1 becomes 65535. Widening follows the
  // source type: the word 65535 stays 65535 as an integer, while the smallint -1 stays -1 as a
  // largeint.
  EXPECT_EQ(As<std::uint16_t>(Convert(Fixed<std::int16_t>(dtSmallInt, -1), dtWord, 2).Result), 65535);
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed<std::uint16_t>(dtWord, 65535), dtInteger, 4).Result), 65535);
  EXPECT_EQ(As<std::int64_t>(Convert(Fixed<std::int16_t>(dtSmallInt, -1), dtLargeInt, 8).Result), -1);
  EXPECT_EQ(As<std::int16_t>(Convert(Fixed<std::uint16_t>(dtWord, 65535), dtSmallInt, 2).Result), -1);
  EXPECT_EQ(AsText(Convert(Fixed<std::uint16_t>(dtWord, 65535), dtString, 10).Result), "65535");
  EXPECT_EQ(AsText(Convert(Fixed<std::int64_t>(dtLargeInt, -9000000000), dtString, 20).Result),
            "-9000000000");
  // Own bytes into byte targets.
  EXPECT_EQ(Convert(Fixed<std::int32_t>(dtInteger, 0x04030201), dtBytes, 6).Result,
            (TBytes{1, 2, 3, 4, 0, 0}));
  // The way back from the case above: four raw bytes are taken as the integer's own memory, not
  // read as digits.
  EXPECT_EQ(As<std::int32_t>(Convert({dtBytes, {1, 2, 3, 4}, 4}, dtInteger, 4).Result), 0x04030201);
}

TEST(ConvertFieldValue, NumbersOutsideTheTargetRangeFail) {
  // Integers that don't fit are cut to their low bits, but a float out of range fails. 1e30
  // exceeds 32 and 64 bits and also the currency range, which ends near 9.2 x 10^14.
  const TSource huge = Fixed(dtFloat, 1e30);
  EXPECT_FALSE(Convert(huge, dtInteger, 4).Ok);
  EXPECT_FALSE(Convert(huge, dtLargeInt, 8).Ok);
  EXPECT_FALSE(Convert(huge, dtBcd, 34, 2).Ok);
  EXPECT_FALSE(Convert(Fixed(dtFloat, std::nan("")), dtSmallInt, 2).Ok);
  // value x 10,000 leaves the currency range.
  EXPECT_FALSE(Convert(Fixed<std::int64_t>(dtLargeInt, std::int64_t{1} << 62), dtBcd, 34, 2).Ok);
  // The largest whole number that still fits: 922337203685477 x 10000 = 9223372036854770000, just
  // below 2^63 - 1 = 9223372036854775807.
  EXPECT_TRUE(Convert(Fixed<std::int64_t>(dtLargeInt, 922337203685477), dtBcd, 34, 2).Ok);
  // A damaged BCD record is no value.
  TBcd damaged = Bcd(10000, 2);
  // Both halves of the byte, A and B, lie above 9 and so are no decimal digits.
  damaged.Digits[0] = 0xAB;
  EXPECT_FALSE(Convert(Fixed(dtBcd, damaged), dtInteger, 4).Ok);
}

TEST(ConvertFieldValue, DatesTimesAndTimestamps) {
  const std::int32_t day = Day(2024, 3, 1);
  EXPECT_EQ(AsText(Convert(Fixed(dtDate, day), dtString, 20).Result), "2024-03-01");
  // A date becomes the timestamp of its midnight, so the part for the time of day is zero.
  EXPECT_DOUBLE_EQ(As<double>(Convert(Fixed(dtDate, day), dtTimeStamp, 8).Result),
                   static_cast<double>(day) * kMSecsPerDay);
  EXPECT_EQ(AsText(Convert(Fixed<std::int32_t>(dtTime, MSecs(10, 20, 30)), dtString, 20).Result),
            "10:20:30");
  EXPECT_EQ(AsText(Convert(Fixed(dtTimeStamp, Stamp(2024, 3, 1, 22, 20, 30)), dtString, 30).Result),
            "2024-03-01 22:20:30");
  // One millisecond before midnight still gives the same day: the day part is cut off and not
  // rounded.
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed(dtTimeStamp, Stamp(2024, 3, 1, 23, 59, 59, 999)), dtDate, 4)
                                 .Result),
            day);
  EXPECT_EQ(As<std::int32_t>(Convert(Fixed(dtTimeStamp, Stamp(2024, 3, 1, 23, 59, 59, 999)), dtTime, 4)
                                 .Result),
            MSecs(23, 59, 59, 999));
  // A time becomes a timestamp on today's date.
  TTimeStamp today;
  // Only the date part of this reading is used, to compare with the day that the conversion adds
  // to the time.
  ASSERT_TRUE(TryDateTimeToTimeStamp(Today(), today));
  const double atTen = As<double>(Convert(Fixed<std::int32_t>(dtTime, MSecs(10, 0, 0)), dtTimeStamp, 8).Result);
  EXPECT_DOUBLE_EQ(std::fmod(atTen, kMSecsPerDay), MSecs(10, 0, 0));
  EXPECT_NEAR(std::floor(atTen / kMSecsPerDay), today.Date, 1);  // midnight may pass meanwhile
  // Day numbers outside the calendar have no text.
  EXPECT_FALSE(Convert(Fixed<std::int32_t>(dtDate, 0), dtString, 20).Ok);
  // NaN has no day number, so it must be refused before it is turned into an integer.
  EXPECT_FALSE(Convert(Fixed(dtTimeStamp, std::nan("")), dtDate, 4).Ok);
}

TEST(ConvertFieldValue, BlobSourcesAreLeftAlone) {
  // A BLOB source reports success whatever the target is, and its bytes stay as they were. The
  // result is the first four of the five raw bytes, not a number read from them.
  const TOutcome out = Convert({dtBlob, {1, 2, 3, 4, 5}, 5}, dtInteger, 4);
  EXPECT_TRUE(out.Ok);
  EXPECT_EQ(out.Result, (TBytes{1, 2, 3, 4}));
}

// Text results never run past the target's size, however long the text.
TEST(ConvertFieldValue, TextResultsAreCutToTheTargetSize) {
  // One byte of the size goes to the terminator, so size 3 leaves "12" of 123456. Size 1 leaves
  // room for the terminator alone and gives an empty text.
  EXPECT_EQ(AsText(Convert(Fixed<std::int32_t>(dtInteger, 123456), dtString, 3).Result), "12");
  EXPECT_EQ(AsText(Convert(Fixed(dtDate, Day(2024, 3, 1)), dtString, 5).Result), "2024");
  EXPECT_EQ(AsText(Convert(Fixed(dtFloat, 1.0 / 3.0), dtString, 4).Result), "0.3");
  EXPECT_EQ(AsText(Convert(Fixed(dtTimeStamp, Stamp(2024, 3, 1, 10, 20, 30)), dtString, 2).Result),
            "2");
  EXPECT_EQ(AsText(Convert(Fixed<std::int16_t>(dtBoolean, 0), dtString, 1).Result), "");
  // Bytes read as a text are terminated inside the target.
  EXPECT_EQ(AsText(Convert({dtBytes, Text("abcdef"), 6}, dtString, 4).Result), "abc");
  EXPECT_EQ(AsText(Convert({dtBytes, Text("abcdef"), 6}, dtString, 10).Result), "abcdef");
  // No room for even the terminator: failure, nothing written.
  EXPECT_FALSE(Convert(Fixed<std::int32_t>(dtInteger, 1), dtString, 0).Ok);
}

TEST(ConvertFieldValue, ABufferTooSmallForTheValueFails) {
  // The span is the real limit, not the declared target size: a float needs 8 bytes, a BCD 34 and
  // a timestamp 8, and just 4 are there.
  std::array<std::uint8_t, 4> small{};
  EXPECT_FALSE(ConvertFieldValue(dtInteger, 4, 0, dtFloat, 8, 0, small));
  EXPECT_FALSE(ConvertFieldValue(dtInteger, 4, 0, dtBcd, 34, 2, small));
  EXPECT_FALSE(ConvertFieldValue(dtBytes, 4, 0, dtTimeStamp, 8, 0, small));
}

// ---------------------------------------------------------------------------
// Node assignment.

TEST(AssignConvertedValue, NullSourcesGiveNullTargets) {
  TExpToken source;
  source.IsNull = true;
  source.DataType = dtInteger;
  source.SetDataSize(4);
  TExpToken target;
  // The target starts as a 100-byte BLOB with content, to show that a NULL source shrinks it to
  // size 1 and clears its first byte.
  target.DataType = dtBlob;
  target.SetDataSize(100);
  target.Value()[0] = 'x';
  AssignConvertedValue(target, source);
  EXPECT_TRUE(target.IsNull);
  EXPECT_EQ(target.Size, 1u);
  EXPECT_EQ(target.Value()[0], 0);
}

TEST(AssignConvertedValue, ConvertsAndCutsToTheTargetsSize) {
  TExpToken seven;
  seven.DataType = dtInteger;
  seven.SetDataSize(4);
  std::int32_t v = 7;
  std::memcpy(seven.Value(), &v, 4);
  TExpToken two;
  two.DataType = dtString;
  two.SetDataSize(2);
  // Set beforehand to prove that a successful assignment clears the NULL flag.
  two.IsNull = true;
  AssignConvertedValue(two, seven);
  EXPECT_FALSE(two.IsNull);
  EXPECT_STREQ(reinterpret_cast<const char*>(two.Value()), "7");

  v = 123;
  std::memcpy(seven.Value(), &v, 4);
  TExpToken three;
  three.DataType = dtString;
  // Size 3 holds two digits and the terminator. A text that is too long is cut to "12" and doesn't
  // turn the node into NULL.
  three.SetDataSize(3);
  AssignConvertedValue(three, seven);
  EXPECT_STREQ(reinterpret_cast<const char*>(three.Value()), "12");

  // TRUE from a number is stored as 1 in a node.
  v = 5;
  std::memcpy(seven.Value(), &v, 4);
  TExpToken flag;
  flag.DataType = dtBoolean;
  flag.SetDataSize(2);
  AssignConvertedValue(flag, seven);
  // ConvertFieldValue stores TRUE made from a number as -1, so the assignment has to normalize it;
  // the bytes 1, 0 are the 16-bit value 1.
  EXPECT_EQ(flag.Value()[0], 1);
  EXPECT_EQ(flag.Value()[1], 0);
}

TEST(AssignConvertedValue, EqualTypesCopyTheBytesCutOrPaddedToTheTargetsSize) {
  // Takes a std::string because the literals below contain zero bytes. Their lengths are given
  // explicitly, since the usual constructor would stop at the first zero.
  const auto text = [](const std::string& Text) { return TBytes(Text.begin(), Text.end()); };
  // With equal types a text still has to end inside the target, so "abcd" with size 4 becomes
  // "abc". A text is also cut at 512 characters: 700 letters assigned to a target of size 600 give
  // 512 letters and 88 zeros. Byte values are cut or padded without a terminator.
  const struct {
    const char* Name;
    TDataType Type;
    TBytes Source;
    std::uint32_t TargetSize;
    TBytes Expected;
  } cases[] = {
      {"a shorter text is padded", dtString, text(std::string("ab\0", 3)), 6, text(std::string("ab\0\0\0\0", 6))},
      {"a longer text is cut and ends", dtString, text(std::string("abcdef\0", 7)), 4, text(std::string("abc\0", 4))},
      {"a text filling its size ends", dtString, text("abcd"), 4, text(std::string("abc\0", 4))},
      {"a text longer than a conversion takes is cut there", dtString, text(std::string(700, 'a')), 600,
       text(std::string(512, 'a') + std::string(88, '\0'))},
      {"bytes are cut", dtBytes, {1, 2, 3, 4, 5, 6}, 4, {1, 2, 3, 4}},
      {"bytes are padded", dtBytes, {1, 2}, 4, {1, 2, 0, 0}},
      {"a float is copied", dtFloat, BytesOf(2.5), 8, BytesOf(2.5)},
      {"TRUE is stored as 1", dtBoolean, {5, 0}, 2, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TExpToken source;
    source.DataType = c.Type;
    source.SetDataSize(static_cast<std::uint32_t>(c.Source.size()));
    std::memcpy(source.Value(), c.Source.data(), c.Source.size());
    TExpToken target;
    target.DataType = c.Type;
    target.SetDataSize(c.TargetSize);
    // Fills the target with nonzero bytes, so the zeros expected as padding can come from the
    // assignment alone.
    std::memset(target.Value(), 0x55, target.ValueCapacity());
    target.IsNull = true;
    AssignConvertedValue(target, source);
    EXPECT_FALSE(target.IsNull);
    // Compares the whole target and not just the text up to its terminator, so leftover fill bytes
    // are noticed.
    EXPECT_EQ(TBytes(target.Value(), target.Value() + c.TargetSize), c.Expected);
  }
}

TEST(AssignConvertedValue, FailedConversionsGiveNull) {
  TExpToken text;
  text.DataType = dtString;
  text.SetDataSize(4);
  std::memcpy(text.Value(), "abc", 4);
  TExpToken number;
  number.DataType = dtInteger;
  number.SetDataSize(4);
  // An old value that the failed conversion has to wipe: the node ends up NULL and its first byte
  // is zero, not 9.
  number.Value()[0] = 9;
  AssignConvertedValue(number, text);
  EXPECT_TRUE(number.IsNull);
  EXPECT_EQ(number.Value()[0], 0);
}

TEST(AssignConvertedValue, BlobValuesAreCopiedRaw) {
  TExpToken memo;
  memo.DataType = dtBlob;
  memo.SubType = stMemo;
  // Ten characters and the terminator.
  memo.SetDataSize(11);
  std::memcpy(memo.Value(), "long memo!", 11);
  TExpToken text;
  text.DataType = dtString;
  text.SetDataSize(5);
  AssignConvertedValue(text, memo);
  // A text target keeps its size of 5, so the memo is cut to four characters and a terminator.
  EXPECT_STREQ(reinterpret_cast<const char*>(text.Value()), "long");
  TExpToken number;
  number.DataType = dtInteger;
  number.SetDataSize(4);
  AssignConvertedValue(number, memo);
  EXPECT_EQ(number.DataType, dtInteger);
  // Another target type keeps its DataType but takes over the BLOB's size and raw bytes. After
  // such an assignment Size has to be used for the length, not the width of the type.
  EXPECT_EQ(number.Size, 11u);
  EXPECT_EQ(std::memcmp(number.Value(), "long memo!", 11), 0);
}

// ---------------------------------------------------------------------------
// Constants folded to a column's type.

TEST(CoerceConstantValue, ClampsToTheTargetsRange) {
  // Expected is 64 bits wide, so one column covers all the target types. Clamped is true only when
  // a limit of the type replaced the value: 100000 becomes 32767 with the flag, while 3.9 becomes
  // 3 without it, because losing a fraction doesn't count as a clamp.
  const struct {
    const char* Name;
    TDataType SrcType;
    TBytes Src;
    TDataType DstType;
    std::int64_t Expected;
    bool Clamped;
  } cases[] = {
      {"100000 to smallint", dtInteger, BytesOf<std::int32_t>(100000), dtSmallInt, 32767, true},
      {"-100000 to smallint", dtInteger, BytesOf<std::int32_t>(-100000), dtSmallInt, -32768, true},
      {"-1 to word", dtInteger, BytesOf<std::int32_t>(-1), dtWord, 0, true},
      {"smallint -1 to word", dtSmallInt, BytesOf<std::int16_t>(-1), dtWord, 0, true},
      {"smallint 5 to word", dtSmallInt, BytesOf<std::int16_t>(5), dtWord, 5, false},
      {"word 40000 to smallint", dtWord, BytesOf<std::uint16_t>(40000), dtSmallInt, 32767, true},
      {"float 3.9 to integer", dtFloat, BytesOf(3.9), dtInteger, 3, false},
      {"float -3.9 to integer", dtFloat, BytesOf(-3.9), dtInteger, -3, false},
      {"float 1e30 to integer", dtFloat, BytesOf(1e30), dtInteger, 2147483647, true},
      {"largeint to integer", dtLargeInt, BytesOf<std::int64_t>(-5000000000), dtInteger,
       -2147483648LL, true},
      {"BCD 70000.5 to word", dtBcd, BytesOf(Bcd(700005000, 1)), dtWord, 65535, true},
      {"BCD 12.9 to integer", dtBcd, BytesOf(Bcd(129000, 1)), dtInteger, 12, false},
      {"word 40000 to integer", dtWord, BytesOf<std::uint16_t>(40000), dtInteger, 40000, false},
      {"smallint -2 to largeint", dtSmallInt, BytesOf<std::int16_t>(-2), dtLargeInt, -2, false},
      {"float -2.5 to largeint", dtFloat, BytesOf(-2.5), dtLargeInt, -2, false},
      {"boolean to smallint", dtBoolean, BytesOf<std::uint16_t>(1), dtSmallInt, 1, false},
      {"7 to boolean", dtInteger, BytesOf<std::int32_t>(7), dtBoolean, 1, false},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 34> dst{};
    // Starts as the opposite of the expected flag, so the call has to set it in both directions.
    bool clamped = !c.Clamped;
    CoerceConstantValue(c.SrcType, c.Src.data(), c.DstType, 0, dst.data(), clamped);
    std::int64_t value = 0;
    // The result is read at the target's own width and sign; reading a negative smallint as 64
    // bits would lose its sign, because the bytes after it are zero.
    switch (c.DstType) {
      case dtSmallInt: value = As<std::int16_t>(TBytes(dst.begin(), dst.end())); break;
      case dtWord: case dtBoolean: value = As<std::uint16_t>(TBytes(dst.begin(), dst.end())); break;
      case dtInteger: value = As<std::int32_t>(TBytes(dst.begin(), dst.end())); break;
      default: value = As<std::int64_t>(TBytes(dst.begin(), dst.end())); break;
    }
    EXPECT_EQ(value, c.Expected) << c.Name;
    EXPECT_EQ(clamped, c.Clamped) << c.Name;
  }
}

TEST(CoerceConstantValue, FloatsBcdDatesAndTimestamps) {
  std::array<std::uint8_t, 34> dst{};
  bool clamped = true;
  // The temporary byte vector lives until the end of the full statement, so its pointer stays
  // valid during the call.
  CoerceConstantValue(dtBcd, BytesOf(Bcd(125000, 2)).data(), dtFloat, 0, dst.data(), clamped);
  EXPECT_DOUBLE_EQ(As<double>(TBytes(dst.begin(), dst.end())), 12.5);
  EXPECT_FALSE(clamped);
  CoerceConstantValue(dtFloat, BytesOf(1.23456).data(), dtBcd, 4, dst.data(), clamped);
  // The value is rounded to the scale and not cut: 1.23456 with four decimals becomes 1.2346, or
  // 12346 ten-thousandths.
  EXPECT_EQ(BcdToCurrency(As<TBcd>(TBytes(dst.begin(), dst.end()))), 12346);
  CoerceConstantValue(dtInteger, BytesOf<std::int32_t>(-3).data(), dtBcd, 2, dst.data(), clamped);
  EXPECT_EQ(BcdToCurrency(As<TBcd>(TBytes(dst.begin(), dst.end()))), -30000);
  // The time of day is dropped without a clamp.
  CoerceConstantValue(dtTimeStamp, BytesOf(Stamp(2024, 3, 1, 12, 0, 0)).data(), dtDate, 0,
                      dst.data(), clamped);
  EXPECT_EQ(As<std::int32_t>(TBytes(dst.begin(), dst.end())), Day(2024, 3, 1));
  EXPECT_FALSE(clamped);
  CoerceConstantValue(dtDate, BytesOf(Day(2024, 3, 1)).data(), dtTimeStamp, 0, dst.data(), clamped);
  EXPECT_DOUBLE_EQ(As<double>(TBytes(dst.begin(), dst.end())), Stamp(2024, 3, 1, 0, 0, 0));
  // Pairs without a rule leave the target alone.
  dst.fill(0x5A);
  CoerceConstantValue(dtDate, BytesOf(Day(2024, 3, 1)).data(), dtInteger, 0, dst.data(), clamped);
  // A date to an integer has no rule, so the fill byte is still there. The caller gets no error
  // and has to know which pairs are covered.
  EXPECT_EQ(dst[0], 0x5A);
  EXPECT_FALSE(clamped);
}

TEST(CoerceConstantValue, ValuesWithoutARepresentationThrow) {
  std::array<std::uint8_t, 34> dst{};
  bool clamped = false;
  // The same 1e30 is clamped for a 32-bit integer in the table above, but a largeint or BCD target
  // throws.
  EXPECT_THROW(CoerceConstantValue(dtFloat, BytesOf(1e30).data(), dtLargeInt, 0, dst.data(), clamped),
               EConvertError);
  EXPECT_THROW(CoerceConstantValue(dtFloat, BytesOf(1e30).data(), dtBcd, 2, dst.data(), clamped),
               EConvertError);
  // NaN is neither above nor below the range, so there is no limit to clamp it to, and even the
  // integer target throws.
  EXPECT_THROW(CoerceConstantValue(dtFloat, BytesOf(std::nan("")).data(), dtInteger, 0, dst.data(),
                                   clamped),
               EConvertError);
}

TEST(NormalizeBoolean, AnyNonzeroIsOne) {
  // 0xFFFF is the form with all bits set that ConvertFieldValue stores for TRUE made from a
  // number.
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(2), 1);
  EXPECT_EQ(IntSign(-7), -1);
  EXPECT_EQ(IntSign(0), 0);
  // The largest 32-bit value still gives 1, so the result is a sign and not a narrowed copy of the
  // number.
  EXPECT_EQ(IntSign(std::numeric_limits<std::int32_t>::max()), 1);
}

}  // namespace
}  // namespace orvane
