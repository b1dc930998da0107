// TORVANEDataSet: the current index, key buffers filled from values, key
// search and ranges over the cursor (contract in engine_dataset.h).
#include <exception>
#include <functional>

#include "dbengine/core/database_error.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/sql/field.h"
#include "dbengine/tables/edit_cursor.h"

namespace orvane {
namespace {

// Drives the cursor's index, key search and ranges from five key buffers. Buffer 0 holds the
// search key, 1 and 2 the low and high bounds being asked for, and 3 and 4 the bounds last given
// to the cursor. Values are written through the key fields inside EditKeyBuffer, which points
// field writes at the chosen buffer, and are turned into index keys only when a search or range is
// carried out. Comparing 1 with 3 and 2 with 4 lets ApplyCursorRange skip a range that is already
// in force.
bool SameKeys(const TDataSetKeyBuffer& A, const TDataSetKeyBuffer& B) {
  return A.Modified == B.Modified && A.FieldCount == B.FieldCount && A.Record == B.Record;
}

}  // namespace

// Index counts from 0 within the current index's key fields. A key column without a field object
// raises an error.
TField& TORVANEDataSet::KeyFieldAt(int Index) {
  if (Index < 0 || Index >= KeyFieldCount()) DatabaseError(kFieldIndexOutOfRange);
  const std::int16_t number = KeyFieldNumbers_[static_cast<std::size_t>(Index)];
  if (TField* field = FieldByNumber(number)) return *field;
  std::string name;
  // The name is worked out only for the error text; these two numbers are not looked for among the
  // field definitions.
  if (number == -1) {
    name = "RecordID";
  } else if (number == -2) {
    name = "RecordHash";
  } else {
    for (int i = 0; i < TDataSet::FieldDefs().Count(); ++i) {
      if (TDataSet::FieldDefs()[i].FieldNo() == number) name = TDataSet::FieldDefs()[i].Name();
    }
  }
  DatabaseErrorFmt(kNoIndexFieldAccess, name);
}

void TORVANEDataSet::SetIndexFieldValue(int Index, const TField& Field) {
  KeyFieldAt(Index).SetAsVariant(Field.AsVariant());
}

void TORVANEDataSet::ChangeIndex(std::string_view Name) {
  // The range is made of keys of the old index, so it goes before the index changes.
  DropCursorRange();
  UpdateCursorPos();
  if (Cursor_ == nullptr) return;
  if (Name.empty()) {
    Cursor_->SelectIndex(0);
  } else {
    Cursor_->SetIndexName(Name);
  }
  // These numbers describe the old index; LoadIndexInfo at the end follows the new one.
  KeyFieldNumbers_.clear();
  // Bookmarks are as long as the index key and lie inside every record buffer. All buffers are
  // therefore released before the layout is computed again: if the key grew from 12 to 40 bytes, a
  // buffer kept from before would be 28 bytes short.
  SetBufListSize(0);
  SetBookmarkSize(Cursor_->GetKeyLength());
  Layout_.Compute(RecordSize_, CalcFieldsSize(), BookmarkSize());
  if (OldBuffer_ != nullptr) TRecordBufferLayout::Free(OldBuffer_);
  if (FilterScratch_ != nullptr) TRecordBufferLayout::Free(FilterScratch_);
  try {
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // Without record buffers the dataset can't stay open, so it is closed before the error goes
    // on.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    throw;
  }
  LoadIndexInfo();
}

// Runs Body with the dataset in dsSetKey and field writes going to buffer Index, which starts out
// cleared. State and current buffer are restored on both ways out; the former contents of the key
// buffer are not.
void TORVANEDataSet::EditKeyBuffer(int Index, const std::function<void(TDataSetKeyBuffer&)>& Body) {
  const TDataSetState previous = SetTempState(TDataSetState::dsSetKey);
  const int previousBuffer = CurrentKeyBuffer_;
  const auto restore = [&] {
    CurrentKeyBuffer_ = previousBuffer;
    RestoreState(previous);
  };
  try {
    CurrentKeyBuffer_ = Index;
    ClearKeyBuffer(Index);
    Body(KeyBufferAt(Index));
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Values go to the leading key fields in order. With three key fields, two values set the first
// two and FieldCount becomes 2; a fourth value would raise in KeyFieldAt.
void TORVANEDataSet::FillKeyBuffer(int Index, const std::vector<TVariant>& Values) {
  if (KeyFieldCount() == 0) DatabaseError(kNoIndexFields);
  EditKeyBuffer(Index, [&](TDataSetKeyBuffer& Key) {
    for (std::size_t i = 0; i < Values.size(); ++i) KeyFieldAt(static_cast<int>(i)).SetAsVariant(Values[i]);
    Key.FieldCount = static_cast<std::int32_t>(Values.size());
    Key.Modified = Modified();
  });
}

// Only a missing current record turns into false. Other errors go on to the caller.
bool TORVANEDataSet::ResyncOnCursorRecord() {
  try {
    Resync(rmExact | rmCenter);
  } catch (const EORVANEEngineError& e) {
    if (e.ErrorCode() != ORVANE_NOCURRREC) throw;
    return false;
  }
  return true;
}

bool TORVANEDataSet::GotoCursorKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (Cursor_ == nullptr) return false;
  const TDataSetKeyBuffer& key = KeyBufferAt(0);
  std::vector<std::uint8_t> bytes(Cursor_->GetKeyLength(), 0);
  Cursor_->BuildKey(key.Record.data(), bytes.data());
  // FieldCount limits the comparison to the key fields that were filled.
  if (!Cursor_->FindKey(true, bytes.data(), nullptr, 0, false, key.FieldCount)) return false;
  if (!ResyncOnCursorRecord()) return false;
  ClearEdgeFlags();
  DoAfterScroll();
  return true;
}

// Returns true only if the cursor was given a range, so callers can tell whether the view changed.
bool TORVANEDataSet::ApplyCursorRange() {
  if (Cursor_ == nullptr) return false;
  if (SameKeys(KeyBufferAt(1), KeyBufferAt(3)) && SameKeys(KeyBufferAt(2), KeyBufferAt(4))) return false;
  std::vector<std::uint8_t> start(Cursor_->GetKeyLength(), 0);
  std::vector<std::uint8_t> end(Cursor_->GetKeyLength(), 0);
  const TDataSetKeyBuffer& low = KeyBufferAt(1);
  const TDataSetKeyBuffer& high = KeyBufferAt(2);
  if (low.Modified) Cursor_->BuildKey(low.Record.data(), start.data());
  if (high.Modified) Cursor_->BuildKey(high.Record.data(), end.data());
  // An unmodified buffer means an open side. With only the low bound set, the end key is passed as
  // nullptr.
  Cursor_->SetRange(true, low.Modified ? start.data() : nullptr, low.FieldCount,
                    high.Modified ? end.data() : nullptr, high.FieldCount);
  // Recorded after SetRange, so if that throws, the same bounds are not taken for applied at the
  // next call.
  KeyBufferAt(3) = low;
  KeyBufferAt(4) = high;
  return true;
}

bool TORVANEDataSet::DropCursorRange() {
  if (Cursor_ == nullptr || !Cursor_->RangeActive()) return false;
  Cursor_->ResetRange();
  // The record of applied bounds goes with the range; if it stayed, asking for the same bounds
  // again would be skipped as already in force.
  ClearKeyBuffer(3);
  ClearKeyBuffer(4);
  return true;
}

// Fills both bounds with the master's values but leaves applying them to ApplyCursorRange. With
// one master field holding 7, both bounds become 7 and the range covers just the records whose
// first key field is 7.
void TORVANEDataSet::SetMasterRange(const std::vector<TField*>& MasterFields) {
  EditKeyBuffer(1, [&](TDataSetKeyBuffer& Key) {
    // Set explicitly so that the buffer counts as a bound whatever the values are, null ones
    // included.
    Key.Modified = true;
    for (std::size_t i = 0; i < MasterFields.size(); ++i) {
      SetIndexFieldValue(static_cast<int>(i), *MasterFields[i]);
    }
    Key.FieldCount = static_cast<std::int32_t>(MasterFields.size());
    KeyBufferAt(2) = Key;
  });
}

}  // namespace orvane
