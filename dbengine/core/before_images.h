// TBeforeImages: the bytes a file held in units a transaction is about to
// change for the first time, taken from the cache where the cached unit is
// known to equal the file, so that the commit's journal need not read them
// back from the file.
//
// Contract:
// - Keep copies a unit's image through the caller's filler; a filler that
//   answers false (the cache cannot vouch for the bytes) keeps nothing.
//   The bytes kept over all units are capped at kMaxBeforeImageBytes; past
//   that Keep keeps nothing and the journal reads the file as before.
// - A unit kept twice keeps its first image (the one taken before any
//   change).
// - Find answers a unit's image or nullptr; the first Find after a Keep
//   sorts the units (one sort per commit).
// - A unit's image must fit in kBeforeImageBlockBytes.
// - The images stay true only while the file's units are not written: the
//   owner clears them before every write of units and when its cache goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dbengine/core/known_file_bytes.h"

namespace orvane {

inline constexpr std::size_t kMaxBeforeImageBytes = 64u << 20;
// Images are kept in the process's spare blocks (known_file_bytes.h).
inline constexpr std::size_t kBeforeImageBlockBytes = kMaxKnownSpanBytes;

class TBeforeImages {
 public:
  using TFiller = std::function<bool(std::uint8_t* Image, std::size_t Size)>;

  TBeforeImages() = default;
  ~TBeforeImages() { Clear(); }
  TBeforeImages(const TBeforeImages&) = delete;
  TBeforeImages& operator=(const TBeforeImages&) = delete;

  void Keep(std::int32_t Number, std::size_t Size, const TFiller& Fill);
  const std::uint8_t* Find(std::int32_t Number);
  void Clear();
  bool Empty() const { return Units_.empty(); }

 private:
  struct TUnit {
    std::int32_t Number = 0;
    const std::uint8_t* Image = nullptr;
  };
  // Room for Size bytes in the last block, or in a new one.
  std::uint8_t* Room(std::size_t Size);

  std::vector<TUnit> Units_;
  // The images, in blocks that never move; Used_ bytes of the last one are
  // taken.  Clear gives the blocks back to the spares.
  std::vector<std::unique_ptr<std::uint8_t[]>> Blocks_;
  std::size_t Used_ = 0;
  std::size_t Total_ = 0;
  bool Sorted_ = true;
};

}  // namespace orvane
