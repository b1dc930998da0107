// Quietly: runs a clean-up step whose own failure must not replace the
// failure being reported, nor escape a destructor: whatever it throws is
// dropped.  Only for steps after which nothing relies on their success.
#pragma once

#include <utility>

namespace orvane {

template <typename TAction>
void Quietly(TAction&& Action) noexcept {
  try {
    std::forward<TAction>(Action)();
  } catch (...) {
    // Dropped: the failure being reported, if any, is the one that counts.
  }
}

}  // namespace orvane
