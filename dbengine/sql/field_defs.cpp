/*
 * Builds and looks up the column definitions of a dataset. Definitions are created through the
 * virtual NewDef, so a derived collection can supply its own class, and are filled before AddItem
 * takes ownership.
 */
#include "dbengine/sql/field_defs.h"

#include "dbengine/core/database_error.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {

void TFieldDef::SetDataType(TFieldType Type) {
  DataType_ = Type;
  Changed();
}

void TFieldDef::SetSize(int Size) {
  Size_ = Size;
  Changed();
}

void TFieldDef::SetAttributes(unsigned Attributes) {
  Attributes_ = Attributes;
  Changed();
}

TFieldDef& TFieldDefs::Add(std::string_view Name, TFieldType DataType, int Size, bool Required) {
  // Both checks precede NewDef, so a refused name leaves the collection as it was.
  if (Name.empty()) DatabaseError(kFieldNameMissing);
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(kDuplicateFieldName, Name);
  auto def = NewDef();
  // Numbers start at 1: with three definitions present, the new one gets 4.
  def->SetFieldNo(Count() + 1);
  def->SetName(Name);
  def->SetDataType(DataType);
  def->SetSize(Size);
  def->SetRequired(Required);
  return AddItem(std::move(def));
}

TFieldDef& TFieldDefs::AddFieldDef() {
  auto def = NewDef();
  def->SetFieldNo(Count() + 1);
  return AddItem(std::move(def));
}

TFieldDef& TFieldDefs::Find(std::string_view Name) const {
  TFieldDef* def = FindItem(Name);
  if (def == nullptr) DatabaseErrorFmt(kFieldNotFound, Name);
  return *def;
}

void TFieldDefs::Update() {
  if (!Updated() && DataSet() != nullptr) DataSet()->InitFieldDefs();
}

}  // namespace orvane
