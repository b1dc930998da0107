/*
 * Moves one column's value between the application and its dataset, and keeps the column's
 * settings. Typed reads generally go through AsVariant, which takes native bytes from GetData and
 * converts them with ReadNative; typed writes run the other way through SetAsVariant, WriteNative
 * and SetData. GetData has two sources: the dataset, or the pending value while Validate runs.
 * Setters that affect binding check first that the dataset is closed, while visibility and label
 * changes are announced to it as layout events.
 */
#include "dbengine/sql/field.h"

#include <array>
#include <cstring>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {

namespace {

using TNative = std::array<std::uint8_t, kMaxNativeFieldSize>;

}  // namespace

TField::TField(TComponent* Owner, TFieldType DataType) : TComponent(Owner), DataType_(DataType) {}

TField::~TField() {
  BeginDestroy();
  // DetachDataSet clears DataSet_ when the dataset is destroyed first, so RemoveField is not
  // called on a dead object.
  if (DataSet_ != nullptr) DataSet_->RemoveField(this);
}

void TField::Notification(TComponent& Component, TOperation Operation) {
  // SetLookupDataSet asked for this notice; without it LookupDataSet_ would dangle once the other
  // dataset is gone.
  if (Operation == TOperation::opRemove && &Component == LookupDataSet_) LookupDataSet_ = nullptr;
}

void TField::CheckInactive() const {
  if (DataSet_ != nullptr) DataSet_->CheckInactive();
}

void TField::SetDataSet(TDataSet* DataSet) {
  if (DataSet == DataSet_) return;
  // Both datasets are checked before either field list is touched, so a refusal leaves the field
  // where it was.
  CheckInactive();
  if (DataSet != nullptr) DataSet->CheckInactive();
  if (DataSet_ != nullptr) DataSet_->RemoveField(this);
  DataSet_ = nullptr;
  SettingsChanged();
  if (DataSet != nullptr) {
    DataSet->AddField(this);
    // Set only after AddField returns: if that throws, the field is left without a dataset.
    DataSet_ = DataSet;
  }
}

void TField::SetFieldName(std::string_view Name) {
  CheckInactive();
  FieldName_.assign(Name);
  SettingsChanged();
}

void TField::RestoreDefaults() {
  if (!Name().empty()) SetName({});
  // Goes through the setter so that the free notification is withdrawn along with the pointer.
  if (LookupDataSet_ != nullptr) SetLookupDataSet(nullptr);
  FieldKind_ = TFieldKind::fkData;
  Bind(0, 0);
  Required_ = false;
  ReadOnly_ = false;
  Visible_ = true;
  DisplayLabel_.clear();
  DisplayWidth_ = 0;
  Origin_.clear();
  KeyFields_.clear();
  LookupKeyFields_.clear();
  LookupResultField_.clear();
  ValidateBuffer_ = nullptr;
  Validating_ = false;
  OnGetText = nullptr;
  OnSetText = nullptr;
  OnValidate = nullptr;
  OnChange = nullptr;
  SettingsChanged();
}

void TField::SetFieldKind(TFieldKind Kind) {
  CheckInactive();
  FieldKind_ = Kind;
  SettingsChanged();
}

void TField::SetSize(int Size) {
  CheckInactive();
  const int previous = Size_;
  // Assigned before the check because DataSize may depend on Size_. A negative size is refused
  // without asking DataSize; a native size of 1040 passes, while 1041 puts the previous size back
  // and raises.
  Size_ = Size;
  SettingsChanged();
  // Values pass through buffers of kMaxNativeFieldSize bytes.
  if (Size < 0 || DataSize() > kMaxNativeFieldSize) {
    Size_ = previous;
    DatabaseErrorFmt(kFieldTooLarge, FieldName_);
  }
}

int TField::Index() const { return DataSet_ != nullptr ? DataSet_->Fields().IndexOf(this) : -1; }

void TField::SetVisible(bool Value) {
  if (Value == Visible_) return;
  Visible_ = Value;
  SettingsChanged();
  if (DataSet_ != nullptr) DataSet_->DataEvent(TDataEvent::deLayoutChange);
}

void TField::SetDisplayLabel(std::string_view Label) {
  // A label equal to the field name is stored as empty, so it follows later renames: with the name
  // "City" and the label "City", renaming the field to "Town" makes DisplayLabel return "Town".
  DisplayLabel_ = Label == FieldName_ ? std::string() : std::string(Label);
  SettingsChanged();
  if (DataSet_ != nullptr) DataSet_->DataEvent(TDataEvent::deLayoutChange);
}

int TField::DisplayWidth() const {
  // An explicit width wins, then the size, then 10: width 0 with size 25 gives 25, and width 0
  // with size 0 gives 10.
  if (DisplayWidth_ > 0) return DisplayWidth_;
  return Size_ > 0 ? Size_ : 10;
}

void TField::SetLookupDataSet(TDataSet* DataSet) {
  CheckInactive();
  if (LookupDataSet_ != nullptr) RemoveFreeNotification(LookupDataSet_);
  LookupDataSet_ = DataSet;
  SettingsChanged();
  if (LookupDataSet_ != nullptr) FreeNotification(LookupDataSet_);
}

