#include "dbengine/core/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace orvane {

namespace {

using TWord = TRecordsBitmap::TWord;

// Index (0..63) of the Nth (1-based) set bit of Word counted from bit 0; the
// caller guarantees popcount(Word) >= N.
int NthSetBitUp(TWord Word, int N) {
  for (int I = 1; I < N; ++I) Word &= Word - 1;  // drop the lowest set bit
  return std::countr_zero(Word);
}

// Index of the Nth set bit counted down from bit 63.
int NthSetBitDown(TWord Word, int N) {
  for (int I = 1; I < N; ++I) Word &= ~(TWord{1} << (63 - std::countl_zero(Word)));
  return 63 - std::countl_zero(Word);
}

// The Wanted-th set bit from bit 0 of Word, the masked word at WordIndex,
// on through the words after it: RecNo becomes its record.  Out of line, so
// that the search for the next record alone stays a leaf.
[[gnu::noinline]] bool FindNthSetUp(const TWord* Words, std::int32_t WordCount, std::int64_t WordIndex, TWord Word,
                                    std::int64_t Wanted, std::int32_t& RecNo) {
  for (;;) {
    // Empty words, most of a sparse set, cost no count.
    const int Set = Word == 0 ? 0 : std::popcount(Word);
    if (Set >= Wanted) {
      const std::int64_t Bit = WordIndex * TRecordsBitmap::kWordBits + NthSetBitUp(Word, static_cast<int>(Wanted));
      RecNo = static_cast<std::int32_t>(Bit + 1);
      return true;
    }
    Wanted -= Set;
    if (++WordIndex >= WordCount) return false;
    Word = Words[WordIndex];
  }
}

// The highest index at or below From and at or above Floor whose word is not
// 0, or -1 when there is none.  Empty words, most of a sparse set, are passed
// over eight at a time.
std::int64_t NonEmptyWordAtOrBelow(const TWord* Words, std::int64_t From, std::int64_t Floor) {
  constexpr std::int64_t kBlock = 8;
  // A block is looked at while it lies wholly at or above Floor.
  for (const std::int64_t blockLimit = Floor + (kBlock - 1); From >= blockLimit; From -= kBlock) {
    const TWord* block = Words + (From - (kBlock - 1));
    TWord any = 0;
    for (std::int64_t I = 0; I < kBlock; ++I) any |= block[I];
    if (any != 0) break;
  }
  while (From >= Floor && Words[From] == 0) --From;
  return From >= Floor ? From : -1;
}

// Kept out of line, so that the checks of SetBit and ClearBit stay small
// enough to be inlined.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseRecNoOutside(std::int32_t RecNo, std::int32_t RecordCount) {
  throw std::out_of_range("record number " + std::to_string(RecNo) + " outside 1.." +
                          std::to_string(RecordCount));
}

}  // namespace

void TRecordsBitmap::SetBufferSize(std::size_t Bytes) {
  const std::size_t Words = (Bytes + sizeof(TWord) - 1) / sizeof(TWord);
  if (Words == 0 && WordCount_ == 0) {
    std::vector<TWord>().swap(Bits_);
    return;
  }
  if (Words > Bits_.size()) Bits_.resize(Words, 0);
}

TWord TRecordsBitmap::LastWordMask() const {
  return LastWordBits_ == 0 ? ~TWord{0} : (TWord{1} << LastWordBits_) - 1;
}

void TRecordsBitmap::SetSize(std::int32_t Count) {
  if (Count < 0) throw std::invalid_argument("record count must not be negative");
  if (Count == RecordCount_) return;
  const std::int32_t OldWordCount = WordCount_;
  RecordCount_ = Count;
  LastWordBits_ = static_cast<std::int32_t>(Count % kWordBits);
  const std::int64_t Records = Count;  // 64-bit: rounding up may pass INT32_MAX
  RoundedCount_ = LastWordBits_ == 0 ? Records : (Records / kWordBits) * kWordBits + kWordBits;
  const auto NewWordCount = static_cast<std::int32_t>(RoundedCount_ / kWordBits);
  SetBufferSize(static_cast<std::size_t>(NewWordCount) * sizeof(TWord));
  WordCount_ = NewWordCount;
  if (NewWordCount < OldWordCount || (NewWordCount == OldWordCount && NewWordCount > 0)) {
    // Shrinking: clear the records above the new count, keep the buffer.
    std::fill(Bits_.begin() + NewWordCount, Bits_.begin() + OldWordCount, TWord{0});
    if (NewWordCount > 0) Bits_[NewWordCount - 1] &= LastWordMask();
  }
}

