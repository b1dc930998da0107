// Pattern matching of texts: the SQL LIKE operator (PCharLike) and the simpler
// wildcard matcher of short texts (MatchWildcard).
//
// Both work in time proportional to the text length times the pattern length
// at worst, whatever the number of wildcards: only the last open "any run"
// wildcard is ever returned to, which is enough for patterns made of literal
// characters, one-character and any-run wildcards.
//
// Texts and patterns are null-terminated: a string_view is read up to its end
// or its first zero byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

// Drops the first character of P: with a locale whose code page has
// double-byte characters a lead byte and its trail byte count as one
// character (a lead byte before the terminator moves to the terminator only).
// At the terminator P does not move.
void NextChar(std::uint32_t Locale, std::string_view& P);

// Compares the first characters of T and P (an empty view is the terminator)
// by LocaleCompareChar; when they are equal, a locale is given and T's
// character is a lead byte, the trail bytes decide as well (both missing: 0,
// only T's: -1, only P's: 1).  Case counts.
int LikeCompareChar(std::uint32_t Locale, std::string_view T, std::string_view P);

// SQL LIKE: "%" matches any run of characters (also none), "_" exactly one
// character; Escape (0 = none) makes the next pattern character literal, and
// an escape at the very end of the pattern never matches.  Characters compare
// by LikeCompareChar, so case counts: a case-insensitive match needs
// upper-cased inputs.  Trailing "%"s match the empty rest of a text.
bool PCharLike(std::uint32_t Locale, std::string_view Text, std::string_view Pattern,
               char Escape = 0);

// Wildcard matching of short texts (both cut at 255 characters).  Plain mode:
// "*" matches any run, there is no one-character wildcard ("?" is a literal).
// SqlMode: "%" any run, "_" one character.  When Escape is one character and
// a pattern position holds it followed by another character, that character
// is literal (an escape as the pattern's last character is itself literal).  Characters compare under the user's
// default locale (accents count), ignoring case unless CaseSensitive.
bool MatchWildcard(std::string_view Text, std::string_view Pattern, bool SqlMode,
                   std::string_view Escape, bool CaseSensitive);

}  // namespace orvane
