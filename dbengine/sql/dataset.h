// TDataSet: records of a table, a query or memory shown one current record at
// a time, with fields, editing, bookmarks, events and data links.
//
// Contract:
// - States: dsInactive (closed); dsBrowse; dsEdit and dsInsert (the current
//   record is being changed; Post stores it, Cancel drops it); dsSetKey (a key
//   buffer is edited); and the temporary states in which fields read another
//   buffer: dsCalcFields (the record whose calculated fields are computed),
//   dsFilter (the record a filter or a search tests), dsOldValue (the record
//   as stored), dsNewValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening.
// - Buffer ring: the dataset keeps up to BufferCount records around the
//   current one in record buffers (BufferCount is the largest that a data link
//   asks for, at least 1); ActiveRecord is the current one's place in the
//   ring.  Descendants supply the buffers and the record operations
//   (GetRecord and the Internal… operations); the ring, the states and the
//   events are here.
// - Moving while editing posts a modified record and cancels an unmodified
//   one (CheckBrowseMode).  Post checks required data fields first.
// - Events are std::function members; a handler may use the dataset again
//   (move, edit, delete other records) and may call Abort() to stop the
//   operation silently.  OnEditError, OnPostError and OnDeleteError decide
//   about a database error of the operation: daFail raises it, daAbort ends
//   silently (EAbort), daRetry runs the operation again.
// - Data events reach the data sources and their links; DisableControls stops
//   that (nested), and the last EnableControls sends a state change when the
//   state changed meanwhile, then one data-set change (a layout change when
//   one was held back).  Closing while controls are disabled still tells the
//   links at once.
// - Bof is true after First, after a move that ran against the beginning, and
//   for an empty dataset; Eof likewise at the end.  Inserting, appending and
//   going to a record (bookmark, record number, Locate, find) clear both;
//   Post, Cancel, Delete and Refresh keep them unless the dataset becomes
//   empty; a dataset that showed no record and comes to show one (a range
//   cancelled, another index) clears both.
// - Bookmarks are values (TBookmark); a record's bookmark stays valid while
//   the record exists.
// - ReadWindow reads records by number into a scratch buffer for views: the
//   current record, the ring, the state and the events are untouched.
// - A dataset is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/core/format_settings.h"
#include "dbengine/sql/component.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/field_defs.h"
#include "dbengine/sql/fields.h"
#include "dbengine/sql/stream.h"
#include "dbengine/sql/variant.h"

namespace orvane {

class TDataLink;
class TDataSource;

enum class TDataSetState : std::uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum class TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum class TDataAction : std::uint8_t { daFail, daAbort, daRetry };
enum class TDataEvent : std::uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, deFocusControl
};
enum class TBlobStreamMode : std::uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

// Resync modes (flags).
inline constexpr unsigned rmExact = 1;
inline constexpr unsigned rmCenter = 2;
// Locate options (flags).
inline constexpr unsigned loCaseInsensitive = 1;
inline constexpr unsigned loPartialKey = 2;
// Filter options (flags).
inline constexpr unsigned foCaseInsensitive = 1;
inline constexpr unsigned foNoPartialCompare = 2;

using TRecordBuffer = std::uint8_t*;
using TBookmark = std::vector<std::uint8_t>;

