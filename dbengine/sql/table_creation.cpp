// Making a table from the table component's descriptors: the engine's
// creation (dbengine/tables/table_maintenance.h) on an exclusive cursor.
#include "dbengine/sql/table_creation.h"

#include <string>
#include <utility>

#include "dbengine/sql/database_folders.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/table_maintenance.h"

namespace orvane {

void CreateTableFiles(TDataDirectory& Directory, std::string_view TableName, TTableHeaderSettings Settings,
                      std::vector<TFieldDescriptor> Fields, std::vector<TIndexDescriptor> Indexes,
                      TIndexDescriptor TextIndex, bool Temporary) {
  TTableDefinition definition;
  definition.Header = std::move(Settings);
  definition.Fields = std::move(Fields);
  definition.Indexes = std::move(Indexes);
  definition.TextIndex = std::move(TextIndex);
  definition.Temporary = Temporary;
  if (Temporary) {
    // A fresh name in the process's own folder, whose files are created new:
    // an existing file or link fails the creation, so nothing is replaced.
    CheckTableDefinition(Directory.Engine(), Directory.GetLocation(), TableName, definition);
    BuildWorkTable(Directory, std::string(TableName), definition);
    return;
  }
  TEditCursor cursor(&Directory);
  cursor.SetTableName(TableName);
  cursor.Exclusive = true;
  CreateTable(cursor, std::move(definition), false);
}

}  // namespace orvane
