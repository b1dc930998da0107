// The keys of an index tree by record slot, for a verification that checks
// each record's key against its index without a descent per record.
//
// Contract:
// - Load walks the leaves of Cursor's current index (from its leftmost leaf
//   along the leaf chain, through at most as many pages as the index file
//   holds) and keeps each entry's key under its record slot.  It answers
//   false when the index file holds more pages than its cache could (the
//   keys are kept in memory as the cache would keep the pages): the caller
//   then looks each key up in the tree.  It answers true with Sound false
//   when the walk meets what a sound tree never holds: a loop, an inner page
//   among the leaves, a slot outside 1..Slots or one slot twice.
// - Holds answers whether the kept entry of Slot is Key (CompareKeys).
// - When Sound, the tree holds exactly the records of a table whose every
//   live record's key Holds, if Entries equals the live record count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class TTableCursor;

class TIndexKeysBySlot {
 public:
  bool Load(TTableCursor& Cursor, std::int32_t Slots);
  bool Sound() const { return Sound_; }
  std::int64_t Entries() const { return Entries_; }
  bool Holds(TTableCursor& Cursor, const std::uint8_t* Key, std::int32_t Slot) const;

 private:
  bool Sound_ = true;
  std::int64_t Entries_ = 0;
  std::uint16_t Length_ = 0;
  // Entry number + 1 by slot (0: none), and the keys by entry number.
  std::vector<std::uint32_t> EntryOf_;
  std::vector<std::uint8_t> Keys_;
};

}  // namespace orvane
