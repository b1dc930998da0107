// The identity database's schema: the 32 tables of an identity folder and
// the in-memory counter table, as one typed description that creates them.
//
// Contract:
// - IdentityTables() lists the 32 tables in the order in which whole-database
//   operations (re-key, compaction, repair, conversion) visit them.  Each
//   table lists its columns in file order (the autoinc key first, the two
//   stamps `created_on` and `last_modify` last) and its indexes, the primary
//   one first.  Column names are lower case.
// - Every table is created with locale 1045, user version 3.0, index page
//   size 4096, BLOB block size 512 and an empty description
//   (IdentityTableSettings); `unread_folders` with locale 0 and user version
//   1.0 (UnreadFoldersSettings).
// - Index compression is full except on the primary indexes of `accounts`,
//   `mail_messages` and `mail_synchronize` (the ones the repair re-creates
//   uncompressed) and of `contacts` and `groups`.  Primary indexes have no
//   name (the engine's files keep none for them).
// - DefineSchemaTable fills a closed table component's field and index
//   definitions; CreateSchemaTable also creates the table's files (an
//   existing table raises the engine's 13060) and writes the rows a new
//   table starts with (the four `safe_categories` rows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/field_type.h"
#include "dbengine/sql/table_component.h"

namespace vl {

struct TSchemaColumn {
  std::string Name;
  orvane::TFieldType DataType = orvane::TFieldType::ftUnknown;
  // Characters of a string column, else 0.
  int Size = 0;
  bool Required = false;
  // The engine's field compression level (0: none).
  std::uint8_t Compression = 0;
};

struct TSchemaIndex {
  std::string Name;
  // ";"-separated key columns.
  std::string Fields;
  // orvane::ixPrimary, ixUnique, ixCaseInsensitive, ixDescending.
  unsigned Options = 0;
  // The columns ordered descending (with ixDescending).
  std::string DescFields;
  // orvane::icNone .. icFull.
  std::uint8_t Compression = 0;
};

struct TSchemaTable {
  std::string Name;
  std::vector<TSchemaColumn> Columns;
  std::vector<TSchemaIndex> Indexes;
};

inline constexpr int kIdentityTableCount = 32;

// The 32 identity tables in visiting order.
const std::vector<TSchemaTable>& IdentityTables();
// The identity table of that name (case-insensitive), or nullptr.
const TSchemaTable* FindIdentityTable(std::string_view Name);
// `unread_folders`, kept in the engine's in-memory database.
const TSchemaTable& UnreadFoldersTable();

// The header settings of an identity table; encrypted exactly when Password
// is not empty.
orvane::TTableCreateSettings IdentityTableSettings(std::string_view Password = {});
orvane::TTableCreateSettings UnreadFoldersSettings();

// The names of the category rows a new `safe_categories` table holds, in
// order; their `picture_id` is their position.
const std::vector<std::string>& DefaultSafeCategories();

// The engine's field definition values of a schema column.
orvane::TEngineFieldValues FieldValuesOf(const TSchemaColumn& Column);
void DefineSchemaTable(orvane::TORVANETable& Table, const TSchemaTable& Schema);
void CreateSchemaTable(orvane::TORVANETable& Table, const TSchemaTable& Schema,
                       const orvane::TTableCreateSettings& Settings);

}  // namespace vl
