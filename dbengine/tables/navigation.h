// TNavigableCursor: a table cursor with a position in index order: moving to
// the ends, to the next or prior record, by N records, to a record number or
// a bookmark; record numbers and counts from the record counts of the index's
// inner pages; ranges of keys; key search, FindKey, the SQL key look-ups and
// Locate through an index.
//
// Contract:
// - The position is a leaf page number, an entry (1-based) and the sequence
//   number of that key in the whole index; the page is re-read by number on
//   every move.  An exact key search outside a range leaves the sequence
//   number unknown (summing the record counts on the way down costs the
//   descent time few callers need): it is worked out from the key found,
//   with one more descent, when a move, a record number or a restart after
//   a dropped cache first asks for it.  Beginning and end flags: the cursor stands before the first
//   or after the last record of the view; both set: no current record.
// - The view is the range: first and last sequence numbers of the keys inside
//   it (1 and the table's record count without a range; 0 when empty).
// - Reads return statuses, they never raise for the ends: 0, 8705 beginning,
//   8706 end, 8709 no current record; a caller's buffer is cleared whenever
//   the status is not 0.
// - Record numbers, counts and positioning by record number cost one descent.
// - Every operation first brings the cursor up to date with other sessions'
//   changes and runs as one operation of the cursor (Operation, in
//   cursor_operation.h): it ends by giving back the table's read mark when it
//   took it, on every path.  The recomputation hooks, SearchKey and
//   LocateByIndex are building blocks that run inside an operation of their
//   caller; FindNearestRecord and FindRecord are brackets of their own but do
//   not catch up with other sessions first (the SQL executor decides).
// - The operations that move the cursor or read its records run in one
//   state of the table (InOneState): a read that finds another session's
//   change taken in half way (the cache dropped) sends the cursor back to its
//   place, which it finds again by its key, and the operation runs again.
//   Outside them a descent starts again from the root (at most a bounded
//   number of times; then 8965) and a step catches up with the table first.
// - Catching up with a change (Reposition) finds the cursor's place by its
//   key: the key of the record it stands on, taken from the record image
//   loaded there (or noted by a move that loads none), RecordID included on
//   a non-unique index.  A record that left the view leaves the cursor just
//   before the record that followed it (the next forward move gives that
//   one, a backward move the one before the place); a cursor before the
//   first (after the last) record stays at the beginning (end) while no
//   record comes before (after) its record, and otherwise stands just before
//   (after) it.  So a scan in either direction never repeats a record and
//   never passes over one that stayed.  In physical order the place is the
//   slot.
// - Bookmarks in index order are the current key (all keys are distinct:
//   non-unique indexes carry the RecordID); CompareBookmarks compares keys.
// - Physical record order (index 255) walks the view bitmap: the live record
//   slots (BuildViewBitmap; the filters layer narrows it).  There the count
//   is the bitmap's, bookmarks are 4-byte record numbers, and a bookmark or
//   re-positioning stands on the nearest visible slot at or after the
//   number, else before it.
// - While the cursor is filtered (IsFiltered: physical order, or filters
//   active) a record is visible when its bit is set in the view bitmap, which
//   the filters layer builds with the range folded in.  In index order every
//   move, end and key search then skips hidden records, and the count is the
//   view's (ViewCount).  A view key list of the current index
//   (view_key_list.h) is stepped through instead of the index.
// - Record numbers are positions within the view, 1-based, in its order:
//   GetRecordNumber, SetToRecordNumber and GetRecordCount agree in every
//   order.  Unfiltered they come from the index's record counts (one
//   descent).  While filtered (view_places.cpp) they count the visible
//   records between the position and the nearest place whose number is
//   known: an end of the view, or the place numbered last, which stays known
//   while the view and the table's files stand as they were; with a view
//   key list they are positions in the list.
// - Locate chooses an index whose leading key fields are the searched fields
//   (and, for texts, whose case-insensitivity matches); searching without a
//   fitting index belongs to the filters layer: LocateByFilter raises 10051
//   until that layer overrides it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "dbengine/core/cleared_on_exit.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/tables/view_key_list.h"

