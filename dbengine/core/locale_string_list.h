// TLocaleStringList: a sorted list of texts whose order and search follow a
// locale (LocaleCompareStr with IgnoreCase), and the comparison of two such
// lists.
//
// Contract:
// - A new list has Locale 0 and ignores duplicates: adding a text equal (under
//   the list's locale, without regard to case) to one present does nothing.
//   With dupAccept equal texts are kept side by side; with dupError adding
//   one throws std::invalid_argument and changes nothing.
// - Add inserts where Find says, so the list stays in order.  SetLocale does
//   not re-sort; call Sort after changing the locale of a filled list.
// - Find is a binary search with the list item as the first text: it answers
//   whether S is present and sets Index to its position (with duplicates
//   ignored, the first equal item) or to where S would be inserted.
// - FindWithPrefixEntries treats an item ending in "*" as a prefix that
//   matches every S beginning with it.  It is a binary search too, so a prefix
//   item is found only where the search passes it: texts sorting between the
//   prefix item and S can hide it.
// - FindPartial compares only the first Length characters and starts the
//   search at the Index passed in (positions below it are not searched).
// Not thread-safe: a list belongs to its owner's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };

class TLocaleStringList {
 public:
  TLocaleStringList() = default;

  std::uint32_t GetLocale() const { return Locale_; }
  void SetLocale(std::uint32_t LocaleID) { Locale_ = LocaleID; }
  TDuplicates Duplicates() const { return Duplicates_; }
  void SetDuplicates(TDuplicates Value) { Duplicates_ = Value; }

  int Count() const { return static_cast<int>(Items_.size()); }
  // Index must be in 0..Count-1 (std::out_of_range otherwise).
  const std::string& Strings(int Index) const;
  const std::vector<std::string>& Items() const { return Items_; }

  // Inserts S in order; answers its position (the present item's position
  // when a duplicate is ignored).
  int Add(std::string_view S);
  void Delete(int Index);
  void Clear() { Items_.clear(); }
  // Position of S, or -1.
  int IndexOf(std::string_view S) const;

  void Sort();
  bool Find(std::string_view S, int& Index) const;
  bool FindWithPrefixEntries(std::string_view S, int& Index) const;
  bool FindPartial(std::string_view S, int& Index, std::uint16_t Length) const;

 private:
  template <class TCompare>
  bool Search(int Low, TCompare Compare, int& Index) const;

  std::vector<std::string> Items_;
  std::uint32_t Locale_ = 0;
  TDuplicates Duplicates_ = TDuplicates::dupIgnore;
};

// True when both lists hold, position by position, texts equal under Locale
// without regard to case.  Two absent lists are equal; one absent list is not
// equal to a present one.
bool LocaleListsEqual(std::uint32_t Locale, const TLocaleStringList* List1,
                      const TLocaleStringList* List2);

}  // namespace orvane
