/*
 * Builds a dataset's persistent fields from a plan collected beforehand. The Add methods and Set
 * only record entries; Install hooks Build into BeforeOpen, and Build turns the entries into
 * fields when the dataset has none. Data columns come first, then calculated and lookup fields,
 * and the settings last, so that they can reach every kind of field. Rebuild deletes the fields,
 * which makes the next open run the whole build again.
 */
#include "datalayer/dataset_fields.h"

#include <memory>
#include <tuple>
#include <utility>

#include "datalayer/engine_text.h"
#include "dbengine/core/database_error.h"
#include "dbengine/sql/field_defs.h"
#include "dbengine/sql/field_type.h"
#include "dbengine/sql/typed_fields.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TField;
using orvane::TFieldType;

// A new persistent field of Owner, joined to the closed DataSet.
TField& AddField(TDataSet& DataSet, orvane::TComponent& Owner, const std::string& Name, TFieldType Type,
                 int Size, orvane::TFieldKind Kind) {
  std::unique_ptr<TField> made = orvane::NewFieldOfType(Type, &Owner);
  if (made == nullptr) orvane::DatabaseErrorFmt("Unknown field type for field '%s'", Name);
  // Ownership passes to Owner, which was given at creation, so the smart pointer lets go. Name,
  // kind and size are set before the field joins the dataset.
  TField& field = *made.release();
  field.SetFieldName(Name);
  field.SetFieldKind(Kind);
  if (orvane::FieldTypeHasSize(Type)) field.SetSize(Size);
  field.SetDataSet(&DataSet);
  return field;
}

// The data definitions of DataSet, read from its data when not up to date.
const orvane::TFieldDefs& DataDefs(TDataSet& DataSet) {
  orvane::TFieldDefs& defs = DataSet.FieldDefs();
  if (!DataSet.Active() && (!defs.Updated() || defs.Count() == 0)) DataSet.InitFieldDefs();
  return defs;
}

}  // namespace

void TFieldPlan::AddCalculated(std::string_view Name, TFieldType DataType, int Size) {
  TExtraField extra;
  extra.Name = std::string(Name);
  extra.Kind = orvane::TFieldKind::fkCalculated;
  extra.DataType = DataType;
  extra.Size = Size;
  Extras_.push_back(std::move(extra));
}

void TFieldPlan::AddLookup(std::string_view Name, TDataSet& LookupDataSet, std::string_view KeyFields,
                           std::string_view LookupKeyFields, std::string_view LookupResultField) {
  TExtraField extra;
  extra.Name = std::string(Name);
  extra.Kind = orvane::TFieldKind::fkLookup;
  // Only the address is kept, so the lookup dataset must still exist whenever Build runs.
  extra.LookupDataSet = &LookupDataSet;
  extra.KeyFields = std::string(KeyFields);
  extra.LookupKeyFields = std::string(LookupKeyFields);
  extra.LookupResultField = std::string(LookupResultField);
  Extras_.push_back(std::move(extra));
}

void TFieldPlan::Set(std::string_view FieldNames, TFieldSetting Setting) {
  Settings_.push_back({orvane::SplitFieldNames(FieldNames), std::move(Setting)});
}

void TFieldPlan::Title(std::string_view FieldNames, std::string_view Title) {
  // Titles come in UTF-8; a field keeps every text in the tables' code page.
  const std::string label = ToCp1250String(QString::fromUtf8(Title.data(), static_cast<qsizetype>(Title.size())));
  Set(FieldNames, [label](TField& Field) { Field.SetDisplayLabel(label); });
}

void TFieldPlan::Install(TDataSet& DataSet, orvane::TComponent& Owner) {
  // The handler captures the plan by pointer, so the plan must outlive its use by the dataset;
  // entries added after Install still count at the next build. The former handler is moved into
  // the new one and runs after the fields exist.
  DataSet.BeforeOpen = [this, &Owner, next = std::move(DataSet.BeforeOpen)](TDataSet& Opening) {
    Build(Opening, Owner);
    if (next) next(Opening);
  };
}

void TFieldPlan::Rebuild(TDataSet& DataSet) {
  DataSet.CheckInactive();
  // Works on a copy of the list, since deleting a field can change the dataset's own. Fields owned
  // by the dataset itself are left alone.
  std::vector<TField*> fields(DataSet.Fields().begin(), DataSet.Fields().end());
  for (TField* field : fields) {
    if (field->Owner() != &DataSet) delete field;
  }
}

void TFieldPlan::Build(TDataSet& DataSet, orvane::TComponent& Owner) const {
  // Existing fields end the build at once, so the settings are not applied to them again.
  if (DataSet.FieldCount() > 0) return;
  const orvane::TFieldDefs& defs = DataDefs(DataSet);
  // The definitions change while fields join: take them first.
  std::vector<std::tuple<std::string, TFieldType, int, bool>> columns;
  for (int i = 0; i < defs.Count(); ++i) {
    const orvane::TFieldDef& def = defs.Items(i);
    if ((def.Attributes() & orvane::faHiddenCol) != 0) continue;
    columns.emplace_back(def.Name(), def.DataType(), def.Size(), (def.Attributes() & orvane::faReadonly) != 0);
  }
  for (const auto& [name, type, size, readOnly] : columns) {
    TField& field = AddField(DataSet, Owner, name, type, size, orvane::TFieldKind::fkData);
    // An auto-increment column is read-only even when its definition doesn't say so.
    field.SetReadOnly(readOnly || type == TFieldType::ftAutoInc);
  }
  for (const TExtraField& extra : Extras_) {
    TFieldType type = extra.DataType;
    int size = extra.Size;
    if (extra.Kind == orvane::TFieldKind::fkLookup) {
      const orvane::TFieldDef& result = DataDefs(*extra.LookupDataSet).Find(extra.LookupResultField);
      // The lookup field only shows a value from another table, so an ftAutoInc result column
      // becomes a plain ftInteger here.
      type = result.DataType() == TFieldType::ftAutoInc ? TFieldType::ftInteger : result.DataType();
      size = result.Size();
    }
    TField& field = AddField(DataSet, Owner, extra.Name, type, size, extra.Kind);
    if (extra.Kind == orvane::TFieldKind::fkLookup) {
      field.SetLookupDataSet(extra.LookupDataSet);
      field.SetKeyFields(extra.KeyFields);
      field.SetLookupKeyFields(extra.LookupKeyFields);
      field.SetLookupResultField(extra.LookupResultField);
    }
  }
  for (const TSetting& setting : Settings_) {
    for (const std::string& name : setting.FieldNames) {
      // Names without a field are skipped. Settings run in the order they were added, so of two
      // titles for one field the later wins.
      if (TField* field = DataSet.FindField(name)) setting.Apply(*field);
    }
  }
}

}  // namespace vl
