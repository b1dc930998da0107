// Spare slabs of the process (contract in spare_slabs.h).
#include "dbengine/core/spare_slabs.h"

#include <mutex>
#include <vector>

namespace orvane {

namespace {

struct TSpareSlabs {
  std::mutex Lock;
  std::vector<std::unique_ptr<std::byte[]>> Slabs;
};

// Never destroyed, so that owners destroyed at exit still find it.
TSpareSlabs& Spares() {
  static auto* spares = new TSpareSlabs;
  return *spares;
}

}  // namespace

// The inner scope releases the lock before a new slab is allocated, so other threads don't wait on
// the allocator. The slab given back last is reused first.
std::unique_ptr<std::byte[]> TakeSlab() {
  {
    TSpareSlabs& spares = Spares();
    const std::lock_guard<std::mutex> guard(spares.Lock);
    if (!spares.Slabs.empty()) {
      std::unique_ptr<std::byte[]> slab = std::move(spares.Slabs.back());
      spares.Slabs.pop_back();
      return slab;
    }
  }
  return std::make_unique_for_overwrite<std::byte[]>(kUnitSlabBytes);
}

void GiveSlab(std::unique_ptr<std::byte[]> Slab) {
  if (Slab == nullptr) return;
  TSpareSlabs& spares = Spares();
  const std::lock_guard<std::mutex> guard(spares.Lock);
  // The + 1 counts the incoming slab: 128 MiB holds 2048 slabs of 64 KiB, so with 2047 kept this
  // one still fits, and with 2048 it is freed along with the parameter.
  if ((spares.Slabs.size() + 1) * kUnitSlabBytes <= kSpareSlabBytes) spares.Slabs.push_back(std::move(Slab));
}

std::size_t SpareSlabBytes() {
  TSpareSlabs& spares = Spares();
  const std::lock_guard<std::mutex> guard(spares.Lock);
  return spares.Slabs.size() * kUnitSlabBytes;
}

}  // namespace orvane
