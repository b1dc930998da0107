#include "datalayer/index_check.h"

#include <map>

#include "datalayer/identity_schema.h"
#include "datalayer/table_restructure_settings.h"

namespace vl {
namespace {

// The tables whose primary index must be on their key column.
const std::map<std::string, std::string, std::less<>>& KeyColumns() {
  static const std::map<std::string, std::string, std::less<>> columns = {
      {"accounts", "account_id"}, {"mail_messages", "mail_msg_id"}, {"mail_synchronize", "id"}};
  return columns;
}

const std::map<std::string, std::vector<std::string>, std::less<>>& CheckedSet() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> checked = {
      {"accounts", {"AccountNameIndex", "Signature_id"}},
      {"address_book", {"DisplayNameIndex", "SearchNameIndex", "Default_e_mail_id", "Default_phone_id"}},
      {"anniversaries", {"Annivers_type_id", "Address_id"}},
      {"annivers_types", {"AnniversTypeIndex"}},
      {"black_list", {"EMailIndex"}},
      {"mail_folders", {"FolderNameIndex"}},
      {"mail_messages",
       {"SentDateAscIndex", "ReceivedDateAscIndex", "SentDateDescIndex", "ReceivedDateDescIndex", "PriorityAscIndex",
        "PriorityDescIndex", "SizeAscIndex", "SizeDescIndex", "FromAscIndex", "FromDescIndex", "SubjectAscIndex",
        "SubjectDescIndex", "Reference_id", "Delete_folder", "Folder_id", "Account_id", "RecipientAscIndex",
        "RecipientDescIndex"}},
      {"mail_synchronize", {"UidIndex", "Account_id"}},
      {"spam_body", {"WordIndex"}},
      {"spam_subject", {"WordIndex"}},
      {"white_list", {"EMailIndex"}},
  };
  return checked;
}

const TSchemaIndex& SchemaIndex(const TSchemaTable& Schema, const std::string& Name) {
  for (const TSchemaIndex& index : Schema.Indexes) {
    if (index.Name == Name) return index;
  }
  throw std::logic_error("no index " + Name + " in " + Schema.Name);
}

void AddIndex(orvane::TORVANETable& Table, const TSchemaIndex& Index) {
  Table.IndexDefs().Add(Index.Name, Index.Fields, Index.Options, Index.DescFields, orvane::icFull);
}

// Adds what the table lacks to its definitions; true when it lacked anything.
bool AddMissingIndexes(orvane::TORVANETable& Table, const TSchemaTable& Schema) {
  bool added = false;
  const auto key = KeyColumns().find(Schema.Name);
  if (key != KeyColumns().end()) {
    const bool keyed = Table.IndexDefs().Count() > 0 && Table.IndexDefs().GetItem(0).Fields() == key->second;
    if (!keyed) {
      Table.IndexDefs().Clear();
      const TSchemaIndex& primary = Schema.Indexes.front();
      Table.IndexDefs().Add(primary.Name, key->second, primary.Options, "", orvane::icNone);
      added = true;
    }
  }
  for (const std::string& name : CheckedIndexNames(Schema.Name)) {
    if (Table.IndexDefs().IndexOf(name) >= 0) continue;
    AddIndex(Table, SchemaIndex(Schema, name));
    added = true;
  }
  return added;
}

}  // namespace

std::vector<std::string> CheckedIndexNames(std::string_view TableName) {
  const auto found = CheckedSet().find(TableName);
  return found == CheckedSet().end() ? std::vector<std::string>() : found->second;
}

bool RestoreIndexes(orvane::TORVANETable& Table, bool Fix) {
  for (const TSchemaTable& schema : IdentityTables()) {
    Table.SetTableName(schema.Name);
    // spam_log is made by the open when missing.
    if (schema.Name == "spam_log" && !Table.Exists()) continue;
    Table.Open();
    const std::string password = Table.GetEncrypted() ? Table.GetPassword() : std::string();
    Table.Close();
    Table.FieldDefs().Update();
    Table.IndexDefs().Update();
    if (!AddMissingIndexes(Table, schema)) continue;
    if (!Fix) return false;
    Table.OnDataLost = nullptr;
    Table.AlterTable(UpgradedTableSettings(Table, password), true);
  }
  return true;
}

}  // namespace vl
