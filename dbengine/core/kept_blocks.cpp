// Kept scratch blocks of the process (contract in kept_blocks.h).
#include "dbengine/core/kept_blocks.h"

#include <mutex>

namespace orvane {

namespace {

// Each block starts with its size; the caller's bytes follow.
constexpr std::size_t kHead = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

struct TKeptBlocks {
  // Room for as many blocks as can be kept, so that keeping one never
  // allocates.
  TKeptBlocks() { Blocks.reserve(kKeptBlockBytes / kKeptBlockMinimum); }
  std::mutex Lock;
  std::vector<std::byte*> Blocks;  // each at its head
  std::size_t Bytes = 0;
};

// Never destroyed, so that owners destroyed at exit still find it.
TKeptBlocks& Kept() {
  static auto* kept = new TKeptBlocks;
  return *kept;
}

std::size_t SizeAt(const std::byte* Head) { return *reinterpret_cast<const std::size_t*>(Head); }

}  // namespace

void* TakeKeptBlock(std::size_t Bytes) {
  {
    TKeptBlocks& kept = Kept();
    const std::lock_guard<std::mutex> guard(kept.Lock);
    std::size_t best = kept.Blocks.size();
    for (std::size_t i = 0; i < kept.Blocks.size(); ++i) {
      const std::size_t size = SizeAt(kept.Blocks[i]);
      if (size < Bytes || size / 4 > Bytes) continue;
      if (best == kept.Blocks.size() || size < SizeAt(kept.Blocks[best])) best = i;
    }
    if (best < kept.Blocks.size()) {
      std::byte* head = kept.Blocks[best];
      kept.Blocks[best] = kept.Blocks.back();
      kept.Blocks.pop_back();
      kept.Bytes -= SizeAt(head);
      return head + kHead;
    }
  }
  if (Bytes > std::numeric_limits<std::size_t>::max() - kHead) throw std::bad_alloc();
  auto* head = static_cast<std::byte*>(::operator new(Bytes + kHead));
  *reinterpret_cast<std::size_t*>(head) = Bytes;
  return head + kHead;
}

void GiveKeptBlock(void* Block) {
  if (Block == nullptr) return;
  std::byte* head = static_cast<std::byte*>(Block) - kHead;
  const std::size_t size = SizeAt(head);
  {
    TKeptBlocks& kept = Kept();
    const std::lock_guard<std::mutex> guard(kept.Lock);
    if (kept.Bytes + size <= kKeptBlockBytes) {
      kept.Blocks.push_back(head);
      kept.Bytes += size;
      return;
    }
  }
  ::operator delete(head);
}

void ReleaseKeptBlocks() {
  std::vector<std::byte*> blocks;
  {
    TKeptBlocks& kept = Kept();
    const std::lock_guard<std::mutex> guard(kept.Lock);
    blocks.swap(kept.Blocks);
    kept.Blocks.reserve(kKeptBlockBytes / kKeptBlockMinimum);
    kept.Bytes = 0;
  }
  for (std::byte* head : blocks) ::operator delete(head);
}

std::size_t KeptBlockBytes() {
  TKeptBlocks& kept = Kept();
  const std::lock_guard<std::mutex> guard(kept.Lock);
  return kept.Bytes;
}

}  // namespace orvane