namespace orvane {

class TPageHold;

class TNavigableCursor : public TTableCursor {
 public:
  explicit TNavigableCursor(TTableFolder* Directory);
  ~TNavigableCursor() override;

  using TTableCursor::GetRecordNumber;

  // ---- position ----
  void ClearPosition();
  void SetToBegin() override;
  void SetToEnd();
  std::uint16_t GetNextRecord(std::uint8_t* Buffer);
  // GetNextRecord for a cursor that SetToBegin left at its beginning, with
  // nothing done on it since (the caller's promise): the first record, which
  // SetToBegin found and loaded, is given without finding and reading it
  // again.  A cursor not standing on a record with the beginning flag takes
  // the GetNextRecord path.  Checking builds take that path too and compare.
  std::uint16_t StepOffBeginning(std::uint8_t* Buffer);
  // SetToBegin for a caller that has just written the view's only record
  // (the caller's promise): entry 1 of LeafRoot, the current index's root,
  // is the index's only key and points at Slot, and the current record holds
  // Slot's image.  Stands there without a descent and without reading the
  // record.  Where the view is not one record of an unfiltered index order,
  // SetToBegin.  Checking builds take the SetToBegin path too and compare.
  // Key, when given, is that entry's key (the current index's key length):
  // the next bookmark taken (GetBookmark) copies it instead of reading the
  // leaf, while the cursor still stands there and the index file's unit and
  // header change counts have not moved.
  void SetToBeginOnOnlyRecord(std::int32_t LeafRoot, std::int32_t Slot, const std::uint8_t* Key = nullptr);
  // Copies the record Ahead places on from the current one (in index order
  // within the current leaf) into Buffer (GetRecordSize bytes) when the
  // cache or the pass's run at hand holds it: true.  No move, no record
  // read, no lock; the copy may be of a deleted record or one outside the
  // view: a look ahead for hints only.
  bool PeekCachedRecord(std::int32_t Ahead, std::uint8_t* Buffer);
  // As PeekCachedRecord, without the copy: Read(Image) is handed the
  // record's image where it lies (its cache buffer or the run at hand), at
  // least GetRecordSize() bytes, inside the look, where nothing changes or
  // evicts it; the image is not to be kept past Read.  False, Read not
  // called, where PeekCachedRecord answers false or the image is shorter
  // than a record.  Inline: the join's hint reads one column this way on
  // every outer row.
  template <typename F>
  bool ReadCachedRecordAhead(std::int32_t Ahead, F&& Read) {
    return Operation([&] {
      std::size_t held = 0;
      const std::uint8_t* image = CachedImageAhead(Ahead, held);
      if (image == nullptr || held < GetRecordSize()) return false;
      Read(image);
      return true;
    });
  }
  std::uint16_t GetPriorRecord(std::uint8_t* Buffer);
  // What NextAcceptedRecord ended on.
  enum class TScanStep : std::uint8_t { Accepted, PassedLimit, End };
  // Test(Context, Image) decides on the image of a live record of the view.
  using TImageTest = bool (*)(const void* Context, const std::uint8_t* Image);
  // GetNextRecord repeated, as one call, until Test accepts the record, at
  // most Limit records on.  Visited counts the records moved onto.  Accepted:
  // Buffer holds the record as GetNextRecord gives it.  End: as
  // GetNextRecord at the end (Buffer zeroed).  PassedLimit: the cursor
  // stands on the last record passed over, Buffer untouched.  In stored
  // order a record is tested where it lies (its cache buffer or the run read
  // past the cache) and copied only when accepted; Test must then read no
  // computed field and not the record's link.
  TScanStep NextAcceptedRecord(std::uint8_t* Buffer, TImageTest Test, const void* Context, std::int64_t Limit,
                               std::int64_t& Visited);
  std::uint16_t GetCurrentRecord(std::uint8_t* Buffer, bool Lock);
  void MoveBy(std::int32_t N);
  bool SetToRecordNumber(std::int32_t N);
  void GoToRecordNumber(std::int32_t N);
  std::int32_t GetRecordNumber() const;
  std::uint32_t GetRecordCount() override;
  std::uint32_t GetTotalRecordCount();
  std::int32_t GetPhysicalRecordNo();
  bool AtBeginning() const { return Bof_; }
  bool AtEnd() const { return Eof_; }
  // Sequence number of the current key in the whole index (0 without one).
  std::int64_t SequenceNumber() { return CurrentSeq(); }
  // The records of the view while the cursor is filtered.
  std::int64_t ViewCount() const { return ViewCount_; }
  const TRecordsBitmap& ViewBitmap() const { return ViewBitmap_; }
  const TViewKeyList& ViewKeys() const { return ViewKeys_; }

