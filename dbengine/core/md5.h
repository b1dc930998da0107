// MD5 message digest (RFC 1321).  The engine digests passwords and its signature
// text with it; digests are stored in table headers and compared to recognise
// the right password.  A context lives for one digest: MD5Final wipes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {

struct TMD5Digest {
  std::uint8_t Bytes[16];
};

// 88 bytes: the four state words, the bit count (low, high), the partial block.
struct TMD5Context {
  std::uint32_t State[4];
  std::uint32_t Count[2];
  std::uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88);

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Buffer, std::size_t Count);
void MD5Final(TMD5Digest& Digest, TMD5Context& Context);
// The compression function over one 64-byte block.
void MD5Transform(std::uint32_t State[4], const std::uint8_t Block[64]);

void MD5DigestBuffer(const void* Buffer, std::size_t Count, TMD5Digest& Digest);
// Digests[i] = the digest of the Length bytes at Buffers[i], for i < Count:
// the same digests as MD5DigestBuffer, several buffers worked on side by
// side in the lanes of vector words.
void MD5DigestBuffers(const std::uint8_t* const* Buffers, std::size_t Count, std::size_t Length,
                      TMD5Digest* Digests);
// The digest of the characters of S (no terminator).
void MD5DigestString(std::string_view S, TMD5Digest& Digest);
bool DigestsEqual(const TMD5Digest& A, const TMD5Digest& B);

}  // namespace orvane
