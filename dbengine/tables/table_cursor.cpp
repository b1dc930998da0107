/*
 * Opens and closes a cursor on its folder's shared table, holds the cursor's copies of field
 * definitions and record buffers, and lets expressions read them. OpenCursor fetches the table,
 * copies its sizes and definitions, allocates buffers, resets navigation and then picks an index;
 * CloseCursor takes this down and hands the table back, also after a failed open. SetFieldDefs can
 * replace the definitions later, which changes the record size and so the buffers. Expressions
 * name fields by column number: the Resolve methods bind a node to one, and
 * ReadColumnForExpression turns it back into a field while ComputeFields evaluates. The header
 * getters ask the open table, or go through GetDataHeader to the file while the cursor is closed.
 */
#include "dbengine/tables/table_cursor.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/cleared_on_exit.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {
namespace {

// Drops folder and data extension first and cuts afterwards, so the limit applies to the bare
// name: 64 characters left after extraction become 60.
std::string NormalizeTableName(const TDataEngine& Engine, std::string_view Name) {
  std::string bare = ExtractFileNameNoExt(Name, Engine.TableDataExtension);
  if (bare.size() > kTableNameMax) bare.resize(kTableNameMax);
  return bare;
}

std::string CutText(std::string Text, std::size_t Max) {
  if (Text.size() > Max) Text.resize(Max);
  return Text;
}

}  // namespace

// Both definitions end up owning a separate expression tree. Evaluation writes results into the
// tree's nodes, so a shared one would mix up two cursors.
TCursorFieldDef::TCursorFieldDef(const TCursorFieldDef& Other)
    : Field(Other.Field),
      OriginText(Other.OriginText),
      OriginFieldNo(Other.OriginFieldNo),
      OriginLocation(Other.OriginLocation),
      Expression(CopyExpression(Other.Expression.get())) {}

// The copy is built completely before the move assignment replaces this object, so a copy that
// throws leaves the target as it was. The temporary selects the defaulted move assignment, which
// keeps this from calling itself.
TCursorFieldDef& TCursorFieldDef::operator=(const TCursorFieldDef& Other) {
  if (this != &Other) *this = TCursorFieldDef(Other);
  return *this;
}

// ---- life -------------------------------------------------------------------------------------

TTableCursor::TTableCursor(TTableFolder* Directory)
    : Directory_(Directory),
      Parser_(std::make_unique<TExpressionParser>(this)),
      Verifier_(std::make_unique<TExpressionVerifier>(this)) {
  // Registration comes after the parser and verifier exist. If creating one of them throws, the
  // folder holds no pointer to a half-built cursor.
  Directory_->AddCursor(this);
  Parser_->ErrorCode = ORVANE_INVALIDFILTER;
  Parser_->DatabaseName = Directory_->GetLocation();
  Verifier_->ErrorCode = ORVANE_INVALIDFILTER;
  Verifier_->DatabaseName = Directory_->GetLocation();
  Verifier_->SetColumnResolver(this);
}

// A null Directory_ means the folder went first and LeaveFolder has already run. During this
// destructor virtual calls stay in this class, so the ReleaseViewState reached through CloseCursor
// is the empty one here; a derived class with state to release has to close before its own part is
// gone.
TTableCursor::~TTableCursor() {
  if (Directory_ == nullptr) return;
  LeaveFolder();
}

// The order matters: CloseCursor still needs Directory_ to give the table back, then the folder
// forgets the cursor, then the pointer is cleared. With Directory_ null a second call does
// nothing.
void TTableCursor::LeaveFolder() noexcept {
  TTableFolder* folder = Directory_;
  if (folder == nullptr) return;
  Quietly([&] { CloseCursor(true); });
  if (Open_) {
    // The close failed part-way: give up what is left without raising.
    FreeFieldDefs();
    Table_ = nullptr;
    Open_ = false;
  }
  // Reached whether or not the close succeeded, so the folder is not left with a pointer to a
  // cursor that is about to go.
  folder->RemoveCursor(this);
  Directory_ = nullptr;
}

// Parser and verifier hold their own copy of the name for error messages, so both are set again
// after each change. They get the display name, which wins over the table name when one is set.
void TTableCursor::SetTableName(std::string_view Name) {
  CheckClosed();
  std::string normal = Directory_->NameOnDisk(NormalizeTableName(Directory_->Engine(), Name));
  if (normal != TableName_) TableName_ = std::move(normal);
  Parser_->TableName = GetDisplayName();
  Verifier_->TableName = GetDisplayName();
}

// Allowed while the cursor is open, unlike SetTableName, since this name is for messages and does
// not choose the file. For the same reason it is not matched against the name on disk.
void TTableCursor::SetDisplayName(std::string_view Name) {
  std::string normal = NormalizeTableName(Directory_->Engine(), Name);
  if (normal != DisplayName_) DisplayName_ = std::move(normal);
  Parser_->TableName = GetDisplayName();
  Verifier_->TableName = GetDisplayName();
}

const std::string& TTableCursor::GetDisplayName() const {
  return DisplayName_.empty() ? TableName_ : DisplayName_;
}

std::string TTableCursor::DatabaseLocation() const { return Directory_->GetLocation(); }

