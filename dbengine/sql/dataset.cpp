// TDataSet: life, fields, data events and controls (contract in dataset.h).
#include "dbengine/sql/dataset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/core/collation_tables.h"
#include "dbengine/sql/data_link.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane {
namespace {

bool IsEditState(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

// Whether a field of type Field may stand for a definition of type Def.
bool CompatibleTypes(TFieldType Field, TFieldType Def) {
  // Settles types outside the families below, which match only themselves.
  if (Field == Def) return true;
  const auto family = [](TFieldType Type) {
    switch (Type) {
      case TFieldType::ftInteger: case TFieldType::ftAutoInc: return 1;
      case TFieldType::ftString: case TFieldType::ftFixedChar: case TFieldType::ftGuid: return 2;
      case TFieldType::ftMemo: case TFieldType::ftFmtMemo: case TFieldType::ftOraClob: return 3;
      case TFieldType::ftBlob: case TFieldType::ftTypedBinary: case TFieldType::ftOraBlob:
      case TFieldType::ftParadoxOle: case TFieldType::ftDBaseOle: return 4;
      default: return 0;
    }
  };
  // Family 0 means no family, so two different unlisted types do not fit each other. A memo field
  // fits an ftOraClob definition (3 and 3), but an integer field does not fit a string one (1 and
  // 2).
  return family(Field) != 0 && family(Field) == family(Def);
}

// Calls Visit with each definition that gets a default field (the visible ones), in order.
template <typename TVisit>
void ForEachDefaultFieldDef(const TFieldDefs& Defs, TVisit&& Visit) {
  for (int i = 0; i < Defs.Count(); ++i) {
    const TFieldDef& def = Defs.Items(i);
    if ((def.Attributes() & faHiddenCol) == 0) Visit(def);
  }
}

}  // namespace

// Splits at semicolons, trims spaces only and drops empty parts: "A; B;;C" gives A, B and C.
std::vector<std::string> SplitFieldNames(std::string_view Names) {
  std::vector<std::string> list;
  std::size_t start = 0;
  // start may equal the size after a closing semicolon; that last part is empty and dropped, and
  // start then passes the size and ends the loop.
  while (start <= Names.size()) {
    std::size_t end = Names.find(';', start);
    if (end == std::string_view::npos) end = Names.size();
    std::string_view name = Names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) list.emplace_back(name);
    start = end + 1;
  }
  return list;
}

TDataSet::TDataSet(TComponent* Owner)
    : TComponent(Owner), FieldDefs_(std::make_unique<TFieldDefs>(this)) {
  FieldDefs_->OnChanged = [this] { DefChanged(); };
}

TDataSet::~TDataSet() {
  // Descendants closed the dataset in their destructors (CloseForDestroy):
  // nothing virtual may run here.
  BeginDestroy();
  DestroyFields();
  // Freed only after DestroyFields has taken them out of Fields_, so the loop below meets no dead
  // field.
  OwnedFields_.clear();
  for (TField* field : Fields_) field->DetachDataSet();
  Fields_.Clear();
  DataSources_.clear();
}

// To be called from a descendant's destructor, while its overrides can still run. Errors are
// swallowed, because none may leave a destructor.
void TDataSet::CloseForDestroy() {
  BeginDestroy();
  try {
    if (Active()) {
      // The other branch serves a dataset whose cursor is open although it never became active; it
      // closes the cursor without events.
      SetActive(false);
    } else if (InternalOpenComplete_ || IsCursorOpen()) {
      CloseCursor();
    }
  } catch (...) {
  }
  // The base destructor does not free these buffers, so it has to happen here.
  FreeKeptRing();
}

// ---- life --------------------------------------------------------------------------------------

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(kDataSetOpen);
}

