// TORVANEIndexDef / TORVANEIndexDefs: the index definitions a table component
// keeps for its table: name, ";"-separated key fields, the fields ordered
// descending, the options and the key compression.
//
// Contract:
// - Fields reads empty while ixExpression is set; SetFields clears it.
// - A non-empty DescFields adds ixDescending (clearing it keeps the option);
//   options that gain ixDescending with no DescFields make DescFields the
//   field list.
// - DisplayName is the name, or "<Primary>" for an unnamed primary index.
// - Add refuses a name the collection has ("Duplicate index name '%s'").
// - IndexForFields refreshes the collection, then answers the index that
//   serves a field list (IndexServingFields, index_defs.h) or nullptr;
//   RequireIndexForFields raises "No index for fields '%s'" instead.
// - Update refreshes from the dataset (its UpdateIndexDefs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/index_file_format.h"
#include "dbengine/sql/def_collection.h"
#include "dbengine/sql/index_defs.h"

namespace orvane {

class TORVANEIndexDef : public TDefItem {
 public:
  using TDefItem::TDefItem;

  std::string Fields() const { return (Options_ & ixExpression) != 0 ? std::string() : Fields_; }
  void SetFields(std::string_view Value);
  const std::string& DescFields() const { return DescFields_; }
  void SetDescFields(std::string_view Value);
  unsigned Options() const { return Options_; }
  void SetOptions(unsigned Value);
  std::uint8_t Compression() const { return Compression_; }
  void SetCompression(std::uint8_t Value);
  std::string DisplayName() const;

  // From a dataset definition (compression none) or another engine one.
  void Assign(const TIndexDef& Source);
  void Assign(const TORVANEIndexDef& Source);
  void AssignTo(TIndexDef& Dest) const;

 private:
  std::string Fields_;
  std::string DescFields_;
  unsigned Options_ = 0;
  std::uint8_t Compression_ = icNone;
};

class TORVANEIndexDefs : public TDefCollection<TORVANEIndexDef> {
 public:
  using TDefCollection<TORVANEIndexDef>::TDefCollection;

  TORVANEIndexDef& Add(std::string_view Name, std::string_view Fields, unsigned Options,
                       std::string_view DescFields = {}, std::uint8_t Compression = icNone);
  // Appends an empty definition.
  TORVANEIndexDef& NewItem();
  TORVANEIndexDef& Find(std::string_view Name) const;
  TORVANEIndexDef* IndexForFields(std::string_view Fields, bool CaseInsensitive);
  TORVANEIndexDef& RequireIndexForFields(std::string_view Fields);
  TORVANEIndexDef& GetItem(int Index) const { return Items(Index); }
  void Update();
};

}  // namespace orvane
