// The dataset bridge: one engine cursor shown as a dataset.
//
// TORVANEBaseDataSet owns the cursor of an open dataset (nothing while closed)
// and turns the cursor's field descriptors into field definitions.
// TORVANEDataSet adds everything that works on the open cursor: record
// buffers, navigation, reading and writing fields, BLOB fields, editing,
// bookmarks, record counts and numbers, key buffers and flushing.  The table
// and query components derive from it and supply the cursor (CreateCursor).
//
// Contract:
// - TORVANEBaseDataSet reads BLOB fields of its cursor's record buffers by the
//   cursor's field numbers, or the table's (PhysicalFields).
// - Opening asks CreateCursor for an opened cursor ("Error creating table
//   handle" when it gives none, the dataset staying closed); closing closes and
//   frees it.
// - Record buffers (record_buffer_layout.h): the engine record (the cursor's
//   record size), the calculated fields, the record number and bookmark flag,
//   and the cursor's bookmark (its current index's key length, 4 in physical
//   order).  A calculated field read in a state without a calculated-fields
//   part is NULL.
// - Fetching turns the cursor's statuses into results: 8705 beginning, 8706
//   end; other failures raise only when the caller checks.
// - Writing fields: only in dsEdit, dsInsert, dsSetKey, dsCalcFields,
//   dsFilter, dsNewValue ("Table is not in edit or insert mode" otherwise);
//   in dsSetKey only key fields of the current index ("Field '%s' is not in
//   the current index"); read-only fields only in dsSetKey and dsFilter
//   ("Field '%s' cannot be modified").  A change of a data field also reports
//   every computed field of the cursor as changed.
// - Editing: Edit starts the cursor's edit (the pessimistic protocol locks the
//   record there and raises 8708 for a record another session changed or
//   deleted; the optimistic one raises it at Post); Post modifies or appends
//   and stands on the posted record; Cancel ends the edit and drops every
//   BLOB handle the record holds, changed or not, so that nothing of a
//   cancelled edit is written later; Delete deletes the current record.
// - Record counts: with FilterRecordCounts (the engine's setting, true in
//   this program) the count of the cursor's view; without it, a cursor that
//   walks a bitmap (active filters or physical order) answers the table's
//   total.  Record numbers are positions within the view in every order (a
//   filtered view counts only the records it shows); a cursor walking a
//   bitmap is not sequenced (with FilterRecordCounts).
// - Engine errors pass through unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/field_type_mapping.h"
#include "dbengine/sql/record_buffer_layout.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TEditCursor;
class TFilter;
class TStream;
class TFilteredCursor;

class TORVANEBaseDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;

  // The cursor the dataset shows (nullptr while closed).  A table or query
  // dataset owns its cursor; the record view of the trigger events shows a
  // cursor of the engine's.
  TEditCursor* Cursor() const { return Cursor_; }
  // The record buffer of the current state (nullptr when it has none).
  TRecordBuffer StateBuffer() { return GetStateBuffer(); }
  // Passes the exception in flight to the dataset's exception handling.
  void HandleException() { InternalHandleException(); }
  // True when the fields are the table's own (the record view of the trigger
  // events), false when they are the cursor's view.
  virtual bool PhysicalFields() const { return false; }

  std::unique_ptr<TStream> CreateBlobStream(TField& Field, TBlobStreamMode Mode) override;
  std::size_t GetBlobFieldData(int FieldNo, TBytes& Data) override;
  void CloseBlob(TField& Field) override;

 protected:
  // Appends a field definition for a known type (Required is never set for
  // auto-increment fields).
  virtual void AddDecodedFieldDef(const TDecodedFieldDef& Def);

  TEditCursor* Cursor_ = nullptr;
};

