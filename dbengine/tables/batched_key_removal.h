// TBatchedKeyRemoval: the index keys of the records a statement deletes,
// gathered as the deletes go and removed together before the batch commits:
// each index loses its keys leaf by leaf (TIndexTree::RemoveKeysLeafByLeaf),
// then the keys whose removal empties a leaf go one by one, in the order of
// the deletes across all indexes.
//
// Contract:
// - While it lives, its cursor's DeleteRecord hands it each record deleted
//   instead of removing the record's keys (all indexes, full-text words
//   aside); the keys are built from the index descriptions taken when it
//   began, so the cursor's current index stays as it is.
//   Until Apply the indexes still hold those keys, pointing at deleted
//   records: the holder must not read the table by an index meanwhile.
// - Apply leaves the index file as the deletes one by one would have left
//   it, byte for byte, once the holder's commit writes the caches.
// - Keys not applied when it goes are dropped: the holder rolls back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TEditCursor;

class TBatchedKeyRemoval {
 public:
  explicit TBatchedKeyRemoval(TEditCursor& Cursor);
  ~TBatchedKeyRemoval();
  TBatchedKeyRemoval(const TBatchedKeyRemoval&) = delete;
  TBatchedKeyRemoval& operator=(const TBatchedKeyRemoval&) = delete;

  // Keeps the key of Record in every index.
  void AddRecord(const std::uint8_t* Record);
  // Removes every key kept from the trees.
  void Apply();

 private:
  TEditCursor& Cursor_;
  // By index: its description, and its keys in the order of the deletes.
  std::vector<TCurrentIndexBlock> Blocks_;
  std::vector<std::vector<std::uint8_t>> Keys_;
};

}  // namespace orvane
