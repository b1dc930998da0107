/*
 * Reads integer texts and does truncation, rounding and powers for floats and for the fixed
 * four-decimal currency. The four validity checks all end in ParseInteger, which builds an
 * unsigned magnitude and applies width and sign last; the 16-bit checks then only add a range
 * test. Currency results that may outgrow 64 bits are computed in 128-bit integers and must pass
 * FitsCurrency before they are narrowed. The routines share no mutable state, so calls need no
 * particular order.
 */
#include "dbengine/core/number_routines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Indexed by 4 - decimals for the currency units (0..4) and by decimals - 4 in
// LegacyNumberToCurrency, where a count of 9 reaches the last entry, 10^5.
constexpr Currency kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000};

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses S as an integer of `bits` bits (32 or 64) into Value.
bool ParseInteger(std::string_view s, int bits, std::int64_t& Value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A text with no digits after the sign and prefix, such as "", "-" or "$", is refused here.
  if (i == s.size()) return false;

  // A shift by 64 would be undefined, so the 64-bit mask is taken from the type's maximum instead.
  const std::uint64_t fullWidth =
      bits == 64 ? std::numeric_limits<std::uint64_t>::max()
                 : (std::uint64_t{1} << bits) - 1;
  const std::uint64_t signBit = std::uint64_t{1} << (bits - 1);
  // Decimal values must fit the signed range; hexadecimal ones the full width.
  const std::uint64_t limit =
      base == 16 ? fullWidth : (negative ? signBit : signBit - 1);

  std::uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int digit = HexDigitValue(s[i]);
    if (digit < 0 || digit >= base) return false;
    const auto b = static_cast<std::uint64_t>(base);
    const auto d = static_cast<std::uint64_t>(digit);
    // Tested before multiplying so that the magnitude cannot wrap. For a positive 32-bit decimal
    // at 214748364, a digit 7 passes, while 8 gives (2147483647 - 8) / 10 = 214748363 and is
    // refused.
    if (magnitude > (limit - d) / b) return false;
    magnitude = magnitude * b + d;
  }

  // Two's complement of the given width, then the sign (wrapping as the
  // hexadecimal form allows).
  std::uint64_t bitsValue = magnitude;
  // Negation stays unsigned, so the lowest value needs no special case, and "-$FFFFFFFF" becomes 1
  // for 32 bits. The next step copies a set 32-bit sign bit into the upper half.
  if (negative) bitsValue = (0 - bitsValue) & fullWidth;
  if (bits < 64 && (bitsValue & signBit) != 0) bitsValue |= ~fullWidth;
  Value = static_cast<std::int64_t>(bitsValue);
  return true;
}

// n / d rounded half to even (d > 0).
Int128 DivideHalfEven(Int128 n, Int128 d) {
  // Division truncates toward zero and the remainder takes n's sign. With d = 10000, 25000 stays
  // at 2 because 2 is even, 35000 goes to 4 and -35000 to -4. The step's direction comes from n,
  // since a q of 0 has no sign.
  Int128 q = n / d;
  const Int128 r = n % d;
  const Int128 twice = (r < 0 ? -r : r) * 2;
  if (twice > d || (twice == d && (q % 2) != 0)) q += n < 0 ? -1 : 1;
  return q;
}

bool FitsCurrency(Int128 v) {
  return v >= std::numeric_limits<Currency>::min() &&
         v <= std::numeric_limits<Currency>::max();
}

int ClampDecimals(int decimals, int most) { return std::clamp(decimals, 0, most); }

}  // namespace

bool TryTextToInteger(std::string_view S, std::int32_t& Value) {
  std::int64_t v = 0;
  if (!ParseInteger(S, 32, v)) return false;
  Value = static_cast<std::int32_t>(v);
  return true;
}

bool TryTextToLargeInt(std::string_view S, std::int64_t& Value) {
  return ParseInteger(S, 64, Value);
}

bool IsValidInteger(std::string_view S) {
  std::int32_t v = 0;
  return TryTextToInteger(S, v);
}

bool IsValidLargeInt(std::string_view S) {
  std::int64_t v = 0;
  return TryTextToLargeInt(S, v);
}

// Hexadecimal is read at 32 bits before the range test, so "$FFFF" is 65535 and fails here,
// although its low 16 bits would be -1.
bool IsValidSmallInt(std::string_view S) {
  std::int32_t v = 0;
  return TryTextToInteger(S, v) && v >= -32768 && v <= 32767;
}

bool IsValidWord(std::string_view S) {
  std::int32_t v = 0;
  return TryTextToInteger(S, v) && v >= 0 && v <= 65535;
}

long double IntPart(long double X) { return std::trunc(X); }

