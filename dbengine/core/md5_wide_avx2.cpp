// MD5DigestEightAvx2, built with -mavx2 (CMakeLists.txt).
#include "dbengine/core/md5_steps.h"
#include "dbengine/core/md5_wide.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace orvane {
namespace {

static_assert(kLanesOf<TWideLanes> == kWideLanes);

// Words[i][lane] = message word i of the block at Blocks[lane], for i below
// Count: two
// gathers of four lanes each per word.
void GatherWords(TWideLanes (&Words)[16], const std::uint8_t* const* Blocks, int Count) {
  std::int64_t offset[kWideLanes];
  OffsetsFromFirst(Blocks, offset);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + 4));
  const __m128i all = _mm_set1_epi32(-1);
  for (int i = 0; i < Count; ++i) {
    const auto* word = reinterpret_cast<const int*>(Blocks[0] + 4 * i);
    Words[i] = TWideLanes(_mm256_set_m128i(_mm256_mask_i64gather_epi32(_mm_setzero_si128(), word, high, all, 1),
                                           _mm256_mask_i64gather_epi32(_mm_setzero_si128(), word, low, all, 1)));
  }
}

}  // namespace

void MD5DigestEightAvx2(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests) {
  DigestLanes<TWideLanes>(Buffers, Length, Digests, GatherWords);
}

}  // namespace orvane
#endif
