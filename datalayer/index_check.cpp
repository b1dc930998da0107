/*
 * Brings the identity tables up to two fixed maps: one names the key column a primary index must
 * cover, the other the indexes a table must carry by name. For each table of the schema the walk
 * reads the password and row count, refreshes the definitions from disk and adds to them in memory
 * what is missing. Nothing reaches the disk until the restructure runs. Duplicate keys have to be
 * merged before that, or the new unique index would cost rows. One table component passes through
 * every step, so each step leaves it closed for the next.
 */
#include "datalayer/index_check.h"

#include <map>
#include <set>

#include "datalayer/engine_text.h"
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

// Each name must also stand in the table's schema, because a missing index is looked up there by
// SchemaIndex, which throws on a name it does not find. The comparator std::less<> lets
// CheckedIndexNames search with a string_view.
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

// The reference points into Schema and lives only as long as it does. A name that is not found
// means the maps and the schema disagree, which is a programming error and not a state of the
// user's data.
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
  // Works on the definitions in memory, so the caller must have refreshed them from disk first.
  bool added = false;
  const auto key = KeyColumns().find(Schema.Name);
  if (key != KeyColumns().end()) {
    // The definition at position 0 is taken as the primary index, and its field list must equal
    // the key column exactly; a compound key counts as wrong.
    const bool keyed = Table.IndexDefs().Count() > 0 && Table.IndexDefs().GetItem(0).Fields() == key->second;
    if (!keyed) {
      // With the list emptied, the loop below finds every checked name missing and adds it again.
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

// The column of a unique index whose duplicates the repair merges, or
// nullptr for a table without one.
const char* MergedKeyColumn(const std::string& TableName) {
  // For any other table the nullptr makes MergeDuplicateKeys return before it opens anything.
  if (TableName == "white_list" || TableName == "black_list") return "email";
  if (TableName == "spam_body" || TableName == "spam_subject") return "word";
  if (TableName == "annivers_types") return "annivers_type";
  return nullptr;
}

// Lower case makes "Offer" and "offer" one key; converting from the code page first lets accented
// letters fold too.
QString KeyOf(orvane::TDataSet& Row, const char* Column) {
  return FromCp1250(Row.FieldByName(Column).AsString()).toLower();
}

std::int64_t CountOf(orvane::TDataSet& Row, const char* Column) {
  orvane::TField& field = Row.FieldByName(Column);
  return field.IsNull() ? 0 : field.AsInteger();
}

// Rows that share the key of a unique index become one: the first stays;
// word counts are summed into it; anniversaries of a dropped type point at
// the type that stays.
void MergeDuplicateKeys(orvane::TORVANETable& Table) {
  // Expects the table closed with its name set, and leaves it closed.
  const char* column = MergedKeyColumn(Table.TableName());
  if (column == nullptr) return;
  const bool counts = Table.TableName().rfind("spam_", 0) == 0;
  const bool types = Table.TableName() == "annivers_types";
  std::map<QString, int> rows;
  std::map<QString, std::pair<std::int64_t, std::int64_t>> sums;
  std::map<QString, std::int32_t> firstType;
  std::map<std::int32_t, std::int32_t> rePointed;
  Table.Open();
  // The first pass only gathers: the sums must be complete before the row that stays is rewritten
  // in the second pass.
  for (Table.First(); !Table.Eof(); Table.Next()) {
    const QString key = KeyOf(Table, column);
    ++rows[key];
    if (counts) {
      sums[key].first += CountOf(Table, "spam");
      sums[key].second += CountOf(Table, "ham");
    }
    if (types) {
      const std::int32_t id = Table.FieldByName("annivers_type_id").AsInteger();
      // emplace keeps the first id seen. If types 3 and 9 share a name, firstType holds 3 and
      // rePointed gets 9 -> 3. The second pass walks in the same order, so type 3 is also the row
      // that stays.
      const auto [kept, inserted] = firstType.emplace(key, id);
      if (!inserted) rePointed[id] = kept->second;
    }
  }
  std::set<QString> seen;
  Table.First();
  while (!Table.Eof()) {
    const QString key = KeyOf(Table, column);
    if (rows[key] < 2) {
      Table.Next();
      continue;
    }
    // After Delete the cursor stands on the following row, so calling Next here would skip one.
    if (!seen.insert(key).second) {
      Table.Delete();
      continue;
    }
    // Rows with spam/ham of 3/1 and 2/0 for one word leave a single row with 5/1.
    if (counts) {
      Table.Edit();
      Table.FieldByName("spam").SetAsLargeInt(sums[key].first);
      Table.FieldByName("ham").SetAsLargeInt(sums[key].second);
      Table.Post();
    }
    Table.Next();
  }
  Table.Close();
  if (rePointed.empty()) return;
  orvane::TORVANETable annivers;
  annivers.SetSessionName(Table.SessionName());
  annivers.SetDatabaseName(Table.DatabaseName());
  annivers.SetTableName("anniversaries");
  annivers.Open();
  for (annivers.First(); !annivers.Eof(); annivers.Next()) {
    const auto found = rePointed.find(annivers.FieldByName("annivers_type_id").AsInteger());
    if (found == rePointed.end()) continue;
    annivers.Edit();
    annivers.FieldByName("annivers_type_id").SetAsInteger(found->second);
    annivers.Post();
  }
  annivers.Close();
}

const char* CauseText(orvane::TDataLostCause Cause) {
  switch (static_cast<int>(Cause)) {
    case 1: return "key violation";
    case 2: return "validity check";
    case 3: return "field deleted";
    case 4: return "field conversion";
    default: return "unknown";
  }
}

// Restructures the table to its definitions; records the restructure would
// drop are written to the log, with their count.
void RestructureWithLog(orvane::TORVANETable& Table, const std::string& Password, int Before,
                        const TRepairLog& Log) {
  const std::string name = Table.TableName();
  Table.OnDataLost = [&Log, name](orvane::TDataSet&, orvane::TDataLostCause Cause,
                                  const std::string& Context, bool& Continue, bool& StopAsking) {
    // Continue lets the restructure go on past the dropped record, and StopAsking stays false so
    // that the handler is called, and the log written, for each further one.
    Continue = true;
    StopAsking = false;
    if (Log) Log(name + ": " + CauseText(Cause) + " (" + Context + ")");
  };
  try {
    Table.AlterTable(UpgradedTableSettings(Table, Password), true);
  } catch (...) {
    // The handler holds a reference to the caller's Log, so it must not stay on the table after
    // this function ends, by error or not.
    Table.OnDataLost = nullptr;
    throw;
  }
  Table.OnDataLost = nullptr;
  Table.Open();
  const int after = Table.RecordCount();
  Table.Close();
  // Before was counted after the merge, so merged duplicates are not reported as lost: 100 rows
  // before and 97 after give "3 rows lost".
  if (after < Before && Log) Log(name + ": " + std::to_string(Before - after) + " rows lost");
}

}  // namespace

std::vector<std::string> CheckedIndexNames(std::string_view TableName) {
  const auto found = CheckedSet().find(TableName);
  return found == CheckedSet().end() ? std::vector<std::string>() : found->second;
}

bool RestoreIndexes(orvane::TORVANETable& Table, bool Fix, const TRepairLog& Log) {
  for (const TSchemaTable& schema : IdentityTables()) {
    Table.SetTableName(schema.Name);
    // spam_log is made by the open when missing.
    if (schema.Name == "spam_log" && !Table.Exists()) continue;
    // Rows sharing a key of a unique index are merged before the index
    // can be made (a table with the index holds none).
    if (Fix) MergeDuplicateKeys(Table);
    Table.Open();
    const std::string password = Table.GetEncrypted() ? Table.GetPassword() : std::string();
    const int rows = Table.RecordCount();
    Table.Close();
    // The restructure builds the table from these definitions; without the refresh they could
    // still describe the table visited before.
    Table.FieldDefs().Update();
    Table.IndexDefs().Update();
    if (!AddMissingIndexes(Table, schema)) continue;
    if (!Fix) return false;
    RestructureWithLog(Table, password, rows, Log);
  }
  return true;
}

}  // namespace vl