  // ---- bookmarks ----
  std::uint16_t GetBookmarkSize() { return GetKeyLength(); }
  void GetBookmark(std::uint8_t* Bookmark);
  bool SetToBookmark(const std::uint8_t* Bookmark, bool KeepEdge, bool Synchronised);
  int CompareBookmarks(const std::uint8_t* A, const std::uint8_t* B);
  // The key of the current position: the current leaf entry's key of the
  // current index (GetKeyLength bytes).  False, with Key cleared, in
  // physical order and where the cursor stands on no record.
  bool GetCurrentKey(std::uint8_t* Key);

  // How many of the next Count records (Direction kReadAheadForward or
  // Backward) lie in consecutive slots from the current one, at least 1: in
  // index order the following entries of the current leaf, in physical order
  // the view bitmap with gaps of up to Count / 4 slots bridged.
  std::int32_t GetReadAheadCount(std::int32_t Count, int Direction) override;
  // In index order, when the record being read stands on the leaf entry next
  // (in Direction) to the one whose record was loaded last: the record
  // numbers of up to Limit entries after it on the same leaf.
  std::int32_t GetScatteredReadAhead(std::int32_t Limit, int Direction, std::int32_t* Numbers) override;

  // While an operation runs again after another session's change (InOneState):
  // what reads the table keeps its read mark to the operation's end, so that
  // the run sees one state of it (a scan leaves no gaps for writers then).
  bool KeepsReadMark() const { return KeepsReadMark_; }

  // Raises the engine error Code for this table with Text; nothing for 0.
  void CheckResult(std::uint16_t Code, std::string_view Text = {}) const;

  // ---- recomputation hooks ----
  void RefreshView() override;
  void Reposition() override;
  void LoadCurrentRecord(int Direction);
  // As LoadCurrentRecord(0), but the record's unit stays pinned and goes to
  // the caller, who releases it (ReleaseRecord); nullptr when there is no
  // current slot or the read failed (the current record is then zeros).
  TRecord* LoadCurrentRecordHeld();
  // As LoadCurrentRecord(0) where the image at hand may be older than the
  // current slot's record; keeps the image when it was loaded from that slot
  // and the data file's unit and header change counts still stand where
  // they stood then (every write moves one of them, a catch-up with other
  // sessions' changes the header's).
  void ReloadCurrentRecord();
  // True when the current record image was loaded from Slot and the data
  // file's unit and header change counts still stand where they stood then:
  // the image (computed fields aside) is what a read of Slot gives now.
  bool LoadedImageStands(std::int32_t Slot) const;
  // Stands on the record in physical order nearest at or after Slot (else
  // before it); false and no position when the view is empty.
  bool SetToPhysicalBookmark(std::int32_t Slot);
  // Stands on the first / last record of the view (flags cleared).
  void PositionOnFirst();
  void PositionOnLast();
  // Stands on the first (First) or last record of the view, or clears the position.
  void PositionOnEnd(bool First);

  // ---- ranges (key_search.cpp) ----
  // Start and End are record buffers, or keys when RawKeys; nullptr for an
  // open end.  Field counts select partial keys.
  void SetRange(bool RawKeys, const std::uint8_t* Start, int StartFieldCount,
                const std::uint8_t* End, int EndFieldCount);
  void ResetRange();
  bool RangeActive() const { return RangeActive_; }
  void ComputeRangeBounds();
  std::int64_t ViewFirst() const { return First_; }
  std::int64_t ViewLast() const { return Last_; }

