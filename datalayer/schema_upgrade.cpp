#include "datalayer/schema_upgrade.h"

#include "datalayer/table_restructure_settings.h"

namespace vl {
namespace {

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
  const TSchemaTable& schema = *FindIdentityTable(Table.TableName());
  if (!AddMissingSchemaParts(Table, schema, Columns, Indexes)) return;
  Table.OnDataLost = nullptr;
  Table.AlterTable(UpgradedTableSettings(Table, Password), true);
}

}  // namespace

bool AddMissingSchemaParts(orvane::TORVANETable& Table, const TSchemaTable& Schema,
                           const std::vector<std::string>& Columns, const std::vector<std::string>& Indexes) {
  Table.Open();
  Table.Close();
  Table.FieldDefs().Update();
  Table.IndexDefs().Update();
  bool added = false;
  for (const std::string& name : Columns) {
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
