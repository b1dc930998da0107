#include "dbengine/core/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvane {
namespace {

std::uint32_t TableCrc32(std::uint32_t Running, const std::uint8_t* Bytes, std::size_t Length) {
  return static_cast<std::uint32_t>(crc32_z(Running, Bytes, Length));
}

#if defined(__x86_64__)
// Inputs shorter than this go to the table method: the folding's fixed cost
// (reduction to 32 bits) outweighs its gain there.
constexpr std::size_t kFoldedMinimum = 64;

// Folding constants of the reflected polynomial, each x^n mod P bit-reflected
// and shifted left by one: a 128-bit lane is carried 512 bits (k1, k2) or 128
// bits (k3, k4) ahead; k5 folds 64 bits to 32; then P' and the Barrett
// quotient mu reduce the last 64 bits.
constexpr std::uint64_t kFold512Low = 0x0154442bd4, kFold512High = 0x01c6e41596;
constexpr std::uint64_t kFold128Low = 0x01751997d0, kFold128High = 0x00ccaa009e;
constexpr std::uint64_t kFold64 = 0x0163cd6124;
constexpr std::uint64_t kPolynomial = 0x01db710641, kBarrettMu = 0x01f7011641;

__attribute__((target("pclmul"))) inline __m128i Fold(__m128i Lane, __m128i Constants,
                                                       __m128i Next) {
  const __m128i low = _mm_clmulepi64_si128(Lane, Constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(Lane, Constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), Next);
}

__attribute__((target("pclmul"))) inline __m128i Load(const std::uint8_t* Bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes));
}

// The inverted CRC (the register, not the final value) over Length bytes,
// Length a multiple of 16 and at least 64, by carry-less multiplication.
__attribute__((target("pclmul"))) std::uint32_t FoldedRegister(std::uint32_t Register,
                                                                const std::uint8_t* Bytes,
                                                                std::size_t Length) {
  __m128i x1 = _mm_xor_si128(Load(Bytes), _mm_cvtsi32_si128(static_cast<int>(Register)));
  __m128i x2 = Load(Bytes + 16);
  __m128i x3 = Load(Bytes + 32);
  __m128i x4 = Load(Bytes + 48);
  Bytes += 64;
  Length -= 64;

  const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512High),
                                         static_cast<long long>(kFold512Low));
  for (; Length >= 64; Bytes += 64, Length -= 64) {
    x1 = Fold(x1, fold512, Load(Bytes));
    x2 = Fold(x2, fold512, Load(Bytes + 16));
    x3 = Fold(x3, fold512, Load(Bytes + 32));
    x4 = Fold(x4, fold512, Load(Bytes + 48));
  }

  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128High),
                                         static_cast<long long>(kFold128Low));
  x1 = Fold(x1, fold128, x2);
  x1 = Fold(x1, fold128, x3);
  x1 = Fold(x1, fold128, x4);
  for (; Length >= 16; Bytes += 16, Length -= 16) x1 = Fold(x1, fold128, Load(Bytes));

  // 128 bits to 64: the low half carried over the high one.
  const __m128i low32Mask = _mm_setr_epi32(-1, 0, -1, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold128, 0x10));
  // 64 bits to 32 (with 32 bits of room below them).
  const __m128i fold64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x1, low32Mask), fold64, 0x00));
  // Barrett reduction to the 32-bit remainder, left in bits 32..63.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kBarrettMu),
                                         static_cast<long long>(kPolynomial));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, low32Mask), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32Mask), barrett, 0x00);
  x1 = _mm_xor_si128(x1, q);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool HasCarrylessMultiply() {
  static const bool Has = __builtin_cpu_supports("pclmul");
  return Has;
}
#endif

}  // namespace

std::uint32_t Crc32(std::uint32_t Running, const void* Bytes, std::size_t Length) {
  const auto* bytes = static_cast<const std::uint8_t*>(Bytes);
#if defined(__x86_64__)
  if (Length >= kFoldedMinimum && HasCarrylessMultiply()) {
    const std::size_t folded = Length & ~std::size_t{15};
    Running = ~FoldedRegister(~Running, bytes, folded);
    bytes += folded;
    Length -= folded;
  }
#endif
  return Length == 0 ? Running : TableCrc32(Running, bytes, Length);
}

}  // namespace orvane
