/*
 * Keeps a dataset's fields as a list of pointers searched from the front, so lookups follow list
 * order and removing a field lowers the index of those behind it.
 */
#include "dbengine/sql/fields.h"

#include <algorithm>

#include "dbengine/core/database_error.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {

TField* TFields::FindField(std::string_view Name) const {
  for (TField* field : List_) {
    // Add compares pointers, not names, so two fields may share a name; the earlier one wins.
    if (AnsiCompareTextShort(field->FieldName(), Name) == 0) return field;
  }
  return nullptr;
}

TField& TFields::FieldByName(std::string_view Name) const {
  TField* field = FindField(Name);
  // Must not return, as the next line dereferences the pointer.
  if (field == nullptr) DatabaseErrorFmt(kFieldNotFound, Name);
  return *field;
}

TField* TFields::FieldByNumber(int FieldNo) const {
  for (TField* field : List_) {
    // Fields of other kinds are passed over even when their number matches.
    if (field->FieldKind() == TFieldKind::fkData && field->FieldNo() == FieldNo) return field;
  }
  return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
  const auto it = std::find(List_.begin(), List_.end(), Field);
  return it == List_.end() ? -1 : static_cast<int>(it - List_.begin());
}

void TFields::Add(TField* Field) {
  if (IndexOf(Field) < 0) List_.push_back(Field);
}

void TFields::Remove(TField* Field) {
  // Drops the pointer without deleting the field; an absent field changes nothing.
  List_.erase(std::remove(List_.begin(), List_.end(), Field), List_.end());
}

}  // namespace orvane
