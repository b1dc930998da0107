// Test scaffolding for filters: the engine fixture, the table of
// filter_table.h, rows going in through the filtered cursor, and the oracle
// that evaluates a filter text on every live record with the expression layer
// alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/tests/filter_oracle.h"
#include "dbengine/tables/tests/filter_table.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane::filter_tests {

using testing::CodeOf;

class FilterTest : public testing::EngineTest {
 protected:
  void TearDown() override {
    Cursors.clear();
    Cursor = nullptr;
    EngineTest::TearDown();
  }

  // Caches large enough to hold the test tables whole.
  void ConfigureEngine(TDataEngine& E) override {
    E.MaxTableIndexBufferSize = 64 << 20;
    E.MaxTableDataBufferSize = 64 << 20;
    E.MaxTableIndexBufferCount = 1 << 16;
    E.MaxTableDataBufferCount = 1 << 16;
  }

  // Creates the table with the given locale and opens Cursor on it.
  void MakeTable(std::uint32_t Locale = 0, bool Exclusive = true,
                 std::vector<TIndexDescriptor> Indexes = {}) {
    Fields = RowFields();
    if (Indexes.empty()) Indexes = RowIndexes(Fields);
    TTableHeaderSettings settings;
    settings.LocaleID = Locale;
    settings.IndexPageSize = 1024;
    {
      TSharedTable table(Dir);
      table.SetTableName("Rekordy");
      table.CreateFiles(settings, Fields, Indexes, nullptr);
      table.Close({});
    }
    Cursor = &OpenCursor(Dir, Exclusive);
  }

  TFilteredCursor& OpenCursor(TDataDirectory* Directory, bool Exclusive) {
    Cursors.push_back(std::make_unique<TFilteredCursor>(Directory));
    TFilteredCursor& cursor = *Cursors.back();
    cursor.SetTableName("Rekordy");
    cursor.Exclusive = Exclusive;
    cursor.OpenCursor();
    return cursor;
  }

  // Appends through C (Cursor by default); Reposition enters the record into
  // the cursor's view.
  void Append(const TRow& Row, bool Reposition = false, TFilteredCursor* C = nullptr) {
    TFilteredCursor& c = C != nullptr ? *C : *Cursor;
    std::vector<std::uint8_t> record = MakeRecord(c, Row);
    c.AppendRecord(record.data(), {.Reposition = Reposition});
  }

  // Appends many rows in one transaction.
  void AppendAll(const std::vector<TRow>& Rows) {
    Dir->StartTransaction({});
    for (const TRow& row : Rows) Append(row);
    Dir->Commit({.EndTransaction = true});
    Cursor->Resync();
  }

  // Positions C on the record with that ID (through the primary index, the
  // cursor's view aside) and deletes it.
  void DeleteId(std::int32_t Id, bool Reposition = false, TFilteredCursor* C = nullptr) {
    TFilteredCursor& c = C != nullptr ? *C : *Cursor;
    std::vector<std::uint8_t> record = RecordOf(c, Id);
    c.DeleteRecord(record.data(), Reposition);
  }

  void ModifyId(std::int32_t Id, const TRow& Row, bool Reposition = false,
                TFilteredCursor* C = nullptr) {
    TFilteredCursor& c = C != nullptr ? *C : *Cursor;
    std::vector<std::uint8_t> record = RecordOf(c, Id);
    ASSERT_EQ(c.StartEdit(record.data()), 0);
    std::vector<std::uint8_t> changed = MakeRecord(c, Row);
    std::memcpy(changed.data(), record.data(), 25);
    c.ModifyRecord(changed.data(), {.Reposition = Reposition});
  }

  // Stands C on the record with that ID through a located search by value
  // of the primary key field and answers its buffer.
  static std::vector<std::uint8_t> RecordOf(TFilteredCursor& C, std::int32_t Id) {
    std::vector<std::uint8_t> values(C.GetRecordSize(), 0);
    C.PutField(kId, values.data(), false, true, &Id);
    std::vector<std::uint8_t> out(C.GetRecordSize(), 0);
    const int own = C.CurrentIndex().Number;
    // LocateByIndex through the primary index, whatever the cursor's view.
    const bool found = C.LocateByIndex(kById, values.data(), out.data(), 0, false, 1);
    EXPECT_EQ(C.CurrentIndex().Number, own);
    EXPECT_TRUE(found) << "no record " << Id;
    return out;
  }

  static std::int32_t IdOf(TFilteredCursor& C, const std::uint8_t* Record) {
    bool isNull = true;
    std::int32_t id = 0;
    C.GetField(kId, Record, isNull, &id);
    return id;
  }

  // The IDs of C's view in its order, read forward (or backward).
  static std::vector<std::int32_t> ViewIds(TFilteredCursor& C, bool Backward = false) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
    if (Backward) {
      C.SetToEnd();
      while (C.GetPriorRecord(buffer.data()) == 0) ids.push_back(IdOf(C, buffer.data()));
      std::reverse(ids.begin(), ids.end());
    } else {
      C.SetToBegin();
      while (C.GetNextRecord(buffer.data()) == 0) ids.push_back(IdOf(C, buffer.data()));
    }
    return ids;
  }

  // The oracle: the IDs of the live records in the order of index Index for
  // which Text (parsed, verified and prepared like a filter text, with the
  // same options) evaluates to TRUE, NULL counting as false.
  std::vector<std::int32_t> Expected(const std::string& Text, int Index,
                                     const TFilterOptions& Options = {}) {
    TFilteredCursor& scan = *Cursors.emplace_back(std::make_unique<TFilteredCursor>(Dir));
    scan.SetTableName("Rekordy");
    // Beside an exclusive cursor of the same folder.
    scan.NotCounted = true;
    scan.OpenCursor();
    scan.SetCurrentIndex(Index);
    scan.Resync();
    std::vector<std::int32_t> ids = PlainEvaluation(scan, Text, Options);
    Cursors.pop_back();
    return ids;
  }

  std::vector<TFieldDescriptor> Fields;
  std::vector<std::unique_ptr<TFilteredCursor>> Cursors;
  TFilteredCursor* Cursor = nullptr;
};

}  // namespace orvane::filter_tests
