// B+-tree upkeep of a cursor's current index (contract in index_btree.h).
//
// The cursor's page path remembers, per level of the last descent (level 1 =
// root), the entry chosen in that level's page and that page's parent page
// number; splits, merges and first-key propagation climb it.
#include "dbengine/tables/index_btree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

// ---- page searches ----------------------------------------------------------------------------

namespace {

// Entries of Page whose key compares below the searched one (Below) or not
// above it, as Compare(entry) answers.  The slots of all entries are checked
// to lie in the page once; the probes then read them unchecked.
template <bool Below, class TCompare>
int CountEntries(const TPage& Page, const TCompare& Compare) {
  const int count = Page.GetKeyCount();
  if (count == 0) return 0;
  // The returned address is dropped: this call is what checks the last slot, and every lower slot
  // then lies in the page too.
  Page.GetKeyBuffer(count);
  const std::uint8_t* first = Page.GetKeyBuffer(1);
  const std::size_t size = Page.EntrySize();
  // The first three levels of probes, asked for together: their cache
  // misses overlap instead of following one another.  Each probe lies
  // within an entry of the eighth asked for.
  const std::size_t eighth = static_cast<std::size_t>(count) * size / 8;
  // With 100 entries of 20 bytes, eighth is 250: the first probe, entry index 50, lies at offset
  // 1000 (k = 4), the second at 500 or 1500 (k = 2 or 6), the third close to an odd k.
  for (std::size_t k = 1; k < 8; ++k) __builtin_prefetch(first + k * eighth);
  int low = 0;
  int high = count;
  // Slots before low pass the test and slots from high on fail it, so low ends as the number that
  // pass. For keys 10, 20, 20, 30 and a search for 20, Below gives 1 and the other form gives 3.
  // The page must be in key order.
  while (low < high) {
    const int mid = low + (high - low) / 2;
    const int order = Compare(first + static_cast<std::size_t>(mid) * size);
    if (Below ? order < 0 : order <= 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace

// Whether the keys compare as bytes is asked once here, so a descent that searches several pages
// with one object does not ask again for each page.
TPageKeySearch::TPageKeySearch(TTableCursor& Cursor, const std::uint8_t* Key, std::uint16_t Length)
    : Cursor_(Cursor), Key_(Key), Length_(Length), Bytes_(Cursor.KeysCompareAsBytes()), Probe_(Key, Length) {}

template <bool Below>
int TPageKeySearch::Count(const TPage& Page) const {
  // Both paths must order keys alike; the probe only spares the call through the cursor for each
  // comparison.
  if (Bytes_) return CountEntries<Below>(Page, Probe_);
  return CountEntries<Below>(Page, [&](const std::uint8_t* Entry) {
    return Cursor_.CompareKeys(Entry, Key_, Length_);
  });
}

// An entry equal to the key, if the page has one, is the one right after this count.
int TPageKeySearch::CountBelow(const TPage& Page) const { return Count<true>(Page); }

// The count is also the 1-based number of the last entry not above the key. 0 means the key sorts
// before the whole page, which the descents turn into entry 1.
int TPageKeySearch::CountNotAbove(const TPage& Page) const { return Count<false>(Page); }

// For a single page; a descent over several pages does better to keep one TPageKeySearch.
int PageCountNotAbove(TTableCursor& Cursor, const TPage& Page, const std::uint8_t* Key,
                      std::uint16_t Length) {
  return TPageKeySearch(Cursor, Key, Length).CountNotAbove(Page);
}

int PageCountBelow(TTableCursor& Cursor, const TPage& Page, const std::uint8_t* Key,
                   std::uint16_t Length) {
  return TPageKeySearch(Cursor, Key, Length).CountBelow(Page);
}

namespace {

// In a sorted page two neighbours settle the count: entry Count must not be above the key and the
// entry after it must be. With keys 10, 20, 30 and key 25, 2 holds, while 1 fails because 20 is
// not above 25 either. The range is tested first, since a noted count may exceed what the page
// holds now.
template <class TCompare>
bool CountHolds(const TPage& Page, int Count, const TCompare& Compare) {
  const int keys = Page.GetKeyCount();
  if (Count < 0 || Count > keys) return false;
  if (Count > 0 && Compare(Page.GetKeyBuffer(Count)) > 0) return false;
  return Count == keys || Compare(Page.GetKeyBuffer(Count + 1)) > 0;
}

// Whether Count entries of Page are exactly those not above Key: what
// PageCountNotAbove answers, from at most two comparisons.
bool CountNotAboveHolds(TTableCursor& Cursor, const TPage& Page, int Count, const std::uint8_t* Key,
                        std::uint16_t Length) {
  if (Cursor.KeysCompareAsBytes()) return CountHolds(Page, Count, TByteKeyProbe(Key, Length));
  return CountHolds(Page, Count, [&](const std::uint8_t* Entry) { return Cursor.CompareKeys(Entry, Key, Length); });
}

}  // namespace

// Seq goes in as a position within this page's subtree and comes out as the position within the
// returned entry's. With record counts 5, 7, 4 and Seq 9, entry 1 is skipped, Seq becomes 4, and
// entry 2 is returned. A leaf entry stands for one record, so Seq becomes 1 there. 0 means that
// the position lies outside the page.
int PageEntryForSequence(const TPage& Page, std::int64_t& Seq) {
  const int count = Page.GetKeyCount();
  if (Page.IsLeaf()) {
    if (Seq < 1 || Seq > count) return 0;
    const int entry = static_cast<int>(Seq);
    Seq = 1;
    return entry;
  }
  for (int i = 1; i <= count; ++i) {
    const std::int64_t records = Page.GetKeyRecordCount(i);
    if (Seq <= records) return i;
    Seq -= records;
  }
  return 0;
}

// ---- page holds -------------------------------------------------------------------------------

TPageHold::~TPageHold() { reset(); }

// The page held so far is released before the other one is taken over, and Other forgets its page,
// so each pin is given back once.
TPageHold& TPageHold::operator=(TPageHold&& Other) noexcept {
  if (this != &Other) {
    reset();
    Cursor_ = Other.Cursor_;
    Page_ = Other.Page_;
    Other.Page_ = nullptr;
  }
  return *this;
}

// Takes over a page that is already pinned; without one it just lets go. The cursor is used only
// while a page is held, so an empty hold can be reset again.
void TPageHold::reset(TPage* Page) {
  if (Page_ != nullptr) Cursor_->ReleasePage(Page_);
  Page_ = Page;
}

namespace {

// The page type alone marks a root, so Split has to ask this before it gives the page its new
// type.
bool IsRootKind(const TPage& Page) {
  return Page.GetPageType() == ptInnerRoot || Page.GetPageType() == ptLeafRoot;
}

// Entries From..To (1-based, inclusive) as raw in-memory slots.
std::vector<std::uint8_t> TakeEntries(const TPage& Page, int From, int To) {
  // An empty range is allowed, as when a page without entries is copied.
  if (To < From) return {};
  const std::size_t size = Page.EntrySize();
  const std::uint8_t* start = Page.Data() + static_cast<std::size_t>(From - 1) * size;
  // A copy, so callers can cut or overwrite the page while they still need its old entries.
  return std::vector<std::uint8_t>(start, start + static_cast<std::size_t>(To - From + 1) * size);
}

// Recomputes the shared-prefix and trailing-zero counts of every entry and
// the used space of a compressed leaf.
void RecompressAll(TPage& Page) {
  if (Page.IsCompressedLeaf()) {
    for (int i = 1; i <= Page.GetKeyCount(); ++i) Page.RecompressKey(i, true);
  }
  Page.RecalcUsedSpace();
  // Set here for every caller, SetEntries included; code that changes a page in other ways has to
  // set it itself.
  Page.Modified = true;
}

// Replaces the entries of Page by the raw slots Entries.
void SetEntries(TPage& Page, const std::vector<std::uint8_t>& Entries) {
  const std::size_t size = Page.EntrySize();
  // The slots must come from a page with the same entry size, or this division gives a wrong
  // count.
  Page.SetKeyCount(static_cast<std::uint16_t>(Entries.size() / size));
  if (!Entries.empty()) std::memcpy(Page.Data(), Entries.data(), Entries.size());
  // Copied slots still carry the compression counts worked out beside their former neighbours, so
  // they are computed anew for this page.
  RecompressAll(Page);
}

// Signed, so that it can be compared directly with a page's used space in BalanceCompressed.
std::int32_t UsableSpace(const TPage& Page) {
  return static_cast<std::int32_t>(Page.PageSize()) - static_cast<std::int32_t>(kPageHeaderSize);
}

}  // namespace

// ---- helpers ----------------------------------------------------------------------------------

void TIndexTree::Corrupt() const { Cursor_.RaiseError(ORVANE_INDEXCORRUPT); }

// Page number 0 stands for "no page" in links and parents, so following it here is an error, like
// a failed read. The code after each Corrupt() call counts on it not returning.
TPageHold TIndexTree::Read(std::int32_t Page) {
  TPage* page = nullptr;
  if (Page <= 0 || !Cursor_.ReadIndexPage(Page, page)) Corrupt();
  return TPageHold(Cursor_, page);
}

// An empty hold means there is no root to read, and callers have to test for it unless they know
// the tree has one. A request to restart is treated as corruption here.
TPageHold TIndexTree::ReadRoot() {
  TPage* page = nullptr;
  bool restart = false;
  if (!Cursor_.ReadRootPage(page, restart)) {
    if (restart) Corrupt();
    return TPageHold(Cursor_);
  }
  return TPageHold(Cursor_, page);
}

// The page comes back without a type chosen for it; callers set one before they insert keys or
// fill it.
TPageHold TIndexTree::Allocate() {
  TPage* page = nullptr;
  if (!AllocatePage(*Cursor_.GetTable()->GetIndexFile(), &Cursor_, Cursor_.CurrentIndex().Number,
                    page)) {
    Corrupt();
  }
  return TPageHold(Cursor_, page);
}

// Clears only the prior link. A caller that still needs the page's neighbours must read both links
// before this call.
void TIndexTree::FreeTreePage(TPage& Page) {
  Page.SetPriorPage(0);
  FreePage(*Cursor_.GetTable()->GetIndexFile(), Page);
  Page.Modified = true;
}

// An earlier operation may have left the path at a deeper level, so it climbs to level 1 before
// clearing; the next descent then starts at the root.
void TIndexTree::ResetPath() {
  while (Cursor_.PathLevel() > 1) Cursor_.PathUp();
  Cursor_.ClearPathEntries();
  Cursor_.ClearPathParents();
}

// An index without a name is reported as "Primary".
void TIndexTree::RaiseDuplicateKey() {
  const std::string& name = Cursor_.CurrentIndex().Name;
  Cursor_.RaiseError(ORVANE_KEYVIOL, {}, name.empty() ? std::string_view("Primary") : name);
}

// ---- search -----------------------------------------------------------------------------------

bool TIndexTree::KeyExists(const std::uint8_t* Key, TKeyDescent* Noted) {
  const std::uint16_t length = Cursor_.CurrentIndex().KeyLength;
  // Cleared first, so that an empty tree leaves a note with no levels, which InsertNewKey then
  // does not consult.
  if (Noted != nullptr) Noted->Levels = 0;
  TPageHold page = ReadRoot();
  if (!page) return false;
  const TPageKeySearch search(Cursor_, Key, length);
  for (int depth = 0;; ++depth) {
    if (depth >= kPagePathLevels || page->GetKeyCount() == 0) Corrupt();
    // In the leaf, counting the keys below puts the first equal key right after the count. When
    // the key is absent, both counts agree, so the note fits the insert that may follow: for 25 in
    // 10, 20, 30 both are 2. For 20 they are 1 and 2, and InsertNewKey would reject the note and
    // search.
    const int counted = page->IsLeaf() ? search.CountBelow(*page) : search.CountNotAbove(*page);
    if (Noted != nullptr) {
      Noted->Counts[static_cast<std::size_t>(depth)] = counted;
      Noted->Levels = depth + 1;
    }
    if (page->IsLeaf()) {
      return counted < page->GetKeyCount() &&
             Cursor_.CompareKeys(page->GetKeyBuffer(counted + 1), Key, length) == 0;
    }
    // A key below the whole tree still goes into the first child.
    page = Read(page->GetKeyPointer(std::max(counted, 1)));
  }
}

// ---- insert -----------------------------------------------------------------------------------

std::int64_t TIndexTree::CountedRecords() {
  // 0 is the true count of a tree without a root; -1 below means that the counts cannot be
  // compared, and the callers' checks then pass.
  if (Cursor_.GetRootPage() == 0) return 0;
  TPageHold root = ReadRoot();
  if (!root || (root->IsInner() && !root->KeepsRecordCounts())) return -1;
  return root->GetTotalRecordCount();
}

// Guess is only a hint, usually the descent noted by KeyExists: each count is tested against the
// page before use, so a stale one costs comparisons but cannot misplace the key.
void TIndexTree::InsertKey(const std::uint8_t* Key, std::int32_t RecNo, const TKeyDescent* Guess) {
  if constexpr (kEngineChecks) {
    const std::int64_t before = CountedRecords();
    InsertNewKey(Key, RecNo, Guess);
    const std::int64_t after = CountedRecords();
    ORVANE_CHECK(before < 0 || after < 0 || after == before + 1,
                 "an insert adds one record to the tree's counts");
  } else {
    InsertNewKey(Key, RecNo, Guess);
  }
}

void TIndexTree::InsertNewKey(const std::uint8_t* Key, std::int32_t RecNo, const TKeyDescent* Guess) {
  const std::uint16_t length = Cursor_.CurrentIndex().KeyLength;
  // The first key of an empty tree makes a leaf that is also the root.
  if (Cursor_.GetRootPage() == 0) {
    TPageHold root = Allocate();
    root->SetPageType(ptLeafRoot);
    // InsertKey takes the entry to insert after and changes it to the number of the new entry: 0
    // goes in, 1 comes out, and SetKeyPointer uses that.
    int at = 0;
    root->InsertKey(Key, at);
    root->SetKeyPointer(at, RecNo);
    RecompressAll(*root);
    Cursor_.SetRootPage(root->Number);
    return;
  }
  ResetPath();
  TPageHold page = ReadRoot();
  std::int32_t parent = 0;
  for (int level = 0;; ++level) {
    if (page->GetKeyCount() == 0) Corrupt();
    // Each level's count is judged by itself, so one that fails does not stop deeper ones from
    // being tried. Removal differs: it drops the rest of the note after the first miss.
    const bool guessed = Guess != nullptr && level < Guess->Levels &&
                         CountNotAboveHolds(Cursor_, *page, Guess->Counts[static_cast<std::size_t>(level)],
                                            Key, length);
    const int position = guessed ? Guess->Counts[static_cast<std::size_t>(level)]
                                 : PageCountNotAbove(Cursor_, *page, Key, length);
    ORVANE_CHECK(!guessed || position == PageCountNotAbove(Cursor_, *page, Key, length),
                 "a descent guess is followed only where a search would go");
    // The page's own parent, 0 for the root. PropagateFirstKey and Split climb by these numbers.
    Cursor_.SetPathParent(parent);
    if (page->IsLeaf()) {
      Cursor_.SetPathEntry(position);
      break;
    }
    // Position 0 means the key will be the smallest in the tree. It goes under entry 1, and
    // PropagateFirstKey later lowers the parents' key to match.
    const int entry = std::max(position, 1);
    Cursor_.SetPathEntry(entry);
    // Raised on the way down because the new record will lie under this entry; a split below later
    // replaces the count with those of the two halves.
    page->IncKeyRecordCount(entry);
    page->Modified = true;
    parent = page->Number;
    const std::int32_t child = page->GetKeyPointer(entry);
    page = Read(child);
    // Only after this level's entry and parent are stored, since the path setters write to the
    // current level.
    Cursor_.PathDown();
  }
  // The leaf position counts keys not above the new one, so a key equal to existing ones goes in
  // behind them.
  InsertIntoPage(std::move(page), Cursor_.GetPathEntry(), Key, RecNo, 1);
}

void TIndexTree::InsertIntoPage(TPageHold Page, int Position, const std::uint8_t* Key,
                                std::int32_t Pointer, std::int64_t Count) {
  // Position is the entry to insert after, 0 for the front; InsertKey turns at into the new
  // entry's number.
  int at = Position;
  Page->InsertKey(Key, at);
  Page->SetKeyPointer(at, Pointer);
  // Count is the number of records under Pointer and matters only for inner pages; for a leaf it
  // is not stored.
  if (Page->IsInner()) Page->SetKeyRecordCount(at, static_cast<std::int32_t>(Count));
  if (Page->IsCompressedLeaf()) {
    Page->RecompressKey(at, true);
  } else {
    Page->RecalcUsedSpace();
  }
  Page->Modified = true;
  // Must come before Split, which moves the path up: the propagation expects the path to stand at
  // this page's level.
  if (at == 1) PropagateFirstKey(*Page);
  // The entry goes in first and the page is split afterwards. Split inserts into the parent
  // through this method again, so splits climb until a page has room or the root divides.
  if (Page->IsFull()) Split(std::move(Page));
}

// The path must stand at Page's level, and Page must stay held by the caller, because key points
// into its buffer throughout the climb.
void TIndexTree::PropagateFirstKey(const TPage& Page) {
  if (Page.GetKeyCount() == 0) return;
  const std::uint8_t* key = Page.GetKeyBuffer(1);
  // Read the path from the current level up; the level stays where it is.
  std::vector<std::int32_t> parents;
  std::vector<std::int32_t> entries;
  {
    const int current = Cursor_.PathLevel();
    for (int l = current; l >= 1; --l) {
      parents.push_back(Cursor_.GetPathParent());
      entries.push_back(Cursor_.GetPathEntry());
      if (l > 1) Cursor_.PathUp();
    }
    for (int l = 1; l < current; ++l) Cursor_.PathDown();
  }
  // parents[i] / entries[i] describe the level i steps above the page.
  for (std::size_t i = 0; i + 1 < parents.size(); ++i) {
    // For a leaf at level 3 with entries 1, 1, 4 from the leaf up, the first round replaces entry
    // 1 of the level 2 page and the second replaces entry 4 of the root, where the climb ends.
    const std::int32_t parentNo = parents[i];
    if (parentNo == 0) return;
    const int entry = std::max(entries[i + 1], 1);
    TPageHold parent = Read(parentNo);
    if (entry > parent->GetKeyCount()) Corrupt();
    parent->ReplaceKey(key, entry);
    parent->Modified = true;
    // Only a change of entry 1 alters the parent's own first key; after any other entry the levels
    // above are still right.
    if (entry != 1) return;
  }
}

// Split halves by number of entries, but compressed entries differ in size, so one half can still
// be too large. Entries then move one by one across the boundary, which keeps the key order over
// both pages.
void TIndexTree::BalanceCompressed(TPage& Left, TPage& Right) {
  const std::int32_t usable = UsableSpace(Left);
  if (Left.GetUsedSpace() > usable) {
    std::vector<std::uint8_t> left = TakeEntries(Left, 1, Left.GetKeyCount());
    std::vector<std::uint8_t> right = TakeEntries(Right, 1, Right.GetKeyCount());
    const std::size_t size = Left.EntrySize();
    // The page is rewritten after each move because its used space is known only after
    // recompression. One entry is kept, so the page never empties.
    while (Left.GetUsedSpace() > usable && left.size() > size) {
      right.insert(right.begin(), left.end() - static_cast<std::ptrdiff_t>(size), left.end());
      left.resize(left.size() - size);
      SetEntries(Left, left);
    }
    // The receiving page is written once, when all moves are known; the check at the end catches
    // the case where it became too large in turn.
    SetEntries(Right, right);
  } else if (Right.GetUsedSpace() > usable) {
    std::vector<std::uint8_t> left = TakeEntries(Left, 1, Left.GetKeyCount());
    std::vector<std::uint8_t> right = TakeEntries(Right, 1, Right.GetKeyCount());
    const std::size_t size = Left.EntrySize();
    while (Right.GetUsedSpace() > usable && right.size() > size) {
      left.insert(left.end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(size));
      right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(size));
      SetEntries(Right, right);
    }
    SetEntries(Left, left);
  }
  // Moving entries can only help if the other page has room; if either is still too large, there
  // is no valid division to store.
  if (Left.GetUsedSpace() > usable || Right.GetUsedSpace() > usable) Corrupt();
}

void TIndexTree::Split(TPageHold Page) {
  const int n = Page->GetKeyCount();
  const bool counted = !Page->IsInner() || Page->KeepsRecordCounts();
  const std::int64_t recordsBefore = counted ? Page->GetTotalRecordCount() : 0;
  // The left page keeps the larger half: of 7 entries 4 stay and 3 move.
  const int keep = (n + 1) / 2;
  const bool wasRoot = IsRootKind(*Page);
  const bool inner = Page->IsInner();
  // A root belongs at path level 1. At any other level the split stops before a page is allocated.
  if (wasRoot && Cursor_.PathLevel() != 1) Cursor_.RaiseError(ORVANE_TABLEFULL);
  TPageHold right = Allocate();
  right->SetPageType(inner ? ptInner : ptLeaf);
  Page->SetPageType(inner ? ptInner : ptLeaf);
  // Copied before the key count is cut below, while the upper entries still belong to the page.
  const std::vector<std::uint8_t> moved = TakeEntries(*Page, keep + 1, n);
  Page->SetKeyCount(static_cast<std::uint16_t>(keep));
  SetEntries(*right, moved);
  RecompressAll(*Page);
  // Link the new page behind the old one.
  const std::int32_t oldNext = Page->GetNextPage();
  right->SetPriorPage(Page->Number);
  right->SetNextPage(oldNext);
  // The old successor must point back to the new page; otherwise removal and underflow handling
  // would follow a wrong prior link.
  if (oldNext != 0) {
    TPageHold next = Read(oldNext);
    next->SetPriorPage(right->Number);
  }
  Page->SetNextPage(right->Number);
  // Has to run before the first key and the record counts are taken for the parent, since it may
  // move entries between the pages.
  if (Page->IsCompressedLeaf()) BalanceCompressed(*Page, *right);

  ORVANE_CHECK(!counted || Page->GetTotalRecordCount() + right->GetTotalRecordCount() == recordsBefore,
               "a split keeps the records of the page");
  // A root has no parent to take the second half. The old root page stays as the left child, and a
  // new root with two entries goes above both, so the tree grows by one level at the top.
  if (wasRoot) {
    TPageHold root = Allocate();
    root->SetPageType(ptInnerRoot);
    int at = 0;
    root->InsertKey(Page->GetKeyBuffer(1), at);
    root->SetKeyPointer(at, Page->Number);
    root->SetKeyRecordCount(at, static_cast<std::int32_t>(Page->GetTotalRecordCount()));
    // at is 1 from the first insert, so the right page becomes entry 2.
    root->InsertKey(right->GetKeyBuffer(1), at);
    root->SetKeyPointer(at, right->Number);
    root->SetKeyRecordCount(at, static_cast<std::int32_t>(right->GetTotalRecordCount()));
    root->Modified = true;
    Cursor_.SetRootPage(root->Number);
    return;
  }
  const std::int32_t parentNo = Cursor_.GetPathParent();
  if (parentNo == 0) Corrupt();
  const std::int64_t leftCount = Page->GetTotalRecordCount();
  const std::int64_t rightCount = right->GetTotalRecordCount();
  // The key is copied because the right page is released before the parent takes the key in.
  std::vector<std::uint8_t> firstKey(right->GetKeyBuffer(1),
                                     right->GetKeyBuffer(1) + right->Settings().KeyLength);
  const std::int32_t rightNo = right->Number;
  const std::int32_t leftNo = Page->Number;
  // Both pages are let go before climbing, so pins do not pile up when splits run through several
  // levels.
  Page.reset();
  right.reset();
  Cursor_.PathUp();
  TPageHold parent = Read(parentNo);
  const int entry = std::max(Cursor_.GetPathEntry(), 1);
  // The remembered entry must still lead to the page that was split; otherwise the new entry would
  // go in at the wrong place.
  if (entry > parent->GetKeyCount() || parent->GetKeyPointer(entry) != leftNo) Corrupt();
  // This entry counted the records of both halves; it now keeps the left ones, and the new entry
  // brings the right ones.
  parent->SetKeyRecordCount(entry, static_cast<std::int32_t>(leftCount));
  // Inserting after entry puts the right page directly behind the left one: if the left is entry
  // 3, the right becomes entry 4.
  InsertIntoPage(std::move(parent), entry, firstKey.data(), rightNo, rightCount);
}

// ---- delete -----------------------------------------------------------------------------------

void TIndexTree::DeleteKey(const std::uint8_t* Key, TKeyDescent* Descent) {
  // The check is skipped when either count is -1, that is, when the tree keeps no counts to
  // compare.
  if constexpr (kEngineChecks) {
    const std::int64_t before = CountedRecords();
    RemoveKey(Key, Descent);
    const std::int64_t after = CountedRecords();
    ORVANE_CHECK(before < 0 || after < 0 || after == before - 1,
                 "a delete takes one record from the tree's counts");
  } else {
    RemoveKey(Key, Descent);
  }
}

namespace {

// How many keys of Page at depth Level lie not above Key: the count Descent
// noted there when two comparisons confirm it, else a search of the page.
// A count that does not hold clears Followed: below it the descent leaves
// the noted path, so the deeper counts are not tried.
int CountNotAboveFrom(TTableCursor& Cursor, const TPage& Page, const std::uint8_t* Key, std::uint16_t Length,
                      const TKeyDescent* Descent, int Level, bool& Followed) {
  if (Followed && Descent != nullptr && Level < Descent->Levels) {
    const int noted = Descent->Counts[static_cast<std::size_t>(Level)];
    if (CountNotAboveHolds(Cursor, Page, noted, Key, Length)) {
      ORVANE_CHECK(noted == PageCountNotAbove(Cursor, Page, Key, Length),
                   "a noted descent is followed only where a search would go");
      return noted;
    }
  }
  Followed = false;
  return PageCountNotAbove(Cursor, Page, Key, Length);
}

}  // namespace

void TIndexTree::RemoveKey(const std::uint8_t* Key, TKeyDescent* Descent) {
  const std::uint16_t length = Cursor_.CurrentIndex().KeyLength;
  // One descent that changes nothing until the leaf shows the key: the inner
  // pages on the way stay pinned and lose their record only then, so a
  // missing key leaves the tree and the path as they were.
  // Filled level by level as the descent goes; nothing past it is read.
  std::array<std::int32_t, kPagePathLevels> parents;
  std::array<int, kPagePathLevels> entries;
  std::array<int, kPagePathLevels> counts;
  // The inner pages on the path, pinned until the removal is done (or fails).
  std::array<TPage*, kPagePathLevels> inner;
  int held = 0;
  // Gives the pins back on any way out, a raised error included. The count drops to 0 after the
  // explicit call below, so the destructor does not release the pages again.
  struct TReleaseInner {
    TTableCursor& Cursor;
    std::array<TPage*, kPagePathLevels>& Pages;
    int& Count;
    void operator()() {
      for (int i = 0; i < Count; ++i) Cursor.ReleasePage(Pages[static_cast<std::size_t>(i)]);
      Count = 0;
    }
    ~TReleaseInner() { (*this)(); }
  } releaseInner{Cursor_, inner, held};
  TPageHold page = ReadRoot();
  if (!page) Corrupt();
  int depth = 0;
  std::int32_t parent = 0;
  bool followed = true;
  while (true) {
    if (depth >= kPagePathLevels || page->GetKeyCount() == 0) Corrupt();
    // Among equal keys this finds the last one, and that is the entry removed.
    const int position = CountNotAboveFrom(Cursor_, *page, Key, length, Descent, depth, followed);
    if (Descent != nullptr) counts[static_cast<std::size_t>(depth)] = position;
    parents[static_cast<std::size_t>(depth)] = parent;
    if (page->IsLeaf()) {
      // The last entry not above the key is the key itself when it is there.
      if (position < 1 || Cursor_.CompareKeys(page->GetKeyBuffer(position), Key, length) != 0) {
        Corrupt();
      }
      entries[static_cast<std::size_t>(depth)] = position;
      break;
    }
    const int entry = std::max(position, 1);
    entries[static_cast<std::size_t>(depth)] = entry;
    parent = page->Number;
    // The child is read while page still owns its pin; if the read fails, the hold releases this
    // page and releaseInner the ones above.
    TPageHold child = Read(page->GetKeyPointer(entry));
    // The pin passes from the hold to the array, and from here on releaseInner must give it back.
    inner[static_cast<std::size_t>(held++)] = page.release();
    page = std::move(child);
    ++depth;
  }
  if (Descent != nullptr) {
    // Noted before the removal changes the pages: the next key in order
    // takes the removed one's place.
    std::copy_n(counts.begin(), depth + 1, Descent->Counts.begin());
    // Removing 20 from a leaf 10, 20, 30 notes 2. Key 30 then stands at 2, so a removal of 30 with
    // this note is confirmed without a search.
    Descent->Levels = depth + 1;
  }
  // The removal reads the path only where it reaches above the leaf, which
  // only a leaf's first entry makes it do: its successor goes up as the
  // parents' key, or the leaf empties and leaves its parent (and only then
  // can inner pages thin out).
  const int leafEntry = entries[static_cast<std::size_t>(depth)];
  if (leafEntry == 1) SetPath(parents.data(), entries.data(), depth);
  for (int level = 0; level < depth; ++level) {
    TPage& above = *inner[static_cast<std::size_t>(level)];
    // The leaf has shown the key by now, so the record surely leaves each subtree on the path.
    above.DecKeyRecordCount(entries[static_cast<std::size_t>(level)]);
    above.Modified = true;
  }
  // Released before the removal, which reads the parents again by number if it has to climb.
  releaseInner();
  RemoveEntry(std::move(page), leafEntry);
}

// Depth is the 0-based level of the leaf and is included: with 2, three levels are written and the
// path ends standing at the third.
void TIndexTree::SetPath(const std::int32_t* Parents, const int* Entries, int Depth) {
  ResetPath();
  for (int level = 0; level <= Depth; ++level) {
    if (level > 0) Cursor_.PathDown();
    Cursor_.SetPathParent(Parents[level]);
    Cursor_.SetPathEntry(Entries[level]);
  }
}

// Serves leaves and inner pages alike, and calls itself for the parent when a page goes away. If
// Entry is 1 or the page may empty or underflow, the path must stand at Page's level.
void TIndexTree::RemoveEntry(TPageHold Page, int Entry) {
  if (Entry < 1 || Entry > Page->GetKeyCount()) Corrupt();
  // Must come before the deletion, while Entry still names the key that leaves.
  if (Page->IsCompressedLeaf()) Page->RecompressKey(Entry, false);
  int at = Entry;
  Page->DeleteKey(at);
  Page->RecalcUsedSpace();
  Page->Modified = true;
  // Parents hold the first key of each child, so the new first entry has to replace the removed
  // one there.
  if (Page->GetKeyCount() > 0 && Entry == 1) PropagateFirstKey(*Page);

  if (Page->GetPageType() == ptLeafRoot) {
    if (Page->GetKeyCount() > 0) return;
    FreeTreePage(*Page);
    // Root page 0 is the state in which InsertNewKey starts a new tree.
    Cursor_.SetRootPage(0);
    return;
  }
  if (Page->GetPageType() == ptInnerRoot) {
    // An inner root with a single child adds a level without dividing anything, so the child takes
    // its place.
    if (Page->GetKeyCount() <= 1) CollapseRoot(std::move(Page));
    return;
  }
  if (Page->GetKeyCount() == 0) {
    // Unlink the empty page and drop its entry from the parent.
    const std::int32_t prior = Page->GetPriorPage();
    const std::int32_t next = Page->GetNextPage();
    if (prior != 0) Read(prior)->SetNextPage(next);
    if (next != 0) Read(next)->SetPriorPage(prior);
    Page->SetNextPage(0);
    FreeTreePage(*Page);
    Page.reset();
    // The parent number is read at this page's level and the entry one level up, so PathUp has to
    // stand between the two.
    const std::int32_t parentNo = Cursor_.GetPathParent();
    if (parentNo == 0) Corrupt();
    Cursor_.PathUp();
    RemoveEntry(Read(parentNo), std::max(Cursor_.GetPathEntry(), 1));
    return;
  }
  // Leaves are never merged while they hold keys.
  if (Page->IsInner() && Page->GetKeyCount() < Page->GetMaxKeyCount() / 2) {
    HandleUnderflow(std::move(Page));
  }
}

void TIndexTree::CollapseRoot(TPageHold Root) {
  if (Root->GetKeyCount() == 0) {
    FreeTreePage(*Root);
    Cursor_.SetRootPage(0);
    return;
  }
  // One entry is left, so its child holds the whole tree. It takes the root type of its own kind
  // and loses its sibling links, as a root has no neighbours.
  TPageHold child = Read(Root->GetKeyPointer(1));
  child->SetPageType(child->IsLeaf() ? ptLeafRoot : ptInnerRoot);
  child->SetPriorPage(0);
  child->SetNextPage(0);
  Cursor_.SetRootPage(child->Number);
  Root->SetNextPage(0);
  FreeTreePage(*Root);
}

void TIndexTree::HandleUnderflow(TPageHold Page) {
  const std::int32_t parentNo = Cursor_.GetPathParent();
  if (parentNo == 0) Corrupt();
  // From here the path stands at the parent's level, which RemoveEntry needs when a merge takes an
  // entry from the parent.
  Cursor_.PathUp();
  TPageHold parent = Read(parentNo);
  const int d = std::max(Cursor_.GetPathEntry(), 1);
  const int e = parent->GetKeyCount();
  if (d > e || parent->GetKeyPointer(d) != Page->Number) Corrupt();
  // A page alone under its parent has no sibling to share with; the parent's
  // own underflow handling or the root collapse deals with it.
  if (e == 1) return;
  const int max = Page->GetMaxKeyCount();
  const std::size_t size = Page->EntrySize();
  // The prior sibling is preferred; only a first child has to use the next one. Both lie under the
  // same parent, so one parent page holds all the keys and counts to change.
  if (d > 1) {
    // The prior sibling under the same parent.
    TPageHold sibling = Read(parent->GetKeyPointer(d - 1));
    // The pages must be direct neighbours in the chain, or joining their entries would break the
    // key order.
    if (sibling->GetNextPage() != Page->Number) Corrupt();
    std::vector<std::uint8_t> combined = TakeEntries(*sibling, 1, sibling->GetKeyCount());
    const std::vector<std::uint8_t> mine = TakeEntries(*Page, 1, Page->GetKeyCount());
    combined.insert(combined.end(), mine.begin(), mine.end());
    const int total = static_cast<int>(combined.size() / size);
    // Strictly below the maximum, so the merged page still has room for another entry.
    if (total < max) {
      // The entries are appended to the prior sibling, whose first key stays, so the parent's key
      // for it remains right.
      SetEntries(*sibling, combined);
      const std::int32_t next = Page->GetNextPage();
      sibling->SetNextPage(next);
      if (next != 0) Read(next)->SetPriorPage(sibling->Number);
      Page->SetNextPage(0);
      FreeTreePage(*Page);
      // Written before entry d goes: entry d - 1 now answers for the records of both pages.
      parent->SetKeyRecordCount(d - 1, static_cast<std::int32_t>(sibling->GetTotalRecordCount()));
      Page.reset();
      sibling.reset();
      // The parent loses an entry and may thin out in turn, so the merge can carry on upwards or
      // collapse the root.
      RemoveEntry(std::move(parent), d);
      return;
    }
    // With a maximum of 10, a page of 4 and a sibling of 7 make 11, too many to merge: the sibling
    // keeps 6 and the page gets 5.
    const int keep = (total + 1) / 2;
    SetEntries(*sibling, std::vector<std::uint8_t>(combined.begin(),
                                                   combined.begin() + static_cast<std::ptrdiff_t>(keep * size)));
    SetEntries(*Page, std::vector<std::uint8_t>(combined.begin() + static_cast<std::ptrdiff_t>(keep * size),
                                                combined.end()));
    // Page begins with another key now. As d is above 1, the parent's own first key does not
    // change and nothing has to go further up.
    parent->ReplaceKey(Page->GetKeyBuffer(1), d);
    parent->SetKeyRecordCount(d - 1, static_cast<std::int32_t>(sibling->GetTotalRecordCount()));
    parent->SetKeyRecordCount(d, static_cast<std::int32_t>(Page->GetTotalRecordCount()));
    parent->Modified = true;
    return;
  }
  // The first child: the next sibling under the same parent.
  TPageHold sibling = Read(parent->GetKeyPointer(d + 1));
  if (sibling->GetPriorPage() != Page->Number) Corrupt();
  std::vector<std::uint8_t> combined = TakeEntries(*Page, 1, Page->GetKeyCount());
  const std::vector<std::uint8_t> theirs = TakeEntries(*sibling, 1, sibling->GetKeyCount());
  combined.insert(combined.end(), theirs.begin(), theirs.end());
  const int total = static_cast<int>(combined.size() / size);
  if (total < max) {
    // The next sibling takes this page's entries in front of its own, so here the first key of the
    // surviving page changes.
    SetEntries(*sibling, combined);
    const std::int32_t prior = Page->GetPriorPage();
    sibling->SetPriorPage(prior);
    // The prior page belongs to another parent, since this page is its parent's first child; it
    // still has to be linked to the survivor.
    if (prior != 0) Read(prior)->SetNextPage(sibling->Number);
    Page->SetNextPage(0);
    FreeTreePage(*Page);
    // Entry d + 1 takes over the key that entry d had. Once d, which is 1 here, is removed, the
    // sibling is the parent's first child under that same key.
    parent->ReplaceKey(sibling->GetKeyBuffer(1), d + 1);
    parent->SetKeyRecordCount(d + 1, static_cast<std::int32_t>(sibling->GetTotalRecordCount()));
    parent->Modified = true;
    Page.reset();
    sibling.reset();
    RemoveEntry(std::move(parent), d);
    return;
  }
  // The page keeps the lower half, 5 of 11, and the sibling gets 6. The page's first key stays, so
  // only the sibling's key is replaced in the parent.
  const int keep = total / 2;
  SetEntries(*Page, std::vector<std::uint8_t>(combined.begin(),
                                              combined.begin() + static_cast<std::ptrdiff_t>(keep * size)));
  SetEntries(*sibling, std::vector<std::uint8_t>(combined.begin() + static_cast<std::ptrdiff_t>(keep * size),
                                                 combined.end()));
  parent->ReplaceKey(sibling->GetKeyBuffer(1), d + 1);
  parent->SetKeyRecordCount(d, static_cast<std::int32_t>(Page->GetTotalRecordCount()));
  parent->SetKeyRecordCount(d + 1, static_cast<std::int32_t>(sibling->GetTotalRecordCount()));
  parent->Modified = true;
}

void TIndexTree::UpdateKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey,
                           std::int32_t RecNo) {
  const std::int64_t before = kEngineChecks ? CountedRecords() : -1;
  // The old key goes first: if it is missing, the removal raises an error and the new key is not
  // inserted.
  DeleteKey(OldKey);
  InsertKey(NewKey, RecNo);
  ORVANE_CHECK(before < 0 || CountedRecords() == before, "an update keeps the tree's counts");
}

// ---- verification -----------------------------------------------------------------------------

bool TIndexTree::VerifyKey(const std::uint8_t* Key, std::int32_t RecNo) {
  const std::uint16_t length = Cursor_.CurrentIndex().KeyLength;
  TPageHold page = ReadRoot();
  if (!page) return false;
  // The bound ends the descent even if damaged pointers form a loop.
  for (int depth = 0; depth < kPagePathLevels; ++depth) {
    if (page->GetKeyCount() == 0) return false;
    if (page->IsLeaf()) {
      // Equal keys may lie side by side; any of them may carry the record.
      int entry = PageCountBelow(Cursor_, *page, Key, length) + 1;
      while (true) {
        for (; entry <= page->GetKeyCount(); ++entry) {
          // Equal keys are adjacent, so the first different key ends the search, also after
          // crossing into the next leaf.
          if (Cursor_.CompareKeys(page->GetKeyBuffer(entry), Key, length) != 0) return false;
          if (page->GetKeyPointer(entry) == RecNo) return true;
        }
        const std::int32_t next = page->GetNextPage();
        if (next == 0) return false;
        page = Read(next);
        entry = 1;
      }
    }
    const int entry = std::max(PageCountNotAbove(Cursor_, *page, Key, length), 1);
    TPageHold child = Read(page->GetKeyPointer(entry));
    // Each parent entry must carry exactly the first key of its child, the rule that
    // PropagateFirstKey upholds; a difference means the path to the key is damaged.
    if (child->GetKeyCount() == 0 ||
        Cursor_.CompareKeys(child->GetKeyBuffer(1), page->GetKeyBuffer(entry), length) != 0) {
      return false;
    }
    page = std::move(child);
  }
  return false;
}

bool TIndexTree::VerifyIndexPage(std::int32_t Page, const std::uint8_t* FirstKey,
                                 std::int64_t Count, std::int32_t LastSlot) {
  const std::uint16_t length = Cursor_.CurrentIndex().KeyLength;
  TPage* raw = nullptr;
  // A page that cannot be read is a failed verification here, not an error for the caller.
  try {
    if (Page <= 0 || !Cursor_.ReadIndexPage(Page, raw)) return false;
  } catch (const std::exception&) {
    return false;
  }
  TPageHold page(Cursor_, raw);
  if (page->GetKeyCount() == 0 || page->IsRaw()) return false;
  // FirstKey is the key the parent holds for this page; null skips the comparison, for a page that
  // has no parent entry.
  if (FirstKey != nullptr && Cursor_.CompareKeys(page->GetKeyBuffer(1), FirstKey, length) != 0) {
    return false;
  }
  for (int i = 2; i <= page->GetKeyCount(); ++i) {
    // Equal neighbours are accepted; only a descending pair fails.
    if (Cursor_.CompareKeys(page->GetKeyBuffer(i - 1), page->GetKeyBuffer(i), length) > 0) {
      return false;
    }
  }
  if (page->IsLeaf()) {
    for (int i = 1; i <= page->GetKeyCount(); ++i) {
      const std::int32_t pointer = page->GetKeyPointer(i);
      // Leaf pointers are record numbers, valid from 1 to LastSlot.
      if (pointer < 1 || pointer > LastSlot) return false;
    }
  } else {
    const bool counts = page->KeepsRecordCounts();
    std::vector<std::uint8_t> key(length);
    for (int i = 1; i <= page->GetKeyCount(); ++i) {
      std::memcpy(key.data(), page->GetKeyBuffer(i), length);
      const std::int32_t child = page->GetKeyPointer(i);
      // -1 tells the child check that there is no count to compare with.
      const std::int64_t expected = counts ? page->GetKeyRecordCount(i) : -1;
      // Goes depth first and keeps one page pinned per level; the first bad subtree ends the whole
      // check.
      if (!VerifyIndexPage(child, key.data(), expected, LastSlot)) return false;
    }
  }
  if (Count < 0 || (page->IsInner() && !page->KeepsRecordCounts())) return true;
  return page->GetTotalRecordCount() == Count;
}

// ---- leaf walks -------------------------------------------------------------------------------

void TIndexTree::MarkKeyRangeBits(std::int32_t Page, int Entry, const std::uint8_t* EndKey,
                                  std::uint16_t Length, TRecordsBitmap& Bits) {
  if (Page == 0) return;
  TPageHold page = Read(Page);
  int entry = std::max(Entry, 1);
  while (true) {
    for (; entry <= page->GetKeyCount(); ++entry) {
      // The end key itself still belongs to the range; the walk stops at the first key above it.
      if (Cursor_.CompareKeys(page->GetKeyBuffer(entry), EndKey, Length) > 0) return;
      const std::int32_t recNo = page->GetKeyPointer(entry);
      // The bitmap grows as needed, so it need not be sized for the highest record number
      // beforehand.
      if (recNo > Bits.RecordCount()) Bits.SetSize(recNo);
      Bits.SetBit(recNo);
    }
    const std::int32_t next = page->GetNextPage();
    if (next == 0) return;
    // Leaves are chained in key order, so the walk goes on sideways without returning to the
    // parents.
    page = Read(next);
    entry = 1;
  }
}

// Counts how many entries next to Entry carry record numbers that run on without a gap in the
// chosen direction. The count leaves out Entry itself and does not go past the page or Limit.
int TIndexTree::CountAdjacentRecords(std::int32_t Page, int Entry, bool Forward, int Limit) {
  if (Page == 0) return 0;
  TPageHold page = Read(Page);
  if (Entry < 1 || Entry > page->GetKeyCount()) return 0;
  int count = 0;
  std::int32_t last = page->GetKeyPointer(Entry);
  for (int i = Forward ? Entry + 1 : Entry - 1;
       count < Limit && i >= 1 && i <= page->GetKeyCount(); i += Forward ? 1 : -1) {
    const std::int32_t recNo = page->GetKeyPointer(i);
    // For record numbers 7, 8, 9, 12 and Entry 1 going forward, 8 and 9 match and 12 ends the run,
    // so the result is 2 if Limit allows it.
    if (recNo != (Forward ? last + 1 : last - 1)) break;
    last = recNo;
    ++count;
  }
  return count;
}

}  // namespace orvane
