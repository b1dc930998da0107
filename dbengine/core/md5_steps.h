// The steps of MD5 (RFC 1321) over one word or over several messages side
// by side in the lanes of a vector word, shared by md5.cpp and the
// translation units built for wider vector instructions (md5_wide_*.cpp).
// Everything here has internal linkage: each of those units keeps its own
// copy, compiled for its own instruction set.
#pragma once

#include <string.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "dbengine/core/md5.h"

namespace orvane {
namespace {

constexpr std::uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step shift amounts and sine-derived constants of the four rounds.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// T is a word or a vector of words (TLanes below): every operation below
// works lane by lane.
template <class T>
inline T RotateLeft(T x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Zeroes what held message bytes or state; never left out by the compiler.
inline void SecureZero(void* p, std::size_t n) { explicit_bzero(p, n); }

// The mixing function of each round.
template <int Round, class T>
inline T Mix(T b, T c, T d) {
  if constexpr (Round == 0) {
    return d ^ (b & (c ^ d));  // F
  } else if constexpr (Round == 1) {
    return c ^ (d & (b ^ c));  // G
  } else if constexpr (Round == 2) {
    return b ^ c ^ d;  // H
  } else {
    return c ^ (b | ~d);  // I
  }
}

// The message word of step Step.
constexpr int WordOf(int Step) {
  switch (Step / 16) {
    case 0: return Step;
    case 1: return (5 * Step + 1) % 16;
    case 2: return (3 * Step + 5) % 16;
    default: return (7 * Step) % 16;
  }
}

// Message word I of a block, little-endian.
inline std::uint32_t WordAt(const std::uint8_t* Block, int I) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t word;
    std::memcpy(&word, Block + 4 * I, sizeof word);
    return word;
  } else {
    const std::uint8_t* p = Block + 4 * I;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
}

// The sine constants of the steps as T: the words themselves for a word, and
// for a vector a table of them in every lane, read from memory.  Left to
// the compiler, each vector constant is built from an immediate (a move, a
// move to a vector register and a broadcast per step); the empty asm hides
// the table's contents from it, so that each step adds its constant from
// the table in one instruction.
template <class T>
struct TSineLanes {
  static constexpr T Make(std::uint32_t Word) { return T{} + Word; }
  alignas(T) static constexpr T kValues[64] = {
      Make(kSine[0]),  Make(kSine[1]),  Make(kSine[2]),  Make(kSine[3]),  Make(kSine[4]),  Make(kSine[5]),
      Make(kSine[6]),  Make(kSine[7]),  Make(kSine[8]),  Make(kSine[9]),  Make(kSine[10]), Make(kSine[11]),
      Make(kSine[12]), Make(kSine[13]), Make(kSine[14]), Make(kSine[15]), Make(kSine[16]), Make(kSine[17]),
      Make(kSine[18]), Make(kSine[19]), Make(kSine[20]), Make(kSine[21]), Make(kSine[22]), Make(kSine[23]),
      Make(kSine[24]), Make(kSine[25]), Make(kSine[26]), Make(kSine[27]), Make(kSine[28]), Make(kSine[29]),
      Make(kSine[30]), Make(kSine[31]), Make(kSine[32]), Make(kSine[33]), Make(kSine[34]), Make(kSine[35]),
      Make(kSine[36]), Make(kSine[37]), Make(kSine[38]), Make(kSine[39]), Make(kSine[40]), Make(kSine[41]),
      Make(kSine[42]), Make(kSine[43]), Make(kSine[44]), Make(kSine[45]), Make(kSine[46]), Make(kSine[47]),
      Make(kSine[48]), Make(kSine[49]), Make(kSine[50]), Make(kSine[51]), Make(kSine[52]), Make(kSine[53]),
      Make(kSine[54]), Make(kSine[55]), Make(kSine[56]), Make(kSine[57]), Make(kSine[58]), Make(kSine[59]),
      Make(kSine[60]), Make(kSine[61]), Make(kSine[62]), Make(kSine[63])};
};

template <class T>
struct TSineConstants {
  const T* Lanes;
  template <int S>
  T At() const {
    return Lanes[S];
  }
};

template <>
struct TSineConstants<std::uint32_t> {
  template <int S>
  std::uint32_t At() const {
    return kSine[S];
  }
};

template <class T>
inline TSineConstants<T> SineConstants() {
  if constexpr (std::is_same_v<T, std::uint32_t>) {
    return {};
  } else {
    const T* lanes = TSineLanes<T>::kValues;
    asm("" : "+r"(lanes));
    return {lanes};
  }
}

// Step S of the sixty-four, on the state as it stands for it (a, b, c, d
// rotated by the caller); x(i) is message word i, k the steps' constants.
// Every index and shift is a constant, so the steps compile to straight
// code over registers.
template <int S, class T, class TWords>
inline void Step(T& a, T b, T c, T d, const TWords& x, const TSineConstants<T>& k) {
  const T early = a + x(WordOf(S)) + k.template At<S>();
  if constexpr (S / 16 == 1) {
    // G as two sums of disjoint bits: the part without b is added while b
    // is still being computed.
    a = b + RotateLeft(early + (c & ~d) + (b & d), kShift[S]);
  } else {
    a = b + RotateLeft(early + Mix<S / 16>(b, c, d), kShift[S]);
  }
}

// Steps S to S + 3.
template <int S, class T, class TWords>
inline void FourSteps(T& a, T& b, T& c, T& d, const TWords& x, const TSineConstants<T>& k) {
  Step<S>(a, b, c, d, x, k);
  Step<S + 1>(d, a, b, c, x, k);
  Step<S + 2>(c, d, a, b, x, k);
  Step<S + 3>(b, c, d, a, x, k);
}

template <class T, class TWords, int... Groups>
inline void AllSteps(T& a, T& b, T& c, T& d, const TWords& x, const TSineConstants<T>& k,
                     std::integer_sequence<int, Groups...>) {
  (FourSteps<Groups * 4>(a, b, c, d, x, k), ...);
}

// The compression function over the block whose message word i is x(i).
template <class T, class TWords>
inline void Compress(T State[4], const TWords& x) {
  T a = State[0], b = State[1], c = State[2], d = State[3];
  AllSteps(a, b, c, d, x, SineConstants<T>(), std::make_integer_sequence<int, 16>{});
  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
}

// The compression function over a block of zeros but for the message's
// length in bits at its end: the block a message ends with when its last
// bytes and the 0x80 left no room for the length.  Its words are constants.
template <class T>
inline void TransformLengthBlock(T State[4], std::uint64_t Bits) {
  const T low = T{} + std::uint32_t(Bits);
  const T high = T{} + std::uint32_t(Bits >> 32);
  Compress(State, [low, high](int i) { return i == 14 ? low : i == 15 ? high : T{}; });
}

// The last Rest bytes of a message of Count bytes (RestSize < 64) with the
// 0x80 after them, into Block; the length goes at its end when it fits.
// Answers whether it did not: the message then ends with a block of zeros
// and the length (TransformLengthBlock).
inline bool PadLastBlock(const std::uint8_t* Rest, std::size_t RestSize, std::size_t Count, std::uint8_t (&Block)[64]) {
  const bool lengthApart = RestSize >= 56;
  if (RestSize > 0) std::memcpy(Block, Rest, RestSize);
  Block[RestSize] = 0x80;
  const std::size_t zeros = (lengthApart ? 64 : 56) - RestSize - 1;
  std::memset(Block + RestSize + 1, 0, zeros);
  if (lengthApart) return true;
  const std::uint64_t bits = std::uint64_t(Count) << 3;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(Block + 56, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 8; ++i) Block[56 + i] = std::uint8_t(bits >> (8 * i));
  }
  return false;
}

inline void StoreDigest(const std::uint32_t State[4], TMD5Digest& Digest) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) Digest.Bytes[4 * i + j] = std::uint8_t(State[i] >> (8 * j));
}


