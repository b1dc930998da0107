/*
 * Holds a dataset's rows in Records_ and shows them through View_, an ascending list of the
 * Records_ indexes that pass the filter. Cursor_ is a position in View_; the positioning methods
 * set it and GetRecord copies the record found there into a buffer. Edits change the buffer until
 * InternalPost copies it back into the record and rebuilds the view. Plain values lie in the
 * buffer's bytes behind a null byte, while BLOB values lie in BufferBlobs_ under the buffer's
 * address, so copying a row means copying both. InternalOpen has to compute the layout before a
 * buffer can be allocated.
 */
#include "dbengine/sql/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/collation_tables.h"
#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane {
namespace {

constexpr std::size_t kBookmarkSize = sizeof(std::int64_t);

bool IsEditState(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

// A stream over one BLOB value of a buffer: it works on a copy and puts the
// copy back when it is destroyed after a change.
class TMemoryBlobStream : public TMemoryStream {
 public:
  // Target is null when there is no state buffer or the field has no BLOB slot; the stream is then
  // empty and refuses writes. For bmWrite the old value is not copied, so writing starts from
  // nothing.
  TMemoryBlobStream(TMemoryDataSet& DataSet, TBlobField& Field, TBlobStreamMode Mode, TBytes* Target)
      : TMemoryStream(Target != nullptr && Mode != TBlobStreamMode::bmWrite ? *Target : TBytes()),
        DataSet_(DataSet), Field_(Field), Target_(Target) {
    Writable_ = Mode != TBlobStreamMode::bmRead && Target_ != nullptr;
    // Opening with bmWrite already discards the old value, so a non-empty target counts as changed
    // at once: destroying the stream without a write leaves the BLOB empty.
    Modified_ = Mode == TBlobStreamMode::bmWrite && Target_ != nullptr && !Target_->empty();
  }
  ~TMemoryBlobStream() override {
    if (!Modified_) return;
    *Target_ = TakeBytes();
    Field_.SetModified(true);
    // A destructor must not let an exception out, so one raised by a change handler goes to the
    // application's handler. The new bytes are in the buffer by then and stay there.
    try {
      DataSet_.BlobChanged(Field_);
    } catch (...) {
      HandleApplicationException();
    }
  }

  std::size_t Write(const void* Buffer, std::size_t Count) override {
    if (!Writable_) return 0;
    const std::size_t written = TMemoryStream::Write(Buffer, Count);
    Modified_ = Modified_ || written > 0;
    return written;
  }
  void SetSize(std::int64_t NewSize) override {
    // Setting the size it already has must not mark the stream as modified, or its destruction
    // would report a change.
    if (!Writable_ || NewSize == Size()) return;
    TMemoryStream::SetSize(NewSize);
    Modified_ = true;
  }

 private:
  TMemoryDataSet& DataSet_;
  TBlobField& Field_;
  TBytes* Target_;
  bool Writable_ = false;
  bool Modified_ = false;
};

}  // namespace

TMemoryDataSet::TMemoryDataSet(TComponent* Owner) : TDataSet(Owner), TextLocale_(kLocaleUserDefault) {}

TMemoryDataSet::~TMemoryDataSet() { CloseForDestroy(); }

// ---- structure ---------------------------------------------------------------------------------

void TMemoryDataSet::InternalInitFieldDefs() {
  if (FieldDefs().Count() > 0) return;
  // Filling is on only while the definitions are derived from the fields; the normal and the
  // throwing path both switch it off again.
  FieldDefs().Filling = true;
  try {
    for (TField* field : Fields()) {
      if (field->FieldKind() != TFieldKind::fkData) continue;
      FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
  } catch (...) {
    FieldDefs().Filling = false;
    throw;
  }
  FieldDefs().Filling = false;
}

// Numbers the definitions from 1 and gives each non-BLOB one a null byte followed by its data. Two
// fields of 4 and 8 bytes get offsets 0 and 5, and the record part takes 14 bytes. Element 0 of
// both tables stays unused because of the numbering. A BLOB takes no record bytes, just the next
// slot number.
void TMemoryDataSet::BuildLayout() {
  const int count = FieldDefs().Count();
  Offsets_.assign(static_cast<std::size_t>(count) + 1, 0);
  BlobSlots_.assign(static_cast<std::size_t>(count) + 1, -1);
  BlobCount_ = 0;
  std::size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    TFieldDef& def = FieldDefs().Items(i);
    def.SetFieldNo(i + 1);
    if (IsBlobFieldType(def.DataType())) {
      BlobSlots_[static_cast<std::size_t>(i) + 1] = BlobCount_++;
      continue;
    }
    // A throwaway field object tells how many bytes a value of this type takes. Its size is set
    // before DataSize is asked, since the answer can depend on it.
    std::unique_ptr<TField> probe = NewFieldOfType(def.DataType(), nullptr);
    if (probe == nullptr) DatabaseErrorFmt(kUnknownFieldType, def.Name());
    if (def.Size() > 0) probe->SetSize(def.Size());
    Offsets_[static_cast<std::size_t>(i) + 1] = offset;
    offset += 1 + probe->DataSize();
  }
  Layout_.Compute(offset, CalcFieldsSize(), kBookmarkSize);
}

// The order matters: default fields are created from the definitions, and AllocRecordBuffer needs
// both Layout_ and BlobCount_ from BuildLayout. NextId_ is not reset here, so a bookmark kept from
// an earlier opening matches no new record.
void TMemoryDataSet::InternalOpen() {
  InternalInitFieldDefs();
  FieldDefs().SetUpdated(true);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  BuildLayout();
  SetBookmarkSize(kBookmarkSize);
  OldBuffer_ = AllocRecordBuffer();
  Records_.clear();
  View_.clear();
  Cursor_ = -1;
  Open_ = true;
}

void TMemoryDataSet::InternalClose() {
  if (OldBuffer_ != nullptr) FreeRecordBuffer(OldBuffer_);
  Records_.clear();
  View_.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  Open_ = false;
}

void TMemoryDataSet::EmptyTable() {
  if (!Active()) return;
  // Settles a pending edit first; done after the clearing, its post would look for a record that
  // is gone.
  CheckBrowseMode();
  Records_.clear();
  View_.clear();
  Cursor_ = -1;
  ClearBuffers();
  DataEvent(TDataEvent::deDataSetChange);
}

// ---- buffers -----------------------------------------------------------------------------------

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  TRecordBuffer buffer = Layout_.Allocate();
  // The list gets exactly BlobCount_ entries, because StateBlob indexes it by slot without a
  // further check.
  BufferBlobs_[buffer].assign(static_cast<std::size_t>(BlobCount_), TBytes());
  return buffer;
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // The entry goes first, while Buffer still holds the address that is its key.
  BufferBlobs_.erase(Buffer);
  TRecordBufferLayout::Free(Buffer);
}