void TDataSet::SetActive(bool Value) {
  // While the component is loading, the wish is only noted; Loaded carries it out.
  if (Loading()) {
    StreamedActive_ = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) {
    Fire(BeforeOpen);
    try {
      OpenCursor(false);
    } catch (...) {
      // Set directly and not through SetState, so a failed opening announces no state change.
      State_ = TDataSetState::dsInactive;
      try {
        // An error while cleaning up is dropped, so that the caller gets the error of the opening
        // itself.
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    // Comes after the cursor is open and the first records are read, so that whoever reacts to the
    // state finds them.
    SetState(TDataSetState::dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!Destroying()) DoBeforeClose();
    // Announced before CloseCursor, so listeners hear of the closing while the buffers still
    // exist.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    if (!Destroying()) Fire(AfterClose);
  }
}

void TDataSet::Loaded() {
  if (StreamedActive_) {
    // Cleared before opening, so that a second call does not open the dataset again.
    StreamedActive_ = false;
    SetActive(true);
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    InternalInitFieldDefs();
  } else {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  // Has to be read before InternalOpen, which may fill the list. An empty list means that the
  // fields come from the definitions.
  DefaultFields_ = Fields_.Count() == 0;
  InternalOpen();
  // UpdateBufferCount returns at once without this flag, and there would be no buffers to read
  // into.
  InternalOpenComplete_ = true;
  if (DefaultFields_) NoteKeptFields();
  ClearBuffers();
  UpdateBufferCount();
  GetNextRecords();
  Bof_ = true;
  // Bof and Eof are both true for an empty dataset.
  Eof_ = RecordCount_ == 0;
}

void TDataSet::CloseCursor() {
  if (InternalOpenComplete_ || IsCursorOpen()) {
    // Cleared first, so that calls of UpdateBufferCount during the closing do nothing.
    InternalOpenComplete_ = false;
    KeepRing();
    // With 0 here the next opening always sets up its buffers, as the count wanted is at least 1.
    BufferCount_ = 0;
    ClearBuffers();
    InternalClose();
  }
}

void TDataSet::DoBeforeClose() {
  // Unposted changes are cancelled, not saved, when the dataset closes.
  if (IsEditState(State_) || State_ == TDataSetState::dsSetKey) Cancel();
  Fire(BeforeClose);
}

void TDataSet::InternalHandleException() { HandleApplicationException(); }

// Each real change of state resets Modified_ and tells the data sources; setting the same state
// again does neither.
void TDataSet::SetState(TDataSetState Value) {
  if (Value == State_) return;
  State_ = Value;
  Modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

// Changes the state silently and leaves Modified_ alone. The caller must hand the returned state
// to RestoreState.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState previous = State_;
  State_ = Value;
  return previous;
}

void TDataSet::RestoreState(TDataSetState Value) { State_ = Value; }

// ---- fields ------------------------------------------------------------------------------------

void TDataSet::AddField(TField* Field) {
  CheckInactive();
  Fields_.Add(Field);
  DataEvent(TDataEvent::deLayoutChange);
}

void TDataSet::RemoveField(TField* Field) {
  Fields_.Remove(Field);
  if (!Destroying()) DataEvent(TDataEvent::deLayoutChange);
}

void TDataSet::GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const {
  List.clear();
  for (const std::string& name : SplitFieldNames(FieldNames)) List.push_back(&FieldByName(name));
}

// One name gives the plain value; several names, or none, give an array in the order of the names.
TVariant TDataSet::FieldValues(std::string_view FieldNames) const {
  std::vector<TField*> fields;
  GetFieldList(fields, FieldNames);
  if (fields.size() == 1) return fields[0]->AsVariant();
  std::vector<TVariant> values;
  values.reserve(fields.size());
  for (TField* field : fields) values.push_back(field->AsVariant());
  return TVariant(std::move(values));
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    try {
      // Opens the cursor only to learn the definitions and closes it again, after an error too.
      // The definitions are marked as updated only when that succeeded.
      OpenCursor(true);
    } catch (...) {
      CloseCursor();
      throw;
    }
    CloseCursor();
  }
  FieldDefs_->SetUpdated(true);
}

TField* TDataSet::CreateDefaultField(const TFieldDef& Def) {
  std::unique_ptr<TField> field = NewFieldOfType(Def.DataType(), nullptr);
  if (field == nullptr) DatabaseErrorFmt(kUnknownFieldType, Def.Name());
  TField* raw = field.get();
  // Owned by the list before it joins the dataset, so an exception in JoinDefaultField does not
  // lose it.
  OwnedFields_.push_back(std::move(field));
  JoinDefaultField(*raw, Def);
  return raw;
}

void TDataSet::JoinDefaultField(TField& Field, const TFieldDef& Def) {
  Field.SetFieldName(Def.Name());
  Field.SetSize(FieldTypeHasSize(Def.DataType()) ? Def.Size() : 0);
  Field.SetRequired(Def.Required());
  Field.SetReadOnly((Def.Attributes() & faReadonly) != 0);
  // Comes last, so the field joins with its name, size and flags already set.
  Field.SetDataSet(this);
}

// Compares kept fields and visible definitions by position: same number, same types, and no field
// in use by a dataset. With two kept fields and three definitions the third finds no partner; with
// one definition the final count differs.
bool TDataSet::KeptFieldsFit() const {
  std::size_t kept = 0;
  bool fit = true;
  ForEachDefaultFieldDef(*FieldDefs_, [&](const TFieldDef& Def) {
    fit = fit && kept < OwnedFields_.size() && OwnedFields_[kept]->DataType() == Def.DataType() &&
          OwnedFields_[kept]->DataSet() == nullptr;
    ++kept;
  });
  return fit && kept == OwnedFields_.size();
}

// The stricter test, which allows joining the fields again without resetting them. Event handlers,
// a component name, or a change count other than the one noted by NoteKeptFields all rule it out.
bool TDataSet::KeptFieldsUnchanged() const {
  if (!KeptFieldsKnown_ || FieldDefs_->ChangeCount() != KeptFieldsDefChanges_) return false;
  std::uint64_t changes = 0;
  for (const std::unique_ptr<TField>& field : OwnedFields_) {
    if (field->DataSet() != nullptr || field->HasEventHandlers() || !field->Name().empty()) return false;
    changes += field->SettingsChanges();
  }
  return changes == KeptFieldsChanges_;
}

void TDataSet::NoteKeptFields() {
  // No code of the application's ran since CreateFields: the data sources
  // pass no events on while the dataset opens.
  KeptFieldsKnown_ = true;
  KeptFieldsChanges_ = 0;
  for (const std::unique_ptr<TField>& field : OwnedFields_) KeptFieldsChanges_ += field->SettingsChanges();
  KeptFieldsDefChanges_ = FieldDefs_->ChangeCount();
}

// Takes the cheapest of three ways: join untouched fields as they are, reset fields of fitting
// types and join them, or drop the old fields and create new ones.
void TDataSet::CreateFields() {
  const bool unchanged = !OwnedFields_.empty() && KeptFieldsUnchanged();
  // Cleared only after the test above has read it. DoInternalOpen notes the fields again once
  // InternalOpen has succeeded, so a failed opening leaves no stale note.
  KeptFieldsKnown_ = false;
  KeptFieldsJoined_ = false;
  if (unchanged) {
    for (const std::unique_ptr<TField>& field : OwnedFields_) {
      // What RestoreDefaults would change: the last open's settings and a
      // BLOB field's modified mark.
      field->ClearOpenSettings();
      field->FreeBuffers();
      // As SetDataSet(this) joins it.
      field->AttachDataSet(*this);
      Fields_.Add(field.get());
      // The field went into Fields_ directly and not through AddField, so the event is raised
      // here.
      DataEvent(TDataEvent::deLayoutChange);
    }
    // Tells the next BindFields that the definitions in KeptFieldDefs_ still hold.
    KeptFieldsJoined_ = true;
    return;
  }
  if (!OwnedFields_.empty() && KeptFieldsFit()) {
    std::size_t kept = 0;
    ForEachDefaultFieldDef(*FieldDefs_, [&](const TFieldDef& Def) {
      // Indexed without a check, because KeptFieldsFit has just shown that the counts agree.
      TField& field = *OwnedFields_[kept++];
      field.RestoreDefaults();
      JoinDefaultField(field, Def);
    });
    return;
  }
  OwnedFields_.clear();
  ForEachDefaultFieldDef(*FieldDefs_, [&](const TFieldDef& Def) { CreateDefaultField(Def); });
}

void TDataSet::DestroyFields() {
  // The usual list, the default fields alone and joined in their order, empties at once.
  const bool alone = std::equal(Fields_.begin(), Fields_.end(), OwnedFields_.begin(), OwnedFields_.end(),
                                [this](const TField* Listed, const std::unique_ptr<TField>& Owned) {
                                  return Listed == Owned.get() && Owned->DataSet() == this;
                                });
  // Detaches the fields but does not free them: they stay in OwnedFields_, where the next
  // CreateFields may use them again.
  if (alone) {
    Fields_.Clear();
    for (std::unique_ptr<TField>& field : OwnedFields_) field->DetachDataSet();
    return;
  }
  for (std::unique_ptr<TField>& field : OwnedFields_) {
    // A field that has left this dataset is not touched, and fields that the dataset does not own
    // stay listed.
    if (field->DataSet() != this) continue;
    Fields_.Remove(field.get());
    field->DetachDataSet();
  }
}

void TDataSet::BindFields(bool Binding) {
  CalcFieldsSize_ = 0;
  // Good for one call only; any later binding looks the definitions up again.
  const bool rejoined = std::exchange(KeptFieldsJoined_, false);
  if (!Binding) {
    for (TField* field : Fields_) field->Bind(0, 0);
    return;
  }
  if (rejoined) {
    // Data fields whose names find the definitions they found last: neither
    // changed since, nor did the list.
    for (std::size_t i = 0; i < OwnedFields_.size(); ++i) OwnedFields_[i]->Bind(KeptFieldDefs_[i]->FieldNo(), 0);
    return;
  }
  // The definitions the default fields find, for a later open that only joins them again.
  if (DefaultFields_) KeptFieldDefs_.assign(static_cast<std::size_t>(Fields_.Count()), nullptr);
  std::size_t index = 0;
  for (TField* field : Fields_) {
    if (field->FieldKind() == TFieldKind::fkData) {
      const TFieldDef* def = FieldDefs_->FindItem(field->FieldName());
      if (def == nullptr) DatabaseErrorFmt(kFieldNotFound, field->FieldName());
      if (!CompatibleTypes(field->DataType(), def->DataType())) {
        DatabaseErrorFmt(kFieldTypeMismatch, field->FieldName(), FieldTypeName(def->DataType()),
                         FieldTypeName(field->DataType()));
      }
      // The definition's size wins over the one set on the field.
      if (FieldTypeHasSize(def->DataType())) field->SetSize(def->Size());
      field->Bind(def->FieldNo(), 0);
      // index counts every field, calculated ones too, so the entries line up with Fields_.
      if (DefaultFields_) KeptFieldDefs_[index] = def;
    } else {
      // Fields without a column lie one after another in the calculated area, each taking its data
      // size plus 1. Sizes of 4 and 8 give the offsets 0 and 5 and a CalcFieldsSize_ of 14.
      field->Bind(0, CalcFieldsSize_);
      CalcFieldsSize_ += 1 + field->DataSize();
    }
    ++index;
  }
}

void TDataSet::CalculateFields(TRecordBuffer /*Buffer*/) {
  for (TField* field : Fields_) {
    // Lookup fields are filled first, so that an OnCalcFields handler can already read them.
    if (field->FieldKind() != TFieldKind::fkLookup) continue;
    TDataSet* source = field->LookupDataSet();
    if (source == nullptr || !source->Active()) continue;
    const TVariant keys = FieldValues(field->KeyFields());
    bool missing = false;
    for (std::size_t i = 0; i < keys.ArrayCount(); ++i) missing = missing || keys.Item(i).IsClear();
    // One empty key value is enough to skip the lookup; the field then stays as GetCalcFields
    // cleared it.
    if (missing) continue;
    const TVariant value = source->Lookup(field->LookupKeyFields(), keys, field->LookupResultField());
    if (value.IsClear()) {
      field->Clear();
    } else {
      field->SetAsVariant(value);
    }
  }
  Fire(OnCalcFields);
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (CalcFieldsSize_ == 0 && !OnCalcFields) return;
  // During the call CalcBuffer_ stands for Buffer, and GetStateBuffer hands it to the fields. The
  // area is cleared first, so that no value of an earlier record shows through.
  InStateOf(TDataSetState::dsCalcFields, CalcBuffer_, Buffer, [&] {
    ClearCalcFields(Buffer);
    CalculateFields(Buffer);
  });
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : Fields_) {
    // Stops at the first empty field, moving the focus there before it raises. Read-only fields
    // and fields without a column are passed over.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData &&
        field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(kFieldRequired, field->DisplayName());
    }
  }
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : Fields_) field->FreeBuffers();
}