class TDataSet : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TDataSet& DataSet)>;
  using TErrorEvent = std::function<void(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action)>;
  using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;

  explicit TDataSet(TComponent* Owner = nullptr);
  ~TDataSet() override;

  // ---- life ----
  bool Active() const { return State_ != TDataSetState::dsInactive && State_ != TDataSetState::dsOpening; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return State_; }
  void CheckActive() const;
  void CheckInactive() const;

  // ---- fields ----
  TFields& Fields() { return Fields_; }
  const TFields& Fields() const { return Fields_; }
  int FieldCount() const { return Fields_.Count(); }
  TFieldDefs& FieldDefs() { return *FieldDefs_; }
  TField* FindField(std::string_view Name) const { return Fields_.FindField(Name); }
  TField& FieldByName(std::string_view Name) const { return Fields_.FieldByName(Name); }
  TField* FieldByNumber(int FieldNo) const { return Fields_.FieldByNumber(FieldNo); }
  // The fields of a ";"-separated name list ("Field '%s' not found" for a missing one).
  void GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const;
  // One field's value, or an array of several fields' values.
  TVariant FieldValues(std::string_view FieldNames) const;
  bool DefaultFields() const { return DefaultFields_; }
  // Bytes of the calculated-fields part of a buffer.
  std::size_t CalcFieldsSize() const { return CalcFieldsSize_; }
  bool AutoCalcFields() const { return AutoCalcFields_; }
  void SetAutoCalcFields(bool Value) { AutoCalcFields_ = Value; }
  // Refreshes the field definitions from the data (they are marked updated).
  void InitFieldDefs();
  // Refreshes index definitions (datasets that have them).
  virtual void UpdateIndexDefs() {}

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int Distance);
  bool Bof() const { return Bof_; }
  bool Eof() const { return Eof_; }
  bool IsEmpty() const { return Active() && RecordCount_ == 0; }
  // Records in the view (-1 when the dataset cannot tell).
  virtual int RecordCount();
  // The current record's number in the view (-1 when the dataset cannot tell).
  virtual int RecNo();
  virtual void SetRecNo(int Value);
  // True when record numbers are exact.
  virtual bool IsSequenced();

  // ---- bookmarks ----
  TBookmark Bookmark();
  void SetBookmark(const TBookmark& Bookmark) { GotoBookmark(Bookmark); }
  TBookmark GetBookmark() { return Bookmark(); }
  void GotoBookmark(const TBookmark& Bookmark);
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // -1, 0 or 1 in the dataset's order; two empty bookmarks are equal, an
  // empty one sorts after any other.
  virtual int CompareBookmarks(const TBookmark& A, const TBookmark& B);

  // ---- controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return DisableCount_ > 0; }

  void Refresh();
  void Resync(unsigned Mode);
  void UpdateCursorPos();
  void CursorPosChanged() { CurrentRecord_ = -1; }

  // ---- editing ----
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void InsertRecord(const std::vector<TVariant>& Values);
  void AppendRecord(const std::vector<TVariant>& Values);
  // Every field of the record being edited becomes NULL.
  void ClearFields();
  void CheckBrowseMode();
  // Asks the data links to write their pending changes into the fields.
  void UpdateRecord();
  bool Modified() const { return Modified_; }
  bool CanModify() { return GetCanModify(); }

  // ---- search and filters ----
  virtual bool Locate(std::string_view KeyFields, const TVariant& KeyValues, unsigned Options);
  virtual TVariant Lookup(std::string_view KeyFields, const TVariant& KeyValues,
                          std::string_view ResultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool Found() const { return Found_; }
  // The filter settings; here they are only stored, descendants narrow their
  // records by them.
  const std::string& Filter() const { return Filter_; }
  virtual void SetFilter(std::string_view Text) { Filter_ = std::string(Text); }
  bool Filtered() const { return Filtered_; }
  virtual void SetFiltered(bool Value) { Filtered_ = Value; }
  unsigned FilterOptions() const { return FilterOptions_; }
  virtual void SetFilterOptions(unsigned Options) { FilterOptions_ = Options; }
  const TFilterRecordEvent& OnFilterRecord() const { return OnFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Handler) { OnFilterRecord_ = std::move(Handler); }

  // ---- BLOBs ----
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& Field, TBlobStreamMode Mode);
  // The whole value of a BLOB field of the current state's record.
  virtual std::size_t GetBlobFieldData(int FieldNo, TBytes& Data);
  virtual void CloseBlob(TField& /*Field*/) {}

  // ---- records for data links and views ----
  int ActiveRecord() const { return ActiveRecord_; }
  int BufferCount() const { return BufferCount_; }
  // Buffers filled in the ring.
  int BufferedRecordCount() const { return RecordCount_; }
  // How the current record stands: bfInserted for a new record in dsInsert,
  // bfEOF while appending, else bfCurrent (bfBOF for a new record of an empty set).
  TBookmarkFlag CurrentBookmarkFlag();
  // Reads up to Count records of the view from record number FirstRecNo
  // (1-based) one after another into a scratch buffer and calls Visit with
  // each one's number while the fields read it.  Needs positioning by record
  // number.  The dataset's state, current record, ring and the cursor's
  // record are as before afterwards, and no event fires, so it may run
  // inside a data link's notification.  Answers the number of records visited.
  int ReadWindow(int FirstRecNo, int Count, const std::function<void(int RecNo)>& Visit);
  virtual bool GetCurrentRecord(TRecordBuffer Buffer);

  // ---- links ----
  // The data source this dataset follows as a detail (nullptr when none).
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when following DataSource's datasets as masters leads back here.
  bool IsLinkedTo(TDataSource* DataSource) const;
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                   std::vector<TField*>& DetailFields);

  // The locale of the dataset's texts (comparisons, case) and its code page.
  virtual std::uint32_t TextLocale() const;
  std::uint16_t CodePage() const;
  const TFormatSettings& FormatSettings() const;

  // ---- for fields ----
  // Reads the field's native value from the current state's buffer into
  // Buffer (may be nullptr); false for NULL or without a buffer.
  virtual bool GetFieldData(TField& Field, void* Buffer) = 0;
  // Writes a native value (nullptr: NULL) into the current state's buffer.
  virtual void SetFieldData(TField& Field, const void* Buffer) = 0;
  virtual bool GetIsIndexField(const TField& /*Field*/) const { return false; }
  TVariant GetStateFieldValue(TDataSetState State, TField& Field);
  virtual void SetStateFieldValue(TDataSetState State, TField& Field, const TVariant& Value);
  void AddField(TField* Field);
  void RemoveField(TField* Field);
  void DataEvent(TDataEvent Event, TField* Field = nullptr, int Distance = 0);

  // ---- for data sources and links ----
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);
  void UpdateBufferCount();
  // Makes another buffer of the ring current without any event (links that
  // read several records, such as grids); answers the previous one.
  int SetActiveRecordIndex(int Index);
  TRecordBuffer ActiveBuffer() const;

  // ---- events ----
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TNotifyEvent BeforeRefresh, AfterRefresh;
  TNotifyEvent OnCalcFields, OnNewRecord;
  TErrorEvent OnDeleteError, OnEditError, OnPostError;

 protected:
  // ---- record buffers (descendants) ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual std::size_t GetRecordSize() = 0;
  virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void ClearCalcFields(TRecordBuffer /*Buffer*/) {}
  virtual void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
  std::size_t BookmarkSize() const { return BookmarkSize_; }
  void SetBookmarkSize(std::size_t Size) { BookmarkSize_ = Size; }
  // The size of every record buffer of the open layout, zero-filled as made by
  // AllocRecordBuffer and freeable by FreeRecordBuffer; 0 when unknown.  A
  // close keeps the ring of a known size for the next open (see SetBufListSize).
  virtual std::size_t RecordBufferSize() const { return 0; }

  // ---- cursor operations (descendants) ----
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* Bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  // Positions the cursor on record number RecNo of the view; false when there is none.
  virtual bool InternalSetToRecNo(int RecNo) = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException();
  // Opens the data: with InfoQuery only far enough to read the field
  // definitions, else completely (InternalOpen).  CloseCursor undoes either.
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual bool GetCanModify() { return true; }
  virtual bool FindRecord(bool Restart, bool GoForward);

  // ---- steps and hooks ----
  virtual void DoBeforeClose();
  virtual void DoOnNewRecord();
  virtual void DataEventHook(TDataEvent /*Event*/, TField* /*Field*/) {}
  virtual void DefChanged() {}
  virtual TField* CreateDefaultField(const TFieldDef& Def);
  // Makes a default field for each visible field definition.  The fields of
  // the last open are taken again, restored to their defaults, when their
  // types match the definitions one for one; else they are freed and new ones
  // made through CreateDefaultField.  Fields that nobody changed since the
  // last open left them, while the field definitions did not change either,
  // are only joined again: they hold what restoring would give them.
  void CreateFields();
  // Takes the default fields out of the dataset; the objects stay for the
  // next CreateFields (freed with the dataset).
  void DestroyFields();
  // Binds the fields to the field definitions (Binding) or unbinds them, and
  // lays out the calculated-fields part.  Default fields that CreateFields
  // only joined again are bound to the definitions their names found last.
  void BindFields(bool Binding);
  void CalculateFields(TRecordBuffer Buffer);
  void GetCalcFields(TRecordBuffer Buffer);
  void CheckRequiredFields();
  void CheckCanModify();
  void FreeFieldBuffers();
  void SetState(TDataSetState Value);
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetModified(bool Value) { Modified_ = Value; }
  void SetFound(bool Value) { Found_ = Value; }
  // After going to a record: neither at the beginning nor at the end.
  void ClearEdgeFlags() {
    Bof_ = false;
    Eof_ = false;
  }
  void ClearBuffers();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetCurrentRecord(int Index);
  // Makes the ring Count buffers long.  An empty ring takes the one the last
  // close kept when its length and buffer size fit, zero-filled; a kept ring
  // that does not fit is freed.
  void SetBufListSize(int Count);
  TRecordBuffer CalcBuffer() const { return CalcBuffer_; }
  TRecordBuffer FilterBuffer() const { return FilterBuffer_; }
  TRecordBuffer BufferAt(int Index) const { return Buffers_.at(static_cast<std::size_t>(Index)); }
  // The buffer the current state reads and writes: the active record in
  // dsBrowse (none when empty), dsEdit, dsInsert, dsNewValue and dsBlockRead;
  // the calculation buffer in dsCalcFields; the tested record in dsFilter.
  // Descendants add their own states (old values, keys).
  virtual TRecordBuffer GetStateBuffer();
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  void Fire(const TNotifyEvent& Event) {
    if (Event) Event(*this);
  }
  void Loaded() override;
  // Accept of Buffer's record by OnFilterRecord (true without a handler); an
  // exception of the handler goes to InternalHandleException.
  bool RecordFilterAccepts(TRecordBuffer Buffer);
  // Reads the view's records into a scratch buffer, from its first or last
  // record (Restart) or from the current one, forward or backward, calling
  // Visit in the dsFilter state until it answers true.  The cursor then stands
  // on that record; answers whether one was found.
  bool ScanRecords(bool Restart, bool Forward, const std::function<bool(TRecordBuffer)>& Visit);
  // The values of FieldNames (FieldValues) in Buffer's record, calculated
  // fields included, read in the dsCalcFields state.
  TVariant RecordFieldValues(TRecordBuffer Buffer, std::string_view FieldNames);
  // Runs Body in the dsFilter state with Buffer as the tested record.
  void InFilterState(TRecordBuffer Buffer, const std::function<void()>& Body);
  // Runs Body and puts the cursor back on its record afterwards (also on failure).
  void KeepingCursor(const std::function<void()>& Body);
  // Closes without events: descendants call it first in their destructors.
  void CloseForDestroy();

 private:
  friend class TDataLink;
  class TCursorKeeper;

  void DoInternalOpen();
  void GoToEnd(bool Beginning);
  // Reads the record after the ring's last (Forward) or before its first
  // into the ring; false at the end of the view.
  bool FetchRecord(bool Forward);
  // Runs Body in the temporary State with Slot (the calculation or filter
  // buffer) pointing at Buffer; both are restored afterwards, also on failure.
  template <typename F>
  void InStateOf(TDataSetState State, TRecordBuffer& Slot, TRecordBuffer Buffer, F&& Body);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckOperation(const std::function<void()>& Operation, const TErrorEvent& ErrorEvent);
  void NotifyDataSources(TDataEvent Event, TField* Field, int Distance);
  void FillRecord(const std::vector<TVariant>& Values);
  bool LocateMatch(const std::vector<TField*>& Fields, const std::vector<TVariant>& Values,
                   unsigned Options);
  void MakeRoomForInsert();
  // Lets the ring go for a close: kept for the next open when the layout's
  // buffer size is known (and not destroying), else freed.
  void KeepRing();
  void FreeKeptRing();
  // Gives a default field Def's name, size and flags and joins it to this dataset.
  void JoinDefaultField(TField& Field, const TFieldDef& Def);
  // The kept default fields match the visible field definitions' types one for one.
  bool KeptFieldsFit() const;
  // The kept default fields and the field definitions are as NoteKeptFields
  // saw them, and no field has a name or an event handler.
  bool KeptFieldsUnchanged() const;
  // After an open with default fields: notes their settings changes and the
  // definitions' change count.
  void NoteKeptFields();

  TDataSetState State_ = TDataSetState::dsInactive;
  TFields Fields_;
  std::unique_ptr<TFieldDefs> FieldDefs_;
  std::vector<std::unique_ptr<TField>> OwnedFields_;
  // What NoteKeptFields saw (KeptFieldsKnown_): the sum of the owned fields'
  // settings changes and the field definitions' change count.
  bool KeptFieldsKnown_ = false;
  std::uint64_t KeptFieldsChanges_ = 0;
  std::uint64_t KeptFieldsDefChanges_ = 0;
  // The definitions the default fields' names found when last bound, one for one.
  std::vector<const TFieldDef*> KeptFieldDefs_;
  // Set by CreateFields when it only joined the kept fields again, until BindFields.
  bool KeptFieldsJoined_ = false;
  std::vector<TDataSource*> DataSources_;
  std::vector<TRecordBuffer> Buffers_;  // BufferCount_ + 1; the last is scratch
  // The ring the last close let go, taken again by the next open whose ring
  // has as many buffers of KeptRingBufferSize_ bytes; freed otherwise.
  std::vector<TRecordBuffer> KeptRing_;
  std::size_t KeptRingBufferSize_ = 0;
  int BufferCount_ = 0;
  int RecordCount_ = 0;
  int ActiveRecord_ = 0;
  int CurrentRecord_ = -1;
  int RingShift_ = 0;  // buffers the ring moved during one move (scroll events)
  std::size_t BookmarkSize_ = 0;
  std::size_t CalcFieldsSize_ = 0;
  TRecordBuffer CalcBuffer_ = nullptr;
  TRecordBuffer FilterBuffer_ = nullptr;
  TRecordBuffer WindowBuffer_ = nullptr;
  bool Bof_ = true;
  bool Eof_ = true;
  bool Modified_ = false;
  bool DefaultFields_ = false;
  bool AutoCalcFields_ = true;
  bool StreamedActive_ = false;
  bool Found_ = false;
  bool InternalOpenComplete_ = false;
  int DisableCount_ = 0;
  TDataSetState DisableState_ = TDataSetState::dsInactive;
  bool PendingLayout_ = false;
  std::string Filter_;
  bool Filtered_ = false;
  unsigned FilterOptions_ = 0;
  TFilterRecordEvent OnFilterRecord_;
};

template <typename F>
void TDataSet::InStateOf(TDataSetState State, TRecordBuffer& Slot, TRecordBuffer Buffer, F&& Body) {
  const TDataSetState previous = SetTempState(State);
  const TRecordBuffer previousBuffer = Slot;
  Slot = Buffer;
  try {
    Body();
  } catch (...) {
    Slot = previousBuffer;
    RestoreState(previous);
    throw;
  }
  Slot = previousBuffer;
  RestoreState(previous);
}

// Field names of a ";"-separated list, each trimmed; empty names dropped.
std::vector<std::string> SplitFieldNames(std::string_view Names);

}  // namespace orvane
