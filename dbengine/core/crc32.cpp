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

// The inverted CRC of the bytes folded into Lane followed by Length bytes
// (a multiple of 16), each 16 of them folded in turn.
__attribute__((target("pclmul"))) std::uint32_t ReduceFolded(__m128i Lane, const std::uint8_t* Bytes,
                                                              std::size_t Length) {
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128High),
                                         static_cast<long long>(kFold128Low));
  __m128i x1 = Lane;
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
  return ReduceFolded(x1, Bytes, Length);
}

// The same four lanes of 256 bits each (two 128-bit halves side by side),
// carried 1024 bits ahead: half the instructions per byte.
constexpr std::size_t kWideMinimum = 256;
constexpr std::uint64_t kFold1024Low = 0x01e88ef372, kFold1024High = 0x014a7fe880;

__attribute__((target("avx2,vpclmulqdq"))) inline __m256i FoldWide(__m256i Lane, __m256i Constants,
                                                                     __m256i Next) {
  const __m256i low = _mm256_clmulepi64_epi128(Lane, Constants, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(Lane, Constants, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), Next);
}

__attribute__((target("avx2"))) inline __m256i LoadWide(const std::uint8_t* Bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes));
}

// As FoldedRegister, Length at least kWideMinimum.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) std::uint32_t WideFoldedRegister(std::uint32_t Register,
                                                                                   const std::uint8_t* Bytes,
                                                                                   std::size_t Length) {
  const __m256i first = _mm256_inserti128_si256(_mm256_setzero_si256(),
                                                _mm_cvtsi32_si128(static_cast<int>(Register)), 0);
  __m256i y1 = _mm256_xor_si256(LoadWide(Bytes), first);
  __m256i y2 = LoadWide(Bytes + 32);
  __m256i y3 = LoadWide(Bytes + 64);
  __m256i y4 = LoadWide(Bytes + 96);
  Bytes += 128;
  Length -= 128;

  const __m256i fold1024 = _mm256_set_epi64x(static_cast<long long>(kFold1024High), static_cast<long long>(kFold1024Low),
                                             static_cast<long long>(kFold1024High), static_cast<long long>(kFold1024Low));
  for (; Length >= 128; Bytes += 128, Length -= 128) {
    y1 = FoldWide(y1, fold1024, LoadWide(Bytes));
    y2 = FoldWide(y2, fold1024, LoadWide(Bytes + 32));
    y3 = FoldWide(y3, fold1024, LoadWide(Bytes + 64));
    y4 = FoldWide(y4, fold1024, LoadWide(Bytes + 96));
  }

  // The eight 128-bit halves, in the order of their bytes, folded into one.
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128High),
                                         static_cast<long long>(kFold128Low));
  __m128i x1 = _mm256_castsi256_si128(y1);
  x1 = Fold(x1, fold128, _mm256_extracti128_si256(y1, 1));
  x1 = Fold(x1, fold128, _mm256_castsi256_si128(y2));
  x1 = Fold(x1, fold128, _mm256_extracti128_si256(y2, 1));
  x1 = Fold(x1, fold128, _mm256_castsi256_si128(y3));
  x1 = Fold(x1, fold128, _mm256_extracti128_si256(y3, 1));
  x1 = Fold(x1, fold128, _mm256_castsi256_si128(y4));
  x1 = Fold(x1, fold128, _mm256_extracti128_si256(y4, 1));
  return ReduceFolded(x1, Bytes, Length);
}

bool HasCarrylessMultiply() {
  static const bool Has = __builtin_cpu_supports("pclmul");
  return Has;
}

bool HasWideCarrylessMultiply() {
  static const bool Has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
  return Has;
}
#endif

}  // namespace

std::uint32_t Crc32(std::uint32_t Running, const void* Bytes, std::size_t Length) {
  const auto* bytes = static_cast<const std::uint8_t*>(Bytes);
#if defined(__x86_64__)
  if (Length >= kFoldedMinimum && HasCarrylessMultiply()) {
    const std::size_t folded = Length & ~std::size_t{15};
    Running = folded >= kWideMinimum && HasWideCarrylessMultiply() ? ~WideFoldedRegister(~Running, bytes, folded)
                                                                   : ~FoldedRegister(~Running, bytes, folded);
    bytes += folded;
    Length -= folded;
  }
#endif
  return Length == 0 ? Running : TableCrc32(Running, bytes, Length);
}

}  // namespace orvane