TVariant TDataSet::GetStateFieldValue(TDataSetState State, TField& Field) {
  TVariant value;
  TRecordBuffer unused = nullptr;
  // Only the state matters here, so a throwaway variable takes the place of the buffer to be
  // switched.
  InStateOf(State, unused, nullptr, [&] { value = Field.AsVariant(); });
  return value;
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField& Field, const TVariant& Value) {
  TRecordBuffer unused = nullptr;
  InStateOf(State, unused, nullptr, [&] { Field.SetAsVariant(Value); });
}

std::uint32_t TDataSet::TextLocale() const { return kLocaleUserDefault; }

std::uint16_t TDataSet::CodePage() const {
  const TLocaleInfo* info = FindLocaleInfo(TextLocale());
  return info != nullptr ? info->CodePage : 1252;
}

const TFormatSettings& TDataSet::FormatSettings() const { return DefaultFormatSettings(); }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& /*Field*/, TBlobStreamMode /*Mode*/) {
  // A null stream is a valid answer; GetBlobFieldData turns it into 0 bytes.
  return nullptr;
}

std::size_t TDataSet::GetBlobFieldData(int FieldNo, TBytes& Data) {
  TField* field = FieldByNumber(FieldNo);
  if (field == nullptr) return 0;
  std::unique_ptr<TStream> stream = CreateBlobStream(*field, TBlobStreamMode::bmRead);
  if (stream == nullptr) return 0;
  const auto size = static_cast<std::size_t>(stream->Size());
  // Data is replaced only from here on; the early returns of 0 leave it as it was.
  Data.resize(size);
  stream->ReadBuffer(Data.data(), size);
  return size;
}

