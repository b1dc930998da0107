/*
 * Compares and case-maps single-byte texts, by ASCII rules for locale 0 and by a collation table
 * for other locales. The public comparisons set flags or cut their texts and end in
 * CompareLocaleText, which picks one of three loops: plain bytes, ASCII without case, or table
 * weights. Each loop takes a NUL as the end of a text, like the end of the view, and answers -1, 0
 * or 1. Case mapping replaces one byte by one byte in place, so a text keeps its length.
 */
#include "dbengine/core/locale_compare.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/short_string.h"

namespace orvane {

namespace {

unsigned char AsciiUpper(unsigned char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<unsigned char>(C - 'a' + 'A') : C;
}

unsigned char AsciiLower(unsigned char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<unsigned char>(C - 'A' + 'a') : C;
}

int Sign(int V) { return (V > 0) - (V < 0); }

// True when a text ends at Position: its view ends there or holds its
// terminator.
bool EndsAt(std::string_view S, std::size_t Position) { return Position >= S.size() || S[Position] == '\0'; }

// Which of two texts ends first at Position, where at least one ends: the one
// that ends sorts first, and two that end together are equal.
int OrderOfEnds(std::string_view S1, std::string_view S2, std::size_t Position) {
  const bool End1 = EndsAt(S1, Position);
  const bool End2 = EndsAt(S2, Position);
  // For "ab" and "abc" at position 2 only the first ends, which gives -1.
  return End1 == End2 ? 0 : (End1 ? -1 : 1);
}

// Plain byte order of two terminated texts.  The texts are read a step at a
// time up to the first difference or terminator, so a long text met by a
// short or differing one costs no more than the bytes they share.
int CompareBytesOfTexts(std::string_view S1, std::string_view S2) {
  constexpr std::size_t kStep = 4096;
  for (std::size_t At = 0;; At += kStep) {
    // Count is what both views still hold from At, up to one step: texts of 5000 and 4100 bytes
    // give 4096, then 4.
    const std::size_t Count = std::min({kStep, S1.size() - std::min(At, S1.size()), S2.size() - std::min(At, S2.size())});
    const char* A = S1.data() + At;
    const char* B = S2.data() + At;
    // An empty view may have a null data pointer, which memchr must not be given even for zero
    // bytes.
    const void* ZeroA = Count == 0 ? nullptr : std::memchr(A, 0, Count);
    const void* ZeroB = Count == 0 ? nullptr : std::memchr(B, 0, Count);
    const std::size_t EndA = ZeroA != nullptr ? static_cast<std::size_t>(static_cast<const char*>(ZeroA) - A) : Count;
    const std::size_t EndB = ZeroB != nullptr ? static_cast<std::size_t>(static_cast<const char*>(ZeroB) - B) : Count;
    // Stopping at the nearer end keeps bytes after a terminator out of the result.
    const std::size_t Common = std::min(EndA, EndB);
    if (Common > 0) {
      const int R = std::memcmp(A, B, Common);
      if (R != 0) return Sign(R);
    }
    // A step cut short means that at least one text ends at At + Common. Two equal texts of
    // exactly 4096 bytes go round once more, get a Count of 0 and are found to end together.
    if (Common < kStep) return OrderOfEnds(S1, S2, At + Common);
  }
}

int CompareAsciiCaseless(std::string_view S1, std::string_view S2) {
  for (std::size_t I = 0;; ++I) {
    // Testing for the end first keeps both reads below inside their views.
    if (EndsAt(S1, I) || EndsAt(S2, I)) return OrderOfEnds(S1, S2, I);
    // Folding up rather than down places the codes between "Z" and "a" after the letters: "_" is
    // 95, above "A" to "Z" at 65 to 90, which lower-case letters are folded to.
    const unsigned char A = AsciiUpper(static_cast<unsigned char>(S1[I]));
    const unsigned char B = AsciiUpper(static_cast<unsigned char>(S2[I]));
    if (A != B) return A < B ? -1 : 1;
  }
}

std::uint32_t WeightOf(const TCollationTable& Table, unsigned char C, std::uint32_t Flags) {
  const TCollationWeight& W = Table.Weights[C];
  // Primary lies above Accent and Accent above Case, so one integer comparison ranks them in that
  // order. Weights 2, 1 and 3 pack to 0x20103, or to 0x20100 when case is ignored; an ignored part
  // stays zero and cannot tell two characters apart.
  std::uint32_t Key = static_cast<std::uint32_t>(W.Primary) << 16;
  if ((Flags & kNormIgnoreNonSpace) == 0) Key |= static_cast<std::uint32_t>(W.Accent) << 8;
  if ((Flags & kNormIgnoreCase) == 0) Key |= W.Case;
  return Key;
}

int CompareByTable(const TCollationTable& Table, std::uint32_t Flags, std::string_view S1,
                   std::string_view S2) {
  for (std::size_t I = 0;; ++I) {
    if (EndsAt(S1, I) || EndsAt(S2, I)) return OrderOfEnds(S1, S2, I);
    // The whole key decides at each position before the next is looked at, so an early difference
    // in accent or case outranks a later one in Primary.
    const std::uint32_t A = WeightOf(Table, static_cast<unsigned char>(S1[I]), Flags);
    const std::uint32_t B = WeightOf(Table, static_cast<unsigned char>(S2[I]), Flags);
    if (A != B) return A < B ? -1 : 1;
  }
}

// M gets each byte as unsigned, so codes from 128 up index a mapping table forwards and not with a
// negative number.
template <class Map>
void MapInPlace(char* S, std::size_t Length, Map M) {
  for (std::size_t I = 0; I < Length; ++I)
    S[I] = static_cast<char>(M(static_cast<unsigned char>(S[I])));
}

}  // namespace

int CompareLocaleText(std::uint32_t Locale, std::uint32_t Flags, std::string_view S1,
                      std::string_view S2) {
  // Without a table, kNormIgnoreCase is the one flag that has an effect.
  if (Locale == 0) {
    return (Flags & kNormIgnoreCase) != 0 ? CompareAsciiCaseless(S1, S2) : CompareBytesOfTexts(S1, S2);
  }
  return CompareByTable(CollationTableOf(Locale), Flags, S1, S2);
}

int LocaleCompareStr(std::uint32_t Locale, std::string_view S1, std::string_view S2,
                     bool IgnoreCase, std::uint16_t Length) {
  // A Length of 0 means no limit. With 3, "abcd" and "abce" compare equal, and a shorter text is
  // left whole.
  if (Length != 0) {
    S1 = S1.substr(0, std::min<std::size_t>(S1.size(), Length));
    S2 = S2.substr(0, std::min<std::size_t>(S2.size(), Length));
  }
  const std::uint32_t Flags = kLocaleCompareFlags | (IgnoreCase ? kNormIgnoreCase : 0);
  return CompareLocaleText(Locale, Flags, S1, S2);
}

// Each character becomes a text of one byte, so a NUL counts as an empty text: it sorts before
// every other character and equals another NUL.
int LocaleCompareChar(std::uint32_t Locale, char C1, char C2) {
  return CompareLocaleText(Locale, kLocaleCompareFlags, std::string_view(&C1, 1),
                           std::string_view(&C2, 1));
}

// Uses the same weights and flags as LocaleCompareChar, so for a non-zero Locale the keys order
// characters other than NUL as it does. A change to the flags of one must be made in the other.
std::uint32_t CharCollationKey(std::uint32_t Locale, char C) {
  const auto B = static_cast<unsigned char>(C);
  return Locale == 0 ? B : WeightOf(CollationTableOf(Locale), B, kLocaleCompareFlags);
}

int CompareLocaleChars(std::uint32_t Locale, char C1, char C2) {
  return LocaleCompareChar(Locale, C1, C2);
}

char LocaleUpperChar(std::uint32_t Locale, char C) {
  const auto B = static_cast<unsigned char>(C);
  return static_cast<char>(Locale == 0 ? AsciiUpper(B) : CollationTableOf(Locale).Upper[B]);
}

char LocaleLowerChar(std::uint32_t Locale, char C) {
  const auto B = static_cast<unsigned char>(C);
  return static_cast<char>(Locale == 0 ? AsciiLower(B) : CollationTableOf(Locale).Lower[B]);
}

// Maps all size() bytes, going on past an embedded NUL, where the char* form stops at the first
// one.
void LocaleUpperCase(std::uint32_t Locale, std::string& S) {
  if (Locale == 0) {
    MapInPlace(S.data(), S.size(), AsciiUpper);
  } else {
    // The table is looked up once here and not for every byte.
    const auto& Upper = CollationTableOf(Locale).Upper;
    MapInPlace(S.data(), S.size(), [&Upper](unsigned char C) { return Upper[C]; });
  }
}

void LocaleLowerCase(std::uint32_t Locale, std::string& S) {
  if (Locale == 0) {
    MapInPlace(S.data(), S.size(), AsciiLower);
  } else {
    const auto& Lower = CollationTableOf(Locale).Lower;
    MapInPlace(S.data(), S.size(), [&Lower](unsigned char C) { return Lower[C]; });
  }
}

void LocaleUpperCase(std::uint32_t Locale, char* S) {
  if (S == nullptr) return;
  // S must be terminated, as strlen alone sets how far the mapping goes.
  const std::size_t Length = std::strlen(S);
  if (Locale == 0) {
    MapInPlace(S, Length, AsciiUpper);
  } else {
    const auto& Upper = CollationTableOf(Locale).Upper;
    MapInPlace(S, Length, [&Upper](unsigned char C) { return Upper[C]; });
  }
}

void LocaleLowerCase(std::uint32_t Locale, char* S) {
  if (S == nullptr) return;
  const std::size_t Length = std::strlen(S);
  if (Locale == 0) {
    MapInPlace(S, Length, AsciiLower);
  } else {
    const auto& Lower = CollationTableOf(Locale).Lower;
    MapInPlace(S, Length, [&Lower](unsigned char C) { return Lower[C]; });
  }
}

int CompareTextShortThroughLocale(std::string_view S1, std::string_view S2) {
  // Bytes past kShortStringMax do not count, so texts that differ only there are equal.
  S1 = S1.substr(0, kShortStringMax);
  S2 = S2.substr(0, kShortStringMax);
  // The same bytes collate equal in every locale.
  if (S1 == S2) return 0;
  // Only case is ignored here; when a table is used, accent weights still tell characters apart.
  return CompareLocaleText(kLocaleUserDefault, kNormIgnoreCase, S1, S2);
}

bool IsInstalledLocale(std::uint32_t LocaleID) { return FindLocaleInfo(LocaleID) != nullptr; }

}  // namespace orvane
