/*
 * Checks the number routines: validity tests and conversions of integer text, rounding and
 * truncation of doubles and of Currency values, powers, and the decoding of packed legacy numbers.
 * Most tests walk a table of rows and stream the row into the failure message, so that a broken
 * row can be found. Currency literals count ten-thousandths, so 12345 stands for 1.2345. Where a
 * conversion may fail, the output is preset to a marker value that a failure must leave alone. The
 * tests share no state and can run in any order.
 */
#include "dbengine/core/number_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane {
namespace {

// One text judged against three ranges: signed 32-bit, signed 16-bit, and 0 to 65535. The last two
// flags are independent: 32768 is a word but not a small integer, -1 the reverse.
struct IntegerTextCase {
  const char* text;
  bool integer;
  bool smallInt;
  bool word;
};

// The narrower checks apply to the value after conversion, not to the count of hex digits. $FFFF
// is 65535 and so too big for 16 signed bits, while $FFFFFFFF has already become -1 and fits them.
// A sign goes before the hex prefix, as in -$10.
TEST(NumberRoutinesTest, IntegerValidityTable) {
  const IntegerTextCase cases[] = {
      {"0", true, true, true},
      {"123", true, true, true},
      {"+5", true, true, true},
      {"-1", true, true, false},
      {"  42", true, true, true},        // leading blanks are skipped
      {"42 ", false, false, false},      // trailing blanks are not
      {"0042", true, true, true},
      {"-32768", true, true, false},
      {"-32769", true, false, false},
      {"32767", true, true, true},
      {"32768", true, false, true},
      {"65535", true, false, true},
      {"65536", true, false, false},
      {"2147483647", true, false, false},
      {"2147483648", false, false, false},
      {"-2147483648", true, false, false},
      {"-2147483649", false, false, false},
      {"99999999999999999999999", false, false, false},
      {"$1F", true, true, true},
      {"0x1F", true, true, true},
      {"0X1f", true, true, true},
      {"-$10", true, true, false},
      {"$FFFF", true, false, true},
      {"$7FFFFFFF", true, false, false},
      {"$FFFFFFFF", true, true, false},  // the full width reads as -1
      {"$100000000", false, false, false},
      {"", false, false, false},
      {" ", false, false, false},
      {"-", false, false, false},
      {"+", false, false, false},
      {"$", false, false, false},
      {"0x", false, false, false},
      {"$G", false, false, false},
      {"12a", false, false, false},
      {"1.0", false, false, false},
      {"1e3", false, false, false},
      {"\t5", false, false, false},
      {"--5", false, false, false},
      {"- 5", false, false, false},
      {"5-", false, false, false},
  };
  // Expectations rather than assertions, so that one bad row does not hide the rows after it.
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidInteger(c.text), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(IsValidSmallInt(c.text), c.smallInt) << '"' << c.text << '"';
    EXPECT_EQ(IsValidWord(c.text), c.word) << '"' << c.text << '"';
  }
}

TEST(NumberRoutinesTest, IntegerConversionValues) {
  std::int32_t v = 0;
  // The magnitude 2147483648 does not fit a positive 32-bit integer, so a reader that built it in
  // 32 bits before applying the sign would refuse this valid text.
  ASSERT_TRUE(TryTextToInteger(" -2147483648", v));
  EXPECT_EQ(v, INT32_MIN);
  ASSERT_TRUE(TryTextToInteger("$FFFFFFFF", v));
  EXPECT_EQ(v, -1);
  // Hex digits are taken as a bit pattern: with just the top bit set the result is the minimum,
  // not an overflow.
  ASSERT_TRUE(TryTextToInteger("$80000000", v));
  EXPECT_EQ(v, INT32_MIN);
  ASSERT_TRUE(TryTextToInteger("-0x10", v));
  EXPECT_EQ(v, -16);
  v = 77;
  EXPECT_FALSE(TryTextToInteger("x", v));
  EXPECT_EQ(v, 77);  // untouched on failure
}

