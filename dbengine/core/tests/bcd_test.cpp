/*
 * Checks the conversion between Currency, an integer counting ten-thousandths, and the packed
 * decimal record TBcd. Written records are compared digit by digit through DigitText, and read
 * ones are built by MakeBcd, so each direction is tested without leaning on the other. A random
 * round trip then joins the two. Failures are covered for both: values that need too many digits,
 * and records that are damaged or out of range.
 */
#include "dbengine/core/bcd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

namespace orvane {
namespace {

constexpr Currency kMax = std::numeric_limits<Currency>::max();
constexpr Currency kMin = std::numeric_limits<Currency>::min();

// The digits of the first `count` nibbles of the digit area, as text.
std::string DigitText(const TBcd& bcd, int count) {
  // Two digits share a byte, the earlier one in the high nibble: 0x12 reads as "12".
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t byte = bcd.Digits[i / 2];
    text.push_back(static_cast<char>('0' + (i % 2 == 0 ? byte >> 4 : byte & 0x0F)));
  }
  return text;
}

// A record holding the given digits (any count up to 64) with places and sign.
TBcd MakeBcd(const std::string& digits, int places, bool negative) {
  TBcd bcd{};
  bcd.Precision = static_cast<std::uint8_t>(digits.size());
  bcd.SignAndPlaces = static_cast<std::uint8_t>(places | (negative ? kBcdSignBit : 0));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto digit = static_cast<std::uint8_t>(digits[i] - '0');
    bcd.Digits[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
  }
  return bcd;
}

TEST(BcdTest, LayoutOfAWrittenValue) {
  TBcd bcd;
  // Filled with a pattern first, so that a byte the conversion leaves unwritten is noticed.
  std::memset(&bcd, 0xEE, sizeof bcd);
  ASSERT_TRUE(CurrencyToBcd(4, bcd, -12345678));  // -1234.5678
  EXPECT_EQ(bcd.Precision, 32);
  EXPECT_EQ(bcd.SignAndPlaces, 0x84);
  EXPECT_EQ(DigitText(bcd, 32), "00000000000000000000000012345678");
  // The value is set to the right of 32 digits: its eight digits are numbers 24 to 31, in bytes 12
  // to 15.
  EXPECT_EQ(bcd.Digits[12], 0x12);
  EXPECT_EQ(bcd.Digits[15], 0x78);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(bcd.Digits[i], 0) << i;  // unwritten half
}

struct ScaleCase {
  int decimals;
  Currency value;
  const char* digits;  // the significant digits written
  bool negative;
};

// Fewer than four places round half to even: 2.5 gives 2 but 3.5 gives 4.
TEST(BcdTest, ScalingTable) {
  // With 17 places, the 19 digits of kMax get 13 zeros and fill all 32. The magnitude of kMin is
  // one more than kMax, so it cannot be formed by negating within Currency.
  const ScaleCase cases[] = {
      {0, 25000, "2", false},     {0, 35000, "4", false},
      {0, -25000, "2", true},     {0, 45001, "5", false},
      {2, 1250, "12", false},     {2, 1350, "14", false},
      {2, 12345678, "123457", false},
      {6, 15000, "1500000", false},  // zero digits appended
      {4, 0, "0", false},         {32, 0, "0", false},
      {32, 1, "10000000000000000000000000000", false},
      {17, kMax, "92233720368547758070000000000000", false},
      {4, kMin, "9223372036854775808", true},
  };
  for (const auto& c : cases) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(c.decimals, bcd, c.value)) << c.value;
    std::string expected(c.digits);
    expected.insert(0, 32 - expected.size(), '0');
    EXPECT_EQ(DigitText(bcd, 32), expected) << c.value << " at " << c.decimals;
    EXPECT_EQ(bcd.SignAndPlaces & kBcdPlacesMask, c.decimals);
    EXPECT_EQ((bcd.SignAndPlaces & kBcdSignBit) != 0, c.negative);
  }
}

TEST(BcdTest, ValuesThatDoNotFitFail) {
  TBcd bcd;
  EXPECT_FALSE(CurrencyToBcd(18, bcd, kMax));  // 33 digits
  EXPECT_EQ(bcd.Precision, 0);                 // left empty, not half written
  // 1.0 with 32 places needs 33 digits. The next two calls fail for their number of places, even
  // with a value of 0.
  EXPECT_FALSE(CurrencyToBcd(32, bcd, 10000));
  EXPECT_FALSE(CurrencyToBcd(33, bcd, 0));
  EXPECT_FALSE(CurrencyToBcd(-1, bcd, 5));
}

