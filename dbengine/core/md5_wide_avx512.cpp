// MD5DigestEightAvx512 and MD5DigestSixteenAvx512, built with -mavx512f -mavx512vl (CMakeLists.txt).
#include "dbengine/core/md5_steps.h"
#include "dbengine/core/md5_wide.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace orvane {
namespace {

static_assert(kLanesOf<TWideLanes> == kWideLanes);

// Words[i][lane] = message word i of the block at Blocks[lane], for i below
// Count: one gather
// of the eight lanes per word.
void GatherWords(TWideLanes (&Words)[16], const std::uint8_t* const* Blocks, int Count) {
  std::int64_t offset[kWideLanes];
  OffsetsFromFirst(Blocks, offset);
  const __m512i offsets = _mm512_loadu_si512(offset);
  for (int i = 0; i < Count; ++i) {
    Words[i] = TWideLanes(_mm512_mask_i64gather_epi32(_mm256_setzero_si256(), 0xFF, offsets, Blocks[0] + 4 * i, 1));
  }
}

// Sixteen 32-bit words side by side, in a 512-bit vector word.
using TWidestLanes = std::uint32_t __attribute__((vector_size(64)));
static_assert(kLanesOf<TWidestLanes> == kWidestLanes);

// Words[i][lane] = message word i of the block at Blocks[lane], for i below
// Count: two gathers of eight lanes each per word.
void GatherWidestWords(TWidestLanes (&Words)[16], const std::uint8_t* const* Blocks, int Count) {
  std::int64_t offset[kWidestLanes];
  OffsetsFromFirst(Blocks, offset);
  const __m512i low = _mm512_loadu_si512(offset);
  const __m512i high = _mm512_loadu_si512(offset + kWideLanes);
  for (int i = 0; i < Count; ++i) {
    const std::uint8_t* word = Blocks[0] + 4 * i;
    const __m256i lowWords = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), 0xFF, low, word, 1);
    const __m256i highWords = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), 0xFF, high, word, 1);
    Words[i] = __builtin_shufflevector(TWideLanes(lowWords), TWideLanes(highWords), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                       12, 13, 14, 15);
  }
}

}  // namespace

void MD5DigestSixteenAvx512(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests) {
  DigestLanes<TWidestLanes>(Buffers, Length, Digests, GatherWidestWords);
}

void MD5DigestEightAvx512(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests) {
  DigestLanes<TWideLanes>(Buffers, Length, Digests, GatherWords);
}

}  // namespace orvane
#endif