// How many 32-bit lanes a vector word TLanes has.
template <class TLanes>
constexpr std::size_t kLanesOf = sizeof(TLanes) / sizeof(std::uint32_t);

// Eight 32-bit words side by side: the lanes of the wide digests
// (md5_wide_*.cpp).
using TWideLanes = std::uint32_t __attribute__((vector_size(32)));

// Words[i][lane] = message word i of the block at Blocks[lane], for i below
// Count, one lane at a time.
template <class TLanes>
inline void LoadWordsLaneByLane(TLanes (&Words)[16], const std::uint8_t* const* Blocks, int Count) {
  for (int i = 0; i < Count; ++i) {
    for (std::size_t lane = 0; lane < kLanesOf<TLanes>; ++lane) Words[i][lane] = WordAt(Blocks[lane], i);
  }
}

// Offsets[lane] = the distance in bytes from Blocks[0] to Blocks[lane], for
// the Lanes lanes: the indexes of a gather based at Blocks[0].
template <std::size_t Lanes>
inline void OffsetsFromFirst(const std::uint8_t* const* Blocks, std::int64_t (&Offsets)[Lanes]) {
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(Blocks[0]);
  for (std::size_t lane = 0; lane < Lanes; ++lane)
    Offsets[lane] = std::int64_t(reinterpret_cast<std::uintptr_t>(Blocks[lane]) - first);
}

