// The record view of the engine's record events (contract in record_view.h).
#include "dbengine/sql/record_view.h"

#include <algorithm>

#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/field_type_mapping.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

// ---- the one-record dataset ---------------------------------------------------------------------

TORVANERecordDataSet::TORVANERecordDataSet(TComponent* Owner) : TORVANEBaseDataSet(Owner) {}

// Closes while this class's overrides can still be reached; in the base destructor a virtual call
// would no longer arrive at InternalClose here.
TORVANERecordDataSet::~TORVANERecordDataSet() { CloseForDestroy(); }

void TORVANERecordDataSet::SetSource(TEditCursor* Cursor, bool Physical) {
  // Letting go with nullptr skips the check, so it also works on an open dataset; from then on
  // IsCursorOpen is false and field reads give NULL.
  if (Cursor != nullptr) CheckInactive();
  Cursor_ = Cursor;
  Physical_ = Physical;
}

void TORVANERecordDataSet::SetRecord(std::int64_t RecordNo, std::uint8_t* OldRecord,
                                     std::uint8_t* Record) {
  RecordNo_ = RecordNo;
  OldRecord_ = OldRecord;
  Record_ = Record;
}

// Compares against the table and record size noted by InternalOpen, not just the cursor pointer:
// the same cursor may meanwhile stand on another table or have another record size, and the bound
// fields would then not match its buffers.
bool TORVANERecordDataSet::ShowsTableOf(const TEditCursor* Cursor) const {
  return Active() && Cursor == Cursor_ && Cursor->GetTable() == OpenTable_ &&
         Cursor->GetRecordSize() == OpenRecordSize_;
}

void TORVANERecordDataSet::InternalOpen() {
  // Leaves Opened_ false, so IsCursorOpen keeps answering false.
  if (Cursor_ == nullptr) return;
  FieldDefs().SetUpdated(false);
  InitFieldDefs();
  const TCurrentIndexBlock& index = Cursor_->CurrentIndex();
  KeyFieldNumbers_.clear();
  // In physical order the key fields are taken from index definition 0 instead of the current
  // index. Only the first FieldCount entries of FieldNumbers are used: a count of 2 over 3, 1, ...
  // makes fields 3 and 1 the ones GetIsIndexField accepts.
  if (Cursor_->IsPhysicalOrder()) {
    const TIndexDescriptor& primary = Cursor_->GetIndexDef(0);
    KeyFieldNumbers_.assign(primary.FieldNumbers.begin(), primary.FieldNumbers.begin() + primary.FieldCount);
  } else {
    KeyFieldNumbers_.assign(index.FieldNumbers.begin(), index.FieldNumbers.begin() + index.FieldCount);
  }
  if (DefaultFields()) CreateFields();
  BindFields(true);
  OpenTable_ = Cursor_->GetTable();
  OpenRecordSize_ = Cursor_->GetRecordSize();
  // Starts before the record, so the first gmNext lands on it.
  Position_ = 0;
  Opened_ = true;
}

// Fields are unbound before the default ones are destroyed. Cursor_ stays set; clearing Opened_ is
// what makes IsCursorOpen false, and clearing OpenTable_ drops the note of the table shown.
void TORVANERecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  KeyFieldNumbers_.clear();
  OpenTable_ = nullptr;
  Opened_ = false;
}

void TORVANERecordDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  if (Cursor_ == nullptr) return;
  const int count = Physical_ ? Cursor_->GetTable()->GetFieldCount() : Cursor_->GetFieldCount();
  FieldDefs().Filling = true;
  try {
    // Field numbers are 1-based, both for the table's own fields and for the cursor's.
    for (int i = 1; i <= count; ++i) {
      const TFieldDescriptor& def = Physical_ ? Cursor_->GetPhysicalFieldDef(i) : Cursor_->GetFieldDef(i);
      AddDecodedFieldDef(DecodeFieldDescriptor(def));
    }
  } catch (...) {
    // Reset on a failure too, or the definitions would stay marked as being filled after the
    // exception has left.
    FieldDefs().Filling = false;
    throw;
  }
  FieldDefs().Filling = false;
}

void TORVANERecordDataSet::InternalHandleException() { HandleApplicationException(); }

std::size_t TORVANERecordDataSet::GetRecordSize() {
  return Cursor_ != nullptr ? Cursor_->GetRecordSize() : 0;
}

// Only moves Position_ and reports where it stands; Buffer is left alone because the fields read
// the record buffers directly. From 0, gmNext gives 1 and grOK, and another gives 2 and grEOF.
TGetResult TORVANERecordDataSet::GetRecord(TRecordBuffer /*Buffer*/, TGetMode GetMode, bool /*DoCheck*/) {
  if (Cursor_ == nullptr) return TGetResult::grError;
  switch (GetMode) {
    case TGetMode::gmCurrent:
      break;
    case TGetMode::gmNext:
      ++Position_;
      break;
    case TGetMode::gmPrior:
      --Position_;
      break;
  }
  // Repeated moves past an end stay there: a further gmNext at 2 remains at 2, so a single gmPrior
  // is enough to return to the record.
  Position_ = std::clamp(Position_, 0, 2);
  if (Position_ < 1) return TGetResult::grBOF;
  if (Position_ > 1) return TGetResult::grEOF;
  return TGetResult::grOK;
}

