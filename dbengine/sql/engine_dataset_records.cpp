// The dataset bridge: fetching records, reading and writing fields, BLOB
// fields and editing (contract in engine_dataset.h).
#include <cstring>
#include <exception>
#include <utility>

#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/engine_blob_stream.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/tables/edit_cursor.h"

namespace orvane {
namespace {

// Moves records between the cursor and the dataset's buffers and carries out edits on them. A
// fetch fills a buffer with the stored record and then adds record number, bookmark flag,
// calculated fields and bookmark, which later calls use to bring the cursor back to that record.
// Field access works on the buffer chosen by the dataset state: positive field numbers go through
// the cursor, the others to the layout's calculated area. Editing keeps a copy of the record as
// old values, and a cancel releases the BLOBs still open in the buffer.
bool IsEditState(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

}  // namespace

// ---- fetching -----------------------------------------------------------------------------------

TGetResult TORVANEDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  if (Cursor_ == nullptr) return TGetResult::grError;
  std::uint16_t status = 0;
  std::exception_ptr failure;
  // The flag serves one fetch only: it is taken down whatever the mode and even if the fetch
  // fails. Only gmNext makes use of it, stepping off the beginning instead of moving past a
  // record.
  const bool atBeginning = std::exchange(CursorAtBeginning_, false);
  try {
    switch (GetMode) {
      case TGetMode::gmCurrent: status = Cursor_->GetCurrentRecord(Buffer, false); break;
      case TGetMode::gmNext:
        status = atBeginning ? Cursor_->StepOffBeginning(Buffer) : Cursor_->GetNextRecord(Buffer);
        break;
      case TGetMode::gmPrior: status = Cursor_->GetPriorRecord(Buffer); break;
    }
  } catch (const EDatabaseError& e) {
    // Errors are turned into codes so that reaching either end or finding no record takes the same
    // path whether the cursor returns the code or throws it. The exception is kept for DoCheck.
    status = EngineErrorCode(e);
    failure = std::current_exception();
  }
  switch (status) {
    case 0:
      Layout_.SetRecNo(Buffer, Cursor_->GetRecordNumber());
      Layout_.SetFlag(Buffer, TBookmarkFlag::bfCurrent);
      GetCalcFields(Buffer);
      Cursor_->GetBookmark(Layout_.Bookmark(Buffer));
      return TGetResult::grOK;
    case ORVANE_BOF:
      Layout_.SetRecNo(Buffer, Cursor_->GetRecordNumber());
      return TGetResult::grBOF;
    case ORVANE_EOF:
      Layout_.SetRecNo(Buffer, Cursor_->GetRecordNumber());
      return TGetResult::grEOF;
    case ORVANE_NOCURRREC:
      Layout_.SetRecNo(Buffer, Cursor_->GetRecordNumber());
      break;
    default:
      break;
  }
  if (DoCheck) {
    // The original exception is preferred because it may say more than the bare code.
    if (failure) std::rethrow_exception(failure);
    Cursor_->CheckResult(status);
  }
  // Without DoCheck, failures end here and the caller sees only grError.
  return TGetResult::grError;
}

// Only a buffer flagged bfCurrent stands for a record the cursor can go back to; an inserted one
// carries bfInserted and gives false.
bool TORVANEDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  if (Cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) {
    return false;
  }
  // The cursor may stand on another record than the active one, so it is brought there before
  // reading.
  UpdateCursorPos();
  return Cursor_->GetCurrentRecord(Buffer, false) == 0;
}

void TORVANEDataSet::InternalFirst() {
  if (Cursor_ != nullptr) Cursor_->SetToBegin();
}

void TORVANEDataSet::InternalLast() {
  if (Cursor_ != nullptr) Cursor_->SetToEnd();
}

void TORVANEDataSet::InternalGotoBookmark(const std::uint8_t* Bookmark) {
  if (Cursor_ != nullptr) Cursor_->SetToBookmark(Bookmark, false, false);
}

void TORVANEDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  // The bookmark stored by GetRecord leads the cursor back, so Buffer must have been filled by a
  // successful fetch.
  InternalGotoBookmark(Layout_.Bookmark(Buffer));
}

bool TORVANEDataSet::InternalSetToRecNo(int RecNo) {
  if (Cursor_ == nullptr) return false;
  // Whether a record stands there shows when it is read.
  Cursor_->SetToRecordNumber(RecNo);
  return true;
}

void TORVANEDataSet::InternalRefresh() {
  if (Cursor_ != nullptr) Cursor_->Refresh();
}

// ---- fields -------------------------------------------------------------------------------------

bool TORVANEDataSet::GetFieldData(TField& Field, void* Buffer) {
  // Numbers of 0 and below belong to calculated and lookup fields, which live in the layout's own
  // area and not in the cursor's record.
  if (Field.FieldNo() > 0) return GetFieldData(Field.FieldNo(), Buffer);
  const TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr) return false;
  return Layout_.GetCalcField(buffer, Field, State(), Buffer);
}

