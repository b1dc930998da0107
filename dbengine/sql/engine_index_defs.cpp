/*
 * Keeps a table component's index definitions and finds them by name or by the fields they serve.
 * Fields, descending fields and options depend on each other: SetFields and SetDescFields change
 * option bits, and SetOptions can fill in the descending fields. Code that sets all three
 * therefore sets the options last.
 */
#include "dbengine/sql/engine_index_defs.h"

#include <memory>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {

void TORVANEIndexDef::SetFields(std::string_view Value) {
  // The same text still goes through while ixExpression is set, because the option must be cleared
  // before Fields reads it.
  if (Value == Fields_ && (Options_ & ixExpression) == 0) return;
  Options_ &= ~ixExpression;
  Fields_ = std::string(Value);
  Changed();
}

void TORVANEIndexDef::SetDescFields(std::string_view Value) {
  if (Value == DescFields_) return;
  if (!Value.empty()) Options_ |= ixDescending;
  DescFields_ = std::string(Value);
  Changed();
}

void TORVANEIndexDef::SetOptions(unsigned Value) {
  if (Value == Options_) return;
  Options_ = Value;
  // With fields "A;B" and no descending fields, setting ixDescending makes DescFields "A;B". With
  // ixExpression also set, Fields reads empty and DescFields stays empty.
  if ((Options_ & ixDescending) != 0 && DescFields_.empty()) DescFields_ = Fields();
  Changed();
}

void TORVANEIndexDef::SetCompression(std::uint8_t Value) {
  Compression_ = Value;
  Changed();
}

std::string TORVANEIndexDef::DisplayName() const {
  if (Name().empty() && (Options_ & ixPrimary) != 0) return "<Primary>";
  return Name();
}

void TORVANEIndexDef::Assign(const TIndexDef& Source) {
  SetName(Source.Name());
  SetFields(Source.Fields());
  SetDescFields(Source.DescFields());
  // Comes after the fields because it replaces the option bits their setters touched, including an
  // ixExpression that SetFields cleared.
  SetOptions(Source.Options());
  SetCompression(icNone);
}

void TORVANEIndexDef::Assign(const TORVANEIndexDef& Source) {
  SetName(Source.Name());
  SetFields(Source.Fields());
  SetDescFields(Source.DescFields());
  SetOptions(Source.Options());
  SetCompression(Source.Compression());
}

void TORVANEIndexDef::AssignTo(TIndexDef& Dest) const {
  Dest.SetName(Name());
  Dest.SetFields(Fields());
  Dest.SetDescFields(DescFields_);
  Dest.SetOptions(Options_);
}

TORVANEIndexDef& TORVANEIndexDefs::Add(std::string_view Name, std::string_view Fields, unsigned Options,
                                       std::string_view DescFields, std::uint8_t Compression) {
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(kDuplicateIndexName, Name);
  auto def = std::make_unique<TORVANEIndexDef>(this);
  def->SetName(Name);
  def->SetFields(Fields);
  def->SetDescFields(DescFields);
  // SetOptions replaces all bits, so the ixDescending that SetDescFields may have added is merged
  // in; Options 0 with DescFields "B" would otherwise lose it.
  def->SetOptions(Options | (def->Options() & ixDescending));
  def->SetCompression(Compression);
  return AddItem(std::move(def));
}

TORVANEIndexDef& TORVANEIndexDefs::NewItem() {
  return AddItem(std::make_unique<TORVANEIndexDef>(this));
}

TORVANEIndexDef& TORVANEIndexDefs::Find(std::string_view Name) const {
  TORVANEIndexDef* def = FindItem(Name);
  if (def == nullptr) DatabaseErrorFmt(kIndexNotFound, Name);
  return *def;
}

TORVANEIndexDef* TORVANEIndexDefs::IndexForFields(std::string_view Fields, bool CaseInsensitive) {
  Update();
  return IndexServingFields(*this, Fields, CaseInsensitive);
}

TORVANEIndexDef& TORVANEIndexDefs::RequireIndexForFields(std::string_view Fields) {
  TORVANEIndexDef* def = IndexForFields(Fields, false);
  if (def == nullptr) DatabaseErrorFmt(kNoIndexForFields, Fields);
  return *def;
}

void TORVANEIndexDefs::Update() {
  // A collection already marked as updated is left alone, so repeated lookups do not refresh it
  // again.
  if (!Updated() && DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

}  // namespace orvane
