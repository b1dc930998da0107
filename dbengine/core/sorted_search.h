// Binary search over a sorted sequence addressed by position.
#pragma once

#include <cstddef>

namespace orvane {

// Searches positions [0, Count) of a sequence sorted ascending.  CompareAt(i)
// answers the order of entry i against the sought key: < 0 below, 0 equal,
// > 0 above.  True with Index at an equal entry; otherwise false with Index at
// the position where the key would be inserted.
template <class TCompareAt>
bool FindSorted(std::size_t Count, TCompareAt CompareAt, int& Index) {
  std::size_t low = 0;
  std::size_t high = Count;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareAt(middle);
    if (order == 0) {
      Index = static_cast<int>(middle);
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  Index = static_cast<int>(low);
  return false;
}

}  // namespace orvane
