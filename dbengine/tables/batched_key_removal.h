// TBatchedKeyRemoval: the index keys of the records a statement deletes,
// gathered as the deletes go and removed together before the batch commits:
// each index loses its keys leaf by leaf (TIndexTree::RemoveKeysLeafByLeaf),
// then the keys whose removal empties a leaf go one by one, in the order of
// the deletes across all indexes.
//
// Contract:
// - While it lives, its cursor's DeleteRecord hands it the keys of each record
//   deleted (all indexes, full-text words aside) instead of removing them.
//   Until Apply the indexes still hold those keys, pointing at deleted
//   records: the holder must not read the table by an index meanwhile.
// - Apply leaves the index file as the deletes one by one would have left
//   it, byte for byte, once the holder's commit writes the caches.
// - Keys not applied when it goes are dropped: the holder rolls back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class TEditCursor;

class TBatchedKeyRemoval {
 public:
  explicit TBatchedKeyRemoval(TEditCursor& Cursor);
  ~TBatchedKeyRemoval();
  TBatchedKeyRemoval(const TBatchedKeyRemoval&) = delete;
  TBatchedKeyRemoval& operator=(const TBatchedKeyRemoval&) = delete;

  // Keeps Key (Length bytes) of index Index of the next record deleted;
  // the indexes of a record come in their order.
  void Add(int Index, const std::uint8_t* Key, std::uint16_t Length);
  // Removes every key kept from the trees.
  void Apply();

 private:
  TEditCursor& Cursor_;
  // By index: the keys in the order of the deletes, and their length.
  std::vector<std::vector<std::uint8_t>> Keys_;
  std::vector<std::uint16_t> Lengths_;
};

}  // namespace orvane
