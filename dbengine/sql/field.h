// TField: one column of a dataset's current record, as the application reads
// and writes it.
//
// Contract:
// - A field belongs to at most one dataset.  Default fields are made and owned
//   by the dataset when it opens without fields; persistent fields are made by
//   the application (owned by a form-like owner), given a FieldName and a
//   kind, and joined to a closed dataset with SetDataSet.  Opening binds every
//   data field to the field definition of its name (FieldNo, type check).
// - Values live in the dataset's record buffers in the field's native form
//   (DataSize bytes): texts zero-terminated in the table's code page; 16-bit
//   booleans; 16-, 32- and 64-bit integers; doubles; 34-byte BCDs; dates as
//   day numbers, times as milliseconds of the day, date-times as milliseconds
//   (the engine's stored forms).  GetData / SetData move native values through
//   the dataset, which answers for the buffer of its state; BLOB fields keep
//   their values outside the record (blob_fields.h).
// - As… read and write through one TVariant per value: a NULL field reads as
//   the empty text, 0, false; writing the empty text to a field that is not a
//   text makes it NULL; a value the field cannot hold raises EConvertError or
//   a database error naming the field.
// - Texts: AsString is the value as text; DisplayText the text shown, Text the
//   text edited (both through OnGetText when assigned); SetText goes through
//   OnSetText when assigned, else AsString.
// - Events: OnValidate runs before a new value is stored and reads that value;
//   an exception there leaves the record unchanged.  OnChange runs after the
//   value was stored.
// - Calculated and lookup fields hold their values in the calculated-fields
//   part of the buffers; they can be written only while the dataset computes
//   them (dsCalcFields) or edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dbengine/sql/component.h"
#include "dbengine/sql/field_type.h"
#include "dbengine/sql/variant.h"

namespace orvane {

class TDataSet;

// The largest native value of any field (a wide text of 512 characters).
inline constexpr std::size_t kMaxNativeFieldSize = 1040;

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

class TField : public TComponent {
 public:
  using TFieldNotifyEvent = std::function<void(TField& Sender)>;
  using TFieldGetTextEvent = std::function<void(TField& Sender, std::string& Text, bool DisplayText)>;
  using TFieldSetTextEvent = std::function<void(TField& Sender, std::string_view Text)>;

  TField(TComponent* Owner, TFieldType DataType);
  ~TField() override;

  // ---- binding ----
  TDataSet* DataSet() const { return DataSet_; }
  // Joins Field to a closed dataset (leaving its previous one).
  void SetDataSet(TDataSet* DataSet);
  const std::string& FieldName() const { return FieldName_; }
  void SetFieldName(std::string_view Name);
  TFieldKind FieldKind() const { return FieldKind_; }
  void SetFieldKind(TFieldKind Kind);
  TFieldType DataType() const { return DataType_; }
  // The field definition's number for data fields, 0 for calculated and lookup fields.
  int FieldNo() const { return FieldNo_; }
  // Position in the dataset's field list, -1 without a dataset.
  int Index() const;
  int Size() const { return Size_; }
  void SetSize(int Size);
  bool Calculated() const { return FieldKind_ == TFieldKind::fkCalculated; }
  bool Lookup() const { return FieldKind_ == TFieldKind::fkLookup; }
  // Offset of the value inside the calculated-fields part of a buffer.
  std::size_t Offset() const { return Offset_; }

