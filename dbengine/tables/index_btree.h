// TIndexTree: upkeep of the B+-tree of a cursor's current index: adding and
// removing keys, splitting full pages, merging or rebalancing thin inner
// pages, freeing empty pages and moving the root, with the record counts of
// inner entries kept exact so that a key's position in index order is known
// from one descent.  Also the page searches the navigation layer descends
// with, and the tree checks of verification.
//
// Contract:
// - Every operation works on the cursor's current index (0..31) through the
//   open table's page cache; every page read is released on every path.
// - Changes run under the table's write mark: a read that reports the cache
//   dropped meanwhile raises 8965 (nothing can restart half a change).
// - Leaf entries point at records, inner entries at child pages and carry
//   the key of the child's first entry and the record count of its subtree
//   (unless the index keeps no counts).  Leaves and the inner pages of one
//   level are chained by prior/next links.
// - InsertKey places a key behind any equal keys; the tree itself accepts
//   equal keys (unique indexes are checked by the writers, RaiseDuplicateKey).
//   KeyExists can note its descent (TKeyDescent) for a later InsertKey of the
//   same key: each noted count is checked against the page before it is
//   followed and searched for afresh where it no longer holds, so a tree
//   changed meanwhile costs only the search the guess would have saved.
// - DeleteKey and UpdateKey raise 8965 when the key to remove is missing.
// - A split keeps ceil(n/2) entries in the old page; a compressed leaf is then
//   balanced by bytes.  Leaves are never merged while they hold keys; an
//   inner page below half of its capacity merges with or borrows from a
//   sibling under the same parent; a root of one entry gives way to its child.
// - 8965 also for an invalid root, an empty page met in a search, more than
//   64 levels, a missing parent or sibling; 9479 for a root page met below the
//   top level during a split.
// - Invariants, checked with engine checks on (engine_checks.h): the records
//   counted at the root move by exactly one with each insert and delete (and
//   not with an update), and a split keeps the records of the page split.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "dbengine/core/index_pages.h"
#include "dbengine/tables/byte_key_probe.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TTableCursor;
class TRecordsBitmap;

// ---- page searches (binary, by the cursor's CompareKeys over the key length) ----

// One key searched for in several pages of the cursor's current index, as a
// descent does: how keys compare, and the key's leading bytes, are worked
// out once.  Key is read, not copied: it must outlive the search.
class TPageKeySearch {
 public:
  TPageKeySearch(TTableCursor& Cursor, const std::uint8_t* Key, std::uint16_t Length);
  // As PageCountBelow and PageCountNotAbove for the key given.
  int CountBelow(const TPage& Page) const;
  int CountNotAbove(const TPage& Page) const;

 private:
  template <bool Below>
  int Count(const TPage& Page) const;

  TTableCursor& Cursor_;
  const std::uint8_t* Key_;
  std::uint16_t Length_;
  bool Bytes_;
  TByteKeyProbe Probe_;
};

// Entries whose key is not above Key (0 when Key is below every entry).
int PageCountNotAbove(TTableCursor& Cursor, const TPage& Page, const std::uint8_t* Key,
                      std::uint16_t Length);
// Entries whose key is below Key.
int PageCountBelow(TTableCursor& Cursor, const TPage& Page, const std::uint8_t* Key,
                   std::uint16_t Length);
// The entry whose subtree holds the Seq-th record under Page (1-based); Seq is
// lowered by the records of the entries before it.  0 beyond the page.
int PageEntryForSequence(const TPage& Page, std::int64_t& Seq);

// Where a descent for one key went: at each level from the root, how many of
// the page's keys lie not above it (for the leaf of a key not in it, that is
// also how many lie below it).
struct TKeyDescent {
  int Levels = 0;
  std::array<int, kPagePathLevels> Counts{};
};

// Holds one pinned page of a cursor and releases it when it goes.
class TPageHold {
 public:
  explicit TPageHold(TTableCursor& Cursor, TPage* Page = nullptr) : Cursor_(&Cursor), Page_(Page) {}
  ~TPageHold();
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TPageHold(TPageHold&& Other) noexcept : Cursor_(Other.Cursor_), Page_(Other.Page_) {
    Other.Page_ = nullptr;
  }
  TPageHold& operator=(TPageHold&& Other) noexcept;

