// TTableCursor: one cursor on one table of a database folder.  Any number of
// cursors share the folder's one open table (TSharedTable); each keeps its own
// copies of the field definitions, its record buffers, its current-index block
// with two key buffers, its page path and its saved change counters.
//
// Contract:
// - Life: created closed on a folder (registered with it), opened with
//   OpenCursor after the opener has set the table name and the options, closed
//   with CloseCursor (also by the destructor).  Opening an open cursor and
//   closing a closed one do nothing.  A failed open leaves the cursor closed
//   and the shared table given back.  When the open table had to recreate a
//   missing index file, the first cursor rebuilds the default primary index
//   from the records.  A cursor belongs to its creator alone; a folder that
//   goes first closes it (LeaveFolder).  The table name changes only while
//   closed (10031 otherwise); names lose their folder and data extension and
//   are cut to 60 characters.
// - Header values are the open table's, or read from the data file's header
//   on disk while the cursor is closed (an encrypted table needs a password
//   of the session).
// - Field access (field_access.cpp): fields by position, text rules (cut to
//   size - 1, right-trimmed unless fixed-length, case option, an empty text is
//   NULL), defaults of new records, required / minimum / maximum checks
//   (9732, 9730, 9731, naming the first failing field).
// - Keys (key_builder.cpp): keys of the current index built from a record
//   buffer, compared field by field (text by the table locale, descending
//   fields reversed, the RecordID tail ascending); partial keys padded for
//   lower and upper bounds.  Key buffers hold the longest key of any index
//   (kMaxKeyLength, the key fields and the RecordID tail).
// - Change detection and locks (change_detection.cpp, cursor_locks.h): the
//   saved change counters against the open table's, the table's read and
//   write marks, record locks; exclusive and read-only-file cursors take no
//   locks and detect no changes.
// - Storage (cursor_storage.cpp): records, BLOB blocks and index pages through
//   the open table's caches, the three free chains, the page path and the
//   text-index parameters kept in a raw page chain of the index file.  A read
//   answers false when the cache was dropped because another process changed
//   the table; everything read is released on every path.
// - Navigation, ranges, filters, B-tree upkeep and record writes are built on
//   top of this class; RefreshView, Reposition and SetToBegin are their hooks
//   (here they only reset the range to all records).
// - Expressions: the cursor owns a parser and a verifier for its filters
//   (error 10051, the display name and folder in their messages); it binds
//   column names to its own fields (case-insensitive; numbered as column
//   numbers, below) and is the source table of TEXTSEARCH, TEXTOCCURS and
//   LASTAUTOINC over its table.
// - Views: SetFieldDefs may install a view of the table (a live SQL result):
//   its fields are the view's, numbered by position, over the table's record
//   layout; expressions, record writes and keys keep to the table's fields.
// - A cursor is used by its session's thread only and takes no locks of its
//   own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/char_set.h"
#include "dbengine/core/cleared_on_exit.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/locale_string_list.h"
#include "dbengine/core/locales.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/records.h"
#include "dbengine/core/safe_object.h"
#include "dbengine/core/table_services.h"
#include "dbengine/expressions/column_resolver.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_object.h"
#include "dbengine/expressions/expression_sources.h"
#include "dbengine/tables/cursor_operation.h"
#include "dbengine/tables/table_preload.h"

namespace orvane {

class TExpressionParser;
class TExpressionVerifier;
class TSharedTable;
class TTableFolder;
class TTableSession;

// Index numbers a cursor uses besides 0..31.
inline constexpr int kNoIndexChosen = 128;
inline constexpr int kPhysicalOrder = 255;
inline constexpr int kTextIndexNumber = 31;
inline constexpr std::size_t kMaxCursorFields = 1024;
inline constexpr std::size_t kTableNameMax = 60;
inline constexpr std::size_t kOriginTextMax = 100;
inline constexpr int kPagePathLevels = 64;
inline constexpr std::size_t kRecordHeaderSize = 25;

// Something the layer above keeps with a cursor: the record view that the
// engine component's record events show their handlers.  The cursor owns it
// and frees it first when it closes.
class TCursorAttachment {
 public:
  virtual ~TCursorAttachment() = default;
};

// The cursor's copy of one field definition.
struct TCursorFieldDef {
  TFieldDescriptor Field;
  std::string OriginText;        // "table.field", at most 100 characters
  std::int16_t OriginFieldNo = 0;
  std::string OriginLocation;    // the folder, at most 100 characters
  TExpTokenHolder Expression;  // computed fields

