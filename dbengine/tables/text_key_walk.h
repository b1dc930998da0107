// TTextKeyWalk: a walk over one key range of the full-text index, leaf by
// leaf, for the searches through it (text_index_search.cpp).
//
// A text key is the field's head (3 bytes), the upper-cased word (61 bytes,
// zero-filled) and the RecordID in key bytes (4 bytes, so unsigned byte order
// is RecordID order); a leaf entry points at the record's slot.  Within one
// exact word's range the keys ascend by RecordID, so several words' ranges can
// be intersected by seeking forward in each instead of reading every key.
//
// Contract:
// - The cursor's current index is the text index while the walk lives; the
//   range runs from the first key not below Lower (over the whole key) while
//   keys do not compare above Upper over UpperLength bytes (the cursor's
//   CompareKeys).  Lower and Upper must outlive the walk.
// - The walk holds at most one pinned leaf, released when it ends or goes.
//   A page read that reports the cache dropped throws TTextCacheDropped:
//   then every pin a walk holds is gone with the cache, and the caller
//   calls Forget on each live walk before it starts again.
// - A damaged index (an empty or non-leaf page in the leaf chain, a descent
//   deeper than kPagePathLevels, a chain longer than the index file, keys of
//   another length) raises 8965.
// - SeekRecordKey moves forward only; it is for exact-word ranges, where the
//   RecordIDs ascend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TRecordsBitmap;

// Thrown by a walk whose page read found the cache dropped.
struct TTextCacheDropped {};

// Where a text key's parts lie.
inline constexpr std::uint16_t kTextKeyHeadBytes = 3;
inline constexpr std::uint16_t kTextKeyRecordIDOffset = 64;

class TTextKeyWalk {
 public:
  TTextKeyWalk(TTableCursor& Cursor, const std::uint8_t* Lower, const std::uint8_t* Upper,
               std::uint16_t UpperLength);
  ~TTextKeyWalk();
  TTextKeyWalk(TTextKeyWalk&& Other) noexcept;
  TTextKeyWalk(const TTextKeyWalk&) = delete;
  TTextKeyWalk& operator=(const TTextKeyWalk&) = delete;
  TTextKeyWalk& operator=(TTextKeyWalk&&) = delete;

  bool AtEnd() const { return Page_ == nullptr; }
  // The current key's RecordID bytes as one number (RecordID order).
  std::uint32_t RecordKey() const { return RecordKeyAt(Entry_); }
  // The slot the current key points at.
  std::int32_t RecNo() const;
  void Next();
  // Moves to the first key whose RecordKey is not below Target.
  void SeekRecordKey(std::uint32_t Target);
  // Sets the bit of every slot from the current key to the end of the range
  // (slots outside Bits are passed over); the walk ends.
  void MarkRest(TRecordsBitmap& Bits);
  // Drops the pinned leaf without releasing it (the cache that held it is gone).
  void Forget() { Page_ = nullptr; }

 private:
  // Positions on the first key not below Key.
  void Descend(const std::uint8_t* Key);
  // Takes the range's keys from entry Entry of the pinned leaf on, following
  // the chain while a leaf has no entry at or after Entry; ends the walk when
  // the range has no further key.
  void EnterLeaf(int Entry);
  void EnterNextLeaf();
  // The range's keys of the current leaf (Count entries) from Entry on.
  void SettleOnLeaf(int Entry, int Count);
  TPage* Read(std::int32_t Page);
  void Release();
  const std::uint8_t* EntryAt(int Entry) const {
    return First_ + static_cast<std::size_t>(Entry - 1) * Stride_;
  }
  std::uint32_t RecordKeyAt(int Entry) const {
    const std::uint8_t* p = EntryAt(Entry) + kTextKeyRecordIDOffset;
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
  }

  TTableCursor& Cursor_;
  const std::uint8_t* Lower_;
  const std::uint8_t* Upper_;
  std::uint16_t UpperLength_;
  std::int64_t ChainLimit_;
  TPage* Page_ = nullptr;
  const std::uint8_t* First_ = nullptr;
  std::size_t Stride_ = 0;
  int Entry_ = 0;
  // The last entry of this leaf inside the range.
  int Last_ = 0;
  // The range may go on in the next leaf.
  bool Continues_ = false;
  std::int64_t LeavesRead_ = 0;
};

}  // namespace orvane
