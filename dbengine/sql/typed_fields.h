// The typed fields: one class per field type, each fixing its native form,
// its value kind and its texts (contract of the base in field.h).
//
//   class               types                       native form            value
//   TStringField        ftString, ftFixedChar       Size + 1 bytes, zero-  String
//   TWideStringField    ftWideString                2 x Size + 1 bytes     terminated text
//   TGuidField          ftGuid                      39 bytes
//   TSmallintField      ftSmallint                  int16                  Integer
//   TWordField          ftWord                      uint16
//   TIntegerField       ftInteger                   int32
//   TAutoIncField       ftAutoInc                   int32
//   TLargeintField      ftLargeint                  int64
//   TBooleanField       ftBoolean                   uint16 (0 false)       Boolean
//   TFloatField         ftFloat                     double                 Float
//   TCurrencyField      ftCurrency                  double
//   TBCDField           ftBCD (Size = decimals)     34-byte BCD            Currency
//   TDateField          ftDate                      int32 day number       DateTime
//   TTimeField          ftTime                      int32 ms of the day
//   TDateTimeField      ftDateTime                  double ms (timestamp)
//   TBytesField         ftBytes                     Size bytes             Bytes
//   TVarBytesField      ftVarBytes                  Size bytes
//   BLOB types: blob_fields.h.
//
// Texts follow the dataset's format settings: dates ShortDateFormat, times
// LongTimeFormat, date-times both (the time only when not midnight), booleans
// DisplayValues ("True;False"), currency with CurrencyDecimals decimals in
// DisplayText.  Integers outside the type's range, and texts that are no
// value of the type, are refused before anything is stored.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbengine/sql/field.h"

namespace orvane {

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* Owner, TFieldType Type = TFieldType::ftString);
  std::size_t DataSize() const override { return static_cast<std::size_t>(Size()) + 1; }
  void SetAsString(std::string_view Value) override;

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* Owner) : TStringField(Owner, TFieldType::ftWideString) {}
  std::size_t DataSize() const override { return 2 * static_cast<std::size_t>(Size()) + 1; }
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* Owner);
};

// Integer fields of every width.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* Owner, TFieldType Type = TFieldType::ftInteger);
  std::size_t DataSize() const override;
  TAlignment Alignment() const override { return TAlignment::taRightJustify; }

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* Owner) : TIntegerField(Owner, TFieldType::ftSmallint) {}
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* Owner) : TIntegerField(Owner, TFieldType::ftWord) {}
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* Owner) : TIntegerField(Owner, TFieldType::ftAutoInc) {}
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* Owner) : TIntegerField(Owner, TFieldType::ftLargeint) {}
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* Owner) : TField(Owner, TFieldType::ftBoolean) {}
  std::size_t DataSize() const override { return 2; }
  // "True text;False text".
  const std::string& DisplayValues() const { return DisplayValues_; }
  void SetDisplayValues(std::string_view Values) {
    DisplayValues_ = std::string(Values);
    SettingsChanged();
  }
  void SetAsString(std::string_view Value) override;
  void RestoreDefaults() override;

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
  std::string FormatValue(const TVariant& Value, bool Display) const override;

 private:
  std::string TrueText() const;
  std::string FalseText() const;
  static constexpr std::string_view kDefaultDisplayValues = "True;False";
  std::string DisplayValues_{kDefaultDisplayValues};
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* Owner, TFieldType Type = TFieldType::ftFloat) : TField(Owner, Type) {}
  std::size_t DataSize() const override { return 8; }
  TAlignment Alignment() const override { return TAlignment::taRightJustify; }

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
  std::string FormatValue(const TVariant& Value, bool Display) const override;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* Owner) : TFloatField(Owner, TFieldType::ftCurrency) {}

 protected:
  std::string FormatValue(const TVariant& Value, bool Display) const override;
};

class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* Owner);
  std::size_t DataSize() const override { return 34; }
  TAlignment Alignment() const override { return TAlignment::taRightJustify; }

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
};

// Dates, times and date-times.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* Owner, TFieldType Type = TFieldType::ftDateTime)
      : TField(Owner, Type) {}
  std::size_t DataSize() const override;
  void SetAsString(std::string_view Value) override;

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
  std::string FormatValue(const TVariant& Value, bool Display) const override;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* Owner) : TDateTimeField(Owner, TFieldType::ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* Owner) : TDateTimeField(Owner, TFieldType::ftTime) {}
};

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* Owner, TFieldType Type = TFieldType::ftBytes);
  std::size_t DataSize() const override { return static_cast<std::size_t>(Size()); }

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* Owner) : TBytesField(Owner, TFieldType::ftVarBytes) {}
};

// A new field of the class that serves Type, nullptr for a type without one.
std::unique_ptr<TField> NewFieldOfType(TFieldType Type, TComponent* Owner);

}  // namespace orvane
