/*
 * Keeps copies of file stretches in memory and answers later reads from them, asking the caller's
 * reader for the gaps. Append reserves a span and hands out its buffer, the caller fills it,
 * ShortenLast trims it after a short read, and Fill serves any stretch. Buffers come from a pool
 * shared under a mutex; the spans and the budget are used without a lock.
 */
#include "dbengine/core/known_file_bytes.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dbengine/core/engine_checks.h"

namespace orvane {
namespace {

using TBlock = std::unique_ptr<std::uint8_t[]>;

// Blocks of kMaxKnownSpanBytes given back, for the next commit.
class TSpareBlocks {
 public:
  TBlock Take() {
    {
      const std::lock_guard<std::mutex> hold(Lock_);
      if (!Blocks_.empty()) {
        TBlock block = std::move(Blocks_.back());
        Blocks_.pop_back();
        return block;
      }
    }
    // Allocating after the lock is released keeps other threads from waiting on it. The bytes
    // start unset, as Append's caller writes them.
    return std::make_unique_for_overwrite<std::uint8_t[]>(kMaxKnownSpanBytes);
  }
  void GiveBack(TBlock Block) {
    const std::lock_guard<std::mutex> hold(Lock_);
    // 64 MiB over 256 KiB allows 256 spares; a block beyond that stays in the parameter and is
    // freed with it.
    if (Blocks_.size() < kKnownSpareBytes / kMaxKnownSpanBytes) Blocks_.push_back(std::move(Block));
  }

 private:
  std::mutex Lock_;
  std::vector<TBlock> Blocks_;
};

TSpareBlocks& Spares() {
  static TSpareBlocks* spares = new TSpareBlocks;  // lives as long as the process
  return *spares;
}

}  // namespace

TKnownFileBytes::~TKnownFileBytes() {
  for (TSpan& span : Spans_) Spares().GiveBack(std::move(span.Bytes));
}

std::uint8_t* TKnownFileBytes::Append(std::int64_t Offset, std::size_t Size) {
  if (Size == 0 || Size > kMaxKnownSpanBytes || static_cast<std::int64_t>(Size) > *Budget_) return nullptr;
  // Spans may touch: after 4096 bytes at 0, Offset 4096 passes and 4095 is refused. The binary
  // search in Fill depends on this order.
  if (!Spans_.empty() && Offset < Spans_.back().Offset + static_cast<std::int64_t>(Spans_.back().Size)) {
    return nullptr;
  }
  *Budget_ -= static_cast<std::int64_t>(Size);
  Spans_.push_back({Offset, Size, Spares().Take()});
  // The pointer survives later growth of Spans_, since moving a span moves its unique_ptr and not
  // the bytes.
  return Spans_.back().Bytes.get();
}

void TKnownFileBytes::ShortenLast(std::size_t Size) {
  if (Spans_.empty()) return;
  // The budget is credited before the size changes, as the difference needs the old size: 8192 cut
  // to 5000 returns 3192. A Size above the span's changes nothing.
  TSpan& last = Spans_.back();
  *Budget_ += static_cast<std::int64_t>(last.Size - std::min(Size, last.Size));
  last.Size = std::min(Size, last.Size);
  if (last.Size == 0) {
    Spares().GiveBack(std::move(last.Bytes));
    Spans_.pop_back();
  }
}

void TKnownFileBytes::Fill(std::int64_t Offset, std::size_t Size, std::uint8_t* Dest,
                           const TReader& ReadUnknown) const {
  const std::int64_t end = Offset + static_cast<std::int64_t>(Size);
  // The first span that ends past Offset.
  auto span = std::upper_bound(Spans_.begin(), Spans_.end(), Offset, [](std::int64_t At, const TSpan& Span) {
    // Ends ascend as the spans do. With spans 0 to 100 and 200 to 300, Offset 100 selects the
    // second, as the first holds no byte from there on.
    return At < Span.Offset + static_cast<std::int64_t>(Span.Size);
  });
  std::int64_t at = Offset;
  while (at < end) {
    std::uint8_t* into = Dest + (at - Offset);
    if (span == Spans_.end() || span->Offset >= end) {
      ReadUnknown(at, static_cast<std::size_t>(end - at), into);
      return;
    }
    if (span->Offset > at) {
      ReadUnknown(at, static_cast<std::size_t>(span->Offset - at), into);
      at = span->Offset;
      // The next turn finds at on the span's first byte and copies from it.
      continue;
    }
    const std::int64_t stop = std::min(end, span->Offset + static_cast<std::int64_t>(span->Size));
    const auto count = static_cast<std::size_t>(stop - at);
    std::memcpy(into, span->Bytes.get() + (at - span->Offset), count);
    if constexpr (kEngineChecks) {
      std::vector<std::uint8_t> onFile(count);
      ReadUnknown(at, count, onFile.data());
      ORVANE_CHECK(std::memcmp(onFile.data(), into, count) == 0, "known bytes are the file's bytes");
    }
    at = stop;
    ++span;
  }
}

}  // namespace orvane
