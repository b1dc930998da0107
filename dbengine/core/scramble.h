// The engine's reversible byte scrambler.
//
// A 16-bit state holds Seed1 in its low byte L and Seed2 in its high byte H.
// Each byte of the buffer in order becomes byte XOR H XOR L, after which L is
// incremented and H decremented (both modulo 256).  Scrambling twice with the
// same seeds restores the data; a Length of 0 changes nothing.  The seeds are
// constants chosen by each caller, the same for writing and reading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

void ScrambleBuffer(void* Buffer, std::size_t Length, std::uint8_t Seed1,
                    std::uint8_t Seed2);

}  // namespace orvane