  // ---- key search (key_search.cpp) ----
  bool SearchKey(const std::uint8_t* Key, bool Nearest, bool KeepEdge);
  bool FindKey(bool RawKey, const std::uint8_t* Source, std::uint8_t* Out,
               std::uint16_t PartialLength, bool Nearest, int FieldCount);
  bool FindNearestRecord(const std::uint8_t* Record, int FieldCount);
  bool FindRecord(const std::uint8_t* Record, std::uint8_t* Out);
  bool Locate(std::span<const std::int16_t> Fields, std::uint8_t* Out,
              std::uint16_t PartialLength, bool CaseInsensitive, const std::uint8_t* Values);
  bool FindIndexForFields(std::span<const std::int16_t> Fields, int& IndexNo,
                          bool CaseInsensitive);
  bool IndexMatchesFields(int IndexNo, std::span<const std::int16_t> Fields,
                          bool CaseInsensitive, bool Exact, std::span<const bool> Descending = {});
  bool LocateByIndex(int IndexNo, const std::uint8_t* Values, std::uint8_t* Out,
                     std::uint16_t PartialLength, bool Nearest, int FieldCount);
  virtual bool LocateByFilter(std::span<const std::int16_t> Fields, std::uint8_t* Out,
                              std::uint16_t PartialLength, bool CaseInsensitive,
                              const std::uint8_t* Values);

 protected:
  // The sequence number of a position an exact key search left unknown.
  static constexpr std::int64_t kSeqUnknown = -1;

  // A leaf position.
  struct TLeafPos {
    std::int32_t Page = 0;
    int Entry = 0;
    std::int64_t Seq = 0;
    bool operator==(const TLeafPos&) const = default;
  };

  // ---- one state of the table ----
  // Thrown inside InOneState when the table took in another session's
  // change; it never leaves InOneState.
  struct TViewChanged {};
  // How often InOneState runs its body before 8965.
  static constexpr int kStateRuns = 16;
  // Runs Body against one state of the table: where a read inside finds that
  // the table took in another session's change (ChangeTakenInSinceSaved: the
  // caches were dropped, and positions, range bounds and views worked out
  // before no longer hold), the cursor goes back to the place it held when
  // Body began (or that KeepPlace noted since), catches up with the table
  // under its read mark, which it then keeps to the operation's end
  // (KeepsReadMark), finds that place again by its key (Reposition) and runs
  // Body again.  Nested, Body just runs: the outermost run starts again.
  // For bodies that move the cursor or read through it, never for writes.
  template <typename F>
  auto InOneState(F&& Body) -> decltype(Body());
  // Synced, with Body run in one state of the table.
  template <typename F>
  auto SyncedInOneState(F&& Body) -> decltype(Body());
  // Inside InOneState: raises TViewChanged when the table took in another
  // session's change since the cursor worked out its view and place.
  void ThrowIfViewChanged() const {
    if (InOneState_ && ChangeTakenInSinceSaved()) throw TViewChanged{};
  }
  // Inside InOneState: a run that starts again goes back to the place the
  // cursor holds now, whose record image (in index order) is the one loaded.
  void KeepPlace();
  // Where the cursor's place lies against the record it stands on, once
  // Reposition found that record gone from the view, or an end it stood at
  // no longer one: None, on it; Before, just before it (a forward move takes
  // it first); After, just after it (a backward move takes it first).  Every
  // other positioning sets None, and so does handing the record out
  // (GetCurrentRecord).
  enum class TGap : std::uint8_t { None, Before, After };
  // Where a place lies against the key or slot it is found by (Reposition).
  enum class TSide : std::uint8_t { On, Before, After };
  // Reposition's search in index order (Key) and in physical order (Slot).
  void StandAtKeyPlace(const std::uint8_t* Key, TSide Side);
  void StandAtSlotPlace(std::int32_t Slot, TSide Side);
  // The key of the record the cursor stands on in index order: from the
  // current record image where it was loaded at the current position, else
  // from the key a move without a record read noted there (NoteKeyOfPlace),
  // else from the image as it is.
  void KeyOfPlace(std::uint8_t* Key);
  // Notes the key at the current position (index order) for KeyOfPlace.
  void NoteKeyOfPlace();

