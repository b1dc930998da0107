// INSERT ... SELECT of many rows writes the same table files as the same rows
// put in one by one (cursor appends, or statements of one row each where BLOB
// values are copied), committed at the same rows: the record and BLOB files
// byte for byte.  Its index trees may be built from sorted keys, so they are
// compared by the rows each index gives in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_file_format.h"
#include "dbengine/core/records.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/tests/engine_sql_fixture.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/testing/file_bytes.h"

namespace orvane {
namespace {

constexpr std::int32_t kRows = 3000;
constexpr int kMemo = 5;  // the source's memo field

// The k of row id: a permutation of 0..kRows-1.
std::int32_t KOf(std::int32_t Id) { return static_cast<std::int32_t>((static_cast<std::int64_t>(Id) * 7919) % kRows); }

// Mixed-case titles of 1 to 40 letters, NULL for every seventh row.
std::optional<std::string> TitleOf(std::int32_t Id) {
  if (Id % 7 == 0) return std::nullopt;
  std::string title(static_cast<std::size_t>(1 + Id * 13 % 40), 'a');
  for (std::size_t i = 0; i < title.size(); ++i) {
    title[i] = static_cast<char>((Id * 31 + static_cast<std::int32_t>(i) * 5) % 2 == 0 ? 'a' : 'A') +
               static_cast<char>((Id + static_cast<std::int32_t>(i) * 3) % 26);
  }
  return title;
}

// A memo for every third row, some over several BLOB blocks.
std::optional<std::string> MemoOf(std::int32_t Id) {
  if (Id % 3 != 0) return std::nullopt;
  std::string memo(static_cast<std::size_t>(Id * 37 % 1500), 'x');
  for (std::size_t i = 0; i < memo.size(); ++i) memo[i] = static_cast<char>((Id + static_cast<std::int32_t>(i)) % 256);
  return memo;
}

// A table file's bytes but for what records how the file was written: the
// header's change counter (bumped at every header write), in a record file
// the time of the last update and the link of a live record, which may hold
// 0 or the record's own number (read as 0 here).
testing::TBytes Written(const std::string& Path) {
  testing::TBytes bytes = testing::FileBytes(Path);
  if (bytes.size() < kDataHeaderSize) return bytes;
  std::fill_n(bytes.begin() + data_header::ChangeCount, 4, 0);
  if (!Path.ends_with(".dat")) return bytes;
  std::fill_n(bytes.begin() + data_header::LastUpdated, 8, 0);
  const std::size_t size = LoadLE16(bytes.data() + data_header::RecordSize);
  std::size_t at = kDataHeaderSize + kFieldDescriptorSize * LoadLE16(bytes.data() + data_header::FieldCount);
  for (std::uint32_t number = 1; size > 0 && at + size <= bytes.size(); ++number, at += size) {
    std::uint8_t* link = bytes.data() + at + record_image::Link;
    if (bytes[at + record_image::Status] != kRecordDeleted && LoadLE32(link) == number) StoreLE32(link, 0);
  }
  return bytes;
}

struct TCase {
  const char* What;
  const char* Columns;  // the target's columns, as many of the source's as it takes
  const char* Selected;
  const char* Commit;   // the statement's commit clause
  std::int32_t Interval;  // rows per commit of the rows one by one; 0: one commit
  // The rows one by one: a statement of one row each (needed where BLOB
  // values are copied) or, without BLOB fields, cursor appends.
  bool ByStatements;
};

class InsertSelectFilesTest : public testing::EngineSqlTest {
 protected:
  void MakeTable(const std::string& Name, const std::string& Columns) {
    Run("CREATE TABLE " + Name + " (" + Columns + ", PRIMARY KEY (id))");
    Run("CREATE INDEX byk ON " + Name + " (k)");
    Run("CREATE NOCASE INDEX bytitledesc ON " + Name + " (title DESC)");
    Run("CREATE INDEX bytitlezip ON " + Name + " (title) COMPRESS FULL");
  }

  static void PutMemo(TFilteredCursor& Cursor, std::uint8_t* Record, const std::optional<std::string>& Memo) {
    if (!Memo) return;
    Cursor.OpenBlob(kMemo, Record, kBlobModeWrite, false, false);
    Cursor.PutBlob(kMemo, Record, 0, Memo->data(), static_cast<std::uint32_t>(Memo->size()), false);
    Cursor.TruncateBlob(kMemo, Record, static_cast<std::uint32_t>(Memo->size()), false);
  }

