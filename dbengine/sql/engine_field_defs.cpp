/*
 * Changes a table's field definitions and copies them to and from the dataset's own. The setters
 * defined here store the value and then report it through Changed. Setting the type overwrites the
 * size, so code that sets both sets the type first. Insert fills a new definition completely
 * before the collection takes it, and both forms of Add end there.
 */
#include "dbengine/sql/engine_field_defs.h"

#include <memory>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/field_type_mapping.h"

namespace orvane {
namespace {

// Sizes a definition gets when its type is set; a type without an entry, ftUnknown among them,
// gets 0.
int DefaultSizeOf(TFieldType Type) {
  using enum TFieldType;
  switch (Type) {
    case ftString: case ftFixedChar: case ftWideString: return 20;
    case ftBytes: case ftVarBytes: return 16;
    case ftBCD: return 4;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

}  // namespace

void TORVANEFieldDef::SetDataType(TFieldType Value) {
  DataType_ = Value;
  Size_ = DefaultSizeOf(Value);
  Changed();
}

void TORVANEFieldDef::SetSize(int Value) {
  Size_ = Value;
  Changed();
  if (DataType_ != TFieldType::ftUnknown && Value != 0) CheckFieldSize(DataType_, Value);
}

void TORVANEFieldDef::SetAttributes(unsigned Value) {
  Attributes_ = Value;
  Changed();
}

void TORVANEFieldDef::SetCharCase(TFieldCharCase Value) {
  CharCase_ = Value;
  Changed();
}

void TORVANEFieldDef::SetCompression(std::uint8_t Value) {
  Compression_ = Value;
  Changed();
}

void TORVANEFieldDef::SetText(std::string& Text, std::string_view Value) {
  // The copy is made before the assignment, so Value may be a view of Text itself.
  Text = std::string(Value);
  Changed();
}

void TORVANEFieldDef::Assign(const TFieldDef& Source) {
  SetFieldNo(Source.FieldNo());
  SetName(Source.Name());
  SetDataType(Source.DataType());
  // Must follow SetDataType, which resets the size: an ftString of 50 copied the other way round
  // would end at 20.
  SetSize(Source.Size());
  SetAttributes(Source.Attributes());
}

void TORVANEFieldDef::Assign(const TORVANEFieldDef& Source) {
  SetFieldNo(Source.FieldNo());
  SetName(Source.Name());
  SetDataType(Source.DataType());
  SetSize(Source.Size());
  SetAttributes(Source.Attributes());
  SetDefaultValue(Source.DefaultValue());
  SetMinValue(Source.MinValue());
  SetMaxValue(Source.MaxValue());
  SetDescription(Source.Description());
  SetCharCase(Source.CharCase());
  SetCompression(Source.Compression());
}

void TORVANEFieldDef::AssignTo(TFieldDef& Dest) const {
  Dest.SetFieldNo(FieldNo_);
  Dest.SetName(Name());
  Dest.SetDataType(DataType_);
  Dest.SetSize(Size_);
  Dest.SetAttributes(Attributes_);
  // Dest may have been in use before; clearing the flag keeps an old value from surviving the
  // copy.
  Dest.SetInternalCalcField(false);
}

TORVANEFieldDef& TORVANEFieldDefs::Add(std::string_view Name, TFieldType DataType, int Size, bool Required) {
  return Add({.Name = std::string(Name), .DataType = DataType, .Size = Size, .Required = Required});
}

TORVANEFieldDef& TORVANEFieldDefs::Insert(int FieldNo, const TEngineFieldValues& Values) {
  if (Values.Name.empty()) DatabaseError(kFieldNameMissing);
  if (IndexOf(Values.Name) >= 0) DatabaseErrorFmt(kDuplicateFieldName, Values.Name);
  auto def = std::make_unique<TORVANEFieldDef>(this);
  InUpdate([&] {
    def->SetFieldNo(FieldNo);
    def->SetName(Values.Name);
    def->SetDataType(Values.DataType);
    // Replaces the type's default even when no size was given: an ftString with Size 0 ends at 0,
    // not 20.
    def->SetSize(Values.Size);
    def->SetRequired(Values.Required);
    def->SetDefaultValue(Values.DefaultValue);
    def->SetMinValue(Values.MinValue);
    def->SetMaxValue(Values.MaxValue);
    def->SetDescription(Values.Description);
    def->SetCharCase(Values.CharCase);
    def->SetCompression(Values.Compression);
  });
  // Until here only def owns the definition, so a setter that throws destroys it before it is
  // added.
  return AddItem(std::move(def));
}

TORVANEFieldDef& TORVANEFieldDefs::NewItem() {
  return AddItem(std::make_unique<TORVANEFieldDef>(this));
}

TORVANEFieldDef& TORVANEFieldDefs::Find(std::string_view Name) const {
  TORVANEFieldDef* def = FindItem(Name);
  if (def == nullptr) DatabaseErrorFmt(kFieldNotFound, Name);
  return *def;
}

bool TORVANEFieldDefs::Update() {
  if (DataSet() == nullptr) return Updated();
  TFieldDefs& own = DataSet()->FieldDefs();
  // The dataset's definitions take over this collection's flag before they update, and their
  // resulting flag comes back as the answer.
  own.SetUpdated(Updated());
  own.Update();
  SetUpdated(own.Updated());
  return Updated();
}

}  // namespace orvane
