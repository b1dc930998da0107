// Text-index words: the splitting of a column's text into words by a table's
// space and include character sets, the defaults a new text index gets, and
// the two optional filter hooks.
//
// Contract of SplitTextIntoWords (Words is cleared first; only the first
// Length characters of Text count, and never more than Text holds):
// - A space character ends the current word, except "*" when AllowWildcards
//   is set (a trailing "*" then marks a prefix search).
// - Any other character joins the word when it is an include character (or
//   "*" with AllowWildcards) and the word holds fewer than 60 characters;
//   otherwise it is dropped without ending the word.
// - A finished, non-empty word that the token filter accepts enters Words,
//   whose order and equality are those of its locale (without regard to case,
//   so an entry keeps the spelling added first).  Counting mode: an entry's
//   number counts the word's occurrences, stopping at 65,535.  Position mode:
//   the 0-based position of the first kept character of the first occurrence.
// - The filter hooks never make the split fail: a hook that throws counts as
//   no hook (the text unchanged, the word included).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "char_set.h"
#include "engine_hooks.h"
#include "locale_string_list.h"

namespace orvane {

inline constexpr std::size_t kMaxTextIndexWordLength = 60;
inline constexpr std::uint32_t kMaxWordOccurrences = 65535;

// A sorted word list whose entries each carry a 32-bit number.
class TTextIndexWords {
 public:
  std::uint32_t GetLocale() const { return List_.GetLocale(); }
  // Set the locale while the list is empty.
  void SetLocale(std::uint32_t LocaleID) { List_.SetLocale(LocaleID); }

  int Count() const { return List_.Count(); }
  const std::string& Strings(int Index) const { return List_.Strings(Index); }
  std::uint32_t Numbers(int Index) const { return Numbers_.at(static_cast<std::size_t>(Index)); }
  void SetNumber(int Index, std::uint32_t Value) { Numbers_.at(static_cast<std::size_t>(Index)) = Value; }
  const TLocaleStringList& List() const { return List_; }

  void Clear();
  // The position of Word, added with number 0 when no equal entry exists
  // (Added tells which).
  int Add(std::string_view Word, bool& Added);
  // The position of Word, or -1.
  int IndexOf(std::string_view Word) const { return List_.IndexOf(Word); }

 private:
  TLocaleStringList List_;
  std::vector<std::uint32_t> Numbers_;
};

void SplitTextIntoWords(const TEngineHooks& Hooks, std::string_view TableName,
                        std::string_view FieldName, bool AllowWildcards, bool CountOccurrences,
                        const TCharSet& IncludeChars, const TCharSet& SpaceChars,
                        TTextIndexWords& Words, std::size_t Length, std::string_view Text);

// "A", "AN", "AND", ... "WILL": the 22 stop words of a new text index.
const std::array<std::string_view, 22>& DefaultStopWords();
// Codes 1 to 32 and * + , - . / : ; < = > \ `
TCharSet DefaultSpaceChars();
// The codes 33 to 255 that may stand in a name: letters, digits, "_" and 128 to 254.
TCharSet DefaultIncludeChars();
// Adds the default stop words to StopWords and answers the default sets.
void GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars,
                               TCharSet& IncludeChars);

// The text to index: the text-index filter hook's replacement of the first
// Length characters of Text, or those characters themselves without a hook
// or when the hook throws.
std::string DoTextIndexFilter(const TEngineHooks& Hooks, std::string_view TableName,
                              std::string_view FieldName, std::size_t Length,
                              std::string_view Text);
// Whether Word enters the index: the token filter hook's decision (starting
// true); true without a hook or when the hook throws.
bool DoTextIndexTokenFilter(const TEngineHooks& Hooks, std::string_view TableName,
                            std::string_view FieldName, std::string_view Word);

}  // namespace orvane
