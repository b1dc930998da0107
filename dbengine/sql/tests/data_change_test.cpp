// INSERT, UPDATE and DELETE: binding errors, assigned values, the rows each
// statement changes, IN sub-selects over the statement's own target, joins,
// and the query plans of UPDATE and DELETE.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

// Runs data changing SQL against two small tables and compares engine messages, row counts, table
// contents and plan text with literals. SetUp builds t and u anew for each test, so one test does
// not lean on another. Inside a test the statements usually share those tables and run in list
// order, so an expected result often rests on the statements above it, and inserting, dropping or
// moving a case can shift the results after it. A typical case runs a change, compares the count
// it returns, then reads the table back with a SELECT. Tests that need the error, the plan or
// RowsAffected of a failed statement drive a TQueryStatement through Prepare and Execute
// themselves.
class DataChangeTest : public SelectTest {
 protected:
  // The base SetUp runs first because CreateTable relies on what the base fixture provides.
  void SetUp() override {
    SelectTest::SetUp();
    // id is the primary key, k and n have plain indexes.
    CreateTable("t",
                {{"id", dtInteger}, {"k", dtInteger}, {"n", dtString, 8}, {"s", dtSmallInt}, {"d", dtDate}},
                {{std::int64_t{1}, std::int64_t{10}, std::string("a"), std::int64_t{1}, kNull},
                 {std::int64_t{2}, std::int64_t{11}, std::string("b"), std::int64_t{2}, kNull},
                 {std::int64_t{3}, std::int64_t{12}, std::string("c"), std::int64_t{3}, kNull},
                 {std::int64_t{4}, std::int64_t{13}, std::string("b"), std::int64_t{4}, kNull}},
                {{"", {1}, true}, {"ByK", {2}, false}, {"ByN", {3}, false}});
    // The value 4 stands twice in v so that a join on v can meet one row of t two times, and 100
    // matches no s or k of t. The ids 1 to 4 pair off with those of t.
    CreateTable("u", {{"id", dtInteger}, {"v", dtInteger}},
                {{std::int64_t{1}, std::int64_t{2}},
                 {std::int64_t{2}, std::int64_t{4}},
                 {std::int64_t{3}, std::int64_t{4}},
                 {std::int64_t{4}, std::int64_t{100}}},
                {{"", {1}, true}});
  }

  // Gives the rows in the order the SELECT returns them, a row's columns joined by a bar and a
  // null written as NULL, as in "1|10|a|1|NULL". There is no ORDER BY, so expected lists depend on
  // the order in which the table is read.
  std::vector<std::string> Table(const std::string& Name) {
    return Select("SELECT * FROM " + Name);
  }
};

TEST_F(DataChangeTest, BindingErrorsNameTheColumn) {
  // The reported column is part of what is tested. A wrong number of values is reported at the
  // last column listed, such as k at column 20 in the second case, or at the table name at column
  // 13 when no columns are listed. Adding a space to a statement therefore moves the number in its
  // message.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"INSERT INTO t VALUES (5, 14, 'e')", 
       "SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at line 1, column 13"},
      {"INSERT INTO t (id, k) VALUES (5)", 
       "SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at line 1, column 20"},
      {"INSERT INTO t (id) VALUES (5, 6)", 
       "SQL parsing error - The number of columns must match match the number of values in INSERT SQL statement at line 1, column 16"},
      {"INSERT INTO t (id, nope) VALUES (5, 6)", 
       "SQL parsing error - Expected column name but instead found nope in INSERT SQL statement at line 1, column 20"},
      {"INSERT INTO t (id) VALUES (id)", 
       "SQL parsing error - Expected column name but instead found id in INSERT SQL statement at line 1, column 28"},
      {"UPDATE t SET u.v = 1 FROM t, u", 
       "SQL parsing error - Only columns from the table being updated can be assigned a value in UPDATE SQL statement at line 1, column 14"},
      {"UPDATE t SET * = 1", 
       "SQL parsing error - Expected column name but instead found * in UPDATE SQL statement at line 1, column 14"},
      {"UPDATE t SET d = 'tomorrow'", 
       "SQL parsing error - Expected NULL, Date, Time, or Timestamp expression but instead found 'tomorrow' in UPDATE SQL statement at line 1, column 18"},
      {"UPDATE t SET k = 'abc'", 
       "SQL parsing error - Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead found 'abc' in UPDATE SQL statement at line 1, column 18"},
      {"DELETE FROM t RIGHT OUTER JOIN u ON t.id = u.id", 
       "SQL parsing error - t table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement at line 1, column 13"},
  };
  for (const auto& [sql, message] : cases) {
    EXPECT_EQ(PrepareError(sql), message) << sql;
  }
}

