// The dataset bridge: opening and closing, field definitions, counts, record
// numbers, bookmarks, keys and flushing (contract in engine_dataset.h).
#include "dbengine/sql/engine_dataset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/core/cleared_on_exit.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

namespace {

// The attributes of a descriptor's field definition: required as the dataset
// marks it, read-only where the engine computes the value.
unsigned FieldDefAttributes(bool Required, bool Computed, TFieldType Type) {
  // FieldDefsMatch builds its expected attributes here as well, so definitions made by
  // AddDecodedFieldDef compare equal to the descriptors they came from.
  return (RequiredInDataSet(Required, Type) ? faRequired : 0u) | (Computed ? faReadonly : 0u);
}

}  // namespace

// ---- base ---------------------------------------------------------------------------------------

void TORVANEBaseDataSet::AddDecodedFieldDef(const TDecodedFieldDef& Def) {
  // Fields of unknown type get no definition; FieldDefsMatch skips the same ones to stay in step.
  if (Def.DataType == TFieldType::ftUnknown) return;
  FieldDefs().BeginUpdate();
  try {
    TFieldDef& def = FieldDefs().Add(Def.Name, Def.DataType, Def.Size, Def.RequiredInDataSet());
    // A computed field needs the read-only bit, which Add is not given, so the attributes are set
    // again with the required bit included.
    if (Def.Computed) def.SetAttributes(FieldDefAttributes(Def.Required, Def.Computed, Def.DataType));
    // Set explicitly because position and number can differ: if descriptor 2 is skipped, the
    // second definition carries number 3.
    def.SetFieldNo(Def.FieldNo);
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the failure path too.
    FieldDefs().EndUpdate();
    throw;
  }
  FieldDefs().EndUpdate();
}

// ---- life ---------------------------------------------------------------------------------------

TORVANEDataSet::TORVANEDataSet(TComponent* Owner) : TORVANEBaseDataSet(Owner) {}

// Closes here, while the overrides of this class still apply; once the base destructor runs,
// virtual calls would no longer reach them.
TORVANEDataSet::~TORVANEDataSet() { CloseForDestroy(); }

void TORVANEDataSet::OpenCursor(bool InfoQuery) {
  // The mark CreateCursor may set serves this open only, however it ends.
  const TClearedOnExit forget(CursorAtBeginning_);
  // A cursor already in place is used as it is. OwnedCursor_ holds what must be freed, Cursor_
  // what is worked with; CreateCursor may set Cursor_ itself and return null, and only when both
  // are missing is it an error.
  if (Cursor_ == nullptr) {
    OwnedCursor_ = CreateCursor();
    if (OwnedCursor_ != nullptr) Cursor_ = OwnedCursor_.get();
    if (Cursor_ == nullptr) DatabaseError(kErrorCreatingHandle);
  }
  // Comes after the cursor is set, because InternalOpen does nothing without one.
  TDataSet::OpenCursor(InfoQuery);
}

// The base version supplies no cursor, so opening raises unless a derived class overrides it or
// Cursor_ is already set.
std::unique_ptr<TEditCursor> TORVANEDataSet::CreateCursor() { return nullptr; }

void TORVANEDataSet::CloseCursor() {
  {
    // While this is true, FreeRecordBuffer keeps buffers for the next open. The guard clears it
    // even if the base close raises.
    Closing_ = true;
    const TClearedOnExit closing(Closing_);
    TDataSet::CloseCursor();
  }
  // The cursor goes only after the base close, whose steps may still use it.
  if (Cursor_ != nullptr) DestroyCursor();
}

namespace {

// The most record buffers a close keeps.
constexpr std::size_t kKeptRecordBuffers = 16;

}  // namespace

TRecordBuffer TORVANEDataSet::AllocRecordBuffer() {
  // Kept buffers fit only while the layout has the same total size; otherwise a new one is
  // allocated.
  if (KeptBuffers_.empty() || KeptBufferSize_ != Layout_.BufferSize()) return Layout_.Allocate();
  TRecordBuffer buffer = KeptBuffers_.back().release();
  KeptBuffers_.pop_back();
  // A kept buffer still holds the bytes of an earlier record.
  std::memset(buffer, 0, KeptBufferSize_);
  return buffer;
}

void TORVANEDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // Outside a close the buffer is simply freed, so the pool grows only while the dataset closes.
  if (!Closing_ || Buffer == nullptr) {
    TRecordBufferLayout::Free(Buffer);
    return;
  }
  if (KeptBufferSize_ != Layout_.BufferSize()) {
    // All kept buffers share one size, so a changed layout empties the pool before the first
    // buffer of the new size goes in.
    KeptBuffers_.clear();
    KeptBufferSize_ = Layout_.BufferSize();
  }
  if (KeptBuffers_.size() < kKeptRecordBuffers) {
    // The exchange passes ownership to the pool and leaves the caller's pointer null. Of 20
    // buffers released into an empty pool, 16 are kept and 4 are freed.
    KeptBuffers_.emplace_back(std::exchange(Buffer, nullptr));
    return;
  }
  // Past the most kept.
  TRecordBufferLayout::Free(Buffer);
}

TRecordBuffer TORVANEDataSet::OldValueBuffer() {
  // Allocated on first use, and only while the layout of an open is valid; otherwise the result is
  // null. InternalClose gives it back.
  if (OldBuffer_ == nullptr && LayoutOfOpen_) OldBuffer_ = AllocRecordBuffer();
  return OldBuffer_;
}

void TORVANEDataSet::DestroyCursor() {
  // Ownership moves to a local first, so the members no longer refer to the cursor while it
  // closes. A cursor that was not owned is only forgotten, not closed.
  std::unique_ptr<TEditCursor> cursor = std::move(OwnedCursor_);
  ForgetFilters();
  Cursor_ = nullptr;
  if (cursor != nullptr) cursor->CloseCursor(false);
}

// Sizes are read first, then definitions, fields and bindings are made, and only then is the
// buffer layout computed from them.
void TORVANEDataSet::InternalOpen() {
  if (Cursor_ == nullptr) return;
  RecordSize_ = Cursor_->GetRecordSize();
  // A bookmark is as long as the cursor's key, so the size may differ from one open to the next.
  SetBookmarkSize(Cursor_->GetKeyLength());
  CanModify_ = !Cursor_->ReadOnly && !Cursor_->ReadOnlyFile();
  FieldDefs().SetUpdated(false);
  InitFieldDefs();
  LoadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  // Needs the record size, the calculated fields and the bookmark size settled; buffers allocated
  // from here on follow this layout.
  Layout_.Compute(RecordSize_, CalcFieldsSize(), BookmarkSize());
  LayoutOfOpen_ = true;
  // Only marks the work: the key buffers are cleared when first needed, which spares opens that
  // use no keys.
  ClearKeyBuffersOnUse_ = true;
  AfterCursorOpen();
  if (Filtered()) {
    // A position set before the filter applied may be on a record the filter rejects, so the mark
    // is dropped and the cursor is moved to the beginning again.
    CursorAtBeginning_ = false;
    EnableFilters();
  }
  if (!CursorAtBeginning_) Cursor_->SetToBegin();
}

void TORVANEDataSet::ClearKeyBuffersForOpening() {
  ClearKeyBuffersOnUse_ = false;
  // Every key buffer starts as the same cleared record.
  KeyBuffers_[0].Record.assign(RecordSize_, 0);
  // Only this buffer is cleared through the cursor; the others copy its bytes in the loop below.
  ClearKeyBuffer(0);
  for (int i = 1; i < kKeyBufferCount; ++i) {
    TDataSetKeyBuffer& key = KeyBuffers_[static_cast<std::size_t>(i)];
    key.Modified = false;
    key.FieldCount = 0;
    key.Record = KeyBuffers_[0].Record;
  }
}

