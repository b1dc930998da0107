/*
 * Converts between currency, a 64-bit count of ten-thousandths, and the packed-decimal record.
 * Both directions work on an unsigned magnitude and bring in the sign only at the end, so that the
 * most negative value survives the trip. Writing goes through a decimal string padded to a fixed
 * width; reading sums up the nibbles and checks the range before each step.
 */
#include "dbengine/core/bcd.h"

#include <cstring>
#include <string>

namespace orvane {

namespace {

constexpr int kWrittenDigits = 32;
constexpr int kMaxDigits = 64;  // the 32 digit bytes hold at most 64 digits

int DigitAt(const TBcd& bcd, int index) {
  const std::uint8_t byte = bcd.Digits[index / 2];
  return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

}  // namespace

bool CurrencyToBcd(int Decimals, TBcd& Bcd, Currency Value) {
  Bcd = TBcd{};
  if (Decimals < 0 || Decimals > kWrittenDigits) return false;

  const bool negative = Value < 0;
  // Negating in unsigned arithmetic also works for the minimum value, whose magnitude 2^63 has no
  // signed counterpart.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(Value)
                                     : static_cast<std::uint64_t>(Value);
  std::string digits;
  if (Decimals < 4) {
    std::uint64_t divisor = 1;
    for (int i = Decimals; i < 4; ++i) divisor *= 10;
    const std::uint64_t remainder = magnitude % divisor;
    magnitude /= divisor;
    // With two places the divisor is 100: 12250 gives 122 rest 50, a tie that stays at the even
    // 122, while 12350 gives 123 rest 50 and goes up to 124.
    if (remainder * 2 > divisor || (remainder * 2 == divisor && magnitude % 2 != 0)) {
      ++magnitude;
    }
    digits = std::to_string(magnitude);
  } else {
    digits = std::to_string(magnitude);
    if (magnitude != 0) digits.append(static_cast<std::size_t>(Decimals - 4), '0');
  }
  if (digits.size() > kWrittenDigits) return false;
  digits.insert(0, kWrittenDigits - digits.size(), '0');

  Bcd.Precision = kWrittenDigits;
  Bcd.SignAndPlaces = static_cast<std::uint8_t>(Decimals);
  if (negative) Bcd.SignAndPlaces |= kBcdSignBit;
  for (int i = 0; i < kWrittenDigits; i += 2) {
    Bcd.Digits[i / 2] = static_cast<std::uint8_t>(((digits[i] - '0') << 4) |
                                                    (digits[i + 1] - '0'));
  }
  return true;
}

bool BcdToCurrency(const TBcd& Bcd, Currency& Value) {
  const int precision = Bcd.Precision;
  if (precision == 0) {
    Value = 0;
    return true;
  }
  const int places = Bcd.SignAndPlaces & kBcdPlacesMask;
  if (precision > kMaxDigits || places > precision) return false;

  // Ten-thousandths of the magnitude; anything above 2^63 is out of range.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  const int wholeDigits = precision - places;
  // At most four decimals are summed up: precision 10 with 6 places keeps 4 + 4 = 8 digits, and
  // the ninth decides the rounding.
  const int keptDigits = wholeDigits + (places < 4 ? places : 4);
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (int i = 0; i < keptDigits; ++i) {
    const int digit = DigitAt(Bcd, i);
    if (digit > 9) return false;
    // Tested before multiplying, so the sum cannot wrap. After an overflow the loop only checks
    // the remaining digits.
    if (magnitude > (kLimit - static_cast<std::uint64_t>(digit)) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit);
  }
  for (int i = keptDigits; i < precision; ++i) {
    if (DigitAt(Bcd, i) > 9) return false;
  }
  if (overflow) return false;
  for (int i = places; i < 4; ++i) {
    if (magnitude > kLimit / 10) return false;
    magnitude *= 10;
  }
  // Half away from zero on the first dropped digit.
  if (keptDigits < precision && DigitAt(Bcd, keptDigits) >= 5) {
    if (magnitude == kLimit) return false;
    ++magnitude;
  }

  const bool negative = (Bcd.SignAndPlaces & kBcdSignBit) != 0;
  if (negative) {
    Value = static_cast<Currency>(0 - magnitude);  // kLimit gives the minimum
  } else {
    // 2^63 itself fits only as a negative value.
    if (magnitude >= kLimit) return false;
    Value = static_cast<Currency>(magnitude);
  }
  return true;
}

Currency BcdToCurrency(const TBcd& Bcd) {
  Currency value = 0;
  return BcdToCurrency(Bcd, value) ? value : 0;
}

}  // namespace orvane
