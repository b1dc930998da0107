// TUnitPool: the memory of one file's cached units, so that caching a unit
// costs no heap allocation of its own.
//
// Contract:
// - A block holds one buffer object and, right behind it, the data of its
//   unit: both come with one step from slabs of many blocks, and go back to a
//   free list of the pool when the buffer is disposed of.  The slabs grow
//   geometrically (16 blocks first, at most kUnitSlabBytes each), so a file
//   that caches a few units takes little memory.
// - Slabs of the full size that a pool frees go to the process's spare
//   slabs (spare_slabs.h) for the next pool or memory file that needs one:
//   a table opened again, or the next result of a query, fills memory the
//   process already holds instead of fresh pages.
// - All blocks of a pool have one shape (object and data size).  A request
//   of another shape reshapes an empty pool; while blocks of the old shape
//   live it answers nullptr and the caller allocates on the heap.
// - When its last block goes back the pool gives up its slabs (full ones to
//   the spare slabs while they have room, the others to the heap): dropping
//   a file's whole cache leaves the file holding no memory.
// - A buffer knows the pool it came from (TBuffer::Pool, nullptr for one of
//   the heap); TOwnedBuffer disposes of either kind.  A pool outlives its
//   blocks (engine checks: destroying a pool with live blocks fails).
// - Not thread-safe: a file's cache is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "dbengine/core/spare_slabs.h"

namespace orvane {

class TBuffer;
class TUnitPool;

// Where a buffer made in a pool keeps its data; empty for a heap buffer.
// Filled: the data already holds the buffer's first bytes (the buffer
// leaves them as they are instead of zeroing them).
struct TUnitStorage {
  std::uint8_t* Data = nullptr;
  std::size_t Capacity = 0;
  TUnitPool* Pool = nullptr;
  bool Filled = false;
};

// Destroys a buffer and gives its memory back where it came from.
struct TBufferDisposer {
  TBufferDisposer() = default;
  // A buffer made with new (std::make_unique) converts to TOwnedBuffer.
  template <class T>
  TBufferDisposer(std::default_delete<T> /*unused*/) {}  // NOLINT(google-explicit-constructor)
  void operator()(TBuffer* Buffer) const;
};

using TOwnedBuffer = std::unique_ptr<TBuffer, TBufferDisposer>;

class TUnitPool {
 public:
  TUnitPool() = default;
  ~TUnitPool();
  TUnitPool(const TUnitPool&) = delete;
  TUnitPool& operator=(const TUnitPool&) = delete;

  // A buffer of kind T made with T(Args..., storage), its data of DataSize
  // bytes in the same block; on the heap (T(Args...)) when the pool holds
  // blocks of another shape.
  template <class T, class... TArgs>
  TOwnedBuffer Make(std::size_t DataSize, TArgs&&... Args) {
    std::uint8_t* data = nullptr;
    void* block = Allocate(sizeof(T), alignof(T), DataSize, data);
    if (block == nullptr) return TOwnedBuffer(new T(std::forward<TArgs>(Args)...));
    try {
      return TOwnedBuffer(new (block) T(std::forward<TArgs>(Args)..., TUnitStorage{data, DataSize, this}));
    } catch (...) {
      Deallocate(block);
      throw;
    }
  }

  // As Make, the buffer's data starting with the Count bytes at Bytes (at
  // most its size), zeroes after them: one pass over the data instead of a
  // zeroing and a copy.
  template <class T, class... TArgs>
  TOwnedBuffer MakeHolding(std::size_t DataSize, const std::uint8_t* Bytes, std::size_t Count, TArgs&&... Args) {
    std::uint8_t* data = nullptr;
    void* block = Allocate(sizeof(T), alignof(T), DataSize, data);
    if (block == nullptr) {
      T* made = new T(std::forward<TArgs>(Args)...);
      CopyHeld(made->Data(), made->Size(), Bytes, Count);
      return TOwnedBuffer(made);
    }
    CopyHeld(data, DataSize, Bytes, Count);
    try {
      return TOwnedBuffer(new (block) T(std::forward<TArgs>(Args)..., TUnitStorage{data, DataSize, this, true}));
    } catch (...) {
      Deallocate(block);
      throw;
    }
  }

  // Takes back the block of a buffer made here, already destroyed.
  void Deallocate(void* Block);

  std::size_t LiveBlocks() const { return Live_; }
  // The bytes of one block (object and data), 0 before the first.
  std::size_t BlockBytes() const { return BlockBytes_; }
  // The bytes of the slabs held.
  std::size_t SlabBytes() const;
  // The bytes of the spare slabs the process holds.
  static std::size_t SpareBytes();

 private:
  // A block for an object of ObjectSize bytes (alignment Alignment) followed
  // by DataSize bytes at Data, or nullptr (see the contract).
  void* Allocate(std::size_t ObjectSize, std::size_t Alignment, std::size_t DataSize, std::uint8_t*& Data);
  void FreeSlabs();
  // Copies min(Count, Size) bytes of Bytes to Data and zeroes the rest of Size.
  static void CopyHeld(std::uint8_t* Data, std::size_t Size, const std::uint8_t* Bytes, std::size_t Count);

  struct TSlab {
    std::unique_ptr<std::byte[]> Memory;
    std::size_t Bytes = 0;
    std::size_t Blocks = 0;
  };
  std::size_t ObjectBytes_ = 0;  // the object part of a block, rounded up
  std::size_t DataBytes_ = 0;
  std::size_t BlockBytes_ = 0;
  std::vector<TSlab> Slabs_;
  // Blocks of the newest slab handed out so far.
  std::size_t SlabUsed_ = 0;
  void* FreeHead_ = nullptr;
  std::size_t Live_ = 0;
};

}  // namespace orvane
