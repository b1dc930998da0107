// Memo and BLOB columns assigned by INSERT and UPDATE: long values over many
// blocks, binary bytes with zeros, a longer value replaced by a shorter one
// and back, NULL and the empty text; every value read back byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

using TBlobValue = std::optional<std::string>;  // nullopt: NULL

constexpr int kMemo = 2;
constexpr int kBlob = 3;
constexpr int kBlob2 = 4;

// Text over several BLOB blocks; Seed makes values of one length differ.
std::string LongText(std::size_t Length, char Seed) {
  std::string text;
  for (std::size_t i = 0; i < Length; ++i) text += static_cast<char>('a' + (i * 7 + Seed) % 26);
  return text;
}

// Bytes 0 to 255 over and over, zeros among them.
std::string BinaryBytes(std::size_t Length) {
  std::string bytes;
  for (std::size_t i = 0; i < Length; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

struct TBlobRow {
  std::string_view Table;
  std::int32_t Id;
  TBlobValue Memo, Blob, Blob2;
};

struct TBlobStep {
  std::string Sql;
  std::uint32_t RowsAffected;
  std::vector<TBlobRow> Rows;  // the rows the step changes, as they read afterwards
};

class DataChangeBlobTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    const std::vector<TTestColumn> columns = {
        {"id", dtInteger}, {"m", dtBlob, 0, stMemo}, {"b", dtBlob}, {"b2", dtBlob}};
    CreateTable("doc", columns, {{std::int64_t{1}}}, {{"", {1}, true}});
    CreateTable("copy", columns, {}, {{"", {1}, true}});
    // Row 1 of doc gets its values through the table layer.
    TFilteredCursor cursor(Folder);
    cursor.SetTableName("doc");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    cursor.GetCurrentRecord(record.data(), true);
    WriteBlob(cursor, kMemo, record.data(), Long);
    WriteBlob(cursor, kBlob, record.data(), Binary);
    cursor.ModifyRecord(record.data(), {.Reposition = false});
    cursor.CloseCursor(false);
  }

  static void WriteBlob(TFilteredCursor& Cursor, int FieldNo, std::uint8_t* Record, const std::string& Value) {
    Cursor.OpenBlob(FieldNo, Record, kBlobModeWrite, false, false);
    Cursor.PutBlob(FieldNo, Record, 0, Value.data(), static_cast<std::uint32_t>(Value.size()), false);
    Cursor.TruncateBlob(FieldNo, Record, static_cast<std::uint32_t>(Value.size()), false);
  }

  // The BLOB values of the row of Table with that id.
  TBlobRow Read(std::string_view Table, std::int32_t Id) {
    TFilteredCursor cursor(Folder);
    cursor.SetTableName(std::string(Table));
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    TBlobRow row{Table, Id, std::nullopt, std::nullopt, std::nullopt};
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      bool isNull = false;
      std::int32_t id = 0;
      cursor.GetField(1, record.data(), isNull, &id);
      if (id != Id) continue;
      row.Memo = BlobBytes(cursor, kMemo, record.data());
      row.Blob = BlobBytes(cursor, kBlob, record.data());
      row.Blob2 = BlobBytes(cursor, kBlob2, record.data());
      break;
    }
    cursor.CloseCursor(false);
    return row;
  }

  const std::string Long = LongText(3000, 1);
  const std::string Binary = BinaryBytes(2000);
};

// What a failed comparison prints: the length and where the bytes part.
std::string Describe(const TBlobValue& Have, const TBlobValue& Want) {
  if (!Have || !Want) return std::string(Have ? "a value" : "NULL") + " where " + (Want ? "a value" : "NULL") + " was due";
  std::size_t at = 0;
  while (at < Have->size() && at < Want->size() && (*Have)[at] == (*Want)[at]) ++at;
  return std::to_string(Have->size()) + " bytes where " + std::to_string(Want->size()) +
         " were due, first difference at " + std::to_string(at);
}

TEST_F(DataChangeBlobTest, AssignedValuesReadBackExactly) {
  const std::string shorter = "short";
  const std::string longer = LongText(4100, 5);
  const std::vector<TBlobStep> steps = {
      {"UPDATE doc SET b2 = b", 1, {{"doc", 1, Long, Binary, Binary}}},
      {"INSERT INTO copy SELECT * FROM doc", 1, {{"copy", 1, Long, Binary, Binary}}},
      {"UPDATE doc SET m = '" + shorter + "' WHERE id = 1", 1, {{"doc", 1, shorter, Binary, Binary}}},
      {"UPDATE doc SET m = '" + longer + "', b = NULL", 1, {{"doc", 1, longer, std::nullopt, Binary}}},
      {"INSERT INTO copy (id, m, b) SELECT id + 1, m, b2 FROM doc", 1, {{"copy", 2, longer, Binary, std::nullopt}}},
      {"UPDATE copy SET b2 = m, m = '" + shorter + "' WHERE id = 2", 1, {{"copy", 2, shorter, Binary, longer}}},
      {"UPDATE copy SET b = NULL, m = NULL WHERE id = 1", 1, {{"copy", 1, std::nullopt, std::nullopt, Binary}}},
      {"INSERT INTO copy (id, m, b2) VALUES (3, '" + shorter + "', NULL)", 1,
       {{"copy", 3, shorter, std::nullopt, std::nullopt}}},
      {"UPDATE copy SET m = m WHERE id = 2", 1, {{"copy", 2, shorter, Binary, longer}}},
      // An empty value is no value.
      {"UPDATE copy SET m = '' WHERE id = 3", 1, {{"copy", 3, std::nullopt, std::nullopt, std::nullopt}}},
  };
  for (const TBlobStep& step : steps) {
    SCOPED_TRACE(step.Sql.substr(0, 60));
    EXPECT_EQ(Change(step.Sql), step.RowsAffected);
    for (const TBlobRow& want : step.Rows) {
      const TBlobRow have = Read(want.Table, want.Id);
      EXPECT_TRUE(have.Memo == want.Memo) << "m: " << Describe(have.Memo, want.Memo);
      EXPECT_TRUE(have.Blob == want.Blob) << "b: " << Describe(have.Blob, want.Blob);
      EXPECT_TRUE(have.Blob2 == want.Blob2) << "b2: " << Describe(have.Blob2, want.Blob2);
    }
  }
}

}  // namespace
}  // namespace orvane::select_tests