  TCursorFieldDef() = default;
  // Copies hold copies of the expression.
  TCursorFieldDef(const TCursorFieldDef& Other);
  TCursorFieldDef& operator=(const TCursorFieldDef& Other);
  TCursorFieldDef(TCursorFieldDef&&) = default;
  TCursorFieldDef& operator=(TCursorFieldDef&&) = default;
};

// The values of the current index that key work needs.
struct TCurrentIndexBlock {
  int Number = kNoIndexChosen;
  std::string Name;
  std::uint16_t KeyLength = 0;
  std::uint8_t FieldCount = 0;
  std::array<std::int16_t, kMaxKeyFields> FieldNumbers{};
  std::array<std::uint8_t, kMaxKeyFields> FieldDescending{};
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  std::uint8_t Compression = icNone;
  bool NoRecordCounts = false;
  // The table's descriptor of each key field, 0-based.
  std::array<const TFieldDescriptor*, kMaxKeyFields> Fields{};
  // Whether keys compare as plain unsigned bytes (no descending field, no
  // collated text) under the locale PlainBytesLocale: worked out once per
  // index and locale instead of on every comparison.
  mutable bool PlainBytes = false;
  mutable std::int64_t PlainBytesLocale = -1;
};

// One key buffer: the longest key any index can have.
using TKeyBuffer = std::array<std::uint8_t, kMaxKeyLength>;

// Causes of the data-lost callback.
enum class TDataLostCause : std::uint8_t {
  dlUnknown = 0, dlKeyViolation = 1, dlValidityCheckFail = 2, dlFieldDeletion = 3,
  dlFieldConversion = 4
};

class TTableCursor : public TDataCursor,
                     public TSafeObject,
                     public TExpressionObject,
                     public TColumnResolver,
                     public TExpressionSourceTable {
 public:
  explicit TTableCursor(TTableFolder* Directory);
  ~TTableCursor() override;

  // ---- options, set before OpenCursor ----
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ResultCursor = false;
  bool PhysicalOrder = false;
  bool Temporary = false;
  bool NotCounted = false;
  bool NoIndexSelection = false;
  bool NoHeaderCheck = false;
  bool KeepRecordID = false;
  bool NoTriggers = false;
  // Set by the SQL executor while an UPDATE or DELETE changes this table.
  bool NoRefresh = false;

  // The record view of the record events, made on the first event.
  std::unique_ptr<TCursorAttachment> RecordView;

  // ---- callbacks ----
  std::function<void(int Percent)> OnProgress;
  std::function<void(std::string_view Step, int Percent)> OnSteppedProgress;
  std::function<void(std::string_view Message)> OnLog;
  std::function<void(TDataLostCause Cause, std::string_view Context, bool& Continue,
                     bool& StopAsking)> OnDataLost;

  // ---- life ----
  void SetTableName(std::string_view Name);
  void SetDisplayName(std::string_view Name);
  const std::string& GetTableName() const { return TableName_; }
  // The display name when set, else the table name.
  const std::string& GetDisplayName() const;
  // 10031 when the cursor is open.
  void CheckClosed() const;
  TTableFolder* GetDirectory() const { return Directory_; }
  TTableSession* GetTableSession() const;
  TSharedTable* GetTable() const { return Table_; }
  bool IsOpen() const { return Open_; }
  bool ReadOnlyFile() const { return ReadOnlyFile_; }
  void OpenCursor();
  void CloseCursor(bool Discard);
  // Called by a folder that goes while the cursor lives: closes the cursor
  // (quietly, the folder is going) and forgets the folder.  Afterwards the
  // cursor may only be destroyed.
  void LeaveFolder() noexcept;
  // Takes the read mark with a disk check, recomputes when anything changed,
  // releases the read mark.
  void Refresh();
  // Saves the counters and recomputes range, view and position.
  void Resync();
  // Resync for a caller that moves the cursor next (to the beginning, say):
  // range and view only, without finding the old position again.
  void ResyncView();
  std::uint16_t GetProgressStep() const;
  bool IsPhysicalOrder() const { return Index_.Number == kPhysicalOrder; }
  // Visibility comes from the view bitmap: in physical order and while
  // filters are active.
  bool IsFiltered() const { return Filtered_; }
  TExpressionParser* GetParser() const { return Parser_.get(); }
  TExpressionVerifier* GetVerifier() const { return Verifier_.get(); }

  // Binds a column node to the cursor's field of that name (its column
  // number).
  bool ResolveColumn(TExpToken& Node) override;
  TDataCursor* GetSourceCursor() override { return Open_ ? this : nullptr; }
  // The engine of the cursor's folder.
  TDataEngine* ExpressionEngine() const override;
  std::string GetSourceTableName() const override { return GetDisplayName(); }

  // ---- header values (open: the table's; closed: read from disk) ----
  std::int32_t GetLastAutoIncValue() override;
  std::uint32_t GetBlobBlockSize();
  std::uint32_t GetIndexPageSize();
  std::uint32_t GetLocaleID();
  std::uint16_t GetUserMajorVersion();
  std::uint16_t GetUserMinorVersion();
  std::uint32_t GetBlobBlockDataSize() { return GetBlobBlockSize() - kBlockHeaderSize; }
  std::uint32_t GetIndexPageDataSize() { return GetIndexPageSize() - kPageHeaderSize; }
  // The 512-byte data header of the (closed) table from disk.
  void GetDataHeader(std::array<std::uint8_t, kDataHeaderSize>& Header);

  // ---- record buffers ----
  // The four record buffers, sized to the cursor's record size (open only).
  std::uint8_t* CurrentRecord() { return CurrentRecord_.data(); }
  std::uint8_t* SavedRecord() { return SavedRecord_.data(); }
  const std::uint8_t* SavedRecord() const { return SavedRecord_.data(); }
  std::uint8_t* BuildRecord() { return BuildRecord_.data(); }
  std::uint8_t* HashRecord() { return HashRecord_.data(); }
  static std::uint8_t GetRecordStatus(const std::uint8_t* Buffer);
  static void SetRecordStatus(std::uint8_t* Buffer, std::uint8_t Status);
  static std::int32_t GetRecordNumber(const std::uint8_t* Buffer);
  static void SetRecordNumber(std::uint8_t* Buffer, std::int32_t Number);
  static std::int32_t GetRecordID(const std::uint8_t* Buffer);
  static void SetRecordID(std::uint8_t* Buffer, std::int32_t ID);
  static TMD5Digest GetRecordHash(const std::uint8_t* Buffer);
  static void SetRecordHash(std::uint8_t* Buffer, const TMD5Digest& Hash);

  // ---- computed fields ----
  // What SetFieldDefs installs: the fields of a result cursor, or a view of
  // the cursor's own table (a live SQL result: table fields renamed,
  // reordered or left out, and computed fields).
  enum class TFieldDefsKind : std::uint8_t { fdResult, fdTableView };
  // Installs the cursor's field definitions: computed fields (those with an
  // expression) are placed behind the table's record size, each taking its
  // stored size + 1; the cursor takes over the expressions.  A table view
  // keeps the table's own definitions for the column numbers of expressions
  // and for the defaults, constraints and auto-increment of record writes.
  void SetFieldDefs(std::vector<TCursorFieldDef> Defs, TFieldDefsKind Kind = TFieldDefsKind::fdResult);
  void ComputeFields(std::uint8_t* Buffer);
  // The column reader of expressions over this cursor's records: Owner is
  // the table cursor (or nullptr, which reads nothing), as every caller
  // passes the cursor whose record it evaluates.
  static void ReadColumnForExpression(TExpressionObject* Owner, const std::uint8_t* RecordBuffer,
                                      TExpToken& Node);
  bool HasAutoInc() const { return HasAutoInc_; }
  bool HasConstraints() const { return HasConstraints_; }
  bool HasDefaults() const { return HasDefaults_; }
  bool HasComputedFields() const { return HasComputedFields_; }
  const TCursorFieldDef& GetCursorFieldDef(int Position) const;

  // Column numbers: how the column nodes of expressions over the cursor's
  // records (filters, computed fields, ResolveColumn) name fields.  They are
  // the cursor's field numbers, except on a table view: there the table's
  // own field numbers, and for a computed field of the view the table's
  // field count + its position.
  // The definition column ColumnNo names, nullptr for none.
  const TCursorFieldDef* FindColumnField(int ColumnNo) const;
  // The same, 9985 for none.
  const TFieldDescriptor& GetColumnFieldDef(int ColumnNo) const;
  // The column number of the cursor's field FieldNo; the field of column
  // ColumnNo (0 when the cursor shows none).
  int ColumnNumberOf(int FieldNo) const;
  int FieldOfColumn(int ColumnNo) const;
  // Binds Node to column ColumnNo (number, type, size, source); false when
  // there is none.
  bool ResolveColumnNumber(TExpToken& Node, int ColumnNo);
  // The table's own field of that name (case-insensitive), whatever the
  // cursor's definitions show: its number (0 for none), and Node bound to
  // it as a column.
  int TableFieldNumber(std::string_view Name) const;
  bool ResolveTableColumn(TExpToken& Node);

  // ---- field access (field_access.cpp) ----
  const TFieldDescriptor& GetFieldDef(int FieldNo) const;
  const TFieldDescriptor& GetPhysicalFieldDef(int FieldNo) const;
  // The table's field the cursor's field of that name stands for, or nullptr.
  const TFieldDescriptor* FindSourceFieldDef(std::string_view Name) const;
  std::uint16_t GetFieldCount() const { return FieldCount_; }
  std::uint16_t GetRecordSize() const { return RecordSize_; }
  std::uint16_t GetBlobFieldCount() const;
  // Value may be nullptr to read only the NULL flag.
  void GetField(int FieldNo, const std::uint8_t* Buffer, bool& IsNull, void* Value) const;
  void GetPhysicalField(int FieldNo, const std::uint8_t* Buffer, bool& IsNull, void* Value) const;
  // Value nullptr makes the field NULL.  Text values are zero-terminated.
  void PutField(int FieldNo, std::uint8_t* Buffer, bool BlobEmpty, bool Force, const void* Value);
  void PutPhysicalField(int FieldNo, std::uint8_t* Buffer, bool BlobEmpty, const void* Value);
  // Field FieldNo when PutField writes its value as the plain bytes of its
  // stored form: a field stored in the record, not computed, neither text,
  // BLOB nor boolean, of a cursor with no computed field to recompute after
  // a put; nullptr otherwise.
  const TFieldDescriptor* PlainStoredField(int FieldNo) const;
  // Field FieldNo when PutField does no more than write the value by the
  // field's own rules: a field stored in the record, not computed, of a
  // cursor with no computed field to recompute after a put; nullptr
  // otherwise.  PutDirectly is then PutField(FieldNo, Buffer, BlobEmpty,
  // Force, Value) of it.
  const TFieldDescriptor* DirectlyPutField(int FieldNo) const;
  void PutDirectly(const TFieldDescriptor& Field, std::uint8_t* Buffer, bool BlobEmpty, const void* Value) {
    WriteField(Field, Buffer, BlobEmpty, Value);
  }
  // Writes such a field of Buffer from Area, a field area (null byte, then
  // the value) of the same stored form: the bytes PutField writes for the
  // value Area holds, or for NULL.
  static void PutStoredPlain(const TFieldDescriptor& Field, std::uint8_t* Buffer, const std::uint8_t* Area) {
    std::uint8_t* to = Buffer + Field.Offset;
    if (Area[0] == 0) {
      std::memset(to, 0, 1u + Field.PhysicalSize);
    } else {
      to[0] = 1;
      // The usual sizes as copies of a known length.
      switch (Field.PhysicalSize) {
        case 4:
          std::memcpy(to + 1, Area + 1, 4);
          break;
        case 8:
          std::memcpy(to + 1, Area + 1, 8);
          break;
        default:
          std::memcpy(to + 1, Area + 1, Field.PhysicalSize);
          break;
      }
    }
  }
  void InitRecord(std::uint8_t* Buffer);
  void ClearRecord(std::uint8_t* Buffer);
  void CheckConstraints(const std::uint8_t* Buffer);
  // -1, 0 or 1: the field's value against a minimum or maximum text.
  int CheckLimit(const TFieldDescriptor& Field, const void* Value, bool IsNull,
                 std::string_view Limit, bool IsMinimum);

  // ---- keys (key_builder.cpp) ----
  void SetCurrentIndex(int Number);
  void LoadCurrentIndex();
  const TCurrentIndexBlock& CurrentIndex() const { return Index_; }
  void BuildKey(const std::uint8_t* Record, std::uint8_t* Key);
  // The key of Record in the index Index describes (a block CurrentIndex
  // gave), whatever index is current.
  void BuildKeyOf(const TCurrentIndexBlock& Index, const std::uint8_t* Record, std::uint8_t* Key);
  int CompareKeys(const void* Key1, const void* Key2, std::uint16_t Length) override;
  // True when keys of the current index compare as unsigned bytes (no
  // descending field, no collated text): CompareKeys is then memcmp.
  bool KeysCompareAsBytes() const;
  std::uint16_t GetKeyLength() override;
  // Builds the key of the current-record buffer and compares its first Length
  // bytes with Key.
  bool CurrentKeyEquals(const std::uint8_t* Key, std::uint16_t Length);
  // The compare length of n whole leading key fields and p characters of the
  // next (text) field.
  std::uint16_t PartialKeyLength(int WholeFields, std::uint16_t Characters) const;
  // Fills the key bytes from Length on with the lowest (lower bound) or the
  // highest (upper bound) values of each field's direction.
  void PadPartialKey(std::uint8_t* Key, std::uint16_t Length, bool UpperBound) const;
  std::uint8_t* KeyBuffer(int Which) { return Which == 0 ? Key1_.data() : Key2_.data(); }
  const TSortTable& SortTable() const { return *SortTable_; }

  // ---- change detection and locks (change_detection.cpp) ----
  // Whether table marks and record locks apply to the cursor, and with them
  // other sessions' changes: an open cursor that is neither exclusive nor on
  // a read-only file.  Where they do not, SyncWithTable has nothing to do.
  bool LocksApply() const { return Open_ && !Exclusive && !ReadOnlyFile_; }
  // Takes the table's change counters as they stand, and how often the table
  // took in another session's change (TSharedTable::ChangesTakenIn).
  void SaveChangeCounters();
  bool HasTableChanged() const;
  // True when the table took in another session's change, dropping its
  // caches, since the counters were saved: positions and views worked out
  // before no longer hold.
  bool ChangeTakenInSinceSaved() const;
  void CheckRefresh();
  // Takes the table's change counters as they stand and brings the view and
  // the cursor's place up to date with them.
  void CatchUpWithTable();
  void SyncWithTable();
  bool LockRecord(std::int32_t RecNo);
  // LockRecord then UnlockRecord in one step, for a record inside a
  // transaction: it stays locked until the transaction ends.
  bool LockRecordToTransactionEnd(std::int32_t RecNo);
  // LockRecordToTransactionEnd for a record this cursor puts in, inside a
  // transaction, after it caught up with the table.
  void LockNewRecordToTransactionEnd(std::int32_t RecNo);
  void UnlockRecord(std::int32_t RecNo);
  void ReadLockTable();
  bool ReadLockAndCheck();
  // True when no table mark is held and the data file's change counter is the
  // one held in memory (one read of its header).
  bool UnchangedOnDisk();
  void ReadUnlockTable();
  bool WriteLockTable();
  void WriteUnlockTable();
  // Recomputation hooks of the navigation layer.
  virtual void RefreshView();
  // True when the view must be recomputed even though the table did not
  // change (the filters layer: an active record callback under strict change
  // detection).
  virtual bool ViewNeedsRefresh() const { return false; }
  virtual void Reposition();
  virtual void SetToBegin();
  std::int32_t RangeFirst() const { return RangeFirst_; }
  std::int32_t RangeLast() const { return RangeLast_; }
  std::uint32_t RefreshCount() const { return RefreshCount_; }
  std::array<std::uint32_t, 3> SavedChangeCounters() const { return SavedCounters_; }

  // ---- storage (cursor_storage.cpp) ----
  bool ReadRecord(std::int32_t Slot, bool ReadAhead, int Direction, bool SetNumber,
                  TRecord*& Record);
  void ReleaseRecord(TRecord* Record);
  std::int32_t GetFreeRecordNumber();
  void SetFreeRecordHead(std::int32_t Slot);
  bool AllocateRecord(TRecord*& Record);
  // When Slot is the slot after the file's last and no freed slot waits
  // (where AllocateRecord puts a new record): puts a new record there
  // holding the first Size bytes of Image, as AllocateRecord, a copy and
  // ReleaseRecord would.  False, with nothing done, for any other slot or
  // for an image longer than the file's records.
  bool AppendRecordImage(std::int32_t Slot, const std::uint8_t* Image, std::size_t Size);
  void FreeRecord(TRecord& Record);
  std::unique_ptr<TRecord> NewRecordBuffer();
  std::int32_t GetLastRecordID();
  void SetLastRecordID(std::int32_t Value);
  std::int32_t NextRecordID();
  void SetLastAutoIncValue(std::int32_t Value);

  // A pass over the record slots in order (verification, repair, a full
  // copy) reads Records records at once from each one it misses; 1 leaves
  // the read-ahead to the cursor's position.  TPassReadAhead sets it for a scope.
  void SetPassReadAhead(std::int32_t Records) { PassReadAhead_ = std::max<std::int32_t>(Records, 1); }
  std::int32_t GetPassReadAhead() const { return PassReadAhead_; }
  bool ReadBlock(std::int32_t Block, bool ReadAhead, TBlock*& Buffer, std::int32_t ReadAheadCount);
  void ReleaseBlock(TBlock* Buffer);
  std::int32_t GetFreeBlockNumber();
  void SetFreeBlockHead(std::int32_t Block);
  bool AllocateBlock(TBlock*& Buffer);
  void FreeBlock(TBlock& Buffer);
  std::int32_t NextBlobStamp();
  std::int32_t GetBlobStamp(int FieldNo, const std::uint8_t* Record, bool Physical) const;
  void SetBlobStamp(int FieldNo, std::uint8_t* Record, bool Physical, std::int32_t Stamp);

  bool ReadIndexPage(std::int32_t Page, TPage*& Buffer);
  bool ReadParamPage(std::int32_t Page, TPage*& Buffer);
  void ReleasePage(TPage* Buffer);
  std::int32_t GetRootPage();
  void SetRootPage(std::int32_t Page);
  std::int32_t GetParamRootPage();
  void SetParamRootPage(std::int32_t Page);
  bool ReadRootPage(TPage*& Buffer, bool& Restart);
  std::int32_t GetFreePageNumber();
  void SetFreePageHead(std::int32_t Page);
  bool AllocateParamPage(TPage*& Buffer);
  std::unique_ptr<TPage> NewPageBuffer();

  std::int32_t GetPathEntry() const { return PathEntries_[PathLevel_ - 1]; }
  void SetPathEntry(std::int32_t Position) { PathEntries_[PathLevel_ - 1] = Position; }
  std::int32_t GetPathParent() const { return PathParents_[PathLevel_ - 1]; }
  void SetPathParent(std::int32_t Page) { PathParents_[PathLevel_ - 1] = Page; }
  void ClearPathEntries() { PathEntries_.fill(0); }
  void ClearPathParents() { PathParents_.fill(0); }
  // Raises the level by one (8965 beyond the deepest level).
  void PathDown();
  void PathUp() {
    if (PathLevel_ > 1) --PathLevel_;
  }
  int PathLevel() const { return PathLevel_; }

  void LoadTextIndexParams();
  void ReadTextIndexParams();
  void WriteTextIndexParams();
  const TLocaleStringList& GetTextIndexStopWords();
  TCharSet GetTextIndexSpaceChars();
  TCharSet GetTextIndexIncludeChars();
  void SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                          const TCharSet& IncludeChars);
  bool TextIndexParamsModified() const { return TextParamsModified_; }