// What a provider's change does to a record, and what became of it.
enum class TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
enum class TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// A delimited text file to import or export.  Fields names the columns in
// order (none: every field in field-number order; a name the table lacks
// leaves its column ignored on import); with Headers the file's first line
// names the columns instead on import, and is written on export.
struct TTextTransfer {
  std::string FileName;
  char Delimiter = ',';
  bool Headers = false;
  std::optional<std::vector<std::string>> Fields{};
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss";
  char DecimalSeparator = '.';
};

// One key buffer: the values of a key search or a range bound.
struct TDataSetKeyBuffer {
  bool Modified = false;
  std::int32_t FieldCount = 0;
  std::vector<std::uint8_t> Record;
};

class TORVANEDataSet : public TORVANEBaseDataSet {
 public:
  // Key buffers: lookup key, range start and end, applied range start and
  // end, the copy taken when key editing starts.
  static constexpr int kKeyBufferCount = 6;
  static constexpr int kKeySaved = 5;

  explicit TORVANEDataSet(TComponent* Owner = nullptr);
  ~TORVANEDataSet() override;

  bool AutoDisplayLabels() const { return AutoDisplayLabels_; }
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend() const { return CopyOnAppend_; }
  void SetCopyOnAppend(bool Value) { CopyOnAppend_ = Value; }
  bool FilterRecordCounts() const { return FilterRecordCounts_; }
  void SetFilterRecordCounts(bool Value) { FilterRecordCounts_ = Value; }
  // Writes what an exclusive table keeps in its buffers (outside a
  // transaction) and asks the system to write the table files to disk.
  void FlushBuffers();