// ---- values ------------------------------------------------------------------------------------

bool TField::GetData(void* Buffer) const {
  // An OnValidate handler reads the field through the ordinary accessors, so these must see the
  // pending value instead of the stored one. A null ValidateBuffer_ means NULL here, which is why
  // a separate flag marks the validation.
  if (Validating_) {
    if (ValidateBuffer_ == nullptr) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, ValidateBuffer_, DataSize());
    return true;
  }
  if (DataSet_ == nullptr) return false;
  return DataSet_->GetFieldData(const_cast<TField&>(*this), Buffer);
}

void TField::SetData(const void* Buffer) {
  if (DataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", DisplayName());
  DataSet_->SetFieldData(*this, Buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

TVariant TField::AsVariant() const {
  // ReadNative reads no further than DataSize bytes: only those are cleared.
  alignas(8) TNative native;
  std::memset(native.data(), 0, DataSize());
  if (!GetData(native.data())) return TVariant::Null();
  return ReadNative(native.data());
}

void TField::SetAsVariant(const TVariant& Value) {
  if (Value.IsClear()) {
    Clear();
    return;
  }
  // SetData takes DataSize bytes: only those are cleared.
  alignas(8) TNative native;
  std::memset(native.data(), 0, DataSize());
  // If the conversion raises, SetData is not reached and the record keeps its value.
  WriteNative(Value, native.data());
  SetData(native.data());
}

std::string TField::AsString() const {
  const TVariant value = AsVariant();
  return value.IsClear() ? std::string() : FormatValue(value, false);
}

void TField::SetAsString(std::string_view Value) {
  if (Value.empty()) {
    Clear();
  } else {
    SetAsVariant(TVariant(Value));
  }
}

std::int32_t TField::AsInteger() const {
  // A 32-bit integer's native value is the answer as it stands.
  if ((DataType_ == TFieldType::ftInteger || DataType_ == TFieldType::ftAutoInc) &&
      DataSize() == sizeof(std::int32_t)) {
    // GetData writes DataSize bytes, so the size test above keeps it within this 4-byte local.
    std::int32_t native = 0;
    return GetData(&native) ? native : 0;
  }
  const TVariant value = AsVariant();
  return value.IsClear() ? 0 : value.AsInteger();
}

std::int64_t TField::AsLargeInt() const {
  const TVariant value = AsVariant();
  return value.IsClear() ? 0 : value.AsLargeInt();
}

double TField::AsFloat() const {
  const TVariant value = AsVariant();
  return value.IsClear() ? 0 : value.AsFloat();
}

Currency TField::AsCurrency() const {
  const TVariant value = AsVariant();
  return value.IsClear() ? 0 : value.AsCurrency();
}

bool TField::AsBoolean() const {
  const TVariant value = AsVariant();
  return !value.IsClear() && value.AsBoolean();
}

TDateTime TField::AsDateTime() const {
  const TVariant value = AsVariant();
  return value.IsClear() ? 0 : value.AsDateTime();
}

TVariant TField::OldValue() const {
  if (DataSet_ == nullptr) return TVariant::Null();
  return DataSet_->GetStateFieldValue(TDataSetState::dsOldValue, const_cast<TField&>(*this));
}

std::string TField::FormatValue(const TVariant& Value, bool /*Display*/) const {
  return Value.AsString();
}

std::string TField::Text() const {
  // The handler is called for NULL too and starts from an empty text. It can read AsString, which
  // does not come back here; reading Text inside it would recurse.
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, false);
    return text;
  }
  return AsString();
}

std::string TField::DisplayText() const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, true);
    return text;
  }
  const TVariant value = AsVariant();
  return value.IsClear() ? NullDisplayText() : FormatValue(value, true);
}

void TField::SetText(std::string_view Text) {
  if (OnSetText) {
    OnSetText(*this, Text);
  } else {
    SetAsString(Text);
  }
}

bool TField::CanModify() const {
  return !ReadOnly_ && FieldKind_ == TFieldKind::fkData && DataSet_ != nullptr &&
         DataSet_->CanModify();
}

bool TField::IsIndexField() const { return DataSet_ != nullptr && DataSet_->GetIsIndexField(*this); }

void TField::FocusControl() {
  if (DataSet_ != nullptr) DataSet_->DataEvent(TDataEvent::deFocusControl, this);
}

void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  Validating_ = true;
  ValidateBuffer_ = Buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    // Must be reset on failure too: otherwise GetData would go on answering from the caller's
    // buffer, which may no longer exist, and not from the record.
    Validating_ = false;
    ValidateBuffer_ = nullptr;
    throw;
  }
  Validating_ = false;
  ValidateBuffer_ = nullptr;
}

void TField::AccessError(std::string_view TypeName) const {
  DatabaseErrorFmt(kFieldAccessError, DisplayName(), TypeName);
}

}  // namespace orvane