void TORVANEDataSet::FreeKeyBuffers() {
  // Empty as new; the records keep their memory for the next open.
  ClearKeyBuffersOnUse_ = false;
  for (TDataSetKeyBuffer& key : KeyBuffers_) {
    key.Modified = false;
    key.FieldCount = 0;
    key.Record.clear();
  }
}

void TORVANEDataSet::InternalClose() {
  FreeKeyBuffers();
  ForgetFilters();
  // Lowered before the old-value buffer is released, so OldValueBuffer cannot allocate another
  // during the close.
  LayoutOfOpen_ = false;
  if (OldBuffer_ != nullptr) FreeRecordBuffer(OldBuffer_);
  // Fields are unbound before the default ones are destroyed; fields that are not defaults remain.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  KeyFieldNumbers_.clear();
  CanModify_ = false;
}

void TORVANEDataSet::InternalInitFieldDefs() {
  if (Cursor_ != nullptr) {
    ReadFieldDefs(*Cursor_);
  } else {
    // Without a cursor there is nothing to describe, so old definitions are not left behind.
    ClearFieldDefs();
  }
}

void TORVANEDataSet::ReadFieldDefs(TEditCursor& Cursor) {
  ClearFieldDefs();
  // Raised for the whole refill and lowered on both exits, so a descriptor that fails to decode
  // does not leave the list marked as filling.
  FieldDefs().Filling = true;
  try {
    // Cursor fields are numbered from 1.
    for (int i = 1; i <= Cursor.GetFieldCount(); ++i) {
      AddDecodedFieldDef(DecodeFieldDescriptor(Cursor.GetFieldDef(i)));
    }
  } catch (...) {
    FieldDefs().Filling = false;
    throw;
  }
  FieldDefs().Filling = false;
}

// Walks descriptors and definitions side by side, with its own counter for definitions.
// Descriptors A, unknown, C match definitions A, C; if the definitions held a further D, the final
// count comparison would return false.
bool TORVANEDataSet::FieldDefsMatch(TEditCursor& Cursor) {
  TFieldDefs& defs = FieldDefs();
  int matched = 0;
  for (int i = 1; i <= Cursor.GetFieldCount(); ++i) {
    const TFieldDescriptor& descriptor = Cursor.GetFieldDef(i);
    const TFieldShape shape = FieldShapeOf(descriptor);
    if (shape.DataType == TFieldType::ftUnknown) continue;
    // Keeps the index in range when the cursor has more usable fields than there are definitions.
    if (matched == defs.Count()) return false;
    const TFieldDef& def = defs.Items(matched++);
    const unsigned attributes = FieldDefAttributes(descriptor.Required, descriptor.Calculated, shape.DataType);
    if (def.Name() != descriptor.Name || def.DataType() != shape.DataType || def.Size() != shape.Size ||
        def.Attributes() != attributes || def.FieldNo() != descriptor.FieldNo || def.InternalCalcField()) {
      return false;
    }
  }
  return matched == defs.Count();
}

void TORVANEDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == AutoDisplayLabels_) return;
  AutoDisplayLabels_ = Value;
  // Switching on labels the fields of an open cursor at once. Switching off leaves labels already
  // applied, since ApplyDisplayLabels then returns early.
  ApplyDisplayLabels();
}

void TORVANEDataSet::ApplyDisplayLabels() {
  if (Cursor_ == nullptr || !AutoDisplayLabels_) return;
  for (TField* field : Fields()) {
    // Other kinds of field have no column in the cursor to take a description from.
    if (field->FieldKind() != TFieldKind::fkData && field->FieldKind() != TFieldKind::fkInternalCalc) continue;
    if (field->FieldNo() < 1) continue;
    const std::string& description = Cursor_->GetFieldDef(field->FieldNo()).Description;
    // A column without a description leaves the field's label as it is.
    if (!description.empty()) field->SetDisplayLabel(description);
  }
}

