// TFilteredCursor: a cursor with filters.  Up to 64 filters narrow what the
// cursor shows; each keeps a record bitmap, and the view is the AND of the
// range and every active filter's bitmap, counted and, when very selective,
// listed by key (view_key_list.h).  Expression filters are answered through
// the indexes as far as they can be (graded, estimated, reordered and turned
// into key runs), the rest by scanning records.
//
// Contract, filters (filters.cpp):
// - AddFilter makes an inactive filter from a filter text (parsed, verified
//   and prepared here), a verified expression tree, or a record callback;
//   9482 for a 65th filter; 10051 "Filter error for the table '%s' - %s at
//   line %u, column %u" for a text that does not parse or verify, that is not
//   boolean ("filter expression must be a boolean expression"), or for no
//   tree and no callback ("invalid filter specified").  Nothing is made then.
//   Unchained filters come before chained ones, each group in creation order.
// - DropFilter, ActivateFilter and DeactivateFilter act on one filter or,
//   with nullptr, on all; 10050 for a handle that is not the cursor's (after
//   the filtered state was brought up to date).  Activation builds the bitmap
//   of that filter only (all with nullptr) and times it (FilterTime).
//   Whenever a filter's records change (activated, deactivated, dropped,
//   re-evaluated), every active chained filter after it whose candidates came
//   from the filters before it is built again, so the view never loses
//   records.  ReevaluateFilter re-computes the constants taken from outside
//   values, then that filter's bitmap.  Each operation re-positions the
//   cursor on its record and runs as one operation of the cursor.
// - The view: while filtered (active filters, or physical order), the view
//   bitmap is the range bitmap AND every active filter's bitmap (in physical
//   order without active filters: the live slots), and the view count is its
//   number of records: always the visible live records.  The view key list
//   is built when the cursor is in index order without a range and the view
//   holds at most TableFilterIndexThreshhold percent of the record slots.
// - Record upkeep: a write with repositioning through this cursor enters the
//   record into the range and filter bitmaps (re-testing it against every
//   active filter) or takes it out, recounts the view and keeps the key list
//   as a rebuild would make it.  Changes by other cursors and processes are
//   seen through change detection, which rebuilds the whole view.
// - Scanning reads the candidate records in slot order, releasing the table's
//   read mark every max(1, n / TableMaxReadLockCount) records so that writers
//   elsewhere progress; a record deleted or changed meanwhile (8708) is
//   dropped and the scan goes on; any other error ends the operation.
//
// Contract, optimisation (filter_optimizer.cpp, filter_evaluation.cpp):
// - Grading writes every node's OptimizeLevel (0 none, 1 partial, 2 full)
//   and, with estimates, OptimizeCount (records) and OptimizeCost (bytes
//   read); AND chains also get Parent and Depth.  The current index is
//   restored afterwards on every path.
// - An index answers a condition only when its key runs hold exactly the
//   records a scan accepts (key_runs.h): the constant must be of the
//   column's type, a prefix must fit the field, UPPER of a column needs a
//   case-insensitive index, and LOWER of a column is scanned.  TEXTSEARCH
//   with constant words compared = or <> with TRUE or FALSE is answered by
//   the text index (its inverse without deleted slots); a search without
//   usable words accepts every record, as it does record by record.
// - Evaluation turns the graded tree into bitmap algebra over the
//   candidates; every part an index does not answer is scanned on the
//   records still in question.
//
// A cursor is used by its session's thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dbengine/core/records_bitmap.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/equal_key_map.h"
#include "dbengine/tables/filter.h"
#include "dbengine/tables/index_condition.h"
#include "dbengine/tables/key_runs.h"

namespace orvane {

inline constexpr std::size_t kMaxFilters = 64;

class TFilteredCursor : public TEditCursor {
 public:
  explicit TFilteredCursor(TTableFolder* Directory);
  ~TFilteredCursor() override;