  // ---- what the engine core asks of a cursor ----
  TDataSession* GetSession() override;
  bool CheckTableChanged() override;
  std::int32_t GetReadAheadCount(std::int32_t Count, int Direction) override;
  std::int32_t GetBlobReadAhead(std::int32_t Limit) override;
  void DoLog(std::string_view Text) override;
  std::uint32_t GetRecordCount() override;
  bool TextSearch(std::uint16_t FieldNo, std::string_view FieldName, std::uint32_t Length,
                  const char* FieldText, std::uint32_t SearchLength,
                  const char* SearchText) override;
  std::uint32_t TextOccurs(std::uint16_t FieldNo, std::string_view FieldName,
                           std::uint32_t Length, const char* FieldText,
                           std::uint32_t SearchLength, const char* SearchText) override;

  // ---- operations ----
  // Runs Body as one public operation of the cursor: whatever it took of the
  // table's marks is given back on every path (cursor_operation.h).
  template <typename F>
  auto Operation(F&& Body) -> decltype(Body());
  // Runs Body as one operation of the cursor, brought up to date with its
  // table once at the start (SyncWithTable): the cursor's own operations that
  // Body calls run inside it, without a bracket or an update of their own.
  // For a caller that reads through the cursor several times in a row while
  // nothing it runs in between writes the table; a change of another session
  // shows at the cursor's next operation after Body.  Nested, Body just runs.
  template <typename F>
  auto HeldOperation(F&& Body) -> decltype(Body());
  // True inside HeldOperation.
  bool OperationHeld() const { return OperationHeld_; }
  // The record lock that the cursor's edit keeps past the end of an
  // operation, 0 for none.
  virtual std::int32_t KeptRecordLock() const { return 0; }

