// UNION, INTERSECT and EXCEPT with and without ALL: small multisets with
// duplicates and NULLs, chains of members, member values widened or
// converted into the first query's columns, BLOB columns, and the checks
// made when the statement is prepared.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

using TRows = std::vector<std::vector<TCell>>;

// Gives the value its exact type before it becomes a TCell: whole numbers go in as 64-bit integers
// and texts as std::string. S copies up to the first zero byte, so it cannot make a text with
// bytes after its terminator, and its argument must not be null.
TCell I(std::int64_t Value) { return Value; }
TCell S(const char* Value) { return std::string(Value); }

class SetOperationsTest : public SelectTest {
 protected:
  // gtest runs this before every test, so a, b and c start with the same rows each time. The
  // expected results are counted by hand from these rows: changing one here means recounting the
  // cases below.
  void SetUp() override {
    SelectTest::SetUp();
    const std::vector<TTestColumn> columns = {{"x", dtInteger}, {"s", dtString, 5}};
    // a: (1,a) three times, (2,b), (3,NULL), (NULL,n) twice.
    CreateTable("a", columns,
                {{I(1), S("a")}, {I(1), S("a")}, {I(2), S("b")}, {I(1), S("a")}, {I(3), kNull}, {kNull, S("n")},
                 {kNull, S("n")}});
    // b: (1,a) twice, (2,b) twice, (4,d), (NULL,n), and (1,A), which differs from (1,a).
    CreateTable("b", columns,
                {{I(2), S("b")}, {I(1), S("a")}, {I(4), S("d")}, {I(2), S("b")}, {kNull, S("n")}, {I(1), S("a")},
                 {I(1), S("A")}});
    // c lacks (1,a), which a and b share, and it alone has (9,z), twice. The chains need both
    // facts to show what the third member removes or adds.
    CreateTable("c", columns, {{I(2), S("b")}, {kNull, S("n")}, {I(9), S("z")}, {I(9), S("z")}});
  }

  // For statements without ORDER BY: row order is ignored, but the number of copies still counts,
  // so a duplicate lost or kept by mistake fails the comparison.
  std::multiset<std::string> Merged(const std::string& Sql) { return AsSet(Select(Sql)); }
};

// With m copies of a row in a and n in b, UNION ALL gives m+n, INTERSECT ALL the smaller of the
// two, and EXCEPT ALL m-n but not below zero. (1,a) has 3 and 2 copies, which gives 5, 2 and 1;
// (2,b) has 1 and 2, so EXCEPT ALL drops it. Without ALL a row comes out at most once. A NULL
// matches a NULL here, unlike in an = condition.
TEST_F(SetOperationsTest, EachKindMergesMultisetsWithDuplicatesAndNulls) {
  struct TCase {
    std::string Operation;
    std::multiset<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"UNION", {"1|a", "2|b", "3|NULL", "NULL|n", "4|d", "1|A"}},
      {"UNION ALL",
       {"1|a", "1|a", "1|a", "2|b", "3|NULL", "NULL|n", "NULL|n", "1|a", "1|a", "2|b", "2|b", "4|d", "NULL|n",
        "1|A"}},
      {"INTERSECT", {"1|a", "2|b", "NULL|n"}},
      {"INTERSECT ALL", {"1|a", "1|a", "2|b", "NULL|n"}},
      {"EXCEPT", {"3|NULL"}},
      {"EXCEPT ALL", {"1|a", "3|NULL", "NULL|n"}},
      // DISTINCT is the default.
      {"UNION DISTINCT", {"1|a", "2|b", "3|NULL", "NULL|n", "4|d", "1|A"}},
  };
  for (const TCase& test : cases) {
    // a is the left side in each case, which matters for EXCEPT: (4,d) and (1,A) are only in b and
    // must not appear.
    const std::string sql = "SELECT x, s FROM a " + test.Operation + " SELECT x, s FROM b";
    SCOPED_TRACE(sql);
    EXPECT_EQ(Merged(sql), test.Expected);
  }
}