// One data change, the rows it reports and what a SELECT then reads.
struct TChangeCase {
  // The view points at a string literal, which outlives the case list, so no copy is needed.
  std::string_view Sql;
  // Counts rows changed by the statement alone, which can be more than Check reads back: an UPDATE
  // of all 8 rows is followed by a SELECT of four.
  std::uint32_t RowsAffected;
  // Run after Sql on the same tables, so it sees the effects of earlier cases as well.
  std::string_view Check;
  std::vector<std::string> Rows;
};

TEST_F(DataChangeTest, EachStatementChangesExactlyItsRows) {
  // The cases build on one another. Four INSERTs bring t to 8 rows, hence the count 8 for an
  // UPDATE without WHERE, which includes the rows whose k is NULL. SET reads the row as it was
  // before the statement: with k = 11, "k = k - 1, s = k" gives k 10 and s 11. After that s is 11,
  // 12, 13, 14, 15, 17, NULL, NULL for ids 1 to 8, so "s > 12" deletes ids 3 to 6, and a NULL does
  // not satisfy it.
  const std::vector<TChangeCase> cases = {
      {"INSERT INTO t VALUES (5, 14, 'e', 5, '2024-02-29')", 1, "SELECT * FROM t WHERE id = 5",
       {"5|14|e|5|738945"}},
      {"INSERT INTO t (k, id) VALUES (15 + 1, 6)", 1, "SELECT * FROM t WHERE id = 6", {"6|16|NULL|NULL|NULL"}},
      {"INSERT INTO t (id, n, s) VALUES (7, 'much too long', 2.9)", 1, "SELECT n, s FROM t WHERE id = 7",
       {"much too|2"}},
      {"INSERT INTO t (id, s) VALUES (8, -32768)", 1, "SELECT s FROM t WHERE id = 8", {"-32768"}},
      {"UPDATE t SET n = UPPER(n) || n, s = s * 10 WHERE n = 'b'", 2, "SELECT id, n, s FROM t WHERE s >= 20",
       {"2|Bb|20", "4|Bb|40"}},
      {"UPDATE t SET k = k + 1", 8, "SELECT k FROM t WHERE id <= 4", {"11", "12", "13", "14"}},
      {"UPDATE t SET k = k - 1, s = k", 8, "SELECT k, s FROM t WHERE id <= 2", {"10|11", "11|12"}},
      {"UPDATE t SET d = '2024-01-01' WHERE id > 100", 0, "SELECT id FROM t WHERE d IS NOT NULL", {"5"}},
      {"DELETE FROM t WHERE s > 12", 4, "SELECT id FROM t", {"1", "2", "7", "8"}},
      {"DELETE FROM t WHERE id IN (SELECT id FROM u WHERE v = 4)", 1, "SELECT id FROM t", {"1", "7", "8"}},
      {"INSERT INTO t (id, k, n, s) SELECT id + 10, v + 10, 'u', v FROM u WHERE v < 10", 3,
       "SELECT id, k, n, s FROM t WHERE n = 'u'", {"11|12|u|2", "12|14|u|4", "13|14|u|4"}},
  };
  for (const TChangeCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    // The change has to run before the SELECT below, even if its count turns out wrong; EXPECT
    // lets the later cases go on, though they may then fail in its wake.
    EXPECT_EQ(Change(row.Sql), row.RowsAffected);
    EXPECT_EQ(Select(row.Check), row.Rows);
  }
}

// Every row of an UPDATE stores the values its own SET gives, where a
// column's value repeats from row to row, changes, and turns NULL and back.
TEST_F(DataChangeTest, UpdateStoresInEachRowTheValuesItsOwnSetGives) {
  // In id order n gets same, same, c, b and s gets 7, NULL, 7, 7. So n repeats and then changes,
  // while s turns NULL for one row and comes back; a value or null flag carried over from the
  // previous row would show up in one of them.
  EXPECT_EQ(Change("UPDATE t SET n = IF(id < 3 THEN 'same' ELSE n), s = IF(id = 2 THEN NULL ELSE 7)"), 4u);
  EXPECT_EQ(Select("SELECT id, n, s FROM t"),
            (std::vector<std::string>{"1|same|7", "2|same|NULL", "3|c|7", "4|b|7"}));
}

