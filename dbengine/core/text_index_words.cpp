/*
 * Cuts a column's text into distinct words, each with a number, and supplies the default stop
 * words and character sets. SplitTextIntoWords gathers kept characters into a word, asks the token
 * filter about each finished one and stores the accepted ones in TTextIndexWords. It does not call
 * DoTextIndexFilter, so text that needs that hook must go through it beforehand.
 */
#include "text_index_words.h"

#include <algorithm>

#include "key_bytes.h"

namespace orvane {

void TTextIndexWords::Clear() {
  List_.Clear();
  Numbers_.clear();
}

// List_ and Numbers_ run in parallel, and a changed count is the sign of a new entry. The 0 goes
// in at the same index so later numbers move along with their words: with A and C numbered 5 and
// 9, adding B at index 1 gives 5, 0, 9.
int TTextIndexWords::Add(std::string_view Word, bool& Added) {
  const int Before = List_.Count();
  const int Index = List_.Add(Word);
  Added = List_.Count() != Before;
  if (Added) Numbers_.insert(Numbers_.begin() + Index, 0);
  return Index;
}

const std::array<std::string_view, 22>& DefaultStopWords() {
  static constexpr std::array<std::string_view, 22> Words = {
      "A",  "AN", "AND",  "BE",   "FOR", "HOW",  "IN",   "IS",    "IT",  "OF",  "ON",
      "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  return Words;
}

TCharSet DefaultSpaceChars() {
  TCharSet Set;
  // Code 0 is in neither default set, so a zero byte is dropped without ending the word.
  for (int Code = 1; Code <= 32; ++Code) Set.Include(static_cast<unsigned char>(Code));
  for (char Ch : std::string_view("*+,-./:;<=>\\`")) Set.Include(static_cast<unsigned char>(Ch));
  return Set;
}

TCharSet DefaultIncludeChars() {
  TCharSet Set;
  // The counter is an int because an unsigned char could never pass 255 to end the loop.
  for (int Code = 33; Code <= 255; ++Code)
    if (IsIdentChar(static_cast<char>(Code))) Set.Include(static_cast<unsigned char>(Code));
  return Set;
}

void GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars,
                               TCharSet& IncludeChars) {
  // Words already in StopWords stay, while both sets are overwritten.
  for (std::string_view Word : DefaultStopWords()) StopWords.Add(Word);
  SpaceChars = DefaultSpaceChars();
  IncludeChars = DefaultIncludeChars();
}

std::string DoTextIndexFilter(const TEngineHooks& Hooks, std::string_view TableName,
                              std::string_view FieldName, std::size_t Length,
                              std::string_view Text) {
  const std::string_view Source = Text.substr(0, std::min(Length, Text.size()));
  if (Hooks.OnTextIndexFilter) {
    // The hook edits a copy, so changes it made before throwing are lost with it.
    std::string Filtered(Source);
    try {
      Hooks.OnTextIndexFilter(TableName, FieldName, Filtered);
      return Filtered;
    } catch (...) {
      // A failing filter leaves the text as it is.
    }
  }
  return std::string(Source);
}

bool DoTextIndexTokenFilter(const TEngineHooks& Hooks, std::string_view TableName,
                            std::string_view FieldName, std::string_view Word) {
  if (!Hooks.OnTextIndexTokenFilter) return true;
  bool Include = true;
  try {
    Hooks.OnTextIndexTokenFilter(TableName, FieldName, Include, Word);
  } catch (...) {
    // Not Include, which the hook may have set to false before it threw.
    return true;
  }
  return Include;
}

void SplitTextIntoWords(const TEngineHooks& Hooks, std::string_view TableName,
                        std::string_view FieldName, bool AllowWildcards, bool CountOccurrences,
                        const TCharSet& IncludeChars, const TCharSet& SpaceChars,
                        TTextIndexWords& Words, std::size_t Length, std::string_view Text) {
  Words.Clear();
  const std::string_view Source = Text.substr(0, std::min(Length, Text.size()));
  std::string Word;
  Word.reserve(kMaxTextIndexWordLength);
  std::uint32_t Position = 0;

  auto FinishWord = [&] {
    if (Word.empty()) return;
    if (DoTextIndexTokenFilter(Hooks, TableName, FieldName, Word)) {
      bool Added = false;
      const int Index = Words.Add(Word, Added);
      // A new entry starts at 0, so its first count is 1; at 65,535 the minimum holds it there. In
      // position mode only a new entry is written, which keeps the first occurrence.
      if (CountOccurrences)
        Words.SetNumber(Index, std::min(Words.Numbers(Index) + 1, kMaxWordOccurrences));
      else if (Added)
        Words.SetNumber(Index, Position);
    }
    Word.clear();
    Position = 0;
  };

  for (std::size_t i = 0; i < Source.size(); ++i) {
    const auto Ch = static_cast<unsigned char>(Source[i]);
    const bool Wildcard = AllowWildcards && Ch == '*';
    // "*" is itself a default space character, so the wildcard exemption must be tested here:
    // "ab*" stays whole with wildcards and becomes "ab" without.
    if (SpaceChars.Contains(Ch) && !Wildcard) {
      FinishWord();
    } else if ((IncludeChars.Contains(Ch) || Wildcard) && Word.size() < kMaxTextIndexWordLength) {
      // An offset into the source, dropped characters included: if a leading quote mark is in
      // neither set, the word after it has position 1.
      if (Word.empty()) Position = static_cast<std::uint32_t>(i);
      Word.push_back(static_cast<char>(Ch));
    }
  }
  // A word that runs to the end of the text has no space character to finish it.
  FinishWord();
}

}  // namespace orvane