inline void TRecordsBitmap::CheckRecNo(std::int32_t RecNo) const {
  if (RecNo < 1 || RecNo > RecordCount_) RaiseRecNoOutside(RecNo, RecordCount_);
}

void TRecordsBitmap::SetBit(std::int32_t RecNo) {
  CheckRecNo(RecNo);
  const auto Bit = static_cast<std::int64_t>(RecNo) - 1;
  const auto Word = static_cast<std::int32_t>(Bit / kWordBits);
  Bits_[static_cast<std::size_t>(Word)] |= TWord{1} << (Bit % kWordBits);
  LowestWord_ = std::min(LowestWord_, Word);
}

void TRecordsBitmap::ClearBit(std::int32_t RecNo) {
  CheckRecNo(RecNo);
  const auto Bit = static_cast<std::int64_t>(RecNo) - 1;
  const auto Word = static_cast<std::int32_t>(Bit / kWordBits);
  TWord& Bits = Bits_[static_cast<std::size_t>(Word)];
  Bits &= ~(TWord{1} << (Bit % kWordBits));
  if (Bits == 0 && Word == LowestWord_) LowestWord_ = Word + 1;
}

namespace {

std::int64_t CountWords(const TRecordsBitmap::TWord* Words, std::int32_t WordCount) {
  std::int64_t Total = 0;
  for (std::int32_t I = 0; I < WordCount; ++I) Total += std::popcount(Words[I]);
  return Total;
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the processor's population count instruction, which the
// baseline instruction set lacks (a library call per word otherwise).
__attribute__((target("popcnt"))) std::int64_t CountWordsPopcnt(const TRecordsBitmap::TWord* Words,
                                                                std::int32_t WordCount) {
  std::int64_t Total = 0;
  for (std::int32_t I = 0; I < WordCount; ++I) Total += __builtin_popcountll(Words[I]);
  return Total;
}

bool HasPopcnt() {
  static const bool Has = __builtin_cpu_supports("popcnt");
  return Has;
}
#endif

}  // namespace

std::int64_t TRecordsBitmap::Count() const {
  const std::int32_t From = std::min(LowestWord_, WordCount_);
#if defined(__x86_64__) || defined(__i386__)
  if (HasPopcnt()) return CountWordsPopcnt(Bits_.data() + From, WordCount_ - From);
#endif
  return CountWords(Bits_.data() + From, WordCount_ - From);
}

std::int64_t TRecordsBitmap::CountBetween(std::int32_t From, std::int32_t To) const {
  const std::int64_t first = std::max<std::int64_t>(From, 1) - 1;
  const std::int64_t last = std::min<std::int64_t>(To, RecordCount_) - 1;
  if (first > last) return 0;
  const std::int64_t firstWord = first / kWordBits;
  const std::int64_t lastWord = last / kWordBits;
  const TWord low = ~TWord{0} << (first % kWordBits);
  const TWord high = ~TWord{0} >> (kWordBits - 1 - last % kWordBits);
  if (firstWord == lastWord) return std::popcount(Bits_[firstWord] & low & high);
  std::int64_t total = std::popcount(Bits_[firstWord] & low) + std::popcount(Bits_[lastWord] & high);
  const auto inner = static_cast<std::int32_t>(lastWord - firstWord - 1);
#if defined(__x86_64__) || defined(__i386__)
  if (HasPopcnt()) return total + CountWordsPopcnt(Bits_.data() + firstWord + 1, inner);
#endif
  return total + CountWords(Bits_.data() + firstWord + 1, inner);
}

bool TRecordsBitmap::FindNext(std::int32_t& RecNo, std::int32_t Count) const {
  std::int64_t Wanted = Count < 1 ? 1 : Count;
  // Bit index of the first candidate, record RecNo + 1.
  const std::int64_t First = std::max<std::int64_t>({RecNo, 0, static_cast<std::int64_t>(LowestWord_) * kWordBits});
  if (First >= RecordCount_) return false;
  std::int64_t WordIndex = First / kWordBits;
  // The first word loses the bits below the candidate.
  TWord Word = Bits_[WordIndex] & (~TWord{0} << (First % kWordBits));
  if (Wanted == 1) {
    // The next record alone, the walks' step: the lowest bit of the first
    // word that has one, without counting.
    while (Word == 0) {
      if (++WordIndex >= WordCount_) return false;
      Word = Bits_[WordIndex];
    }
    RecNo = static_cast<std::int32_t>(WordIndex * kWordBits + std::countr_zero(Word) + 1);
    return true;
  }
  return FindNthSetUp(Bits_.data(), WordCount_, WordIndex, Word, Wanted, RecNo);
}

bool TRecordsBitmap::FindPrior(std::int32_t& RecNo, std::int32_t Count) const {
  std::int64_t Wanted = Count < 1 ? 1 : Count;
  // Record RecNo - 1 is the first candidate; bit index RecNo - 2.
  const std::int64_t Last = std::min<std::int64_t>(static_cast<std::int64_t>(RecNo) - 2,
                                                   static_cast<std::int64_t>(RecordCount_) - 1);
  if (Last < 0) return false;
  std::int64_t WordIndex = Last / kWordBits;
  if (WordIndex < LowestWord_) return false;
  const int TopBit = static_cast<int>(Last % kWordBits);
  TWord Word = Bits_[WordIndex] & (TopBit == 63 ? ~TWord{0} : (TWord{1} << (TopBit + 1)) - 1);
  for (;;) {
    // As in FindNext: no count for the prior record of a word or for an
    // empty word.
    if (Wanted == 1 && Word != 0) {
      RecNo = static_cast<std::int32_t>(WordIndex * kWordBits + (kWordBits - 1 - std::countl_zero(Word)) + 1);
      return true;
    }
    const int Set = Word == 0 ? 0 : std::popcount(Word);
    if (Set >= Wanted) {
      const std::int64_t Bit = WordIndex * kWordBits + NthSetBitDown(Word, static_cast<int>(Wanted));
      RecNo = static_cast<std::int32_t>(Bit + 1);
      return true;
    }
    Wanted -= Set;
    WordIndex = NonEmptyWordAtOrBelow(Bits_.data(), WordIndex - 1, LowestWord_);
    if (WordIndex < 0) return false;
    Word = Bits_[WordIndex];
  }
}

void TRecordsBitmap::AndBitmap(const TRecordsBitmap& Other) {
  const std::int32_t Shared = std::min(WordCount_, Other.WordCount_);
  for (std::int32_t I = 0; I < Shared; ++I) Bits_[I] &= Other.Bits_[I];
  for (std::int32_t I = Shared; I < WordCount_; ++I) Bits_[I] = 0;
}

void TRecordsBitmap::OrBitmap(const TRecordsBitmap& Other) {
  const std::int32_t Shared = std::min(WordCount_, Other.WordCount_);
  for (std::int32_t I = 0; I < Shared; ++I) Bits_[I] |= Other.Bits_[I];
  if (Shared == WordCount_ && WordCount_ > 0) Bits_[WordCount_ - 1] &= LastWordMask();
  LowestWord_ = std::min(LowestWord_, Other.LowestWord_);
}

void TRecordsBitmap::Invert() {
  for (std::int32_t I = 0; I < WordCount_; ++I) Bits_[I] = ~Bits_[I];
  if (WordCount_ > 0) Bits_[WordCount_ - 1] &= LastWordMask();
  LowestWord_ = 0;
}

void TRecordsBitmap::ClearAll() {
  if (LowestWord_ < WordCount_) std::fill(Bits_.begin() + LowestWord_, Bits_.begin() + WordCount_, TWord{0});
  LowestWord_ = kNoSetWord;
}

void TRecordsBitmap::SetAll() {
  std::fill(Bits_.begin(), Bits_.begin() + WordCount_, ~TWord{0});
  if (WordCount_ > 0) Bits_[WordCount_ - 1] &= LastWordMask();
  LowestWord_ = 0;
}

void TRecordsBitmap::Assign(const TRecordsBitmap& Source) {
  if (&Source == this) return;
  SetSize(Source.RecordCount_);
  std::copy(Source.Bits_.begin(), Source.Bits_.begin() + WordCount_, Bits_.begin());
  LowestWord_ = Source.LowestWord_;
}

}  // namespace orvane
