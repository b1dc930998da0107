/*
 * Decides once per index whether Build can write its keys straight from the record; each early
 * return leaves Direct_ false, so Build falls back to BuildKeyOf.
 */
#include "dbengine/tables/record_key_plan.h"

#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/index_keys.h"

namespace orvane {
namespace {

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
  // Two integer parts in a non-unique index give 2 * 5 + 4 = 14 bytes; with any other KeyLength
  // the layout is not the one Build writes, and Direct_ stays false.
  const std::uint32_t length = static_cast<std::uint32_t>(Parts_.size()) * kIntPartSize + (RecordIDTail_ ? 4u : 0u);
  Direct_ = length == Index.KeyLength;
}

}  // namespace orvane
