// A statement's own reads of MEMO, BLOB and GRAPHIC values never keep it
// from writing and committing: INSERT ... SELECT copying such values within
// one table, in a transaction of its own and in the caller's, commits at
// once and the copies read back byte for byte; a SELECT computed from a memo
// keeps no lock of the table once it ran.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbengine/sql/tests/statement_session_fixture.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_marks.h"

namespace orvane::select_tests {
namespace {

// Bytes 0 to 255 over and over, zeros among them; Seed makes values differ.
std::string Bytes(std::size_t Length, int Seed) {
  std::string bytes;
  for (std::size_t i = 0; i < Length; ++i) bytes += static_cast<char>((i * 7 + Seed) % 256);
  return bytes;
}

std::string Text(std::size_t Length, int Seed) {
  std::string text;
  for (std::size_t i = 0; i < Length; ++i) text += static_cast<char>('a' + (i * 5 + Seed) % 26);
  return text;
}

class SelfCopyTest : public StatementSessionTest {
 protected:
  // Table (k, x) with x of Type holding Values at k = 1, 2, ..., written
  // through the table layer; the table is closed afterwards.
  void Fill(const std::string& Table, const std::string& Type, const std::vector<std::optional<std::string>>& Values) {
    Done("CREATE TABLE " + Table + " (k INTEGER, x " + Type + ", PRIMARY KEY (k))");
    TFilteredCursor cursor(Folder);
    cursor.SetTableName(Table);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    for (std::size_t i = 0; i < Values.size(); ++i) {
      cursor.InitRecord(record.data());
      Put(cursor, 1, record.data(), static_cast<std::int64_t>(i + 1));
      if (const std::optional<std::string>& value = Values[i]) {
        cursor.OpenBlob(2, record.data(), kBlobModeWrite, false, false);
        cursor.PutBlob(2, record.data(), 0, value->data(), static_cast<std::uint32_t>(value->size()), false);
      }
      cursor.AppendRecord(record.data());
    }
    cursor.CloseCursor(false);
  }

  // The marks this session holds on Table now.
  std::uint8_t MarksOn(const std::string& Table) {
    TFilteredCursor cursor(Folder);
    cursor.SetTableName(Table);
    cursor.OpenCursor();
    const std::uint8_t marks = cursor.GetTable()->LockState()->Marks();
    cursor.CloseCursor(false);
    return marks;
  }
};

TEST_F(SelfCopyTest, CopiesWithinTheTableCommitAtOnceAndReadBackExactly) {
  struct TType {
    const char* Name;
    bool Binary;
  };
  const TType types[] = {{"MEMO", false}, {"BLOB", true}, {"GRAPHIC", true}};
  // Empty: a transaction of the statement's own.
  const char* transactions[] = {"", "START TRANSACTION", "START TRANSACTION WITH %"};
  int tables = 0;
  for (const TType& type : types) {
    for (const std::string begin : transactions) {
      const std::string table = "t" + std::to_string(++tables);
      SCOPED_TRACE(std::string(type.Name) + (begin.empty() ? ", own transaction" : ", " + begin));
      const auto value = [&](std::size_t Length, int Seed) {
        return type.Binary ? Bytes(Length, Seed) : Text(Length, Seed);
      };
      // Over several BLOB blocks, within one, and NULL.
      const std::vector<std::optional<std::string>> values = {value(3000, 1), value(40, 2), std::nullopt};
      Fill(table, type.Name, values);
      if (!begin.empty()) Done(begin.substr(0, begin.find('%')) + (begin.ends_with('%') ? table : ""));
      EXPECT_EQ(Done("INSERT INTO " + table + " (k, x) SELECT k + 1000, x FROM " + table), values.size());
      if (!begin.empty()) Done("COMMIT");
      EXPECT_FALSE(Folder->InTransaction);
      // The originals, then the copies, as a new session reads them.
      Reopen();
      std::vector<TStoredRow> expected;
      for (const int offset : {0, 1000}) {
        for (std::size_t i = 0; i < values.size(); ++i) expected.push_back({std::to_string(i + 1 + offset), values[i]});
      }
      EXPECT_TRUE(StoredRows(Folder, table) == expected);
    }
  }
}

// The values are read as the result is built, outside any read of a cursor
// of the session's: the table's read mark they took must go with them.
TEST_F(SelfCopyTest, ASelectComputedFromAMemoKeepsNoLockOfTheTable) {
  Fill("t", "MEMO", {Text(3000, 1), Text(20, 2)});
  Done("CREATE TABLE other (k INTEGER, v INTEGER, PRIMARY KEY (k))");
  TQueryStatement& select = NewStatement();
  select.Prepare("SELECT k, UPPER(x) FROM t");
  TFilteredCursor* result = nullptr;
  ASSERT_TRUE(select.Execute(result));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetRecordCount(), 2u);
  EXPECT_EQ(MarksOn("t"), 0);
  // Neither this session's statements nor another session's writes wait.
  EXPECT_EQ(Done("UPDATE t SET k = k + 10"), 2u);
  EXPECT_EQ(Done("INSERT INTO other (k, v) SELECT k, 1 FROM t"), 2u);
  EXPECT_EQ(MarksOn("t"), 0);
  TQueryStatement theirs(OtherFolder);
  theirs.Prepare("DELETE FROM t WHERE k = 11");
  TFilteredCursor* none = nullptr;
  EXPECT_NO_THROW(theirs.Execute(none));
  EXPECT_EQ(theirs.RowsAffected, 1u);
}

}  // namespace
}  // namespace orvane::select_tests
