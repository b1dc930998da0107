/*
 * Keeps index definitions and finds them by name or by key fields. The setters store a value and
 * then call Changed. Add fills a new definition before handing it to the collection, and the Find
 * methods wrap lookups that answer nullptr, turning a miss into a database error.
 */
#include "dbengine/sql/index_defs.h"

#include "dbengine/core/database_error.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {

void TIndexDef::SetFields(std::string_view Fields) {
  Fields_ = std::string(Fields);
  Changed();
}

void TIndexDef::SetDescFields(std::string_view Fields) {
  DescFields_ = std::string(Fields);
  Changed();
}

void TIndexDef::SetOptions(unsigned Options) {
  Options_ = Options;
  Changed();
}

TIndexDef& TIndexDefs::Add(std::string_view Name, std::string_view Fields, unsigned Options,
                           std::string_view DescFields) {
  // Tested before a definition is made, so a refused name leaves the collection as it was.
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(kDuplicateIndexName, Name);
  auto def = NewDef();
  def->SetName(Name);
  def->SetFields(Fields);
  def->SetDescFields(DescFields);
  def->SetOptions(Options);
  return AddItem(std::move(def));
}

TIndexDef& TIndexDefs::Find(std::string_view Name) const {
  TIndexDef* def = FindItem(Name);
  if (def == nullptr) DatabaseErrorFmt(kIndexNotFound, Name);
  return *def;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const {
  return IndexServingFields(*this, Fields, CaseInsensitive);
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view Fields) const {
  // With false, case-insensitive indexes are accepted too, not shut out.
  TIndexDef* def = GetIndexForFields(Fields, false);
  if (def == nullptr) DatabaseErrorFmt(kNoIndexForFields, Fields);
  return *def;
}

void TIndexDefs::Update() {
  if (!Updated() && DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

}  // namespace orvane