std::vector<TBytes>& TMemoryDataSet::BlobsOf(TRecordBuffer Buffer) { return BufferBlobs_[Buffer]; }

// Zeroed record bytes make every non-BLOB field null, since a null byte of 0 means no value. BLOBs
// have no null byte; an empty one counts as null.
void TMemoryDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  std::memset(Buffer, 0, Layout_.RecordSize());
  for (TBytes& blob : BlobsOf(Buffer)) blob.clear();
  Layout_.SetRecNo(Buffer, 0);
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) {
  std::memcpy(Data, Layout_.Bookmark(Buffer), kBookmarkSize);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) {
  std::memcpy(Layout_.Bookmark(Buffer), Data, kBookmarkSize);
}

std::int64_t TMemoryDataSet::BookmarkId(const std::uint8_t* Bookmark) const {
  std::int64_t id = 0;
  std::memcpy(&id, Bookmark, kBookmarkSize);
  return id;
}

TRecordBuffer TMemoryDataSet::GetStateBuffer() {
  // Old values are read from the copy InternalEdit took, so they stay readable while the active
  // buffer is being changed.
  if (State() == TDataSetState::dsOldValue) return OldBuffer_;
  return TDataSet::GetStateBuffer();
}

// ---- the view ----------------------------------------------------------------------------------

bool TMemoryDataSet::Visible(const TRecord& Record) {
  if (!Filtered() || !OnFilterRecord()) return true;
  // The filter handler reads field values from a buffer, so the record is copied into a temporary
  // one. View index 0 is a placeholder, as the record's place in the view is not known yet.
  TRecordBuffer probe = AllocRecordBuffer();
  CopyToBuffer(Record, probe, 0);
  const bool accepted = RecordFilterAccepts(probe);
  FreeRecordBuffer(probe);
  return accepted;
}

