/*
 * Fills, rebuilds and lists an open-addressed hash table with linear probing, where number 0 marks
 * a free place. Staying at most half full guarantees that a probe loop meets a free place and
 * ends.
 */
#include "dbengine/core/spill_slots.h"

#include <algorithm>

namespace orvane {

bool TSpillSlots::Insert(std::int32_t Number, std::int64_t Offset) {
  if (Number < 1) return false;
  // Runs before probing because an empty table has no place to look at; with 16 places, the ninth
  // insert doubles them.
  if ((Count_ + 1) * 2 > Places_.size()) Grow();
  for (std::size_t at = Home(Number);; at = (at + 1) & Mask_) {
    TPlace& place = Places_[at];
    if (place.Number == Number) return false;
    if (place.Number == 0) {
      place = {Number, Offset};
      ++Count_;
      return true;
    }
  }
}

void TSpillSlots::Grow() {
  std::vector<TPlace> old = std::move(Places_);
  Places_.assign(std::max<std::size_t>(16, old.size() * 2), TPlace{});
  // Sizes are 16 doubled, so powers of two, and this mask wraps positions.
  Mask_ = Places_.size() - 1;
  for (const TPlace& place : old) {
    if (place.Number == 0) continue;
    std::size_t at = Home(place.Number);
    while (Places_[at].Number != 0) at = (at + 1) & Mask_;
    Places_[at] = place;
  }
}

std::vector<std::pair<std::int32_t, std::int64_t>> TSpillSlots::Ascending() const {
  std::vector<std::pair<std::int32_t, std::int64_t>> held;
  held.reserve(Count_);
  for (const TPlace& place : Places_) {
    if (place.Number != 0) held.emplace_back(place.Number, place.Offset);
  }
  std::sort(held.begin(), held.end());
  return held;
}

}  // namespace orvane
