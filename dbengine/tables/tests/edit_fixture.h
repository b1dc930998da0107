// Test scaffolding for record writes, BLOB handles and index management: the
// engine fixture, and a table "Osoby" of four
// fields (ID auto-increment, Val integer, Name text, Memo BLOB) with the
// primary index on ID, a unique index on Name and a non-unique one on Val.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/tests/text_index_entries.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane::edit_tests {

using testing::CodeOf;

inline constexpr int kId = 1;
inline constexpr int kVal = 2;
inline constexpr int kName = 3;
inline constexpr int kMemo = 4;

struct TRow {
  std::optional<std::int32_t> Id;  // empty: NULL (auto-increment fills it)
  std::int32_t Val = 0;
  std::string Name;
  std::optional<std::string> Memo;  // empty: no BLOB value written
};

// What a test reads back of a record.
struct TSeen {
  std::int32_t Id = 0;
  std::int32_t Val = 0;
  std::string Name;
  std::string Memo;
  bool operator==(const TSeen&) const = default;
};

inline std::vector<TFieldDescriptor> TableFields() {
  std::vector<TFieldDescriptor> fields(4);
  fields[0].Name = "ID";
  fields[0].DataType = dtInteger;
  fields[0].SubType = stAutoInc;
  fields[1].Name = "Val";
  fields[1].DataType = dtInteger;
  fields[2].Name = "Name";
  fields[2].DataType = dtString;
  fields[2].Size = 24;
  fields[3].Name = "Memo";
  fields[3].DataType = dtBlob;
  fields[3].SubType = stMemo;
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
                                  std::vector<std::int16_t> Keys, bool Unique) {
  TIndexDescriptor index;
  index.Name = std::move(Name);
  index.Unique = Unique;
  index.FieldCount = static_cast<std::uint8_t>(Keys.size());
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Keys.size(); ++k) {
    index.FieldNumbers[k] = Keys[k];
    length += FieldKeySize(Fields[static_cast<std::size_t>(Keys[k] - 1)]) + 1u;
  }
  index.KeyLength = static_cast<std::uint16_t>(length + (Unique ? 0 : 4));
  return index;
}

class EditTest : public testing::EngineTest {
 public:
  // Whole record operations of the fault tests.
  void AppendForFaults(const TRow& Row) { Append(Row); }
  void ModifyForFaults(std::int32_t Id, const TRow& Row) {
    std::vector<std::uint8_t> record = Seek(Id);
    Cursor->StartEdit(record.data());
    Fill(*Cursor, record.data(), Row);
    Cursor->ModifyRecord(record.data());
  }
  void DeleteForFaults(std::int32_t Id) {
    std::vector<std::uint8_t> record = Seek(Id);
    Cursor->DeleteRecord(record.data(), true);
  }

 protected:
  void TearDown() override {
    SetWriteFaultHookForTests(nullptr);
    Second.reset();
    Cursor.reset();
    EngineTest::TearDown();
  }

  void MakeTable(bool Exclusive, std::vector<TIndexDescriptor> Indexes = {},
                 std::uint32_t BlockSize = 256) {
    Fields = TableFields();
    if (Indexes.empty()) {
      Indexes = {IndexOver(Fields, "", {kId}, true), IndexOver(Fields, "ByName", {kName}, true),
                 IndexOver(Fields, "ByVal", {kVal}, false)};
    }
    TTableHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = BlockSize;
    {
      TSharedTable table(Dir);
      table.SetTableName("Osoby");
      TIndexDescriptor text = TextIndexDefinition();
      if (WithTextIndex) {
        text.FieldCount = 2;
        text.FieldNumbers[0] = kName;
        text.FieldNumbers[1] = kMemo;
      }
      table.CreateFiles(settings, Fields, Indexes, &text);
      table.Close({});
    }
    ExclusiveUse = Exclusive;
    Cursor = Open();
  }

  std::unique_ptr<TEditCursor> Open() {
    auto cursor = std::make_unique<TEditCursor>(Dir);
    cursor->SetTableName("Osoby");
    cursor->Exclusive = ExclusiveUse;
    cursor->OpenCursor();
    return cursor;
  }

  // Closes every cursor, so that the shared table goes, and opens again.
  void Reopen() {
    Second.reset();
    Cursor.reset();
    Cursor = Open();
  }

  std::vector<std::uint8_t> NewBuffer() { return std::vector<std::uint8_t>(Cursor->GetRecordSize(), 0); }

  void Fill(TEditCursor& C, std::uint8_t* Buffer, const TRow& Row) {
    if (Row.Id) {
      C.PutField(kId, Buffer, false, true, &*Row.Id);
    } else {
      C.PutField(kId, Buffer, false, true, nullptr);
    }
    C.PutField(kVal, Buffer, false, true, &Row.Val);
    C.PutField(kName, Buffer, false, true, Row.Name.c_str());
    if (Row.Memo) {
      C.OpenBlob(kMemo, Buffer, kBlobModeWrite, false, false);
      C.TruncateBlob(kMemo, Buffer, 0, false);
      C.PutBlob(kMemo, Buffer, 0, Row.Memo->data(), static_cast<std::uint32_t>(Row.Memo->size()),
                false);
    }
  }

