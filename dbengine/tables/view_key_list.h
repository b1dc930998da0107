// TViewKeyList: the current-index keys of the records of a very selective
// view, sorted by that index's key comparison, so that navigation steps
// through them instead of walking the whole index past hidden records.
//
// Contract:
// - A list belongs to one index (IndexNumber) and holds keys of that index's
//   key length; Start empties it and names the index.  An empty list is not
//   consulted (IndexNumber is then -1).
// - Keys are distinct (a non-unique index carries the RecordID in its keys),
//   so an entry is found by its key alone.
// - Add appends without keeping the order; Sort orders the list afterwards.
//   Insert and Remove keep the order.  The comparisons are the cursor's
//   CompareKeys over the key length, so the cursor's current index must be the
//   list's index while they run.
// - Belongs to its cursor and its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/core/table_services.h"

namespace orvane {

class TViewKeyList {
 public:
  void Clear();
  void Start(int IndexNumber, std::uint16_t KeyLength);

  bool Empty() const { return RecNos_.empty(); }
  std::size_t Count() const { return RecNos_.size(); }
  int IndexNumber() const { return Empty() ? -1 : IndexNumber_; }
  std::uint16_t KeyLength() const { return KeyLength_; }
  const std::uint8_t* Key(std::size_t Position) const {
    return Keys_.data() + Position * KeyLength_;
  }
  std::int32_t RecordNo(std::size_t Position) const { return RecNos_[Position]; }

  void Add(const std::uint8_t* Key, std::int32_t RecNo);
  void Sort(TDataCursor& Cursor);
  // The position of the first key not below Key (above it when Strict);
  // Count() when there is none.
  std::size_t Search(TDataCursor& Cursor, const std::uint8_t* Key, bool Strict) const;
  void Insert(TDataCursor& Cursor, const std::uint8_t* Key, std::int32_t RecNo);
  // Takes out the entry whose key equals Key; false when there is none.
  bool Remove(TDataCursor& Cursor, const std::uint8_t* Key);

 private:
  int IndexNumber_ = -1;
  std::uint16_t KeyLength_ = 0;
  std::vector<std::uint8_t> Keys_;
  std::vector<std::int32_t> RecNos_;
};

}  // namespace orvane
