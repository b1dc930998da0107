// Pattern matching of texts: the SQL LIKE operator (TLikePattern, PCharLike)
// and the simpler wildcard matcher of short texts (MatchWildcard).
//
// A LIKE pattern is compiled once (TLikePattern) and then matches each text in
// one pass; MatchWildcard works in time proportional to the text length times
// the pattern length at worst, whatever the number of wildcards: only the last
// open "any run" wildcard is ever returned to.
//
// Texts and patterns are null-terminated: a string_view is read up to its end
// or its first zero byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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
//
// The pattern is compiled once into its runs between "%"s, each a list of
// character keys (CharCollationKey; a lead byte with its trail byte one key)
// and "_"s.  Matching reads the text once, from left to right: the first run
// must begin the text and the last end it, and each run between finds its
// first place after the one before.  It costs steps in proportion to the text
// plus the pattern, holding no more memory than the pattern's runs take;
// only a run that holds "_" between other characters is tried at each place
// of the text in turn (text times run at worst).  A text shorter than the
// characters the pattern needs is refused without a step.
class TLikePattern {
 public:
  TLikePattern(std::uint32_t Locale, std::string_view Pattern, char Escape = 0);

  // True when Text matches.  Steps, when given, receives the characters
  // compared, the measure of the matching's cost.
  bool Matches(std::string_view Text, std::uint64_t* Steps = nullptr) const;

  std::uint32_t Locale() const { return Locale_; }
  char Escape() const { return Escape_; }
  // The patterns compiled in this process so far (every thread's).
  static std::uint64_t CompiledCount();

 private:
  struct TRun {
    std::uint32_t First = 0;  // its keys in Keys_
    std::uint32_t Count = 0;
    // A run between two "%"s: its leading and trailing "_"s, kept apart from
    // its core; Gapped when the core still holds a "_", else Failure_ holds
    // the core's border table from First + Lead on.
    std::uint32_t Lead = 0;
    std::uint32_t Trail = 0;
    bool Gapped = false;
  };
  class TRunSearch;
  class TTextReader;

  std::uint64_t KeyOf(unsigned char Lead, int Trail) const;

  std::uint32_t Locale_ = 0;
  char Escape_ = 0;
  bool NeverMatches_ = false;  // an escape ends the pattern
  bool HasAnyRun_ = false;     // Runs_ hold the first and the last run at least
  std::uint64_t MinChars_ = 0;
  std::array<std::uint32_t, 256> CharKeys_{};
  std::array<bool, 256> LeadBytes_{};
  std::vector<std::uint64_t> Keys_;
  std::vector<std::uint32_t> Failure_;
  std::vector<TRun> Runs_;
};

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
