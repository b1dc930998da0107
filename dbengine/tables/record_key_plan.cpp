#include "dbengine/tables/record_key_plan.h"

#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/unaligned_load.h"

namespace orvane {
namespace {

// A part of 4 key bytes after its null byte.
constexpr std::uint32_t kIntPartSize = 5;

bool IsIntPart(const TFieldDescriptor& Field) {
  if (Field.FieldNo == kRecordIDFieldNo) return FieldKeySize(Field) == 4;
  return (Field.DataType == dtInteger || Field.DataType == dtDate || Field.DataType == dtTime) &&
         IsScalarKey(Field) && FieldKeySize(Field) == 4;
}

}  // namespace

TRecordKeyPlan::TRecordKeyPlan(const TCurrentIndexBlock& Index) {
  if (Index.Number == kTextIndexNumber || Index.FieldCount == 0) return;
  for (int k = 0; k < Index.FieldCount; ++k) {
    const TFieldDescriptor* field = Index.Fields[static_cast<std::size_t>(k)];
    if (field == nullptr || !IsIntPart(*field)) return;
    Parts_.push_back(field->FieldNo == kRecordIDFieldNo ? kRecordIDPart : field->Offset);
  }
  RecordIDTail_ = !Index.Unique;
  const std::uint32_t length = static_cast<std::uint32_t>(Parts_.size()) * kIntPartSize + (RecordIDTail_ ? 4u : 0u);
  Direct_ = length == Index.KeyLength;
}

void TRecordKeyPlan::Build(TTableCursor& Cursor, const TCurrentIndexBlock& Index, const std::uint8_t* Record,
                           std::uint8_t* Key) const {
  if (!Direct_) {
    Cursor.BuildKeyOf(Index, Record, Key);
    return;
  }
  const std::int32_t recordID = TTableCursor::GetRecordID(Record);
  std::uint8_t* part = Key;
  for (const std::uint16_t at : Parts_) {
    // A NULL field keys as its zeroed value.
    const bool isNull = at != kRecordIDPart && Record[at] == 0;
    const std::int32_t value =
        at == kRecordIDPart ? recordID : (isNull ? 0 : LoadUnaligned<std::int32_t>(Record + at + 1));
    part[0] = isNull ? 0 : 1;
    IntToKeyBytes(value, part + 1);
    part += kIntPartSize;
  }
  if (RecordIDTail_) IntToKeyBytes(recordID, part);
}

}  // namespace orvane