  // ---- filters (filters.cpp) ----
  // A root comparison (also under NOT or a sign) whose right operand alone
  // refers to a column is turned round: 5 < Amount reads Amount > 5.
  static void NormalizeFilterComparison(TExpToken& Root);
  TFilter* AddFilter(std::string_view Text, const TFilterOptions& Options);
  // Expression: verified by the caller.  Given in a holder the filter owns the
  // tree (and frees it also when the call fails); given by address the caller
  // keeps it alive while the filter lives.
  TFilter* AddFilter(TExpTokenHolder Expression, const TFilterOptions& Options);
  TFilter* AddFilter(TExpToken* Expression, const TFilterOptions& Options);
  TFilter* AddFilter(TRecordFilterCallback Callback, std::uintptr_t UserData,
                     const TFilterOptions& Options);
  void DropFilter(TFilter* Handle);
  void ActivateFilter(TFilter* Handle);
  void DeactivateFilter(TFilter* Handle);
  // Handle is not validated (the SQL executor calls this once per outer row).
  void ReevaluateFilter(TFilter& Handle, TExpressionObject* ValueOwner, TColumnReader ValueReader,
                        std::uint32_t Locale);
  std::size_t FilterCount() const { return Filters_.size(); }
  // The filters in evaluation order.
  TFilter& FilterAt(std::size_t Position) const { return *Filters_[Position]; }
  bool HasActiveFilter() const;
  // Seconds the last activation took.
  double FilterTime() const { return FilterTime_; }
  // Records read by filter scans, deleted-slot checks and key lists since
  // the cursor was made.
  std::uint64_t FilterRecordReads() const { return FilterRecordReads_; }

  // ---- the view (filters.cpp) ----
  void UpdateFilteredState() override;
  void BuildAllFilterBitmaps();
  void BuildViewBitmap() override;
  void BuildViewKeyList();
  // Whether the record (Buffer, of slot RecNo) is visible, updating its bits.
  bool RecordInView(std::int32_t RecNo, const std::uint8_t* Buffer);
  void UpdateViewForRecord(std::int32_t RecNo, const std::uint8_t* NewBuffer);
  void UpdateViewKeyList(std::int32_t RecNo, const std::uint8_t* NewBuffer,
                         const std::uint8_t* OldBuffer);
  void RemoveRecordFromView(std::int32_t RecNo);
  void RemoveFromViewKeyList(const std::uint8_t* OldBuffer);
  const TRecordsBitmap& RangeBitmap() const { return RangeBitmap_; }

  // ---- optimisation (filter_optimizer.cpp) ----
  std::uint8_t GetFilterOptimizeLevel(TExpToken& Node, bool EstimateCosts);
  bool ReorderAndTerms(TExpToken& Node, bool EstimateCosts);
  // Makes current the index that answers conditions on the field: its first
  // key field is the field and, for a text field, its case-insensitivity is
  // CaseInsensitive (any with AnyCase); the shortest key wins.
  bool SelectIndexForField(int FieldNo, bool CaseInsensitive, bool AnyCase);

