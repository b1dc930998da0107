// TSpillSlots: where each spilled unit of a cache lies in its spill file, a
// map from positive unit numbers to file offsets.
//
// Contract:
// - Find, Contains and Insert cost O(1) expected: one open-addressed table
//   of 16-byte places, at most half full, so a miss on a spilled unit costs
//   one memory load rather than a walk of linked nodes.  Memory is at most
//   four places per held unit (and 16 places when few are held).
// - Insert keeps an offset already held and answers false; a number below 1
//   is never held (Find answers kNone).
// - Ascending answers the held units in ascending number order (a sort of
//   the held units); ForEachBetween visits those of a range of numbers in
//   ascending order, at the cost of the range or of the held units,
//   whichever is smaller.
// - Clear frees the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

class TSpillSlots {
 public:
  static constexpr std::int64_t kNone = -1;

  std::int64_t Find(std::int32_t Number) const {
    if (Count_ == 0 || Number < 1) return kNone;
    for (std::size_t at = Home(Number);; at = (at + 1) & Mask_) {
      const TPlace& place = Places_[at];
      if (place.Number == Number) return place.Offset;
      if (place.Number == 0) return kNone;
    }
  }
  bool Contains(std::int32_t Number) const { return Find(Number) != kNone; }

  bool Insert(std::int32_t Number, std::int64_t Offset);

  std::size_t Size() const { return Count_; }
  bool Empty() const { return Count_ == 0; }
  void Clear() {
    std::vector<TPlace>().swap(Places_);
    Count_ = 0;
    Mask_ = 0;
  }

  // The held units and their offsets, ascending by number.
  std::vector<std::pair<std::int32_t, std::int64_t>> Ascending() const;

  // Visit(Number, Offset) for each held unit numbered First..Last,
  // ascending.
  template <typename TVisit>
  void ForEachBetween(std::int32_t First, std::int32_t Last, TVisit&& Visit) const {
    if (Count_ == 0 || Last < First) return;
    if (static_cast<std::size_t>(static_cast<std::int64_t>(Last) - First) < Count_) {
      for (std::int32_t number = First;; ++number) {
        const std::int64_t offset = Find(number);
        if (offset != kNone) Visit(number, offset);
        if (number == Last) break;
      }
      return;
    }
    for (const auto& [number, offset] : Ascending()) {
      if (number >= First && number <= Last) Visit(number, offset);
    }
  }

 private:
  struct TPlace {
    std::int32_t Number = 0;  // 0: empty
    std::int64_t Offset = 0;
  };

  std::size_t Home(std::int32_t Number) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(Number) * 0x9E3779B97F4A7C15ull) >> 32) & Mask_;
  }
  void Grow();

  std::vector<TPlace> Places_;
  std::size_t Count_ = 0;
  std::size_t Mask_ = 0;
};

}  // namespace orvane