  // Raises Code naming this cursor's table and folder.
  [[noreturn]] void RaiseError(std::uint16_t Code, std::string_view FieldName = {},
                               std::string_view IndexName = {}) const;

 protected:
  // The cursor's field definition of field number FieldNo, or nullptr.
  const TCursorFieldDef* FindCursorField(int FieldNo) const;
  void SetFiltered(bool Value) { Filtered_ = Value; }
  // Drops what the layers above keep for the open table; CloseCursor calls
  // it first.
  virtual void ReleaseViewState() {}

  // Records of a forward pass in stored order, read in runs past the cache.
  TRecordRunReader ScanRun_;

 private:
  void CopyFieldDefs();
  void FreeFieldDefs();
  void UpdateFieldMarks();
  void AllocateRecordBuffers();
  void ResetNavigation();
  void ResetIndexDefinitions();
  std::string DatabaseLocation() const;
  // A record lock taken by Lock, after which the cursor catches up with a
  // change of the table it saw.
  bool LockRecordBy(bool (*Lock)(TSharedTable&, std::int32_t), std::int32_t RecNo);
  void WriteField(const TFieldDescriptor& Field, std::uint8_t* Buffer, bool BlobEmpty,
                  const void* Value);
  void CountTextWords(std::uint16_t FieldNo, std::string_view FieldName, std::uint32_t Length,
                      const char* FieldText, std::uint32_t SearchLength, const char* SearchText,
                      bool StopAtMissing, bool& AllFound, std::uint32_t& Occurrences);

