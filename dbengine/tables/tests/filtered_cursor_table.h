// Test scaffolding: a new table of given fields in a folder, opened
// exclusively through a filtered cursor that the caller's list keeps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane::testing {

inline TFilteredCursor& CreateAndOpen(TTableFolder* Folder, const std::string& Name,
                                      const std::vector<TFieldDescriptor>& Fields,
                                      std::vector<std::unique_ptr<TFilteredCursor>>& Cursors) {
  TTableHeaderSettings settings;
  settings.IndexPageSize = 1024;
  settings.BlobBlockSize = 512;
  {
    TSharedTable table(Folder);
    table.SetTableName(Name);
    table.CreateFiles(settings, Fields, {}, nullptr);
    table.Close({});
  }
  TFilteredCursor& cursor = *Cursors.emplace_back(std::make_unique<TFilteredCursor>(Folder));
  cursor.SetTableName(Name);
  cursor.Exclusive = true;
  cursor.OpenCursor();
  return cursor;
}

}  // namespace orvane::testing
