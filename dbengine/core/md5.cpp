#include "dbengine/core/md5.h"

#include <cstring>
#include <utility>

#include "dbengine/core/md5_steps.h"
#include "dbengine/core/md5_wide.h"

namespace orvane {
namespace {

// Four 32-bit words side by side, one per lane (plain SSE2 on x86-64).
using TLanes = std::uint32_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = kLanesOf<TLanes>;

#if defined(__x86_64__)
bool HasAvx512Lanes() {
  static const bool Has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return Has;
}

bool HasAvx2Lanes() {
  static const bool Has = __builtin_cpu_supports("avx2");
  return Has;
}
#endif

}  // namespace

// Not inlined into the callers below: compiled alone, its 64 steps run on
// locals in registers; inlined, the compiler moves the steps out into a
// function of their own that works on the caller's words through references,
// which the block's bytes may alias, so every step goes through memory.
[[gnu::noinline]] void MD5Transform(std::uint32_t State[4], const std::uint8_t Block[64]) {
  // The words are read from the block as each step needs them: no copy of
  // the message is made, so none is left to wipe.
  Compress(State, [Block](int i) { return WordAt(Block, i); });
}

void MD5Init(TMD5Context& Context) {
  std::memset(&Context, 0, sizeof Context);
  std::memcpy(Context.State, kInitialState, sizeof kInitialState);
}

void MD5Update(TMD5Context& Context, const void* Buffer, std::size_t Count) {
  const auto* input = static_cast<const std::uint8_t*>(Buffer);
  std::size_t used = (Context.Count[0] >> 3) & 63;
  const std::uint64_t bits = (std::uint64_t(Context.Count[1]) << 32 | Context.Count[0]) +
                             (std::uint64_t(Count) << 3);
  Context.Count[0] = std::uint32_t(bits);
  Context.Count[1] = std::uint32_t(bits >> 32);
  if (used > 0) {
    const std::size_t take = Count < 64 - used ? Count : 64 - used;
    std::memcpy(Context.Buffer + used, input, take);
    used += take;
    input += take;
    Count -= take;
    if (used < 64) return;
    MD5Transform(Context.State, Context.Buffer);
  }
  for (; Count >= 64; Count -= 64, input += 64) MD5Transform(Context.State, input);
  std::memcpy(Context.Buffer, input, Count);
}

void MD5Final(TMD5Digest& Digest, TMD5Context& Context) {
  std::uint8_t length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = std::uint8_t(Context.Count[0] >> (8 * i));
    length[4 + i] = std::uint8_t(Context.Count[1] >> (8 * i));
  }
  const std::size_t used = (Context.Count[0] >> 3) & 63;
  const std::size_t pad = used < 56 ? 56 - used : 120 - used;
  static const std::uint8_t kPadding[64] = {0x80};
  MD5Update(Context, kPadding, pad);
  MD5Update(Context, length, 8);
  StoreDigest(Context.State, Digest);
  SecureZero(&Context, sizeof Context);
}

void MD5DigestBuffer(const void* Buffer, std::size_t Count, TMD5Digest& Digest) {
  // Whole blocks straight from the buffer, then the rest with its padding and
  // length in one or two blocks: the same digest as Init, Update and Final.
  const auto* input = static_cast<const std::uint8_t*>(Buffer);
  std::uint32_t state[4] = {kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]};
  std::size_t rest = Count;
  for (; rest >= 64; rest -= 64, input += 64) MD5Transform(state, input);
  std::uint8_t tail[64];
  const bool lengthApart = PadLastBlock(input, rest, Count, tail);
  MD5Transform(state, tail);
  if (lengthApart) TransformLengthBlock(state, std::uint64_t(Count) << 3);
  StoreDigest(state, Digest);
  SecureZero(tail, sizeof tail);
  SecureZero(state, sizeof state);
}

void MD5DigestBuffers(const std::uint8_t* const* Buffers, std::size_t Count, std::size_t Length,
                      TMD5Digest* Digests) {
  std::size_t first = 0;
#if defined(__x86_64__)
  if (HasAvx512Lanes()) {
    for (; Count - first >= kWidestLanes; first += kWidestLanes)
      MD5DigestSixteenAvx512(Buffers + first, Length, Digests + first);
    for (; Count - first >= kWideLanes; first += kWideLanes) MD5DigestEightAvx512(Buffers + first, Length, Digests + first);
  } else if (HasAvx2Lanes()) {
    for (; Count - first >= kWideLanes; first += kWideLanes) MD5DigestEightAvx2(Buffers + first, Length, Digests + first);
  }
#endif
  for (; Count - first >= kLanes; first += kLanes) DigestLanes<TLanes>(Buffers + first, Length, Digests + first, LoadWordsLaneByLane<TLanes>);
  for (; first < Count; ++first) MD5DigestBuffer(Buffers[first], Length, Digests[first]);
}

void MD5DigestString(std::string_view S, TMD5Digest& Digest) { MD5DigestBuffer(S.data(), S.size(), Digest); }

bool DigestsEqual(const TMD5Digest& A, const TMD5Digest& B) {
  return std::memcmp(A.Bytes, B.Bytes, sizeof A.Bytes) == 0;
}

}  // namespace orvane