bool TORVANEDataSet::GetFieldData(int FieldNo, void* Buffer) {
  const TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr || Cursor_ == nullptr) return false;
  // Starts as null, so a value is reported only if the cursor says there is one.
  bool isNull = true;
  Cursor_->GetField(FieldNo, buffer, isNull, Buffer);
  return !isNull;
}

// The checks come first and nothing is written until they have passed. After the write, dsEdit,
// dsInsert and dsSetKey send change events, while the calculating, filter and new-value states
// stay silent.
void TORVANEDataSet::SetFieldData(TField& Field, const void* Buffer) {
  const TDataSetState state = State();
  switch (state) {
    case TDataSetState::dsEdit: case TDataSetState::dsInsert: case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields: case TDataSetState::dsFilter: case TDataSetState::dsNewValue:
      break;
    default:
      // dsInternalCalc has no buffer to write into: refused like browsing.
      DatabaseError(kTableNotEditing);
  }
  // A key can be set only through stored fields of the current index. While no key fields are
  // known, any stored field is accepted.
  if (state == TDataSetState::dsSetKey &&
      (Field.FieldNo() <= 0 || (KeyFieldCount() > 0 && !GetIsIndexField(Field)))) {
    DatabaseErrorFmt(kFieldNotInIndex, Field.DisplayName());
  }
  const TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr) DatabaseError(kTableNotEditing);
  if (Field.FieldNo() < 1) {
    Layout_.SetCalcField(buffer, Field, Buffer);
  } else {
    // While fields are being calculated only the calculated ones may be written, never the stored
    // record.
    if (state == TDataSetState::dsCalcFields) DatabaseError(kTableNotEditing);
    // Read-only guards the table's data; keys and filter values only describe a search, so they
    // may be set.
    if (Field.ReadOnly() && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter) {
      DatabaseErrorFmt(kFieldReadOnly, Field.DisplayName());
    }
    // Runs before the write, so a value refused by an exception leaves the buffer unchanged.
    Field.Validate(Buffer);
    if (Field.IsBlob() && Buffer == nullptr && state != TDataSetState::dsSetKey) {
      // Clearing a BLOB empties its value through a write stream, so that the
      // post stores the empty value.
      CreateBlobStream(Field, TBlobStreamMode::bmWrite).reset();
      return;
    }
    if (Field.FieldKind() != TFieldKind::fkInternalCalc) {
      Cursor_->PutField(Field.FieldNo(), buffer, false, false, Buffer);
    }
  }
  if (state == TDataSetState::dsCalcFields || state == TDataSetState::dsFilter ||
      state == TDataSetState::dsNewValue) {
    return;
  }
  DataEvent(TDataEvent::deFieldChange, &Field);
  // Columns computed by the cursor may depend on the field just changed, so they are announced as
  // well. If Total is computed from Price and Quantity, a change of Quantity also sends an event
  // for Total.
  if (Field.FieldKind() != TFieldKind::fkData || !Cursor_->HasComputedFields()) return;
  for (TField* other : Fields()) {
    if (other == &Field || other->FieldNo() < 1) continue;
    // These are filled by the dataset and not by the cursor, so they have no cursor computation to
    // look up.
    if (other->FieldKind() == TFieldKind::fkCalculated || other->FieldKind() == TFieldKind::fkLookup) continue;
    const TCursorFieldDef& def = Cursor_->GetCursorFieldDef(other->FieldNo());
    if (def.Field.Calculated || def.Expression != nullptr) DataEvent(TDataEvent::deFieldChange, other);
  }
}

void TORVANEDataSet::SetStateFieldValue(TDataSetState State, TField& Field, const TVariant& Value) {
  // Old values are what the record held before the edit and can't be written.
  if (State == TDataSetState::dsOldValue) DatabaseErrorFmt(kFieldReadOnly, Field.DisplayName());
  TDataSet::SetStateFieldValue(State, Field, Value);
}

// ---- BLOBs --------------------------------------------------------------------------------------

std::unique_ptr<TStream> TORVANEBaseDataSet::CreateBlobStream(TField& Field, TBlobStreamMode Mode) {
  return std::make_unique<TORVANEBlobStream>(Field, Mode);
}

