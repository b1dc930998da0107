// Result rows gathered in memory so that they can be appended in the order
// of the result's primary index.
//
// Contract: Add copies a row of RowSize bytes; Row(i) is the i-th row added;
// Full answers true once the rows take more than the budget; Clear empties
// the batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvane {

class TOrderedRowBatch {
 public:
  TOrderedRowBatch(std::size_t RowSize, std::size_t Budget) : RowSize_(RowSize), Budget_(Budget) {}

  void Add(const std::uint8_t* Row) {
    Rows_.resize(Rows_.size() + RowSize_);
    std::memcpy(Rows_.data() + Rows_.size() - RowSize_, Row, RowSize_);
  }
  std::size_t Count() const { return RowSize_ == 0 ? 0 : Rows_.size() / RowSize_; }
  std::uint8_t* Row(std::size_t Index) { return Rows_.data() + Index * RowSize_; }
  bool Full() const { return Rows_.size() >= Budget_; }
  void Clear() { Rows_.clear(); }

 private:
  std::size_t RowSize_;
  std::size_t Budget_;
  std::vector<std::uint8_t> Rows_;
};

}  // namespace orvane