  TTableFolder* Directory_;
  TSharedTable* Table_ = nullptr;
  std::string TableName_;
  std::string DisplayName_;
  bool Open_ = false;
  bool ReadOnlyFile_ = false;
  bool OperationHeld_ = false;
  std::array<std::uint32_t, 3> SavedCounters_{};
  std::uint64_t SavedChangesTakenIn_ = 0;

  // Field definitions.
  std::vector<TCursorFieldDef> FieldDefs_;
  std::uint16_t FieldCount_ = 0;
  std::uint16_t RecordSize_ = 0;
  bool HasAutoInc_ = false;
  bool HasConstraints_ = false;
  bool HasDefaults_ = false;
  bool HasComputedFields_ = false;
  bool Reordered_ = false;
  // A table view: FieldDefs_ show it, TableFieldDefs_ keep the table's own.
  bool TableView_ = false;
  std::vector<TCursorFieldDef> TableFieldDefs_;
  bool Computing_ = false;

  // Locale.
  std::uint32_t LocaleID_ = 0;
  const TSortTable* SortTable_ = nullptr;

  // Record buffers.
  std::vector<std::uint8_t> CurrentRecord_;
  std::vector<std::uint8_t> SavedRecord_;
  std::vector<std::uint8_t> BuildRecord_;
  std::vector<std::uint8_t> HashRecord_;

