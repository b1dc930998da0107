// TORVANEDataSet: Locate and Lookup through the cursor's own search
// (contract in engine_dataset.h).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/tables/edit_cursor.h"

namespace orvane {
namespace {

// Searches for a record by field values, with Locate moving the dataset to it and Lookup only
// returning values from it. Both share LocateByValues, which writes the key values into a scratch
// record through the field objects, turns the fields into the cursor's own field numbers and lets
// the cursor search. The scratch record then receives the record found. Locate resyncs the dataset
// on the cursor's new position, while Lookup does its search inside KeepingCursor and reads the
// result from the scratch record. Without a filtered cursor both fall back to the base class.
constexpr std::size_t kMaxLocateFields = 128;

using TScratchRecord = std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)>;

// Layout buffers go back through the layout's own Free, and the deleter sees to that when a search
// throws as well.
TScratchRecord NewScratchRecord(const TRecordBufferLayout& Layout) {
  return TScratchRecord(Layout.Allocate(), [](std::uint8_t* Buffer) { TRecordBufferLayout::Free(Buffer); });
}

// Characters of a UTF-8 text.
std::uint16_t CharacterCount(const std::string& Text) {
  std::size_t count = 0;
  for (const char c : Text) {
    // Continuation bytes have the form 10xxxxxx and are not counted. "né" is 6E C3 A9: 6E and C3
    // count, A9 masks to 80 and does not, which gives 2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  // Capped at 65535 instead of wrapping; 65536 characters would otherwise become 0, the value that
  // means no partial comparison.
  return static_cast<std::uint16_t>(std::min<std::size_t>(count, 0xFFFF));
}

void AssignKeyValue(TField& Field, const TVariant& Value) {
  if (Field.IsBlob()) DatabaseErrorFmt(kBlobInLocate, Field.FieldName());
  if (Value.IsClear()) {
    Field.Clear();
  } else {
    Field.SetAsVariant(Value);
  }
}

}  // namespace

// Bad arguments raise, while a search without a match returns false. Buffer must hold a full
// record of the layout; its old contents are lost.
bool TORVANEDataSet::LocateByValues(std::string_view KeyFields, const TVariant& KeyValues,
                                    unsigned Options, TRecordBuffer Buffer) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  if (fields.size() > kMaxLocateFields) DatabaseError(kTooManyLocateFields);
  if (fields.empty()) DatabaseError(kNoFieldsForLocate);
  // Three fields with an array of two values raise here, before the values are indexed by field
  // below.
  if (KeyValues.IsArray() && KeyValues.ArrayCount() != fields.size()) DatabaseError(kKeyValueCount);
  if (Cursor_ == nullptr) return false;
  bool found = false;
  InFilterState(Buffer, [&] {
    // Cleared first so that only the key values assigned below stand in the record.
    Cursor_->ClearRecord(Buffer);
    if (KeyValues.IsArray()) {
      const std::vector<TVariant> values = KeyValues.AsArray();
      for (std::size_t i = 0; i < fields.size(); ++i) AssignKeyValue(*fields[i], values[i]);
    } else {
      AssignKeyValue(*fields.front(), KeyValues);
    }
    const TField& last = *fields.back();
    // Only the last field can match partially, and only if it is a string. The length is in
    // characters of the value as the field holds it: "Smi" gives 3, and an integer last field
    // gives 0.
    const std::uint16_t partial = (Options & loPartialKey) != 0 && last.DataType() == TFieldType::ftString
                                      ? CharacterCount(last.AsString())
                                      : 0;
    std::vector<std::int16_t> numbers;
    numbers.reserve(fields.size());
    for (const TField* field : fields) {
      // Looked up by name because the search takes the numbers of the cursor's source fields,
      // which are not assumed to equal those of the dataset's fields.
      const TFieldDescriptor* def = Cursor_->FindSourceFieldDef(field->FieldName());
      if (def == nullptr) DatabaseErrorFmt(kFieldNotFound, field->FieldName());
      numbers.push_back(def->FieldNo);
    }
    // The values stay apart from the buffer the record found is read into.
    const std::vector<std::uint8_t> values(Buffer, Buffer + RecordSize_);
    found = Cursor_->Locate(numbers, Buffer, partial, (Options & loCaseInsensitive) != 0, values.data());
  });
  return found;
}

bool TORVANEDataSet::Locate(std::string_view KeyFields, const TVariant& KeyValues, unsigned Options) {
  if (FilterCursor() == nullptr) return TORVANEBaseDataSet::Locate(KeyFields, KeyValues, Options);
  // Called before the outcome is known, so it also runs for a search that finds nothing;
  // DoAfterScroll runs only on success.
  DoBeforeScroll();
  const TScratchRecord buffer = NewScratchRecord(Layout_);
  if (!LocateByValues(KeyFields, KeyValues, Options, buffer.get())) return false;
  // False here means the cursor found a record that could no longer be read as the current one.
  if (!ResyncOnCursorRecord()) return false;
  ClearEdgeFlags();
  DoAfterScroll();
  return true;
}

TVariant TORVANEDataSet::Lookup(std::string_view KeyFields, const TVariant& KeyValues,
                                std::string_view ResultFields) {
  if (FilterCursor() == nullptr) return TORVANEBaseDataSet::Lookup(KeyFields, KeyValues, ResultFields);
  const TScratchRecord buffer = NewScratchRecord(Layout_);
  // Stays Null when no record matches.
  TVariant result = TVariant::Null();
  KeepingCursor([&] {
    // Options are 0, so a lookup compares whole values and respects case.
    if (!LocateByValues(KeyFields, KeyValues, 0, buffer.get())) return;
    // The search supplies only stored fields. The calculated ones are computed here so that
    // ResultFields may name them too.
    Layout_.ClearCalcFields(buffer.get());
    GetCalcFields(buffer.get());
    result = RecordFieldValues(buffer.get(), ResultFields);
  });
  return result;
}

}  // namespace orvane