void TMemoryDataSet::RebuildView() {
  View_.clear();
  for (std::size_t i = 0; i < Records_.size(); ++i) {
    if (Visible(*Records_[i])) View_.push_back(static_cast<std::int64_t>(i));
  }
}

// A linear search, because Ids do not follow the order of Records_: an inserted record has a
// higher Id than the records behind it.
std::int64_t TMemoryDataSet::IndexOfId(std::int64_t Id) const {
  for (std::size_t i = 0; i < Records_.size(); ++i) {
    if (Records_[i]->Id == Id) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// The binary search relies on View_ being ascending. With View_ {0, 2, 5}, index 2 gives 1, the
// hidden index 3 gives 2 and index 6 gives 3, the size. A caller that needs the record itself must
// therefore check that the entry found equals Index.
std::int64_t TMemoryDataSet::ViewIndexOf(std::int64_t Index) const {
  return std::lower_bound(View_.begin(), View_.end(), Index) - View_.begin();
}

void TMemoryDataSet::SetFiltered(bool Value) {
  if (Value == Filtered()) return;
  // A pending edit is settled under the old filter setting, before the view it belongs to is
  // replaced.
  if (Active()) CheckBrowseMode();
  TDataSet::SetFiltered(Value);
  if (!Active()) return;
  RebuildView();
  First();
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent Handler) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(Handler));
  // With filtering off the handler does not affect the view, so position and buffers stay as they
  // are.
  if (!Active() || !Filtered()) return;
  RebuildView();
  First();
}

// ---- records -----------------------------------------------------------------------------------

void TMemoryDataSet::CopyToBuffer(const TRecord& Record, TRecordBuffer Buffer, std::int64_t ViewIndex) {
  std::memcpy(Buffer, Record.Data.data(), Layout_.RecordSize());
  BlobsOf(Buffer) = Record.Blobs;
  Layout_.SetRecNo(Buffer, static_cast<std::int32_t>(ViewIndex + 1));
  Layout_.SetFlag(Buffer, TBookmarkFlag::bfCurrent);
  std::memcpy(Layout_.Bookmark(Buffer), &Record.Id, kBookmarkSize);
}

// Cursor_ moves before the test and stops at -1 or at the view's size, so repeated calls past an
// end stay put. With two visible rows, gmNext from -1 reads rows 0 and 1, then sets 2 and returns
// grEOF; gmPrior from there reads row 1 again.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool /*DoCheck*/) {
  const auto size = static_cast<std::int64_t>(View_.size());
  switch (GetMode) {
    case TGetMode::gmNext:
      if (Cursor_ < size) ++Cursor_;
      if (Cursor_ >= size) return TGetResult::grEOF;
      break;
    case TGetMode::gmPrior:
      if (Cursor_ >= 0) --Cursor_;
      if (Cursor_ < 0) return TGetResult::grBOF;
      break;
    case TGetMode::gmCurrent:
      if (Cursor_ < 0 || Cursor_ >= size) return TGetResult::grError;
      break;
  }
  const TRecord& record = *Records_[static_cast<std::size_t>(View_[static_cast<std::size_t>(Cursor_)])];
  CopyToBuffer(record, Buffer, Cursor_);
  GetCalcFields(Buffer);
  return TGetResult::grOK;
}

bool TMemoryDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (!Active() || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  // Cursor_ may stand on another record than the active one after neighbouring rows were read into
  // buffers, so it is brought back first.
  UpdateCursorPos();
  return GetRecord(Buffer, TGetMode::gmCurrent, false) == TGetResult::grOK;
}

void TMemoryDataSet::InternalGotoBookmark(const std::uint8_t* Bookmark) {
  const std::int64_t index = IndexOfId(BookmarkId(Bookmark));
  if (index < 0) DatabaseError(kRecordNotFound);
  Cursor_ = ViewIndexOf(index);
  // A record hidden by the filter still has an index in Records_, so the view entry has to be
  // compared as well.
  if (Cursor_ >= static_cast<std::int64_t>(View_.size()) || View_[static_cast<std::size_t>(Cursor_)] != index) {
    DatabaseError(kRecordNotFound);
  }
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  const std::int64_t index = IndexOfId(BookmarkId(Layout_.Bookmark(Buffer)));
  // A record gone from the view leaves the cursor where that record stood.
  Cursor_ = index < 0 ? std::min<std::int64_t>(Cursor_, static_cast<std::int64_t>(View_.size()))
                      : ViewIndexOf(index);
}