  // Walks the current index from the root down: Visit(Page, Depth) answers
  // the number of the child page to go on to, or 0 to stop.  A page that the
  // dropped cache makes unreadable starts the walk again from the root (Visit
  // sees Depth 0 again); after kDescentRetries walks, and for a page deeper
  // than kPagePathLevels or without keys, 8965.  False for an empty index.
  // Stopped, when given, keeps the page the walk stopped on pinned.
  template <typename TVisit>
  bool WalkDown(TVisit&& Visit, TPageHold* Stopped = nullptr);
  // Number of keys of the current index (the root's records), 0 when empty.
  std::int64_t TreeRecordCount();
  // The position of the Seq-th key; false when there is no such key.
  bool DescendToSequence(std::int64_t Seq, TLeafPos& Pos);
  // Keys below Key (Strict) or not above it, over Length bytes, and the leaf
  // position of the last one counted (Page 0 when none).
  // At receives the leaf reached, the number of its entries counted and the
  // total counted; LeafCount the leaf's key count; AtEqual, when given,
  // whether the entry at At holds a key equal to Key (false for entry 0).
  // Without Counted the inner pages' counts are not summed: At.Seq and the
  // answer then count only the leaf's entries.
  std::int64_t CountKeys(const std::uint8_t* Key, std::uint16_t Length, bool Strict,
                         TLeafPos& At, int& LeafCount, bool* AtEqual = nullptr,
                         bool Counted = true);
  // The leaf the descent for Key reaches and, in At.Entry, how many of its
  // keys lie below Key over Length bytes: CountKeys' position without the
  // count (At.Seq stays 0); At.Page 0 for an empty index.  Leaf, when
  // given, keeps that leaf pinned for a walk that starts on it.
  void DescendBelow(const std::uint8_t* Key, std::uint16_t Length, TLeafPos& At,
                    TPageHold* Leaf = nullptr);
  // The first key not below Key (Strict) or the last not above it.
  bool LocateKey(const std::uint8_t* Key, bool FirstNotBelow, TLeafPos& Pos);
  // The last key not above Key, when it equals Key (over the key length): in
  // the usual case the leaf of the descent answers without a second read.
  // Without Counted, Pos.Seq is kSeqUnknown where that leaf answers.
  bool LocateEqualKey(const std::uint8_t* Key, TLeafPos& Pos, bool Counted = true);
  // Stands on Pos, found by an exact search for Key (the whole key).
  void StandOnFound(const TLeafPos& Pos, const std::uint8_t* Key);
  // The sequence number of the current position, worked out from SeqKey_
  // where it is unknown (the position then re-found with it); 0 and no
  // position when that key is no longer in the index.
  std::int64_t CurrentSeq();
  bool IndexOrder() const {
    const int number = CurrentIndex().Number;
    return IsOpen() && number >= 0 && number < kIndexSlotCount;
  }
  bool Navigable() const { return IndexOrder() || (IsOpen() && IsPhysicalOrder()); }
  // ---- places within a filtered view (view_places.cpp) ----
  // The current record's number within the view (0 without one).
  std::int64_t ViewPlace();
  // Stands on record N (1..ViewCount) of the view; false, with no position,
  // when the view holds fewer records than its count says.
  bool StandOnViewPlace(std::int64_t N);
  // The view or the table changed: places numbered before no longer count.
  void ForgetViewPlaces() { ++ViewChanges_; }
  // Sets the filtered flag: physical order here; the filters layer adds its
  // active filters.
  virtual void UpdateFilteredState();
  // Builds the view bitmap and count of a filtered cursor after the range
  // bounds were computed: here every live slot (BuildViewBitmap).
  virtual void RebuildView();
  // The records visible in physical order: every live slot; counts them.
  virtual void BuildViewBitmap();
  bool SlotVisible(std::int32_t Slot) const { return !IsFiltered() || ViewBitmap_.GetBit(Slot); }
  // The record the leaf entry at Pos points at; 0 when Pos is no longer one.
  std::int32_t SlotAt(const TLeafPos& Pos);
  bool ViewKeyListActive() const {
    return IsFiltered() && ViewKeys_.IndexNumber() == CurrentIndex().Number;
  }
  // Copies the key at Pos; false when Pos is no longer a leaf entry.
  bool KeyAt(const TLeafPos& Pos, std::uint8_t* Key);
  bool ViewEmpty() const {
    return IsFiltered() ? ViewCount_ <= 0 : First_ == 0 || Last_ == 0 || First_ > Last_;
  }
  bool HasPosition() const { return Pos_.Page != 0 || PhysRecNo_ != 0; }
  // Moves one visible key forward or back inside the view; false (the
  // position unchanged) when there is none.
  bool Step(bool Forward);
  // One key forward or back inside the range bounds, visible or not.
  bool StepKey(bool Forward);
  // Through the view key list: stands on the next (previous) listed key.
  bool StepThroughKeyList(bool Forward);
  // Stands on the list key at Position; false when the index no longer holds it.
  bool StandOnListedKey(std::size_t Position);
  // From the key at the position, the nearest visible one in the direction.
  bool SeekVisible(bool Forward);
  // The last step of SearchKey: with KeepEdge a cursor that stood at the
  // beginning (end) keeps that flag on the first (last) record.  Answers Found.
  bool KeepEdgeAfterSearch(bool KeepEdge, bool WasBof, bool WasEof, bool Found);
  bool StandOnSequence(std::int64_t Seq);
  // Builds the key of a search from a record buffer or a raw key, padded
  // behind the compare length of FieldCount fields and PartialLength
  // characters; Length receives the compare length.
  void PrepareSearchKey(bool RawKey, const std::uint8_t* Source, int FieldCount,
                        std::uint16_t PartialLength, bool UpperBound, std::uint8_t* Key,
                        std::uint16_t& Length, bool& Partial);
  std::uint16_t CopyOut(std::uint16_t Status, std::uint8_t* Buffer);
  // Slot's record (the current slot, found by the caller) read by the cache
  // into the current record, its unit left pinned; zeros and nullptr when
  // Slot is 0 or the read failed.
  TRecord* ReadCurrentUnit(std::int32_t Slot, int Direction);
  // What GetCurrentRecord answers for the record loaded: 0, or no current
  // record, BOF or EOF.
  std::uint16_t CurrentRecordStatus() const;
  // The bodies of MoveBy, GoToRecordNumber, GetPhysicalRecordNo and
  // GetBookmark, for use inside an operation.
  void Move(std::int32_t N);
  void GoTo(std::int32_t N);
  std::int32_t CurrentSlot();
  void CopyBookmark(std::uint8_t* Bookmark);
  // Keeps the slot of the entry Pos_ now stands on, read from Page (the
  // leaf in hand), while a step memo is armed; and the slots of that leaf
  // (KeepLeafSlots) where they are not kept yet.
  void NoteSteppedSlot(TPage& Page);
  // Keeps the slots of Page, the leaf at Pos_.Page in hand, where the index
  // file holds its newest units.
  void KeepLeafSlots(const TPage& Page);
  // The kept slots of leaf Page, of entries 1 on, while the current index's
  // file has not changed since they were kept; nullptr otherwise.  Both
  // inline, defined in navigation.cpp, their only user: a step and a look
  // ahead within the leaf ask them on every row.
  inline const std::vector<std::int32_t>* KeptLeafSlots(std::int32_t Page);
  // True when the slots of At's leaf are kept: Slot is then At's entry's
  // (0 past either end of the leaf), as SlotAt would read it.
  inline bool KeptSlotAt(const TLeafPos& At, std::int32_t& Slot);
  // Arms the step memo for the life of one GetNextRecord or GetPriorRecord,
  // of one FindKey without a range or a filter (where an exact search's
  // leaf visit in CountKeys notes the entry it found), or of one SetToBegin
  // or SetToEnd (whose descent notes the entry it reaches).
  class TStepMemo {
   public:
    explicit TStepMemo(TNavigableCursor& Cursor) : Cursor_(Cursor) { Cursor_.StepMemoArmed_ = true; }
    ~TStepMemo() {
      Cursor_.StepMemoArmed_ = false;
      Cursor_.SteppedSlot_ = 0;
    }
    TStepMemo(const TStepMemo&) = delete;
    TStepMemo& operator=(const TStepMemo&) = delete;

