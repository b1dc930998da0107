/*
 * Keeps integer keys in a vector searched from the front; an index returned by Add holds until an
 * earlier key is removed or the list is cleared.
 */
#include "foundation/key_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vl {

int TKeyList::Add(std::int32_t key) {
  keys_.push_back(key);
  return Count() - 1;
}

void TKeyList::Remove(std::int32_t key) {
  const auto it = std::find(keys_.begin(), keys_.end(), key);
  // Erasing end() is undefined, so an absent key must stop here.
  if (it != keys_.end()) {
    keys_.erase(it);
  }
}

void TKeyList::Clear() { keys_.clear(); }

bool TKeyList::Contains(std::int32_t key) const { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); }

std::int32_t TKeyList::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return keys_[static_cast<std::size_t>(index)];
}

}  // namespace vl