// The same rules at 64 bits. Sixteen hex F digits are the full width and read as -1; a one
// followed by sixteen zeros needs a 65th bit and is refused.
TEST(NumberRoutinesTest, LargeIntValidity) {
  EXPECT_TRUE(IsValidLargeInt("9223372036854775807"));
  EXPECT_FALSE(IsValidLargeInt("9223372036854775808"));
  EXPECT_TRUE(IsValidLargeInt("-9223372036854775808"));
  EXPECT_FALSE(IsValidLargeInt("-9223372036854775809"));
  EXPECT_TRUE(IsValidLargeInt("$FFFFFFFFFFFFFFFF"));
  EXPECT_FALSE(IsValidLargeInt("$10000000000000000"));
  EXPECT_FALSE(IsValidLargeInt("1 2"));
  std::int64_t v = 0;
  // 4294967296 is 2^32, which would come out as 0 if the value passed through 32 bits on the way.
  ASSERT_TRUE(TryTextToLargeInt("4294967296", v));
  EXPECT_EQ(v, std::int64_t{1} << 32);
  ASSERT_TRUE(TryTextToLargeInt("$FFFFFFFFFFFFFFFF", v));
  EXPECT_EQ(v, -1);
}

// FloatPower takes the exponent first: (3, 2.0) is 2^3 = 8, where the other order would give 9.
// IntPart drops the fraction toward zero, so -2.7 gives -2 and not -3.
TEST(NumberRoutinesTest, IntPartAndFloatPower) {
  EXPECT_EQ(IntPart(2.7L), 2.0L);
  EXPECT_EQ(IntPart(-2.7L), -2.0L);
  EXPECT_EQ(FloatPower(0, 5.0L), 1.0L);
  EXPECT_EQ(FloatPower(3, 2.0L), 8.0L);
  EXPECT_EQ(FloatPower(2, 0.5L), 0.25L);
  EXPECT_EQ(FloatPower(20, 10.0L), 1e20L);
}

// Shared by the rounding and truncation tables. Results are compared for exact equality, so a
// routine has to return the very double that the expected literal denotes.
struct FloatCase {
  int decimals;
  double x;
  double expected;
};