  // Appends through Cursor; answers the record as written (header filled).
  std::vector<std::uint8_t> Append(const TRow& Row, TEditCursor* C = nullptr) {
    TEditCursor& c = C != nullptr ? *C : *Cursor;
    std::vector<std::uint8_t> buffer(c.GetRecordSize(), 0);
    Fill(c, buffer.data(), Row);
    c.AppendRecord(buffer.data(), {.Reposition = true});
    return buffer;
  }

  TSeen Read(TEditCursor& C, std::uint8_t* Buffer) {
    TSeen seen;
    bool isNull = true;
    C.GetField(kId, Buffer, isNull, &seen.Id);
    C.GetField(kVal, Buffer, isNull, &seen.Val);
    char name[64] = {};
    C.GetField(kName, Buffer, isNull, name);
    seen.Name = name;
    const std::uint32_t size = C.OpenBlob(kMemo, Buffer, kBlobModeRead, false, true);
    seen.Memo.resize(size);
    if (size > 0) C.GetBlob(kMemo, Buffer, 0, seen.Memo.data(), size, false);
    C.FreeBlob(kMemo, Buffer, false);
    return seen;
  }

  // Every record in the order of index I.
  std::vector<TSeen> ReadAll(int I, TEditCursor* C = nullptr) {
    TEditCursor& c = C != nullptr ? *C : *Cursor;
    c.SetCurrentIndex(I);
    c.Resync();
    std::vector<TSeen> rows;
    std::vector<std::uint8_t> buffer(c.GetRecordSize(), 0);
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) rows.push_back(Read(c, buffer.data()));
    return rows;
  }

  // Positions C on the record whose ID is Id (primary index) and reads it.
  std::vector<std::uint8_t> Seek(std::int32_t Id, TEditCursor* C = nullptr) {
    TEditCursor& c = C != nullptr ? *C : *Cursor;
    c.SetCurrentIndex(0);
    c.Resync();
    std::vector<std::uint8_t> buffer(c.GetRecordSize(), 0);
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0) {
      bool isNull = true;
      std::int32_t id = 0;
      c.GetField(kId, buffer.data(), isNull, &id);
      if (id == Id) return buffer;
    }
    ADD_FAILURE() << "no record " << Id;
    return buffer;
  }

  // Checks that every index tree is sound and holds exactly the records a
  // physical scan finds; answers the records in primary order.
  std::vector<TSeen> Verified() {
    TEditCursor& c = *Cursor;
    TDataFile& data = *c.GetTable()->GetDataFile();
    std::int32_t live = 0;
    for (std::int32_t slot = 1; slot <= static_cast<std::int32_t>(data.GetUnitCount()); ++slot) {
      std::vector<std::uint8_t> image;
      TRecordStamp stamp;
      // A first read may find the cache dropped after another process wrote.
      const bool read = ReadRecord(data, &c, slot, image, stamp) || ReadRecord(data, &c, slot, image, stamp);
      EXPECT_TRUE(read) << "record " << slot;
      if (read && image[0] != kRecordDeleted) ++live;
    }
    EXPECT_EQ(data.GetRecordCount(), live);
    const int indexes = 1 + c.GetTable()->GetIndexFile()->GetIndexCount();
    std::vector<TSeen> primary;
    for (int i = 0; i < indexes; ++i) {
      c.SetCurrentIndex(i);
      const std::int32_t root = c.GetRootPage();
      if (live > 0) {
        EXPECT_TRUE(TIndexTree(c).VerifyIndexPage(root, nullptr, live,
                                                  static_cast<std::int32_t>(data.GetUnitCount())))
            << "index " << i;
      }
      std::vector<TSeen> rows = ReadAll(i);
      EXPECT_EQ(static_cast<std::int32_t>(rows.size()), live) << "index " << i;
      if (i == 0) primary = rows;
    }
    // The text index holds exactly the words of the records.
    if (!c.TextIndexFields().empty()) {
      EXPECT_EQ(text_index_tests::TextIndexEntries(c), text_index_tests::RebuiltTextEntries(c));
    }
    c.SetCurrentIndex(0);
    c.Resync();
    return primary;
  }

  // Expects every index to hold the key each record of Ids makes now.
  void ExpectEveryIndexHoldsTheKeysOf(std::initializer_list<std::int32_t> Ids) {
    std::vector<std::vector<std::uint8_t>> records;
    for (const std::int32_t id : Ids) records.push_back(Seek(id));
    const int indexes = 1 + Cursor->GetTable()->GetIndexFile()->GetIndexCount();
    for (int i = 0; i < indexes; ++i) {
      Cursor->SetCurrentIndex(i);
      for (const std::vector<std::uint8_t>& each : records) {
        TKeyBuffer key{};
        Cursor->BuildKey(each.data(), key.data());
        EXPECT_TRUE(TIndexTree(*Cursor).VerifyKey(key.data(), TTableCursor::GetRecordNumber(each.data())))
            << "index " << i << ", record " << TTableCursor::GetRecordNumber(each.data());
      }
    }
    Cursor->SetCurrentIndex(0);
  }

  std::vector<TFieldDescriptor> Fields;
  bool ExclusiveUse = true;
  // MakeTable gives the table a text index over Name and Memo.
  bool WithTextIndex = false;
  std::unique_ptr<TEditCursor> Cursor;
  std::unique_ptr<TEditCursor> Second;
};

}  // namespace orvane::edit_tests