  // ---- properties ----
  bool Required() const { return Required_; }
  void SetRequired(bool Value) {
    Required_ = Value;
    SettingsChanged();
  }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool Value) {
    ReadOnly_ = Value;
    SettingsChanged();
  }
  bool Visible() const { return Visible_; }
  void SetVisible(bool Value);
  // The label shown for the field: DisplayLabel when set, else the field name.
  std::string DisplayLabel() const { return DisplayLabel_.empty() ? FieldName_ : DisplayLabel_; }
  void SetDisplayLabel(std::string_view Label);
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int Width) {
    DisplayWidth_ = Width;
    SettingsChanged();
  }
  const std::string& Origin() const { return Origin_; }
  void SetOrigin(std::string_view Origin) {
    Origin_.assign(Origin);
    SettingsChanged();
  }
  virtual TAlignment Alignment() const { return TAlignment::taLeftJustify; }

  // ---- lookup ----
  TDataSet* LookupDataSet() const { return LookupDataSet_; }
  void SetLookupDataSet(TDataSet* DataSet);
  const std::string& KeyFields() const { return KeyFields_; }
  void SetKeyFields(std::string_view Names) {
    KeyFields_ = std::string(Names);
    SettingsChanged();
  }
  const std::string& LookupKeyFields() const { return LookupKeyFields_; }
  void SetLookupKeyFields(std::string_view Names) {
    LookupKeyFields_ = std::string(Names);
    SettingsChanged();
  }
  const std::string& LookupResultField() const { return LookupResultField_; }
  void SetLookupResultField(std::string_view Name) {
    LookupResultField_ = std::string(Name);
    SettingsChanged();
  }

  // ---- values ----
  // Bytes of the native value (0 for BLOB fields).
  virtual std::size_t DataSize() const = 0;
  virtual bool IsBlob() const { return false; }
  virtual bool IsNull() const;
  // The native value into Buffer (may be nullptr); false for NULL.
  bool GetData(void* Buffer) const;
  // Stores a native value; nullptr makes the field NULL.
  void SetData(const void* Buffer);
  void Clear() { SetData(nullptr); }

  virtual TVariant AsVariant() const;
  virtual void SetAsVariant(const TVariant& Value);
  TVariant Value() const { return AsVariant(); }
  void SetValue(const TVariant& Value) { SetAsVariant(Value); }
  std::string AsString() const;
  virtual void SetAsString(std::string_view Value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t Value) { SetAsVariant(TVariant(Value)); }
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t Value) { SetAsVariant(TVariant(Value)); }
  double AsFloat() const;
  void SetAsFloat(double Value) { SetAsVariant(TVariant(Value)); }
  Currency AsCurrency() const;
  void SetAsCurrency(Currency Value) { SetAsVariant(TVariant::FromCurrency(Value)); }
  bool AsBoolean() const;
  void SetAsBoolean(bool Value) { SetAsVariant(TVariant(Value)); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value) { SetAsVariant(TVariant::FromDateTime(Value)); }
  // The value when the current edit began (the stored record).
  TVariant OldValue() const;

  std::string Text() const;
  void SetText(std::string_view Text);
  std::string DisplayText() const;

  bool CanModify() const;
  bool IsIndexField() const;
  void FocusControl();

  // ---- for datasets ----
  // Runs OnValidate with Buffer (a native value, nullptr for NULL) as the value.
  void Validate(const void* Buffer);
  // After the record was posted, cancelled or left.
  virtual void FreeBuffers() {}
  void Bind(int FieldNo, std::size_t Offset) {
    FieldNo_ = FieldNo;
    Offset_ = Offset;
  }
  // Detaches from a dataset that is being destroyed.
  void DetachDataSet() { DataSet_ = nullptr; }
  // Joins a closed dataset that lists the field itself, uncounted (its kept
  // default fields).
  void AttachDataSet(TDataSet& DataSet) { DataSet_ = &DataSet; }
  // Every property, event and lookup setting back to a new field's, except
  // FieldName and Size, which the caller sets; only without a dataset.
  virtual void RestoreDefaults();
  // Counts the calls of the setters of the field's settings (binding,
  // properties, lookup, RestoreDefaults, those of the typed fields), made by
  // anyone; the component name, the events and the values are not counted.
  std::uint32_t SettingsChanges() const { return SettingsChanges_; }
  // The display label a dataset gives a default field when it opens cleared,
  // uncounted; only without a dataset.  The origin stays: only a dataset that
  // writes every default field's origin on each open gives one.
  void ClearOpenSettings() { DisplayLabel_.clear(); }
  // True when an event of the field has a handler.
  bool HasEventHandlers() const { return OnGetText || OnSetText || OnValidate || OnChange; }

  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

 protected:
  // Native value to variant (never called for NULL) and back.
  virtual TVariant ReadNative(const void* Buffer) const = 0;
  virtual void WriteNative(const TVariant& Value, void* Buffer) const = 0;
  // The text of a non-NULL value; Display for DisplayText.
  virtual std::string FormatValue(const TVariant& Value, bool Display) const;
  // What DisplayText shows for NULL.
  virtual std::string NullDisplayText() const { return {}; }
  void Notification(TComponent& Component, TOperation Operation) override;
  // "Cannot access field '%s' as type %s".
  [[noreturn]] void AccessError(std::string_view TypeName) const;
  void CheckInactive() const;
  void SettingsChanged() { ++SettingsChanges_; }

 private:
  TDataSet* DataSet_ = nullptr;
  std::string FieldName_;
  TFieldKind FieldKind_ = TFieldKind::fkData;
  TFieldType DataType_;
  int FieldNo_ = 0;
  int Size_ = 0;
  std::size_t Offset_ = 0;
  bool Required_ = false;
  bool ReadOnly_ = false;
  bool Visible_ = true;
  std::string DisplayLabel_;
  int DisplayWidth_ = 0;
  std::string Origin_;
  TDataSet* LookupDataSet_ = nullptr;
  std::string KeyFields_;
  std::string LookupKeyFields_;
  std::string LookupResultField_;
  // While OnValidate runs: the new value (Validating_ set, nullptr for NULL).
  const void* ValidateBuffer_ = nullptr;
  bool Validating_ = false;
  std::uint32_t SettingsChanges_ = 0;
};

}  // namespace orvane
