// Crc32: the CRC-32 of the journals (polynomial 0xEDB88320, reflected, the
// value pre- and post-inverted), equal bit for bit to zlib's crc32.
//
// Contract:
// - Crc32(Running, Bytes, Length) continues Running (0 for no bytes yet) over
//   Length bytes, so Crc32(Crc32(0, A, n), A + n, m) == Crc32(0, A, n + m).
// - Length 0 answers Running unchanged; Bytes may then be null.
// - Any alignment of Bytes and any length are accepted.
// Thread-safe: it keeps no state beyond a processor check made once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

std::uint32_t Crc32(std::uint32_t Running, const void* Bytes, std::size_t Length);

}  // namespace orvane
