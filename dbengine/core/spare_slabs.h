// Slabs of kUnitSlabBytes the process keeps for reuse: the slabs of unit
// pools and the blocks of memory files.
//
// Contract:
// - TakeSlab answers a slab of kUnitSlabBytes, a spare one when the process
//   holds one, otherwise new; its bytes are undefined either way.
// - GiveSlab keeps a slab as spare while the spares stay within
//   kSpareSlabBytes, and frees it otherwise: memory a table, result or cache
//   let go serves the next one without fresh pages.
// - Thread-safe (under one lock).
#pragma once

#include <cstddef>
#include <memory>

namespace orvane {

inline constexpr std::size_t kUnitSlabBytes = 64 * 1024;
inline constexpr std::size_t kSpareSlabBytes = 128 * 1024 * 1024;

std::unique_ptr<std::byte[]> TakeSlab();
void GiveSlab(std::unique_ptr<std::byte[]> Slab);
// The bytes of the spare slabs the process holds.
std::size_t SpareSlabBytes();

}  // namespace orvane