// INSERT ... SELECT into targets whose columns match the selected ones
// exactly, or differ in size, type or text case: each column ends as the
// target stores a value put into it.
TEST_F(DataChangeTest, InsertSelectStoresEachValueAsItsColumnWould) {
  // The expected rows below give a date to id 2 alone, which holds only if all four rows start
  // with d NULL. ASSERT stops the test here if the fixture's data has been changed.
  ASSERT_TRUE(Select("SELECT COUNT(*) FROM t WHERE d IS NULL") == std::vector<std::string>{"4"});
  // Together with the next statement this puts a value among NULLs in d and a NULL among values in
  // n, so the copies have to carry nulls both ways. A date reads back as a day number, 738945 for
  // this one.
  Change("UPDATE t SET d = '2024-02-29' WHERE id = 2");
  Change("UPDATE t SET n = NULL WHERE id = 3");
  struct TCase {
    std::string_view Create;
    std::string_view Insert;
    std::vector<std::string> Rows;
  };
  // In order: a target with the same columns, one that upper-cases its text, one with other types
  // and a shorter text column, and one whose columns are a different selection in another order.
  // For the third, n || n || n makes "aaa", which VARCHAR(2) cuts to "aa", and a NULL operand
  // makes the whole concatenation NULL.
  const std::vector<TCase> cases = {
      {"CREATE TABLE same (id INTEGER, k INTEGER, n VARCHAR(8), s SMALLINT, d DATE)",
       "INSERT INTO same SELECT * FROM t",
       {"1|10|a|1|NULL", "2|11|b|2|738945", "3|12|NULL|3|NULL", "4|13|b|4|NULL"}},
      {"CREATE TABLE shout (id INTEGER, n VARCHAR(8) CHARCASE UPPER, d DATE)",
       "INSERT INTO shout SELECT id, n, d FROM t",
       {"1|A|NULL", "2|B|738945", "3|NULL|NULL", "4|B|NULL"}},
      {"CREATE TABLE other (id SMALLINT, k FLOAT, n VARCHAR(2), s INTEGER)",
       "INSERT INTO other SELECT id, k, n || n || n, s FROM t",
       {"1|10|aa|1", "2|11|bb|2", "3|12|NULL|3", "4|13|bb|4"}},
      {"CREATE TABLE moved (a VARCHAR(8), b INTEGER)", "INSERT INTO moved SELECT n, k FROM t",
       {"a|10", "b|11", "NULL|12", "b|13"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Insert));
    Change(row.Create);
    EXPECT_EQ(Change(row.Insert), 4u);
    // Takes the table name out of the INSERT: "INSERT INTO " is 12 characters long and the name
    // runs to the next space, so "same" is characters 12 to 15. The statements must keep exactly
    // this spacing.
    const std::string table(row.Insert.substr(12, row.Insert.find(' ', 12) - 12));
    EXPECT_EQ(Table(table), row.Rows);
  }
}