// The compression function over one block of each lane's message; LoadWords
// is LoadWordsLaneByLane or a faster equal.
template <class TLanes, class TLoadWords>
inline void TransformLanes(TLanes State[4], const std::uint8_t* const* Blocks, TLoadWords LoadWords) {
  TLanes words[16];
  LoadWords(words, Blocks, 16);
  Compress(State, [&words](int i) { return words[i]; });
  SecureZero(words, sizeof words);
}

// The compression function over the last block of each lane's message, whose
// Rest bytes (below 64) stand at Blocks[lane], of Count bytes in all: the
// whole words are loaded from there (no byte past the message is read), the
// word with the last bytes and the 0x80 is put together lane by lane, and
// the padding after it and the length are the same in every lane.  Answers
// whether the length did not fit (TransformLengthBlock follows).
template <class TLanes, class TLoadWords>
inline bool TransformLastLanes(TLanes State[4], const std::uint8_t* const* Blocks, std::size_t Rest,
                               std::size_t Count, TLoadWords LoadWords) {
  const int whole = static_cast<int>(Rest / 4);
  const std::size_t partial = Rest % 4;
  TLanes words[16];
  LoadWords(words, Blocks, whole);
  const std::uint32_t end = std::uint32_t{0x80} << (8 * partial);
  words[whole] = TLanes{} + end;
  if (partial > 0) {
    for (std::size_t lane = 0; lane < kLanesOf<TLanes>; ++lane) {
      std::uint32_t word = end;
      for (std::size_t b = 0; b < partial; ++b) word |= std::uint32_t(Blocks[lane][4 * whole + b]) << (8 * b);
      words[whole][lane] = word;
    }
  }
  for (int i = whole + 1; i < 16; ++i) words[i] = TLanes{};
  const bool lengthApart = Rest >= 56;
  if (!lengthApart) {
    const std::uint64_t bits = std::uint64_t(Count) << 3;
    words[14] = TLanes{} + std::uint32_t(bits);
    words[15] = TLanes{} + std::uint32_t(bits >> 32);
  }
  Compress(State, [&words](int i) { return words[i]; });
  SecureZero(words, sizeof words);
  return lengthApart;
}

// Digests[lane] = the digest of the Length bytes at Buffers[lane], for each
// lane of TLanes: the same digests as MD5DigestBuffer.
template <class TLanes, class TLoadWords>
inline void DigestLanes(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests,
                        TLoadWords LoadWords) {
  constexpr std::size_t lanes = kLanesOf<TLanes>;
  TLanes state[4];
  for (int i = 0; i < 4; ++i) state[i] = TLanes{} + kInitialState[i];
  const std::uint8_t* blocks[lanes];
  std::size_t done = 0;
  for (; Length - done >= 64; done += 64) {
    for (std::size_t lane = 0; lane < lanes; ++lane) blocks[lane] = Buffers[lane] + done;
    TransformLanes(state, blocks, LoadWords);
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) blocks[lane] = Buffers[lane] + done;
  if (TransformLastLanes(state, blocks, Length - done, Length, LoadWords)) {
    TransformLengthBlock(state, std::uint64_t(Length) << 3);
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const std::uint32_t words[4] = {state[0][lane], state[1][lane], state[2][lane], state[3][lane]};
    StoreDigest(words, Digests[lane]);
  }
  SecureZero(state, sizeof state);
}

}  // namespace
}  // namespace orvane
