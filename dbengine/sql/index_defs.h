// TIndexDef / TIndexDefs: the indexes a dataset's data offers: name, the
// ";"-separated key fields, the fields ordered descending and the options.
//
// Contract: Add refuses a name the collection has ("Duplicate index name
// '%s'"); Find raises "Index '%s' not found"; GetIndexForFields answers the
// first index (neither descending nor an expression index; case-insensitive
// when asked) whose key fields are the given list, else the first whose key
// fields begin with the list followed by ";", else nothing; FindIndexForFields
// raises "No index for fields '%s'" instead of nothing.  Update asks the
// dataset for its index definitions when they are not up to date.
#pragma once

#include <string>
#include <string_view>

#include "dbengine/sql/def_collection.h"

namespace orvane {

// Index options (flags).
inline constexpr unsigned ixPrimary = 1;
inline constexpr unsigned ixUnique = 2;
inline constexpr unsigned ixDescending = 4;
inline constexpr unsigned ixCaseInsensitive = 8;
inline constexpr unsigned ixExpression = 16;
inline constexpr unsigned ixNonMaintained = 32;

class TIndexDef : public TDefItem {
 public:
  using TDefItem::TDefItem;

  const std::string& Fields() const { return Fields_; }
  void SetFields(std::string_view Fields);
  const std::string& DescFields() const { return DescFields_; }
  void SetDescFields(std::string_view Fields);
  unsigned Options() const { return Options_; }
  void SetOptions(unsigned Options);

 private:
  std::string Fields_;
  std::string DescFields_;
  unsigned Options_ = 0;
};

// The first definition of Defs that serves the ";"-separated list Fields:
// neither descending nor an expression index (case-insensitive when asked),
// whose key fields are the list itself, else whose key fields begin with the
// list followed by ";"; nullptr when none does.  Names compare without
// regard to case.
template <typename TDefs>
auto* IndexServingFields(const TDefs& Defs, std::string_view Fields, bool CaseInsensitive) {
  const auto usable = [&](const auto& def) {
    if ((def.Options() & (ixDescending | ixExpression)) != 0) return false;
    return !CaseInsensitive || (def.Options() & ixCaseInsensitive) != 0;
  };
  for (int i = 0; i < Defs.Count(); ++i) {
    auto& def = Defs.Items(i);
    if (usable(def) && AnsiCompareTextShort(def.Fields(), Fields) == 0) return &def;
  }
  for (int i = 0; i < Defs.Count(); ++i) {
    auto& def = Defs.Items(i);
    const std::string& keys = def.Fields();
    if (!usable(def) || keys.size() <= Fields.size() || keys[Fields.size()] != ';') continue;
    if (AnsiCompareTextShort(std::string_view(keys).substr(0, Fields.size()), Fields) == 0) return &def;
  }
  return static_cast<decltype(&Defs.Items(0))>(nullptr);
}

class TIndexDefs : public TDefCollection<TIndexDef> {
 public:
  using TDefCollection<TIndexDef>::TDefCollection;

  TIndexDef& Add(std::string_view Name, std::string_view Fields, unsigned Options,
                 std::string_view DescFields = {});
  TIndexDef& Find(std::string_view Name) const;
  TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const;
  TIndexDef& FindIndexForFields(std::string_view Fields) const;
  void Update();

 protected:
  virtual std::unique_ptr<TIndexDef> NewDef() { return std::make_unique<TIndexDef>(this); }
};

}  // namespace orvane
