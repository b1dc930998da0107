/*
 * Moves BLOB values between a field and its dataset. Reads of a whole value go through
 * GetBlobFieldData, while size, stream and write operations share OpenStream, which turns a
 * missing dataset or stream into a database error. Each stream lives only for the call that opened
 * it.
 */
#include "dbengine/sql/blob_fields.h"

#include "dbengine/core/database_error.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {
namespace {

std::unique_ptr<TStream> OpenStream(const TField& Field, TBlobStreamMode Mode) {
  TDataSet* dataSet = Field.DataSet();
  if (dataSet == nullptr) DatabaseErrorFmt(kNotABlobField, Field.DisplayName());
  std::unique_ptr<TStream> stream = dataSet->CreateBlobStream(const_cast<TField&>(Field), Mode);
  if (stream == nullptr) DatabaseErrorFmt(kNotABlobField, Field.DisplayName());
  return stream;
}

}  // namespace

TVariant TBlobField::AsVariant() const {
  if (DataSet() == nullptr || IsNull()) return TVariant::Null();
  TBytes bytes;
  DataSet()->GetBlobFieldData(FieldNo(), bytes);
  return TVariant(std::move(bytes));
}

void TBlobField::SetAsVariant(const TVariant& Value) {
  // Converted before the stream opens, so a conversion that throws leaves the stored value alone;
  // a clear value becomes zero bytes.
  const TBytes bytes = Value.IsClear() ? TBytes() : Value.AsBytes();
  std::unique_ptr<TStream> stream = OpenStream(*this, TBlobStreamMode::bmWrite);
  stream->WriteBuffer(bytes.data(), bytes.size());
}

std::int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr || IsNull()) return 0;
  return OpenStream(*this, TBlobStreamMode::bmRead)->Size();
}

void TBlobField::LoadFromStream(TStream& Stream) {
  std::unique_ptr<TStream> stream = OpenStream(*this, TBlobStreamMode::bmWrite);
  stream->CopyFrom(Stream, 0);
}

void TBlobField::SaveToStream(TStream& Stream) const {
  std::unique_ptr<TStream> stream = OpenStream(*this, TBlobStreamMode::bmRead);
  // An empty value leaves the target stream untouched.
  if (stream->Size() > 0) Stream.CopyFrom(*stream, 0);
}

TVariant TBlobField::ReadNative(const void* /*Buffer*/) const { return AsVariant(); }

void TBlobField::WriteNative(const TVariant& /*Value*/, void* /*Buffer*/) const {
  AccessError(FieldTypeName(DataType()));
}

std::string TBlobField::FormatValue(const TVariant& Value, bool Display) const {
  if (!Display) return Value.AsString();
  return "(" + std::string(KindName()) + ")";
}

std::string TBlobField::NullDisplayText() const {
  std::string name(KindName());
  // Expects KindName in capitals A to Z: the first letter stays and 'E' (69) becomes 69 - 65 + 97
  // = 101, 'e', so "MEMO" gives "Memo".
  for (std::size_t i = 1; i < name.size(); ++i) name[i] = static_cast<char>(name[i] - 'A' + 'a');
  return "(" + name + ")";
}

TVariant TMemoField::AsVariant() const {
  // Qualified, since a plain call would recurse into this override.
  const TVariant value = TBlobField::AsVariant();
  return value.IsClear() ? value : TVariant(value.AsString());
}

}  // namespace orvane
