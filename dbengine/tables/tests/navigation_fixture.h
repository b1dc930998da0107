// Test scaffolding for index trees and navigation: the engine fixture, a table of three fields (ID integer, Val integer,
// Name text) with a unique primary index and secondary indexes, and rows
// written through the core's record routines with their keys added to, moved
// in and removed from every index through TIndexTree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/navigation.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane::nav_tests {

using testing::CodeOf;

struct TRow {
  std::int32_t Id = 0;
  std::int32_t Val = 0;
  std::string Name;
};

// Index slots of the standard table.
inline constexpr int kById = 0;         // unique, ascending
inline constexpr int kByVal = 1;        // non-unique, ascending
inline constexpr int kByValDesc = 2;    // non-unique, descending
inline constexpr int kByName = 3;       // non-unique, case-insensitive, compressed leaves
inline constexpr int kByValName = 4;    // unique, Val then Name
inline constexpr std::uint16_t kNameSize = 24;

inline std::vector<TFieldDescriptor> StandardFields() {
  std::vector<TFieldDescriptor> fields(3);
  fields[0].Name = "ID";
  fields[0].DataType = dtInteger;
  fields[1].Name = "Val";
  fields[1].DataType = dtInteger;
  fields[2].Name = "Name";
  fields[2].DataType = dtString;
  fields[2].Size = kNameSize;
  std::uint16_t offset = 25;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNo = static_cast<std::int16_t>(i + 1);
    CalcFieldPhysicalSize(fields[i]);
    SetFieldPhysicalScale(fields[i]);
    fields[i].Offset = offset;
    offset = static_cast<std::uint16_t>(offset + 1 + fields[i].PhysicalSize);
  }
  return fields;
}

inline TIndexDescriptor IndexOver(const std::vector<TFieldDescriptor>& Fields, std::string Name,
                                  std::vector<std::int16_t> Keys, bool Unique, bool Descending,
                                  bool CaseInsensitive, std::uint8_t Compression = icNone) {
  TIndexDescriptor index;
  index.Name = std::move(Name);
  index.Unique = Unique;
  index.Descending = Descending;
  index.CaseInsensitive = CaseInsensitive;
  index.Compression = Compression;
  index.FieldCount = static_cast<std::uint8_t>(Keys.size());
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Keys.size(); ++k) {
    index.FieldNumbers[k] = Keys[k];
    index.FieldDescending[k] = Descending ? 1 : 0;
    length += FieldKeySize(Fields[static_cast<std::size_t>(Keys[k] - 1)]) + 1u;
  }
  index.KeyLength = static_cast<std::uint16_t>(length + (Unique ? 0 : 4));
  return index;
}

inline std::vector<TIndexDescriptor> StandardIndexes(const std::vector<TFieldDescriptor>& Fields) {
  return {IndexOver(Fields, "", {1}, true, false, false),
          IndexOver(Fields, "ByVal", {2}, false, false, false),
          IndexOver(Fields, "ByValDesc", {2}, false, true, false),
          IndexOver(Fields, "ByName", {3}, false, false, true, icFull),
          IndexOver(Fields, "ByValName", {2, 3}, true, false, false)};
}

class NavigationTest : public testing::EngineTest {
 protected:
  void ConfigureEngine(TDataEngine& E) override {
    // Caches that hold the whole test table: the tests measure the tree,
    // not the disk.
    E.MaxTableIndexBufferSize = 64 << 20;
    E.MaxTableDataBufferSize = 64 << 20;
    E.MaxTableIndexBufferCount = 1 << 16;
    E.MaxTableDataBufferCount = 1 << 16;
  }
  void TearDown() override {
    Cursor.reset();
    EngineTest::TearDown();
  }

  // Creates the standard table (or the given indexes) and opens an exclusive
  // cursor on it.
  void MakeTable(std::uint32_t PageSize = 1024, std::vector<TIndexDescriptor> Indexes = {}) {
    Fields = StandardFields();
    if (Indexes.empty()) Indexes = StandardIndexes(Fields);
    IndexCount = static_cast<int>(Indexes.size());
    TTableHeaderSettings settings;
    settings.IndexPageSize = PageSize;
    {
      TSharedTable table(Dir);
      table.SetTableName("Tabela");
      table.CreateFiles(settings, Fields, Indexes, nullptr);
      table.Close({});
    }
    Cursor = std::make_unique<TNavigableCursor>(Dir);
    Cursor->SetTableName("Tabela");
    Cursor->Exclusive = true;
    Cursor->OpenCursor();
  }

  TDataFile& Data() { return *Cursor->GetTable()->GetDataFile(); }

  std::vector<std::uint8_t> MakeRecord(const TRow& Row) {
    std::vector<std::uint8_t> record(Cursor->GetRecordSize(), 0);
    Cursor->PutField(1, record.data(), false, true, &Row.Id);
    Cursor->PutField(2, record.data(), false, true, &Row.Val);
    Cursor->PutField(3, record.data(), false, true, Row.Name.c_str());
    return record;
  }

  std::vector<std::uint8_t> ReadImage(std::int32_t RecNo, TRecordStamp& Stamp) {
    std::vector<std::uint8_t> image;
    while (!ReadRecord(Data(), Cursor.get(), RecNo, image, Stamp)) {
    }
    image.resize(Cursor->GetRecordSize());
    return image;
  }

