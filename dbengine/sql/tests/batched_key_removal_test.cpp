// Deletes whose index keys go batched (TBatchedKeyRemoval) leave the index
// file byte for byte as deletes that remove their keys one by one: two tables
// filled alike lose the same records, one each way, on trees of three levels
// with several indexes (descending, case-insensitive, compressed), deletes
// that empty leaves, change their first keys, thin inner pages out and
// collapse the root.  A DELETE statement removes the same rows either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/tests/engine_sql_fixture.h"
#include "dbengine/tables/batched_key_removal.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/testing/file_bytes.h"

namespace orvane {
namespace {

constexpr std::int32_t kRows = 12000;

// The k of row id: a permutation of 0..kRows-1.
std::int32_t KOf(std::int32_t Id) { return static_cast<std::int32_t>((static_cast<std::int64_t>(Id) * 7919) % kRows); }

// Long names in mixed case, ordered neither by id nor by k.
std::string NameOf(std::int32_t Id) {
  std::string digits = std::to_string((static_cast<std::int64_t>(Id) * 4001) % kRows);
  digits.insert(0, 6 - digits.size(), '0');
  return std::string(Id % 2 == 0 ? "Row" : "rOW") + digits + std::string(40, Id % 3 == 0 ? 'x' : 'X');
}

class BatchedKeyRemovalTest : public testing::EngineSqlTest {
 protected:
  void MakeTable(const std::string& Name) {
    Run("CREATE TABLE " + Name + " (id INTEGER, k INTEGER, title VARCHAR(60), PRIMARY KEY (id))");
    Run("CREATE INDEX byk ON " + Name + " (k)");
    Run("CREATE NOCASE INDEX bynamedesc ON " + Name + " (title DESC)");
    Run("CREATE INDEX bynamezip ON " + Name + " (title) COMPRESS FULL");
    TFilteredCursor cursor(Dir);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    Dir->StartTransaction({Name});
    for (std::int32_t id = 1; id <= kRows; ++id) {
      const std::int32_t k = KOf(id);
      const std::string name = NameOf(id);
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), false, true, &id);
      cursor.PutField(2, record.data(), false, true, &k);
      cursor.PutField(3, record.data(), false, true, name.c_str());
      cursor.AppendRecord(record.data());
    }
    Dir->Commit({.ForceFlush = true, .EndTransaction = true});
  }

  // Deletes, in physical order, every record of Name whose id and k Chosen
  // picks, in one transaction, the keys batched or not.
  void DeleteRows(const std::string& Name, const std::function<bool(std::int32_t, std::int32_t)>& Chosen,
                  bool Batched) {
    TFilteredCursor cursor(Dir);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    cursor.SelectIndex(kPhysicalOrder);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    Dir->StartTransaction({Name});
    {
      std::optional<TBatchedKeyRemoval> removals;
      if (Batched) removals.emplace(cursor);
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == 0) {
        bool isNull = true;
        std::int32_t id = 0;
        std::int32_t k = 0;
        cursor.GetField(1, record.data(), isNull, &id);
        cursor.GetField(2, record.data(), isNull, &k);
        if (Chosen(id, k)) cursor.DeleteRecord(record.data(), false);
      }
      if (removals) removals->Apply();
    }
    Dir->Commit({.ForceFlush = true, .EndTransaction = true});
  }

  // The k of every row of Name, in the order of Column (descending with Desc).
  std::vector<std::int32_t> KsInOrder(const std::string& Name, const std::string& Column, bool Desc = false) {
    TQueryStatement statement(Dir);
    statement.Prepare("SELECT k, " + Column + " FROM " + Name + " ORDER BY " + Column + (Desc ? " DESC" : ""));
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result));
    std::vector<std::int32_t> ks;
    std::vector<std::uint8_t> record(result->GetRecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      bool isNull = true;
      std::int32_t k = 0;
      result->GetField(1, record.data(), isNull, &k);
      ks.push_back(k);
    }
    return ks;
  }
};

struct TDeleteCase {
  const char* What;
  std::function<bool(std::int32_t, std::int32_t)> Chosen;
};

TEST_F(BatchedKeyRemovalTest, IndexFileEndsAsOneByOneDeletesLeaveIt) {
  const std::vector<TDeleteCase> cases = {
      {"every tenth id, scattered in every index", [](std::int32_t Id, std::int32_t) { return Id % 10 == 3; }},
      {"the top tenth of k, emptying the last leaves of byk", [](std::int32_t, std::int32_t K) { return K >= kRows * 9 / 10; }},
      {"the low ids and a k range, emptying first leaves",
       [](std::int32_t Id, std::int32_t K) { return Id <= kRows / 4 || (K > 3000 && K < 5000); }},
      {"all but every 97th row: inner pages merge and the root shrinks",
       [](std::int32_t Id, std::int32_t) { return Id % 97 != 0; }},
      {"every row", [](std::int32_t, std::int32_t) { return true; }},
  };
  for (const TDeleteCase& one : cases) {
    SCOPED_TRACE(one.What);
    Run("DROP TABLE IF EXISTS single");
    Run("DROP TABLE IF EXISTS batched");
    MakeTable("single");
    MakeTable("batched");
    ASSERT_EQ(testing::FileBytes(Folder + "single.idx"), testing::FileBytes(Folder + "batched.idx"));
    DeleteRows("single", one.Chosen, false);
    DeleteRows("batched", one.Chosen, true);
    const testing::TBytes single = testing::FileBytes(Folder + "single.idx");
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(testing::FirstDifference(single, testing::FileBytes(Folder + "batched.idx")), -1);
    for (const char* column : {"k", "title", "id"}) {
      EXPECT_EQ(KsInOrder("batched", column, true), KsInOrder("single", column, true)) << column;
    }
  }
}

TEST_F(BatchedKeyRemovalTest, DeleteStatementRemovesTheRowsAndTheirKeys) {
  MakeTable("t");
  Run("DELETE FROM t WHERE k >= 10000");
  const std::vector<std::int32_t> ks = KsInOrder("t", "k");
  ASSERT_EQ(ks.size(), 10000u);
  for (std::int32_t k = 0; k < 10000; ++k) EXPECT_EQ(ks[static_cast<std::size_t>(k)], k);
  EXPECT_EQ(KsInOrder("t", "title", true).size(), 10000u);
}

}  // namespace
}  // namespace orvane
