// Memory routines of the operating-system layer: a zero-filled buffer that grows
// (and shrinks on request), and rounding a size up to a multiple.
//
// Contract of ResizeBuffer(NewSize, Buffer, Size, AllowShrink), Buffer allocated
// by this routine only (malloc family):
// - NewSize > Size: the buffer grows to NewSize (allocated when Size is 0); the
//   old bytes are kept and the bytes from the old Size up to NewSize are zero.
// - 0 < NewSize < Size: the buffer shrinks to NewSize only when AllowShrink.
// - NewSize <= 0 with Size > 0: the buffer is freed, Buffer null, Size 0.
// - An equal size changes nothing.
// When memory runs out, Buffer and Size stay as they were, the answer is false and
// the last error is ENOMEM; otherwise the answer is true.
#pragma once

#include <cstdint>

namespace orvane {

bool ResizeBuffer(std::int32_t NewSize, void*& Buffer, std::int32_t& Size, bool AllowShrink);

// The smallest multiple of Unit that is not below Value, for Value >= 0 and
// Unit > 0; -1 for any other argument or when the result would pass 2^31 - 1.
std::int32_t RoundUpToMultiple(std::int32_t Value, std::int32_t Unit);

}  // namespace orvane
