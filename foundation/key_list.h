// TKeyList: the set of record keys the user has checked in a section's list.
//
// Keys are 32-bit signed integers kept in insertion order; the set is neither
// sorted nor deduplicated (Add appends even a key already present, so callers
// that must not duplicate test Contains first).  Item 0 is the oldest key
// still present; bulk operations walk the keys in that order.  Contains and
// Remove scan from the first key and stop at the first match.
//
// Items with an index outside 0 .. Count()-1 throws std::out_of_range; no
// other operation fails.
#pragma once

#include <cstdint>
#include <vector>

namespace vl {

class TKeyList {
 public:
  TKeyList() = default;

  // Appends the key; returns its index (the new count less one).
  int Add(std::int32_t key);
  // Deletes the first occurrence of the key; later keys move down by one.
  // Nothing happens when the key is absent.
  void Remove(std::int32_t key);
  void Clear();
  bool Contains(std::int32_t key) const;
  int Count() const { return static_cast<int>(keys_.size()); }
  std::int32_t Items(int index) const;

 private:
  std::vector<std::int32_t> keys_;
};

}  // namespace vl
