// Result rows gathered in memory so that they can be appended in the order
// of the result's primary index.
//
// Contract: Add copies a row of RowSize bytes; Row(i) is the i-th row added
// and stays where it is until Clear; Full answers true once the rows take
// more than the budget; Clear empties the batch.  The rows are kept in
// blocks of about kBlockBytes, so that a growing batch never moves or
// zero-fills what it holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace orvane {

class TOrderedRowBatch {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  TOrderedRowBatch(std::size_t RowSize, std::size_t Budget)
      : RowSize_(std::max<std::size_t>(RowSize, 1)),
        RowsPerBlock_(std::max<std::size_t>(kBlockBytes / RowSize_, 1)),
        Budget_(Budget) {}

  void Add(const std::uint8_t* Source) {
    if (Count_ == Blocks_.size() * RowsPerBlock_) {
      Blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(RowsPerBlock_ * RowSize_));
    }
    std::memcpy(Row(Count_), Source, RowSize_);
    ++Count_;
  }
  std::size_t Count() const { return Count_; }
  std::uint8_t* Row(std::size_t Index) {
    return Blocks_[Index / RowsPerBlock_].get() + (Index % RowsPerBlock_) * RowSize_;
  }
  bool Full() const { return Count_ * RowSize_ >= Budget_; }
  void Clear() {
    Blocks_.clear();
    Count_ = 0;
  }

 private:
  std::size_t RowSize_;
  std::size_t RowsPerBlock_;
  std::size_t Budget_;
  std::size_t Count_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> Blocks_;
};

}  // namespace orvane
