/*
 * Copies unit images one after another into large blocks and looks them up by number. Keep only
 * appends, and Find sorts and removes duplicates when the order was broken since the last sort.
 * The image pointers refer into the blocks, so they are good only until Clear.
 */
#include "dbengine/core/before_images.h"

#include <algorithm>

namespace orvane {

std::uint8_t* TBeforeImages::Room(std::size_t Size) {
  if (Blocks_.empty() || Used_ + Size > kBeforeImageBlockBytes) {
    Blocks_.push_back(TakeSpareBlock());
    Used_ = 0;
  }
  return Blocks_.back().get() + Used_;
}

void TBeforeImages::Keep(std::int32_t Number, std::size_t Size, const TFiller& Fill) {
  if (Size == 0 || Size > kBeforeImageBlockBytes || Total_ + Size > kMaxBeforeImageBytes) return;
  std::uint8_t* image = Room(Size);
  // The totals grow only after the filler succeeds, so a refused image's room is used again by the
  // next one.
  if (!Fill(image, Size)) return;
  Used_ += Size;
  Total_ += Size;
  // An equal number also counts as unsorted, because only the sorting path in Find removes
  // duplicates.
  if (!Units_.empty() && Units_.back().Number >= Number) Sorted_ = false;
  Units_.push_back({Number, image});
}

const std::uint8_t* TBeforeImages::Find(std::int32_t Number) {
  if (!Sorted_) {
    // Stable: of a unit kept twice, the first image comes first and stays.
    std::stable_sort(Units_.begin(), Units_.end(),
                     [](const TUnit& A, const TUnit& B) { return A.Number < B.Number; });
    Units_.erase(std::unique(Units_.begin(), Units_.end(),
                             [](const TUnit& A, const TUnit& B) { return A.Number == B.Number; }),
                 Units_.end());
    Sorted_ = true;
  }
  const auto found = std::lower_bound(Units_.begin(), Units_.end(), Number,
                                      [](const TUnit& Unit, std::int32_t Wanted) { return Unit.Number < Wanted; });
  return found != Units_.end() && found->Number == Number ? found->Image : nullptr;
}

void TBeforeImages::Clear() {
  Units_.clear();
  for (auto& block : Blocks_) GiveBackSpareBlock(std::move(block));
  Blocks_.clear();
  Used_ = 0;
  Total_ = 0;
  Sorted_ = true;
}

}  // namespace orvane
