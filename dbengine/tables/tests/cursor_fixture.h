// Test scaffolding for table cursors: the engine fixture with a second
// session, table files made from field and index lists, and record appends
// through the core's record routines under the table's write mark.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane::cursor_tests {

using testing::CodeOf;

inline TFieldDescriptor Field(std::string Name, std::uint8_t Type, std::uint16_t Size = 0,
                              std::uint8_t SubType = 0) {
  TFieldDescriptor field;
  field.Name = std::move(Name);
  field.DataType = Type;
  field.Size = Size;
  field.SubType = SubType;
  return field;
}

// Numbers the fields and lays them out one behind the other from offset 25.
inline std::vector<TFieldDescriptor> LayOut(std::vector<TFieldDescriptor> Fields) {
  std::uint16_t offset = 25;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    TFieldDescriptor& field = Fields[i];
    field.FieldNo = static_cast<std::int16_t>(i + 1);
    CalcFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    field.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + 1 + field.PhysicalSize);
  }
  return Fields;
}

struct TKeyField {
  std::int16_t FieldNo;
  bool Descending = false;
};

// An index over laid-out fields with its key length (the RecordID tail of a
// non-unique index included).
inline TIndexDescriptor MakeIndex(const std::vector<TFieldDescriptor>& Fields, std::string Name,
                                  std::vector<TKeyField> Keys, bool Unique,
                                  bool CaseInsensitive = false) {
  TIndexDescriptor index;
  index.Name = std::move(Name);
  index.Unique = Unique;
  index.CaseInsensitive = CaseInsensitive;
  index.FieldCount = static_cast<std::uint8_t>(Keys.size());
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Keys.size(); ++k) {
    index.FieldNumbers[k] = Keys[k].FieldNo;
    index.FieldDescending[k] = Keys[k].Descending ? 1 : 0;
    length += FieldKeySize(Fields[static_cast<std::size_t>(Keys[k].FieldNo - 1)]) + 1u;
  }
  index.KeyLength = static_cast<std::uint16_t>(length + (Unique ? 0 : 4));
  return index;
}

class CursorTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    A = Session.get();
    DirA = Dir;
    Other = NewSession(&DirB);
    B = Other.get();
  }
  void TearDown() override {
    Cursors.clear();
    Other.reset();
    EngineTest::TearDown();
  }

  void CreateTable(const std::string& Name, const std::vector<TFieldDescriptor>& Fields,
                   const std::vector<TIndexDescriptor>& Indexes = {},
                   const TTableHeaderSettings& Settings = {}) {
    TSharedTable table(DirA);
    table.SetTableName(Name);
    table.CreateFiles(Settings, Fields, Indexes, nullptr);
    table.Close({});
  }

  TTableCursor& NewCursor(TDataDirectory* Directory, const std::string& Name) {
    Cursors.push_back(std::make_unique<TTableCursor>(Directory));
    Cursors.back()->SetTableName(Name);
    return *Cursors.back();
  }

  TTableCursor& OpenCursor(TDataDirectory* Directory, const std::string& Name) {
    TTableCursor& cursor = NewCursor(Directory, Name);
    cursor.OpenCursor();
    return cursor;
  }

  // Appends Record (a buffer of the cursor's record size) under the write
  // mark and flushes; answers the record number.
  static std::int32_t Append(TTableCursor& Cursor, const std::uint8_t* Record) {
    Cursor.WriteLockTable();
    std::int32_t recNo = 0;
    TDataFile& data = *Cursor.GetTable()->GetDataFile();
    const std::span<const std::uint8_t> fields(Record + 25, Cursor.GetRecordSize() - 25u);
    while (!InsertRecord(data, &Cursor, fields, recNo)) {
    }
    Cursor.GetTable()->FlushBuffers({.Headers = {.Data = true}});
    Cursor.SaveChangeCounters();
    Cursor.WriteUnlockTable();
    return recNo;
  }

  // Two sessions of the engine on the folder: A (the fixture's own) and B.
  TEngineSession* A = nullptr;
  TEngineSession* B = nullptr;
  TDataDirectory* DirA = nullptr;
  TDataDirectory* DirB = nullptr;
  std::unique_ptr<TEngineSession> Other;
  std::vector<std::unique_ptr<TTableCursor>> Cursors;
};

}  // namespace orvane::cursor_tests