  // ---- key runs of the current index (condition_runs.cpp) ----
  TSeqRuns KeyConditionRuns(const TKeyCondition& Condition);
  std::int64_t EstimateConditionCount(const TKeyCondition& Condition) {
    return KeyConditionRuns(Condition).Count();
  }
  // Sets the bits of the records at the positions; false when the index
  // changed under the walk (the runs must be computed again).
  bool RunsToBitmap(const TSeqRuns& Runs, TRecordsBitmap& Bits);
  // Calls Visit(slot) for the record of every position in key order; false
  // when the index changed under the walk.
  bool WalkRuns(const TSeqRuns& Runs, const std::function<void(std::int32_t)>& Visit);
  // Appends to Slots in key order the records of the view whose first key
  // field equals Condition's value (an = condition without prefix): the keys
  // of KeyConditionRuns, found by one descent or in the map of equal keys;
  // false when the index changed under the walk.
  bool EqualKeySlots(const TKeyCondition& Condition, std::vector<std::int32_t>& Slots);
  // What the first key part of a scalar field is built of: the value's
  // bytes in the field's width, zeros after them, and whether it is not
  // NULL.  Equal parts of one field give equal keys.
  struct TScalarPart {
    std::uint64_t Bytes = 0;  // in memory order
    bool Present = false;
    friend bool operator==(const TScalarPart&, const TScalarPart&) = default;
  };
  // The current index's first key field, whether it IsScalarKey and the
  // length of its key part (FieldKeySize + 1).
  struct TFirstKeyPart {
    const TFieldDescriptor* Field = nullptr;
    bool Scalar = false;
    std::uint16_t Length = 0;
  };
  // The first key part of the current index: as kept with the map of equal
  // keys while that map stands for the index, else worked out.
  TFirstKeyPart FirstKeyPart() const {
    const TEqualKeys& keys = EqualKeys_;
    const TFieldDescriptor* field = CurrentIndex().Fields[0];
    if (keys.Map != nullptr && keys.Index == CurrentIndex().Number && keys.First.Field == field) return keys.First;
    return FirstKeyPartOf(*field);
  }
  // The first key part of Field, worked out (two calls into core).
  TFirstKeyPart FirstKeyPartOf(const TFieldDescriptor& Field) const;
  // The first key part (First, of the current index) an equality seek of
  // Condition looks for, in Key's first First.Length bytes.  Where that
  // part is a scalar's, Part (when given) receives what it was built of;
  // otherwise it is left empty.
  void EqualSeekKey(const TKeyCondition& Condition, const TFirstKeyPart& First, std::uint8_t* Key,
                    std::optional<TScalarPart>* Part = nullptr);

  // ---- seeking by a key condition (key_seek.cpp) ----
  // The records of the view whose key in an index on Condition's column meets
  // Condition (as AnalyseIndexCondition made it), as slot numbers in that
  // index's key order: a few descents and a walk of the leaves of the
  // matching keys, no bitmap.  False, Slots empty, when no index of the table
  // answers the condition.  The answering index becomes the current one,
  // without a position (a caller that seeks again and again puts its own
  // index back with SetCurrentIndex when done); one operation of the cursor,
  // brought up to date with the table first.
  bool SeekSlots(const TIndexCondition& Condition, std::vector<std::int32_t>& Slots);
  // As SeekSlots through index Index, which SeekSlots made current for a
  // condition on the same column and case while the table's indexes stayed
  // as they are (a caller's memo of the choice); kChooseIndex: as SeekSlots.
  bool SeekSlotsThrough(int Index, const TIndexCondition& Condition, std::vector<std::int32_t>& Slots);
  static constexpr int kChooseIndex = -1;
  // The current index and the table's state it was chosen in, taken in the
  // operation of the SeekSlots that chose it (HeldOperation): while the
  // table's headers stay written with the same change counts, the same
  // conditions choose the same index.  A mark taken over headers changed but
  // not written never stands.
  struct TIndexMark {
    const TFilteredCursor* Cursor = nullptr;
    std::uint64_t Changes = 0;
    int Index = -1;
  };
  TIndexMark MarkCurrentIndex() const;
  // The table's data and index change counts in one word (Changes); false
  // when a header is changed but not written (or a file is closed), whose
  // counts do not yet tell its state.
  bool WrittenChanges(std::uint64_t& Changes) const;
  // As SeekSlotsThrough(Mark.Index) when Mark stands for the table as it is
  // once brought up to date; false, Slots empty and nothing sought, when it
  // does not.
  bool SeekSlotsThroughMark(const TIndexMark& Mark, const TIndexCondition& Condition,
                            std::vector<std::int32_t>& Slots);
  // With Keep, the equality seeks of SeekSlots on an index whose keys
  // compare as bytes are answered from a map of that index's keys, made at
  // the next such seek (one walk of the leaves, where the map takes at most
  // kMaxEqualKeyMapBytes) and used while neither the data nor the index file
  // has changed since; otherwise each seek descends.  For a caller about to
  // seek one index many times; Keep false frees the map.
  void KeepEqualKeyMap(bool Keep);
  static constexpr std::int64_t kMaxEqualKeyMapBytes = std::int64_t{64} << 20;
  // A hint that SeekSlots(Condition) follows as kSeekAhead-th seek from
  // now: while the seeks are answered from the map of equal keys, the map's
  // entry for Condition's key starts loading, and, over the next calls, the
  // cache place, buffer object and data of the first record of the keys
  // hinted earlier, so that the loads of seeks to come overlap.  No answer;
  // a hint the seeks do not follow costs only the loads.  An equality seek
  // of a scalar key made after kSeekAhead further hints takes the slots
  // this hint found when it seeks the same value: it neither builds the key
  // nor looks it up again.
  // Inline: the join hints once for every outer row, inside a held operation.
  void PrefetchSeek(const TIndexCondition& Condition) {
    if (OperationHeld()) {
      HintSeek(Condition);
    } else {
      Operation([&] { HintSeek(Condition); });
    }
  }
  static constexpr std::size_t kSeekAhead = 16;
  // Reads the record in Slot into Buffer (GetRecordSize bytes) as one
  // operation: 0; 8706 for a slot outside the table, 8708 when the record
  // changed under the read (Buffer cleared for both).  A deleted record is
  // read as it is (GetRecordStatus tells).
  std::uint16_t ReadSlot(std::int32_t Slot, std::uint8_t* Buffer);
  // A hint that ReadSlot(Slot) follows a few reads from now: the record's
  // data starts loading (its buffer object was hinted a step before), and
  // that read then asks the processor for nothing more.  No answer.
  void HintSlotData(std::int32_t Slot);

