// The group rows of a grouped result that the row loop is merging into, held
// in memory in front of the result table's "GroupBy" index: a candidate row
// whose group is cached merges without touching the table, and the table
// receives each group row once when the cache is written back.
//
// Contract:
// - Rows are found by the bytes of their GroupBy key.  Add copies a row in;
//   Stored says whether the result table holds it already (it is then
//   changed there on write-back, else appended).
// - ForEach visits the rows in the order they were added, so that groups
//   reach the table in the order of their first candidate row.
// - Full answers true once the rows and keys take more than the budget; the
//   caller then writes the rows back and clears the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

class TGroupRowCache {
 public:
  TGroupRowCache(std::size_t RowSize, std::size_t Budget) : RowSize_(RowSize), Budget_(Budget) {}

  // The cached row of Key, nullptr when none.
  std::uint8_t* Find(std::string_view Key) {
    const auto found = Index_.find(Key);
    return found == Index_.end() ? nullptr : Rows_.data() + found->second * RowSize_;
  }

  void Add(std::string_view Key, const std::uint8_t* Row, bool Stored) {
    const std::size_t number = Stored_.size();
    Rows_.resize(Rows_.size() + RowSize_);
    std::memcpy(Rows_.data() + number * RowSize_, Row, RowSize_);
    Stored_.push_back(Stored);
    Index_.emplace(std::string(Key), number);
    Used_ += RowSize_ + Key.size() + kEntryOverhead;
  }

  bool Full() const { return Used_ > Budget_; }

  void ForEach(const std::function<void(std::uint8_t* Row, bool Stored)>& Visit) {
    for (std::size_t i = 0; i < Stored_.size(); ++i) Visit(Rows_.data() + i * RowSize_, Stored_[i]);
  }

  void Clear() {
    Index_.clear();
    Rows_.clear();
    Stored_.clear();
    Used_ = 0;
  }

 private:
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view Key) const { return std::hash<std::string_view>{}(Key); }
  };
  static constexpr std::size_t kEntryOverhead = 64;

  std::size_t RowSize_;
  std::size_t Budget_;
  std::size_t Used_ = 0;
  std::vector<std::uint8_t> Rows_;
  std::vector<bool> Stored_;
  std::unordered_map<std::string, std::size_t, THash, std::equal_to<>> Index_;
};

}  // namespace orvane