TDataEngine* TTableCursor::ExpressionEngine() const { return &Directory_->Engine(); }

// Declared noreturn, and callers depend on it: GetColumnFieldDef, for one, dereferences its
// pointer right after the call that reports it as null.
void TTableCursor::RaiseError(std::uint16_t Code, std::string_view FieldName,
                              std::string_view IndexName) const {
  const std::string database = DatabaseLocation();
  EngineErrors().RaiseError(Code, {.DatabaseName = database,
                                   .TableName = GetDisplayName(),
                                   .FieldName = FieldName,
                                   .IndexName = IndexName});
}

void TTableCursor::CheckClosed() const {
  if (Open_) RaiseError(ORVANE_TABLEOPEN);
}

TTableSession* TTableCursor::GetTableSession() const { return Directory_->Session(); }
TDataSession* TTableCursor::GetSession() { return Directory_->Session(); }

std::uint16_t TTableCursor::GetProgressStep() const { return GetTableSession()->GetProgressStep(); }

void TTableCursor::OpenCursor() {
  if (Open_) return;
  // Definitions installed with SetFieldDefs while the cursor was closed are dropped here; an open
  // starts from the table's own fields.
  FreeFieldDefs();
  Index_ = TCurrentIndexBlock{};
  Index_.Number = kNoIndexChosen;
  Parser_->TableName = GetDisplayName();
  Verifier_->TableName = GetDisplayName();
  // Stands outside the try block: if it throws, Open_ is still false and there is no table to give
  // back. Either NoIndexSelection or NoHeaderCheck is enough to turn header verification off.
  Table_ = Directory_->OpenTable(TableName_, DisplayName_,
                                 {.VerifyHeaders = !(NoIndexSelection || NoHeaderCheck),
                                  .NotCounted = NotCounted,
                                  .ResultCursor = ResultCursor,
                                  .Temporary = Temporary,
                                  .Exclusive = Exclusive});
  // Set before the steps that may fail, because CloseCursor returns at once on a closed cursor and
  // the handler below would then release nothing.
  Open_ = true;
  try {
    // A read-only table or file raises the caller's ReadOnly option; a value the caller set to
    // true is kept even when the table is writable.
    if (Table_->ReadOnly) ReadOnly = true;
    ReadOnlyFile_ = Table_->ReadOnlyFile();
    if (ReadOnlyFile_) ReadOnly = true;
    TDataFile& data = *Table_->GetDataFile();
    LocaleID_ = data.GetLocaleID();
    SortTable_ = &Directory_->Engine().GetLocaleSortTable(LocaleID_);
    StopWords_.SetLocale(LocaleID_);
    // Both sizes must be known before the calls below: CopyFieldDefs sizes its vector by
    // FieldCount_, and AllocateRecordBuffers uses RecordSize_.
    FieldCount_ = data.GetFieldCount();
    RecordSize_ = data.GetRecordSize();
    // Saved before ResetNavigation reads the record count, so a change that comes in between still
    // differs from the saved counters.
    SaveChangeCounters();
    CopyFieldDefs();
    AllocateRecordBuffers();
    ResetNavigation();
    if (Table_->IndexRecreated()) ResetIndexDefinitions();
    // Such a cursor is open with the full range 1 to the record count, but no index is chosen, no
    // view is built and it is not placed on a record here.
    if (NoIndexSelection) return;
    SetCurrentIndex(PhysicalOrder ? kPhysicalOrder : kPrimaryIndexSlot);
    RefreshView();
    SetToBegin();
  } catch (...) {
    // Errors of the cleanup are swallowed so that the caller gets the one that stopped the open.
    // The block after it covers a close that itself raised before it reached Open_ = false.
    Quietly([&] { CloseCursor(true); });
    if (Open_) {
      FreeFieldDefs();
      Table_ = nullptr;
      Open_ = false;
    }
    throw;
  }
}

// Buffers are at least kRecordHeaderSize long, so a RecordSize_ of 10 still gives 25 bytes.
// Contents are zeroed and the storage may move: pointers taken from CurrentRecord() and its
// siblings do not outlive a call.
void TTableCursor::AllocateRecordBuffers() {
  const std::size_t size = std::max<std::size_t>(RecordSize_, kRecordHeaderSize);
  CurrentRecord_.assign(size, 0);
  SavedRecord_.assign(size, 0);
  BuildRecord_.assign(size, 0);
  HashRecord_.assign(size, 0);
}

// Needs Table_ set for a real range. Without a table, or with an empty one, the range is 1 to 0,
// which GetRecordCount reports as no records. PathLevel_ starts at 1 because the path arrays are
// indexed with PathLevel_ - 1.
void TTableCursor::ResetNavigation() {
  Position_ = 0;
  PathLevel_ = 1;
  ClearPathEntries();
  ClearPathParents();
  Key1_.fill(0);
  Key2_.fill(0);
  RangeFirst_ = 1;
  RangeLast_ = Table_ != nullptr ? Table_->GetDataFile()->GetRecordCount() : 0;
  PhysicalOrderMark_ = false;
  Filtered_ = false;
}