  // ---- the full-text index (text_index_search.cpp) ----
  // Sets in Bits (sized to the record slots) the records whose field FieldNo
  // holds every usable search word (a word ending in "*" as a prefix), from
  // the text index alone.  False, with Bits left empty, when the search has
  // no usable word (only stop words, or none).
  bool TextSearchBitmap(TRecordsBitmap& Bits, int FieldNo, std::string_view FieldName,
                        std::string_view SearchText);

  // ---- delimited text (text_import_export.cpp) ----
  // Lines end in CR LF; values are separated by Delimiter.  Fields lists the
  // columns in order (a nullptr column is read and ignored on import);
  // dates, times and timestamps use DateFormat and TimeFormat, floats, money
  // and BCD values DecimalSeparator.  Progress goes to OnProgress.
  //
  // ImportTable appends one record per line (WithHeaders: the first line
  // names the columns, Fields is then empty) through the ordinary insert and
  // answers how many.  Errors: 11010 for a missing file, 9985 for a header
  // name that is no field (before any record), 11309 with the parser's
  // message, line and column for bad syntax, too many values on a line
  // (also on the header line), a value that does not convert, a line longer
  // than 65,536 bytes, a zero byte anywhere in the data, a CR without LF and
  // an LF without CR.  Records appended before an error stay; the cursor is
  // resynchronised on every path.
  std::int64_t ImportTable(std::string_view FileName, char Delimiter,
                           std::span<const TFieldDescriptor* const> Fields,
                           std::string_view DateFormat, std::string_view TimeFormat,
                           char DecimalSeparator, bool WithHeaders);
  // ExportTable writes the records of the cursor's view in its order (a
  // header line of the field names first with WithHeaders), replacing the
  // file, and answers how many.  Strings are written in double quotes with
  // quotes doubled, and so is any other value whose text holds the
  // delimiter, a quote, a line break or a leading blank, so that the file
  // imports back into the same columns; NULL values and BLOBs are written as
  // nothing.  Errors: 11310 "No fields specified for export data", 11310
  // "Error exporting data value" naming the field, and the file layer's.
  std::int64_t ExportTable(std::string_view FileName, char Delimiter,
                           std::span<const TFieldDescriptor* const> Fields,
                           std::string_view DateFormat, std::string_view TimeFormat,
                           char DecimalSeparator, bool WithHeaders);

