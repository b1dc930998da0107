/*
 * Checks the functions that turn integers, currency values and doubles into byte arrays whose
 * memcmp order matches the order of the values, along with small byte, counter, list and character
 * helpers. Thin wrappers return each key by value, so the tests can compare whole keys or pass a
 * wrapper on as the encoder. Fixed examples pin the exact bytes. The order tests then encode pairs
 * of values and require the sign of the byte comparison to equal the sign of the value comparison.
 * The helper tests stand alone and share no state.
 */
#include "dbengine/core/key_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace orvane {
namespace {

template <std::size_t N>
using Key = std::array<std::uint8_t, N>;

Key<4> IntKey(std::int32_t v) { Key<4> k{}; IntToKeyBytes(v, k.data()); return k; }
Key<2> SmallIntKey(std::int16_t v) { Key<2> k{}; SmallIntToKeyBytes(v, k.data()); return k; }
Key<2> WordKey(std::uint16_t v) { Key<2> k{}; WordToKeyBytes(v, k.data()); return k; }
Key<8> Int64Key(std::int64_t v) { Key<8> k{}; Int64ToKeyBytes(v, k.data()); return k; }
Key<8> CurrencyKey(Currency v) { Key<8> k{}; CurrencyToKeyBytes(v, k.data()); return k; }
Key<8> FloatKey(double v) { Key<8> k{}; FloatToKeyBytes(v, k.data()); return k; }

// memcmp promises only the sign of its result, not its size, so it is reduced to -1, 0 or 1 to be
// comparable with ValueSign.
template <std::size_t N>
int Sign(const Key<N>& a, const Key<N>& b) {
  const int c = std::memcmp(a.data(), b.data(), N);
  return (c > 0) - (c < 0);
}

// Compares instead of subtracting, since INT32_MIN - 1 would overflow. It gives 0 for -0.0 against
// 0.0, and also for NaN against anything.
template <class T>
int ValueSign(T a, T b) { return (a > b) - (a < b); }

// Signed integers are stored high byte first with the sign bit flipped, so negatives sort below
// zero: -1 is FFFFFFFF and becomes 7FFFFFFF, while 0 becomes 80000000. Words are unsigned and keep
// their top bit, hence 0x1234 gives 12 34 as a word but 92 34 as a small int.
TEST(KeyBytesTest, KnownEncodings) {
  EXPECT_EQ(IntKey(-1), (Key<4>{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(IntKey(0), (Key<4>{0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(IntKey(0x01020304), (Key<4>{0x81, 0x02, 0x03, 0x04}));
  EXPECT_EQ(IntKey(INT32_MIN), (Key<4>{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(SmallIntKey(-1), (Key<2>{0x7F, 0xFF}));
  EXPECT_EQ(SmallIntKey(0x1234), (Key<2>{0x92, 0x34}));
  EXPECT_EQ(WordKey(0x1234), (Key<2>{0x12, 0x34}));
  EXPECT_EQ(WordKey(0xFFFF), (Key<2>{0xFF, 0xFF}));
  EXPECT_EQ(Int64Key(-1), (Key<8>{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(CurrencyKey(10000), (Key<8>{0x80, 0, 0, 0, 0, 0, 0x27, 0x10}));
  // 1.0 has the bits 3FF0 followed by zeros; a positive double only gets its sign bit set, giving
  // BFF0.
  EXPECT_EQ(FloatKey(1.0), (Key<8>{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  // -1.0 has the bits BFF0 followed by zeros, and all of them are inverted. Inverting makes a
  // negative of greater magnitude sort lower.
  EXPECT_EQ(FloatKey(-1.0), (Key<8>{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(KeyBytesTest, FloatZerosInfinitiesAndNaN) {
  // The two zeros differ in their sign bit but are equal as values, so they must share one key.
  // The plain rule for negatives would turn -0.0 into 7F FF and so on, just below 0.0.
  EXPECT_EQ(FloatKey(0.0), FloatKey(-0.0));
  EXPECT_EQ(Sign(FloatKey(-1.0), FloatKey(0.0)), -1);
  EXPECT_EQ(Sign(FloatKey(0.0), FloatKey(1.0)), -1);
  EXPECT_EQ(Sign(FloatKey(-std::numeric_limits<double>::denorm_min()), FloatKey(-0.0)), -1);
  EXPECT_EQ(Sign(FloatKey(0.0), FloatKey(std::numeric_limits<double>::denorm_min())), -1);

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Sign(FloatKey(-inf), FloatKey(std::numeric_limits<double>::lowest())), -1);
  EXPECT_EQ(Sign(FloatKey(std::numeric_limits<double>::max()), FloatKey(inf)), -1);
  // Every NaN gives one key, after +infinity.
  EXPECT_EQ(FloatKey(nan), (Key<8>{0xFF, 0xF8, 0, 0, 0, 0, 0, 0}));
  // With the sign bit set, inverting the bits would put this NaN below -infinity, so NaN needs its
  // own case ahead of the sign rule.
  EXPECT_EQ(FloatKey(-nan), FloatKey(nan));
  EXPECT_EQ(Sign(FloatKey(inf), FloatKey(nan)), -1);
}

// Random values (fixed seed) plus the edges of each type: the byte order of
// the keys must equal the order of the values for every pair.
class KeyOrderTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from this seed whatever
  // ran before it.
  std::mt19937_64 random_{20261213};

  // Compares every value with every other and with itself, in both orders; nine edges plus 600
  // random values make 609 * 609 pairs. A failed ASSERT_EQ leaves only this helper, so the calling
  // test goes on.
  template <class T, std::size_t N, class Encode>
  void ExpectOrderPreserved(std::vector<T> values, Encode encode) {
    for (int i = 0; i < 300; ++i) {
      values.push_back(static_cast<T>(random_()));
      // Shifting right by 0 to 62 bits spreads the magnitudes: a shift of 62 leaves only -2 to 1.
      // Unshifted 64-bit values would almost all be huge and seldom differ in the low bytes alone.
      values.push_back(static_cast<T>(static_cast<std::int64_t>(random_()) >> (random_() % 63)));
    }
    for (T a : values) {
      const Key<N> ka = encode(a);
      for (T b : values) {
        ASSERT_EQ(Sign(ka, encode(b)), ValueSign(a, b)) << a << " vs " << b;
      }
    }
  }
};

TEST_F(KeyOrderTest, Int32) {
  ExpectOrderPreserved<std::int32_t, 4>({INT32_MIN, INT32_MIN + 1, -256, -1, 0, 1, 255, 256, INT32_MAX}, IntKey);
}

TEST_F(KeyOrderTest, SmallInt) {
  ExpectOrderPreserved<std::int16_t, 2>({INT16_MIN, -256, -1, 0, 1, 255, 256, INT16_MAX}, SmallIntKey);
}

// 0x7FFF and 0x8000 are the telling neighbours: flipping the top bit, as for signed values, would
// swap their order.
TEST_F(KeyOrderTest, Word) {
  ExpectOrderPreserved<std::uint16_t, 2>({0, 1, 255, 256, 0x7FFF, 0x8000, 0xFFFF}, WordKey);
}

TEST_F(KeyOrderTest, Int64AndCurrency) {
  const std::vector<std::int64_t> edges = {INT64_MIN, INT64_MIN + 1, -(std::int64_t{1} << 32), -1, 0, 1,
                                           std::int64_t{1} << 32, INT64_MAX};
  ExpectOrderPreserved<std::int64_t, 8>(edges, Int64Key);
  ExpectOrderPreserved<Currency, 8>(edges, CurrencyKey);
}

TEST_F(KeyOrderTest, Float) {
  // NaN is left out because ValueSign would report it equal to everything, while its key sorts
  // after +infinity.
  std::vector<double> values = {-std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::lowest(),
                                -1e300, -2.5, -1.0, -1e-300,
                                -std::numeric_limits<double>::denorm_min(),
                                -0.0, 0.0,
                                std::numeric_limits<double>::denorm_min(),
                                1e-300, 1.0, 2.5, 1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> uniform(-1e6, 1e6);
  std::normal_distribution<double> exponent(0.0, 100.0);
  for (int i = 0; i < 300; ++i) {
    values.push_back(uniform(random_));
    // The factor lies between 0.5 and 1.5 and is scaled by a random power of two, so tiny and huge
    // magnitudes both occur; the uniform values alone rarely come near zero.
    values.push_back((random_() % 2 ? -1 : 1) * std::ldexp(1.0 + uniform(random_) / 2e6, static_cast<int>(exponent(random_))));
  }
  for (double a : values) {
    const Key<8> ka = FloatKey(a);
    for (double b : values) {
      ASSERT_EQ(Sign(ka, FloatKey(b)), ValueSign(a, b)) << a << " vs " << b;
    }
  }
}

TEST(KeyBytesTest, CountersAndNegation) {
  // The counter wraps from the largest 32-bit value to 1, skipping zero and the negatives.
  EXPECT_EQ(IncrementCounter(2147483647), 1);
  EXPECT_EQ(IncrementCounter(0), 1);
  EXPECT_EQ(IncrementCounter(41), 42);
  EXPECT_EQ(Negate(5), -5);
  EXPECT_EQ(Negate(-5), 5);
  EXPECT_EQ(Negate(0), 0);
  // +2147483648 does not fit in 32 bits, so the smallest value is its own negation.
  EXPECT_EQ(Negate(INT32_MIN), INT32_MIN);
}

TEST(KeyBytesTest, CommonPrefixLengthIsCappedAt254) {
  std::vector<std::uint8_t> a(300, 0x41), b(300, 0x41);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 254);
  // 255 is the shortest length at which the cap shows.
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 255), 254);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 10), 10);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 0), 0);
  b[7] = 0x42;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 7);
  b[0] = 0x00;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 0);
}

// The pointer names the last byte of the key and the scan runs towards its start, up to the given
// length or 254 zeros.
TEST(KeyBytesTest, CountTrailingZerosReadsBackwards) {
  std::vector<std::uint8_t> key(300, 0);
  key[0] = 1;
  EXPECT_EQ(CountTrailingZeros(&key.back(), 300), 254);
  EXPECT_EQ(CountTrailingZeros(&key.back(), 299), 254);
  EXPECT_EQ(CountTrailingZeros(&key.back(), 12), 12);
  const std::uint8_t small[] = {5, 0, 0, 0};
  // The length of 100 exceeds the four bytes present; the scan stays inside the array only because
  // the 5 ends it.
  EXPECT_EQ(CountTrailingZeros(&small[3], 100), 3);  // stops at the non-zero byte
  const std::uint8_t none[] = {0, 7};
  EXPECT_EQ(CountTrailingZeros(&none[1], 2), 0);
}

// Both sides must have equal length, since the test passes only the size of a.
struct CompareCase {
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  int ascending;
};

TEST(KeyBytesTest, CompareBytesTable) {
  const CompareCase cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{1, 2, 4}, {1, 2, 3}, 1},
      {{1, 2, 3}, {1, 2, 4}, -1},
      {{0x80}, {0x7F}, 1},       // bytes compare unsigned
      {{0x00, 0xFF}, {0x01, 0x00}, -1},
  };
  for (const auto& c : cases) {
    const auto length = static_cast<std::uint16_t>(c.a.size());
    EXPECT_EQ(CompareBytes(c.a.data(), c.b.data(), length, false), c.ascending);
    EXPECT_EQ(CompareBytes(c.a.data(), c.b.data(), length, true), -c.ascending);
  }
  const std::uint8_t x[] = {1, 9};
  const std::uint8_t y[] = {1, 0};
  EXPECT_EQ(CompareBytes(x, y, 1, false), 0);  // only Length bytes count
  EXPECT_EQ(CompareBytes(x, y, 0, true), 0);
  // A null left side gives 1 whichever direction is asked for, and even when both sides are null;
  // the descending flag does not negate it.
  EXPECT_EQ(CompareBytes(nullptr, y, 2, false), 1);
  EXPECT_EQ(CompareBytes(nullptr, y, 2, true), 1);
  EXPECT_EQ(CompareBytes(nullptr, nullptr, 2, false), 1);
  EXPECT_EQ(CompareBytes(x, nullptr, 2, false), -1);
}

TEST(KeyBytesTest, ZeroFillWritesExactlyCount) {
  std::array<std::uint8_t, 6> bytes;
  bytes.fill(0xAA);
  // Starting one byte in leaves a guard byte at each end to expose a write outside the four.
  ZeroFill(bytes.data() + 1, 4);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{0xAA, 0, 0, 0, 0, 0xAA}));
  ZeroFill(bytes.data(), 0);
  EXPECT_EQ(bytes[0], 0xAA);
}

TEST(KeyBytesTest, CopyListReplacesTheDestination) {
  std::vector<int*> source;
  source.reserve(40);
  int a = 1, b = 2;
  source = {&a, nullptr, &b};
  source.reserve(40);
  // The destination starts longer than the source, so leftover elements would show.
  std::vector<int*> dest = {&b, &b, &b, &b, &b};
  CopyList(source, dest);
  EXPECT_EQ(dest, source);
  // The copy carries over the reserved room too, which plain vector assignment does not promise.
  EXPECT_GE(dest.capacity(), source.capacity());
  // Copying a list onto itself must keep its elements; clearing the destination first would lose
  // them.
  CopyList(dest, dest);
  EXPECT_EQ(dest, source);
}

TEST(KeyBytesTest, CharacterClasses) {
  for (int code = 0; code < 256; ++code) {
    // Where char is signed, codes from 128 up become negative here, so the functions must still
    // class them by their unsigned value.
    const char ch = static_cast<char>(code);
    const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    // 255 is the one high code that is not an identifier character.
    const bool identStart = letter || code == '_' || (code >= 128 && code <= 254);
    const bool digit = code >= '0' && code <= '9';
    EXPECT_EQ(IsIdentStartChar(ch), identStart) << code;
    EXPECT_EQ(IsDigit(ch), digit) << code;
    EXPECT_EQ(IsIdentChar(ch), identStart || digit) << code;
    EXPECT_EQ(IsNameSymbolChar(ch), code == '!' || code == '$' || code == '@') << code;
    // strchr also finds the terminating zero, so code 0 has to be ruled out separately.
    const bool separator = std::strchr("*+,-./:;<=>\\`", code) != nullptr && code != 0;
    EXPECT_EQ(IsWordSeparatorChar(ch), separator) << code;
  }
}

TEST(KeyBytesTest, MinimumAndMaximum) {
  EXPECT_EQ(MaxInt32(-3, 2), 2);
  EXPECT_EQ(MinInt32(-3, 2), -3);
  EXPECT_EQ(MaxInt64(INT64_MIN, -1), -1);
  EXPECT_EQ(MinInt64(INT64_MIN, -1), INT64_MIN);
  EXPECT_EQ(MaxSmallInt(-32768, 5), 5);
  EXPECT_EQ(MinSmallInt(-32768, 5), -32768);
  EXPECT_EQ(MaxWord(65535, 1), 65535);  // unsigned: 65535 is the greatest
  EXPECT_EQ(MinWord(65535, 1), 1);
  // Read as a signed byte, 200 would be -56 and lose to 100.
  EXPECT_EQ(MaxByte(200, 100), 200);
  EXPECT_EQ(MaxCurrency(-10000, 5), 5);
  EXPECT_EQ(MinCurrency(-10000, 5), -10000);
  EXPECT_EQ(MaxFloat(-0.5, 0.25), 0.25);
  EXPECT_EQ(MinFloat(-0.5, 0.25), -0.5);
}

}  // namespace
}  // namespace orvane