  // Navigation state.
  TCurrentIndexBlock Index_;
  std::unique_ptr<TPage> PageBuffer_;
  std::int32_t Position_ = 0;
  std::array<std::int32_t, kPagePathLevels> PathEntries_{};
  std::array<std::int32_t, kPagePathLevels> PathParents_{};
  int PathLevel_ = 1;
  TKeyBuffer Key1_{};
  TKeyBuffer Key2_{};
  std::int32_t RangeFirst_ = 1;
  std::int32_t RangeLast_ = 0;
  bool PhysicalOrderMark_ = false;
  bool Filtered_ = false;
  std::uint32_t RefreshCount_ = 0;
  std::int32_t BlobReadAhead_ = 1;
  std::int32_t PassReadAhead_ = 1;

  // Expressions.
  std::unique_ptr<TExpressionParser> Parser_;
  std::unique_ptr<TExpressionVerifier> Verifier_;

  // Text-index parameters.
  TLocaleStringList StopWords_;
  TCharSet SpaceChars_{};
  TCharSet IncludeChars_{};
  bool TextParamsLoaded_ = false;
  bool TextParamsModified_ = false;
};

template <typename F>
auto TTableCursor::Operation(F&& Body) -> decltype(Body()) {
  if (OperationHeld_) return Body();
  TCursorOperation operation(*this);
  try {
    if constexpr (std::is_void_v<decltype(Body())>) {
      Body();
      operation.End();
    } else {
      auto result = Body();
      operation.End();
      return result;
    }
  } catch (...) {
    operation.EndAfterFailure();
    throw;
  }
}