// Returns the size in bytes and leaves Data exactly that long. Without a buffer or cursor it
// returns 0 and does not touch Data.
std::size_t TORVANEBaseDataSet::GetBlobFieldData(int FieldNo, TBytes& Data) {
  const TRecordBuffer buffer = GetStateBuffer();
  if (buffer == nullptr || Cursor_ == nullptr) return 0;
  // Read once so that opening, reading and freeing all use the same mode.
  const bool physical = PhysicalFields();
  const std::uint32_t size = Cursor_->OpenBlob(FieldNo, buffer, kBlobModeRead, physical, false);
  try {
    if (size > 0) {
      // Only grows here; the cut comes at the end. If Data has 100 bytes and the BLOB 30, it is
      // read into the first 30 and Data then shrinks to 30.
      if (Data.size() < size) Data.resize(size);
      Cursor_->GetBlob(FieldNo, buffer, 0, Data.data(), size, physical);
    }
  } catch (...) {
    // Each OpenBlob is matched by one FreeBlob, also when the resize or the read throws.
    Cursor_->FreeBlob(FieldNo, buffer, physical);
    throw;
  }
  Cursor_->FreeBlob(FieldNo, buffer, physical);
  Data.resize(size);
  return size;
}

void TORVANEBaseDataSet::CloseBlob(TField& Field) {
  const TRecordBuffer buffer = GetStateBuffer();
  if (Cursor_ != nullptr && buffer != nullptr) Cursor_->FreeBlob(Field.FieldNo(), buffer, PhysicalFields());
}

// Needs a cursor. A negative number in place of the first block marks an open BLOB. One opened
// twice stays negative after the first FreeBlob and ends the loop after the second.
void TORVANEDataSet::DropBufferBlobs(TRecordBuffer Buffer) {
  for (int i = 1; i <= Cursor_->GetFieldCount(); ++i) {
    const TFieldDescriptor& field = Cursor_->GetFieldDef(i);
    if (field.DataType != dtBlob) continue;
    // FreeBlob puts the first block number back when the last opening goes.
    for (;;) {
      std::int32_t reference = 0;
      // Copied bytewise because the field's offset in the record need not be aligned for a 32-bit
      // number.
      std::memcpy(&reference, Buffer + field.Offset + blob_area::FirstBlock, sizeof reference);
      if (reference >= 0) break;
      try {
        Cursor_->FreeBlob(i, Buffer, false);
      } catch (const EDatabaseError&) {
        break;  // not a handle of this cursor: nothing to drop
      }
    }
  }
}

// ---- editing ------------------------------------------------------------------------------------

void TORVANEDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  if (Cursor_ != nullptr) Cursor_->InitRecord(Buffer);
}

void TORVANEDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  // A new record has no number yet, and the flag keeps GetCurrentRecord from looking for it in the
  // table.
  Layout_.SetRecNo(Buffer, 0);
  Layout_.SetFlag(Buffer, TBookmarkFlag::bfInserted);
}

// Fills the old values of a new record, from the current record when copying and cleared
// otherwise. The base class runs last, so anything it triggers already finds these values in
// place.
void TORVANEDataSet::DoOnNewRecord() {
  if (CopyOnAppend_ && Cursor_ != nullptr) {
    // The record to copy is the dataset's current one, so the cursor has to stand there before it
    // is cloned.
    UpdateCursorPos();
    const TRecordBuffer buffer = GetStateBuffer();
    if (buffer != nullptr) {
      Cursor_->CloneCurrentRecord(buffer);
      std::memcpy(OldValueBuffer(), buffer, RecordSize_);
    }
  } else if (Cursor_ != nullptr) {
    Cursor_->ClearRecord(OldValueBuffer());
  }
  TDataSet::DoOnNewRecord();
}

void TORVANEDataSet::InternalEdit() {
  if (Cursor_ == nullptr) return;
  const TRecordBuffer buffer = ActiveBuffer();
  const std::uint16_t status = Cursor_->StartEdit(buffer);
  // Taken after StartEdit has had the buffer and before any field is changed. The status is
  // checked only afterwards, so the old values match the buffer even when the edit is refused.
  std::memcpy(OldValueBuffer(), buffer, RecordSize_);
  Cursor_->CheckResult(status);
}

void TORVANEDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (Cursor_ == nullptr) return;
  const TRecordBuffer buffer = ActiveBuffer();
  if (State() == TDataSetState::dsEdit) {
    Cursor_->ModifyRecord(buffer);
  } else {
    // In any state but dsEdit the buffer is a new record and is appended.
    Cursor_->AppendRecord(buffer, {.Reposition = true});
  }
}

void TORVANEDataSet::InternalCancel() {
  if (Cursor_ == nullptr) return;
  // Only an edit was started on the cursor; an insert exists just in the buffer, so there is
  // nothing for the cursor to cancel.
  if (State() == TDataSetState::dsEdit) Cursor_->CancelRecord();
  const TRecordBuffer buffer = GetStateBuffer();
  if (buffer != nullptr && IsEditState(State())) DropBufferBlobs(buffer);
}

void TORVANEDataSet::InternalDelete() {
  if (Cursor_ == nullptr) return;
  // Ends an edit still under way, with its open BLOBs, before the record goes. In browse state
  // this does nothing to the cursor or the buffer.
  InternalCancel();
  FreeFieldBuffers();
  Cursor_->DeleteRecord(ActiveBuffer(), true);
}

}  // namespace orvane
