/*
 * Splits a table name as written in SQL into a bare table name and a database, and answers field
 * lookups through the cursor. SetTableName cuts off folder and extension, takes the database from
 * the folder or else from the statement, and fills an empty correlation name. Both names are fixed
 * once Cursor is set, while the field lookups find nothing before that.
 */
#include "dbengine/sql/source_table.h"

#include <algorithm>

#include "dbengine/core/name_routines.h"
#include "dbengine/core/short_string.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"

namespace orvane {

namespace {

constexpr std::string_view kMemoryDatabase = "Memory";

bool IsDelimiter(char C) { return C == '/' || C == '\\'; }

// The folder part of Name (before its last delimiter) in the platform's form,
// without trailing delimiters; the root folder stays "/".
std::string FolderOf(std::string_view Name) {
  const auto last = std::find_if(Name.rbegin(), Name.rend(), IsDelimiter);
  // last.base() lies just past the delimiter, so "\data\t.dat" gives "\data\" here and "/data" in
  // the end; without a delimiter the folder is empty.
  std::string folder(Name.begin(), last.base());
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::string stripped = StripTrailingDelimiters(folder);
  return stripped.empty() && !folder.empty() && folder.front() == '/' ? "/" : stripped;
}

}  // namespace

void TSourceTable::SetTableName(std::string_view Name) {
  if (Cursor != nullptr) return;
  const std::string written = SlashesToBackslashes(Name);
  if (written == TableName) return;
  const TQueryStatement* statement = Query != nullptr ? Query->Statement : nullptr;
  const std::string extension =
      statement != nullptr ? statement->DataFileExtension() : std::string(".dat");
  TableName = ToShortString(ExtractFileNameNoExt(written, extension));
  const bool hasFolder = std::any_of(written.begin(), written.end(), IsDelimiter);
  if (hasFolder) {
    const std::string folder = FolderOf(Name);
    // The in-memory database is stored under this one spelling, which TStatementTarget compares
    // exactly.
    DatabaseName = ToShortString(IsMemoryDatabase(folder) ? std::string(kMemoryDatabase) : folder);
  } else if (statement != nullptr) {
    DatabaseName = statement->InMemoryDatabase() ? std::string(kMemoryDatabase) : statement->GetLocation();
  }
  // A later SetTableName keeps the name set here, since it is no longer empty.
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(std::string_view Name) {
  if (Cursor != nullptr || Name == CorrelationName) return;
  CorrelationName = ToShortString(Name);
}

std::uint16_t TSourceTable::FieldNumberOf(std::string_view Name) const {
  return Cursor != nullptr ? static_cast<std::uint16_t>(Cursor->TableFieldNumber(Name)) : 0;
}

bool TSourceTable::FirstField(std::uint16_t& FieldNo, std::string& Name) const {
  FieldNo = 0;
  Name.clear();
  const TCursorFieldDef* first = Cursor != nullptr ? Cursor->FindColumnField(1) : nullptr;
  if (first == nullptr) return false;
  FieldNo = 1;
  Name = first->Field.Name;
  return true;
}

}  // namespace orvane
