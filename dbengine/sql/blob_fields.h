// BLOB fields: values kept outside the record buffer, read whole through the
// dataset (GetBlobFieldData) and written through its BLOB stream.
//
//   class           types                                          value
//   TBlobField      ftBlob, ftTypedBinary, ftOraBlob, ftParadoxOle,  Bytes
//                   ftDBaseOle
//   TMemoField      ftMemo, ftFmtMemo, ftOraClob                      String
//   TGraphicField   ftGraphic                                         Bytes
//
// Contract: an empty value is NULL.  Writing a value replaces the whole value
// (a write-mode stream), so the dataset must be editing.  Modified is set when
// a stream changed the value in the current edit and cleared when the record
// is posted, cancelled or left.  DisplayText is "(MEMO)", "(BLOB)" or
// "(GRAPHIC)", and "(Memo)", "(Blob)", "(Graphic)" for an empty value.
#pragma once

#include "dbengine/sql/field.h"

namespace orvane {

class TStream;

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* Owner, TFieldType Type = TFieldType::ftBlob) : TField(Owner, Type) {}

  std::size_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& Value) override;
  void SetAsString(std::string_view Value) override { SetAsVariant(TVariant(Value)); }
  // Bytes of the value.
  std::int64_t BlobSize() const;
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  bool Modified() const { return Modified_; }
  void SetModified(bool Value) { Modified_ = Value; }
  void FreeBuffers() override { Modified_ = false; }
  void RestoreDefaults() override {
    TField::RestoreDefaults();
    Modified_ = false;
  }

 protected:
  TVariant ReadNative(const void* Buffer) const override;
  void WriteNative(const TVariant& Value, void* Buffer) const override;
  std::string FormatValue(const TVariant& Value, bool Display) const override;
  std::string NullDisplayText() const override;
  // "BLOB", "MEMO", "GRAPHIC".
  virtual std::string_view KindName() const { return "BLOB"; }

 private:
  bool Modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* Owner, TFieldType Type = TFieldType::ftMemo) : TBlobField(Owner, Type) {}
  TVariant AsVariant() const override;

 protected:
  std::string_view KindName() const override { return "MEMO"; }
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* Owner) : TBlobField(Owner, TFieldType::ftGraphic) {}

 protected:
  std::string_view KindName() const override { return "GRAPHIC"; }
};

}  // namespace orvane