  // Copies each row of src, in physical order, into Name by an append or a
  // statement of its own; a commit after every Interval rows (never with 0)
  // and one at the end.
  void InsertOneByOne(const std::string& Name, const TCase& Case) {
    TFilteredCursor source(Dir);
    source.SetTableName("src");
    source.OpenCursor();
    source.SelectIndex(kPhysicalOrder);
    TFilteredCursor target(Dir);
    target.SetTableName(Name);
    target.OpenCursor();
    ASSERT_TRUE(Case.ByStatements || target.GetBlobFieldCount() == 0);
    const int fields = std::min(source.GetFieldCount(), target.GetFieldCount());
    std::vector<std::uint8_t> row(source.GetRecordSize());
    std::vector<std::uint8_t> record(target.GetRecordSize());
    std::vector<std::uint8_t> value(64);
    Dir->StartTransaction({Name});
    std::int32_t inserted = 0;
    source.SetToBegin();
    while (source.GetNextRecord(row.data()) == 0) {
      bool isNull = true;
      if (Case.ByStatements) {
        std::int32_t id = 0;
        source.GetField(1, row.data(), isNull, &id);
        Run("INSERT INTO " + Name + " SELECT " + Case.Selected + " FROM src WHERE id = " + std::to_string(id));
      } else {
        target.InitRecord(record.data());
        for (int field = 1; field <= fields; ++field) {
          source.GetField(field, row.data(), isNull, value.data());
          if (!isNull) target.PutField(field, record.data(), false, true, value.data());
        }
        target.AppendRecord(record.data());
      }
      if (Case.Interval > 0 && ++inserted % Case.Interval == 0) Dir->Commit({.EndTransaction = false});
    }
    Dir->Commit({.EndTransaction = true});
  }

  // The ids of Name's rows in the order of its index Number.
  std::vector<std::int32_t> IdsInOrder(const std::string& Name, int Number) {
    TFilteredCursor cursor(Dir);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    EXPECT_EQ(cursor.GetIndexCount(), 3);  // besides the primary key
    cursor.SelectIndex(Number);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::vector<std::int32_t> ids;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      bool isNull = true;
      std::int32_t id = 0;
      cursor.GetField(1, record.data(), isNull, &id);
      ids.push_back(id);
    }
    return ids;
  }

  void FillSource() {
    MakeTable("src", "id INTEGER, k INTEGER, title VARCHAR(40), amount FLOAT, memo MEMO");
    TFilteredCursor cursor(Dir);
    cursor.SetTableName("src");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    Dir->StartTransaction({"src"});
    for (std::int32_t id = 1; id <= kRows; ++id) {
      const std::int32_t k = KOf(id);
      const double amount = id * 0.37 - 400;
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), false, true, &id);
      cursor.PutField(2, record.data(), false, true, &k);
      if (const std::optional<std::string> title = TitleOf(id)) cursor.PutField(3, record.data(), false, true, title->c_str());
      if (id % 11 != 0) cursor.PutField(4, record.data(), false, true, &amount);
      PutMemo(cursor, record.data(), MemoOf(id));
      cursor.AppendRecord(record.data());
    }
    Dir->Commit({.ForceFlush = true, .EndTransaction = true});
  }
};

TEST_F(InsertSelectFilesTest, RecordAndBlobFilesEqualThoseOfAppendsOneByOne) {
  FillSource();
  const char* const flat = "id INTEGER, k INTEGER, title VARCHAR(40), amount FLOAT";
  const char* const withMemo = "id INTEGER, k INTEGER, title VARCHAR(40), amount FLOAT, memo MEMO";
  const std::vector<TCase> cases = {
      {"no BLOB field, one commit", flat, "id, k, title, amount", "", 0, false},
      {"no BLOB field, a commit every 700 rows", flat, "id, k, title, amount", " COMMIT INTERVAL 700", 700, false},
      {"no BLOB field, statements of one row", flat, "id, k, title, amount", "", 0, true},
      {"a memo field, one commit", withMemo, "*", "", 0, true},
      {"a memo field, a commit every 1000 rows", withMemo, "*", " COMMIT INTERVAL 1000", 1000, true},
  };
  int made = 0;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    const std::string batched = "batched" + std::to_string(made);
    const std::string single = "single" + std::to_string(made++);
    MakeTable(batched, test.Columns);
    MakeTable(single, test.Columns);
    Run("INSERT INTO " + batched + " SELECT " + test.Selected + " FROM src" + test.Commit);
    InsertOneByOne(single, test);
    Dir->CloseUnusedTables();
    for (const char* extension : {".dat", ".blb"}) {
      EXPECT_EQ(testing::FirstDifference(Written(Folder + batched + extension), Written(Folder + single + extension)),
                -1)
          << extension;
    }
    EXPECT_EQ(IdsInOrder(batched, kPhysicalOrder).size(), static_cast<std::size_t>(kRows));
    for (int index = 0; index < 4; ++index) EXPECT_EQ(IdsInOrder(batched, index), IdsInOrder(single, index)) << index;
  }
}

}  // namespace
}  // namespace orvane