  // ---- table streams (table_streams.cpp) ----
  // The stream format (little-endian): the MD5 digest of the engine
  // signature (16), the writer's version x 10,000 (8), the field count (2,
  // at most 1024), per field its type (1), size (2; 1 below version 4.02),
  // scale (1), name length and name; then the records up to the end: in the
  // identity layout (Mode 1) each begins with the slot (4), the RecordID
  // (4), the RecordHash (16; absent below version 4.18) and the status byte
  // (1); then per field a byte (1: a value follows) and the value: a BLOB's
  // length (4) and bytes, any other field's stored bytes.
  //
  // SaveToStream writes the records of the cursor's view in its order.
  std::vector<std::uint8_t> SaveToStream(int Mode);
  // LoadFromStream appends a stream's records (Mode 1: keeping their
  // RecordIDs and hashes), matching stream fields to the cursor's by name
  // (9985 for an unknown one, before any record); each value is read as its
  // stream field's type says and converted to the table field's type or
  // refused.  Format errors raise 11312 with their text; records appended
  // before an error stay; the cursor is resynchronised afterwards.
  void LoadFromStream(std::span<const std::uint8_t> Stream, int Mode);

  // During a scan, the candidates ahead of the record being read, with gaps
  // of up to Count / 4 slots bridged; otherwise the navigation's answer.
  std::int32_t GetReadAheadCount(std::int32_t Count, int Direction) override;

  // ---- locate ----
  bool LocateByFilter(std::span<const std::int16_t> Fields, std::uint8_t* Out,
                      std::uint16_t PartialLength, bool CaseInsensitive,
                      const std::uint8_t* Values) override;

 protected:
  void RefreshView() override;
  void RebuildView() override;
  void UpdateViewAfterWrite(std::int32_t Slot, const std::uint8_t* Old, bool Deleted) override;
  bool ViewNeedsRefresh() const override;
  void ReleaseViewState() override;

 private:
  // Filter making (filters.cpp).
  TExpTokenHolder ParseFilterExpression(std::string_view Text);
  void VerifyFilterExpression(TExpToken& Tree);
  void GradeNewFilter(TFilter& Filter, bool EstimateCosts);
  TFilter* InsertFilter(std::unique_ptr<TFilter> Filter);
  TFilter* AddExpressionFilter(TExpToken* Expression, TExpTokenHolder Owned,
                               const TFilterOptions& Options);
  // The position of Handle in the list, or the count when it is not there.
  std::size_t FindFilter(const TFilter* Handle) const;
  [[noreturn]] void RaiseFilterError(std::string_view Text, std::uint32_t Line,
                                     std::uint32_t Column) const;
  // Applies Change to the filter (all for nullptr), brings the filtered state
  // up to date and raises 10050 for a handle that is not in the list.
  template <typename F>
  void ChangeFilters(TFilter* Handle, F&& Change);
  // Takes the table's read mark; when another process changed the table,
  // builds the whole view again at once (answers true), so that a build
  // reads one state of the table.
  bool CatchUp();
  // Inside the read bracket: range bounds, Build, the view, the key list
  // and the cursor's position.
  void RefreshAfterFilterChange(const std::function<void()>& Build);

  // Bitmaps (filters.cpp).
  std::int32_t SlotCount();
  void SizeBitmaps();
  void BuildRangeBitmap();
  // Builds one filter's bitmap over its candidates (RangeBuilt: the range
  // bitmap is current).
  void BuildFilterBitmap(std::size_t Position, bool RangeBuilt);
  // Builds again the active chained filters from From on that take their
  // candidates from the filters before them.
  void RebuildChained(std::size_t From);
  // The view from the range and filter bitmaps as they are.
  void ComposeView();
  bool InRange(const std::uint8_t* Buffer);
  bool KeyListFits();
  // Drops a key list the view no longer fits, or builds one it now fits.
  void KeepViewKeyListFit();