TEST(BcdTest, RoundTripsWithRandomValues) {
  std::mt19937_64 random(34);
  for (int i = 0; i < 2000; ++i) {
    // The random shift spreads the values over small and large magnitudes.
    const auto value = static_cast<Currency>(random()) >> (random() % 64);
    const int decimals = 4 + static_cast<int>(random() % 14);  // 4..17 keep every digit
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(decimals, bcd, value)) << value;
    Currency back = 0;
    ASSERT_TRUE(BcdToCurrency(bcd, back)) << value;
    EXPECT_EQ(back, value) << decimals;
  }
  for (Currency value : {kMax, kMin, Currency{0}, Currency{-1}, Currency{1}}) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(4, bcd, value));
    EXPECT_EQ(BcdToCurrency(bcd), value);
  }
}

struct ReadCase {
  const char* digits;
  int places;
  bool negative;
  Currency expected;
};

// Reading rounds to four decimals half away from zero.
TEST(BcdTest, ReadingTable) {
  // 1.23465 tells the two roundings apart: reading gives 12347, where half to even, as used in
  // writing, would give 12346.
  const ReadCase cases[] = {
      {"00000000000000012345", 2, false, 1234500},
      {"123", 1, false, 123000},
      {"123465", 5, false, 12347},    // 1.23465 -> 1.2347
      {"123465", 5, true, -12347},
      {"123464", 5, false, 12346},
      {"00000", 0, true, 0},          // minus zero
      {"9223372036854775807", 4, false, kMax},
      {"9223372036854775808", 4, true, kMin},
      {"92233720368547758074", 5, false, kMax},  // rounds down onto the maximum
      // All 64 digits are read, not only the 32 written ones.
      {"0000000000000000000000000000000000000000000000000000000000012345", 3, false, 123450},
  };
  for (const auto& c : cases) {
    const TBcd bcd = MakeBcd(c.digits, c.places, c.negative);
    Currency value = -99;
    ASSERT_TRUE(BcdToCurrency(bcd, value)) << c.digits;
    EXPECT_EQ(value, c.expected) << c.digits;
  }
}

TEST(BcdTest, EmptyValueIsZero) {
  TBcd bcd;
  // Sign, places and digits hold filler too; with a precision of 0 none of it may count.
  std::memset(&bcd, 0x99, sizeof bcd);
  bcd.Precision = 0;
  Currency value = 5;
  EXPECT_TRUE(BcdToCurrency(bcd, value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(BcdToCurrency(bcd), 0);
}

TEST(BcdTest, OddPrecisionIgnoresTheLastNibble) {
  TBcd bcd = MakeBcd("123", 1, false);
  bcd.Digits[1] |= 0x0F;  // not a digit, but outside the precision
  EXPECT_EQ(BcdToCurrency(bcd), 123000);
}

// Each record breaks one rule. The last is within range until its fifth decimal, a 5, rounds it up
// to one above kMax.
TEST(BcdTest, DamagedOrOutOfRangeRecordsAreNotRead) {
  TBcd tooLong = MakeBcd("1", 0, false);
  tooLong.Precision = 65;  // more digits than the record holds
  TBcd badNibble = MakeBcd("1234", 2, false);
  badNibble.Digits[1] = 0x3A;
  TBcd morePlacesThanDigits = MakeBcd("12", 3, false);
  const TBcd tooLarge = MakeBcd("10000000000000000000", 0, false);
  const TBcd justAboveMax = MakeBcd("9223372036854775808", 4, false);
  const TBcd belowMin = MakeBcd("9223372036854775809", 4, true);
  const TBcd roundsAboveMax = MakeBcd("92233720368547758075", 5, false);
  for (const TBcd* bcd : std::initializer_list<const TBcd*>{&tooLong, &badNibble, &morePlacesThanDigits, &tooLarge,
                          &justAboveMax, &belowMin, &roundsAboveMax}) {
    Currency value = 77;
    EXPECT_FALSE(BcdToCurrency(*bcd, value));
    // A failed read leaves the caller's value alone, while the one-argument form answers 0, which
    // cannot be told from a real zero.
    EXPECT_EQ(value, 77);
    EXPECT_EQ(BcdToCurrency(*bcd), 0);
  }
  TBcd maxPrecision{};
  maxPrecision.Precision = 255;
  EXPECT_EQ(BcdToCurrency(maxPrecision), 0);
}

}  // namespace
}  // namespace orvane