// INSERT ... SELECT hashes rows several at a time: every record written
// holds the hash of its own bytes, also past whole groups and when an
// auto-increment value is drawn into it after its hash was worked out.
TEST_F(DataChangeTest, InsertSelectWritesEveryRecordTheHashOfItsOwnBytes) {
  // Adds 19 rows to the 4 of the fixture. The total of 23 is prime, so whatever the group size
  // between 2 and 22, the last group is left incomplete. The ids differ, so no two rows hold the
  // same bytes.
  for (int i = 5; i <= 23; ++i) {
    EXPECT_EQ(Change("INSERT INTO u VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7) + ")"), 1u);
  }
  // The second target leaves its AUTOINC column out of the INSERT's column list, so the engine
  // supplies that value itself; the first has no such column.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"CREATE TABLE plain (id INTEGER, v INTEGER)", "INSERT INTO plain SELECT id, v FROM u"},
      {"CREATE TABLE drawn (n AUTOINC, id INTEGER, v INTEGER)", "INSERT INTO drawn (id, v) SELECT id, v FROM u"},
  };
  for (const auto& [create, insert] : cases) {
    SCOPED_TRACE(std::string(insert));
    Change(create);
    EXPECT_EQ(Change(insert), 23u);
    TFilteredCursor cursor(Folder);
    // "CREATE TABLE " is 13 characters long, so the name starts at 13 and ends before the next
    // space, as "plain" does at 18.
    cursor.SetTableName(std::string(create.substr(13, create.find(' ', 13) - 13)));
    cursor.OpenCursor();
    // One buffer of the cursor's record size serves the whole scan; each read overwrites it, so
    // anything kept past an iteration must be copied out.
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    std::vector<std::string> hashes;
    cursor.SetToBegin();
    // GetNextRecord answers 0 while it delivers a record, and any other result ends the loop. An
    // early stop on an error would show as a count below 23 further down.
    while (cursor.GetNextRecord(record.data()) == 0) {
      const TMD5Digest hash = TTableCursor::GetRecordHash(record.data());
      // Compares the hash stored in the record with one worked out afresh from the same buffer.
      // The number printed on a mismatch is the zero-based position of the record in the scan.
      EXPECT_TRUE(DigestsEqual(hash, cursor.ComputeRecordHash(record.data()))) << hashes.size();
      // The length is passed explicitly because a digest may contain zero bytes, at which a plain
      // C string would end.
      hashes.emplace_back(reinterpret_cast<const char*>(hash.Bytes), sizeof hash.Bytes);
    }
    cursor.CloseCursor(false);
    EXPECT_EQ(hashes.size(), 23u);
    // std::unique drops equal neighbours only, so the hashes have to be sorted first. As the rows
    // all differ, a repeated hash would mean that a record was given another row's hash.
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::unique(hashes.begin(), hashes.end()), hashes.end());
  }
}

TEST_F(DataChangeTest, ValueOutsideItsColumnFailsNamingColumnAndValue) {
  // The values lie outside the column's type: k of id 3 is 12, and 12 * 5000 = 60000 exceeds the
  // SMALLINT maximum of 32767, while -32769 is one below its minimum. The message quotes the
  // computed value, not the expression.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"INSERT INTO t (id, s) VALUES (9, 70000)",
       "Internal error: type mismatch between column s and constant value 70000 in INSERT statement"},
      {"UPDATE t SET s = k * 5000 WHERE id = 3",
       "Internal error: type mismatch between column s and constant value 60000 in UPDATE statement"},
      {"UPDATE t SET s = -32769",
       "Internal error: type mismatch between column s and constant value -32769 in UPDATE statement"},
      {"UPDATE t SET id = 3000000000.5 WHERE id = 1",
       "Internal error: type mismatch between column id and constant value 3000000000.5 in UPDATE statement"},
  };
  // Taken once, before the first case. Since each failing statement must leave t as it was, the
  // same snapshot serves them all, and no case depends on its position.
  const std::vector<std::string> before = Table("t");
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(std::string(sql));
    TQueryStatement& statement = NewStatement();
    // Prepare stands outside ErrorOf, so these statements must bind without error: the range is
    // checked against the value when the statement executes.
    statement.Prepare(sql);
    TFilteredCursor* result = nullptr;
    const std::string error = ErrorOf([&] { statement.Execute(result); });
    // Looks for the message inside the error text, so wording around it does not matter.
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(statement.RowsAffected, 0u);
    EXPECT_EQ(Table("t"), before);
  }
}

TEST_F(DataChangeTest, IndexedKeyRaisedChangesEachRecordOnce) {
  // The conditions are answered by the index on k, whose order the new keys
  // would follow.
  EXPECT_EQ(Change("UPDATE t SET k = k + 1 WHERE k >= 10"), 4u);
  // The record with k = 10 becomes 11 and so moves ahead in index order. A walk that followed the
  // new keys would meet it again, raise it again, and count more than 4.
  EXPECT_EQ(Select("SELECT k FROM t"), (std::vector<std::string>{"11", "12", "13", "14"}));
  // Here the new keys land inside the range being walked and on values still waiting: 12 becomes
  // 14 while another record holds 14. The keys 12, 13 and 14 must end as 14, 15 and 16, each
  // raised by 2 once. The index on k is not unique, so a passing duplicate is allowed.
  EXPECT_EQ(Change("UPDATE t SET k = k + 2 WHERE k BETWEEN 12 AND 20"), 3u);
  EXPECT_EQ(Select("SELECT k FROM t"), (std::vector<std::string>{"11", "14", "15", "16"}));
  EXPECT_EQ(Change("UPDATE t SET k = k - 1"), 4u);
  EXPECT_EQ(Select("SELECT k FROM t"), (std::vector<std::string>{"10", "13", "14", "15"}));
}