  // Scanning (filter_scan.cpp).
  // Clears the bits of Bits whose records one of Expressions (or the
  // callback filter) rejects, and of deleted records: one read per record.
  void ScanFilter(TRecordsBitmap& Bits, std::span<TExpToken* const> Expressions,
                  TFilter* Callback);
  bool FilterAcceptsRecord(std::span<TExpToken* const> Expressions, TFilter* Callback,
                           const std::uint8_t* Buffer, std::int32_t RecNo);
  // Takes the deleted slots out of Bits (from an index walk).
  void AndLiveRecords(TRecordsBitmap& Bits);

  // Evaluation (filter_evaluation.cpp).
  // Restricted: the candidates in Bits are live records.
  void EvaluateFilter(TFilter& Filter, TRecordsBitmap& Bits, bool Restricted);
  // Narrows Bits to the records Node accepts; MayHoldDeleted tells whether
  // Bits may still hold deleted slots.
  void EvaluateNode(TExpToken& Node, TRecordsBitmap& Bits, bool& MayHoldDeleted);
  // A comparison, string comparison or predicate that an index answers.
  bool IsIndexCondition(const TExpToken& Node) const;
  // Narrows Bits to the records of the condition, or with Replace makes
  // them its records (every slot was a candidate).
  void IndexConditionBitmap(TExpToken& Node, TRecordsBitmap& Bits, bool Replace);

  // Grading (filter_optimizer.cpp).
  std::uint8_t GradeNode(TExpToken& Node, bool Estimates);
  std::uint8_t GradeJunction(TExpToken& Node, bool Estimates);
  std::uint8_t GradeIndexCondition(TExpToken& Node, bool Estimates);
  TExpToken* FindBestTerm(TExpToken& Node, TExpToken& Parent, bool Estimates);
  // Reorders an operand of Parent's chain and gives its nodes their depths
  // in the whole chain.
  bool ReorderFrom(TExpToken& Node, TExpToken& Parent, bool EstimateCosts);
  // The table's field number of a column node; 0 for a computed field.
  int TableFieldOf(const TExpToken& Column) const;
  bool SelectIndexFor(const TIndexCondition& Condition);
  // Bytes read to answer Count records through the current index.
  std::int64_t IndexCost(std::int64_t Count);

  // Text-index conditions (text_index_search.cpp).
  // The condition's column is a field of the text index.
  bool TextIndexAnswers(const TTextSearchCondition& Condition);
  std::uint8_t GradeTextSearch(TExpToken& Node, const TTextSearchCondition& Condition,
                               bool Estimates);
  // As IndexConditionBitmap, for a text-index condition.
  void TextSearchConditionBitmap(const TTextSearchCondition& Condition, TRecordsBitmap& Bits,
                                 bool Replace);

  // Key runs (condition_runs.cpp).
  // Calls Visit(key, slot) for the leaf entries from entry Entry of leaf
  // Page on, in key order, until it answers false or the leaves end; false
  // when a page could not be read (the index changed under the walk).
  bool WalkLeafEntries(std::int32_t Page, int Entry,
                       const std::function<bool(const std::uint8_t*, std::int32_t)>& Visit);
  // As WalkLeafEntries from the leaf Leaf pins (none: no entries), which
  // it releases; Visit is any callable of that shape, called directly
  // (defined in leaf_entries_walk.h).
  template <typename TVisit>
  bool WalkHeldLeafEntries(TPageHold&& Leaf, int Entry, TVisit&& Visit);
  TSeqRuns IndexConditionRuns(const TIndexCondition& Condition);
  // The positions of the keys equal to Key over Length bytes (empty: the
  // place where they would be).
  TSeqRun EqualBlock(const std::uint8_t* Key, std::uint16_t Length);

