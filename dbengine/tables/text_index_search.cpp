// TEXTSEARCH through the full-text index (contract in filtered_cursor.h).
//
// Each usable search word is one key range of the text index: an exact word
// covers the keys of that field and word (any RecordID), a word ending in
// "*" the keys whose word starts with the rest.  The records of the first
// word's range are ANDed with those of every further word.  A word is usable
// when, without a trailing "*", it is not empty and not a stop word: the
// same words the record-by-record search tests, so both answer alike.
#include <algorithm>
#include <cstring>
#include <string>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"

namespace orvane {
namespace {

constexpr std::uint16_t kTextKeyHead = 3;
constexpr std::uint16_t kTextKeyWordEnd = 64;
constexpr int kDescentAttempts = 16;

}  // namespace

void TFilteredCursor::MarkTextKeyRange(const std::uint8_t* Lower, const std::uint8_t* Upper,
                                       std::uint16_t UpperLength, TRecordsBitmap& Bits) {
  const std::uint16_t length = CurrentIndex().KeyLength;
  for (int attempt = 0; attempt < kDescentAttempts; ++attempt) {
    std::int32_t page = GetRootPage();
    if (page == 0) return;
    bool dropped = false;
    for (int depth = 0; depth < kPagePathLevels; ++depth) {
      TPage* raw = nullptr;
      if (!ReadIndexPage(page, raw)) {
        dropped = true;
        break;
      }
      TPageHold hold(*this, raw);
      if (hold->GetKeyCount() == 0) RaiseError(ORVANE_INDEXCORRUPT);
      const int below = PageCountBelow(*this, *hold, Lower, length);
      if (hold->IsLeaf()) {
        const std::int32_t leaf = page;
        hold.reset();
        TIndexTree(*this).MarkKeyRangeBits(leaf, below + 1, Upper, UpperLength, Bits);
        return;
      }
      // The last child whose first key lies below Lower holds the first key
      // not below it, or its successor does (the walk follows the leaves).
      page = hold->GetKeyPointer(std::max(below, 1));
    }
    if (!dropped) RaiseError(ORVANE_INDEXCORRUPT);
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

bool TFilteredCursor::TextSearchBitmap(TRecordsBitmap& Bits, int FieldNo,
                                       std::string_view FieldName, std::string_view SearchText) {
  const std::int32_t slots = Bits.RecordCount();
  Bits.ClearAll();
  TTextIndexWords words;
  ExtractWords(FieldName, SearchText, words, true, true);
  const TLocaleStringList& stopWords = GetTextIndexStopWords();
  TIndexKeeper keep(*this);
  SetCurrentIndex(kTextIndexNumber);
  bool usable = false;
  TRecordsBitmap found;
  TKeyBuffer lower{};
  TKeyBuffer upper{};
  for (int i = 0; i < words.Count(); ++i) {
    std::string word = words.Strings(i);
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) word.pop_back();
    if (word.empty() || stopWords.IndexOf(word) >= 0) continue;
    const auto field = static_cast<std::int16_t>(FieldNo);
    BuildTextKey(field, word, 0, lower.data());
    std::memset(lower.data() + kTextKeyWordEnd, 0, kTextIndexKeyLength - kTextKeyWordEnd);
    BuildTextKey(field, word, 0, upper.data());
    // An exact word compares over the whole word part, a prefix over its
    // own characters.
    const auto wordLength = static_cast<std::uint16_t>(std::min<std::size_t>(word.size(), 61));
    const std::uint16_t upperLength =
        prefix ? static_cast<std::uint16_t>(kTextKeyHead + wordLength) : kTextKeyWordEnd;
    found.SetSize(0);
    found.SetSize(slots);
    MarkTextKeyRange(lower.data(), upper.data(), upperLength, found);
    if (found.RecordCount() != slots) found.SetSize(slots);
    if (!usable) {
      Bits.Assign(found);
      usable = true;
    } else {
      Bits.AndBitmap(found);
    }
  }
  return usable;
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
