// Test scaffolding for table cursors: a scratch folder with an engine and two
// sessions, table files made from field and index lists, and record appends
// through the core's record routines under the table's write mark.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/testing/table_layout.h"

namespace orvane::cursor_tests {

using testing::CodeOf;

using testing::Field;
using testing::LayOut;
using testing::MakeIndex;
using testing::TKeyField;

inline std::string MakeTempFolder() {
  std::string pattern = "/tmp/orvane-cursor-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern + "/";
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = MakeTempFolder();
    ASSERT_FALSE(Folder.empty());
    Engine.LoadLocales();
    Engine.Start();
    SetDataEngine(&Engine);
    A = std::make_unique<TEngineSession>(&Engine);
    B = std::make_unique<TEngineSession>(&Engine);
    DirA = A->OpenDirectory("Dane", Folder, false, false);
    DirB = B->OpenDirectory("Dane", Folder, false, false);
  }
  void TearDown() override {
    Cursors.clear();
    A.reset();
    B.reset();
    SetDataEngine(nullptr);
    Engine.Stop();
    std::filesystem::remove_all(Folder);
  }

  void CreateTable(const std::string& Name, const std::vector<TFieldDescriptor>& Fields,
                   const std::vector<TIndexDescriptor>& Indexes = {},
                   const TTableHeaderSettings& Settings = {}) {
    TSharedTable table(DirA);
    table.SetTableName(Name);
    table.CreateFiles(Settings, Fields, Indexes, nullptr);
    table.Close(false, false);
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
    Cursor.GetTable()->FlushBuffers(false, true, false, false, false);
    Cursor.SaveChangeCounters();
    Cursor.WriteUnlockTable();
    return recNo;
  }

  std::string Folder;
  TDataEngine Engine;
  std::unique_ptr<TEngineSession> A;
  std::unique_ptr<TEngineSession> B;
  TDataDirectory* DirA = nullptr;
  TDataDirectory* DirB = nullptr;
  std::vector<std::unique_ptr<TTableCursor>> Cursors;
};

}  // namespace orvane::cursor_tests