  std::vector<std::unique_ptr<TFilter>> Filters_;
  TRecordsBitmap RangeBitmap_;
  // The records of one index condition while they are ANDed in.
  TRecordsBitmap WorkBits_;
  // The candidates of the running scan and the slot it reads.
  const TRecordsBitmap* ScanBits_ = nullptr;
  std::int32_t ScanSlot_ = 0;
  // The map of KeepEqualKeyMap (key_seek.cpp): the index it was made of,
  // that index's first key part and the file change counts it stands for;
  // Tried once made or refused.
  struct TEqualKeys {
    bool Keep = false;
    bool Tried = false;
    int Index = -1;
    TFirstKeyPart First;
    std::uint32_t DataChanges = 0;
    std::uint32_t IndexChanges = 0;
    std::unique_ptr<TEqualKeyMap> Map;
    // The keys of the last 2 x kSeekAhead hints (PrefetchSeek), each with
    // what its scalar part was built of (empty for another field) and,
    // once looked up (Found), the slots the map gave it.  Cleared with the
    // map: the slots are the map's.
    struct THinted {
      std::array<std::uint8_t, 16> Key{};
      std::optional<TScalarPart> Part;
      bool Found = false;
      std::span<const std::int32_t> Slots;
    };
    std::array<THinted, 2 * kSeekAhead> Hinted{};
    std::size_t Hints = 0;
  };
  // The hint made kSeekAhead hints before the latest one, where its key is
  // a scalar's and was looked up; nullptr otherwise.  The seek that follows
  // the hint of its own value and kSeekAhead more finds it here.
  const TEqualKeys::THinted* HintForSeek() const {
    const TEqualKeys& keys = EqualKeys_;
    if (keys.Hints <= kSeekAhead) return nullptr;
    const TEqualKeys::THinted& hinted = keys.Hinted[(keys.Hints - 1 - kSeekAhead) % keys.Hinted.size()];
    return hinted.Found && hinted.Part.has_value() ? &hinted : nullptr;
  }
  // The current index's map of equal keys cut to First's length, or
  // nullptr when the seek must descend: the map kept while it stands for
  // that index, length and the table's change counts (the map's key length
  // is First.Length as kept with it), else EqualKeyMapFor's.
  const TEqualKeyMap* StandingEqualKeyMap(const TFirstKeyPart& First);
  // Where no map stands: lets a kept one go, or makes one the first time.
  const TEqualKeyMap* EqualKeyMapFor(const TFirstKeyPart& First);
  // The body of PrefetchSeek.
  void HintSeek(const TIndexCondition& Condition);
  // The seek of SeekSlots through the current index; WalkConditionRuns is
  // its walk of the key runs of any condition but a plain equality.
  bool SeekThroughCurrentIndex(const TIndexCondition& Condition, std::vector<std::int32_t>& Slots);
  bool WalkConditionRuns(const TIndexCondition& Condition, std::vector<std::int32_t>& Slots);
  TEqualKeys EqualKeys_;
  // The answer SelectIndexForField gave last (Index; -1: none answers), its
  // arguments and the table's file change counts it stands for.  It reads
  // only the field's type and the index descriptors, and these change only
  // with a header whose count moves, or is marked modified until it does.
  struct TIndexChoice {
    struct TAsked {
      const TSharedTable* Table = nullptr;
      int FieldNo = 0;
      bool CaseInsensitive = false;
      bool AnyCase = false;
      std::uint32_t DataChanges = 0;
      std::uint32_t IndexChanges = 0;
      bool operator==(const TAsked&) const = default;
    };
    TAsked Asked;
    int Index = -1;
  };
  TIndexChoice IndexChoice_;
  double FilterTime_ = 0;
  std::uint64_t FilterRecordReads_ = 0;
};

}  // namespace orvane
