// TSpareVectors: large arrays that the process lets go, kept for the next
// user that needs one, so that filling it writes over memory the process
// already holds instead of faulting in fresh pages.
//
// Contract:
// - GiveBack keeps a vector whose capacity is at least MinBytes while the
//   kept ones stay within MaxBytes in all; any other is freed.  It never
//   throws (a vector it cannot keep is freed).
// - Take answers an empty vector with room for at least Count elements: the
//   kept one of the least capacity that is enough and at most four times
//   Count (a small need never pins a large array), else a new one.  Its
//   elements are the caller's to write (resize or assign them).
// - Safe to use from several threads (one lock per set of spares).
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace orvane {

template <class T>
class TSpareVectors {
 public:
  TSpareVectors(std::size_t MinBytes, std::size_t MaxBytes) : MinBytes_(MinBytes), MaxBytes_(MaxBytes) {}
  TSpareVectors(const TSpareVectors&) = delete;
  TSpareVectors& operator=(const TSpareVectors&) = delete;

  std::vector<T> Take(std::size_t Count) {
    std::vector<T> taken;
    if (Count * sizeof(T) >= MinBytes_) {
      const std::lock_guard<std::mutex> guard(Lock_);
      std::size_t best = Kept_.size();
      for (std::size_t i = 0; i < Kept_.size(); ++i) {
        const std::size_t room = Kept_[i].capacity();
        if (room >= Count && room / 4 <= Count && (best == Kept_.size() || room < Kept_[best].capacity())) best = i;
      }
      if (best < Kept_.size()) {
        taken = std::move(Kept_[best]);
        if (best + 1 < Kept_.size()) Kept_[best] = std::move(Kept_.back());
        Kept_.pop_back();
        Bytes_ -= taken.capacity() * sizeof(T);
      }
    }
    taken.clear();
    taken.reserve(Count);
    return taken;
  }

  void GiveBack(std::vector<T> Vector) noexcept {
    const std::size_t bytes = Vector.capacity() * sizeof(T);
    if (bytes < MinBytes_) return;
    try {
      const std::lock_guard<std::mutex> guard(Lock_);
      if (Bytes_ + bytes > MaxBytes_) return;
      Kept_.push_back(std::move(Vector));
      Bytes_ += bytes;
    } catch (...) {
      // Not kept: the vector is simply freed.
    }
  }

  // The bytes kept.
  std::size_t Bytes() const {
    const std::lock_guard<std::mutex> guard(Lock_);
    return Bytes_;
  }

 private:
  const std::size_t MinBytes_;
  const std::size_t MaxBytes_;
  mutable std::mutex Lock_;
  std::vector<std::vector<T>> Kept_;
  std::size_t Bytes_ = 0;
};

}  // namespace orvane
