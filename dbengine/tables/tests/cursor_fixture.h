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
#include "dbengine/testing/table_layout.h"

namespace orvane::cursor_tests {

using testing::CodeOf;

using testing::Field;
using testing::LayOut;
using testing::MakeIndex;
using testing::TKeyField;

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