long double FloatPower(std::uint8_t Count, long double X) {
  long double result = 1.0L;
  for (unsigned i = 0; i < Count; ++i) result *= X;
  return result;
}

double TruncFloat(int Decimals, double X) {
  if (X == 0.0) return 0.0;
  if (!std::isfinite(X)) return X;
  const auto places = static_cast<std::uint8_t>(ClampDecimals(Decimals, 20));
  const long double scale = FloatPower(places, 10.0L);  // exact up to 10^20
  const long double scaled = static_cast<long double>(X) * scale;
  // Converting to a 64-bit integer outside its range is undefined, so this test has to precede the
  // cast, just as the finiteness test has to precede both.
  if (std::fabs(scaled) >= 0x1p63L) return X;
  const auto truncated = static_cast<std::int64_t>(scaled);
  if (places == 0) return static_cast<double>(truncated);
  return static_cast<double>(static_cast<long double>(truncated) / scale);
}

// Infinities and NaN need no test because nothing is converted to an integer: adding, truncating
// and dividing pass them through.
double RoundFloat(int Decimals, double X) {
  if (X == 0.0) return 0.0;
  const auto places = static_cast<std::uint8_t>(ClampDecimals(Decimals, 20));
  const long double x = X;
  if (places == 0) {
    return static_cast<double>(IntPart(X > 0 ? x + 0.5L : x - 0.5L));
  }
  // Scaling by the exact 10^places (instead of dividing by the inexact
  // 0.1^places, which is slightly above 10^-places in extended precision)
  // keeps exact halves such as 0.125 at 2 places rounding away from zero.
  const long double scale = FloatPower(places, 10.0L);  // exact up to 10^20
  const long double scaled = x * scale;
  return static_cast<double>(
      IntPart(X > 0 ? scaled + 0.5L : scaled - 0.5L) / scale);
}

Currency CurrencyIntPart(Currency Value) {
  return Value / kCurrencyScale * kCurrencyScale;
}

bool CurrencyPower(std::uint8_t Count, Currency Value, Currency& Result) {
  Int128 result = kCurrencyScale;
  for (unsigned i = 0; i < Count; ++i) {
    // Both factors carry the scale, so one division by it restores the count: 1.5 squared is 15000
    // * 15000 / 10000 = 22500. Checking the range after each product also keeps the next one
    // within 128 bits.
    result = DivideHalfEven(result * Value, kCurrencyScale);
    if (!FitsCurrency(result)) return false;
  }
  Result = static_cast<Currency>(result);
  return true;
}

Currency TruncCurrency(int Decimals, Currency Value) {
  // Two decimals give a unit of 100, so 12345 (1.2345) becomes 12300.
  const Currency unit = kPowersOfTen[4 - ClampDecimals(Decimals, 4)];
  return Value / unit * unit;
}

Currency RoundCurrency(int Decimals, Currency Value) {
  const Currency unit = kPowersOfTen[4 - ClampDecimals(Decimals, 4)];
  const Int128 half = unit / 2;
  // Because half is 128 bits wide, the sum cannot overflow near the ends of the currency range. At
  // two decimals 12350 becomes 12400, and -12350 becomes -12400.
  const Int128 shifted = Value > 0 ? Value + half : Value - half;
  const Int128 rounded = shifted / unit * unit;
  if (!FitsCurrency(rounded)) return Value / unit * unit;
  return static_cast<Currency>(rounded);
}

bool LegacyNumberToCurrency(std::int64_t Value, Currency& Result) {
  const bool negative = Value < 0;
  // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose magnitude has no
  // signed form.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(Value)
               : static_cast<std::uint64_t>(Value);
  const auto decimals = static_cast<int>(magnitude % 10);
  const std::uint64_t digits = magnitude / 10;
  UInt128 scaled = 0;
  if (decimals <= 4) {
    scaled = static_cast<UInt128>(digits) *
             static_cast<std::uint64_t>(kPowersOfTen[4 - decimals]);
  } else {
    // For 123556 the count is 6 and the digits are 12355; the divisor 100 leaves 123 and a rest of
    // 55, which rounds up to 124, or 0.0124.
    const auto divisor = static_cast<std::uint64_t>(kPowersOfTen[decimals - 4]);
    scaled = digits / divisor;
    if ((digits % divisor) * 2 >= divisor) ++scaled;  // half away from zero
  }
  const Int128 signedValue =
      negative ? -static_cast<Int128>(scaled) : static_cast<Int128>(scaled);
  if (!FitsCurrency(signedValue)) return false;
  Result = static_cast<Currency>(signedValue);
  return true;
}

}  // namespace orvane