void TORVANEDataSet::ApplyFieldOrigins() {
  if (Cursor_ == nullptr) return;
  for (TField* field : Fields()) {
    if (field->FieldKind() != TFieldKind::fkData && field->FieldKind() != TFieldKind::fkInternalCalc) continue;
    if (field->FieldNo() < 1) continue;
    // A kept default field already holds the last open's.
    const std::string& origin = Cursor_->GetCursorFieldDef(field->FieldNo()).OriginText;
    if (field->Origin() != origin) field->SetOrigin(origin);
  }
}

void TORVANEDataSet::FlushBuffers() {
  CheckActive();
  if (Cursor_ == nullptr) return;
  // The forced flush is made only for an exclusively opened table outside a transaction; in other
  // cases only the operating system's buffers are flushed.
  if (Cursor_->Exclusive && !Cursor_->GetTable()->GetInTransaction()) {
    Cursor_->FlushBuffers({.Force = true});
  }
  Cursor_->FlushOSBuffers();
}

std::uint32_t TORVANEDataSet::TextLocale() const {
  return Cursor_ != nullptr ? Cursor_->GetLocaleID() : TDataSet::TextLocale();
}

// ---- counts and numbers -------------------------------------------------------------------------

int TORVANEDataSet::GetCursorRecordCount() {
  // Answers 0 for a closed dataset, where RecordCount goes through CheckActive first.
  return Active() && Cursor_ != nullptr ? static_cast<int>(Cursor_->GetRecordCount()) : 0;
}

int TORVANEDataSet::RecordCount() {
  CheckActive();
  if (Cursor_ == nullptr) return 0;
  // With FilterRecordCounts_ off, a filtered dataset reports the cursor's total count and leaves
  // the filter out of account.
  if (!FilterRecordCounts_ && Cursor_->IsFiltered()) {
    return static_cast<int>(Cursor_->GetTotalRecordCount());
  }
  return GetCursorRecordCount();
}

bool TORVANEDataSet::IsSequenced() {
  // With FilterRecordCounts_ off a filter makes no difference; with it on, a filtered cursor is
  // not sequenced.
  if (!FilterRecordCounts_) return Cursor_ != nullptr;
  return Cursor_ != nullptr && !Cursor_->IsFiltered();
}

int TORVANEDataSet::RecNo() {
  if (!Active()) return -1;
  // The number comes from the record buffer, not from the cursor, which may stand elsewhere. While
  // fields are calculated, that is the buffer being calculated.
  const TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || BufferedRecordCount() == 0) return 0;
  return Layout_.RecNo(buffer);
}

void TORVANEDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  // Asking for the current number moves nothing and fires no scroll events.
  if (Value == RecNo() || Cursor_ == nullptr) return;
  DoBeforeScroll();
  Cursor_->SetToRecordNumber(Value);
  // Refills the record buffers around the cursor's new position.
  Resync(rmCenter);
  ClearEdgeFlags();
  DoAfterScroll();
}

// ---- bookmarks ----------------------------------------------------------------------------------

void TORVANEDataSet::GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) {
  // Data must have room for the layout's bookmark size.
  std::memcpy(Data, Layout_.Bookmark(Buffer), Layout_.BookmarkSize());
}

void TORVANEDataSet::SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) {
  std::memcpy(Layout_.Bookmark(Buffer), Data, Layout_.BookmarkSize());
}

bool TORVANEDataSet::BookmarkValid(const TBookmark& Bookmark) {
  // The length is checked before any bytes are read, so a bookmark taken with a different key
  // length is rejected.
  if (Cursor_ == nullptr || Bookmark.size() != Layout_.BookmarkSize()) return false;
  // The test below moves the cursor, so the dataset is told first that its position no longer
  // holds.
  CursorPosChanged();
  return Cursor_->SetToBookmark(Bookmark.data(), false, false);
}

int TORVANEDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
  if (A.empty() || B.empty()) return TDataSet::CompareBookmarks(A, B);
  // Bookmarks that cannot be compared give 0, the same answer as equal ones.
  if (Cursor_ == nullptr || A.size() != B.size() || A.size() != Layout_.BookmarkSize()) return 0;
  return Cursor_->CompareBookmarks(A.data(), B.data());
}

