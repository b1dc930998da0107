// Navigation of a cursor in index order (contract in navigation.h): the
// position, moves, record numbers, counts and bookmarks.
#include "dbengine/tables/navigation.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_preload.h"

namespace orvane {

namespace {

// How often a read-only descent starts again after the cache was dropped
// before the index counts as damaged.
constexpr int kDescentRetries = 16;

}  // namespace

TNavigableCursor::TNavigableCursor(TTableFolder* Directory) : TTableCursor(Directory) {}

TNavigableCursor::~TNavigableCursor() = default;

// ---- descents ---------------------------------------------------------------------------------

template <typename TVisit>
bool TNavigableCursor::WalkDown(TVisit&& Visit, TPageHold* Stopped) {
  // Visit answers the number of the page to go down to, or 0 to stop on the page it was given. The
  // result is true once Visit has stopped, whether or not it found what it wanted, so callers keep
  // their findings in captured variables. False means ReadRootPage gave no page and asked for no
  // restart. After a dropped cache Visit is called again from depth 0, so whatever it adds up on
  // the way down must be reset there.
  ThrowIfViewChanged();
  for (int attempt = 0; attempt < kDescentRetries; ++attempt) {
    TPage* raw = nullptr;
    bool restart = false;
    if (!ReadRootPage(raw, restart)) {
      if (!restart) return false;
      ThrowIfViewChanged();
      continue;
    }
    TPageHold page(*this, raw);
    for (int depth = 0;; ++depth) {
      // Checked before Visit, which may then take for granted that the page has an entry 1. The
      // depth limit ends a walk whose child links lead round in a circle.
      if (depth >= kPagePathLevels || page->GetKeyCount() == 0) RaiseError(ORVANE_INDEXCORRUPT);
      const std::int32_t child = Visit(*page, depth);
      if (child == 0) {
        // The pin on the page goes over to the caller. Without Stopped the page is released as the
        // hold leaves its scope, so Visit must copy what it needs.
        if (Stopped != nullptr) *Stopped = std::move(page);
        return true;
      }
      // A read that drops the cache frees every page: the parent goes first.
      page.reset();
      TPage* next = nullptr;
      // The cache was dropped: the walk starts again from the root, or the
      // run in one state from its place.
      if (!ReadIndexPage(child, next)) {
        ThrowIfViewChanged();
        break;
      }
      page.reset(next);
    }
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

// Answering 0 at the root ends the walk after one page: the count is read from the root and no
// leaf is visited. With no root page to walk the result stays 0.
std::int64_t TNavigableCursor::TreeRecordCount() {
  std::int64_t count = 0;
  WalkDown([&](TPage& Root, int) {
    count = Root.GetTotalRecordCount();
    return 0;
  });
  return count;
}

// Seq counts from 1 over the whole index, not from the start of the cursor's range; GoTo adds
// First_ for that reason. Pos is written only when an entry is found.
bool TNavigableCursor::DescendToSequence(std::int64_t Seq, TLeafPos& Pos) {
  if (Seq < 1) return false;
  bool found = false;
  std::int64_t left = Seq;
  WalkDown([&](TPage& Page, int Depth) -> std::int32_t {
    // A walk that starts again comes back to the root after left was handed to lower pages, so the
    // count has to begin anew from Seq.
    if (Depth == 0) left = Seq;
    const int entry = PageEntryForSequence(Page, left);
    if (entry == 0) return 0;
    if (Page.IsLeaf()) {
      Pos = {Page.Number, entry, Seq};
      found = true;
      // The slot is noted while the leaf is pinned, so that CurrentSlot can answer for this place
      // without reading the page again.
      if (StepMemoArmed_) {
        SteppedPos_ = Pos;
        SteppedSlot_ = Page.GetKeyPointer(entry);
      }
      return 0;
    }
    return Page.GetKeyPointer(entry);
  });
  return found;
}

// Counts the keys below Key (Strict) or those not above it. Take a leaf 10, 20, 30 with 5 records
// before it and the key 20: the plain count gives entry 2 and 7 in all, the strict one entry 1 and
// 6. At.Entry is 0 where no key of the leaf counts. Without Counted nothing is added for the inner
// pages, so the result and At.Seq cover the one leaf and are no sequence numbers.
std::int64_t TNavigableCursor::CountKeys(const std::uint8_t* Key, std::uint16_t Length,
                                         bool Strict, TLeafPos& At, int& LeafCount, bool* AtEqual,
                                         bool Counted) {
  std::int64_t before = 0;
  std::int64_t total = 0;
  At = {};
  LeafCount = 0;
  if (AtEqual != nullptr) *AtEqual = false;
  const TPageKeySearch search(*this, Key, Length);
  WalkDown([&](TPage& Page, int Depth) -> std::int32_t {
    if (Depth == 0) before = 0;
    const int counted = Strict ? search.CountBelow(Page) : search.CountNotAbove(Page);
    if (Page.IsLeaf()) {
      At = {Page.Number, counted, before + counted};
      LeafCount = Page.GetKeyCount();
      total = before + counted;
      if (AtEqual != nullptr) {
        *AtEqual = counted >= 1 && CompareKeys(Page.GetKeyBuffer(counted), Key, Length) == 0;
        // The record of an equal key is read next: its cache slot is asked
        // for now, and an armed step memo keeps its number.
        if (*AtEqual) {
          const std::int32_t slot = Page.GetKeyPointer(counted);
          GetTable()->GetDataFile()->PrefetchUnitPlace(slot);
          if (StepMemoArmed_) {
            SteppedPos_ = At;
            SteppedSlot_ = slot;
          }
        }
      }
      return 0;
    }
    // A key below every entry of an inner page counts 0 there, yet the walk has to reach a leaf to
    // answer, so it takes the first child.
    const int entry = std::max(counted, 1);
    // Adds the records under the children to the left of the one taken. They are all counted, so
    // their pages need not be read.
    if (Counted) before += Page.GetRecordsBefore(entry);
    return Page.GetKeyPointer(entry);
  });
  return total;
}

void TNavigableCursor::DescendBelow(const std::uint8_t* Key, std::uint16_t Length, TLeafPos& At,
                                    TPageHold* Leaf) {
  At = {};
  const TPageKeySearch search(*this, Key, Length);
  WalkDown(
      [&](TPage& Page, int Depth) -> std::int32_t {
        (void)Depth;
        const int counted = search.CountBelow(Page);
        if (Page.IsLeaf()) {
          At = {Page.Number, counted, 0};
          return 0;
        }
        return Page.GetKeyPointer(std::max(counted, 1));
      },
      Leaf);
  // A walk that stopped short of a leaf keeps nothing.
  if (Leaf != nullptr && At.Page == 0) Leaf->reset();
}

// Key needs room for the key length of the current index. On false it is left as it was, so
// callers that hand it on must fill it themselves, as CopyBookmark does.
bool TNavigableCursor::KeyAt(const TLeafPos& Pos, std::uint8_t* Key) {
  ThrowIfViewChanged();
  if (Pos.Page == 0) return false;
  TPage* raw = nullptr;
  if (!ReadIndexPage(Pos.Page, raw)) {
    ThrowIfViewChanged();
    return false;
  }
  TPageHold page(*this, raw);
  // Pos may have been taken before the tree changed: its page can since have become an inner page
  // or lost entries. The same test guards the other reads by position.
  if (!page->IsLeaf() || Pos.Entry < 1 || Pos.Entry > page->GetKeyCount()) return false;
  std::memcpy(Key, page->GetKeyBuffer(Pos.Entry), CurrentIndex().KeyLength);
  return true;
}

// ---- position ---------------------------------------------------------------------------------

void TNavigableCursor::ClearPosition() {
  // Both flags set together mean that the cursor has no place, which is what the tests for Bof_ &&
  // Eof_ ask. One flag alone means it stands on the first or last record of the view with that
  // edge noted. Withdrawing GivenKey_ keeps a later bookmark from taking a key of the old place.
  GivenKey_.File = nullptr;
  Pos_ = {};
  Seq_ = 0;
  Gap_ = TGap::None;
  PhysRecNo_ = 0;
  Bof_ = true;
  Eof_ = true;
}

// A search may deliver a place without its sequence number. The key is then kept with the number
// of its index, and CurrentSeq works the number out when a step or a record number first needs it.
// Bof_ and Eof_ are left to the caller.
void TNavigableCursor::StandOnFound(const TLeafPos& Pos, const std::uint8_t* Key) {
  Pos_ = Pos;
  Seq_ = Pos.Seq;
  Gap_ = TGap::None;
  if (Seq_ != kSeqUnknown) return;
  std::memcpy(SeqKey_.data(), Key, CurrentIndex().KeyLength);
  SeqIndex_ = CurrentIndex().Number;
}

std::int64_t TNavigableCursor::CurrentSeq() {
  if (Seq_ != kSeqUnknown) return Seq_;
  TLeafPos pos;
  // The kept key means nothing in another index, so a change of index since the search loses the
  // place. The 0 returned tells the caller that the position was cleared.
  if (SeqIndex_ != CurrentIndex().Number || !LocateKey(SeqKey_.data(), true, pos)) {
    ClearPosition();
    return 0;
  }
  // Where the key is gone, the position moves to the key that followed it.
  Pos_ = pos;
  Seq_ = pos.Seq;
  return Seq_;
}

// Success leaves Bof_ and Eof_ as they were, and the caller sets them; failure clears the whole
// position.
bool TNavigableCursor::StandOnSequence(std::int64_t Seq) {
  TLeafPos pos;
  if (!DescendToSequence(Seq, pos)) {
    ClearPosition();
    return false;
  }
  Pos_ = pos;
  Seq_ = Seq;
  Gap_ = TGap::None;
  return true;
}

void TNavigableCursor::PositionOnFirst() { PositionOnEnd(true); }

void TNavigableCursor::PositionOnLast() { PositionOnEnd(false); }

void TNavigableCursor::PositionOnEnd(bool First) {
  Gap_ = TGap::None;
  if (IsOpen() && IsPhysicalOrder()) {
    // The bitmap searches leave out the slot they start from, so they begin one place outside the
    // file: with 10 slots, at 0 going forward and at 11 going back.
    std::int32_t slot = First ? 0 : ViewBitmap_.RecordCount() + 1;
    if (ViewEmpty() || !(First ? ViewBitmap_.FindNext(slot) : ViewBitmap_.FindPrior(slot))) {
      ClearPosition();
      return;
    }
    PhysRecNo_ = slot;
  } else if (!IndexOrder() || ViewEmpty()) {
    ClearPosition();
    return;
  } else if (ViewKeyListActive()) {
    if (!StandOnListedKey(First ? 0 : ViewKeys_.Count() - 1)) {
      ClearPosition();
      return;
    }
  } else if (!StandOnSequence(First ? First_ : Last_) || !SeekVisible(First)) {
    ClearPosition();
    return;
  }
  // The cursor stands on the record itself. SetToBegin, SetToEnd and GoTo set the edge flag again
  // afterwards where they want it.
  Bof_ = false;
  Eof_ = false;
}

// 0 stands for no place, a page that could not be read or an entry that no longer exists; slots
// count from 1, so it cannot be mistaken for a record.
std::int32_t TNavigableCursor::SlotAt(const TLeafPos& Pos) {
  ThrowIfViewChanged();
  if (Pos.Page == 0) return 0;
  TPage* raw = nullptr;
  if (!ReadIndexPage(Pos.Page, raw)) {
    ThrowIfViewChanged();
    return 0;
  }
  TPageHold page(*this, raw);
  if (!page->IsLeaf() || Pos.Entry < 1 || Pos.Entry > page->GetKeyCount()) return 0;
  return page->GetKeyPointer(Pos.Entry);
}

// Moves only when the record at Pos_ is hidden, so a visible end of the range is kept. False means
// no visible record lies in that direction.
bool TNavigableCursor::SeekVisible(bool Forward) {
  if (!IsFiltered()) return true;
  const std::int32_t slot = SlotAt(Pos_);
  if (slot != 0 && SlotVisible(slot)) return true;
  return Step(Forward);
}

bool TNavigableCursor::Step(bool Forward) {
  Gap_ = TGap::None;
  if (!IsFiltered()) return StepKey(Forward);
  if (ViewKeyListActive()) return StepThroughKeyList(Forward);
  // Without a key list the keys are tried one after another until a visible record turns up. If
  // none does, the cursor goes back to where it began, so that Move can raise the edge flag on the
  // last visible record instead of on a hidden one.
  const TLeafPos savedPos = Pos_;
  const std::int64_t savedSeq = Seq_;
  while (StepKey(Forward)) {
    const std::int32_t slot = SlotAt(Pos_);
    if (slot != 0 && SlotVisible(slot)) return true;
  }
  Pos_ = savedPos;
  Seq_ = savedSeq;
  return false;
}

// The place in the list is looked up by key at each step and not kept as an index. Standing on 20
// in the list 10, 20, 30, a step forward needs at = 2, the 30, and a step back needs at = 1, whose
// predecessor 0 is the 10.
bool TNavigableCursor::StepThroughKeyList(bool Forward) {
  TKeyBuffer key;  // filled up to the key length before use
  if (!KeyAt(Pos_, key.data())) return false;
  const std::size_t at = ViewKeys_.Search(*this, key.data(), Forward);
  if (Forward) return at < ViewKeys_.Count() && StandOnListedKey(at);
  return at > 0 && StandOnListedKey(at - 1);
}

bool TNavigableCursor::StandOnListedKey(std::size_t Position) {
  // Also turns away the Count() - 1 that PositionOnEnd would pass for an empty list, since it
  // becomes a huge unsigned number.
  if (Position >= ViewKeys_.Count()) return false;
  const std::uint8_t* listed = ViewKeys_.Key(Position);
  TLeafPos pos;
  TKeyBuffer found;  // filled up to the key length before use
  // LocateKey may land on the key that follows a missing one, so the key found is compared with
  // the listed one. The cursor's position is changed only after they agree.
  if (!LocateKey(listed, true, pos) || !KeyAt(pos, found.data()) ||
      CompareKeys(found.data(), listed, CurrentIndex().KeyLength) != 0) {
    return false;
  }
  Pos_ = pos;
  Seq_ = pos.Seq;
  Gap_ = TGap::None;
  return true;
}

// Moves one key within First_ to Last_, both included, without regard to visibility, which Step
// checks. Seq_, Pos_.Seq and the entry have to move together, because the range test relies on
// Seq_ and the page reads on the entry.
bool TNavigableCursor::StepKey(bool Forward) {
  ThrowIfViewChanged();
  // CurrentSeq comes before the range test because it turns an unknown Seq_ into a real number; it
  // may also clear the place, and then there is nothing to step from.
  if (Pos_.Page == 0 || CurrentSeq() == 0) return false;
  if (Forward ? Seq_ >= Last_ : Seq_ <= First_) return false;
  if (Forward && StepMemoArmed_ && Pos_.Entry >= 1) {
    // Within the leaf whose slots are kept: no look at the page.
    TLeafPos next = Pos_;
    ++next.Entry;
    // A slot of 0 here means the next entry lies beyond the kept leaf, and the step goes on below
    // by way of the page and its link to the next leaf.
    if (std::int32_t slot = 0; KeptSlotAt(next, slot) && slot != 0) {
      Pos_ = next;
      Pos_.Seq = ++Seq_;
      SteppedPos_ = Pos_;
      SteppedSlot_ = slot;
      return true;
    }
  }
  TPage* raw = nullptr;
  if (!ReadIndexPage(Pos_.Page, raw)) {
    // The cache was dropped for another session's change: the place is
    // found again by its key and the step made from there.
    ThrowIfViewChanged();
    CatchUpWithTable();
    return Pos_.Page != 0 && StepKey(Forward);
  }
  TPageHold page(*this, raw);
  if (!page->IsLeaf() || Pos_.Entry < 1 || Pos_.Entry > page->GetKeyCount()) {
    // The tree changed under the cursor.
    page.reset();
    // The page and entry no longer fit the tree, so the step is made by number: from sequence 12
    // forward, the cursor goes to whatever key is now the 13th.
    const std::int64_t target = Seq_ + (Forward ? 1 : -1);
    return StandOnSequence(target);
  }
  // The memo belongs to the entry being left. NoteSteppedSlot fills it again for a step inside the
  // leaf; after a step into another leaf it stays 0 and CurrentSlot reads the page.
  SteppedSlot_ = 0;
  if (Forward) {
    if (Pos_.Entry < page->GetKeyCount()) {
      ++Pos_.Entry;
      NoteSteppedSlot(*page);
    } else {
      // The next leaf is not read here, since its first entry is known to be 1. Going back, the
      // prior leaf must be read, because its last entry is its key count.
      const std::int32_t next = page->GetNextPage();
      if (next == 0) return false;
      Pos_.Page = next;
      Pos_.Entry = 1;
    }
    ++Seq_;
  } else {
    if (Pos_.Entry > 1) {
      --Pos_.Entry;
      --Seq_;
      Pos_.Seq = Seq_;
      NoteSteppedSlot(*page);
      return true;
    }
    const std::int32_t prior = page->GetPriorPage();
    if (prior == 0) return false;
    // Released before the next read, which may drop the cache and free every page with it.
    page.reset();
    TPage* before = nullptr;
    if (!ReadIndexPage(prior, before)) {
      ThrowIfViewChanged();
      CatchUpWithTable();
      return Pos_.Page != 0 && StepKey(Forward);
    }
    TPageHold priorPage(*this, before);
    // An empty leaf would give entry 0, which is no place.
    if (priorPage->GetKeyCount() == 0) RaiseError(ORVANE_INDEXCORRUPT);
    Pos_.Page = prior;
    Pos_.Entry = priorPage->GetKeyCount();
    --Seq_;
  }
  Pos_.Seq = Seq_;
  return true;
}

void TNavigableCursor::MoveBy(std::int32_t N) {
  Operation([&] {
    InOneState([&] {
      // Moving loads no record, so the record buffer still holds an earlier one. The key of the
      // new place is noted for KeyOfPlace, which needs it if the view is rebuilt before a record
      // is loaded.
      Move(N);
      NoteKeyOfPlace();
    });
  });
}

// Moves N visible records, stopping at the end of the view with the edge flag set. Where the
// cursor has no place yet, arriving at the first or last record counts as one of the steps.
void TNavigableCursor::Move(std::int32_t N) {
  if (!Navigable() || ViewEmpty()) {
    ClearPosition();
    return;
  }
  if (N == 0) return;
  ThrowIfViewChanged();
  const bool forward = N > 0;
  // Widened before the sign is turned, because the lowest 32-bit number has no positive
  // counterpart of that width.
  std::int64_t steps = forward ? N : -static_cast<std::int64_t>(N);
  // From a place in a gap the first step onto the record stood on is made.
  const TGap gap = std::exchange(Gap_, TGap::None);
  // With the cursor just before record 20 and N = 2, the first step is spent on reaching 20 and
  // one real step remains. A gap on the other side costs nothing: going back from there leads
  // straight to the record before 20.
  if (gap == (forward ? TGap::Before : TGap::After) && --steps == 0) {
    Bof_ = false;
    Eof_ = false;
    return;
  }
  if (IsPhysicalOrder()) {
    // The common single step in stored order is offered to StepToFollowingVisibleSlot first; if it
    // declines, the general search below does the same move.
    if (N == 1 && StepToFollowingVisibleSlot()) return;
    std::int32_t slot = PhysRecNo_;
    if (slot == 0) slot = forward ? 0 : ViewBitmap_.RecordCount() + 1;
    // N at the lowest 32-bit value gives 2147483648 steps, one more than the bitmap's count can
    // hold, so the number is capped.
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(steps, std::numeric_limits<std::int32_t>::max()));
    if (forward ? ViewBitmap_.FindNext(slot, count) : ViewBitmap_.FindPrior(slot, count)) {
      PhysRecNo_ = slot;
      Bof_ = false;
      Eof_ = false;
      if (N == 1) HintVisibleSlotsAhead(slot);
      return;
    }
    // Past the end: stand on the last (first) visible record with the flag.
    if (forward) {
      PositionOnLast();
      if (PhysRecNo_ != 0) Eof_ = true;
    } else {
      PositionOnFirst();
      if (PhysRecNo_ != 0) Bof_ = true;
    }
    return;
  }
  // Index order without a place: the first step is the arrival at the near end of the view, and
  // the loop makes the remaining ones.
  if (Pos_.Page == 0) {
    if (forward) {
      PositionOnFirst();
    } else {
      PositionOnLast();
    }
    --steps;
  }
  Bof_ = false;
  Eof_ = false;
  for (; steps > 0; --steps) {
    if (!Step(forward)) {
      // A failed step has two meanings. If the place itself was lost there is nothing to stand on;
      // otherwise the end was reached and the cursor stays on its record with the edge flag.
      if (Pos_.Page == 0) {
        ClearPosition();
        return;
      }
      if (forward) {
        Eof_ = true;
      } else {
        Bof_ = true;
      }
      return;
    }
  }
}

// Keeps the next three visible slots and loads each one a stage further per step: cache place,
// then object, then data. With 3, 5, 8 and 9 visible and the cursor on 3, the list is 5, 8, 9; on
// 5 it becomes 8, 9, 0, so the place of 9 was asked for one step before its object. 0 marks the
// end of the visible slots.
void TNavigableCursor::HintVisibleSlotsAhead(std::int32_t Slot) {
  std::array<std::int32_t, 3>& ahead = SlotsAhead_;
  // The cursor arrived at the first slot foreseen, so the list moves up and one new search is
  // enough. After any other move the list is built anew from Slot.
  if (ahead[0] == Slot) {
    ahead[0] = ahead[1];
    ahead[1] = ahead[2];
    std::int32_t next = ahead[2];
    ahead[2] = next != 0 && ViewBitmap_.FindNext(next) ? next : 0;
  } else {
    std::int32_t next = Slot;
    bool more = true;
    for (std::int32_t& slot : ahead) {
      more = more && ViewBitmap_.FindNext(next);
      slot = more ? next : 0;
    }
  }
  const TDataFile& data = *GetTable()->GetDataFile();
  if (ahead[0] != 0) data.PrefetchUnitData(ahead[0]);
  if (ahead[1] != 0) data.PrefetchUnitObject(ahead[1]);
  if (ahead[2] != 0) data.PrefetchUnitPlace(ahead[2]);
}

std::int32_t TNavigableCursor::GetPhysicalRecordNo() {
  return Operation([&] { return InOneState([&] { return CurrentSlot(); }); });
}

// Page must be the leaf Pos_ already points into. The first step inside a leaf keeps all its
// slots, and later forward steps in it are answered by KeptSlotAt without the page.
void TNavigableCursor::NoteSteppedSlot(TPage& Page) {
  if (!StepMemoArmed_) return;
  SteppedPos_ = Pos_;
  SteppedSlot_ = Page.GetKeyPointer(Pos_.Entry);
  if (KeptLeafSlots(Pos_.Page) == nullptr) KeepLeafSlots(Page);
}

void TNavigableCursor::KeepLeafSlots(const TPage& Page) {
  TIndexFile& file = *GetTable()->GetIndexFile();
  // Page 0 marks the list as not valid while it is refilled, and leaves it so on the early return.
  // Page is set again last, once the slots and the change counts belong together.
  LeafSlots_.Page = 0;
  // A modified unit may change again without moving the count.
  if (!file.FileHoldsNewest()) return;
  const int count = Page.GetKeyCount();
  LeafSlots_.Slots.resize(static_cast<std::size_t>(count));
  for (int entry = 1; entry <= count; ++entry) {
    LeafSlots_.Slots[static_cast<std::size_t>(entry - 1)] = Page.GetKeyPointer(entry);
  }
  LeafSlots_.File = &file;
  LeafSlots_.UnitChanges = file.UnitChanges();
  LeafSlots_.HeaderChanges = file.GetChangeCount();
  LeafSlots_.Index = CurrentIndex().Number;
  LeafSlots_.Page = Pos_.Page;
}

// The kept slots hold only for the same page of the same index in the same file, with both change
// counts unmoved. Any difference gives nullptr, and the caller goes to the page.
inline const std::vector<std::int32_t>* TNavigableCursor::KeptLeafSlots(std::int32_t Page) {
  if (Page == 0 || LeafSlots_.Page != Page || LeafSlots_.Index != CurrentIndex().Number) return nullptr;
  const TIndexFile& file = *GetTable()->GetIndexFile();
  if (LeafSlots_.File != &file || LeafSlots_.UnitChanges != file.UnitChanges() ||
      LeafSlots_.HeaderChanges != file.GetChangeCount()) {
    return nullptr;
  }
  return &LeafSlots_.Slots;
}

// False means that no slots of this leaf are kept. True with Slot 0 means they are, but the entry
// lies outside: entry 41 of a leaf with 40 keys. Entries count from 1 and the vector from 0.
inline bool TNavigableCursor::KeptSlotAt(const TLeafPos& At, std::int32_t& Slot) {
  const std::vector<std::int32_t>* slots = KeptLeafSlots(At.Page);
  if (slots == nullptr) return false;
  Slot = At.Entry >= 1 && static_cast<std::size_t>(At.Entry) <= slots->size()
             ? (*slots)[static_cast<std::size_t>(At.Entry - 1)]
             : 0;
  if constexpr (kEngineChecks) {
    ORVANE_CHECK(Slot == SlotAt(At), "a kept leaf slot is the slot of its entry in the leaf");
  }
  return true;
}

std::int32_t TNavigableCursor::CurrentSlot() {
  ThrowIfViewChanged();
  if (IsOpen() && IsPhysicalOrder()) return Bof_ && Eof_ ? 0 : PhysRecNo_;
  if (!IndexOrder() || Pos_.Page == 0 || (Bof_ && Eof_)) return 0;
  // The memo counts only for the very entry the cursor stands on, since Pos_ can move without it.
  // Sequence numbers are not compared, because the page and the entry already fix the slot.
  if (StepMemoArmed_ && SteppedSlot_ != 0 && SteppedPos_.Page == Pos_.Page && SteppedPos_.Entry == Pos_.Entry) {
    if constexpr (kEngineChecks) {
      // A page the dropped cache cannot give answers 0.
      const std::int32_t read = SlotAt(Pos_);
      ORVANE_CHECK(read == 0 || read == SteppedSlot_, "the step memo's slot is the slot of the current entry");
    }
    return SteppedSlot_;
  }
  TPage* raw = nullptr;
  if (!ReadIndexPage(Pos_.Page, raw)) {
    // The cache was dropped for another session's change: the place is
    // found again by its key.
    ThrowIfViewChanged();
    CatchUpWithTable();
    // Catching up may have cleared the place or moved it to another page, so the flags and the
    // page are looked at again before the second read.
    if (Pos_.Page == 0 || (Bof_ && Eof_) || !ReadIndexPage(Pos_.Page, raw)) return 0;
  }
  TPageHold page(*this, raw);
  if (!page->IsLeaf() || Pos_.Entry < 1 || Pos_.Entry > page->GetKeyCount()) return 0;
  return page->GetKeyPointer(Pos_.Entry);
}

void TNavigableCursor::LoadCurrentRecord(int Direction) {
  const std::int32_t recNo = CurrentSlot();
  // A forward read takes its record from the run reader: in stored order, or
  // an index's order of a table only this session changes, from the cache or
  // a run of the file; in an index's order of a table others may change, only
  // from the cache (a hit, as a read through the cache takes it), since its
  // slots seldom follow one another.
  const auto readFromRun = [&] {
    TDataFile& data = *GetTable()->GetDataFile();
    const std::size_t size = GetRecordSize();
    if (IsPhysicalOrder() || GetTable()->ChangedOnlyHere()) {
      return ScanRun_.Read(data, this, recNo, CurrentRecord(), size);
    }
    return ScanRun_.ReadCached(data, recNo, CurrentRecord(), size);
  };
  // Anything the run reader does not deliver, along with slot 0, backward reads and reads without
  // a direction, goes to ReadCurrentUnit, which empties the buffer when there is no record.
  if (recNo != 0 && Direction == kReadAheadForward && readFromRun()) {
    // A read past the cache that took in another session's change.
    ThrowIfViewChanged();
    // KeyOfPlace compares this with Pos_ to tell whether the buffer holds the record of the place,
    // and GetScatteredReadAhead uses it to recognise a walk in progress.
    LoadedPos_ = Pos_;
    NoteLoadedImage(recNo);
    ComputeFields(CurrentRecord());
    return;
  }
  TRecord* record = ReadCurrentUnit(recNo, Direction);
  if (record == nullptr) return;
  ReleaseRecord(record);
  ComputeFields(CurrentRecord());
}

// The image in the buffer is kept while it is still the record of the slot. LoadedPos_ is renewed
// even so, because the same record may now stand at another place of the index.
void TNavigableCursor::ReloadCurrentRecord() {
  if (!LoadedImageStands(CurrentSlot())) {
    LoadCurrentRecord(0);
    return;
  }
  LoadedPos_ = Pos_;
}

// Any change to the file moves one of the two counts and ends the image, even if the change
// touched another record.
bool TNavigableCursor::LoadedImageStands(std::int32_t Slot) const {
  const TDataFile* data = GetTable()->GetDataFile();
  return Slot != 0 && LoadedImage_.Slot == Slot && LoadedImage_.File == data &&
         LoadedImage_.UnitChanges == data->UnitChanges() && LoadedImage_.HeaderChanges == data->GetChangeCount();
}

void TNavigableCursor::NoteLoadedImage(std::int32_t Slot) {
  const TDataFile* data = GetTable()->GetDataFile();
  LoadedImage_ = {data, data->UnitChanges(), data->GetChangeCount(), Slot};
}

// The record comes back pinned, and the caller has to release it; nullptr means there was none.
// The hold keeps the pin from being lost if computing the fields throws.
TRecord* TNavigableCursor::LoadCurrentRecordHeld() {
  TRecordHold record(*this, ReadCurrentUnit(CurrentSlot(), 0));
  if (record) ComputeFields(CurrentRecord());
  return record.release();
}

TRecord* TNavigableCursor::ReadCurrentUnit(std::int32_t Slot, int Direction) {
  std::uint8_t* current = CurrentRecord();
  const std::size_t size = GetRecordSize();
  // The buffer is about to be overwritten, so the note of what it holds is withdrawn first. If the
  // read fails or throws, no old note describes the wrong bytes.
  LoadedImage_.Slot = 0;
  if (Slot == 0) {
    std::memset(current, 0, size);
    return nullptr;
  }
  TRecord* record = nullptr;
  ThrowIfViewChanged();
  bool read = ReadRecord(Slot, Direction != 0, Direction, true, record);
  if (!read) {
    // The cache was dropped for another session's change: the slot may hold
    // another record now.
    ThrowIfViewChanged();
    read = ReadRecord(Slot, Direction != 0, Direction, true, record);
  }
  LoadedPos_ = Pos_;
  if (!read) {
    std::memset(current, 0, size);
    return nullptr;
  }
  std::memcpy(current, record->Data(), std::min(size, record->Size()));
  NoteLoadedImage(Slot);
  return record;
}

// Any status but 0 hands out zeros, even where the cursor still has a record loaded at the edge of
// the view. Buffer may be null when only the status is wanted.
std::uint16_t TNavigableCursor::CopyOut(std::uint16_t Status, std::uint8_t* Buffer) {
  if (Buffer != nullptr) {
    if (Status == 0) {
      std::memcpy(Buffer, CurrentRecord(), GetRecordSize());
    } else {
      std::memset(Buffer, 0, GetRecordSize());
    }
  }
  return Status;
}

// The descent to the end's sequence number notes the slot of the entry it
// reached in the step memo, so that loading the record reads no page again.
void TNavigableCursor::SetToBegin() {
  const TStepMemo memo(*this);
  SyncedInOneState([&] {
    PositionOnFirst();
    // The first record is loaded, but the flag makes GetNextRecord hand out this one instead of
    // going on to the second.
    if (HasPosition()) Bof_ = true;
    LoadCurrentRecord(kReadAheadForward);
    return 0;
  });
}

// The view is brought up to date first: it is the one the promise is about.
// A cursor no table mark applies to has no other session's change to catch
// up with, and stands there without an operation around it.
void TNavigableCursor::SetToBeginOnOnlyRecord(std::int32_t LeafRoot, std::int32_t Slot, const std::uint8_t* Key) {
  const TStepMemo memo(*this);
  GivenKey_.File = nullptr;
  if (!LocksApply()) {
    StandOnOnlyRecord(LeafRoot, Slot, Key);
    return;
  }
  SyncedInOneState([&] {
    StandOnOnlyRecord(LeafRoot, Slot, Key);
    return 0;
  });
}

// The caller vouches that the index holds one record, that its image is already in the record
// buffer, and that LeafRoot and Slot are its page and number. The place is then set without
// reading anything. Where the order, filter or range does not fit, the ordinary SetToBegin does
// the work.
void TNavigableCursor::StandOnOnlyRecord(std::int32_t LeafRoot, std::int32_t Slot, const std::uint8_t* Key) {
  if (LeafRoot == 0 || Slot == 0 || !IndexOrder() || IsFiltered() || First_ != 1 || Last_ != 1) {
    SetToBegin();
    return;
  }
  // With one key in the index the root is itself the leaf: entry 1, sequence number 1.
  Pos_ = {LeafRoot, 1, 1};
  Seq_ = 1;
  Gap_ = TGap::None;
  Bof_ = true;
  Eof_ = false;
  LoadedPos_ = Pos_;
  NoteLoadedImage(Slot);
  ComputeFields(CurrentRecord());
  if (Key != nullptr) {
    const TIndexFile& file = *GetTable()->GetIndexFile();
    GivenKey_.UnitChanges = file.UnitChanges();
    GivenKey_.HeaderChanges = file.GetChangeCount();
    GivenKey_.Index = CurrentIndex().Number;
    GivenKey_.Pos = Pos_;
    std::memcpy(GivenKey_.Key.data(), Key, GetKeyLength());
    // Set last, because a File that is not null is what marks the given key as ready for
    // TakeGivenKey.
    GivenKey_.File = &file;
  }
  if constexpr (kEngineChecks) {
    const TLeafPos pos = Pos_;
    const TLeafPos loadedPos = LoadedPos_;
    const TLoadedImage image = LoadedImage_;
    const std::int64_t seq = Seq_;
    const bool bof = Bof_;
    const bool eof = Eof_;
    const std::vector<std::uint8_t> given(CurrentRecord(), CurrentRecord() + GetRecordSize());
    // Checked builds take the ordinary way as well and compare the two, which also leaves the
    // cursor where SetToBegin puts it.
    SetToBegin();
    ORVANE_CHECK(Pos_ == pos && Seq_ == seq && Bof_ == bof && Eof_ == eof && LoadedPos_ == loadedPos &&
                     LoadedImage_ == image && std::memcmp(given.data(), CurrentRecord(), given.size()) == 0,
                 "a cursor set to its only record stands where SetToBegin puts it, on the same image");
  }
}

void TNavigableCursor::SetToEnd() {
  const TStepMemo memo(*this);
  SyncedInOneState([&] {
    PositionOnLast();
    if (HasPosition()) Eof_ = true;
    LoadCurrentRecord(kReadAheadBackward);
    return 0;
  });
}

std::uint16_t TNavigableCursor::GetNextRecord(std::uint8_t* Buffer) {
  const TStepMemo memo(*this);
  return SyncedInOneState([&] {
    if (!Navigable() || ViewEmpty()) {
      ClearPosition();
      return CopyOut(ORVANE_EOF, Buffer);
    }
    // After SetToBegin the first record has not been handed out yet, so it is taken instead of the
    // one after it.
    if (Bof_) {
      PositionOnFirst();
    } else {
      Move(1);
    }
    LoadCurrentRecord(kReadAheadForward);
    // Past the end the cursor remains on the last record and loads it, but the caller gets
    // ORVANE_EOF and zeros.
    return CopyOut(Eof_ ? ORVANE_EOF : 0, Buffer);
  });
}

// The first step after SetToBegin needs no read: the record is already in the buffer, so clearing
// the flag and copying is enough. Any other state takes the usual way through GetNextRecord.
std::uint16_t TNavigableCursor::StepOffBeginning(std::uint8_t* Buffer) {
  if (!Bof_ || Eof_ || !HasPosition()) return GetNextRecord(Buffer);
  return SyncedInOneState([&] {
    if constexpr (kEngineChecks) {
      const TLeafPos pos = Pos_;
      const std::int64_t seq = Seq_;
      const std::int32_t slot = PhysRecNo_;
      const std::vector<std::uint8_t> loaded(CurrentRecord(), CurrentRecord() + GetRecordSize());
      PositionOnFirst();
      LoadCurrentRecord(kReadAheadForward);
      ORVANE_CHECK(Pos_.Page == pos.Page && Pos_.Entry == pos.Entry && Seq_ == seq && PhysRecNo_ == slot && !Eof_ &&
                       std::memcmp(loaded.data(), CurrentRecord(), loaded.size()) == 0,
                   "a cursor stepping off its beginning stands where SetToBegin put it");
      // The flags as SetToBegin left them: the step below is the same in every build.
      Bof_ = true;
    }
    Bof_ = false;
    return CopyOut(0, Buffer);
  });
}

// Looks for the record without reading the data file. The pointer leads into the cache's buffer or
// the run reader's and is not the caller's to free; Held tells how many bytes may be read there.
// In stored order Ahead counts slots, not visible records.
const std::uint8_t* TNavigableCursor::CachedImageAhead(std::int32_t Ahead, std::size_t& Held) {
  if (!IsOpen() || (Bof_ && Eof_)) return nullptr;
  const TDataFile& data = *GetTable()->GetDataFile();
  std::int64_t slot = 0;
  if (IsPhysicalOrder()) {
    // Added in 64 bits so that a place near the top of the range cannot wrap; the check below
    // turns away anything outside the file, including the 0 of a missing entry.
    slot = std::int64_t{PhysRecNo_} + Ahead;
  } else if (IndexOrder()) {
    // In index order only within the leaf in hand.
    TLeafPos ahead = Pos_;
    ahead.Entry += Ahead;
    std::int32_t kept = 0;
    slot = KeptSlotAt(ahead, kept) ? kept : SlotAt(ahead);
  }
  if (slot < 1 || slot > data.GetUnitCount()) return nullptr;
  const auto number = static_cast<std::int32_t>(slot);
  if (const TBuffer* cached = data.PeekCached(number)) {
    // The caller reads the image: the record's memory is loaded when the
    // cursor gets there.
    ScanRun_.NoteLoadedAhead(number);
    Held = cached->Size();
    return cached->Data();
  }
  Held = data.GetUnitDataSize();
  return ScanRun_.AtHand(data, number);
}

bool TNavigableCursor::PeekCachedRecord(std::int32_t Ahead, std::uint8_t* Buffer) {
  return Operation([&] {
    std::size_t held = 0;
    const std::uint8_t* image = CachedImageAhead(Ahead, held);
    if (image == nullptr) return false;
    std::memcpy(Buffer, image, std::min<std::size_t>(GetRecordSize(), held));
    return true;
  });
}

TNavigableCursor::TScanStep TNavigableCursor::NextAcceptedRecord(std::uint8_t* Buffer, TImageTest Test,
                                                                 const void* Context, std::int64_t Limit,
                                                                 std::int64_t& Visited) {
  // Set outside the run, so that one which starts again from the kept place goes on counting the
  // records already passed.
  Visited = 0;
  return SyncedInOneState([&] {
    if (!Navigable() || ViewEmpty()) {
      ClearPosition();
      CopyOut(ORVANE_EOF, Buffer);
      return TScanStep::End;
    }
    TDataFile& data = *GetTable()->GetDataFile();
    const std::size_t size = GetRecordSize();
    const bool physical = IsPhysicalOrder();
    // Testing the image where it lies saves a copy for each rejected record. It works in stored
    // order, where PhysRecNo_ is the slot, and without computed fields, since those exist only in
    // the cursor's own buffer.
    const bool inPlace = physical && !HasComputedFields();
    // Nothing changes the file while the test decides.
    const std::int64_t units = data.GetUnitCount();
    for (;;) {
      if (Bof_) {
        PositionOnFirst();
      } else if (!physical || Gap_ != TGap::None || !StepToFollowingVisibleSlot()) {
        Move(1);
      }
      if (Eof_ || !HasPosition()) {
        LoadCurrentRecord(kReadAheadForward);
        CopyOut(ORVANE_EOF, Buffer);
        return TScanStep::End;
      }
      ++Visited;
      const std::uint8_t* image = nullptr;
      if (inPlace) {
        image = ScanRun_.PeekCached(data, PhysRecNo_, units, size);
        if (image == nullptr) image = ScanRun_.Peek(data, this, PhysRecNo_, size);
      }
      if (image == nullptr) {
        LoadCurrentRecord(kReadAheadForward);
        image = CurrentRecord();
      }
      // The status comes first, so Test sees live records only.
      if (image[record_image::Status] == kRecordLive && Test(Context, image)) {
        if (image != CurrentRecord()) {
          // As LoadCurrentRecord would copy it, without finding it again.
          TRecordRunReader::CopyPeeked(image, PhysRecNo_, CurrentRecord(), size);
          NoteLoadedImage(PhysRecNo_);
          ComputeFields(CurrentRecord());
        }
        CopyOut(0, Buffer);
        return TScanStep::Accepted;
      }
      // With Limit 100, a hundred rejections end the call with Visited = 100, and the next call
      // goes on from there. A record accepted as the hundredth is returned as accepted. The check
      // comes after a visit, so each call gets at least one record further.
      if (Visited >= Limit) {
        // The last record passed over was only looked at in place; it is loaded so that the buffer
        // matches the cursor's position.
        if (image != CurrentRecord()) LoadCurrentRecord(kReadAheadForward);
        return TScanStep::PassedLimit;
      }
      // Passed over: a run that starts again goes on from here.
      KeepPlace();
    }
  });
}

std::uint16_t TNavigableCursor::GetPriorRecord(std::uint8_t* Buffer) {
  const TStepMemo memo(*this);
  return SyncedInOneState([&] {
    if (!Navigable() || ViewEmpty()) {
      ClearPosition();
      return CopyOut(ORVANE_BOF, Buffer);
    }
    // The mirror of the Bof_ case in GetNextRecord: after SetToEnd the last record itself is
    // handed out first.
    if (Eof_) {
      PositionOnLast();
    } else {
      Move(-1);
    }
    LoadCurrentRecord(kReadAheadBackward);
    return CopyOut(Bof_ ? ORVANE_BOF : 0, Buffer);
  });
}

std::uint16_t TNavigableCursor::GetCurrentRecord(std::uint8_t* Buffer, bool /*Lock*/) {
  return SyncedInOneState([&] {
    // The record handed out is the one the cursor stands on from now.
    Gap_ = TGap::None;
    LoadCurrentRecord(0);
    return CopyOut(CurrentRecordStatus(), Buffer);
  });
}

std::uint16_t TNavigableCursor::CurrentRecordStatus() const {
  // Both flags together have to be tested first, or a cursor without a place would be reported as
  // standing at the beginning.
  if (Bof_ && Eof_) return ORVANE_NOCURRREC;
  if (Bof_) return ORVANE_BOF;
  if (Eof_) return ORVANE_EOF;
  return 0;
}

// ---- record numbers ---------------------------------------------------------------------------

void TNavigableCursor::GoToRecordNumber(std::int32_t N) {
  Operation([&] {
    InOneState([&] {
      GoTo(N);
      NoteKeyOfPlace();
    });
  });
}

// N counts from 1 within the view. A number outside it stands on the nearest end with the edge
// flag set, and does not fail.
void TNavigableCursor::GoTo(std::int32_t N) {
  Gap_ = TGap::None;
  if (!Navigable() || ViewEmpty()) {
    ClearPosition();
    return;
  }
  if (N < 1) {
    PositionOnFirst();
    if (HasPosition()) Bof_ = true;
    return;
  }
  if (N > (IsFiltered() ? ViewCount_ : Last_ - First_ + 1)) {
    PositionOnLast();
    if (HasPosition()) Eof_ = true;
    return;
  }
  if (IsFiltered()) {
    StandOnViewPlace(N);
    return;
  }
  // With a range that starts at sequence 5, record 3 of the view is sequence 7; GetRecordNumber
  // turns it back as 7 - 5 + 1.
  if (StandOnSequence(First_ + N - 1)) {
    Bof_ = false;
    Eof_ = false;
  }
}

bool TNavigableCursor::SetToRecordNumber(std::int32_t N) {
  return SyncedInOneState([&] {
    GoTo(N);
    LoadCurrentRecord(kReadAheadForward);
    // GoTo settles for an end of the view when N is too large or too small, so the number reached
    // is compared with the one asked for.
    return GetRecordNumber() == N;
  });
}

std::int32_t TNavigableCursor::GetRecordNumber() const {
  // Working out a sequence number a key search left unknown, or a place
  // within a filtered view, reads pages but leaves the cursor on the same
  // record.
  auto* self = const_cast<TNavigableCursor*>(this);
  if (IsFiltered()) {
    // The place numbered last reads nothing, and physical order only the
    // view bitmap.
    if (KnownPlaceIsCurrent()) return static_cast<std::int32_t>(Known_.Number);
    if (IsOpen() && IsPhysicalOrder()) return static_cast<std::int32_t>(self->ViewPlace());
    return static_cast<std::int32_t>(self->Operation([self] { return self->ViewPlace(); }));
  }
  if (!IndexOrder() || Pos_.Page == 0 || (Bof_ && Eof_) || ViewEmpty()) return 0;
  // A known one reads nothing.
  const std::int64_t seq =
      Seq_ != kSeqUnknown ? Seq_ : self->Operation([self] { return self->InOneState([self] { return self->CurrentSeq(); }); });
  if (seq == 0) return 0;
  return static_cast<std::int32_t>(seq - First_ + 1);
}

std::uint32_t TNavigableCursor::GetRecordCount() {
  if (!IsOpen() || ViewEmpty()) return 0;
  return static_cast<std::uint32_t>(IsFiltered() ? ViewCount_ : Last_ - First_ + 1);
}

std::uint32_t TNavigableCursor::GetTotalRecordCount() {
  if (!IsOpen()) return 0;
  return static_cast<std::uint32_t>(GetTable()->GetDataFile()->GetRecordCount());
}

// ---- bookmarks --------------------------------------------------------------------------------

void TNavigableCursor::GetBookmark(std::uint8_t* Bookmark) {
  if (TakeGivenKey(Bookmark)) return;
  Operation([&] { InOneState([&] { CopyBookmark(Bookmark); }); });
}

bool TNavigableCursor::TakeGivenKey(std::uint8_t* Bookmark) {
  // A given key is offered once: it is withdrawn here whether or not it fits, and the next
  // bookmark reads the page. It fits only at the same position, in the same index and with the
  // file unchanged.
  const TIndexFile* file = std::exchange(GivenKey_.File, nullptr);
  if (file == nullptr || !IndexOrder() || Pos_ != GivenKey_.Pos || (Bof_ && Eof_) ||
      GivenKey_.Index != CurrentIndex().Number || file != GetTable()->GetIndexFile() ||
      GivenKey_.UnitChanges != file->UnitChanges() || GivenKey_.HeaderChanges != file->GetChangeCount()) {
    return false;
  }
  const std::uint16_t length = GetKeyLength();
  std::memcpy(Bookmark, GivenKey_.Key.data(), length);
  if constexpr (kEngineChecks) {
    TKeyBuffer read;
    Operation([&] { CopyBookmark(read.data()); });
    ORVANE_CHECK(std::memcmp(read.data(), Bookmark, length) == 0, "a given key is the key at the position it was given for");
  }
  return true;
}

// A cursor without a place gives a bookmark of zeros. In stored order the bookmark is the slot
// number in the first four bytes, and the rest stay zero; in index order it is the key.
void TNavigableCursor::CopyBookmark(std::uint8_t* Bookmark) {
  GivenKey_.File = nullptr;
  const std::uint16_t length = GetKeyLength();
  std::memset(Bookmark, 0, length);
  if (IsOpen() && IsPhysicalOrder()) {
    if (!(Bof_ && Eof_)) StoreLE32(Bookmark, static_cast<std::uint32_t>(PhysRecNo_));
    return;
  }
  if (!IndexOrder()) return;
  if (Pos_.Page == 0 || (Bof_ && Eof_)) return;
  if (!KeyAt(Pos_, Bookmark)) std::memset(Bookmark, 0, length);
}

bool TNavigableCursor::GetCurrentKey(std::uint8_t* Key) {
  const std::uint16_t length = GetKeyLength();
  std::memset(Key, 0, length);
  // Stricter than a bookmark: at either edge there is no current key, although the cursor may
  // stand on a record there.
  if (!IndexOrder() || Bof_ || Eof_) return false;
  return Operation([&] {
    if (KeyAt(Pos_, Key)) return true;
    std::memset(Key, 0, length);
    return false;
  });
}

// With KeepEdge the result is true wherever the cursor ends up. Without it, true means that it
// stands on exactly the bookmarked record, since both searches may settle on a neighbour.
// Synchronised leaves out the synchronising step that the other path makes.
bool TNavigableCursor::SetToBookmark(const std::uint8_t* Bookmark, bool KeepEdge,
                                     bool Synchronised) {
  if (!Navigable()) return false;
  const auto body = [&] {
    if (IsPhysicalOrder()) {
      const auto slot = static_cast<std::int32_t>(LoadLE32(Bookmark));
      SetToPhysicalBookmark(slot);
      LoadCurrentRecord(kReadAheadForward);
      if (KeepEdge) return true;
      // The bookmark of a place in physical order is its slot (CopyBookmark).
      GivenKey_.File = nullptr;
      return HasPosition() && !(Bof_ && Eof_) && PhysRecNo_ == slot;
    }
    SearchKey(Bookmark, true, KeepEdge);
    LoadCurrentRecord(kReadAheadForward);
    if (KeepEdge) return true;
    TKeyBuffer current;  // filled up to the key length before use
    CopyBookmark(current.data());
    return HasPosition() && !(Bof_ && Eof_) &&
           std::memcmp(current.data(), Bookmark, GetKeyLength()) == 0;
  };
  return Synchronised ? Operation([&] { return InOneState(body); }) : SyncedInOneState(body);
}

int TNavigableCursor::CompareBookmarks(const std::uint8_t* A, const std::uint8_t* B) {
  // Outside index order the bookmarks are slot numbers and are compared as numbers; a difference
  // could overflow.
  if (!IndexOrder()) {
    const std::int32_t a = static_cast<std::int32_t>(LoadLE32(A));
    const std::int32_t b = static_cast<std::int32_t>(LoadLE32(B));
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  return CompareKeys(A, B, GetKeyLength());
}

void TNavigableCursor::CheckResult(std::uint16_t Code, std::string_view Text) const {
  if (Code == 0) return;
  const std::string database = GetDirectory()->GetLocation();
  EngineErrors().RaiseError(Code, {.DatabaseName = database,
                                   .TableName = GetDisplayName(),
                                   .ErrorText = Text});
}

// ---- read-ahead -------------------------------------------------------------------------------

TPage* TNavigableCursor::CurrentPageForReadAhead() {
  // Asked from inside a record read: a page that is not at hand ends it.
  TPage* raw = nullptr;
  // Reading ahead can be left out, so an error while fetching the page is not passed on: the
  // callers answer 1 or 0 and the record read goes on alone. A page that is returned is pinned and
  // must be released by the caller.
  try {
    if (!ReadIndexPage(Pos_.Page, raw)) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  return raw;
}

std::int32_t TNavigableCursor::GetReadAheadCount(std::int32_t Count, int Direction) {
  if (GetPassReadAhead() > 1) return TTableCursor::GetReadAheadCount(Count, Direction);
  if (Count <= 1 || (Bof_ && Eof_)) return 1;
  const bool forward = Direction != kReadAheadBackward;
  if (IsOpen() && IsPhysicalOrder()) {
    std::int32_t slot = PhysRecNo_;
    if (slot == 0) return 1;
    std::int32_t span = 1;
    while (span < Count) {
      std::int32_t next = slot;
      if (!(forward ? ViewBitmap_.FindNext(next) : ViewBitmap_.FindPrior(next))) break;
      const std::int32_t distance = forward ? next - slot : slot - next;
      // Hidden slots are read along if the gap is small. With Count 16, gaps of up to 4 are
      // bridged: from slot 10 the visible 13 skips two and makes the span 4, while a next one at
      // 19 would skip five and ends it.
      if (distance - 1 > Count / 4) break;
      span += distance;
      slot = next;
    }
    // The last gap bridged can carry the span past Count.
    return std::min(span, Count);
  }
  if (!IndexOrder() || Pos_.Page == 0) return 1;
  TPage* raw = CurrentPageForReadAhead();
  if (raw == nullptr) return 1;
  TPageHold page(*this, raw);
  if (!page->IsLeaf() || Pos_.Entry < 1 || Pos_.Entry > page->GetKeyCount()) return 1;
  std::int32_t count = 1;
  std::int32_t last = page->GetKeyPointer(Pos_.Entry);
  // Counts entries of this leaf whose slots follow one another in the file: slots 7, 8, 9, 12 give
  // 3 going forward. The leaf's end stops the count too.
  for (int i = forward ? Pos_.Entry + 1 : Pos_.Entry - 1;
       count < Count && i >= 1 && i <= page->GetKeyCount(); i += forward ? 1 : -1) {
    const std::int32_t recNo = page->GetKeyPointer(i);
    if (recNo != (forward ? last + 1 : last - 1)) break;
    last = recNo;
    ++count;
  }
  return count;
}

// Lists the slots of the entries after the current one, which need not lie together in the file.
// Numbers needs room for Limit slots.
std::int32_t TNavigableCursor::GetScatteredReadAhead(std::int32_t Limit, int Direction, std::int32_t* Numbers) {
  if (Limit < 1 || !IsOpen() || !IndexOrder() || IsPhysicalOrder() || Pos_.Page == 0 || (Bof_ && Eof_)) return 0;
  const int step = Direction == kReadAheadBackward ? -1 : 1;
  // Asks for proof of a walk: the last record loaded must be the neighbouring entry in the same
  // leaf, one step behind in the same direction. A cursor that jumped there gets nothing read
  // ahead.
  if (LoadedPos_.Page != Pos_.Page || LoadedPos_.Entry + step != Pos_.Entry) return 0;
  TPage* raw = CurrentPageForReadAhead();
  if (raw == nullptr) return 0;
  TPageHold page(*this, raw);
  if (!page->IsLeaf()) return 0;
  std::int32_t count = 0;
  for (int i = Pos_.Entry + step; count < Limit && i >= 1 && i <= page->GetKeyCount(); i += step) {
    Numbers[count++] = page->GetKeyPointer(i);
  }
  return count;
}

// ---- recomputation ----------------------------------------------------------------------------

void TNavigableCursor::RefreshView() {
  ForgetViewPlaces();
  TTableCursor::RefreshView();
  // The order matters: whether the view is filtered must be settled before the bitmap is built or
  // dropped, and the bitmap must be counted before the bounds for stored order are taken from it
  // below.
  UpdateFilteredState();
  ComputeRangeBounds();
  ViewKeys_.Clear();
  if (IsOpen() && IsFiltered()) {
    RebuildView();
  } else {
    ViewBitmap_.SetSize(0);
    ViewCount_ = 0;
  }
  if (IsOpen() && IsPhysicalOrder()) {
    // In stored order the bounds number the visible records, from 1 to their count; an empty view
    // gets 0 and 0.
    First_ = ViewCount_ > 0 ? 1 : 0;
    Last_ = ViewCount_;
  }
}

// Stored order counts as filtered even without a condition, because its slots include deleted
// records that the bitmap has to leave out.
void TNavigableCursor::UpdateFilteredState() { SetFiltered(IsOpen() && IsPhysicalOrder()); }

void TNavigableCursor::RebuildView() { BuildViewBitmap(); }

void TNavigableCursor::BuildViewBitmap() {
  ForgetViewPlaces();
  TDataFile& data = *GetTable()->GetDataFile();
  const auto last = static_cast<std::int32_t>(data.GetUnitCount());
  ViewBitmap_.SetSize(0);
  ViewBitmap_.SetSize(last);
  // Every slot holds a record (the data file counts them): no record need be read.
  if (static_cast<std::int64_t>(GetTotalRecordCount()) >= last) {
    ViewBitmap_.SetAll();
    ViewCount_ = last;
    return;
  }
  // While the file holds the newest bytes of every record, records the cache
  // lacks are read in runs past it (under the read mark a miss would take),
  // so a small cache is neither flooded nor read one record at a time.
  std::unique_ptr<TUnitRunReader> runs;
  bool pastCache = PassMayReadPastCache(data);
  for (std::int32_t slot = 1; slot <= last; ++slot) {
    // A cached record answers without a pin or a move in the use list (a hit
    // asks nothing of other sessions either); a miss reads ahead.
    if (const TBuffer* cached = data.FindCached(slot); cached != nullptr) {
      if (!static_cast<const TRecord*>(cached)->IsDeleted()) ViewBitmap_.SetBit(slot);
      continue;
    }
    if (pastCache && runs == nullptr) {
      // Asked again at the first record the cache lacks: the table may have changed since, and
      // reading past the cache is right only while the file is current and still has the number of
      // slots the bitmap was sized for.
      pastCache = !CheckTableChanged() && PassMayReadPastCache(data) && data.GetUnitCount() == last;
      if (pastCache) runs = std::make_unique<TUnitRunReader>(data, last, PassRunUnits(data));
    }
    if (runs != nullptr) {
      if (runs->Unit(slot)[record_image::Status] != kRecordDeleted) ViewBitmap_.SetBit(slot);
      continue;
    }
    TRecord* record = nullptr;
    int attempts = 0;
    // A dropped cache makes the read fail, and it is tried again; the limit keeps a file that
    // fails each time from holding the loop for ever.
    while (!ReadRecord(slot, true, kReadAheadForward, false, record)) {
      if (++attempts > kDescentRetries) RaiseError(ORVANE_INDEXCORRUPT);
    }
    const bool live = !record->IsDeleted();
    ReleaseRecord(record);
    if (live) ViewBitmap_.SetBit(slot);
  }
  ViewCount_ = ViewBitmap_.Count();
}

bool TNavigableCursor::SetToPhysicalBookmark(std::int32_t Slot) {
  const std::int32_t last = ViewBitmap_.RecordCount();
  if (ViewEmpty() || last == 0) {
    ClearPosition();
    return false;
  }
  // Looks for the slot or the next visible one after it, then for one before. With 3 and 7 visible
  // out of 10, slot 5 leads to 7, and so does 9, by the second search. True says that some record
  // was found, not that it was the one asked for.
  const std::int32_t clamped = std::clamp<std::int32_t>(Slot, 1, last);
  std::int32_t slot = clamped - 1;
  if (!ViewBitmap_.FindNext(slot)) {
    slot = clamped;
    if (!ViewBitmap_.FindPrior(slot)) {
      ClearPosition();
      return false;
    }
  }
  PhysRecNo_ = slot;
  Bof_ = false;
  Eof_ = false;
  Gap_ = TGap::None;
  return true;
}

// Puts the cursor back after the view changed, by slot in stored order and by key in index order,
// since a page and entry may now mean another record.
void TNavigableCursor::Reposition() {
  GivenKey_.File = nullptr;
  if (!Navigable() || ViewEmpty()) {
    ClearPosition();
    return;
  }
  // Worked out first, because the calls below overwrite the flags and the gap it is taken from.
  const TSide side = Bof_ || Gap_ == TGap::Before ? TSide::Before
                     : Eof_ || Gap_ == TGap::After ? TSide::After
                                                   : TSide::On;
  const bool physical = IsPhysicalOrder();
  if ((physical ? PhysRecNo_ == 0 : Pos_.Page == 0) || (Bof_ && Eof_)) {
    // A cursor without a place stands at the beginning of the new view.
    PositionOnFirst();
    if (HasPosition()) Bof_ = true;
  } else if (physical) {
    StandAtSlotPlace(PhysRecNo_, side);
  } else {
    TKeyBuffer key;  // filled up to the key length before use
    // Has to come before LoadCurrentRecord, since the key may be built from the old record still
    // in the buffer.
    KeyOfPlace(key.data());
    StandAtKeyPlace(key.data(), side);
  }
  LoadCurrentRecord(0);
  // Inside a run the new place also becomes the one to start again from; otherwise a restart would
  // go back to a place of the old view.
  if (InOneState_) KeepPlace();
}

// Take keys 10, 20, 30 with the cursor on 20, and 20 is deleted: the search lands on 30 and the
// gap before it is noted. A move forward then arrives at 30 and a move back at 10, just as they
// would have done from 20.
void TNavigableCursor::StandAtKeyPlace(const std::uint8_t* Key, TSide Side) {
  const bool found = SearchKey(Key, true, false);
  // No record, or none at or after the key: after the last one.
  if (!HasPosition() || Eof_) return;
  if (found && Side == TSide::On) return;
  if (found && Side == TSide::After) {
    // The step only finds out whether another record follows. If so, the cursor returns to the one
    // it stood on and notes the gap after it; if not, that place is the end of the view.
    if (!Step(true)) {
      Eof_ = true;
      return;
    }
    Step(false);
    Gap_ = TGap::After;
    return;
  }
  // Just before the record found: the one stood on, or the one that followed
  // it when it left the view.
  if (Side == TSide::Before) {
    if (!Step(false)) {
      Bof_ = true;
      return;
    }
    Step(true);
  }
  Gap_ = TGap::Before;
}

// The same as StandAtKeyPlace, answered from the bitmap. With 3 and 7 visible and the old place at
// 5, the cursor stands on 7 with the gap before it.
void TNavigableCursor::StandAtSlotPlace(std::int32_t Slot, TSide Side) {
  // One less than Slot, so that Slot itself is found if it is still visible; the search for prior
  // leaves it out.
  std::int32_t next = Slot - 1;
  const bool following = ViewBitmap_.FindNext(next);
  std::int32_t prior = Slot;
  const bool preceding = ViewBitmap_.FindPrior(prior);
  Gap_ = TGap::None;
  Bof_ = false;
  Eof_ = false;
  if (!following) {
    // Every visible slot lies below the place: after the last one.
    if (!preceding) {
      ClearPosition();
      return;
    }
    PhysRecNo_ = prior;
    Eof_ = true;
    return;
  }
  PhysRecNo_ = next;
  const bool found = next == Slot;
  if (found && Side == TSide::On) return;
  if (found && Side == TSide::After) {
    std::int32_t after = Slot;
    if (ViewBitmap_.FindNext(after)) {
      Gap_ = TGap::After;
    } else {
      Eof_ = true;
    }
    return;
  }
  if (Side == TSide::Before && !preceding) {
    Bof_ = true;
    return;
  }
  Gap_ = TGap::Before;
}

void TNavigableCursor::KeyOfPlace(std::uint8_t* Key) {
  // The buffer is preferred when it was loaded at this very position. After MoveBy it holds some
  // earlier record, and the noted key is the right one.
  const bool imageHere = LoadedImage_.Slot != 0 && LoadedPos_ == Pos_;
  if (!imageHere && NotedKey_.Index == CurrentIndex().Number && NotedKey_.Pos == Pos_) {
    std::memcpy(Key, NotedKey_.Key.data(), CurrentIndex().KeyLength);
    return;
  }
  BuildKey(CurrentRecord(), Key);
}

void TNavigableCursor::NoteKeyOfPlace() {
  // Withdrawn first, because KeyAt writes into the noted key; the index number is put back only
  // once both key and position are in.
  NotedKey_.Index = -1;
  if (!IndexOrder() || Pos_.Page == 0 || (Bof_ && Eof_) || !KeyAt(Pos_, NotedKey_.Key.data())) return;
  NotedKey_.Pos = Pos_;
  NotedKey_.Index = CurrentIndex().Number;
}

void TNavigableCursor::KeepPlace() { KeptPlace_ = {Pos_, Seq_, PhysRecNo_, Bof_, Eof_, Gap_}; }

void TNavigableCursor::StartAgainFromKeptPlace() {
  // The place is restored before the table is checked and caught up with, so that any
  // repositioning starts from the kept place and not from where the broken run had got to.
  KeepsReadMark_ = true;
  Pos_ = KeptPlace_.Pos;
  Seq_ = KeptPlace_.Seq;
  PhysRecNo_ = KeptPlace_.PhysRecNo;
  Bof_ = KeptPlace_.Bof;
  Eof_ = KeptPlace_.Eof;
  Gap_ = KeptPlace_.Gap;
  // What was noted of the pages and records as they stood goes with them.
  SteppedSlot_ = 0;
  GivenKey_.File = nullptr;
  ReadLockAndCheck();
  CatchUpWithTable();
}

}  // namespace orvane
