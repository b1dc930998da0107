/*
 * Brings one identity table to the 3.0 layout through definitions edited in memory and then a
 * single AlterTable. AddMissingSchemaParts is the shared first step: it refreshes the definitions
 * and adds what the schema has and the table lacks. The Ensure functions restructure only if that
 * step added something, while UpgradeTables always restructures a table that does not read as 3.0
 * and then fills it. The conversion progress links restructure and data step, so a run that
 * stopped between them can be resumed.
 */
#include "datalayer/schema_upgrade.h"

#include <QString>

#include "datalayer/conversion_data_steps.h"
#include "datalayer/conversion_progress.h"
#include "datalayer/previous_schema.h"
#include "datalayer/table_restructure_settings.h"
#include "dbengine/sql/database_component.h"

namespace vl {
namespace {

// Finds a part by its exact name, letter case included, and returns a reference into Items, which
// must outlive it. An unknown name is a programming error and throws.
template <typename TItem>
const TItem& SchemaPart(const std::vector<TItem>& Items, const std::string& Name) {
  for (const TItem& item : Items) {
    if (item.Name == Name) return item;
  }
  throw std::logic_error("no schema part " + Name);
}

// Adds what is missing and restructures when anything was.
void UpgradeTable(orvane::TORVANETable& Table, const std::string& Password, const std::vector<std::string>& Columns,
                  const std::vector<std::string>& Indexes) {
  // The table name must be one that FindIdentityTable knows, since the result is dereferenced at
  // once.
  const TSchemaTable& schema = *FindIdentityTable(Table.TableName());
  if (!AddMissingSchemaParts(Table, schema, Columns, Indexes)) return;
  Table.OnDataLost = nullptr;
  Table.AlterTable(UpgradedTableSettings(Table, Password), true);
}

std::string Lower(const std::string& Text) { return QString::fromStdString(Text).toLower().toStdString(); }

// signatures and safe_categories: made anew (the categories stamped Now).
void MakeTableAnew(orvane::TORVANETable& Table, const std::string& Password, double Now) {
  if (Table.Exists()) Table.DeleteTable();
  CreateSchemaTable(Table, *FindIdentityTable(Table.TableName()), IdentityTableSettings(Password));
  // signatures is finished here; only the rows of safe_categories carry dates to stamp.
  if (Table.TableName() != "safe_categories") return;
  Table.Open();
  for (Table.First(); !Table.Eof(); Table.Next()) {
    Table.Edit();
    Table.FieldByName("created_on").SetAsFloat(Now);
    Table.FieldByName("last_modify").SetAsFloat(Now);
    Table.Post();
  }
  Table.Close();
}

// The 3.0 layout of a 2.0 table.
void RestructureTo30(orvane::TORVANETable& Table, const std::string& Password) {
  const TSchemaTable& schema = *FindIdentityTable(Table.TableName());
  const TTableAdditions* additions = FindTableAdditions(Table.TableName());
  // Stands in for a table without listed additions, which still needs the lower-case names and the
  // new header. It is static, so the reference below stays valid.
  static const TTableAdditions kNone;
  const TTableAdditions& changes = additions != nullptr ? *additions : kNone;
  // The answer is ignored because the restructure below runs either way. The call also refreshes
  // the definitions that the following steps edit.
  AddMissingSchemaParts(Table, schema, changes.Columns, changes.Indexes);
  orvane::TORVANEFieldDefs& fields = Table.FieldDefs();
  for (const std::string& name : changes.Dropped) {
    const int index = fields.IndexOf(name);
    if (index >= 0) fields.Delete(index);
  }
  for (int i = 0; i < fields.Count(); ++i) {
    orvane::TORVANEFieldDef& field = fields.GetItem(i);
    // The name is lowered first because the comparisons below are exact: a field "Body" matches an
    // entry "body" only after this line.
    field.SetName(Lower(field.Name()));
    for (const std::string& name : changes.Compressed) {
      if (field.Name() == name) field.SetCompression(kConvertedMemoLevel);
    }
    for (const auto& [name, size] : changes.Resized) {
      if (field.Name() == name) field.SetSize(size);
    }
  }
  orvane::TORVANEIndexDefs& indexes = Table.IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    orvane::TORVANEIndexDef& index = indexes.GetItem(i);
    // Index definitions refer to fields by name, so they follow the renaming above.
    index.SetFields(Lower(index.Fields()));
    index.SetDescFields(Lower(index.DescFields()));
  }
  if (indexes.Count() > 0 && indexes.GetItem(0).Name().empty()) indexes.GetItem(0).SetCompression(orvane::icNone);
  Table.OnDataLost = nullptr;
  Table.AlterTable(UpgradedTableSettings(Table, Password), true);
}

// The data step and the table's crossing off, in one transaction.
void FillInOneTransaction(orvane::TORVANETable& Table, TConversionProgress& Progress, double Now) {
  Table.Open();
  orvane::TORVANEDatabase& database = *Table.Database();
  // Both tables belong to the transaction, so the filled rows and the crossing off are kept or
  // undone together.
  database.StartTransaction({Table.TableName(), kConversionProgressTable});
  try {
    FillConvertedTable(Table, Now);
    Progress.CrossOff(Table.TableName());
    database.Commit(true);
  } catch (...) {
    // The exception may come from Commit itself, so the rollback depends on a transaction still
    // being open.
    if (database.InTransaction()) database.Rollback();
    Table.Close();
    throw;
  }
  Table.Close();
}

}  // namespace

