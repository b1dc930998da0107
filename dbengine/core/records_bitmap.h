// TRecordsBitmap: a set of record numbers of one table, one bit per record,
// record numbers counted from 1.  Filters and searches build such sets from
// indexes, combine them with And, Or and Invert and walk them both ways.
//
// Layout: 64-bit words; record N (N >= 1) is bit (N - 1) mod 64 of word
// (N - 1) div 64, bit 0 being the least significant bit.
//
// Contract:
// - A new set covers 0 records and owns no buffer.
// - SetSize(Count) covers records 1..Count.  Growing adds cleared records;
//   shrinking clears the records above Count.  The buffer only grows.
// - Invariant of every operation: the bits above RecordCount, in the last word
//   and in any further words the buffer holds, are 0.
// - GetBit answers false outside 1..RecordCount; SetBit and ClearBit outside it
//   throw std::out_of_range and change nothing.
// - FindNext/FindPrior move RecNo to the Count-th set record above/below it
//   (Count 0 acts as 1) and answer true, or answer false and leave RecNo
//   unchanged.  FindNext from 0 starts at record 1; FindPrior accepts a RecNo
//   up to RecordCount + 1 (and clamps larger ones to it).
// - AndBitmap/OrBitmap combine with another set record by record; records the
//   other set does not cover count as cleared there.  Bits of the other set
//   above this set's RecordCount are not taken over.
// - Assign copies size and bits.
// - Searches, Count and ClearAll start at the lowest word that may hold a set
//   bit (LowestWord): every word below it is 0.  SetBit lowers it, ClearBit
//   raises it past a word it empties, so that a set whose records come and go
//   at its top is searched near its top only.
// Not thread-safe: a set belongs to its owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class TRecordsBitmap {
 public:
  using TWord = std::uint64_t;
  static constexpr std::int32_t kWordBits = 64;

  TRecordsBitmap() = default;

  std::int32_t RecordCount() const { return RecordCount_; }
  // RecordCount rounded up to whole words.
  std::int64_t RoundedCount() const { return RoundedCount_; }
  // Meaningful bits of the last word; 0 when the last word is full.
  std::int32_t LastWordBits() const { return LastWordBits_; }
  std::int32_t WordCount() const { return WordCount_; }
  // Bytes held by the buffer (never less than WordCount words).
  std::size_t BufferSize() const { return Bits_.size() * sizeof(TWord); }
  const TWord* Bits() const { return Bits_.data(); }
  // Every word below this index is 0 (kNoSetWord when none need be looked at).
  std::int32_t LowestWord() const { return LowestWord_; }
  static constexpr std::int32_t kNoSetWord = 0x7FFFFFFF;

  // Grows the buffer to at least Bytes (whole words, new words cleared); never
  // shrinks it, except that 0 frees it when no word is in use.
  void SetBufferSize(std::size_t Bytes);
  // Negative counts throw std::invalid_argument.
  void SetSize(std::int32_t Count);

  bool GetBit(std::int32_t RecNo) const {
    if (RecNo < 1 || RecNo > RecordCount_) return false;
    const auto bit = static_cast<std::int64_t>(RecNo) - 1;
    return (Bits_[static_cast<std::size_t>(bit / kWordBits)] >> (bit % kWordBits)) & 1U;
  }
  void SetBit(std::int32_t RecNo);
  void ClearBit(std::int32_t RecNo);

  // Number of set records.
  std::int64_t Count() const;
  // Number of set records among From..To (clamped to 1..RecordCount; 0 when
  // the span is empty): whole words counted at once.
  std::int64_t CountBetween(std::int32_t From, std::int32_t To) const;
  bool FindNext(std::int32_t& RecNo, std::int32_t Count = 1) const;
  bool FindPrior(std::int32_t& RecNo, std::int32_t Count = 1) const;

  void AndBitmap(const TRecordsBitmap& Other);
  void OrBitmap(const TRecordsBitmap& Other);
  void Invert();
  void ClearAll();
  void SetAll();
  void Assign(const TRecordsBitmap& Source);

 private:
  // The mask of meaningful bits of the last word in use.
  TWord LastWordMask() const;
  void CheckRecNo(std::int32_t RecNo) const;

  std::vector<TWord> Bits_;
  std::int32_t RecordCount_ = 0;
  std::int64_t RoundedCount_ = 0;
  std::int32_t LastWordBits_ = 0;
  std::int32_t WordCount_ = 0;
  std::int32_t LowestWord_ = kNoSetWord;
};

}  // namespace orvane
