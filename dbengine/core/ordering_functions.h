// The ordering functions by which the engine sorts and binary-searches its
// lists.  Each answers -1, 0 or 1 as its first argument lies below, equals or
// lies above the second.  Each takes the values its list compares, so that
// any list's entries can be passed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// One character of a locale's sort table under construction.
struct TLocaleSortEntry {
  std::uint32_t LocaleID = 0;
  char Ch = 0;
};

// By LocaleCompareChar under the first entry's locale.
int CompareLocaleSortEntries(const TLocaleSortEntry& A, const TLocaleSortEntry& B);
// Locale names, case-sensitive, under the user's default locale.
int CompareLocaleNames(std::string_view A, std::string_view B);
// An open file's name with a name: both trimmed of blanks and control
// characters, case-insensitive (AnsiCompareTextShort).
int CompareFileEntryName(std::string_view EntryName, std::string_view Name);
// A byte-range lock's start offset with an offset.
int CompareLockRegionStart(std::int64_t RegionStart, std::int64_t Offset);
// A cached buffer's unit number with a unit number.
int CompareBufferNumber(std::int64_t BufferNumber, std::int64_t Number);
int CompareIntegers(std::int32_t A, std::int32_t B);
// A named entry's name with a name: both trimmed, case-insensitive.
int CompareEntryName(std::string_view EntryName, std::string_view Name);
// Two open tables by the number of their slot in the database lock file; a
// table without a slot (nullopt) sorts first.
int CompareTableLockSlots(std::optional<std::uint32_t> Slot1, std::optional<std::uint32_t> Slot2);

}  // namespace orvane
