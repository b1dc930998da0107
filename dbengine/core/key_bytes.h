// Counters, index key bytes, byte comparison and character classes.
//
// Key bytes: every *ToKeyBytes routine writes its value most significant byte
// first and arranges the sign so that a plain unsigned byte comparison
// (CompareBytes, memcmp) orders keys as the values: signed integers get their
// top bit flipped; floats get the top bit set when non-negative and every
// byte inverted when negative.  Dest must hold the key's size (4, 2, 2, 8, 8
// or 8 bytes).  Plus and minus zero give the same float key; every NaN gives
// the one key FF F8 00 00 00 00 00 00, which sorts after +infinity.
//
// Byte routines take raw pointers and a length; the caller keeps the bytes
// they read or write in bounds (CountTrailingZeros reads backwards from P).
// Characters are single bytes of the table's code page.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/core/number_routines.h"

namespace orvane {

// N + 1; the largest 32-bit signed value is followed by 1, so a counter that
// starts positive never becomes 0 or negative.
std::int32_t IncrementCounter(std::int32_t N);

// -N.  The smallest 32-bit value has no positive counterpart and is returned
// unchanged (two's complement wrap-around).
std::int32_t Negate(std::int32_t N);

// 4 bytes; inline, as key builders call it for every record.
inline void IntToKeyBytes(std::int32_t Value, void* Dest) {
  std::uint32_t bits = static_cast<std::uint32_t>(Value) ^ 0x80000000u;
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap32(bits);
  std::memcpy(Dest, &bits, sizeof bits);
}
void SmallIntToKeyBytes(std::int16_t Value, void* Dest);   // 2 bytes
void WordToKeyBytes(std::uint16_t Value, void* Dest);      // 2 bytes, no flip
void Int64ToKeyBytes(std::int64_t Value, void* Dest);      // 8 bytes
void CurrencyToKeyBytes(Currency Value, void* Dest);       // 8 bytes
void FloatToKeyBytes(double Value, void* Dest);            // 8 bytes

// The most bytes CommonPrefixLength and CountTrailingZeros count.
inline constexpr std::uint16_t kMaxCountedKeyBytes = 254;

// Number of equal leading bytes of A and B, at most MaxLength and at most 254.
std::uint16_t CommonPrefixLength(const void* A, const void* B,
                                 std::uint16_t MaxLength);

// Number of zero bytes counted backwards from P (the last byte of a key), at
// most MaxLength and at most 254.  Inline: index pages count them on every
// key they pack.
inline std::uint16_t CountTrailingZeros(const void* P, std::uint16_t MaxLength) {
  const auto* last = static_cast<const std::uint8_t*>(P);
  const std::uint16_t most = std::min(MaxLength, kMaxCountedKeyBytes);
  std::uint16_t n = 0;
  while (n < most && *(last - n) == 0) ++n;
  return n;
}

// Compares Length bytes as unsigned values; the first difference decides: 1
// when P1's byte is greater, -1 when smaller, the signs swapped when
// Descending; 0 when all are equal.  A null P1 gives 1 and a null P2 (with P1
// not null) gives -1, whatever Descending says.
int CompareBytes(const void* P1, const void* P2, std::uint16_t Length,
                 bool Descending);

// Count zero bytes at P.
void ZeroFill(void* P, std::uint8_t Count);

// Dest cleared, then given Source's capacity (at least) and all its slots.
template <class T>
void CopyList(const std::vector<T>& Source, std::vector<T>& Dest) {
  if (&Source == &Dest) return;
  Dest.clear();
  Dest.reserve(Source.capacity());
  Dest.insert(Dest.end(), Source.begin(), Source.end());
}

// "A" to "Z", "a" to "z", "_", or a code from 128 to 254.
bool IsIdentStartChar(char Ch);
// "0" to "9".
bool IsDigit(char Ch);
// IsIdentStartChar or IsDigit.
bool IsIdentChar(char Ch);
// "!", "$" or "@": accepted inside names by the expression tokenizer.
bool IsNameSymbolChar(char Ch);
// One of * + , - . / : ; < = > \ and the grave accent: the punctuation that
// the default text-search settings treat as word separators besides codes 1
// to 32.
bool IsWordSeparatorChar(char Ch);

// The greater or the smaller of two values.  MaxFloat and MinFloat return B
// when A and B are unordered (a NaN).
constexpr std::int32_t MaxInt32(std::int32_t A, std::int32_t B) { return A > B ? A : B; }
constexpr std::int32_t MinInt32(std::int32_t A, std::int32_t B) { return A < B ? A : B; }
constexpr std::int64_t MaxInt64(std::int64_t A, std::int64_t B) { return A > B ? A : B; }
constexpr std::int64_t MinInt64(std::int64_t A, std::int64_t B) { return A < B ? A : B; }
constexpr std::int16_t MaxSmallInt(std::int16_t A, std::int16_t B) { return A > B ? A : B; }
constexpr std::int16_t MinSmallInt(std::int16_t A, std::int16_t B) { return A < B ? A : B; }
constexpr std::uint16_t MaxWord(std::uint16_t A, std::uint16_t B) { return A > B ? A : B; }
constexpr std::uint16_t MinWord(std::uint16_t A, std::uint16_t B) { return A < B ? A : B; }
constexpr std::uint8_t MaxByte(std::uint8_t A, std::uint8_t B) { return A > B ? A : B; }
constexpr Currency MaxCurrency(Currency A, Currency B) { return A > B ? A : B; }
constexpr Currency MinCurrency(Currency A, Currency B) { return A < B ? A : B; }
constexpr double MaxFloat(double A, double B) { return A > B ? A : B; }
constexpr double MinFloat(double A, double B) { return A < B ? A : B; }

}  // namespace orvane
