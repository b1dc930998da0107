// TUnitNumberSet: a set of positive unit numbers kept as a bitmap, for the
// units a cache handed out since its last flush.
//
// Contract:
// - Insert costs O(1) amortised and never sorts: a number already held costs
//   one bit test.  Memory is one bit per number up to the largest inserted.
// - ForEachAscending visits each held number once, in ascending order, at a
//   cost of the held numbers plus a sort of the 64-number words in use;
//   ForEachAscendingWhile stops where its visitor says, at the cost of the
//   numbers visited (and the sort).
// - Clear costs the words in use, not the whole bitmap.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace orvane {

class TUnitNumberSet {
 public:
  // Inlined where a cache hands out a unit: a held word costs a bit set,
  // growing and noting a new word are out of line.
  void Insert(std::int32_t Number) {
    const auto word = static_cast<std::uint32_t>(Number) >> 6;
    if (word >= Bits_.size()) Grow(word);
    std::uint64_t& bits = Bits_[word];
    if (bits == 0) NoteWord(word);
    bits |= std::uint64_t{1} << (static_cast<std::uint32_t>(Number) & 63u);
  }

  bool Contains(std::int32_t Number) const {
    const auto word = static_cast<std::uint32_t>(Number) >> 6;
    return word < Bits_.size() && (Bits_[word] >> (static_cast<std::uint32_t>(Number) & 63u) & 1u) != 0;
  }

  bool Empty() const { return Words_.empty(); }

  // Visit(std::int32_t Number) for each held number, ascending.  The words
  // in use are sorted in place, so the call is not const.
  template <typename TVisit>
  void ForEachAscending(TVisit&& Visit) {
    ForEachAscendingWhile([&](std::int32_t Number) {
      Visit(Number);
      return true;
    });
  }

  // As ForEachAscending, stopping after the first number for which
  // Visit(std::int32_t Number) answers false.
  template <typename TVisit>
  void ForEachAscendingWhile(TVisit&& Visit) {
    std::sort(Words_.begin(), Words_.end());
    for (const std::uint32_t word : Words_) {
      for (std::uint64_t bits = Bits_[word]; bits != 0; bits &= bits - 1) {
        if (!Visit(static_cast<std::int32_t>((word << 6) | static_cast<std::uint32_t>(std::countr_zero(bits))))) {
          return;
        }
      }
    }
  }

  void Clear() {
    for (const std::uint32_t word : Words_) Bits_[word] = 0;
    Words_.clear();
  }

 private:
  [[gnu::noinline]] void Grow(std::uint32_t Word) {
    Bits_.resize(std::max<std::size_t>(std::size_t{Word} + 1, 2 * Bits_.size()), 0);
  }
  [[gnu::noinline]] void NoteWord(std::uint32_t Word) { Words_.push_back(Word); }

  std::vector<std::uint64_t> Bits_;
  // The indexes of the non-zero words, each once.
  std::vector<std::uint32_t> Words_;
};

}  // namespace orvane
