// Large scratch blocks the process keeps for reuse: the arrays of bulk work
// (the keys gathered for an index build, their sort) that one statement lets
// go and the next takes again without fresh pages.
//
// Contract:
// - TakeKeptBlock(Bytes) answers a block of at least Bytes: the smallest
//   kept block that holds Bytes and is at most four times as large, otherwise
//   a new one; its bytes are undefined either way.
// - GiveKeptBlock takes back a block TakeKeptBlock answered: it is kept while
//   the kept blocks stay within kKeptBlockBytes, and freed otherwise.
// - ReleaseKeptBlocks frees every kept block.
// - TKeptAllocator<T>: a standard allocator whose allocations of at least
//   kKeptBlockMinimum bytes are such blocks; smaller ones use new and delete.
//   Elements a container adds without a value are default-initialised (left
//   unset for trivial types), so that arrays about to be filled whole are
//   not zeroed first.
// - Thread-safe (under one lock).
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane {

inline constexpr std::size_t kKeptBlockMinimum = 256 * 1024;
inline constexpr std::size_t kKeptBlockBytes = 64 * 1024 * 1024;

void* TakeKeptBlock(std::size_t Bytes);
void GiveKeptBlock(void* Block);
void ReleaseKeptBlocks();
// The bytes of the blocks the process keeps now.
std::size_t KeptBlockBytes();

template <typename T>
struct TKeptAllocator {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  using value_type = T;

  TKeptAllocator() noexcept = default;
  template <typename U>
  explicit TKeptAllocator(const TKeptAllocator<U>&) noexcept {}

  T* allocate(std::size_t Count) {
    if (Count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = Count * sizeof(T);
    return static_cast<T*>(bytes < kKeptBlockMinimum ? ::operator new(bytes) : TakeKeptBlock(bytes));
  }
  void deallocate(T* Block, std::size_t Count) noexcept {
    if (Count * sizeof(T) < kKeptBlockMinimum) {
      ::operator delete(Block);
    } else {
      GiveKeptBlock(Block);
    }
  }
  template <typename U>
  void construct(U* At) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(At)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* At, TArgs&&... Args) {
    ::new (static_cast<void*>(At)) U(std::forward<TArgs>(Args)...);
  }
  friend bool operator==(const TKeptAllocator&, const TKeptAllocator&) noexcept { return true; }
};

template <typename T>
using TKeptVector = std::vector<T, TKeptAllocator<T>>;

}  // namespace orvane
