// TEXTSEARCH through the full-text index (contract in filtered_cursor.h).
//
// Each usable search word is one key range of the text index: an exact word
// covers the keys of that field and word (any RecordID), a word ending in
// "*" the keys whose word starts with the rest.  The exact words' ranges are
// intersected by RecordID, seeking rather than reading every key; each
// prefix's records are then ANDed in.  A word is usable
// when, without a trailing "*", it is not empty and not a stop word: the
// same words the record-by-record search tests, so both answer alike.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/text_key_walk.h"

namespace orvane {
namespace {

constexpr std::uint16_t kTextKeyWordEnd = kTextKeyRecordIDOffset;
constexpr std::size_t kTextKeyWordSize = 61;
// Searches started again after another process dropped the cache.
constexpr int kSearchAttempts = 16;

// One usable search word: its key range in the text index.
struct TWordRange {
  TKeyBuffer Lower{};
  TKeyBuffer Upper{};
  std::uint16_t UpperLength = 0;
};

// Sets in Bits the slots whose keys lie in every exact word's range.  Each
// range ascends by RecordID, so the walks leapfrog: the one behind seeks the
// RecordID the others stand on, and a RecordID all of them reach is a match.
// Walks holds the walks (for the caller to forget them when the cache goes).
void IntersectWords(TTableCursor& Cursor, const std::vector<TWordRange>& Words,
                    std::vector<TTextKeyWalk>& Walks, TRecordsBitmap& Bits) {
  for (const TWordRange& word : Words) {
    Walks.emplace_back(Cursor, word.Lower.data(), word.Upper.data(), word.UpperLength);
    if (Walks.back().AtEnd()) return;
  }
  if (Walks.size() == 1) {
    Walks.front().MarkRest(Bits);
    return;
  }
  const std::int32_t slots = Bits.RecordCount();
  std::uint32_t target = Walks.front().RecordKey();
  std::size_t agreed = 1;
  for (std::size_t i = 1;; i = (i + 1) % Walks.size()) {
    TTextKeyWalk& walk = Walks[i];
    walk.SeekRecordKey(target);
    if (walk.AtEnd()) return;
    if (walk.RecordKey() != target) {
      target = walk.RecordKey();
      agreed = 1;
    } else if (++agreed == Walks.size()) {
      const std::int32_t slot = walk.RecNo();
      if (slot >= 1 && slot <= slots) Bits.SetBit(slot);
      walk.Next();
      if (walk.AtEnd()) return;
      target = walk.RecordKey();
      agreed = 1;
    }
  }
}

// The exact words' records, ANDed with the records of every prefix's range.
void SearchWords(TTableCursor& Cursor, const std::vector<TWordRange>& Exact,
                 const std::vector<TWordRange>& Prefixes, std::vector<TTextKeyWalk>& Walks,
                 TRecordsBitmap& Bits) {
  const std::int32_t slots = Bits.RecordCount();
  Bits.ClearAll();
  if (!Exact.empty()) {
    IntersectWords(Cursor, Exact, Walks, Bits);
    // Their pins go before the next page read.
    Walks.clear();
    if (Prefixes.empty() || Bits.Count() == 0) return;
  }
  TRecordsBitmap found;
  for (std::size_t i = 0; i < Prefixes.size(); ++i) {
    const TWordRange& prefix = Prefixes[i];
    const bool first = Exact.empty() && i == 0;
    TRecordsBitmap& marks = first ? Bits : found;
    if (!first) {
      found.SetSize(0);
      found.SetSize(slots);
    }
    TTextKeyWalk(Cursor, prefix.Lower.data(), prefix.Upper.data(), prefix.UpperLength).MarkRest(marks);
    if (!first) Bits.AndBitmap(found);
  }
}

}  // namespace

bool TFilteredCursor::TextSearchBitmap(TRecordsBitmap& Bits, int FieldNo,
                                       std::string_view FieldName, std::string_view SearchText) {
  Bits.ClearAll();
  TTextIndexWords words;
  ExtractWords(FieldName, SearchText, words, true, true);
  const TLocaleStringList& stopWords = GetTextIndexStopWords();
  TIndexKeeper keep(*this);
  SetCurrentIndex(kTextIndexNumber);
  std::vector<TWordRange> exact;
  std::vector<TWordRange> prefixes;
  for (int i = 0; i < words.Count(); ++i) {
    std::string word = words.Strings(i);
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) word.pop_back();
    if (word.empty() || stopWords.IndexOf(word) >= 0) continue;
    TWordRange& range = (prefix ? prefixes : exact).emplace_back();
    const auto field = static_cast<std::int16_t>(FieldNo);
    BuildTextKey(field, word, 0, range.Lower.data());
    std::memset(range.Lower.data() + kTextKeyWordEnd, 0, kTextIndexKeyLength - kTextKeyWordEnd);
    BuildTextKey(field, word, 0, range.Upper.data());
    // An exact word compares over the whole word part, a prefix over its
    // own characters.
    const auto wordLength = static_cast<std::uint16_t>(std::min(word.size(), kTextKeyWordSize));
    range.UpperLength = prefix ? static_cast<std::uint16_t>(kTextKeyHeadBytes + wordLength) : kTextKeyWordEnd;
  }
  if (exact.empty() && prefixes.empty()) return false;
  for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
    std::vector<TTextKeyWalk> walks;
    walks.reserve(exact.size());
    try {
      SearchWords(*this, exact, prefixes, walks, Bits);
      return true;
    } catch (const TTextCacheDropped&) {
      // The cache went with the pins: nothing is released.
      for (TTextKeyWalk& walk : walks) walk.Forget();
    }
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

bool TFilteredCursor::TextIndexAnswers(const TTextSearchCondition& Condition) {
  const int field = TableFieldOf(*Condition.Column);
  return field > 0 && FieldInTextIndex(field);
}

std::uint8_t TFilteredCursor::GradeTextSearch(TExpToken& Node,
                                              const TTextSearchCondition& Condition,
                                              bool Estimates) {
  if (!Estimates) {
    Node.OptimizeLevel = 2;
    return 2;
  }
  SetCurrentIndex(kTextIndexNumber);
  std::int64_t count = 0;
  // As created the text index keeps no record counts, and no count is
  // estimated: its searches come first.
  if (!CurrentIndex().NoRecordCounts) {
    TRecordsBitmap bits;
    bits.SetSize(static_cast<std::int32_t>(GetRecordSlotCount()));
    TextSearchBitmap(bits, TableFieldOf(*Condition.Column), Condition.Column->Name,
                     Condition.Words);
    count = bits.Count();
  }
  Node.OptimizeLevel = 2;
  Node.OptimizeCount = static_cast<std::uint64_t>(count);
  Node.OptimizeCost = IndexCost(count);
  return 2;
}

void TFilteredCursor::TextSearchConditionBitmap(const TTextSearchCondition& Condition,
                                                TRecordsBitmap& Bits, bool Replace) {
  const std::int32_t slots = Bits.RecordCount();
  TRecordsBitmap& found = Replace ? Bits : WorkBits_;
  found.SetSize(0);
  found.SetSize(slots);
  const bool usable = TextSearchBitmap(found, TableFieldOf(*Condition.Column),
                                       Condition.Column->Name, Condition.Words);
  // Without a usable word every record is accepted.
  if (!usable) found.SetAll();
  if (Condition.Inverse) found.Invert();
  if (!Replace) Bits.AndBitmap(found);
  // Keys lead to live records only; anything else may still hold deleted slots.
  if (!usable || Condition.Inverse) AndLiveRecords(Bits);
}

}  // namespace orvane