void TTableCursor::ResetIndexDefinitions() {
  // The open table has laid down the default primary index (on the RecordID)
  // and an empty text index; the primary index is rebuilt from the records.
  // Only an empty tree is filled, so the next cursor of the same open table
  // does not add the keys again.
  TextParamsLoaded_ = false;
  // A read-only cursor cannot write index pages, so it leaves the tree as it is.
  if (ReadOnly) return;
  WriteLockTable();
  try {
    SetCurrentIndex(kPrimaryIndexSlot);
    if (GetRootPage() == 0) {
      TIndexTree tree(*this);
      TKeyBuffer key{};
      // Runs over every slot of the file, deleted ones included, and not over the record count:
      // with 10 slots of which 3 are deleted, counting to 7 could miss live records at the end.
      const std::int64_t last = Table_->GetDataFile()->GetUnitCount();
      for (std::int32_t slot = 1; slot <= last; ++slot) {
        TRecord* record = nullptr;
        // Under the write mark the cache is never dropped by another writer.
        if (!ReadRecord(slot, true, kReadAheadForward, true, record)) RaiseError(ORVANE_FILECORRUPT);
        // Everything needed from the record is taken while it is pinned: the deleted state and the
        // key. After ReleaseRecord the pointer must not be used, so the insert works from the key
        // copy and the slot number.
        const bool live = !record->IsDeleted();
        if (live) BuildKey(record->Data(), key.data());
        ReleaseRecord(record);
        if (live) tree.InsertKey(key.data(), slot);
      }
      // Flushed while the write mark is still held, so the new tree and its index header are
      // written out before others can take the table.
      Table_->FlushBuffers({.Headers = {.Index = true}});
    }
    // Takes in the counters after the rebuild, so the cursor's own inserts do not look like a
    // change it has yet to catch up with.
    SaveChangeCounters();
  } catch (...) {
    Quietly([&] { WriteUnlockTable(); });
    throw;
  }
  // Kept outside the try block, so an unlock that raises is not followed by a second one in the
  // handler.
  WriteUnlockTable();
  RangeFirst_ = 1;
  RangeLast_ = Table_->GetDataFile()->GetRecordCount();
}

