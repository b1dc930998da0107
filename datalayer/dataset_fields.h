// TFieldPlan: the fields a dataset of the data module shows: its data
// columns as persistent fields, made from the dataset's own definitions the
// first time it opens, with calculated and lookup fields beside them, and
// the settings of each field (titles, display texts, validation).
//
// Contract:
// - Install (on a closed dataset) chains a builder before the dataset's
//   BeforeOpen handler.  At an open the builder makes the fields unless the
//   dataset has them already: a data field for every definition the data
//   offers (read from the data, in column order; auto-increment fields
//   read-only), then the calculated and lookup fields in the order added,
//   then runs every setting whose field name (case-insensitive) is there.
//   The fields belong to Owner.  A field the data no longer offers fails that
//   open with the engine's "Field '%s' not found"; Rebuild drops the fields,
//   so that the next open makes them anew (a query whose columns change).
// - A lookup field takes the data type and size of its result field in the
//   lookup dataset (its definitions are read when not known); its value is
//   that field's value in the lookup dataset's row whose LookupKeyFields
//   equal the dataset's KeyFields, NULL without one or while the lookup
//   dataset is closed.
// - Settings run after every build, on each field whose name matches.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/field.h"

namespace vl {

class TFieldPlan {
 public:
  using TFieldSetting = std::function<void(orvane::TField& Field)>;

  void AddCalculated(std::string_view Name, orvane::TFieldType DataType, int Size = 0);
  void AddLookup(std::string_view Name, orvane::TDataSet& LookupDataSet, std::string_view KeyFields,
                 std::string_view LookupKeyFields, std::string_view LookupResultField);
  // A setting of the fields named in the ";"-separated list.
  void Set(std::string_view FieldNames, TFieldSetting Setting);
  // The column title (display label) of the fields named in the list.
  void Title(std::string_view FieldNames, std::string_view Title);

  void Install(orvane::TDataSet& DataSet, orvane::TComponent& Owner);
  // Frees the dataset's persistent fields (the dataset must be closed).
  static void Rebuild(orvane::TDataSet& DataSet);
  // Makes the fields now, unless the dataset has them (as the builder does).
  void Build(orvane::TDataSet& DataSet, orvane::TComponent& Owner) const;

 private:
  struct TExtraField {
    std::string Name;
    orvane::TFieldKind Kind = orvane::TFieldKind::fkCalculated;
    orvane::TFieldType DataType = orvane::TFieldType::ftUnknown;
    int Size = 0;
    orvane::TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;
  };
  struct TSetting {
    std::vector<std::string> FieldNames;
    TFieldSetting Apply;
  };

  std::vector<TExtraField> Extras_;
  std::vector<TSetting> Settings_;
};

}  // namespace vl
