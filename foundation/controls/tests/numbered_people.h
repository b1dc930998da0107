// A large engine table for the grid tests and the grid benchmark: "people"
// with ID 1 .. Rows (the primary index) and Name "osoba <ID>".
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/sql/tests/dataset_fixture.h"

namespace vl::grid_tests {

inline void FillNumberedPeople(orvane::dataset_tests::TEngineFolder& Folder, std::int32_t Rows) {
  using namespace orvane;
  using namespace orvane::dataset_tests;
  CreateFilledTable(Folder, "people", LayOut({Column("ID", dtInteger), Column("Name", dtString, 30)}), Rows,
                    [](TEditCursor& Cursor, std::uint8_t* Record, std::int32_t Id) {
                      const std::string name = "osoba " + std::to_string(Id);
                      Cursor.PutField(1, Record, false, true, &Id);
                      Cursor.PutField(2, Record, false, true, name.c_str());
                    });
}

}  // namespace vl::grid_tests