  int RecordCount() override;
  int RecNo() override;
  void SetRecNo(int Value) override;
  bool IsSequenced() override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) override;
  bool GetFieldData(TField& Field, void* Buffer) override;
  // A column's value by field number from the current state's buffer.
  bool GetFieldData(int FieldNo, void* Buffer);
  void SetFieldData(TField& Field, const void* Buffer) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  // Old values can't be set ("Field '%s' cannot be modified").
  void SetStateFieldValue(TDataSetState State, TField& Field, const TVariant& Value) override;
  bool GetIsIndexField(const TField& Field) const override;
  std::uint32_t TextLocale() const override;
  void Post() override;
  void Cancel() override;

  // ---- filters (engine_dataset_filters.cpp) ----
  // Filter, FilterOptions and OnFilterRecord become two filters of the
  // cursor: the expression filter of the filter text and, chained after it,
  // the callback filter asking OnFilterRecord (its exceptions go to the
  // application's handler and leave the record accepted).  They are active
  // while Filtered is set (and for the length of a find).  A filter text that
  // does not parse or verify raises 10051 and changes nothing: the filter,
  // text and options in force stay, and Filtered stays false when it was
  // being set.  A dataset whose cursor has no filters only stores them.
  void SetFiltered(bool Value) override;
  void SetFilter(std::string_view Text) override;
  void SetFilterOptions(unsigned Options) override;
  void SetOnFilterRecord(TFilterRecordEvent Handler) override;
  // Builds and activates, or deactivates, the two cursor filters.
  void EnableFilters();
  void DisableFilters();
  // Seconds the cursor took for the last filter activations.
  double FilterTime() const { return FilterTime_; }
  // Finds the next, prior, first or last record that the filters accept,
  // with the filters active also when Filtered is false.
  bool FindRecord(bool Restart, bool GoForward) override;

  // ---- Locate and Lookup (engine_dataset_locate.cpp) ----
  // Searched by a cursor with filters: through an index that leads with the
  // fields, else through a temporary filter over the records the dataset
  // shows.  Other cursors are searched record by record (TDataSet's).
  // More than 128 fields: "Too many fields for locate"; a BLOB field: "Blob
  // field '%s' not allowed in locate or lookup"; an array of values must
  // hold one value per field.
  bool Locate(std::string_view KeyFields, const TVariant& KeyValues, unsigned Options) override;
  TVariant Lookup(std::string_view KeyFields, const TVariant& KeyValues,
                  std::string_view ResultFields) override;

  // ---- keys ----
  void BeginKeyEdit(int Index, bool Clear);
  void EndKeyEdit(bool Commit);
  // While open, every key buffer starts as the cleared record of this opening.
  TDataSetKeyBuffer& KeyBufferAt(int Index) { return PreparedKeyBuffers().at(static_cast<std::size_t>(Index)); }
  void ClearKeyBuffer(int Index);
  // Reloads the current index's key fields.
  void LoadIndexInfo();
  int KeyFieldCount() const { return static_cast<int>(KeyFieldNumbers_.size()); }
  // The dataset field of the Index-th key field of the current index ("Field
  // index out of range", "Cannot access index field '%s'").
  TField& KeyFieldAt(int Index);
  // Assigns Field's value to the Index-th key field of the current state's record.
  void SetIndexFieldValue(int Index, const TField& Field);

  // ---- key search and ranges (engine_dataset_ranges.cpp) ----
  // Makes another index current (empty: the primary one): the range goes
  // first (also when the name is refused with 10022), then the record
  // buffers are remade for the new index's bookmarks.
  void ChangeIndex(std::string_view Name);
  // Fills key buffer Index from Values over the leading key fields ("No
  // fields defined for the current index"; more values than key fields:
  // "Field index out of range").
  void FillKeyBuffer(int Index, const std::vector<TVariant>& Values);
  // Searches the key of buffer 0 in the current index and stands on the
  // record found; false (no after-scroll event) when there is none.
  bool GotoCursorKey();
  // Applies the range buffers to the cursor unless they are applied already;
  // an end whose buffer holds no values stays open.
  bool ApplyCursorRange();
  // Removes the cursor's range; false when it had none.
  bool DropCursorRange();
  // Range start and end := the master fields' values over the leading key fields.
  void SetMasterRange(const std::vector<TField*>& MasterFields);

  // ---- events of the engine's long operations ----
  // Raised with the dataset as Sender by the bridges the maintenance
  // operations put on their cursor; a bridge is installed only for an
  // assigned event.  OnDataLost's answers go straight to the engine.
  using TDataLossCause = TDataLostCause;
  using TProgressEvent = std::function<void(TDataSet& Sender, int PercentDone)>;
  using TSteppedProgressEvent = std::function<void(TDataSet& Sender, const std::string& Step, int PercentDone)>;
  using TLogEvent = std::function<void(TDataSet& Sender, const std::string& LogMessage)>;
  using TDataLostEvent = std::function<void(TDataSet& Sender, TDataLossCause Cause, const std::string& ContextInfo,
                                            bool& Continue, bool& StopAsking)>;
  TProgressEvent OnAlterProgress;
  TDataLostEvent OnDataLost;
  TSteppedProgressEvent OnRepairProgress;
  TLogEvent OnRepairLog;
  TProgressEvent OnOptimizeProgress;
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;
  TProgressEvent OnLoadFromStreamProgress;
  TProgressEvent OnSaveToStreamProgress;

  // ---- table transfers of the dataset (engine_dataset_transfers.cpp) ----
  // Here on the open dataset's cursor ("Cannot perform this operation on a
  // closed dataset" when closed); the table component works closed too.
  virtual std::int64_t ImportTable(const TTextTransfer& Transfer);
  virtual std::int64_t ExportTable(const TTextTransfer& Transfer);
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);

  // ---- applying a provider's change to one record ----
  // Delta holds the change (its fields' old and new values).  The handler
  // answers what became of it through Action (uaFail at the call).
  using TUpdateRecordEvent =
      std::function<void(TDataSet& DataSet, TDataSet& Delta, TUpdateKind UpdateKind, TUpdateAction& Action)>;
  TUpdateRecordEvent OnUpdateRecord;

  // ---- view state (engine_dataset_view_state.cpp) ----
  // SaveViewState puts aside what narrows the view: Filtered, Filter,
  // FilterOptions, OnFilterRecord, the cursor's filters (they stay on the
  // cursor) and the key buffers (then cleared); the properties read empty.
  // ClearViewState shows the whole table: every filter, saved or not, is
  // inactive, the filter properties are emptied and the range goes (answers
  // whether there was one).  RestoreViewState puts the saved state back,
  // activates its filters when they were in use and applies its range
  // (answers whether a range was applied); the caller moves afterwards.
  // With nothing saved it changes nothing and answers false.
  // Closing forgets a saved state.
  virtual void SaveViewState();
  virtual bool ClearViewState();
  virtual bool RestoreViewState();
  bool HasSavedViewState() const { return SavedView_.has_value(); }

 protected:
  // The cursor for opening, already opened (nothing here).  A dataset that
  // shows a cursor owned elsewhere sets Cursor_ to it and answers nothing;
  // closing then only forgets it.
  virtual std::unique_ptr<TEditCursor> CreateCursor();
  virtual void DestroyCursor();
  // Set by CreateCursor when the cursor it hands over stands at its
  // beginning (SetToBegin) with nothing done on it since: the open neither
  // moves it there again nor finds its first record again (unless a filter
  // is applied first).  Lasts for that one open only.
  bool CursorAtBeginning_ = false;
  virtual int GetCursorRecordCount();
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  // Refills the field definitions from Cursor's field descriptors.
  void ReadFieldDefs(TEditCursor& Cursor);
  // Whether the field definitions are exactly what ReadFieldDefs would make
  // of Cursor's field descriptors (names, types, sizes, attributes, numbers).
  bool FieldDefsMatch(TEditCursor& Cursor);

  // ---- table transfers (engine_dataset_transfers.cpp) ----
  // On Cursor, the dataset's own or another on its table, with the matching
  // progress event; an open dataset is in browse mode first and shows the
  // cursor's record afterwards (resynchronised after an import or a load).
  // Answers the number of records imported or exported.
  std::int64_t ImportTableWith(TFilteredCursor& Cursor, const TTextTransfer& Transfer);
  std::int64_t ExportTableWith(TFilteredCursor& Cursor, const TTextTransfer& Transfer);
  // The whole stream from position 0, in the plain layout.
  void LoadFromStreamWith(TFilteredCursor& Cursor, TStream& Stream);
  // The stream is emptied and then holds the records of the cursor's view.
  void SaveToStreamWith(TFilteredCursor& Cursor, TStream& Stream);
  // The open dataset's cursor, for the transfers above.
  TFilteredCursor& OpenTransferCursor();
  virtual void AfterCursorOpen() {}
  virtual void ApplyDisplayLabels();
  virtual void ApplyFieldOrigins();

  // A new zero-filled buffer of the layout; one a close kept when the
  // layout is the same.
  TRecordBuffer AllocRecordBuffer() override;
  // Inside a close the buffer is kept for the next open (the buffers a close
  // lets go are all of the layout they were made for), else freed.
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  std::size_t RecordBufferSize() const override { return LayoutOfOpen_ ? Layout_.BufferSize() : 0; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  std::size_t GetRecordSize() override { return RecordSize_; }
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override { Layout_.ClearCalcFields(Buffer); }
  void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override { return Layout_.Flag(Buffer); }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override { Layout_.SetFlag(Buffer, Value); }
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return Cursor_ != nullptr; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const std::uint8_t* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  bool InternalSetToRecNo(int RecNo) override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalInitFieldDefs() override;
  void DoOnNewRecord() override;
  bool GetCanModify() override { return CanModify_; }
  TRecordBuffer GetStateBuffer() override;

 private:
  // Filters (engine_dataset_filters.cpp).
  TFilteredCursor* FilterCursor() const;
  TFilter* MakeExpressionFilter(std::string_view Text, unsigned Options);
  TFilter* MakeCallbackFilter();
  // Puts Filter into Slot in place of the filter there; while the filters are
  // in use the new one is activated first, and on failure it is dropped and
  // the old one stays.
  void ReplaceFilter(TFilter*& Slot, TFilter* Filter);
  void ChangeFilterText(std::string_view Text, unsigned Options);
  void SetFindFilters(bool Value);
  // The cursor's record test: OnFilterRecord on a copy of the record.
  bool FilterRecord(const std::uint8_t* Record, std::uint16_t Size);
  void ForgetFilters();

  // Shows the cursor's record centred; false when it has none (8709).
  bool ResyncOnCursorRecord();
  // Fills Buffer with KeyValues and searches it; the cursor stands on the
  // record found and Buffer holds it.
  bool LocateByValues(std::string_view KeyFields, const TVariant& KeyValues, unsigned Options,
                      TRecordBuffer Buffer);

  // Runs Body on key buffer Index, cleared, in the temporary state dsSetKey.
  void EditKeyBuffer(int Index, const std::function<void(TDataSetKeyBuffer&)>& Body);
  // Closes every opening of the BLOB handles Buffer refers to.
  void DropBufferBlobs(TRecordBuffer Buffer);
  void FreeKeyBuffers();
  // The record as it stood before the edit or insert (dsOldValue): a
  // zero-filled buffer of the layout from its first use in an open, kept
  // until the close or the next change of layout; none before the open's
  // layout is known.
  TRecordBuffer OldValueBuffer();
  // The key buffers, first made the cleared record where an opening left
  // them for their first use (ClearKeyBuffersOnUse_).
  std::array<TDataSetKeyBuffer, kKeyBufferCount>& PreparedKeyBuffers() {
    if (ClearKeyBuffersOnUse_) ClearKeyBuffersForOpening();
    return KeyBuffers_;
  }
  void ClearKeyBuffersForOpening();
  // Deactivates and drops the filters of a saved view state.
  void DropSavedFilters();
  // Runs Body as a table transfer: browse mode first, the cursor's record
  // shown afterwards (Reread: the records shown are read again), also when
  // Body fails.
  void RunTransfer(bool Reread, const std::function<void()>& Body);

  std::unique_ptr<TEditCursor> OwnedCursor_;

  TRecordBufferLayout Layout_;
  // Record buffers the last close let go, each of KeptBufferSize_ bytes.
  std::vector<std::unique_ptr<std::uint8_t[]>> KeptBuffers_;
  std::size_t KeptBufferSize_ = 0;
  bool Closing_ = false;
  std::size_t RecordSize_ = 0;
  bool CanModify_ = false;
  bool AutoDisplayLabels_ = false;
  bool CopyOnAppend_ = false;
  bool FilterRecordCounts_ = true;
  // See OldValueBuffer.
  TRecordBuffer OldBuffer_ = nullptr;
  // Layout_ is that of the open cursor's records.
  bool LayoutOfOpen_ = false;
  std::array<TDataSetKeyBuffer, kKeyBufferCount> KeyBuffers_;
  // Set by an opening: the key buffers are cleared at their first use.
  bool ClearKeyBuffersOnUse_ = false;
  int CurrentKeyBuffer_ = 0;
  std::vector<std::int16_t> KeyFieldNumbers_;
  TFilter* ExpressionFilter_ = nullptr;
  TFilter* CallbackFilter_ = nullptr;
  bool ForcedFilters_ = false;
  double FilterTime_ = 0;
  TRecordBuffer FilterScratch_ = nullptr;

  struct TSavedViewState {
    bool Filtered = false;
    bool ForcedFilters = false;
    std::string Filter;
    unsigned FilterOptions = 0;
    TFilterRecordEvent OnFilterRecord;
    TFilter* ExpressionFilter = nullptr;
    TFilter* CallbackFilter = nullptr;
    double FilterTime = 0;
    std::array<TDataSetKeyBuffer, kKeyBufferCount> KeyBuffers;
  };
  std::optional<TSavedViewState> SavedView_;
};

}  // namespace orvane
