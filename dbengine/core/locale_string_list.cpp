/*
 * Keeps texts in the order of a locale and finds them by binary search. Find,
 * FindWithPrefixEntries and FindPartial run the same Search and differ in how they compare an item
 * with S and where they start. Add takes its insertion place from Find, so after a change of
 * locale a filled list must be sorted before either is used.
 */
#include "dbengine/core/locale_string_list.h"

#include <algorithm>
#include <stdexcept>

#include "dbengine/core/locale_compare.h"

namespace orvane {

const std::string& TLocaleStringList::Strings(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("list index out of bounds");
  return Items_[static_cast<std::size_t>(Index)];
}

// Compare gives the sign of item against S. A hit puts High below Middle; without dupAccept Low
// then moves to Middle, which ends the loop there. With dupAccept the search goes on to the
// leftmost equal item: for b in a, b, b, c it hits 1, looks at 0, and ends with Index 1.
template <class TCompare>
bool TLocaleStringList::Search(int Low, TCompare Compare, int& Index) const {
  bool Found = false;
  int High = Count() - 1;
  while (Low <= High) {
    const int Middle = Low + (High - Low) / 2;
    const int R = Compare(Items_[static_cast<std::size_t>(Middle)]);
    if (R < 0) {
      Low = Middle + 1;
    } else {
      High = Middle - 1;
      if (R == 0) {
        Found = true;
        if (Duplicates_ != TDuplicates::dupAccept) Low = Middle;
      }
    }
  }
  Index = Low;
  return Found;
}

bool TLocaleStringList::Find(std::string_view S, int& Index) const {
  return Search(
      0, [&](const std::string& Item) { return LocaleCompareStr(Locale_, Item, S, true); }, Index);
}

bool TLocaleStringList::FindWithPrefixEntries(std::string_view S, int& Index) const {
  return Search(
      0,
      [&](const std::string& Item) {
        if (!Item.empty() && Item.back() == '*') {
          // A lone "*" must be answered before the comparison, because Length 0 would compare the
          // whole of S.
          const std::string_view Prefix(Item.data(), Item.size() - 1);
          // Compare the prefix with as many characters of S (at most 65535).
          if (Prefix.empty()) return 0;
          const auto Length = static_cast<std::uint16_t>(std::min<std::size_t>(Prefix.size(), 0xFFFF));
          return LocaleCompareStr(Locale_, Prefix, S, true, Length);
        }
        return LocaleCompareStr(Locale_, Item, S, true);
      },
      Index);
}

bool TLocaleStringList::FindPartial(std::string_view S, int& Index, std::uint16_t Length) const {
  // Index is read before it is written, so the caller must set it.
  const int Low = std::clamp(Index, 0, Count());
  return Search(
      Low,
      [&](const std::string& Item) { return LocaleCompareStr(Locale_, Item, S, true, Length); },
      Index);
}

int TLocaleStringList::Add(std::string_view S) {
  int Index = 0;
  if (Find(S, Index)) {
    if (Duplicates_ == TDuplicates::dupIgnore) return Index;
    if (Duplicates_ == TDuplicates::dupError)
      throw std::invalid_argument("string list does not allow duplicates");
  }
  // With dupAccept Index is that of the first equal item, so the new text goes in front of its
  // equals.
  Items_.insert(Items_.begin() + Index, std::string(S));
  return Index;
}

void TLocaleStringList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("list index out of bounds");
  Items_.erase(Items_.begin() + Index);
}

int TLocaleStringList::IndexOf(std::string_view S) const {
  int Index = 0;
  return Find(S, Index) ? Index : -1;
}

void TLocaleStringList::Sort() {
  // Stable, so texts that compare equal keep their relative order.
  std::stable_sort(Items_.begin(), Items_.end(), [this](const std::string& A, const std::string& B) {
    return LocaleCompareStr(Locale_, A, B, true) < 0;
  });
}

bool LocaleListsEqual(std::uint32_t Locale, const TLocaleStringList* List1,
                      const TLocaleStringList* List2) {
  if (List1 == nullptr || List2 == nullptr) return List1 == List2;
  // Equal counts also keep the index valid for both lists below.
  if (List1->Count() != List2->Count()) return false;
  for (int I = 0; I < List1->Count(); ++I)
    if (LocaleCompareStr(Locale, List1->Strings(I), List2->Strings(I), true) != 0) return false;
  return true;
}

}  // namespace orvane
