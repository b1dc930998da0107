/*
 * Supplies three-way comparisons for sorting and searching: numbers go through Sign, and texts go
 * to the locale comparison routines, with entry names trimmed first.
 */
#include "dbengine/core/ordering_functions.h"

#include "dbengine/core/collation_tables.h"
#include "dbengine/core/locale_compare.h"

namespace orvane {
namespace {

// Strips control characters as well as blanks. The unsigned cast keeps bytes from 128 up from
// counting as negative and being cut.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

template <class T>
int Sign(T A, T B) {
  // Comparing instead of subtracting avoids overflow for values far apart.
  return A < B ? -1 : (B < A ? 1 : 0);
}

}  // namespace

// Only A's locale is used, so the order is consistent only among entries that share one.
int CompareLocaleSortEntries(const TLocaleSortEntry& A, const TLocaleSortEntry& B) {
  return LocaleCompareChar(A.LocaleID, A.Ch, B.Ch);
}

int CompareLocaleNames(std::string_view A, std::string_view B) {
  return CompareLocaleText(kLocaleUserDefault, 0, A, B);
}

int CompareFileEntryName(std::string_view EntryName, std::string_view Name) {
  return AnsiCompareTextShort(Trimmed(EntryName), Trimmed(Name));
}

int CompareLockRegionStart(std::int64_t RegionStart, std::int64_t Offset) {
  return Sign(RegionStart, Offset);
}

int CompareBufferNumber(std::int64_t BufferNumber, std::int64_t Number) {
  return Sign(BufferNumber, Number);
}

int CompareIntegers(std::int32_t A, std::int32_t B) { return Sign(A, B); }

int CompareEntryName(std::string_view EntryName, std::string_view Name) {
  return AnsiCompareTextShort(Trimmed(EntryName), Trimmed(Name));
}

int CompareTableLockSlots(std::optional<std::uint32_t> Slot1, std::optional<std::uint32_t> Slot2) {
  // An empty slot sorts before a filled one, and two empty slots are equal.
  if (!Slot1 || !Slot2) return Sign(Slot1.has_value(), Slot2.has_value());
  return Sign(*Slot1, *Slot2);
}

}  // namespace orvane
