// Number routines of the engine: integer text checks, float rounding and
// currency arithmetic.
//
// Currency is a signed 64-bit count of ten-thousandths (four fixed decimals).
// Rounding:
//  - RoundFloat and RoundCurrency round half away from zero;
//  - CurrencyPower rounds each product half to even (currency arithmetic);
//  - LegacyNumberToCurrency rounds digits beyond the fourth decimal half away
//    from zero.
// Decimals arguments are clamped: to 0..20 for floats and 0..4 for currency.
// No routine here throws.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

using Currency = std::int64_t;

inline constexpr Currency kCurrencyScale = 10000;  // 1.0000

// Integer text conversion shared by the validity tests.  Accepted: optional
// leading spaces, an optional "+" or "-", then either decimal digits or a
// hexadecimal number written "$1F" or "0x1F" / "0X1F".  Nothing may follow the
// digits (no trailing blanks).  A decimal value must lie in the type's range;
// a hexadecimal one may use the type's full width and is read as its two's
// complement ("$FFFFFFFF" is -1 for 32 bits), then the sign is applied.
bool TryTextToInteger(std::string_view S, std::int32_t& Value);
bool TryTextToLargeInt(std::string_view S, std::int64_t& Value);

// True when S converts to a 32-bit integer.
bool IsValidInteger(std::string_view S);
// True when S converts to a 64-bit integer.
bool IsValidLargeInt(std::string_view S);
// True when S converts to an integer from -32768 to 32767.
bool IsValidSmallInt(std::string_view S);
// True when S converts to an integer from 0 to 65535.
bool IsValidWord(std::string_view S);

// X truncated toward zero.
long double IntPart(long double X);

// X to the power Count by repeated multiplication in extended precision; 1 when
// Count is 0.
long double FloatPower(std::uint8_t Count, long double X);

// X truncated toward zero to Decimals places: Trunc(X * 10^Decimals) /
// 10^Decimals, the truncation through a 64-bit integer.  0 for X = 0.  When
// |X| * 10^Decimals reaches 2^63 the value has no digits left below
// 10^-Decimals at double precision, and X is returned unchanged (so are
// infinities and NaN).
double TruncFloat(int Decimals, double X);

// X rounded half away from zero to Decimals places: with 0 places IntPart(X +
// 0.5) for positive X and IntPart(X - 0.5) for negative X; otherwise
// IntPart(X * 10^Decimals +- 0.5) / 10^Decimals, computed in extended precision
// with the exact power of ten from FloatPower, so that values lying exactly
// half-way (0.125 at 2 places) round away from zero.  0 for X = 0; infinities
// and NaN come back unchanged.
double RoundFloat(int Decimals, double X);

// The currency truncated toward zero to a whole number.
Currency CurrencyIntPart(Currency Value);

// Value to the power Count in currency arithmetic, each product rounded half
// to even to four decimals; 1.0000 when Count is 0.  False (Result untouched)
// when a product leaves the currency range.
bool CurrencyPower(std::uint8_t Count, Currency Value, Currency& Result);

// Value truncated toward zero to Decimals places (0..4).
Currency TruncCurrency(int Decimals, Currency Value);

// Value rounded half away from zero to Decimals places (0..4).  At the ends of
// the currency range, where the rounded value does not fit, the value is
// truncated to Decimals places instead (the nearest value that fits).
Currency RoundCurrency(int Decimals, Currency Value);

// The currency value of a number packed the way older table versions stored
// it: the last decimal digit of Value is the count k of decimals of the digits
// before it (12342 is 12.34, 52 is 0.05, -1231 is -12.3, 70 is 7).  Digits
// beyond the fourth decimal are rounded half away from zero.  False (Result
// untouched) when the number lies outside the currency range.
bool LegacyNumberToCurrency(std::int64_t Value, Currency& Result);

}  // namespace orvane