  TPage* get() const { return Page_; }
  TPage* operator->() const { return Page_; }
  TPage& operator*() const { return *Page_; }
  explicit operator bool() const { return Page_ != nullptr; }
  void reset(TPage* Page = nullptr);
  // Gives up the pin to the caller, who releases the page itself.
  TPage* release() {
    TPage* page = Page_;
    Page_ = nullptr;
    return page;
  }

 private:
  TTableCursor* Cursor_;
  TPage* Page_;
};

class TIndexTree {
 public:
  explicit TIndexTree(TTableCursor& Cursor) : Cursor_(Cursor) {}

  // Guess: a descent noted by KeyExists for Key (any, checked as it is used).
  void InsertKey(const std::uint8_t* Key, std::int32_t RecNo, const TKeyDescent* Guess = nullptr);
  // Descent: where the removal of an earlier key of this index went, tried
  // first at each level (each try checked), and given where this one went.
  // A walk that removes keys in their order finds each key where it found
  // the one before.
  void DeleteKey(const std::uint8_t* Key, TKeyDescent* Descent = nullptr);
  // Removes Count keys of the current index, Keys + i x key length the i-th
  // in the order their records were deleted, visiting each leaf they lie in
  // once.  A leaf they would empty keeps the one of its keys deleted last,
  // and when two keys are equal every key stays: the answer lists the keys
  // left in place (ascending), for DeleteKey to remove in the order of the
  // deletes.  The tree then holds what one DeleteKey per key would have left.
  // A key missing from the tree raises 8965.
  std::vector<std::uint32_t> RemoveKeysLeafByLeaf(const std::uint8_t* Keys, std::size_t Count);
  void UpdateKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey, std::int32_t RecNo);
  // True when a key equal over the whole key length is in the index; Noted,
  // when given, receives the descent.
  bool KeyExists(const std::uint8_t* Key, TKeyDescent* Noted = nullptr);
  // 9729 naming the current index ("Primary" for the unnamed one).
  [[noreturn]] void RaiseDuplicateKey();

  // True when a descent finds Key in a leaf pointing at RecNo and every inner
  // entry on the way carries its child's first key.
  bool VerifyKey(const std::uint8_t* Key, std::int32_t RecNo);
  // Checks the subtree under Page: not empty, first key as expected (when
  // given), leaf pointers within 1..LastSlot, inner entries recursively with
  // their keys and counts, and Count records in all.
  bool VerifyIndexPage(std::int32_t Page, const std::uint8_t* FirstKey, std::int64_t Count,
                       std::int32_t LastSlot);

  // From leaf entry Entry of page Page on, sets the bit of every record whose
  // key is not above EndKey (over Length bytes), following the leaf chain.
  void MarkKeyRangeBits(std::int32_t Page, int Entry, const std::uint8_t* EndKey,
                        std::uint16_t Length, TRecordsBitmap& Bits);
  // How many entries of the same leaf after (Forward) or before Entry point
  // at consecutive record numbers, up to Limit.
  int CountAdjacentRecords(std::int32_t Page, int Entry, bool Forward, int Limit);

 private:
  TPageHold Read(std::int32_t Page);
  TPageHold ReadRoot();
  TPageHold Allocate();
  void FreeTreePage(TPage& Page);
  void ResetPath();
  void InsertIntoPage(TPageHold Page, int Position, const std::uint8_t* Key, std::int32_t Pointer,
                      std::int64_t Count);
  void Split(TPageHold Page);
  // The records the root counts, or -1 when the index keeps no counts.
  std::int64_t CountedRecords();
  // The bodies of InsertKey and DeleteKey.
  void InsertNewKey(const std::uint8_t* Key, std::int32_t RecNo, const TKeyDescent* Guess);
  void RemoveKey(const std::uint8_t* Key, TKeyDescent* Descent);
  // Sets the cursor's path to a descent: Parents[l] the page above level l
  // (0 at the root), Entries[l] the entry taken at level l, for l = 0..Depth.
  void SetPath(const std::int32_t* Parents, const int* Entries, int Depth);
  // Reads the cursor's path only when Entry is the page's first: RemoveKey
  // sets it for those removals alone.
  void RemoveEntry(TPageHold Page, int Entry);
  void HandleUnderflow(TPageHold Page);
  void CollapseRoot(TPageHold Root);
  void PropagateFirstKey(const TPage& Page);
  void BalanceCompressed(TPage& Left, TPage& Right);
  [[noreturn]] void Corrupt() const;

  TTableCursor& Cursor_;
};

}  // namespace orvane
