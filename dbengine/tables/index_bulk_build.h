// Bottom-up index building for tables filled in one go (the work table of a
// full-copy restructure or of an optimisation): the keys an append leaves
// out of chosen indexes are gathered in memory, and afterwards each such
// index is built from its keys in sorted order: leaves filled left to right
// and chained, then each level of inner pages over the level below, up to
// the root.  No key is inserted by descent.
//
// Contract:
// - An index may be deferred only while its tree is empty and only appends
//   write the table; a unique index only when the appends skip the unique
//   check (the writer vouches for the keys), or when the deferral checks
//   them (CheckUnique): the append's unique check leaves a deferred index
//   aside, and a key that is already there raises the duplicate-key error of
//   its index in BuildAll (or, past the budget, when it is inserted).
// - Keys that came in the index's order are not sorted again.
// - The tree built is one that key-by-key inserts could give: keys in the
//   index's order (equal keys in the order they came), leaves as full as
//   their page allows, inner pages of one level evenly filled (at least half
//   full below the root), first keys and subtree record counts exact, prior
//   and next links on every level; the B-tree page checks accept it.
// - Memory is bounded: once the keys gathered exceed the budget, the index
//   that went over has its keys inserted one by one and is no longer
//   deferred (the result is the same tree contents).
// - Build raises what page allocation raises (8965 for a damaged free chain,
//   the file layer's write errors through the cache).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/tables/record_key_plan.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TEditCursor;
class TTableCursor;

// Builds the current index of Cursor (empty) from Count entries, each the
// index's key followed by the 4-byte record slot (little-endian) in Entries,
// already in key order.
void BuildIndexFromSortedEntries(TTableCursor& Cursor, const std::uint8_t* Entries, std::size_t Count);

class TDeferredIndexKeys {
 public:
  static constexpr std::size_t kDefaultBudget = 256u << 20;

  // Defers the non-unique indexes of Work's table, and the unique ones too
  // when WithUnique, until BuildAll; leaving the scope ends the deferral.
  TDeferredIndexKeys(TEditCursor& Work, bool WithUnique, std::size_t Budget = kDefaultBudget,
                     bool CheckUnique = false);
  ~TDeferredIndexKeys();
  TDeferredIndexKeys(const TDeferredIndexKeys&) = delete;
  TDeferredIndexKeys& operator=(const TDeferredIndexKeys&) = delete;

  bool Holds(int Index) const { return Index >= 0 && Index < 32 && (Indexes_ & (1u << Index)) != 0; }
  // True when the deferral checks the keys of its unique indexes.
  bool ChecksUnique() const { return CheckUnique_; }
  // Makes room for the keys of Records appends at once, as far as the
  // budget allows.
  void Expect(std::int64_t Records);
  // Keeps the key of slot Slot for index Index, Cursor's current index.
  void Add(TTableCursor& Cursor, int Index, const std::uint8_t* Key, std::int32_t Slot);
  // True when every one of the first Count indexes is deferred.
  bool HoldsFirst(int Count) const {
    if (Count <= 0 || Count > 32) return false;
    const auto first = static_cast<std::uint32_t>((std::uint64_t{1} << Count) - 1);
    return (Indexes_ & first) == first;
  }
  // Keeps the key of Record in slot Slot for each deferred index, built from
  // the index descriptions taken when the deferral began: Cursor's current
  // index stays as it is (unless the budget runs out and an index has its
  // keys inserted).
  void AddRecord(TTableCursor& Cursor, const std::uint8_t* Record, std::int32_t Slot);
  // Ends the deferral, sorts each deferred index's keys and builds its tree.
  void BuildAll();

 private:
  // One index's entries: the first Used bytes of Bytes are held; the rest
  // of its Capacity bytes is unfilled.
  struct THeldEntries {
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::size_t Capacity = 0;
    std::size_t Used = 0;
    // Room for at least Total bytes, growing at least twofold; the bytes
    // held stay.
    void Grow(std::size_t Total);
  };

  // Appends an entry of Length key bytes and Slot to index Index's entries:
  // answers where its key bytes go (valid until the entries grow again).
  std::uint8_t* NewEntry(int Index, std::uint16_t Length, std::int32_t Slot);
  // Appends Key (Length bytes) and Slot to index Index's entries: true when
  // the keys held are now past the budget.
  bool Keep(int Index, const std::uint8_t* Key, std::uint16_t Length, std::int32_t Slot);
  // Inserts the keys gathered for Index one by one and stops deferring it.
  void InsertOneByOne(TTableCursor& Cursor, int Index);

  TEditCursor& Work_;
  bool CheckUnique_;
  std::uint32_t Indexes_ = 0;
  std::size_t Budget_;
  std::size_t Held_ = 0;
  std::array<THeldEntries, 32> Entries_;
  // Each deferred index: its number, its description and how its keys are built.
  struct TDeferredIndex {
    int Number;
    TCurrentIndexBlock Block;
    TRecordKeyPlan Plan;
  };
  std::vector<TDeferredIndex> Blocks_;
};

}  // namespace orvane