// Members are merged from left to right. In c EXCEPT ALL c UNION ALL c WHERE x = 9 the first two
// cancel out and the last adds both (9,z); merging the last two first would leave nothing. A
// closing UNION without ALL also removes duplicates that an earlier UNION ALL kept.
TEST_F(SetOperationsTest, ChainsMergeEachMemberIntoWhatTheEarlierOnesLeft) {
  struct TCase {
    std::string Sql;
    std::multiset<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      // (1,a) is in a and b but not in c: the marks of b must not keep it.
      {"SELECT x, s FROM a INTERSECT SELECT x, s FROM b INTERSECT SELECT x, s FROM c", {"2|b", "NULL|n"}},
      {"SELECT x, s FROM a INTERSECT ALL SELECT x, s FROM b INTERSECT ALL SELECT x, s FROM c", {"2|b", "NULL|n"}},
      {"SELECT x, s FROM a INTERSECT SELECT x, s FROM b EXCEPT SELECT x, s FROM c", {"1|a"}},
      {"SELECT x, s FROM a UNION ALL SELECT x, s FROM b UNION SELECT x, s FROM c",
       {"1|a", "2|b", "3|NULL", "NULL|n", "4|d", "1|A", "9|z"}},
      {"SELECT x, s FROM c EXCEPT ALL SELECT x, s FROM c UNION ALL SELECT x, s FROM c WHERE x = 9", {"9|z", "9|z"}},
      // Members with conditions and parentheses.
      {"SELECT x, s FROM a WHERE x > 1 UNION (SELECT x, s FROM b WHERE x > 1) UNION SELECT x, s FROM c WHERE x = 9",
       {"2|b", "3|NULL", "4|d", "9|z"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    EXPECT_EQ(Merged(test.Sql), test.Expected);
  }
}

// The ORDER BY stands after the last SELECT but sorts the rows of all three. NULL sorts lowest, so
// it comes last under DESC, and 1|A precedes 1|a. Only c lets its NULL x through, hence the single
// NULL|n. Select replaces Merged because the order itself is checked.
TEST_F(SetOperationsTest, OrderByAppliesToTheWholeChain) {
  EXPECT_EQ(Select("SELECT x, s FROM a WHERE x IS NOT NULL UNION SELECT x, s FROM b WHERE x IS NOT NULL "
                   "UNION SELECT x, s FROM c ORDER BY x DESC, s"),
            (std::vector<std::string>{"9|z", "4|d", "3|NULL", "2|b", "1|A", "1|a", "NULL|n"}));
}

// The rows are merged and sorted before TOP cuts them. If TOP 1 in the first SELECT limited only
// that member, the UNION with c would give (1,a), (2,b) and (9,z) instead of the one row expected.
TEST_F(SetOperationsTest, TopKeepsTheFirstRowsOfTheWholeChain) {
  struct TCase {
    std::string Sql;
    std::vector<std::string> Expected;
  };
  // The sort columns leave no tie between different rows at the cut, so each answer is fixed. TOP
  // 0 gives no rows, and TOP 50 over five rows gives all five.
  const std::vector<TCase> cases = {
      {"SELECT x, s FROM a UNION SELECT x, s FROM b ORDER BY x DESC, s TOP 3", {"4|d", "3|NULL", "2|b"}},
      {"SELECT x, s FROM a UNION ALL SELECT x, s FROM b ORDER BY x, s TOP 4", {"NULL|n", "NULL|n", "NULL|n", "1|A"}},
      {"SELECT x, s FROM a EXCEPT ALL SELECT x, s FROM b ORDER BY x TOP 2", {"NULL|n", "1|a"}},
      {"SELECT x, s FROM a INTERSECT SELECT x, s FROM b ORDER BY s DESC TOP 1", {"NULL|n"}},
      {"SELECT x, s FROM a UNION SELECT x, s FROM c ORDER BY x TOP 0", {}},
      {"SELECT x, s FROM c UNION SELECT x, s FROM a ORDER BY x DESC TOP 50",
       {"9|z", "3|NULL", "2|b", "1|a", "NULL|n"}},
      // A TOP written in the first SELECT is the chain's too; a later one replaces it.
      {"SELECT x, s FROM a WHERE x > 0 TOP 1 UNION SELECT x, s FROM c WHERE x > 0 ORDER BY x", {"1|a"}},
      {"SELECT x, s FROM a WHERE x > 0 TOP 1 UNION SELECT x, s FROM c WHERE x > 0 ORDER BY x TOP 3",
       {"1|a", "2|b", "3|NULL"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    EXPECT_EQ(Select(test.Sql), test.Expected);
  }
  // Without ORDER BY, a trailing TOP is read by the last member as its own.
  EXPECT_EQ(Merged("SELECT x, s FROM a WHERE x = 3 UNION SELECT x, s FROM c WHERE x > 0 TOP 1"),
            (std::multiset<std::string>{"3|NULL", "2|b"}));
}

TEST_F(SetOperationsTest, ARunAgainGivesTheSameRows) {
  TQueryStatement& statement = NewStatement();
  // Prepared once, outside the loop, so the second run starts from whatever the first left in the
  // statement. INTERSECT ALL keeps (1,a) twice, (2,b) and (NULL,n); c then removes the last two.
  statement.Prepare("SELECT x, s FROM a INTERSECT ALL SELECT x, s FROM b EXCEPT SELECT x, s FROM c");
  for (int run = 0; run < 2; ++run) {
    TFilteredCursor* result = nullptr;
    // ASSERT rather than EXPECT, since the lines below dereference result, which is null until
    // Execute sets it.
    ASSERT_TRUE(statement.Execute(result));
    // The distinct EXCEPT leaves one of the two (1,a) INTERSECT ALL kept.
    EXPECT_EQ(RowsOf(*result), std::vector<std::string>{"1|a"}) << "run " << run;
    EXPECT_EQ(NamesOf(*result), (std::vector<std::string>{"x", "s"}));
  }
}

// With the first query's width of 1, "abc" would be cut to "a" and merge with the "a" already
// there. The reverse order in the EXCEPT case checks that a narrow later member still matches the
// wider column.
TEST_F(SetOperationsTest, StringsTakeTheRoomOfTheWidestMember) {
  CreateTable("narrow", {{"s", dtString, 1}}, {{S("a")}});
  CreateTable("wide", {{"s", dtString, 3}}, {{S("abc")}, {S("a")}});
  // A table of one row, so that selecting a literal gives exactly one row. The two literals differ
  // in length as the columns of narrow and wide do.
  CreateTable("one", {{"id", dtInteger}}, {{I(1)}});
  struct TCase {
    std::string Sql;
    std::multiset<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"SELECT s FROM narrow UNION SELECT s FROM wide", {"a", "abc"}},
      {"SELECT 'a' FROM one UNION SELECT 'abc' FROM one", {"a", "abc"}},
      {"SELECT s FROM narrow INTERSECT SELECT s FROM wide", {"a"}},
      {"SELECT s FROM wide EXCEPT SELECT s FROM narrow", {"abc"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    EXPECT_EQ(Merged(test.Sql), test.Expected);
  }
}

// The two-byte value "ab" is filled with zeros to four bytes, 0x61620000, and so equals the "ab"
// from the varying column. UNION therefore gives two rows and UNION ALL three.
TEST_F(SetOperationsTest, BytesAndVarbytesTakeTheRoomOfTheWidestMember) {
  CreateTable("fixed", {{"b", dtBytes, 2}}, {{S("ab")}});
  CreateTable("varying", {{"v", dtVarBytes, 4}}, {{S("abcd")}, {S("ab")}});
  struct TCase {
    std::string Sql;
    std::multiset<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"SELECT b FROM fixed UNION SELECT v FROM varying", {"0x61620000", "0x61626364"}},
      {"SELECT v FROM varying UNION ALL SELECT b FROM fixed", {"0x61626364", "0x61620000", "0x61620000"}},
      {"SELECT b FROM fixed INTERSECT SELECT v FROM varying", {"0x61620000"}},
      {"SELECT v FROM varying EXCEPT SELECT b FROM fixed", {"0x61626364"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    EXPECT_EQ(Merged(test.Sql), test.Expected);
  }
}

TEST_F(SetOperationsTest, EqualTextsAreOneRowWhateverFollowsTheirTerminator) {
  CreateTable("clean", {{"s", dtString, 6}}, {{S("ab")}});
  CreateTable("dirty", {{"s", dtString, 6}}, {});
  // A stored text with leftovers after its terminator.
  TFilteredCursor cursor(Folder);
  cursor.SetTableName("dirty");
  cursor.OpenCursor();
  // The record size is asked of the opened cursor, and InitRecord prepares the buffer before the
  // field is written into it by hand.
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  cursor.InitRecord(record.data());
  // Fields are numbered from 1. The text begins one byte after the field's offset.
  const TFieldDescriptor& field = cursor.GetFieldDef(1);
  record[field.Offset] = 1;
  // Copies exactly six bytes, a, b, zero and three z, which fill the column's width of 6. A string
  // copy would stop at the zero and lose the leftovers this test needs.
  std::memcpy(record.data() + field.Offset + 1, "ab\0zzz", 6);
  cursor.AppendRecord(record.data());
  cursor.CloseCursor(false);
  // Compared byte by byte, the two texts would differ: UNION would give "ab" twice, and the EXCEPT
  // below would keep its row.
  EXPECT_EQ(Select("SELECT s FROM dirty UNION SELECT s FROM clean"), std::vector<std::string>{"ab"});
  EXPECT_EQ(Select("SELECT s FROM clean EXCEPT SELECT s FROM dirty"), std::vector<std::string>{});
}

TEST_F(SetOperationsTest, MemberValuesAreConvertedOnlyWhenNothingIsLost) {
  CreateTable("ints", {{"v", dtInteger}}, {{I(1)}, {I(2)}});
  CreateTable("floats", {{"v", dtFloat}}, {{2.0}, {2.5}});
  CreateTable("whole", {{"v", dtFloat}}, {{3.0}});
  EXPECT_EQ(Merged("SELECT v FROM floats UNION SELECT v FROM ints"), (std::multiset<std::string>{"1", "2", "2.5"}));
  EXPECT_EQ(Merged("SELECT v FROM ints UNION SELECT v FROM whole"), (std::multiset<std::string>{"1", "2", "3"}));
  // 2.5 would become 2 and merge with the 2 already there.
  const std::string mismatch =
      "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation";
  // The tables floats and whole have the same column type, so the refusal depends on the stored
  // value 2.5 and not on the types.
  const std::string failure = ErrorOf([&] { Run("SELECT v FROM ints UNION SELECT v FROM floats"); });
  EXPECT_NE(failure.find(mismatch), std::string::npos) << failure;
}

TEST_F(SetOperationsTest, PreparationRefusesMembersThatDoNotFit) {
  // The table stays empty: the refusals come from the column types alone.
  CreateTable("memos", {{"id", dtInteger}, {"m", dtBlob, 0, stMemo}}, {});
  struct TCase {
    std::string Sql;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"SELECT x, s FROM a UNION SELECT x FROM b",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match"},
      {"SELECT x FROM a EXCEPT ALL SELECT x, s FROM b",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match"},
      {"SELECT id, m FROM memos UNION SELECT id, m FROM memos",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB "
       "columns"},
      {"SELECT id, m FROM memos INTERSECT SELECT id, m FROM memos", "without the ALL clause"},
      {"SELECT x FROM a UNION SELECT s FROM b", "Expected"},
      {"SELECT m FROM memos UNION ALL SELECT s FROM b", "Expected"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    const std::string error = PrepareError(test.Sql);
    // Looks for a part of the message, so a case may give only the words that matter to it.
    EXPECT_NE(error.find(test.Message), std::string::npos) << error;
    EXPECT_NE(error.find("SQL parsing error"), std::string::npos) << error;
  }
}

// Rows of a result whose second column is a memo, as "id|text".
std::multiset<std::string> MemoRows(TFilteredCursor& Cursor) {
  std::multiset<std::string> rows;
  std::vector<std::uint8_t> buffer(Cursor.GetRecordSize(), 0);
  Cursor.SetToBegin();
  // GetNextRecord answers 0 for each record read; another code ends the loop.
  while (Cursor.GetNextRecord(buffer.data()) == 0) {
    TExpToken memo;
    memo.Kind = ekColumn;
    memo.FieldNo = 2;
    TTableCursor::ReadColumnForExpression(&Cursor, buffer.data(), memo);
    // IsNull is tested first, so Value is read only for a memo that has content.
    const std::string text = memo.IsNull ? "NULL" : std::string(reinterpret_cast<const char*>(memo.Value()));
    rows.insert(CellText(Cursor, 1, buffer.data()) + "|" + text);
  }
  return rows;
}

TEST_F(SetOperationsTest, BlobColumnsMergeByContentWithAll) {
  CreateTable("notes", {{"id", dtInteger}, {"m", dtBlob, 0, stMemo}}, {});
  CreateTable("other", {{"id", dtInteger}, {"m", dtBlob, 0, stMemo}}, {});
  // Appends one row. The memo is written through the record buffer before the record is appended,
  // and an empty Text writes none, so the column stays NULL.
  const auto put = [&](const std::string& Table, std::int64_t Id, const std::string& Text) {
    TFilteredCursor cursor(Folder);
    cursor.SetTableName(Table);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    cursor.InitRecord(record.data());
    Put(cursor, 1, record.data(), I(Id));
    if (!Text.empty()) {
      cursor.OpenBlob(2, record.data(), kBlobModeWrite, false, true);
      cursor.PutBlob(2, record.data(), 0, Text.data(), static_cast<std::uint32_t>(Text.size()), false);
    }
    cursor.AppendRecord(record.data());
  };
  // Rows equal but for their memos hash alike: only the contents tell them apart.
  put("notes", 1, "hello");
  put("notes", 1, "world");
  put("notes", 1, "hello");
  put("notes", 2, "");
  put("other", 1, "hello");
  put("other", 2, "");
  // A memo of 3005 characters, which must come through UNION ALL whole.
  put("other", 3, "long " + std::string(3000, 'x'));
  struct TCase {
    std::string Operation;
    std::multiset<std::string> Expected;
  };
  // notes has (1,hello) twice and other has it once, so INTERSECT ALL and EXCEPT ALL each keep
  // one. The NULL memos of id 2 match each other.
  const std::vector<TCase> cases = {
      {"UNION ALL",
       {"1|hello", "1|world", "1|hello", "2|NULL", "1|hello", "2|NULL", "3|long " + std::string(3000, 'x')}},
      {"INTERSECT ALL", {"1|hello", "2|NULL"}},
      {"EXCEPT ALL", {"1|world", "1|hello"}},
  };
  for (const TCase& test : cases) {
    const std::string sql = "SELECT id, m FROM notes " + test.Operation + " SELECT id, m FROM other";
    SCOPED_TRACE(sql);
    EXPECT_EQ(MemoRows(Run(sql)), test.Expected);
  }
}

TEST_F(SetOperationsTest, AMemberReadingAnEncryptedTableKeepsTheResultInMemory) {
  // The session gets the same password as the table, so that the query can read it.
  Session->AddPassword("tajne");
  CreateTable("secret", {{"x", dtInteger}, {"s", dtString, 5}}, {{I(7), S("q")}}, {}, "tajne");
  // The encrypted table is the second member, so looking at the first one alone would not be
  // enough to choose where the result is kept.
  TFilteredCursor& result = Run("SELECT x, s FROM a UNION SELECT x, s FROM secret");
  EXPECT_EQ(AsSet(RowsOf(result)), (std::multiset<std::string>{"1|a", "2|b", "3|NULL", "NULL|n", "7|q"}));
  EXPECT_TRUE(result.GetDirectory()->IsInMemory());
}

}  // namespace
}  // namespace orvane::select_tests