// ---- links -------------------------------------------------------------------------------------

bool TDataSet::IsLinkedTo(TDataSource* DataSource) const {
  // Climbs from master to master through each dataset's own data source, until it meets this
  // dataset or the chain ends.
  while (DataSource != nullptr) {
    const TDataSet* dataSet = DataSource->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    DataSource = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                   std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  if (std::find(DataSources_.begin(), DataSources_.end(), DataSource) == DataSources_.end()) {
    DataSources_.push_back(DataSource);
  }
  // Runs for a source already listed as well, since its links may want another number of buffers.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  DataSources_.erase(std::remove(DataSources_.begin(), DataSources_.end(), DataSource),
                     DataSources_.end());
  if (!Destroying()) UpdateBufferCount();
}

void TDataSet::DisableControls() {
  // Calls nest, and only the outermost one notes the state that EnableControls compares with.
  if (DisableCount_ == 0) {
    DisableState_ = State_;
    PendingLayout_ = false;
  }
  ++DisableCount_;
}

void TDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored.
  if (DisableCount_ == 0) return;
  if (--DisableCount_ > 0) return;
  if (DisableState_ != State_) DataEvent(TDataEvent::deUpdateState);
  // Stands in for the events held back, and is sent only if the dataset was open at both ends. A
  // pending layout change takes the place of the plain data change.
  if (DisableState_ != TDataSetState::dsInactive && State_ != TDataSetState::dsInactive) {
    DataEvent(PendingLayout_ ? TDataEvent::deLayoutChange : TDataEvent::deDataSetChange);
  }
}

