/*
 * Checks the conversions between text and doubles or Currency values in both directions, with the
 * decimal separator passed to each call. Tables pin the exact spellings written and the forms
 * accepted or refused, and other tests feed written text back to the readers. The plain float
 * reader takes finite numbers, while the any-float reader also takes the texts written for
 * infinities and NaN. The random tests use fixed seeds, so a failure can be repeated.
 */
#include "dbengine/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace orvane {
namespace {

// Plain notation is used while the value fits 15 digits before the separator and is not too small:
// 123456789012345 is plain but 1e15 is not, and 0.0001 is plain but 0.00001 is not. Exponents
// carry no plus sign and no padding, and negative zero loses its sign.
TEST(FloatToTextTest, GeneralFormatWithFifteenDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {3.75, "3.75"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.000123, "0.000123"},
      {1.5e-7, "1.5E-7"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {100.0, "100"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.value, '.'), c.text) << c.value;
  EXPECT_EQ(FloatToText(-1234.5, ','), "-1234,5");
  EXPECT_EQ(FloatToText(1.5e-7, ','), "1,5E-7");
}

// Blanks are skipped at both ends but not inside. One side of the separator may be empty, not
// both. A value too small for a double reads as 0, while one too large is refused.
TEST(TextToFloatTest, AcceptedAndRejectedForms) {
  struct Case {
    const char* text;
    char separator;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", '.', true, 1.5},        {" 1.5 ", '.', true, 1.5},    {"-2", '.', true, -2},
      {"+.5", '.', true, 0.5},        {"1.", '.', true, 1},         {"1e3", '.', true, 1000},
      {"1E-3", '.', true, 0.001},     {"3,75", ',', true, 3.75},    {"1e-400", '.', true, 0},
      {"1,5", '.', false, 0},         {"1.5", ',', false, 0},       {".", '.', false, 0},
      {"", '.', false, 0},            {"e5", '.', false, 0},        {"1e", '.', false, 0},
      {"1e+", '.', false, 0},         {"1.2.3", '.', false, 0},     {"1 000", '.', false, 0},
      {"1e400", '.', false, 0},       {"NAN", '.', false, 0},       {"INF", '.', false, 0},
      {"0x10", '.', false, 0},        {"--1", '.', false, 0},
  };
  for (const auto& c : cases) {
    double value = -99;
    EXPECT_EQ(TryTextToFloat(c.text, c.separator, value), c.ok) << "'" << c.text << "'";
    // The 0 in refused rows is filler; the output is compared just for accepted texts.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    }
  }
  // Too large through its digits alone, with no exponent to give it away.
  std::string huge(5000, '9');
  double value = 0;
  EXPECT_FALSE(TryTextToFloat(huge, '.', value));
}

// The texts written for the non-finite values read back as those values;
// the plain reader keeps refusing them.
TEST(TextToFloatTest, NonFiniteTextsReadBackWithTheAnyFloatReader) {
  const double infinity = std::numeric_limits<double>::infinity();
  for (const double value : {infinity, -infinity, std::numeric_limits<double>::quiet_NaN()}) {
    const std::string text = FloatToText(value, ',');
    double back = 0;
    ASSERT_TRUE(TryTextToAnyFloat(text, ',', back)) << text;
    // Compared as texts, because a NaN read back would not equal the original as a number.
    EXPECT_EQ(FloatToText(back, ','), text);
  }
  // Letter case and outer blanks don't matter and an infinity may carry either sign, but NaN takes
  // no minus and the long word INFINITY is refused.
  struct Case {
    const char* text;
    bool ok;
    double value;  // NaN: a NaN is expected
  } cases[] = {
      {"nan", true, std::numeric_limits<double>::quiet_NaN()},
      {" Inf ", true, infinity},
      {"+INF", true, infinity},
      {"-inf", true, -infinity},
      {"2,5", true, 2.5},
      {"-NAN", false, 0},
      {"INFINITY", false, 0},
      {"IN F", false, 0},
      {"--INF", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    double value = -99;
    EXPECT_EQ(TryTextToAnyFloat(c.text, ',', value), c.ok) << "'" << c.text << "'";
    if (!c.ok) continue;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << c.text;
    } else {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(TextToFloatTest, WrittenTextsReadBackExactlyAtFifteenDigits) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  // Spreads the values over some 600 powers of ten, so both plain and exponent notation are
  // exercised.
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 5000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const std::string text = FloatToText(value, '.');
    double back = 0;
    // Assertions end the loop at the first bad value instead of reporting thousands of them.
    ASSERT_TRUE(TryTextToFloat(text, '.', back)) << text;
    // 15 significant digits: the relative error stays below 1e-14.
    ASSERT_LE(std::fabs(back - value), std::fabs(value) * 1e-14) << text;
    // ... and the text is stable: written again it is the same.
    ASSERT_EQ(FloatToText(back, '.'), text);
  }
}

// Ties go to the even last digit: 0.00015 is 1.5 units and gives 2, while 0.00025 is 2.5 units and
// also gives 2. Digits beyond the tie still count, so 0.000250001 gives 3. The range applies after
// rounding: 5807.4 units at the top still fits, 5807.5 does not. A zero with a large exponent is
// still zero.
TEST(CurrencyTextTest, ReadsAndRoundsToFourDecimals) {
  struct Case {
    const char* text;
    bool ok;
    Currency value;
  } cases[] = {
      {"0", true, 0},
      {"1.5", true, 15000},
      {"-12.3456", true, -123456},
      {"0.00005", true, 0},          // half to even: 0
      {"0.00015", true, 2},          // half to even: 2
      {"0.000151", true, 2},
      {"0.00025", true, 2},
      {"0.000250001", true, 3},
      {"-0.00015", true, -2},
      {"1e2", true, 1000000},
      {"1.5E-3", true, 15},
      {"1e-9", true, 0},
      {"0e30", true, 0},
      {"-0.000", true, 0},
      {"922337203685477.5807", true, std::numeric_limits<std::int64_t>::max()},
      {"922337203685477.58074", true, std::numeric_limits<std::int64_t>::max()},
      {"922337203685477.58075", false, 0},  // rounds above the range
      {"-922337203685477.5808", true, std::numeric_limits<std::int64_t>::min()},
      {"-922337203685477.5809", false, 0},
      {"1e15", false, 0},
      {"1e99999999", false, 0},
      {"1,5", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const auto& c : cases) {
    Currency value = -1;
    EXPECT_EQ(TryTextToCurrency(c.text, '.', value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(CurrencyTextTest, WritesAtMostFourDecimalsAndReadsBack) {
  EXPECT_EQ(CurrencyToText(0, '.'), "0");
  EXPECT_EQ(CurrencyToText(15000, '.'), "1.5");
  EXPECT_EQ(CurrencyToText(-1, '.'), "-0.0001");
  EXPECT_EQ(CurrencyToText(-125000, ','), "-12,5");
  // The minimum has no positive counterpart in 64 bits, so a writer can't simply negate it first.
  EXPECT_EQ(CurrencyToText(std::numeric_limits<std::int64_t>::min(), '.'), "-922337203685477.5808");
  std::mt19937_64 random(19);
  for (int i = 0; i < 5000; ++i) {
    // All 64 random bits are used, so negative and very large amounts occur as well. The trip back
    // must be exact, because four decimals hold a Currency without loss.
    const auto value = static_cast<Currency>(random());
    Currency back = 0;
    ASSERT_TRUE(TryTextToCurrency(CurrencyToText(value, ','), ',', back));
    ASSERT_EQ(back, value);
  }
}

}  // namespace
}  // namespace orvane