void UpgradeTables(orvane::TORVANETable& Table, const std::string& Password, double Now) {
  const std::string name = Table.TableName();
  if (name == "signatures" || name == "safe_categories") {
    MakeTableAnew(Table, Password, Now);
    return;
  }
  TConversionProgress progress(Table.SessionName(), Table.DatabaseName());
  // Reading as 3.0 proves only the restructure. A 3.0 table still pending goes straight to the
  // data step; one that is not pending is finished.
  const bool restructured = Table.Exists() && Table.GetUserMajorVersion() == 3;
  if (restructured && !progress.Pending(name)) return;
  if (!restructured) {
    // Noted before the restructure: if a run stopped between the two in the other order, the table
    // would read as 3.0 with no note, and its data step would be skipped for good.
    progress.Note(name);
    RestructureTo30(Table, Password);
  }
  FillInOneTransaction(Table, progress, Now);
}

bool AddMissingSchemaParts(orvane::TORVANETable& Table, const TSchemaTable& Schema,
                           const std::vector<std::string>& Columns, const std::vector<std::string>& Indexes) {
  Table.Open();
  Table.Close();
  Table.FieldDefs().Update();
  Table.IndexDefs().Update();
  bool added = false;
  for (const std::string& name : Columns) {
    // A name given twice is added once, as the second pass finds the definition just added.
    if (Table.FieldDefs().IndexOf(name) >= 0) continue;
    Table.FieldDefs().Add(FieldValuesOf(SchemaPart(Schema.Columns, name)));
    added = true;
  }
  for (const std::string& name : Indexes) {
    if (Table.IndexDefs().IndexOf(name) >= 0) continue;
    const TSchemaIndex& index = SchemaPart(Schema.Indexes, name);
    Table.IndexDefs().Add(index.Name, index.Fields, index.Options, index.DescFields, index.Compression);
    added = true;
  }
  return added;
}

void EnsureSpamLogTable(orvane::TORVANETable& Table, const std::string& Password) {
  if (!Table.Exists()) {
    orvane::TTableCreateSettings settings = IdentityTableSettings(Password);
    CreateSchemaTable(Table, *FindIdentityTable("spam_log"), settings);
    return;
  }
  // A table that lacks only uid gets that one column and a single restructure; a complete table is
  // not restructured.
  UpgradeTable(Table, Password, {"account_id", "uid", "from_address"}, {"FromAddressIndex"});
}

void EnsureSMSColumns(orvane::TORVANETable& Table, const std::string& Password) {
  if (!Table.Exists()) return;
  UpgradeTable(Table, Password, {"msg_id", "status", "received_date", "price", "currency"},
               {"MsgIdIndex", "StatusIndex"});
}

void EnsureFolderNameIndex(orvane::TORVANETable& Table, const std::string& Password) {
  if (!Table.Exists()) return;
  UpgradeTable(Table, Password, {}, {"FolderNameIndex"});
}

}  // namespace vl