// A field change first marks the record, runs the field's handler and recalculates; after that
// come the hook and the data sources, which therefore see the new calculated values.
void TDataSet::DataEvent(TDataEvent Event, TField* Field, int Distance) {
  if (Event == TDataEvent::deFieldChange && Field != nullptr) {
    if (Field->FieldKind() == TFieldKind::fkData || Field->FieldKind() == TFieldKind::fkInternalCalc) {
      SetModified(true);
    }
    if (Field->OnChange) Field->OnChange(*Field);
    if (AutoCalcFields_ && IsEditState(State_) && Field->FieldKind() == TFieldKind::fkData &&
        (CalcFieldsSize_ > 0 || OnCalcFields)) {
      GetCalcFields(ActiveBuffer());
    }
  }
  DataEventHook(Event, Field);
  if (DisableCount_ > 0) {
    if (Event == TDataEvent::deLayoutChange) PendingLayout_ = true;
    // Closing gets through even while controls are disabled, because the links must not go on
    // using the buffers. DisableState_ then becomes inactive, so it is passed on once; if the
    // dataset is reopened meanwhile, EnableControls sends the state change but no data change.
    if (Event == TDataEvent::deUpdateState && State_ == TDataSetState::dsInactive &&
        DisableState_ != TDataSetState::dsInactive) {
      DisableState_ = TDataSetState::dsInactive;
      NotifyDataSources(Event, Field, Distance);
    }
    return;
  }
  if (!DataSources_.empty()) NotifyDataSources(Event, Field, Distance);
}

void TDataSet::NotifyDataSources(TDataEvent Event, TField* Field, int Distance) {
  if (DataSources_.empty()) return;
  // Works on a copy, since a source may add or remove sources while it handles the event. Each one
  // is looked up again before its call, as it may have left by then.
  const std::vector<TDataSource*> sources = DataSources_;
  for (TDataSource* source : sources) {
    if (std::find(DataSources_.begin(), DataSources_.end(), source) != DataSources_.end()) {
      source->DataEvent(Event, Field, Distance);
    }
  }
}