   private:
    TNavigableCursor& Cursor_;
  };
  // The image of the record Ahead places on (PeekCachedRecord's look) and
  // the bytes it holds (Held), valid until the table's next read or change;
  // nullptr where the look finds none.
  const std::uint8_t* CachedImageAhead(std::int32_t Ahead, std::size_t& Held);
  // The bodies of FindNearestRecord and FindRecord.
  bool NearestRecord(const std::uint8_t* Record, int FieldCount);
  bool RecordByKey(const std::uint8_t* Record, std::uint8_t* Out);
  // Runs Body as one operation (Operation) with the table brought up to date
  // first.
  template <typename F>
  auto Synced(F&& Body) -> decltype(Body());
  // The current page, pinned, for a read-ahead asked from inside a record
  // read; nullptr when it is not at hand (the cache was dropped or it failed).
  TPage* CurrentPageForReadAhead();
  // Physical order, after a forward step that skipped slots: hints for the
  // visible slots after Slot in turn, the data of the first (its buffer
  // object hinted a step ago), the object of the second (its cache place
  // hinted), the place of the third, so that a walk through a sparse view
  // finds its records loaded.  Changes nothing but SlotsAhead_.
  void HintVisibleSlotsAhead(std::int32_t Slot);
  // Physical order, a scan's usual step: when the slot after the current one
  // is in the view, stands on it and answers true; otherwise changes nothing.
  bool StepToFollowingVisibleSlot() {
    const std::int32_t slot = PhysRecNo_;
    if (slot == 0 || !ViewBitmap_.GetBit(slot + 1)) return false;
    PhysRecNo_ = slot + 1;
    Bof_ = false;
    Eof_ = false;
    return true;
  }

