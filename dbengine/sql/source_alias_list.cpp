/*
 * Keeps strings in one vector, in Compare order while the sorted flag is on: SetSorted sorts
 * before raising it, because Find's binary search, and the insert position Add takes from Find,
 * rely on that order.
 */
#include "dbengine/sql/source_alias_list.h"

#include <algorithm>
#include <stdexcept>

#include "dbengine/core/locale_compare.h"

namespace orvane {

int TSourceAliasStringList::Compare(std::string_view A, std::string_view B) {
  return AnsiCompareTextShort(A, B);
}

void TSourceAliasStringList::SetSorted(bool Value) {
  // Switching the flag back on sorts again, as appends made while it was off may have broken the
  // order.
  if (Value && !Sorted_) Sort();
  Sorted_ = Value;
}

void TSourceAliasStringList::Sort() {
  std::stable_sort(Items_.begin(), Items_.end(),
                   [](const std::string& A, const std::string& B) { return Compare(A, B) < 0; });
}

bool TSourceAliasStringList::Find(std::string_view S, int& Index) const {
  const auto first = std::lower_bound(Items_.begin(), Items_.end(), S,
                                      [](const std::string& Item, std::string_view Key) {
                                        return Compare(Item, Key) < 0;
                                      });
  Index = static_cast<int>(first - Items_.begin());
  return first != Items_.end() && Compare(*first, S) == 0;
}

int TSourceAliasStringList::Add(std::string_view S) {
  if (!Sorted_) {
    Items_.emplace_back(S);
    return Count() - 1;
  }
  int index = 0;
  if (Find(S, index)) {
    if (Duplicates_ == TDuplicates::dupIgnore) return index;
    if (Duplicates_ == TDuplicates::dupError) {
      throw std::invalid_argument("String list does not allow duplicates");
    }
  }
  // With dupAccept, index is that of the first equal entry, so the new one goes in front of its
  // equals.
  Items_.emplace(Items_.begin() + index, S);
  return index;
}

}  // namespace orvane
