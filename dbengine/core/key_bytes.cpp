/*
 * Turns numbers into bytes whose unsigned order matches the numeric order, and measures and
 * compares such bytes. The encoders that share WriteBigEndian first reduce their value to an
 * unsigned bit pattern and leave the byte order to it. No routine keeps state, so they can be
 * called in any order.
 */
#include "dbengine/core/key_bytes.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "dbengine/core/unaligned_load.h"

namespace orvane {

namespace {

// Writes the low `size` bytes of bits, most significant first.
void WriteBigEndian(std::uint64_t bits, int size, void* Dest) {
  auto* out = static_cast<std::uint8_t*>(Dest);
  // Filling from the last byte back lets each turn take the lowest byte left: 0x1234 with size 2
  // puts 34 at index 1, then 12 at index 0.
  for (int i = size - 1; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

}  // namespace

std::int32_t IncrementCounter(std::int32_t N) {
  // The test comes before the addition because INT32_MAX + 1 would be signed overflow, which is
  // undefined.
  return N == INT32_MAX ? 1 : N + 1;
}

std::int32_t Negate(std::int32_t N) {
  // Unsigned subtraction wraps where -N would overflow: for INT32_MIN, 0 - 0x80000000 is
  // 0x80000000 again.
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(N));
}

void SmallIntToKeyBytes(std::int16_t Value, void* Dest) {
  // -1 (FFFF) becomes 7F FF and 0 becomes 80 00, so -1 sorts first.
  WriteBigEndian(static_cast<std::uint16_t>(Value) ^ 0x8000u, 2, Dest);
}

void WordToKeyBytes(std::uint16_t Value, void* Dest) {
  WriteBigEndian(Value, 2, Dest);
}

void Int64ToKeyBytes(std::int64_t Value, void* Dest) {
  WriteBigEndian(static_cast<std::uint64_t>(Value) ^ 0x8000000000000000u, 8, Dest);
}

void CurrencyToKeyBytes(Currency Value, void* Dest) { Int64ToKeyBytes(Value, Dest); }

void FloatToKeyBytes(double Value, void* Dest) {
  constexpr std::uint64_t kTopBit = 0x8000000000000000u;
  constexpr std::uint64_t kNaNKey = 0xFFF8000000000000u;
  std::uint64_t bits = 0;
  // NaN is tested first because it fails Value >= 0; in the last branch its key would vary with
  // its sign and payload.
  if (std::isnan(Value)) {
    bits = kNaNKey;
  } else if (Value >= 0) {  // true for -0.0 as well, whose bits then equal +0.0's
    bits = std::bit_cast<std::uint64_t>(Value) | kTopBit;
  } else {
    // Inverting also reverses the order of magnitudes: -1.0 (BFF0...) gives 400F... and -2.0
    // (C000...) gives 3FFF..., so -2.0 sorts first and both stay below zero's 8000...
    bits = ~std::bit_cast<std::uint64_t>(Value);
  }
  WriteBigEndian(bits, 8, Dest);
}

std::uint16_t CommonPrefixLength(const void* A, const void* B,
                                 std::uint16_t MaxLength) {
  const auto* a = static_cast<const std::uint8_t*>(A);
  const auto* b = static_cast<const std::uint8_t*>(B);
  // At the cap of 254 the word loop covers up to 31 words (248 bytes) and the byte loop the last
  // six.
  const std::uint16_t most = std::min(MaxLength, kMaxCountedKeyBytes);
  std::uint16_t n = 0;
  // A word at a time; the first differing byte is the lowest set byte of
  // their difference in memory order.
  for (; n + 8 <= most; n += 8) {
    const std::uint64_t x = LoadUnaligned<std::uint64_t>(a + n) ^ LoadUnaligned<std::uint64_t>(b + n);
    if (x == 0) continue;
    const int bits = std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x);
    // Sixteen zero bits before the first set one mean 16 / 8 = 2 more equal bytes; a partly equal
    // byte is rounded away.
    return static_cast<std::uint16_t>(n + bits / 8);
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

int CompareBytes(const void* P1, const void* P2, std::uint16_t Length,
                 bool Descending) {
  if (P1 == nullptr) return 1;
  if (P2 == nullptr) return -1;
  // memcmp orders by the first differing byte taken as unsigned char.
  const int difference = Length == 0 ? 0 : std::memcmp(P1, P2, Length);
  if (difference == 0) return 0;
  // memcmp promises only a sign, so the result becomes 1 or -1 before Descending negates it.
  const int result = difference > 0 ? 1 : -1;
  return Descending ? -result : result;
}

void ZeroFill(void* P, std::uint8_t Count) {
  if (Count > 0) std::memset(P, 0, Count);
}

bool IsIdentStartChar(char Ch) {
  // Where char is signed, codes from 128 up would be negative and fail the last range.
  const auto c = static_cast<unsigned char>(Ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (c >= 128 && c <= 254);
}

bool IsDigit(char Ch) { return Ch >= '0' && Ch <= '9'; }

bool IsIdentChar(char Ch) { return IsIdentStartChar(Ch) || IsDigit(Ch); }

bool IsNameSymbolChar(char Ch) { return Ch == '!' || Ch == '$' || Ch == '@'; }

bool IsWordSeparatorChar(char Ch) {
  switch (Ch) {
    case '*': case '+': case ',': case '-': case '.': case '/': case ':':
    case ';': case '<': case '=': case '>': case '\\': case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace orvane
