// The keys of an index tree by record slot (contract in table_verify_keys.h).
#include "dbengine/tables/table_verify_keys.h"

#include <cstring>

#include "dbengine/core/index_file.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/tables/index_leaf_walk.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/tables/units_on_disk.h"

namespace orvane {

// Packs the keys of an index into one byte array in the order the leaf walk meets them, and
// numbers them by record slot in a second array. Load builds both in one pass; Holds goes from
// slot to entry number to key bytes, so it relies on the length and arrays Load left.
bool TIndexKeysBySlot::Load(TTableCursor& Cursor, std::int32_t Slots) {
  TIndexFile& file = *Cursor.GetTable()->GetIndexFile();
  const std::int64_t pages = UnitsOnDisk(file);
  if (pages > static_cast<std::int64_t>(file.Capacity())) return false;
  Length_ = Cursor.CurrentIndex().KeyLength;
  // Slots count from 1, so element 0 stays unused; a negative Slots leaves just that element.
  EntryOf_.assign(static_cast<std::size_t>(std::max(Slots, 0)) + 1, 0);
  Keys_.clear();
  Sound_ = WalkIndexLeaves(Cursor, Cursor.GetRootPage(), [&](const TPage& Leaf) {
    if (!Leaf.IsLeaf()) return false;
    for (int entry = 1; entry <= Leaf.GetKeyCount(); ++entry) {
      const std::int32_t slot = Leaf.GetKeyPointer(entry);
      if (slot < 1 || slot > Slots || EntryOf_[static_cast<std::size_t>(slot)] != 0) return false;
      const std::size_t at = Keys_.size();
      Keys_.resize(at + Length_);
      std::memcpy(Keys_.data() + at, Leaf.GetKeyBuffer(entry), Length_);
      // Numbering from 1 leaves 0 free for "no entry". With 8-byte keys the third entry lies at
      // bytes 16..23, and Holds finds it at (3 - 1) * 8.
      EntryOf_[static_cast<std::size_t>(slot)] = static_cast<std::uint32_t>(++Entries_);
    }
    return true;
  });
  return true;
}

bool TIndexKeysBySlot::Holds(TTableCursor& Cursor, const std::uint8_t* Key, std::int32_t Slot) const {
  if (Slot < 1 || static_cast<std::size_t>(Slot) >= EntryOf_.size()) return false;
  const std::uint32_t entry = EntryOf_[static_cast<std::size_t>(Slot)];
  return entry != 0 && Cursor.CompareKeys(Keys_.data() + static_cast<std::size_t>(entry - 1) * Length_, Key, Length_) == 0;
}

}  // namespace orvane