  // Runs Body with each index in turn made current; the cursor's own index
  // is restored afterwards.
  void ForEachIndex(const std::function<void(int)>& Body) {
    const int own = Cursor->CurrentIndex().Number;
    for (int i = 0; i < IndexCount; ++i) {
      Cursor->SetCurrentIndex(i);
      Body(i);
    }
    Cursor->SetCurrentIndex(own);
  }

  std::int32_t Insert(const TRow& Row) {
    std::vector<std::uint8_t> record = MakeRecord(Row);
    std::int32_t recNo = 0;
    const std::span<const std::uint8_t> fields(record.data() + 25, record.size() - 25);
    while (!InsertRecord(Data(), Cursor.get(), fields, recNo)) {
    }
    TRecordStamp stamp;
    record = ReadImage(recNo, stamp);
    ForEachIndex([&](int) {
      TKeyBuffer key{};
      Cursor->BuildKey(record.data(), key.data());
      TIndexTree(*Cursor).InsertKey(key.data(), recNo);
    });
    return recNo;
  }

  void Delete(std::int32_t RecNo) {
    TRecordStamp stamp;
    const std::vector<std::uint8_t> record = ReadImage(RecNo, stamp);
    ForEachIndex([&](int) {
      TKeyBuffer key{};
      Cursor->BuildKey(record.data(), key.data());
      TIndexTree(*Cursor).DeleteKey(key.data());
    });
    while (!DeleteRecord(Data(), Cursor.get(), RecNo, stamp)) {
    }
  }

  void Change(std::int32_t RecNo, const TRow& Row) {
    TRecordStamp stamp;
    const std::vector<std::uint8_t> old = ReadImage(RecNo, stamp);
    std::vector<std::uint8_t> record = MakeRecord(Row);
    std::memcpy(record.data(), old.data(), 25);
    ForEachIndex([&](int) {
      TKeyBuffer oldKey{};
      TKeyBuffer newKey{};
      Cursor->BuildKey(old.data(), oldKey.data());
      Cursor->BuildKey(record.data(), newKey.data());
      TIndexTree(*Cursor).UpdateKey(oldKey.data(), newKey.data(), RecNo);
    });
    const std::span<const std::uint8_t> fields(record.data() + 25, record.size() - 25);
    while (!ModifyRecord(Data(), Cursor.get(), RecNo, stamp, fields)) {
    }
  }

  // Writes the changes to the files.
  void Flush() { Cursor->GetTable()->FlushBuffers({.Headers = {.Data = true, .Index = true}}); }

  // Makes index I current and brings range and position up to date.
  void UseIndex(int I) {
    Cursor->SetCurrentIndex(I);
    Cursor->Resync();
  }

  // The record numbers in the cursor's order, read forward.
  std::vector<std::int32_t> ReadAll() {
    std::vector<std::int32_t> order;
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(nullptr) == 0) order.push_back(Cursor->GetPhysicalRecordNo());
    return order;
  }

  std::int32_t IdOf(const std::uint8_t* Record) {
    bool isNull = false;
    std::int32_t id = 0;
    Cursor->GetField(1, Record, isNull, &id);
    return id;
  }

  // The standard table with the rows of IDs 1 to Count written to its files
  // and the fixture's cursor closed; the rows' slots.
  std::vector<std::int32_t> WrittenRows(int Count) {
    MakeTable();
    std::vector<std::int32_t> slots;
    for (int id = 1; id <= Count; ++id) slots.push_back(Insert({id, id, "x"}));
    Flush();
    Cursor.reset();
    return slots;
  }

  // A reader of the table in Session, with strict change detection, and a
  // writer in a session of its own.
  struct TTwoSessions {
    explicit TTwoSessions(NavigationTest& Test)
        : Reader(Test.Dir), Other(&Test.Engine), Writer(Other.OpenDirectory("Dane", Test.Folder, false, false)) {
      Test.Session->StrictChangeDetection = true;
      for (TNavigableCursor* cursor : {&Reader, &Writer}) {
        cursor->SetTableName("Tabela");
        cursor->OpenCursor();
      }
    }
    TNavigableCursor Reader;
    TEngineSession Other;
    TNavigableCursor Writer;
  };

  // Removes the record in Slot from the data file and from every index
  // through Writer, a cursor of another session, and writes the change out
  // as that session's commit would.
  void DeleteThrough(TNavigableCursor& Writer, std::int32_t Slot) {
    Writer.WriteLockTable();
    TDataFile& data = *Writer.GetTable()->GetDataFile();
    std::vector<std::uint8_t> image;
    TRecordStamp stamp;
    while (!ReadRecord(data, &Writer, Slot, image, stamp)) {
    }
    image.resize(Writer.GetRecordSize());
    for (int i = 0; i < IndexCount; ++i) {
      Writer.SetCurrentIndex(i);
      TKeyBuffer key{};
      Writer.BuildKey(image.data(), key.data());
      TIndexTree(Writer).DeleteKey(key.data());
    }
    Writer.SetCurrentIndex(kById);
    while (!DeleteRecord(data, &Writer, Slot, stamp)) {
    }
    Writer.GetTable()->FlushBuffers({.Headers = {.Data = true, .Index = true}});
    Writer.SaveChangeCounters();
    Writer.WriteUnlockTable();
  }

  std::vector<TFieldDescriptor> Fields;
  int IndexCount = 0;
  std::unique_ptr<TNavigableCursor> Cursor;
};

}  // namespace orvane::nav_tests
