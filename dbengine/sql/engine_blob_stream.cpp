/*
 * Passes stream calls on to the dataset's edit cursor, together with the field number and the
 * record buffer fetched at construction. The constructor opens the BLOB; later calls ask for the
 * cursor again through OpenCursor, and without one they do nothing and give 0. Position_ is kept
 * here and handed to the cursor with every read, write or cut. Modified_ collects changes for the
 * destructor, which uses it to decide about the handle and the change event.
 */
#include "dbengine/sql/engine_blob_stream.h"

#include <algorithm>
#include <limits>

#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/tables/edit_cursor.h"

namespace orvane {
namespace {

// Runs first in the constructor's initialiser list; its check of the dataset's class is what makes
// the static_cast of the next member valid.
TBlobField& BlobFieldOf(TField& Field) {
  auto* blob = dynamic_cast<TBlobField*>(&Field);
  if (blob == nullptr || dynamic_cast<TORVANEBaseDataSet*>(Field.DataSet()) == nullptr) {
    DatabaseError(kInvalidBlobStream);
  }
  return *blob;
}

// In these states the field's modified flag is not taken as a sign that a handle is already open,
// so the stream opens and closes its own.
bool ShowsOtherRecord(TDataSetState State) {
  return State == TDataSetState::dsFilter || State == TDataSetState::dsOldValue;
}

}  // namespace

TORVANEBlobStream::TORVANEBlobStream(TField& Field, TBlobStreamMode Mode)
    : Field_(&BlobFieldOf(Field)),
      DataSet_(static_cast<TORVANEBaseDataSet*>(Field.DataSet())),
      FieldNo_(Field.FieldNo()),
      Physical_(DataSet_->PhysicalFields()) {
  Buffer_ = DataSet_->StateBuffer();
  if (Buffer_ == nullptr) return;
  const TDataSetState state = DataSet_->State();
  if (ShowsOtherRecord(state) || !Field_->Modified()) {
    if (Mode != TBlobStreamMode::bmRead) {
      if (Field_->ReadOnly()) DatabaseErrorFmt(kFieldReadOnly, Field_->DisplayName());
      if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert &&
          state != TDataSetState::dsSetKey) {
        // The record view of the trigger events reads where it can't write.
        if (dynamic_cast<TORVANEDataSet*>(DataSet_) != nullptr) DatabaseError(kTableNotEditing);
        // Changing Mode itself also keeps the truncation at the end from running.
        Mode = TBlobStreamMode::bmRead;
      }
    }
    if (TEditCursor* cursor = DataSet_->Cursor()) {
      cursor->OpenBlob(FieldNo_, Buffer_, Mode == TBlobStreamMode::bmRead ? kBlobModeRead : kBlobModeWrite,
                       Physical_, false);
    }
  }
  Opened_ = true;
  // Opened_ has to be set first, or Truncate would get no cursor. The position is still 0, so the
  // whole value goes.
  if (Mode == TBlobStreamMode::bmWrite) Truncate();
}

TORVANEBlobStream::~TORVANEBlobStream() {
  if (!Opened_) return;
  // Has to precede the test below, which keeps the handle open for a modified field.
  if (Modified_) Field_->SetModified(true);
  TEditCursor* cursor = DataSet_->Cursor();
  if (cursor != nullptr && (ShowsOtherRecord(DataSet_->State()) || !Field_->Modified())) {
    try {
      cursor->FreeBlob(FieldNo_, Buffer_, Physical_);
    } catch (...) {
      DataSet_->HandleException();
    }
  }
  if (Modified_) {
    try {
      DataSet_->DataEvent(TDataEvent::deFieldChange, Field_);
    } catch (...) {
      DataSet_->HandleException();
    }
  }
}

TEditCursor* TORVANEBlobStream::OpenCursor() const {
  return Opened_ ? DataSet_->Cursor() : nullptr;
}

void TORVANEBlobStream::CheckPosition(std::int64_t Position) const {
  if (Position < 0 || Position > static_cast<std::int64_t>(kMaxBlobValueSize)) {
    // Callers make sure there is a cursor before they check a position.
    DataSet_->Cursor()->RaiseError(ORVANE_INVALIDBLOBOFFSET, Field_->FieldName());
  }
}

std::size_t TORVANEBlobStream::Read(void* Buffer, std::size_t Count) {
  TEditCursor* cursor = OpenCursor();
  if (cursor == nullptr) return 0;
  CheckPosition(Position_);
  // Limited before the cast, so a huge Count can't wrap round in 32 bits.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(Count, kMaxBlobValueSize));
  const std::uint32_t read =
      cursor->GetBlob(FieldNo_, Buffer_, static_cast<std::uint32_t>(Position_), Buffer, count, Physical_);
  Position_ += read;
  return read;
}

std::size_t TORVANEBlobStream::Write(const void* Buffer, std::size_t Count) {
  TEditCursor* cursor = OpenCursor();
  if (cursor == nullptr) return 0;
  CheckPosition(Position_);
  // Checks the end before anything is stored. Capping Count at one above the limit keeps the sum
  // from overflowing, yet still pushes every oversized write past the limit.
  CheckPosition(Position_ + static_cast<std::int64_t>(std::min<std::size_t>(Count, kMaxBlobValueSize + 1)));
  cursor->PutBlob(FieldNo_, Buffer_, static_cast<std::uint32_t>(Position_), Buffer,
                  static_cast<std::uint32_t>(Count), Physical_);
  Position_ += static_cast<std::int64_t>(Count);
  Modified_ = true;
  return Count;
}

std::int64_t TORVANEBlobStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case TSeekOrigin::soBeginning: Position_ = Offset; break;
    case TSeekOrigin::soCurrent: Position_ += Offset; break;
    // With 10 bytes stored, an offset of -4 gives position 6.
    case TSeekOrigin::soEnd: Position_ = GetBlobSize() + Offset; break;
  }
  return Position_;
}

void TORVANEBlobStream::SetSize(std::int64_t NewSize) {
  TEditCursor* cursor = OpenCursor();
  if (cursor == nullptr) return;
  CheckPosition(NewSize);
  const std::int64_t size = GetBlobSize();
  if (NewSize == size) return;
  if (NewSize > size) {
    // Writing no bytes at offset NewSize makes the value grow. Position_ stays put whether the
    // value grows or shrinks.
    cursor->PutBlob(FieldNo_, Buffer_, static_cast<std::uint32_t>(NewSize), nullptr, 0, Physical_);
  } else {
    cursor->TruncateBlob(FieldNo_, Buffer_, static_cast<std::uint32_t>(NewSize), Physical_);
  }
  Modified_ = true;
}

void TORVANEBlobStream::Truncate() {
  TEditCursor* cursor = OpenCursor();
  if (cursor == nullptr) return;
  CheckPosition(Position_);
  cursor->TruncateBlob(FieldNo_, Buffer_, static_cast<std::uint32_t>(Position_), Physical_);
  // Set even when nothing lay beyond the position, whereas SetSize returns early if the size is
  // unchanged.
  Modified_ = true;
}

std::int64_t TORVANEBlobStream::GetBlobSize() {
  TEditCursor* cursor = OpenCursor();
  if (cursor == nullptr) return 0;
  return cursor->GetBlobSize(FieldNo_, Buffer_, Physical_);
}

}  // namespace orvane
