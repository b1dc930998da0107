// The sorted key list of a selective view (contract in view_key_list.h).
#include "dbengine/tables/view_key_list.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace orvane {

void TViewKeyList::Clear() {
  IndexNumber_ = -1;
  Keys_.clear();
  RecNos_.clear();
}

// Clear leaves KeyLength_ alone, so the new length is set here, before Add uses it to cut up the
// flat key buffer.
void TViewKeyList::Start(int IndexNumber, std::uint16_t KeyLength) {
  Clear();
  IndexNumber_ = IndexNumber;
  KeyLength_ = KeyLength;
}

void TViewKeyList::Add(const std::uint8_t* Key, std::int32_t RecNo) {
  Keys_.insert(Keys_.end(), Key, Key + KeyLength_);
  RecNos_.push_back(RecNo);
}

// Sorts positions instead of the keys, which lie end to end in one buffer, then rebuilds both
// arrays in that order so that key and record number stay paired. If order begins with 2, the
// third key moves to the front of keys and RecNos_[2] to recNos[0].
void TViewKeyList::Sort(TDataCursor& Cursor) {
  std::vector<std::size_t> order(RecNos_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t A, std::size_t B) {
    return Cursor.CompareKeys(Key(A), Key(B), KeyLength_) < 0;
  });
  std::vector<std::uint8_t> keys(Keys_.size());
  std::vector<std::int32_t> recNos(RecNos_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::memcpy(keys.data() + i * KeyLength_, Key(order[i]), KeyLength_);
    recNos[i] = RecNos_[order[i]];
  }
  Keys_ = std::move(keys);
  RecNos_ = std::move(recNos);
}

// Binary search that needs a sorted list. Entries before low are below Search (or equal to it when
// Strict), entries from high on are not. For keys 10, 20, 30 and a search for 20 the answer is 1,
// or 2 when Strict.
std::size_t TViewKeyList::Search(TDataCursor& Cursor, const std::uint8_t* Search,
                                 bool Strict) const {
  std::size_t low = 0;
  std::size_t high = RecNos_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = Cursor.CompareKeys(Key(middle), Search, KeyLength_);
    if (order < 0 || (Strict && order == 0)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void TViewKeyList::Insert(TDataCursor& Cursor, const std::uint8_t* NewKey, std::int32_t RecNo) {
  const std::size_t at = Search(Cursor, NewKey, false);
  Keys_.insert(Keys_.begin() + static_cast<std::ptrdiff_t>(at * KeyLength_), NewKey,
               NewKey + KeyLength_);
  RecNos_.insert(RecNos_.begin() + static_cast<std::ptrdiff_t>(at), RecNo);
}

bool TViewKeyList::Remove(TDataCursor& Cursor, const std::uint8_t* OldKey) {
  const std::size_t at = Search(Cursor, OldKey, false);
  // Search gives the place where the key would stand, which may be the end of the list or another
  // key, so equality is checked before anything is erased.
  if (at >= RecNos_.size() || Cursor.CompareKeys(Key(at), OldKey, KeyLength_) != 0) return false;
  const auto begin = Keys_.begin() + static_cast<std::ptrdiff_t>(at * KeyLength_);
  Keys_.erase(begin, begin + KeyLength_);
  RecNos_.erase(RecNos_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

}  // namespace orvane