  TLeafPos Pos_;
  std::int64_t Seq_ = 0;
  TGap Gap_ = TGap::None;
  // The key, and its index, of a position whose sequence number is unknown.
  TKeyBuffer SeqKey_{};
  int SeqIndex_ = -1;
  // Physical order: the current slot and the view.
  std::int32_t PhysRecNo_ = 0;
  // The visible slots after the one HintVisibleSlotsAhead was last given,
  // nearest first (0 past the view's end): a step onto the nearest looks for
  // one more only.  A hint's memory, never an answer.
  std::array<std::int32_t, 3> SlotsAhead_{};
  // While a GetNextRecord, GetPriorRecord or FindKey runs (StepMemoArmed_):
  // the slot of the leaf entry its step or search stood on with the page in
  // hand, so that loading the record needs no second look at the page.
  bool StepMemoArmed_ = false;
  TLeafPos SteppedPos_;
  std::int32_t SteppedSlot_ = 0;
  // The slots of the leaf a forward step read last, with the index file's
  // unit and header change counts then: while those stay, the leaf is as it
  // was, and the steps within it and the look at a record ahead
  // (PeekCachedRecord) take its slots without reading the page.
  struct TLeafSlots {
    const TIndexFile* File = nullptr;
    std::uint64_t UnitChanges = 0;
    std::uint32_t HeaderChanges = 0;
    int Index = -1;
    std::int32_t Page = 0;
    std::vector<std::int32_t> Slots;
  };
  TLeafSlots LeafSlots_;
  // Where the last record loaded stood (index order).
  TLeafPos LoadedPos_;
  // The slot the current record image was loaded from, with its data
  // file's unit and header change counts then (Slot 0: none known).
  struct TLoadedImage {
    const TDataFile* File = nullptr;
    std::uint64_t UnitChanges = 0;
    std::uint32_t HeaderChanges = 0;
    std::int32_t Slot = 0;
    bool operator==(const TLoadedImage&) const = default;
  };
  TLoadedImage LoadedImage_;
  void NoteLoadedImage(std::int32_t Slot);
  // The key SetToBeginOnOnlyRecord was given for the entry it stood on, with
  // the index file's unit and header change counts then (File nullptr:
  // none).  Taken by the next bookmark only; a bookmark, a cleared position
  // or a repositioning lets it go.
  struct TGivenKey {
    const TIndexFile* File = nullptr;
    std::uint64_t UnitChanges = 0;
    std::uint32_t HeaderChanges = 0;
    int Index = -1;
    TLeafPos Pos;
    TKeyBuffer Key;  // read only after a copy: left unfilled
  };
  TGivenKey GivenKey_;
  // SetToBeginOnOnlyRecord's work, with the view up to date.
  void StandOnOnlyRecord(std::int32_t LeafRoot, std::int32_t Slot, const std::uint8_t* Key);
  // Copies the given key into Bookmark when it still stands for the current
  // position: true.  Lets it go either way.
  bool TakeGivenKey(std::uint8_t* Bookmark);
  // What a run of InOneState goes back to when it starts again.
  struct TPlace {
    TLeafPos Pos;
    std::int64_t Seq = 0;
    std::int32_t PhysRecNo = 0;
    bool Bof = true;
    bool Eof = true;
    TGap Gap = TGap::None;
  };
  bool InOneState_ = false;
  bool KeepsReadMark_ = false;
  TPlace KeptPlace_;
  // Goes back to KeptPlace_ and catches up with the table under its read mark.
  void StartAgainFromKeptPlace();
  // The key NoteKeyOfPlace noted, at Pos on index Index (-1: none).
  struct TNotedKey {
    TLeafPos Pos;
    int Index = -1;
    TKeyBuffer Key;  // read only up to the key length NoteKeyOfPlace filled
  };
  TNotedKey NotedKey_;
  TRecordsBitmap ViewBitmap_;
  bool Bof_ = true;
  bool Eof_ = true;
  std::int64_t First_ = 1;
  std::int64_t Last_ = 0;
  bool RangeActive_ = false;
  TKeyBuffer RangeStart_{};
  TKeyBuffer RangeEnd_{};
  // While filtered: the number of visible records, and the sorted keys of a
  // very selective view.
  std::int64_t ViewCount_ = 0;
  TViewKeyList ViewKeys_;

