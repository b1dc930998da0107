/*
 * Hands out and takes back fixed-size blocks, each an object followed by its data, carved from
 * slabs. Allocate first reuses the most recently freed block, then takes the next untouched one of
 * the newest slab, and adds a slab only when that one is used up. TBufferDisposer leads a dying
 * buffer back to Deallocate, which links its block into the free list. The live count ties these
 * together: it decides when the slabs may go and when the block shape may change.
 */
#include "dbengine/core/unit_pool.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/spare_slabs.h"

namespace orvane {

namespace {

constexpr std::size_t kBlockAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr std::size_t kFirstSlabBlocks = 16;

std::unique_ptr<std::byte[]> NewSlab(std::size_t Bytes) {
  return Bytes == kUnitSlabBytes ? TakeSlab() : std::make_unique_for_overwrite<std::byte[]>(Bytes);
}

void FreeSlab(std::unique_ptr<std::byte[]> Slab, std::size_t Bytes) {
  if (Bytes == kUnitSlabBytes) GiveSlab(std::move(Slab));
}

// With an alignment of 16, 40 becomes 48 and 48 stays 48.
constexpr std::size_t RoundUp(std::size_t Value) { return (Value + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment; }

}  // namespace

void TBufferDisposer::operator()(TBuffer* Buffer) const {
  if (Buffer == nullptr) return;
  // Read before the destructor runs, since the pointer is held by the buffer itself.
  TUnitPool* pool = Buffer->Pool();
  if (pool == nullptr) {
    delete Buffer;
    return;
  }
  // The object stands at the start of its block.
  Buffer->~TBuffer();
  pool->Deallocate(Buffer);
}

TUnitPool::~TUnitPool() {
  ORVANE_CHECK(Live_ == 0, "a unit pool outlives the buffers made in it");
  FreeSlabs();
}

std::size_t TUnitPool::SlabBytes() const {
  std::size_t bytes = 0;
  for (const TSlab& slab : Slabs_) bytes += slab.Bytes;
  return bytes;
}

std::size_t TUnitPool::SpareBytes() { return SpareSlabBytes(); }

void TUnitPool::FreeSlabs() {
  for (TSlab& slab : Slabs_) FreeSlab(std::move(slab.Memory), slab.Bytes);
  Slabs_.clear();
  SlabUsed_ = 0;
  FreeHead_ = nullptr;
}

void* TUnitPool::Allocate(std::size_t ObjectSize, std::size_t Alignment, std::size_t DataSize,
                          std::uint8_t*& Data) {
  if (Alignment > kBlockAlignment) return nullptr;
  // At least a pointer wide, because a freed block keeps the free-list link in its first bytes.
  const std::size_t objectBytes = RoundUp(std::max(ObjectSize, sizeof(void*)));
  if (objectBytes != ObjectBytes_ || DataSize != DataBytes_) {
    if (Live_ != 0) return nullptr;
    FreeSlabs();
    ObjectBytes_ = objectBytes;
    DataBytes_ = DataSize;
    BlockBytes_ = objectBytes + RoundUp(DataSize);
  }
  std::byte* block = nullptr;
  if (FreeHead_ != nullptr) {
    block = static_cast<std::byte*>(FreeHead_);
    FreeHead_ = *reinterpret_cast<void**>(block);
  } else {
    if (Slabs_.empty() || SlabUsed_ == Slabs_.back().Blocks) {
      // With a limit of 40, successive slabs hold 16, 32, 40 and again 40 blocks. A block larger
      // than kUnitSlabBytes gives a limit of 1 and a slab of exactly its own size.
      const std::size_t limit = std::max<std::size_t>(kUnitSlabBytes / BlockBytes_, 1);
      const std::size_t blocks =
          Slabs_.empty() ? std::min(kFirstSlabBlocks, limit) : std::min(Slabs_.back().Blocks * 2, limit);
      // A full slab takes the whole slab size, so that it can serve any pool later.
      const std::size_t bytes = blocks == limit && BlockBytes_ <= kUnitSlabBytes ? kUnitSlabBytes : blocks * BlockBytes_;
      Slabs_.push_back({NewSlab(bytes), bytes, blocks});
      SlabUsed_ = 0;
    }
    // Older slabs are fully handed out, so their blocks come back only through the free list.
    block = Slabs_.back().Memory.get() + SlabUsed_ * BlockBytes_;
    ++SlabUsed_;
  }
  ++Live_;
  Data = reinterpret_cast<std::uint8_t*>(block + ObjectBytes_);
  return block;
}

void TUnitPool::CopyHeld(std::uint8_t* Data, std::size_t Size, const std::uint8_t* Bytes, std::size_t Count) {
  // A Count of 0 skips the memcpy, so Bytes may then be null.
  const std::size_t copied = std::min(Count, Size);
  if (copied > 0) std::memcpy(Data, Bytes, copied);
  if (copied < Size) std::memset(Data + copied, 0, Size - copied);
}

void TUnitPool::Deallocate(void* Block) {
  ORVANE_CHECK(Live_ > 0, "a block goes back to the pool it came from");
  --Live_;
  // Returns before the link is written, as Block lies in a slab just given up.
  if (Live_ == 0) {
    FreeSlabs();
    return;
  }
  *static_cast<void**>(Block) = FreeHead_;
  FreeHead_ = Block;
}

}  // namespace orvane
