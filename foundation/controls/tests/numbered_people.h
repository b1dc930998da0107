// A large engine table for the grid tests and the grid benchmark: "people"
// with ID 1 .. Rows (the primary index) and Name "osoba <ID>", filled through
// one cursor in one transaction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/sql/tests/dataset_fixture.h"

namespace vl::grid_tests {

inline void FillNumberedPeople(orvane::dataset_tests::TEngineFolder& Folder, std::int32_t Rows) {
  using namespace orvane;
  using namespace orvane::dataset_tests;
  const std::vector<TFieldDescriptor> fields = LayOut({Column("ID", dtInteger), Column("Name", dtString, 30)});
  Folder.CreateTable("people", fields, {IndexOn(fields, "", {1}, true)});
  TEditCursor cursor(Folder.DirA);
  cursor.SetTableName("people");
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  Folder.DirA->StartTransaction({});
  for (std::int32_t id = 1; id <= Rows; ++id) {
    std::fill(record.begin(), record.end(), 0);
    const std::string name = "osoba " + std::to_string(id);
    cursor.PutField(1, record.data(), false, true, &id);
    cursor.PutField(2, record.data(), false, true, name.c_str());
    cursor.AppendRecord(record.data(), false, false, false, false, true);
  }
  Folder.DirA->Commit(true, true);
  cursor.CloseCursor(false);
}

}  // namespace vl::grid_tests
