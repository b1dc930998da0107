// Test scaffolding for datasets over engine tables: the engine folder of
// engine_folder.h, tables made from field lists, and TTableDataSet, an engine
// dataset whose cursor opens one table in a chosen order.  Also used by the model tests and the benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/tests/cursor_fixture.h"
#include "dbengine/testing/engine_folder.h"

namespace orvane::dataset_tests {

using testing::CodeOf;

// The message of the exception Action raises, empty when it raises none.
inline std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

inline TFieldDescriptor Column(std::string Name, std::uint8_t Type, std::uint16_t Size = 0,
                               std::uint8_t SubType = 0) {
  return cursor_tests::Field(std::move(Name), Type, Size, SubType);
}

using cursor_tests::LayOut;

// An index over laid-out fields (1-based field numbers, all ascending).
inline TIndexDescriptor IndexOn(const std::vector<TFieldDescriptor>& Fields, std::string Name,
                                const std::vector<std::int16_t>& Keys, bool Unique,
                                bool CaseInsensitive = false) {
  std::vector<cursor_tests::TKeyField> keys;
  for (const std::int16_t key : Keys) keys.push_back({key});
  return cursor_tests::MakeIndex(Fields, std::move(Name), keys, Unique, CaseInsensitive);
}

// An engine dataset over one table of a folder, in the order of one index
// (kPhysicalOrder for physical record order).
class TTableDataSet : public TORVANEDataSet {
 public:
  TTableDataSet(TDataDirectory* Directory, std::string TableName, TComponent* Owner = nullptr)
      : TORVANEDataSet(Owner), Directory_(Directory), TableName_(std::move(TableName)) {}
  ~TTableDataSet() override { CloseForDestroy(); }

  int IndexNumber = 0;
  bool Exclusive = false;
  bool ReadOnly = false;
  // When set, CreateCursor gives nothing.
  bool FailCursor = false;
  // When set, the cursor takes the dataset's filters.
  bool Filterable = false;

 protected:
  std::unique_ptr<TEditCursor> CreateCursor() override {
    if (FailCursor) return nullptr;
    std::unique_ptr<TEditCursor> cursor =
        Filterable ? std::make_unique<TFilteredCursor>(Directory_) : std::make_unique<TEditCursor>(Directory_);
    cursor->SetTableName(TableName_);
    cursor->Exclusive = Exclusive;
    cursor->ReadOnly = ReadOnly;
    cursor->OpenCursor();
    cursor->SelectIndex(IndexNumber);
    return cursor;
  }

 private:
  TDataDirectory* Directory_;
  std::string TableName_;
};

using testing::TEngineFolder;

// The people table of the tests: ID auto-increment (primary), Name text 40
// (index ByName, case-insensitive, not unique), City text 30, Age smallint,
// Active boolean, Notes memo.
inline std::vector<TFieldDescriptor> PeopleFields() {
  return LayOut({Column("ID", dtInteger, 0, stAutoInc), Column("Name", dtString, 40),
                 Column("City", dtString, 30), Column("Age", dtSmallInt),
                 Column("Active", dtBoolean), Column("Notes", dtBlob, 0, stMemo)});
}

inline void CreatePeople(TEngineFolder& Folder, const std::string& Name = "people") {
  const std::vector<TFieldDescriptor> fields = PeopleFields();
  Folder.CreateTable(Name, fields,
                     {IndexOn(fields, "", {1}, true), IndexOn(fields, "ByName", {2}, false, true)});
}

// Creates the table Name with a unique primary index on its first field and
// appends the records 1 .. Count through one cursor in one transaction; Fill
// puts record Id's values into the zeroed record buffer.
inline void CreateFilledTable(
    TEngineFolder& Folder, const std::string& Name, const std::vector<TFieldDescriptor>& Fields, std::int32_t Count,
    const std::function<void(TEditCursor& Cursor, std::uint8_t* Record, std::int32_t Id)>& Fill) {
  Folder.CreateTable(Name, Fields, {IndexOn(Fields, "", {1}, true)});
  TEditCursor cursor(Folder.DirA);
  cursor.SetTableName(Name);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  Folder.DirA->StartTransaction({});
  for (std::int32_t id = 1; id <= Count; ++id) {
    std::fill(record.begin(), record.end(), 0);
    Fill(cursor, record.data(), id);
    cursor.AppendRecord(record.data());
  }
  Folder.DirA->Commit({.ForceFlush = true, .EndTransaction = true});
  cursor.CloseCursor(false);
}

}  // namespace orvane::dataset_tests
