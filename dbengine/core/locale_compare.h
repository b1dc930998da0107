// How the engine compares texts and changes their case under a locale.
//
// A locale is a Windows-style locale identifier (LCID) or 0.  Locale 0 is the
// "ANSI Standard" order: texts compare as unsigned bytes and change case by the
// plain ASCII mapping.  Any other locale compares through its collation table
// (collation_tables.h); identifiers the engine does not know use the Western
// table.
//
// Comparison under a table: each character gets a weight made of its primary
// rank, then its accent rank (unless NORM_IGNORENONSPACE), then its case rank
// (unless NORM_IGNORECASE, lower case before upper case).  Texts compare
// character by character by these weights; the first differing weight
// decides, and a text that is a prefix of the other sorts first.  Because the
// decision always falls at the first differing character, comparing the first
// N characters agrees with comparing the whole texts whenever they differ
// within those N characters, so partial keys and prefix searches see the same
// order as whole keys.  Texts whose weights are all equal compare equal (0),
// for example "a" and "á" when accents are ignored.
//
// Texts are null-terminated: a string_view is read up to its end or its first
// zero byte, whichever comes first, and a comparison reads neither text past
// the first character where they differ or one ends (a few thousand bytes at
// most for locale 0, which reads in steps), so a short text compared with a
// huge one costs what the short one does.  Results are -1, 0 or 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/collation_tables.h"

namespace orvane {

// Comparison flags (the values of the platform's compare flags).
inline constexpr std::uint32_t kNormIgnoreCase = 0x0001;
inline constexpr std::uint32_t kNormIgnoreNonSpace = 0x0002;
inline constexpr std::uint32_t kSortStringSort = 0x1000;
// The flags of every locale comparison of texts and keys.
inline constexpr std::uint32_t kLocaleCompareFlags = kSortStringSort | kNormIgnoreNonSpace;

// Compares whole texts under Locale with Flags (symbols always sort as
// symbols before digits and letters, so kSortStringSort changes nothing).
// Locale 0 compares bytes, upper-cased in ASCII first with kNormIgnoreCase.
int CompareLocaleText(std::uint32_t Locale, std::uint32_t Flags, std::string_view S1,
                      std::string_view S2);

// The engine's text comparison: under a locale with kLocaleCompareFlags (plus
// kNormIgnoreCase when IgnoreCase), over the first Length characters of each
// text, or the whole texts when Length is 0.  A text shorter than Length ends
// at its terminator, which sorts below every character.
int LocaleCompareStr(std::uint32_t Locale, std::string_view S1, std::string_view S2,
                     bool IgnoreCase, std::uint16_t Length = 0);

// Two characters as one-character texts (case counts, accents do not); byte
// comparison for locale 0.  CompareLocaleChars is the same routine.
int LocaleCompareChar(std::uint32_t Locale, char C1, char C2);
int CompareLocaleChars(std::uint32_t Locale, char C1, char C2);
// A character's key under LocaleCompareChar: two characters (never the
// terminator) compare equal exactly when their keys are equal.
std::uint32_t CharCollationKey(std::uint32_t Locale, char C);

// Case mapping in place; locale 0 maps ASCII letters only.
void LocaleUpperCase(std::uint32_t Locale, std::string& S);
void LocaleLowerCase(std::uint32_t Locale, std::string& S);
// The same on a null-terminated buffer (a record's value buffer).
void LocaleUpperCase(std::uint32_t Locale, char* S);
void LocaleLowerCase(std::uint32_t Locale, char* S);
char LocaleUpperChar(std::uint32_t Locale, char C);
char LocaleLowerChar(std::uint32_t Locale, char C);

// Case-insensitive comparison of short texts (cut at 255 characters) under
// the user's default locale, kLocaleUserDefault (Polish): accents count.
// Texts of the same bytes are equal without a call: name look-ups mostly
// meet the name as it was written.
int CompareTextShortThroughLocale(std::string_view S1, std::string_view S2);
inline int AnsiCompareTextShort(std::string_view S1, std::string_view S2) {
  return S1 == S2 ? 0 : CompareTextShortThroughLocale(S1, S2);
}

// Locale identifiers.
constexpr std::uint32_t MakeLong32(std::uint16_t Low, std::uint16_t High) {
  return (static_cast<std::uint32_t>(High) << 16) | Low;
}
constexpr std::uint16_t MakeLangId(std::uint8_t Primary, std::uint8_t Sub) {
  return static_cast<std::uint16_t>((static_cast<std::uint16_t>(Sub) << 10) | Primary);
}
constexpr std::uint16_t PrimaryLangId(std::uint16_t LangId) { return LangId & 0x3FF; }
constexpr std::uint16_t SubLangId(std::uint16_t LangId) { return (LangId >> 10) & 0x3F; }
// True for the locales of the built-in locale table.
bool IsInstalledLocale(std::uint32_t LocaleID);

}  // namespace orvane
