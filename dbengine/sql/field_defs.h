// TFieldDef / TFieldDefs: the columns a dataset's data offers (name, type,
// size, attributes, field number), from which default fields are made and to
// which persistent fields are bound.
//
// Contract: Add refuses an empty name ("Field name missing") and a name the
// collection has ("Duplicate field name '%s'"), leaving the collection as it
// was; Find raises "Field '%s' not found"; Update asks the dataset for its
// definitions when they are not up to date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/sql/def_collection.h"
#include "dbengine/sql/field_type.h"

namespace orvane {

// Field attributes (flags).
inline constexpr unsigned faHiddenCol = 1;
inline constexpr unsigned faReadonly = 2;
inline constexpr unsigned faRequired = 4;
inline constexpr unsigned faFixed = 8;

class TFieldDef : public TDefItem {
 public:
  using TDefItem::TDefItem;

  TFieldType DataType() const { return DataType_; }
  void SetDataType(TFieldType Type);
  int Size() const { return Size_; }
  void SetSize(int Size);
  unsigned Attributes() const { return Attributes_; }
  void SetAttributes(unsigned Attributes);
  bool Required() const { return (Attributes_ & faRequired) != 0; }
  void SetRequired(bool Value) { SetAttributes(Value ? Attributes_ | faRequired : Attributes_ & ~faRequired); }
  int FieldNo() const { return FieldNo_; }
  // Counted as a change (ChangeCount), not reported.
  void SetFieldNo(int FieldNo) {
    FieldNo_ = FieldNo;
    Touched();
  }
  bool InternalCalcField() const { return InternalCalcField_; }
  // Counted as a change (ChangeCount), not reported.
  void SetInternalCalcField(bool Value) {
    InternalCalcField_ = Value;
    Touched();
  }

 private:
  TFieldType DataType_ = TFieldType::ftUnknown;
  int Size_ = 0;
  unsigned Attributes_ = 0;
  int FieldNo_ = 0;
  bool InternalCalcField_ = false;
};

class TFieldDefs : public TDefCollection<TFieldDef> {
 public:
  using TDefCollection<TFieldDef>::TDefCollection;

  TFieldDef& Add(std::string_view Name, TFieldType DataType, int Size = 0, bool Required = false);
  // Appends an empty definition numbered after the last one.
  TFieldDef& AddFieldDef();
  TFieldDef& Find(std::string_view Name) const;
  void Update();

 protected:
  virtual std::unique_ptr<TFieldDef> NewDef() { return std::make_unique<TFieldDef>(this); }
};

}  // namespace orvane