TRecordBuffer TORVANERecordDataSet::GetStateBuffer() {
  // Every state except dsOldValue, browsing included, sees the record being written. Either buffer
  // may be null, which the callers check for.
  return State() == TDataSetState::dsOldValue ? OldRecord_ : Record_;
}

bool TORVANERecordDataSet::GetFieldData(TField& Field, void* Buffer) {
  return GetFieldData(Field.FieldNo(), Buffer);
}

bool TORVANERecordDataSet::GetFieldData(int FieldNo, void* Buffer) {
  const TRecordBuffer record = GetStateBuffer();
  if (record == nullptr || Cursor_ == nullptr || FieldNo < 1) return false;
  bool isNull = true;
  if (Physical_) {
    Cursor_->GetPhysicalField(FieldNo, record, isNull, Buffer);
  } else {
    Cursor_->GetField(FieldNo, record, isNull, Buffer);
  }
  return !isNull;
}

void TORVANERecordDataSet::SetFieldData(TField& Field, const void* Buffer) {
  const TDataSetState state = State();
  if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert &&
      state != TDataSetState::dsSetKey) {
    return;
  }
  const TRecordBuffer record = GetStateBuffer();
  if (Field.FieldNo() > 0 && Cursor_ != nullptr && record != nullptr) {
    // Validation comes before the write, so an exception from it leaves the record buffer as it
    // was.
    Field.Validate(Buffer);
    if (Physical_) {
      Cursor_->PutPhysicalField(Field.FieldNo(), record, false, Buffer);
    } else {
      Cursor_->PutField(Field.FieldNo(), record, false, false, Buffer);
    }
  }
  // Sent even when nothing was stored, as for a field without a positive field number.
  DataEvent(TDataEvent::deFieldChange, &Field);
}

void TORVANERecordDataSet::SetStateFieldValue(TDataSetState State, TField& Field, const TVariant& Value) {
  if (State == TDataSetState::dsOldValue) return;
  TORVANEBaseDataSet::SetStateFieldValue(State, Field, Value);
}

bool TORVANERecordDataSet::GetIsIndexField(const TField& Field) const {
  return Field.FieldNo() > 0 &&
         std::find(KeyFieldNumbers_.begin(), KeyFieldNumbers_.end(), Field.FieldNo()) !=
             KeyFieldNumbers_.end();
}

std::uint32_t TORVANERecordDataSet::TextLocale() const {
  return Cursor_ != nullptr ? Cursor_->GetLocaleID() : TDataSet::TextLocale();
}

// ---- the record view ----------------------------------------------------------------------------

TORVANERecord::TORVANERecord() : DataSet_(std::make_unique<TORVANERecordDataSet>()) {}

TORVANERecord::~TORVANERecord() {
  // The cursor is closing: the dataset goes without reading it again.
  DataSet_->SetRecord(0, nullptr, nullptr);
  // With both buffers null, GetFieldData returns before it reaches the cursor, so a field read
  // during the close yields NULL.
  DataSet_.reset();
}

void TORVANERecord::Bind(TEditCursor* Cursor, std::int64_t RecordNo, bool Physical,
                         std::uint8_t* OldRecord, std::uint8_t* Record) {
  TORVANERecordDataSet& data = *DataSet_;
  // Decided before anything changes. Switching between physical and cursor fields counts as
  // another table here, since the field definitions come from a different list.
  const bool sameTable = data.ShowsTableOf(Cursor) && data.PhysicalFields() == Physical;
  // SetSource below accepts a new cursor only on a closed dataset.
  if (!sameTable && data.Active()) data.Close();
  // The new buffers go in before Refresh or Open, so whatever those read already comes from this
  // record and not from the buffers of the previous event.
  data.SetRecord(RecordNo, OldRecord, Record);
  if (sameTable) {
    data.Refresh();
  } else {
    data.SetSource(Cursor, Physical);
    data.Open();
  }
}

void TORVANERecord::Edit() { DataSet_->Edit(); }

void TORVANERecord::Finish() {
  // Nothing is left to do when the edit has already been posted or cancelled, or was never begun.
  if (!IsEditing()) return;
  if (DataSet_->Modified()) {
    DataSet_->Post();
  } else {
    DataSet_->Cancel();
  }
}

bool TORVANERecord::IsEditing() const { return DataSet_->State() == TDataSetState::dsEdit; }

}  // namespace orvane