// ---- keys ---------------------------------------------------------------------------------------

void TORVANEDataSet::LoadIndexInfo() {
  KeyFieldNumbers_.clear();
  if (Cursor_ == nullptr) return;
  const TCurrentIndexBlock& index = Cursor_->CurrentIndex();
  // One by one: a close keeps the list's memory, and a key has a few fields.
  // The index names the table's fields: a live query's cursor may show them
  // under other numbers (0: a key field it does not show).
  for (std::size_t i = 0; i < index.FieldCount; ++i) {
    const std::int16_t number = index.FieldNumbers[i];
    // If the index names columns 3 and 1 and the cursor shows 3 as field 2 but does not show 1,
    // the list becomes 2, 0. The zero keeps the key position.
    KeyFieldNumbers_.push_back(number > 0 ? static_cast<std::int16_t>(Cursor_->FieldOfColumn(number)) : number);
  }
}

bool TORVANEDataSet::GetIsIndexField(const TField& Field) const {
  // The test for a positive number keeps unnumbered fields from matching a zero in the list.
  return Field.FieldNo() > 0 &&
         std::find(KeyFieldNumbers_.begin(), KeyFieldNumbers_.end(), Field.FieldNo()) !=
             KeyFieldNumbers_.end();
}

void TORVANEDataSet::ClearKeyBuffer(int Index) {
  TDataSetKeyBuffer& key = KeyBufferAt(Index);
  key.Modified = false;
  key.FieldCount = 0;
  std::fill(key.Record.begin(), key.Record.end(), 0);
  // Zeroing comes first, then the cursor clears the record in its own format. An empty record has
  // no bytes to pass on.
  if (Cursor_ != nullptr && !key.Record.empty()) Cursor_->ClearRecord(key.Record.data());
}

void TORVANEDataSet::BeginKeyEdit(int Index, bool Clear) {
  CheckBrowseMode();
  CurrentKeyBuffer_ = Index;
  // Saved before the optional clearing, so that Cancel can restore the contents, the modified flag
  // and the field count together.
  KeyBufferAt(kKeySaved) = KeyBufferAt(Index);
  if (Clear) ClearKeyBuffer(Index);
  SetState(TDataSetState::dsSetKey);
  // Carries the buffer's earlier flag over: a key edited again without clearing still counts as
  // modified if nothing new is entered.
  SetModified(KeyBufferAt(Index).Modified);
  DataEvent(TDataEvent::deDataSetChange);
}

void TORVANEDataSet::EndKeyEdit(bool Commit) {
  // Sent while the state is still dsSetKey, so values a listener writes in answer still reach the
  // key buffer and count in Modified.
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (Commit) {
    KeyBufferAt(CurrentKeyBuffer_).Modified = Modified();
  } else {
    // Undoes the whole edit, including a clearing done by BeginKeyEdit.
    KeyBufferAt(CurrentKeyBuffer_) = KeyBufferAt(kKeySaved);
  }
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
}

void TORVANEDataSet::Post() {
  TDataSet::Post();
  // In the key state, posting ends the key edit and keeps the values; Cancel is the counterpart
  // that restores them.
  if (State() == TDataSetState::dsSetKey) EndKeyEdit(true);
}

void TORVANEDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == TDataSetState::dsSetKey) EndKeyEdit(false);
}

TRecordBuffer TORVANEDataSet::GetStateBuffer() {
  switch (State()) {
    case TDataSetState::dsOldValue:
      return OldValueBuffer();
    case TDataSetState::dsSetKey: {
      // Field values set in the key state go into the chosen key buffer instead of a record. An
      // empty one yields null, not a pointer to no bytes.
      std::vector<std::uint8_t>& record = KeyBufferAt(CurrentKeyBuffer_).Record;
      return record.empty() ? nullptr : record.data();
    }
    default:
      return TDataSet::GetStateBuffer();
  }
}

}  // namespace orvane