 private:
  // What a known place's number depends on: while all of it stays, the
  // place keeps its number.
  struct TViewState {
    std::uint64_t ViewChanges = 0;
    int Index = -1;
    std::int64_t First = 0;
    std::int64_t Last = 0;
    std::int64_t Count = 0;
    std::uint64_t DataUnitChanges = 0;
    std::uint32_t DataChanges = 0;
    std::uint64_t IndexUnitChanges = 0;
    std::uint32_t IndexChanges = 0;
    bool operator==(const TViewState&) const = default;
  };
  // The place numbered last: its sequence number (index order) or slot
  // (physical order) and its number within the view.
  struct TKnownPlace {
    TViewState State;
    std::int64_t Seq = 0;
    std::int32_t Slot = 0;
    std::int64_t Number = 0;
  };
  TViewState CurrentViewState() const;
  bool KnownPlaceStands() const { return Known_.Number > 0 && Known_.State == CurrentViewState(); }
  // True when the current position is the place numbered last.
  bool KnownPlaceIsCurrent() const;
  void NoteKnownPlace(std::int64_t Number);
  std::int64_t PhysicalViewPlace();
  std::int64_t IndexViewPlace();
  // Visible records from the current one (counted) toward Bound, a sequence
  // number the walk stops short of; the position stays.
  std::int64_t CountVisibleToward(bool Forward, std::int64_t Bound);
  std::uint64_t ViewChanges_ = 0;
  TKnownPlace Known_;
};

template <typename F>
auto TNavigableCursor::Synced(F&& Body) -> decltype(Body()) {
  if (OperationHeld()) return Body();
  return Operation([&] {
    SyncWithTable();
    return Body();
  });
}

template <typename F>
auto TNavigableCursor::InOneState(F&& Body) -> decltype(Body()) {
  if (InOneState_) return Body();
  const TClearedOnExit inside(InOneState_);
  const TClearedOnExit keeping(KeepsReadMark_);
  InOneState_ = true;
  KeepPlace();
  for (int run = 1;; ++run) {
    try {
      if (run > 1) StartAgainFromKeptPlace();
      return Body();
    } catch (const TViewChanged&) {
      if (run >= kStateRuns) RaiseError(ORVANE_INDEXCORRUPT);
    }
  }
}

template <typename F>
auto TNavigableCursor::SyncedInOneState(F&& Body) -> decltype(Body()) {
  if (OperationHeld()) return InOneState(Body);
  return Operation([&] {
    return InOneState([&] {
      SyncWithTable();
      return Body();
    });
  });
}

}  // namespace orvane