// Teardown goes on past a failed parameter write or table close: the first error is kept, the
// cursor is brought to its closed state, and the error is raised at the very end. The caller may
// therefore get an exception from a cursor that is already closed. The record view and the upper
// layers' state go first, while the table is still attached.
void TTableCursor::CloseCursor(bool Discard) {
  if (!Open_) return;
  RecordView.reset();
  ReleaseViewState();
  std::exception_ptr failure;
  PhysicalOrderMark_ = false;
  Key1_.fill(0);
  Key2_.fill(0);
  CurrentRecord_.clear();
  SavedRecord_.clear();
  BuildRecord_.clear();
  HashRecord_.clear();
  PageBuffer_.reset();
  // The block holds pointers to the table's field descriptors, so it is emptied before the table
  // is given back.
  Index_ = TCurrentIndexBlock{};
  PathLevel_ = 1;
  ClearPathEntries();
  ClearPathParents();
  Position_ = 0;
  // Changed text-index parameters live in the cursor until this point and go to the index file
  // through Table_, hence before CloseTable. A read-only cursor drops them.
  if (TextParamsModified_ && !ReadOnly) {
    try {
      WriteTextIndexParams();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Cleared after a failed write too, so that the next open, perhaps of another table, does not
  // write these parameters.
  TextParamsModified_ = false;
  TextParamsLoaded_ = false;
  if (Table_ != nullptr) {
    try {
      Directory_->CloseTable(Table_, {.Discard = Discard, .Release = NotCounted});
    } catch (...) {
      // An earlier failure of the parameter write takes precedence over this one.
      if (!failure) failure = std::current_exception();
    }
    Table_ = nullptr;
  }
  FreeFieldDefs();
  FieldCount_ = 0;
  RecordSize_ = 0;
  // Callbacks last for one open; a caller that reopens the cursor has to set them again.
  OnProgress = nullptr;
  OnSteppedProgress = nullptr;
  OnLog = nullptr;
  OnDataLost = nullptr;
  Open_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TTableCursor::Refresh() {
  if (!Open_) return;
  Operation([&] {
    const bool changed = ReadLockAndCheck();
    // The first test is the result of the disk check. The second catches a change the shared table
    // already knows of but this cursor has not caught up with. The read mark is given back when
    // Operation ends.
    if (changed || HasTableChanged()) CatchUpWithTable();
  });
}

void TTableCursor::Resync() {
  if (!Open_) return;
  Operation([&] { CatchUpWithTable(); });
}

void TTableCursor::ResyncView() {
  if (!Open_) return;
  Operation([&] {
    // Counters first: a change arriving during the recomputation then still shows as new
    // afterwards.
    SaveChangeCounters();
    RefreshView();
  });
}

// ---- field definitions ------------------------------------------------------------------------

void TTableCursor::CopyFieldDefs() {
  // FieldCount_ must already be set. Positions run from 1 while the vector runs from 0, so field 1
  // lands in FieldDefs_[0].
  FreeFieldDefs();
  FieldDefs_.resize(FieldCount_);
  const std::string location = DatabaseLocation();
  for (int position = 1; position <= FieldCount_; ++position) {
    const TFieldDescriptor* source = Table_->GetFieldDescriptor(position);
    if (source == nullptr) RaiseError(ORVANE_HEADERCORRUPT);
    TCursorFieldDef& def = FieldDefs_[static_cast<std::size_t>(position - 1)];
    def.Field = *source;
    // An ordinary cursor names its own table as origin, for example "orders.Total" for field Total
    // of table orders. A result cursor gets just the field number, and one in physical order gets
    // no origin at all, leaving OriginFieldNo at 0.
    if (!ResultCursor) {
      def.OriginText = CutText(TableName_ + "." + source->Name, kOriginTextMax);
      def.OriginFieldNo = source->FieldNo;
      def.OriginLocation = CutText(location, kOriginTextMax);
    } else if (!PhysicalOrder) {
      def.OriginFieldNo = source->FieldNo;
    }
  }
  UpdateFieldMarks();
}

// A view that hides an auto-increment or required column still sets those marks, because record
// writes go to the table behind it. Computed fields are looked for in FieldDefs_ instead, since
// they belong to what the cursor shows. Has to run again after each change of the definitions.
void TTableCursor::UpdateFieldMarks() {
  HasAutoInc_ = HasConstraints_ = HasDefaults_ = HasComputedFields_ = false;
  // What record writes do comes from the fields stored: a view's own where
  // it shows the table.
  for (const TCursorFieldDef& def : TableView_ ? TableFieldDefs_ : FieldDefs_) {
    const TFieldDescriptor& field = def.Field;
    if (field.DataType == dtInteger && field.SubType == stAutoInc) HasAutoInc_ = true;
    if (field.Required || !field.MinValue.empty() || !field.MaxValue.empty()) HasConstraints_ = true;
    if (!field.DefaultValue.empty()) HasDefaults_ = true;
  }
  for (const TCursorFieldDef& def : FieldDefs_) {
    if (def.Expression != nullptr) HasComputedFields_ = true;
  }
}

// Leaves FieldCount_ and RecordSize_ alone; callers set or clear them to match.
void TTableCursor::FreeFieldDefs() {
  FieldDefs_.clear();
  TableFieldDefs_.clear();
  Reordered_ = false;
  TableView_ = false;
  HasAutoInc_ = HasConstraints_ = HasDefaults_ = HasComputedFields_ = false;
}

// Replaces the definitions and lays out the record again: stored fields keep their offsets,
// computed ones are appended behind the table's record. The limit is checked before anything is
// touched, so a list that is too long leaves the old definitions in place.
void TTableCursor::SetFieldDefs(std::vector<TCursorFieldDef> Defs, TFieldDefsKind Kind) {
  if (Defs.size() > kMaxCursorFields) RaiseError(ORVANE_FLDLIMIT);
  const bool view = Kind == TFieldDefsKind::fdTableView;
  // A view of a view still stands on the table's own definitions.
  std::vector<TCursorFieldDef> tableDefs = TableView_ ? std::move(TableFieldDefs_) : std::move(FieldDefs_);
  // Resets TableView_, so the choice of the table's definitions above has to come before it.
  FreeFieldDefs();
  FieldDefs_ = std::move(Defs);
  // For fdResult the saved table definitions are not kept: they go when this method returns, and
  // the new list stands alone.
  if (view) {
    TableFieldDefs_ = std::move(tableDefs);
    TableView_ = true;
  }
  FieldCount_ = static_cast<std::uint16_t>(FieldDefs_.size());
  std::size_t size = Table_ != nullptr ? Table_->GetDataFile()->GetRecordSize() : kRecordHeaderSize;
  for (TCursorFieldDef& def : FieldDefs_) {
    if (def.Expression == nullptr) continue;
    if (def.Field.PhysicalSize == 0) CalcFieldPhysicalSize(def.Field);
    // Each computed field takes one NULL flag byte plus its value. With a table record of 100
    // bytes and computed sizes 4 and 8, the offsets are 100 and 105 and the total is 114. The
    // offset is capped before it is narrowed to 16 bits; the true total stays in size and is
    // rejected below.
    def.Field.Offset = static_cast<std::uint16_t>(std::min<std::size_t>(size, kMaxRecordSize));
    size += 1u + def.Field.PhysicalSize;
  }
  // Covers stored fields too, whose offsets come from the caller and may reach beyond the size
  // worked out so far.
  for (const TCursorFieldDef& def : FieldDefs_) {
    size = std::max<std::size_t>(size, def.Field.Offset + 1u + def.Field.PhysicalSize);
  }
  if (size > kMaxRecordSize) RaiseError(ORVANE_RECTOOBIG);
  RecordSize_ = static_cast<std::uint16_t>(size);
  // Field numbers 2, 1 mark the cursor as reordered; 1, 2 do not. The loop is skipped for a view,
  // where ColumnNumberOf goes by OriginFieldNo instead.
  for (std::size_t i = 0; i < FieldDefs_.size() && !view; ++i) {
    if (FieldDefs_[i].Field.FieldNo != static_cast<std::int16_t>(i + 1)) Reordered_ = true;
  }
  UpdateFieldMarks();
  // A closed cursor has no buffers; OpenCursor allocates them.
  if (Open_) AllocateRecordBuffers();
}

// Valid positions are 1 to the number of definitions. Anything else, 0 included, raises with the
// position given as the field name of the message.
const TCursorFieldDef& TTableCursor::GetCursorFieldDef(int Position) const {
  if (Position < 1 || Position > static_cast<int>(FieldDefs_.size())) {
    RaiseError(ORVANE_OUTOFRANGE, std::to_string(Position));
  }
  return FieldDefs_[static_cast<std::size_t>(Position - 1)];
}

// Searches the names the cursor shows, so a view's renamed fields are found under their new names,
// yet binds the node to the column number behind them. With duplicate names the lowest position
// wins.
bool TTableCursor::ResolveColumn(TExpToken& Node) {
  for (std::size_t i = 0; i < FieldDefs_.size(); ++i) {
    if (AnsiCompareTextShort(FieldDefs_[i].Field.Name, Node.Name) != 0) continue;
    return ResolveColumnNumber(Node, ColumnNumberOf(static_cast<int>(i) + 1));
  }
  return false;
}

bool TTableCursor::ResolveColumnNumber(TExpToken& Node, int ColumnNo) {
  const TCursorFieldDef* def = FindColumnField(ColumnNo);
  if (def == nullptr) return false;
  const TFieldDescriptor& field = def->Field;
  Node.FieldNo = static_cast<std::uint16_t>(ColumnNo);
  Node.DataType = field.DataType;
  Node.SubType = field.SubType;
  Node.Scale = field.Scale;
  // Texts are held with their terminator in the field's size; other values
  // in their expression size.
  Node.SetDataSize(field.DataType == dtString ? field.PhysicalSize : DataTypeSize(field.DataType, field.SubType));
  Node.Source = this;
  return true;
}

// Computed fields are passed over, since the table does not store them. The number is the position
// in the list, except on a reordered cursor, where the definition's own FieldNo counts.
int TTableCursor::TableFieldNumber(std::string_view Name) const {
  const std::vector<TCursorFieldDef>& table = TableView_ ? TableFieldDefs_ : FieldDefs_;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TCursorFieldDef& def = table[i];
    if (def.Expression != nullptr || AnsiCompareTextShort(def.Field.Name, Name) != 0) continue;
    return TableView_ || !Reordered_ ? static_cast<int>(i) + 1 : def.Field.FieldNo;
  }
  return 0;
}

bool TTableCursor::ResolveTableColumn(TExpToken& Node) {
  const int number = TableFieldNumber(Node.Name);
  return number > 0 && ResolveColumnNumber(Node, number);
}

// On a view, numbers up to the table's field count mean table fields, and higher ones mean
// computed fields of the view. With 5 table fields and a computed field at view position 2, column
// 7 finds it; column 6 gives nullptr when position 1 is a plain field, because that one already
// has its table number.
const TCursorFieldDef* TTableCursor::FindColumnField(int ColumnNo) const {
  if (!TableView_) return FindCursorField(ColumnNo);
  const auto tableFields = static_cast<int>(TableFieldDefs_.size());
  if (ColumnNo >= 1 && ColumnNo <= tableFields) return &TableFieldDefs_[static_cast<std::size_t>(ColumnNo - 1)];
  const int position = ColumnNo - tableFields;
  if (position < 1 || position > static_cast<int>(FieldDefs_.size())) return nullptr;
  const TCursorFieldDef& def = FieldDefs_[static_cast<std::size_t>(position - 1)];
  return def.Expression != nullptr ? &def : nullptr;
}

const TFieldDescriptor& TTableCursor::GetColumnFieldDef(int ColumnNo) const {
  const TCursorFieldDef* def = FindColumnField(ColumnNo);
  if (def == nullptr) RaiseError(ORVANE_OUTOFRANGE, std::to_string(ColumnNo));
  return def->Field;
}

// The reverse of FindColumnField for a position the cursor shows. A plain view field relies on the
// OriginFieldNo its builder filled in; left at 0, it names no column.
int TTableCursor::ColumnNumberOf(int FieldNo) const {
  if (FieldNo < 1 || FieldNo > static_cast<int>(FieldDefs_.size())) return 0;
  const TCursorFieldDef& def = FieldDefs_[static_cast<std::size_t>(FieldNo - 1)];
  if (TableView_) {
    return def.Expression != nullptr ? static_cast<int>(TableFieldDefs_.size()) + FieldNo : def.OriginFieldNo;
  }
  return Reordered_ ? def.Field.FieldNo : FieldNo;
}

// When a view shows one table column twice, the first position is returned.
int TTableCursor::FieldOfColumn(int ColumnNo) const {
  for (int position = 1; position <= static_cast<int>(FieldDefs_.size()); ++position) {
    if (ColumnNumberOf(position) == ColumnNo) return position;
  }
  return 0;
}

// ---- computed fields --------------------------------------------------------------------------

void TTableCursor::ComputeFields(std::uint8_t* Buffer) {
  // Computing_ is set while a column is being read for an expression; a call that arrives during
  // such a read returns at once instead of evaluating again. Fields are worked out in position
  // order, each stored in Buffer before the next, so an expression can build on computed fields
  // placed before it.
  if (!HasComputedFields_ || Computing_) return;
  for (TCursorFieldDef& def : FieldDefs_) {
    if (def.Expression == nullptr) continue;
    EvaluateExpression(def.Expression.get(), Buffer, this, &TTableCursor::ReadColumnForExpression,
                       LocaleID_);
    const int number = static_cast<int>(&def - FieldDefs_.data()) + 1;
    if (def.Expression->IsNull) {
      PutField(number, Buffer, false, true, nullptr);
    } else {
      // A text result longer than the field is cut by the text rules.
      std::vector<std::uint8_t> value(std::max<std::size_t>(def.Field.PhysicalSize, 8) + 1, 0);
      // The buffer is zeroed and one byte longer than the most that is copied, so a text stays
      // terminated. For a field size of 21 and a result of 30 bytes, 21 bytes are copied into 22.
      const std::size_t count = std::min<std::size_t>(def.Expression->Size, value.size() - 1);
      std::memcpy(value.data(), def.Expression->Value(), count);
      PutField(number, Buffer, false, true, value.data());
    }
  }
}

void TTableCursor::ReadColumnForExpression(TExpressionObject* Owner,
                                           const std::uint8_t* RecordBuffer, TExpToken& Node) {
  // A static cast: it runs for every column of every tested record.
  auto* cursor = static_cast<TTableCursor*>(Owner);
  // On these early returns Node keeps whatever it held before.
  if (cursor == nullptr || cursor->Computing_ || RecordBuffer == nullptr) return;
  cursor->Computing_ = true;
  // Clears the flag on every way out, including an error raised by a BLOB read; left set, it would
  // stop later reads and ComputeFields.
  const TClearedOnExit computing(cursor->Computing_);
  const TFieldDescriptor& field = cursor->GetColumnFieldDef(Node.FieldNo);
  // A field area is one flag byte, 0 for NULL, followed by the value. A NULL field still passes
  // through the switch below, so its node gets a size and contents as well.
  const bool isNull = RecordBuffer[field.Offset] == 0;
  const std::uint8_t* value = RecordBuffer + field.Offset + 1;
  Node.IsNull = isNull;
  switch (field.DataType) {
    case dtBlob: {
      std::vector<std::uint8_t> bytes;
      if (!isNull && cursor->Table_ != nullptr && cursor->Table_->GetBlobFile() != nullptr) {
        // The buffer must carry its record number and be at least RecordSize_ bytes long, as the
        // BLOB is looked up by both.
        const std::int32_t recNo = GetRecordNumber(RecordBuffer);
        const std::span<const std::uint8_t> record(RecordBuffer, cursor->RecordSize_);
        // A dropped cache is read again once; the read mark then holds it.
        // The read is an operation of its own: a caller outside any (a
        // statement building its rows) keeps no mark it took, which would
        // keep its own commit and other processes' writers out.
        cursor->Operation([&] {
          int attempts = 0;
          while (!ReadBlobField(*cursor->Table_->GetBlobFile(), cursor, recNo, field, record, bytes)) {
            // Allows 16 repeats: the 17th failed read raises, which keeps a BLOB that cannot be
            // read from looping forever.
            if (++attempts > 16) cursor->RaiseError(ORVANE_MEMOCORRUPT, field.Name);
          }
        });
      }
      const bool memo = field.SubType == stMemo;
      // A memo gets one more byte for its terminator, so 10 bytes of text give a size of 11, and
      // an empty or NULL memo a size of 1.
      Node.SetDataSize(static_cast<std::uint32_t>(bytes.size() + (memo ? 1 : 0)));
      if (!bytes.empty()) std::memcpy(Node.Value(), bytes.data(), bytes.size());
      if (memo) Node.Value()[bytes.size()] = 0;
      break;
    }
    case dtString: {
      // The search for the terminator stops at the field's size, as a stored text may fill it. At
      // most PhysicalSize - 1 bytes are copied onto zeroes, so the node's text always ends in a 0:
      // a field of size 21 yields up to 20 characters.
      const std::size_t length =
          ::strnlen(reinterpret_cast<const char*>(value), field.PhysicalSize);
      Node.SetDataSize(static_cast<std::uint32_t>(field.PhysicalSize));
      std::memset(Node.Value(), 0, field.PhysicalSize);
      std::memcpy(Node.Value(), value, std::min<std::size_t>(length, field.PhysicalSize - 1u));
      break;
    }
    default:
      Node.SetDataSize(field.PhysicalSize);
      std::memcpy(Node.Value(), value, field.PhysicalSize);
      break;
  }
}

// ---- record buffer header ---------------------------------------------------------------------

std::uint8_t TTableCursor::GetRecordStatus(const std::uint8_t* Buffer) { return Buffer[0]; }
void TTableCursor::SetRecordStatus(std::uint8_t* Buffer, std::uint8_t Status) { Buffer[0] = Status; }
// The record number travels in the image's Link bytes, little-endian on any host. The casts
// between signed and unsigned keep the bits, so a negative number comes back unchanged.
std::int32_t TTableCursor::GetRecordNumber(const std::uint8_t* Buffer) {
  return static_cast<std::int32_t>(LoadLE32(Buffer + record_image::Link));
}
void TTableCursor::SetRecordNumber(std::uint8_t* Buffer, std::int32_t Number) {
  StoreLE32(Buffer + record_image::Link, static_cast<std::uint32_t>(Number));
}
std::int32_t TTableCursor::GetRecordID(const std::uint8_t* Buffer) {
  return static_cast<std::int32_t>(LoadLE32(Buffer + record_image::RecordID));
}
void TTableCursor::SetRecordID(std::uint8_t* Buffer, std::int32_t ID) {
  StoreLE32(Buffer + record_image::RecordID, static_cast<std::uint32_t>(ID));
}
TMD5Digest TTableCursor::GetRecordHash(const std::uint8_t* Buffer) {
  TMD5Digest hash{};
  std::memcpy(hash.Bytes, Buffer + record_image::RecordHash, sizeof hash.Bytes);
  return hash;
}
void TTableCursor::SetRecordHash(std::uint8_t* Buffer, const TMD5Digest& Hash) {
  std::memcpy(Buffer + record_image::RecordHash, Hash.Bytes, sizeof Hash.Bytes);
}

// ---- header values ----------------------------------------------------------------------------

void TTableCursor::GetDataHeader(std::array<std::uint8_t, kDataHeaderSize>& Header) {
  // Header is filled before the checks run, so its contents count just when the call returns
  // normally. The file is opened separately from any shared table, for use while this cursor is
  // closed.
  TDataEngine& engine = Directory_->Engine();
  TEngineFile file(&engine);
  file.FileName = Directory_->Folder() + TableName_ +
                  (Temporary ? engine.TableDataTempExtension : engine.TableDataExtension);
  file.InMemory = Directory_->IsInMemory();
  file.Open();
  try {
    file.Seek(kFileSeekFromStart, 0);
    // A file too short for a header is no table file at all.
    if (file.Read(Header.data(), static_cast<std::int32_t>(kDataHeaderSize), true) !=
        static_cast<std::int32_t>(kDataHeaderSize)) {
      RaiseError(ORVANE_BADSIGNATURE);
    }
  } catch (...) {
    // Closed quietly so that the read or signature error reaches the caller and not one from the
    // close.
    Quietly([&] { file.Close(); });
    throw;
  }
  file.Close();
  // Versions 0 to 5 are known but not read here (12035); anything newer, or
  // a current file signed by a foreign engine, is not a table file (12036).
  const std::uint8_t version = Header[data_header::Version];
  if (version < kCurrentTableVersion) RaiseError(ORVANE_OLDVERSION);
  if (version > kCurrentTableVersion) RaiseError(ORVANE_BADSIGNATURE);
  TMD5Digest signature{};
  std::memcpy(signature.Bytes, Header.data() + data_header::Signature, sizeof signature.Bytes);
  TMD5Digest defaultDigest{};
  MD5DigestString(kDefaultEngineSignature, defaultDigest);
  // Two signatures are accepted: the one set on this engine and the built-in default, so tables
  // written under the default stay readable after an engine gets its own.
  if (!DigestsEqual(signature, engine.SignatureDigest()) && !DigestsEqual(signature, defaultDigest)) {
    RaiseError(ORVANE_BADSIGNATURE);
  }
  if (Header[data_header::Encrypted] != 0) {
    // The values are only given to a session that knows the table's password.
    TPasswordCheck stored{};
    std::memcpy(stored.data(), Header.data() + data_header::PasswordCheck, stored.size());
    // A temporary table object, not opened, that lends its password check to this call. The names
    // are set so that its messages can name the table.
    TSharedTable scratch(Directory_);
    scratch.SetTableName(TableName_);
    scratch.SetDisplayName(DisplayName_);
    scratch.CheckPassword(stored);
  }
}

namespace {

std::uint32_t HeaderValue32(const std::array<std::uint8_t, kDataHeaderSize>& Header,
                            std::size_t Offset) {
  return LoadLE32(Header.data() + Offset);
}

}  // namespace

// While closed, each call opens, reads and checks the file anew, as do the getters below; a caller
// that wants several values does better with one GetDataHeader.
std::int32_t TTableCursor::GetLastAutoIncValue() {
  if (Open_) return Table_->GetDataFile()->GetLastAutoIncValue();
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  return static_cast<std::int32_t>(HeaderValue32(header, data_header::LastAutoInc));
}

std::uint32_t TTableCursor::GetBlobBlockSize() {
  if (Open_) return Table_->GetDataFile()->GetBlobBlockSize();
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  return HeaderValue32(header, data_header::BlobBlockSize);
}

std::uint32_t TTableCursor::GetIndexPageSize() {
  if (Open_) return Table_->GetDataFile()->GetIndexPageSize();
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  return HeaderValue32(header, data_header::IndexPageSize);
}

std::uint32_t TTableCursor::GetLocaleID() {
  if (Open_) return LocaleID_;
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  return HeaderValue32(header, data_header::LocaleID);
}

std::uint16_t TTableCursor::GetUserMajorVersion() {
  if (Open_) return Table_->GetDataFile()->GetUserMajorVersion();
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  return LoadLE16(header.data() + data_header::UserMajorVersion);
}

std::uint16_t TTableCursor::GetUserMinorVersion() {
  if (Open_) return Table_->GetDataFile()->GetUserMinorVersion();
  std::array<std::uint8_t, kDataHeaderSize> header{};
  GetDataHeader(header);
  return LoadLE16(header.data() + data_header::UserMinorVersion);
}

// ---- what the engine core asks ----------------------------------------------------------------

std::int32_t TTableCursor::GetReadAheadCount(std::int32_t Count, int /*Direction*/) {
  // The navigation layer knows the records ahead; until it has a position
  // only the record asked for is certain, unless a pass reads them all.
  return std::max<std::int32_t>(1, std::min(PassReadAhead_, Count));
}

// Gives at least 1 even for a Limit of 0; a BlobReadAhead_ of 8 with a Limit of 5 gives 5.
std::int32_t TTableCursor::GetBlobReadAhead(std::int32_t Limit) {
  return std::max<std::int32_t>(1, std::min(BlobReadAhead_, Limit));
}

void TTableCursor::DoLog(std::string_view Text) {
  if (OnLog) OnLog(Text);
}

// Both ends belong to the range, so 3 to 7 counts 5. Works from the bounds alone and does not look
// at Filtered_.
std::uint32_t TTableCursor::GetRecordCount() {
  if (!Open_ || RangeLast_ < RangeFirst_) return 0;
  return static_cast<std::uint32_t>(RangeLast_ - RangeFirst_ + 1);
}

// Splits field and search text into words by the same character sets and locale, then looks up
// each search word among the field's. AllFound starts true and falls at the first missing word, so
// a search with nothing left to look for counts as found with 0 occurrences.
void TTableCursor::CountTextWords(std::uint16_t /*FieldNo*/, std::string_view FieldName,
                                  std::uint32_t Length, const char* FieldText,
                                  std::uint32_t SearchLength, const char* SearchText,
                                  bool StopAtMissing, bool& AllFound,
                                  std::uint32_t& Occurrences) {
  AllFound = true;
  Occurrences = 0;
  // Has to come first: the splitting and the stop-word test below use the sets and the list it
  // loads.
  LoadTextIndexParams();
  const TEngineHooks& hooks = Directory_->Engine().Hooks();
  const std::string tableName = GetDisplayName();
  const std::string_view fieldView =
      FieldText != nullptr ? std::string_view(FieldText, ::strnlen(FieldText, Length))
                           : std::string_view();
  // The text filter hook is applied to the field's text; the search text is split as given.
  const std::string filtered =
      DoTextIndexFilter(hooks, tableName, FieldName, fieldView.size(), fieldView);
  TTextIndexWords fieldWords;
  fieldWords.SetLocale(LocaleID_);
  SplitTextIntoWords(hooks, tableName, FieldName, false, true, IncludeChars_, SpaceChars_,
                     fieldWords, filtered.size(), filtered);
  TTextIndexWords searchWords;
  searchWords.SetLocale(LocaleID_);
  const std::string_view searchView =
      SearchText != nullptr ? std::string_view(SearchText, ::strnlen(SearchText, SearchLength))
                            : std::string_view();
  SplitTextIntoWords(hooks, tableName, FieldName, true, true, IncludeChars_, SpaceChars_,
                     searchWords, searchView.size(), searchView);
  for (int s = 0; s < searchWords.Count(); ++s) {
    std::string word = searchWords.Strings(s);
    // A trailing star asks for a prefix. Over a text with "data" twice and "database" once,
    // "data*" counts 3, while "data" counts 2.
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) word.pop_back();
    // A lone star becomes empty and is skipped. Stop words are skipped as well, tested without
    // their star, so they neither count nor make a search fail.
    if (word.empty() || StopWords_.IndexOf(word) >= 0) continue;
    std::uint32_t found = 0;
    if (prefix) {
      for (int f = 0; f < fieldWords.Count(); ++f) {
        const std::string& candidate = fieldWords.Strings(f);
        // The length test keeps a field word shorter than the prefix from being compared at all.
        if (candidate.size() >= word.size() &&
            LocaleCompareStr(LocaleID_, candidate, word, true,
                             static_cast<std::uint16_t>(word.size())) == 0) {
          found += fieldWords.Numbers(f);
        }
      }
    } else {
      const int index = fieldWords.IndexOf(word);
      if (index >= 0) found = fieldWords.Numbers(index);
    }
    if (found == 0) {
      AllFound = false;
      // Occurrences is incomplete after this return, which suits TextSearch, as it reads AllFound
      // alone.
      if (StopAtMissing) return;
    }
    Occurrences += found;
  }
}

bool TTableCursor::TextSearch(std::uint16_t FieldNo, std::string_view FieldName,
                              std::uint32_t Length, const char* FieldText,
                              std::uint32_t SearchLength, const char* SearchText) {
  bool all = false;
  std::uint32_t count = 0;
  CountTextWords(FieldNo, FieldName, Length, FieldText, SearchLength, SearchText, true, all, count);
  return all;
}

// Goes on past missing words: searching "red blue" in a text with "red" twice and no "blue" gives
// 2, where TextSearch answers false.
std::uint32_t TTableCursor::TextOccurs(std::uint16_t FieldNo, std::string_view FieldName,
                                       std::uint32_t Length, const char* FieldText,
                                       std::uint32_t SearchLength, const char* SearchText) {
  bool all = false;
  std::uint32_t count = 0;
  CountTextWords(FieldNo, FieldName, Length, FieldText, SearchLength, SearchText, false, all, count);
  return count;
}

}  // namespace orvane