TEST_F(DataChangeTest, SubSelectsOverTheTargetSeeTheTableAsItStoodBefore) {
  // Changed half way, the table would answer differently for later rows.
  // Under an OR with another table the IN condition is tested row by row;
  // a sub-select of a one-column table could be a live view of it.
  CreateTable("w", {{"x", dtInteger}},
              {{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}}, {std::int64_t{4}}, {std::int64_t{5}}});
  // No v exceeds 1000, so the IN condition alone decides under the OR. In the first case x = 2, 3
  // and 4 have x - 1 in w and become 20, 30 and 40; read live, 3 would miss the 2 that had just
  // become 20. In the last, s is 1, 3, 4, 5, so ids 3 and 4 go; read live, id 4 would no longer
  // find the s = 4 of the deleted id 3.
  const std::vector<TChangeCase> cases = {
      {"UPDATE w SET x = x * 10 FROM w, u WHERE w.x = u.id AND (w.x - 1 IN (SELECT x FROM w) OR u.v > 1000)", 3,
       "SELECT x FROM w", {"1", "20", "30", "40", "5"}},
      {"DELETE FROM w, u WHERE w.x = u.id AND (w.x + 4 IN (SELECT x FROM w) OR u.v > 1000)", 1,
       "SELECT x FROM w", {"20", "30", "40", "5"}},
      {"DELETE FROM w WHERE x IN (SELECT v * 10 FROM u WHERE v IN (SELECT x / 10 FROM w))", 2,
       "SELECT x FROM w", {"30", "5"}},
      // Read live, the table would grow while it is read.
      {"INSERT INTO w SELECT * FROM w", 2, "SELECT x FROM w", {"30", "5", "30", "5"}},
      {"UPDATE t SET s = s + 1 FROM t, u WHERE t.id = u.id AND (t.s - 1 IN (SELECT s FROM t) OR u.v > 1000)", 3,
       "SELECT id, s FROM t", {"1|1", "2|3", "3|4", "4|5"}},
      {"DELETE FROM t, u WHERE t.id = u.id AND (t.s - 1 IN (SELECT s FROM t) OR u.v > 1000)", 2,
       "SELECT id, s FROM t", {"1|1", "2|3"}},
  };
  for (const TChangeCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(Change(row.Sql), row.RowsAffected);
    EXPECT_EQ(Select(row.Check), row.Rows);
  }
  // The same table named by its folder is still the target.
  EXPECT_EQ(Change("INSERT INTO w SELECT * FROM \"" + Scratch.Subfolder("data") + "w\""), 4u);
  // Before that INSERT w held 30, 5, 30, 5. Copying it once gives eight rows, four of them 5; a
  // live read would have added more than 4.
  EXPECT_EQ(Select("SELECT x FROM w WHERE x = 5"), (std::vector<std::string>{"5", "5", "5", "5"}));
}

