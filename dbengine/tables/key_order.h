// The order of a run of keys of a cursor's current index, for writers that
// put many records in key order at once (ordered result rows, deferred
// index keys).
//
// Contract: answers the permutation of 0..Count-1 that sorts the keys at
// Keys + i x Stride by their first Compared bytes as CompareKeys orders
// them, keys that compare equal in the order they came (a stable sort).
// Keys that compare as plain bytes are sorted by radix on an 8-byte prefix,
// with the rest of the key compared only among equal prefixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class TTableCursor;

std::vector<std::uint32_t> OrderOfKeys(TTableCursor& Cursor, const std::uint8_t* Keys, std::size_t Stride,
                                       std::size_t Count, std::uint16_t Compared);

}  // namespace orvane
