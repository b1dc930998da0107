// MD5DigestEightAvx512, built with -mavx512f -mavx512vl (CMakeLists.txt).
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

}  // namespace

void MD5DigestEightAvx512(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests) {
  DigestLanes<TWideLanes>(Buffers, Length, Digests, GatherWords);
}

}  // namespace orvane
#endif