// Half away from zero: the 2.5 and 3.5 cases both go up, the negatives down,
// and values exactly half-way at a decimal place round away as well.
TEST(NumberRoutinesTest, RoundFloatTable) {
  // 0.49999999999999994 is the largest double below 0.5. Adding 0.5 to it in double arithmetic
  // gives exactly 1, so rounding by "add a half and cut" would return 1 here instead of 0.
  const FloatCase cases[] = {
      {0, 2.5, 3.0},   {0, 3.5, 4.0},   {0, -2.5, -3.0},  {0, -3.5, -4.0},
      {0, 2.4, 2.0},   {0, -2.4, -2.0}, {0, 0.49999999999999994, 0.0},
      {1, 1.25, 1.3},  {1, -1.25, -1.3},
      {2, 0.125, 0.13}, {2, -0.125, -0.13}, {2, 0.375, 0.38},
      {2, 1.005, 1.0},   // the double lies below 1.005
      {3, 1.2344, 1.234}, {3, 1.2346, 1.235},
      {0, 0.0, 0.0},
      {30, 1.5, 1.5},    // 30 acts as 20
      {-3, 2.5, 3.0},    // a negative count acts as 0
      {2, 1e300, 1e300},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundFloat(c.decimals, c.x), c.expected)
        << c.x << " at " << c.decimals << " places";
  }
  // NaN compares unequal even to itself, so it needs isnan instead of a table row.
  EXPECT_TRUE(std::isnan(RoundFloat(2, std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(RoundFloat(2, std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

// Cuts toward zero: 1.239 at 2 places scales to 123.9, is cut to 123 and comes back as 1.23. The
// limit applies to the scaled value, so 1e17 at 2 places is already past it, at 1e19.
TEST(NumberRoutinesTest, TruncFloatTable) {
  const FloatCase cases[] = {
      {2, 1.239, 1.23},  {2, -1.239, -1.23}, {0, 2.9, 2.0},   {0, -2.9, -2.0},
      {1, 0.05, 0.0},    {3, 7.0, 7.0},      {0, 0.0, 0.0},   {30, 1.5, 1.5},
      {0, 9.0e18, 9.0e18},     // just below 2^63: through the 64-bit integer
      // |X| * 10^Decimals at or above 2^63: X comes back unchanged.
      {0, 1e19, 1e19},   {0, -1e19, -1e19}, {2, 1e17, 1e17},
      {20, 0.5, 0.5},    {20, 0.0123456789, 0.0123456789},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncFloat(c.decimals, c.x), c.expected)
        << c.x << " at " << c.decimals << " places";
  }
  // Scaled by 10^19 this is about 1.2e17, well below 2^63, and it must still come back as the same
  // double.
  EXPECT_EQ(TruncFloat(19, 0.0123456789), 0.0123456789);
  EXPECT_TRUE(std::isnan(TruncFloat(2, std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(TruncFloat(2, -std::numeric_limits<double>::infinity()),
            -std::numeric_limits<double>::infinity());
}

struct CurrencyCase {
  int decimals;
  Currency value;
  Currency expected;
};

// Rounding to d decimals works in steps of 10^(4-d) units. At 3 decimals the step is 10, so 12345
// goes to 12350; at 0 decimals it is 10000, so 24999 goes down to 20000.
TEST(NumberRoutinesTest, RoundCurrencyIsHalfAwayFromZero) {
  constexpr Currency kMax = std::numeric_limits<Currency>::max();
  constexpr Currency kMin = std::numeric_limits<Currency>::min();
  // kMax ends in 5807, so at 0 decimals it would round up by a whole step and leave the 64-bit
  // range. The expected values for such rows are built by integer division, which drops the
  // remainder.
  const CurrencyCase cases[] = {
      {3, 12345, 12350},   {3, -12345, -12350},  // 1.2345 -> 1.235
      {0, 25000, 30000},   {0, 35000, 40000},    // 2.5 -> 3, 3.5 -> 4
      {0, -25000, -30000}, {0, 24999, 20000},
      {2, 12349, 12300},   {2, 12350, 12400},
      {4, 12345, 12345},   {9, 12345, 12345},    // 9 acts as 4
      {-1, 25000, 30000},  {0, 0, 0},
      // At the ends of the range the rounded value would not fit: truncated.
      {0, kMax, kMax / 10000 * 10000}, {0, kMin, kMin / 10000 * 10000},
      {3, kMax, kMax / 10 * 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundCurrency(c.decimals, c.value), c.expected)
        << c.value << " at " << c.decimals << " places";
  }
}

// Truncation goes toward zero for negatives too: -12349 at 2 decimals gives -12300, where a floor
// would give -12400. CurrencyIntPart keeps the scale, so its result is still in ten-thousandths.
TEST(NumberRoutinesTest, TruncCurrencyAndIntPart) {
  const CurrencyCase cases[] = {
      {2, -12349, -12300}, {2, 12349, 12300}, {0, 19999, 10000},
      {0, -19999, -10000}, {9, 12349, 12349}, {3, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncCurrency(c.decimals, c.value), c.expected)
        << c.value << " at " << c.decimals << " places";
  }
  EXPECT_EQ(CurrencyIntPart(12345678), 12340000);
  EXPECT_EQ(CurrencyIntPart(-12345678), -12340000);
  EXPECT_EQ(CurrencyIntPart(9999), 0);
}

struct PowerCase {
  std::uint8_t count;
  Currency value;
  Currency expected;
};

// Each product is rounded half to even: 1.005^3 = 1.0100 * 1.005 = 1.01505
// gives 1.0150, and 2.125^3 = 4.5156 * 2.125 = 9.59565 gives 9.5956, where
// half away from zero would give 1.0151 and 9.5957.
TEST(NumberRoutinesTest, CurrencyPowerRoundsEachProductHalfToEven) {
  // The 1.875 row shows a tie going up: 1.875^2 is 3.515625, stored as 35156, and 35156 * 1.875 =
  // 65917.5, whose even neighbour is 65918. A count of 0 gives 10000, which is 1.
  const PowerCase cases[] = {
      {0, 12345, 10000},    {1, 12345, 12345},   {2, 15000, 22500},
      {2, 10050, 10100},    {3, 10050, 10150},   {3, 21250, 95956},
      {3, 18750, 65918},    {3, -10050, -10150}, {2, -10050, 10100},
  };
  for (const auto& c : cases) {
    // Set anew for each row, so a result left from the row before can't pass.
    Currency result = -1;
    ASSERT_TRUE(CurrencyPower(c.count, c.value, result));
    // The count is a byte type that streams print as a character; the int conversion makes it a
    // number in the message.
    EXPECT_EQ(result, c.expected) << c.value << " ^ " << int{c.count};
  }
  Currency result = 123;
  ASSERT_TRUE(CurrencyPower(3, 100000000, result));  // 10000^3 = 1e12 fits
  EXPECT_EQ(result, 10000000000000000);
  // The success above overwrote the marker. It is set again so that the next check shows a failed
  // call writing nothing.
  result = 123;
  EXPECT_FALSE(CurrencyPower(4, 100000000, result));  // 1e16 does not
  EXPECT_EQ(result, 123);
  EXPECT_FALSE(CurrencyPower(2, std::numeric_limits<Currency>::max(), result));
  EXPECT_EQ(result, 123);
}

// The last decimal digit of packed is the number of decimals and the digits before it are the
// value: 12342 is 1234 with 2 decimals, 12.34, or 123400 in ten-thousandths.
struct LegacyCase {
  std::int64_t packed;
  Currency expected;
};

TEST(NumberRoutinesTest, LegacyNumberToCurrencyTable) {
  const LegacyCase cases[] = {
      {12342, 123400},      // 12.34
      {52, 500},            // 0.05
      {-1231, -123000},     // -12.3
      {70, 70000},          // 7
      {0, 0},
      {5, 0},               // no digits, 5 decimals
      {1234563, 1234560},   // 123.456
      {1234564, 123456},    // 12.3456
      {123456785, 1234568},     // 123.45678 -> 123.4568
      {123456655, 1234567},     // 123.45665: half away from zero
      {-123456655, -1234567},
      {123456745, 1234567},     // 123.45674
      {9223372036854770, 9223372036854770000},  // largest whole number
      {9223372036854775807, 922337203685478},   // 92233720368.5477580 rounded
      {std::numeric_limits<std::int64_t>::min(), -92233720368548},
  };
  for (const auto& c : cases) {
    Currency result = -7;
    ASSERT_TRUE(LegacyNumberToCurrency(c.packed, result)) << c.packed;
    EXPECT_EQ(result, c.expected) << c.packed;
  }
}

// 9223372036854780 unpacks to 922337203685478 with no decimals; times 10000 that is just above the
// 64-bit maximum. The last row has one decimal and is still far too large, at 1e16.
TEST(NumberRoutinesTest, LegacyNumberOutsideTheCurrencyRangeFails) {
  // The explicit type gives the braced list one element type, whatever type the bare literals have
  // on the platform.
  for (std::int64_t packed : {std::int64_t{9223372036854780}, std::int64_t{-9223372036854780},
                              std::int64_t{9223372036854775800}, std::int64_t{1000000000000000001}}) {
    Currency result = 42;
    EXPECT_FALSE(LegacyNumberToCurrency(packed, result)) << packed;
    EXPECT_EQ(result, 42) << packed;
  }
}

}  // namespace
}  // namespace orvane
