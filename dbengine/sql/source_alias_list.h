// TSourceAliasStringList: a list of table correlation names compared the way
// the SQL layer compares names: without regard to case, over their first 255
// characters (AnsiCompareTextShort).  The join planner compares the table
// sets of two conditions with it.
//
// Contract:
// - Unsorted, Add appends.  Sorted, Add inserts where Find says; with
//   dupIgnore an equal entry already present is kept and the new one dropped,
//   with dupError adding one throws std::invalid_argument and changes nothing,
//   with dupAccept equal entries stand side by side.
// - Find is a binary search over a sorted list: whether S is present, and
//   Index at the first entry equal to it or where it would be inserted.
// - Sort orders the entries by the same comparison, keeping equal entries in
//   their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/locale_string_list.h"

namespace orvane {

class TSourceAliasStringList {
 public:
  bool Sorted() const { return Sorted_; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return Duplicates_; }
  void SetDuplicates(TDuplicates Value) { Duplicates_ = Value; }

  int Count() const { return static_cast<int>(Items_.size()); }
  const std::string& Strings(int Index) const { return Items_.at(static_cast<std::size_t>(Index)); }
  // The position of the entry (of the equal entry kept when one is dropped).
  int Add(std::string_view S);
  void Clear() { Items_.clear(); }
  void Sort();
  bool Find(std::string_view S, int& Index) const;

  static int Compare(std::string_view A, std::string_view B);

 private:
  std::vector<std::string> Items_;
  bool Sorted_ = false;
  TDuplicates Duplicates_ = TDuplicates::dupIgnore;
};

}  // namespace orvane