bool TMemoryDataSet::InternalSetToRecNo(int RecNo) {
  if (RecNo < 1 || RecNo > static_cast<int>(View_.size())) return false;
  Cursor_ = RecNo - 1;
  return true;
}

int TMemoryDataSet::RecordCount() {
  CheckActive();
  return static_cast<int>(View_.size());
}

int TMemoryDataSet::RecNo() {
  if (!Active()) return -1;
  const TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty()) return 0;
  return Layout_.RecNo(buffer);
}

void TMemoryDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  // The current number and numbers out of range are ignored without scroll events.
  if (Value == RecNo() || Value < 1 || Value > static_cast<int>(View_.size())) return;
  DoBeforeScroll();
  Cursor_ = Value - 1;
  Resync(rmCenter);
  ClearEdgeFlags();
  DoAfterScroll();
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!Active() || Bookmark.size() != kBookmarkSize) return false;
  const std::int64_t index = IndexOfId(BookmarkId(Bookmark.data()));
  if (index < 0) return false;
  const std::int64_t at = ViewIndexOf(index);
  return at < static_cast<std::int64_t>(View_.size()) && View_[static_cast<std::size_t>(at)] == index;
}

// Compares positions in Records_, not Ids. A deleted record has index -1 and so sorts before the
// existing ones.
int TMemoryDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
  if (A.empty() || B.empty()) return TDataSet::CompareBookmarks(A, B);
  const std::int64_t a = IndexOfId(BookmarkId(A.data()));
  const std::int64_t b = IndexOfId(BookmarkId(B.data()));
  return a < b ? -1 : (a > b ? 1 : 0);
}

void TMemoryDataSet::InternalEdit() {
  const TRecordBuffer active = ActiveBuffer();
  std::memcpy(OldBuffer_, active, Layout_.BufferSize());
  // The byte copy does not reach the BLOB values, which are held outside the buffer.
  BlobsOf(OldBuffer_) = BlobsOf(active);
}

// Removes the record and closes the gap in the view's indexes. With View_ {0, 2, 4} and Cursor_ 1,
// record 2 goes and View_ becomes {0, 3}; Cursor_ stays 1 and so stands on the following record,
// or at the end if there is none.
void TMemoryDataSet::InternalDelete() {
  const auto size = static_cast<std::int64_t>(View_.size());
  if (Cursor_ < 0 || Cursor_ >= size) DatabaseError(kRecordNotFound);
  const std::int64_t index = View_[static_cast<std::size_t>(Cursor_)];
  Records_.erase(Records_.begin() + index);
  View_.erase(View_.begin() + Cursor_);
  for (std::int64_t& i : View_) {
    if (i > index) --i;
  }
}

void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  const TRecordBuffer buffer = ActiveBuffer();
  std::int64_t index = 0;
  if (State() == TDataSetState::dsEdit) {
    index = IndexOfId(BookmarkId(Layout_.Bookmark(buffer)));
    if (index < 0) DatabaseError(kRecordNotFound);
  } else {
    auto record = std::make_unique<TRecord>();
    record->Id = NextId_++;
    switch (Layout_.Flag(buffer)) {
      case TBookmarkFlag::bfEOF:
        index = static_cast<std::int64_t>(Records_.size());
        break;
      case TBookmarkFlag::bfBOF:
        index = 0;
        break;
      default: {
        // The buffer carries the bookmark of the record it was inserted before. Taking that
        // record's index moves it and all later ones back by one; when it cannot be found, the new
        // record goes to the end.
        const std::int64_t before = IndexOfId(BookmarkId(Layout_.Bookmark(buffer)));
        index = before < 0 ? static_cast<std::int64_t>(Records_.size()) : before;
        break;
      }
    }
    Records_.insert(Records_.begin() + index, std::move(record));
  }
  TRecord& record = *Records_[static_cast<std::size_t>(index)];
  record.Data.assign(buffer, buffer + Layout_.RecordSize());
  record.Blobs = BlobsOf(buffer);
  // An insertion shifts the later indexes and changed values may alter the filter's verdict, so
  // the view is built anew.
  RebuildView();
  // The cursor stands on the posted record, or where it would stand when the
  // filter hides it.
  Cursor_ = ViewIndexOf(index);
}

