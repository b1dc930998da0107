// The engine's 34-byte packed-decimal (BCD) value and its conversion from and
// to currency.
//
// Layout (binds the table files): byte 0 the precision (number of digits; 0
// marks an empty value), byte 1 the sign and places (bits 0-5 the number of
// decimals, bit 7 set for a negative value), then 32 bytes of decimal digits,
// two per byte, the first digit in the high nibble, most significant first.
// Only the first Precision digits are meaningful.
//
// CurrencyToBcd writes precision 32, the value scaled to Decimals places as
// exactly 32 digits in the first 16 digit bytes, and zeros in the other 16.
// BcdToCurrency reads Precision digits and rounds to four decimals half away
// from zero.  A damaged record (precision above 64 digits, more places than
// digits, a nibble above 9) or a value outside the currency range is not read:
// the bool form returns false, the plain form 0.
#pragma once

#include <cstdint>
#include <type_traits>

#include "dbengine/core/number_routines.h"

namespace orvane {

// A plain record, copied to and from record buffers byte for byte; `TBcd{}` is
// the empty value.
struct TBcd {
  std::uint8_t Precision;
  std::uint8_t SignAndPlaces;
  std::uint8_t Digits[32];
};
static_assert(sizeof(TBcd) == 34, "TBcd is 34 bytes on disk");
static_assert(std::is_trivial_v<TBcd>, "TBcd is copied as raw bytes");

inline constexpr std::uint8_t kBcdSignBit = 0x80;
inline constexpr std::uint8_t kBcdPlacesMask = 0x3F;

// Writes Value with Decimals places (0 to 32) into Bcd.  Fewer than four places
// round half to even; more append zero digits.  False, with Bcd cleared to the
// empty value, when Decimals is outside 0..32 or the scaled value needs more
// than 32 digits.
bool CurrencyToBcd(int Decimals, TBcd& Bcd, Currency Value);

// The currency value of Bcd: 0 for the empty value (precision 0), a damaged
// record or a value outside the currency range.
Currency BcdToCurrency(const TBcd& Bcd);

// As above, but false (Value untouched) for a damaged record or a value outside
// the currency range; true with Value 0 for the empty value.
bool BcdToCurrency(const TBcd& Bcd, Currency& Value);

}  // namespace orvane
