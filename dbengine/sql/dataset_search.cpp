// TDataSet: searching by values and by the record filter, reading through
// the dataset's own records (contract in dataset.h).  Datasets that can search
// faster (an engine cursor through its indexes) override Locate, Lookup and
// FindRecord.
#include "dbengine/core/locale_compare.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_cursor_keeper.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {
namespace {

bool IsText(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftString: case TFieldType::ftFixedChar: case TFieldType::ftWideString:
    case TFieldType::ftGuid: case TFieldType::ftMemo: case TFieldType::ftFmtMemo:
      return true;
    default:
      return false;
  }
}

// Whether Field holds Key: NULL matches only a NULL key; texts compare under
// Locale (without regard to case, or only Key's length, when asked); other
// values compare in the field's own type.
bool FieldHolds(const TField& Field, const TVariant& Key, std::uint32_t Locale, bool IgnoreCase,
                bool Partial) {
  if (Key.IsClear()) return Field.IsNull();
  if (Field.IsNull()) return false;
  if (IsText(Field.DataType())) {
    const std::string key = Key.AsString();
    const std::string value = Field.AsString();
    if (Partial) {
      if (value.size() < key.size()) return false;
      return LocaleCompareStr(Locale, value.substr(0, key.size()), key, IgnoreCase) == 0;
    }
    return LocaleCompareStr(Locale, value, key, IgnoreCase) == 0;
  }
  const TVariant value = Field.AsVariant();
  switch (value.Type()) {
    case TVarType::varBoolean: return value.AsBoolean() == Key.AsBoolean();
    case TVarType::varInteger: return value.AsLargeInt() == Key.AsLargeInt();
    case TVarType::varCurrency: return value.AsCurrency() == Key.AsCurrency();
    case TVarType::varDate: return value.AsDateTime() == Key.AsDateTime();
    case TVarType::varBytes: return value.AsBytes() == Key.AsBytes();
    default: return value.AsFloat() == Key.AsFloat();
  }
}

// The values KeyValues gives KeyFields: an array holds one per field (any
// other count is refused before searching); a single value is the first
// field's, the others are NULL.
std::vector<TVariant> KeyValuesFor(const std::vector<TField*>& Fields, const TVariant& KeyValues) {
  if (KeyValues.IsArray() && KeyValues.ArrayCount() != Fields.size()) DatabaseError(kKeyValueCount);
  return KeyValues.AsArray();
}

}  // namespace

bool TDataSet::LocateMatch(const std::vector<TField*>& Fields, const std::vector<TVariant>& Values,
                           unsigned Options) {
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    const TVariant key = i < Values.size() ? Values[i] : TVariant::Null();
    const bool partial = (Options & loPartialKey) != 0 && i + 1 == Fields.size();
    if (!FieldHolds(*Fields[i], key, TextLocale(), (Options & loCaseInsensitive) != 0, partial)) {
      return false;
    }
  }
  return true;
}

bool TDataSet::Locate(std::string_view KeyFields, const TVariant& KeyValues, unsigned Options) {
  CheckBrowseMode();
  DoBeforeScroll();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  if (fields.empty()) DatabaseError(kNoFieldsForLocate);
  const std::vector<TVariant> values = KeyValuesFor(fields, KeyValues);
  const bool found = ScanRecords(true, true, [&](TRecordBuffer) {
    return LocateMatch(fields, values, Options);
  });
  if (!found) return false;
  Resync(rmExact | rmCenter);
  ClearEdgeFlags();
  DoAfterScroll();
  return true;
}

TVariant TDataSet::Lookup(std::string_view KeyFields, const TVariant& KeyValues,
                          std::string_view ResultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  if (fields.empty()) DatabaseError(kNoFieldsForLocate);
  const std::vector<TVariant> values = KeyValuesFor(fields, KeyValues);
  TVariant result = TVariant::Null();
  TCursorKeeper keeper(*this);
  ScanRecords(true, true, [&](TRecordBuffer Buffer) {
    if (!LocateMatch(fields, values, 0)) return false;
    result = RecordFieldValues(Buffer, ResultFields);
    return true;
  });
  return result;
}

TVariant TDataSet::RecordFieldValues(TRecordBuffer Buffer, std::string_view FieldNames) {
  TVariant result = TVariant::Null();
  InStateOf(TDataSetState::dsCalcFields, CalcBuffer_, Buffer, [&] { result = FieldValues(FieldNames); });
  return result;
}

void TDataSet::InFilterState(TRecordBuffer Buffer, const std::function<void()>& Body) {
  InStateOf(TDataSetState::dsFilter, FilterBuffer_, Buffer, Body);
}

void TDataSet::KeepingCursor(const std::function<void()>& Body) {
  TCursorKeeper keeper(*this);
  Body();
}

bool TDataSet::RecordFilterAccepts(TRecordBuffer Buffer) {
  if (!OnFilterRecord_) return true;
  bool accept = true;
  InStateOf(TDataSetState::dsFilter, FilterBuffer_, Buffer, [&] {
    try {
      OnFilterRecord_(*this, accept);
    } catch (...) {
      InternalHandleException();
    }
  });
  return accept;
}

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  Found_ = ScanRecords(Restart, GoForward, [this](TRecordBuffer Buffer) {
    return RecordFilterAccepts(Buffer);
  });
  if (Found_) {
    Resync(rmExact | rmCenter);
    ClearEdgeFlags();
    DoAfterScroll();
  }
  return Found_;
}

}  // namespace orvane