// ---- field values ------------------------------------------------------------------------------

int TMemoryDataSet::BlobSlot(const TField& Field) const {
  // A negative field number turns into a huge unsigned value, fails the bounds test and yields -1,
  // like a field without a BLOB slot.
  const auto no = static_cast<std::size_t>(Field.FieldNo());
  return no < BlobSlots_.size() ? BlobSlots_[no] : -1;
}

TBytes* TMemoryDataSet::StateBlob(const TField& Field) {
  const TRecordBuffer buffer = GetStateBuffer();
  const int slot = BlobSlot(Field);
  if (buffer == nullptr || slot < 0) return nullptr;
  return &BlobsOf(buffer)[static_cast<std::size_t>(slot)];
}

void TMemoryDataSet::BlobChanged(TField& Field) { DataEvent(TDataEvent::deFieldChange, &Field); }

// Returns whether the field has a value; Buffer may be null when only that is asked. For a BLOB
// nothing is copied, as its contents are read through CreateBlobStream or GetBlobFieldData.
bool TMemoryDataSet::GetFieldData(TField& Field, void* Buffer) {
  const TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr) return false;
  if (Field.FieldKind() != TFieldKind::fkData) {
    return Layout_.GetCalcField(buffer, Field, State(), Buffer);
  }
  if (Field.IsBlob()) {
    const TBytes* blob = StateBlob(Field);
    return blob != nullptr && !blob->empty();
  }
  const std::uint8_t* area = buffer + Offsets_[static_cast<std::size_t>(Field.FieldNo())];
  if (area[0] == 0) return false;
  if (Buffer != nullptr) std::memcpy(Buffer, area + 1, Field.DataSize());
  return true;
}

void TMemoryDataSet::SetFieldData(TField& Field, const void* Buffer) {
  const TDataSetState state = State();
  if (!IsEditState(state) && state != TDataSetState::dsCalcFields && state != TDataSetState::dsNewValue) {
    DatabaseError(kNotEditing);
  }
  const TRecordBuffer buffer = GetStateBuffer();
  if (Field.FieldKind() != TFieldKind::fkData) {
    Layout_.SetCalcField(buffer, Field, Buffer);
  } else {
    if (state == TDataSetState::dsCalcFields) DatabaseError(kNotEditing);
    if (Field.ReadOnly()) DatabaseErrorFmt(kFieldReadOnly, Field.DisplayName());
    // Validation comes before the buffer is touched, so an exception from it leaves the old value
    // in place.
    Field.Validate(Buffer);
    if (Field.IsBlob()) {
      TBytes* blob = StateBlob(Field);
      if (blob != nullptr && Buffer == nullptr) blob->clear();
    } else {
      std::uint8_t* area = buffer + Offsets_[static_cast<std::size_t>(Field.FieldNo())];
      area[0] = Buffer != nullptr ? 1 : 0;
      if (Buffer != nullptr) {
        std::memcpy(area + 1, Buffer, Field.DataSize());
      } else {
        std::memset(area + 1, 0, Field.DataSize());
      }
    }
  }
  // Values set while calculating or in dsNewValue are stored without a change event.
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsNewValue) {
    DataEvent(TDataEvent::deFieldChange, &Field);
  }
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField& Field, TBlobStreamMode Mode) {
  auto* blob = dynamic_cast<TBlobField*>(&Field);
  if (blob == nullptr) DatabaseErrorFmt(kNotABlobField, Field.DisplayName());
  if (Mode != TBlobStreamMode::bmRead) {
    if (!IsEditState(State())) DatabaseError(kNotEditing);
    if (Field.ReadOnly()) DatabaseErrorFmt(kFieldReadOnly, Field.DisplayName());
  }
  // The stream keeps a pointer into the BLOB list of the current state buffer, so it must be
  // destroyed while that buffer is still allocated.
  return std::make_unique<TMemoryBlobStream>(*this, *blob, Mode, StateBlob(Field));
}

// An unknown field number, a field without a BLOB slot or a missing buffer empties Data and
// returns 0.
std::size_t TMemoryDataSet::GetBlobFieldData(int FieldNo, TBytes& Data) {
  TField* field = FieldByNumber(FieldNo);
  const TBytes* blob = field != nullptr ? StateBlob(*field) : nullptr;
  Data = blob != nullptr ? *blob : TBytes();
  return Data.size();
}

}  // namespace orvane