template <typename F>
auto TTableCursor::HeldOperation(F&& Body) -> decltype(Body()) {
  if (OperationHeld_) return Body();
  return Operation([&] {
    SyncWithTable();
    const TClearedOnExit release(OperationHeld_);
    OperationHeld_ = true;
    return Body();
  });
}

// The records a pass over every slot reads at once.
inline constexpr std::int32_t kSlotPassReadAhead = 256;

// Sets a cursor's pass read-ahead for a scope.
class TPassReadAhead {
 public:
  TPassReadAhead(TTableCursor& Cursor, std::int32_t Records) : Cursor_(Cursor), Kept_(Cursor.GetPassReadAhead()) {
    Cursor.SetPassReadAhead(Records);
  }
  ~TPassReadAhead() { Cursor_.SetPassReadAhead(Kept_); }
  TPassReadAhead(const TPassReadAhead&) = delete;
  TPassReadAhead& operator=(const TPassReadAhead&) = delete;

 private:
  TTableCursor& Cursor_;
  std::int32_t Kept_;
};

// Holds one pinned record unit of a cursor and releases it when it goes.
class TRecordHold {
 public:
  TRecordHold(TTableCursor& Cursor, TRecord* Record) : Cursor_(Cursor), Record_(Record) {}
  ~TRecordHold() { reset(); }
  TRecordHold(const TRecordHold&) = delete;
  TRecordHold& operator=(const TRecordHold&) = delete;

  explicit operator bool() const { return Record_ != nullptr; }
  void reset() { Cursor_.ReleaseRecord(release()); }
  // Gives up the pin to the caller, who releases the unit itself.
  TRecord* release() { return std::exchange(Record_, nullptr); }

 private:
  TTableCursor& Cursor_;
  TRecord* Record_;
};

}  // namespace orvane
