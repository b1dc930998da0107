// TORVANEFieldDef / TORVANEFieldDefs: the field definitions a table component
// keeps for its table, with the engine's own values beside the dataset's
// (default, minimum and maximum texts, description, character case,
// compression).  They are what table creation and restructuring turn into
// field descriptors, and what the component fills back from an open table.
//
// Contract:
// - SetDataType stores the type and resets Size to the type's default size
//   (texts 20, bytes 16, BCD 4, arrays 10, GUIDs 38, else 0), unchecked.
// - SetSize stores the value and reports the change, then checks it against
//   the type (whole value, CheckFieldSize) unless the type is unknown or the
//   value 0: a refused size raises "Invalid field size" and stays stored.
// - Add and Insert refuse an empty name ("Field name missing") and a name the
//   collection has ("Duplicate field name '%s'"); a failing step leaves the
//   collection as it was.  Add numbers the definition 0 (numbered when the
//   table is made or restructured), Insert with the given number.
// - Update refreshes from the dataset through its own field definitions and
//   answers whether the collection now mirrors the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/sql/def_collection.h"
#include "dbengine/sql/field_defs.h"
#include "dbengine/sql/field_type.h"

namespace orvane {

class TORVANEFieldDef : public TDefItem {
 public:
  using TDefItem::TDefItem;

  int FieldNo() const { return FieldNo_; }
  void SetFieldNo(int Value) { FieldNo_ = Value; }
  int Size() const { return Size_; }
  void SetSize(int Value);
  TFieldType DataType() const { return DataType_; }
  void SetDataType(TFieldType Value);
  unsigned Attributes() const { return Attributes_; }
  void SetAttributes(unsigned Value);
  bool GetRequired() const { return (Attributes_ & faRequired) != 0; }
  void SetRequired(bool Value) { SetAttributes(Value ? Attributes_ | faRequired : Attributes_ & ~faRequired); }
  const std::string& DefaultValue() const { return DefaultValue_; }
  void SetDefaultValue(std::string_view Value) { SetText(DefaultValue_, Value); }
  const std::string& MinValue() const { return MinValue_; }
  void SetMinValue(std::string_view Value) { SetText(MinValue_, Value); }
  const std::string& MaxValue() const { return MaxValue_; }
  void SetMaxValue(std::string_view Value) { SetText(MaxValue_, Value); }
  const std::string& Description() const { return Description_; }
  void SetDescription(std::string_view Value) { SetText(Description_, Value); }
  TFieldCharCase CharCase() const { return CharCase_; }
  void SetCharCase(TFieldCharCase Value);
  std::uint8_t Compression() const { return Compression_; }
  void SetCompression(std::uint8_t Value);

  // Copies from a dataset definition (number, name, type, size, attributes;
  // the engine's own values stay) or from another engine definition (all).
  void Assign(const TFieldDef& Source);
  void Assign(const TORVANEFieldDef& Source);
  // Sets a dataset definition's number, name, type, size and attributes.
  void AssignTo(TFieldDef& Dest) const;

 private:
  void SetText(std::string& Text, std::string_view Value);

  int FieldNo_ = 0;
  int Size_ = 0;
  TFieldType DataType_ = TFieldType::ftUnknown;
  unsigned Attributes_ = 0;
  std::string DefaultValue_;
  std::string MinValue_;
  std::string MaxValue_;
  std::string Description_;
  TFieldCharCase CharCase_ = TFieldCharCase::fcNoChange;
  std::uint8_t Compression_ = 0;
};

// The values of one engine field definition, as Add and Insert take them.
struct TEngineFieldValues {
  std::string Name{};
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;
  bool Required = false;
  std::string DefaultValue{};
  std::string MinValue{};
  std::string MaxValue{};
  std::string Description{};
  TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
  std::uint8_t Compression = 0;
};

class TORVANEFieldDefs : public TDefCollection<TORVANEFieldDef> {
 public:
  using TDefCollection<TORVANEFieldDef>::TDefCollection;

  TORVANEFieldDef& Add(const TEngineFieldValues& Values) { return Insert(0, Values); }
  TORVANEFieldDef& Add(std::string_view Name, TFieldType DataType, int Size = 0, bool Required = false);
  TORVANEFieldDef& Insert(int FieldNo, const TEngineFieldValues& Values);
  // Appends an empty definition.
  TORVANEFieldDef& NewItem();
  TORVANEFieldDef& Find(std::string_view Name) const;
  TORVANEFieldDef& GetItem(int Index) const { return Items(Index); }
  bool Update();
};

}  // namespace orvane
