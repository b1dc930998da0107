/*
 * Derives an older table layout from the current one by subtraction. AllAdditions holds the
 * changes per table, FindTableAdditions picks an entry, and PreviousSchemaTable filters a copied
 * layout through it.
 */
#include "datalayer/previous_schema.h"

#include <algorithm>

#include <QString>

namespace vl {
namespace {

const std::vector<TTableAdditions>& AllAdditions() {
  // Entries are filled by position: table, added columns, added indexes, compressed memos, resized
  // columns, dropped columns. The list is a function-local static, so it is built on the first
  // call and pointers into it stay valid afterwards.
  static const std::vector<TTableAdditions> additions = {
      {"accounts", {"organization", "split_messages", "split_msg_size", "signature_id"}, {"Signature_id"}, {}, {}, {}},
      {"address_book",
       {"nip", "pesel", "bank_account", "profession", "language", "attachments", "gender", "private"},
       {}, {}, {}, {}},
      {"anniversaries", {"description"}, {}, {}, {}, {}},
      {"appointments", {"subject", "attachments", "daylong", "private"}, {"SubjectIndex"}, {"description"}, {}, {}},
      {"cal_categories", {"color"}, {}, {}, {}, {}},
      {"contacts", {}, {}, {}, {{"description", 100}}, {}},
      {"contact_types", {"command_line"}, {}, {}, {}, {}},
      {"mail_folders", {"expression"}, {}, {}, {}, {}},
      {"mail_messages",
       {"recipient_sort", "sensitivity", "flag_kind", "reminder", "completed_on", "label", "notification"},
       {"RecipientAscIndex", "RecipientDescIndex"},
       {},
       {},
       {"worm"}},
      {"notes", {"subject"}, {}, {"note"}, {}, {}},
      {"safe", {"notes", "category_id"}, {"Category_id"}, {}, {}, {}},
      {"tasks", {"subject", "attachments", "private"}, {"SubjectIndex"}, {"description"}, {}, {}},
  };
  return additions;
}

// Compares letter for letter, unlike the table name lookup, so the names in the list must be
// spelled exactly as in the schema.
bool Listed(const std::vector<std::string>& Names, const std::string& Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

}  // namespace

const TTableAdditions* FindTableAdditions(std::string_view TableName) {
  // The size is passed along because a string_view need not end in a zero byte.
  const QString name = QString::fromUtf8(TableName.data(), static_cast<qsizetype>(TableName.size()));
  for (const TTableAdditions& each : AllAdditions()) {
    if (name.compare(QString::fromStdString(each.Table), Qt::CaseInsensitive) == 0) return &each;
  }
  return nullptr;
}

// For `notes` this leaves out the column `subject` and keeps `note` with Compression 0; a table
// without an entry comes back unchanged.
TSchemaTable PreviousSchemaTable(const TSchemaTable& Table) {
  const TTableAdditions* additions = FindTableAdditions(Table.Name);
  if (additions == nullptr) return Table;
  TSchemaTable previous{Table.Name, {}, {}};
  for (const TSchemaColumn& column : Table.Columns) {
    if (Listed(additions->Columns, column.Name)) continue;
    TSchemaColumn kept = column;
    if (Listed(additions->Compressed, column.Name)) kept.Compression = 0;
    previous.Columns.push_back(kept);
  }
  for (const TSchemaIndex& index : Table.Indexes) {
    if (!Listed(additions->Indexes, index.Name)) previous.Indexes.push_back(index);
  }
  return previous;
}

}  // namespace vl