TEST_F(DataChangeTest, JoinedDeleteRemovesEachTargetRecordOnce) {
  // t's record with s = 4 meets two rows of u.
  const std::vector<TChangeCase> cases = {
      {"DELETE FROM t INNER JOIN u ON t.s = u.v", 2, "SELECT id FROM t", {"1", "3"}},
      {"DELETE FROM t, u WHERE u.v = t.k - 8 AND u.id > 2", 1, "SELECT id FROM t", {"1"}},
      {"DELETE FROM t LEFT OUTER JOIN u ON t.s = u.v WHERE u.id IS NULL", 1, "SELECT id FROM t", {}},
  };
  for (const TChangeCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(Change(row.Sql), row.RowsAffected);
    EXPECT_EQ(Select(row.Check), row.Rows);
  }
  // u takes part in the joins of all three statements but is never the target, so its rows must
  // all remain.
  EXPECT_EQ(Select("SELECT id FROM u"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

// The plan with its time written as T.
std::string PlanOf(TQueryStatement& Statement) {
  // The elapsed time differs from run to run and has to go before the text can be compared. The
  // character set includes signs and e so that a time in exponent form, such as 1.5e-05, is
  // replaced whole.
  std::string text = std::regex_replace(Statement.PlanText(), std::regex(" rows affected in [0-9.eE+-]+ seconds"),
                                       " rows affected in T seconds");
  // The raw string literals below break lines with a bare line feed, so carriage returns are
  // dropped from the plan. erase is needed because std::remove only moves the kept characters
  // forward and returns the new end.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST_F(DataChangeTest, PlansOfUpdateAndDelete) {
  struct TPlanCase {
    std::string_view Sql;
    std::string_view Plan;
  };
  // The plans are compared byte for byte, including the space left at the end of some wrapped
  // lines; an editor that strips trailing blanks would break the test. Each literal starts right
  // after its opening parenthesis, so there is no leading line break. In the first, u.v = 4 leaves
  // u's ids 2 and 3, and s + 4 > 6 holds for s = 3 but not 2: one row. In the second, ids 3 and 4
  // have k above 11, and only id 4's "b" is among the n of rows with s below 3.
  const std::vector<TPlanCase> cases = {
      {"UPDATE t SET n = 'x' FROM t, u WHERE t.id = u.id AND u.v = 4 AND t.s + u.v > 6", R"(================================================================================
SQL statement (Executed with 4.26 Build 3)
================================================================================

UPDATE t SET n = 'x' FROM t, u WHERE t.id = u.id AND u.v = 4 AND t.s + u.v > 6

Tables Involved
---------------

t (t) table opened shared, has 4 rows
u (u) table opened shared, has 4 rows

WHERE Clause Execution
----------------------

Join Ordering
-------------

The driver table is the t table (t)

The t table (t) is joined to the u table (u) with the INNER JOIN expression:

t.id = u.id

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the 
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

The expression:

u.v = 4

is UN-OPTIMIZED, covers 4 rows or index keys, costs 160 bytes, and will be 
applied to the u table (u) before any joins

Scan Expression Execution
-------------------------

The expression:

t.s + u.v > 6

is UN-OPTIMIZED and will be applied to each candidate row in the result set as 
the result set is generated

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the 
optimizer to consider costs when optimizing this join

The expression:

t.id = u.id

is OPTIMIZED

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
      {"DELETE FROM t WHERE k > 11 AND n IN (SELECT n FROM t WHERE s < 3)", R"(================================================================================
SQL statement (Executed with 4.26 Build 3)
================================================================================

DELETE FROM t WHERE k > 11 AND n IN (SELECT n FROM t WHERE s < 3)

--------------------------------------------------------------------------------
Sub-query
--------------------------------------------------------------------------------

SELECT n FROM t WHERE s < 3

Tables Involved
---------------

t (t) table opened shared, has 4 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

WHERE Clause Execution
----------------------

The expression:

s < 3

is UN-OPTIMIZED and will be applied to each candidate row in the t table (t) as 
the result set is generated

--------------------------------------------------------------------------------

Tables Involved
---------------

t (t) table opened shared, has 4 rows

WHERE Clause Execution
----------------------

The expression:

k > 11

is OPTIMIZED, covers 4 rows or index keys, costs 224 bytes, and will be applied 
to the t table (t) before any joins

Scan Expression Execution
-------------------------

The expression:

n IN SELECT n FROM t WHERE s < 3

is UN-OPTIMIZED and will be applied to each candidate row in the result set as 
the result set is generated

Sub-Query Execution
-------------------

The expression:

n IN SELECT n FROM t WHERE s < 3

is OPTIMIZED and is estimated to cost 80 bytes per candidate row

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================)"},
  };
  for (const TPlanCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    TQueryStatement& statement = NewStatement();
    // Set before Prepare, so that the flag is on for both preparation and execution.
    statement.GeneratePlan = true;
    statement.Prepare(row.Sql);
    TFilteredCursor* result = nullptr;
    // The plan ends with the number of rows affected, so the statement has to run before its text
    // is read. ASSERT ends the test if execution does not complete, as the comparison would then
    // mean nothing.
    ASSERT_TRUE(statement.Execute(result));
    EXPECT_EQ(PlanOf(statement), row.Plan);
  }
}

}  // namespace
}  // namespace orvane::select_tests