// Fits the buffers to the largest number any link asks for, and to at least 1.
void TDataSet::UpdateBufferCount() {
  if (!InternalOpenComplete_) return;
  int count = 1;
  for (TDataSource* source : DataSources_) {
    for (TDataLink* link : source->DataLinks()) count = std::max(count, link->BufferCount());
  }
  if (count == BufferCount_) return;
  if (count < BufferCount_ && RecordCount_ > count) {
    // Keep the current record: drop records before it first, then after it.
    const int excess = RecordCount_ - count;
    const int front = std::min(excess, ActiveRecord_);
    // With 10 records, 4 wanted and record 7 current, excess and front are 6, so record 7 ends up
    // at index 1. With record 2 current, front is 2 and it ends up at index 0. Rotating moves the
    // dropped buffers to the end instead of losing them.
    std::rotate(Buffers_.begin(), Buffers_.begin() + front, Buffers_.begin() + RecordCount_);
    ActiveRecord_ -= front;
    RecordCount_ = count;
    CursorPosChanged();
  }
  // The ring holds one buffer more than the number of records.
  SetBufListSize(count + 1);
  BufferCount_ = count;
  if (State_ == TDataSetState::dsBrowse && RecordCount_ > 0) {
    GetNextRecords();
    // When there are not enough records ahead, the remaining places are filled from those before.
    if (RecordCount_ < BufferCount_) GetPriorRecords();
  }
}

// Puts the buffers aside for the next opening instead of freeing them. While the dataset is being
// destroyed, or when the size is 0, they are freed at once.
void TDataSet::KeepRing() {
  if (Buffers_.empty()) return;
  const std::size_t bufferSize = Destroying() ? 0 : RecordBufferSize();
  if (bufferSize == 0) {
    SetBufListSize(0);
    return;
  }
  // Leaves KeptRing_ empty, so that the swap also empties Buffers_ and no older buffers are lost.
  FreeKeptRing();
  KeptRing_.swap(Buffers_);
  KeptRingBufferSize_ = bufferSize;
}

void TDataSet::FreeKeptRing() {
  while (!KeptRing_.empty()) {
    FreeRecordBuffer(KeptRing_.back());
    KeptRing_.pop_back();
  }
}

void TDataSet::SetBufListSize(int Count) {
  const auto size = static_cast<std::size_t>(std::max(Count, 0));
  if (Buffers_.empty() && !KeptRing_.empty()) {
    // Reused only when both number and buffer size agree. The buffers still carry old records,
    // hence the zeroing.
    if (KeptRing_.size() == size && KeptRingBufferSize_ == RecordBufferSize()) {
      Buffers_.swap(KeptRing_);
      for (TRecordBuffer buffer : Buffers_) std::memset(buffer, 0, KeptRingBufferSize_);
      return;
    }
    FreeKeptRing();
  }
  while (Buffers_.size() > size) {
    FreeRecordBuffer(Buffers_.back());
    Buffers_.pop_back();
  }
  while (Buffers_.size() < size) Buffers_.push_back(AllocRecordBuffer());
}

// An index outside the records is ignored. The old index comes back either way, so the caller can
// restore it.
int TDataSet::SetActiveRecordIndex(int Index) {
  const int previous = ActiveRecord_;
  if (Index >= 0 && Index < RecordCount_) ActiveRecord_ = Index;
  return previous;
}

TRecordBuffer TDataSet::ActiveBuffer() const {
  // A window buffer, when set, goes before the ring.
  if (WindowBuffer_ != nullptr) return WindowBuffer_;
  if (Buffers_.empty()) return nullptr;
  return Buffers_[static_cast<std::size_t>(ActiveRecord_)];
}

// Decides by state which record the fields read and write. A null pointer means that there is
// none, as when browsing an empty dataset or in a state not listed here.
TRecordBuffer TDataSet::GetStateBuffer() {
  switch (State_) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
      if (WindowBuffer_ != nullptr) return WindowBuffer_;
      return RecordCount_ == 0 ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
      return CalcBuffer_;
    case TDataSetState::dsFilter:
      return FilterBuffer_;
    default:
      return nullptr;
  }
}

TBookmarkFlag TDataSet::CurrentBookmarkFlag() {
  // A closed or empty dataset answers bfBOF without looking into a buffer.
  if (!Active() || RecordCount_ == 0) return TBookmarkFlag::bfBOF;
  return GetBookmarkFlag(ActiveBuffer());
}

}  // namespace orvane
