// Making a table's files from field and index descriptors and header
// settings, for the table component: the engine's own creation
// (dbengine/tables/table_maintenance.h, checks in table_definition.h) on an
// exclusive cursor of the folder.  Every check runs before any file is
// touched; an existing table raises 13060; the table is built whole under a
// work name and then moved under its own.  A Temporary table (a result's)
// is built directly under its name, its files created new and owner-only
// (os_files.h).
#pragma once

#include <string_view>
#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

class TDataDirectory;

// Indexes: the primary index first, then the secondary indexes; TextIndex
// gives the full-text index's key fields (none: no full-text index).
void CreateTableFiles(TDataDirectory& Directory, std::string_view TableName, TTableHeaderSettings Settings,
                      std::vector<TFieldDescriptor> Fields, std::vector<TIndexDescriptor> Indexes,
                      TIndexDescriptor TextIndex, bool Temporary = false);

}  // namespace orvane
