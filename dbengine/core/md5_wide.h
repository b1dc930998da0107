// MD5 of eight buffers at once, in the lanes of a 256-bit vector word, for
// x86-64 processors with AVX2 or with AVX-512 (VL; its rotations are one
// instruction each), and of sixteen at once in a 512-bit word with AVX-512.
// Each variant is built for its instruction set (md5_wide_avx2.cpp,
// md5_wide_avx512.cpp): call one only where the processor has it.
// MD5DigestBuffers chooses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/core/md5.h"

namespace orvane {

inline constexpr std::size_t kWideLanes = 8;
inline constexpr std::size_t kWidestLanes = 16;

#if defined(__x86_64__)
// Digests[i] = the digest of the Length bytes at Buffers[i], for i < kWideLanes.
void MD5DigestEightAvx2(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests);
void MD5DigestEightAvx512(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests);
// Digests[i] = the digest of the Length bytes at Buffers[i], for i < kWidestLanes.
void MD5DigestSixteenAvx512(const std::uint8_t* const* Buffers, std::size_t Length, TMD5Digest* Digests);
#endif

}  // namespace orvane
