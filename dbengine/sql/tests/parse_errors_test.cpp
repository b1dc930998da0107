// The faults of SQL texts: every message of both statement parsers with its
// position, positions inside a script, the verifier's messages, and numbers
// that do not fit their fields.
#include <gtest/gtest.h>

#include "dbengine/sql/tests/statement_fixture.h"

namespace orvane::statement_tests {
namespace {

// Passes faulty SQL texts to the fixture's ErrorText and compares the answer with the expected
// message, including its line and column. The table tests hand rows of statement and message to
// RunTable, which puts the common prefix in front, so that the rows hold only the part that
// differs. The remaining tests call ErrorText directly, with a starting line and column or with
// generated texts, or take the error object from PrepareError to read its fields. No test uses the
// result of another.
class ParseErrorsTest : public StatementTest {
 protected:
  // The comparison is exact, so a row must repeat the message down to its spacing: "Invalid
  // expression FULL found  in" needs both blanks after "found". A failed row does not end the
  // loop, and the SQL text printed with it tells which row it was.
  void RunTable(const std::vector<TErrorCase>& Cases) {
    for (const TErrorCase& row : Cases) {
      EXPECT_EQ(ErrorText(row.Sql), std::string("SQL parsing error - ") + std::string(row.Message))
          << row.Sql;
    }
  }
};

// Columns count from 1 and point at the first character of the refused token: in START WORK five
// letters and a blank put WORK at column 7. When the text ends too early the message says Missing,
// and the column is one past the end: 9 for the eight characters of SELECT a, 1 for the empty
// text.
TEST_F(ParseErrorsTest, DispatcherAndQueries) {
  // The message names the statement kind only once that keyword has been accepted, so (DELETE FROM
  // t) still says plain SQL statement, while a SELECT inside an INSERT reports its missing ) as
  // SELECT. A fault can come later than expected because an earlier word was legal: in UPDATE t x
  // a = 1 the x is taken as the correlation name, and a at column 12 is refused.
  RunTable({
      {"",
       "Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
       "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SQL statement at line 1, column 1"},
      {"SHOW TABLES",
       "Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
       "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found SHOW in SQL "
       "statement at line 1, column 1"},
      {"(DELETE FROM t)", "Expected SELECT but instead found DELETE in SQL statement at line 1, column 2"},
      {"CREATE VIEW v",
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement at line 1, column 8"},
      {"ALTER t ADD a INTEGER", "Expected TABLE but instead found t in SQL statement at line 1, column 7"},
      {"DROP VIEW v", "Expected TABLE or INDEX but instead found VIEW in SQL statement at line 1, column 6"},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement at line 1, column 7"},
      {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement at line 1, column 28"},
      {"SELECT a FROM (a, b)",
       "Expected end of statement but instead found ) in SELECT SQL statement at line 1, column 20"},
      {"SELECT a FROM (t", "Missing ) in SELECT SQL statement at line 1, column 17"},
      {"SELECT a FROM 'x'", "Expected table name but instead found 'x' in SELECT SQL statement at line 1, column 15"},
      {"SELECT a FROM t AS 5",
       "Expected table correlation name but instead found 5 in SELECT SQL statement at line 1, column 20"},
      {"SELECT a", "Missing FROM in SELECT SQL statement at line 1, column 9"},
      {"SELECT a FROM t LEFT u", "Expected JOIN but instead found u in SELECT SQL statement at line 1, column 22"},
      {"SELECT a FROM t JOIN u", "Missing ON in SELECT SQL statement at line 1, column 23"},
      {"SELECT a FROM (t JOIN u ON t.a = u.a", "Missing ) in SELECT SQL statement at line 1, column 37"},
      {"SELECT * FROM a JOIN b ON a.x = b.x FULL JOIN c ON c.y = a.y",
       "Invalid expression FULL found  in SELECT SQL statement at line 1, column 37"},
      {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement at line 1, column 21"},
      {"SELECT a FROM t ENCRYPTED WITH x",
       "Expected String but instead found x in SELECT SQL statement at line 1, column 32"},
      {"SELECT a FROM t LOCALE CODE 99999",
       "Expected locale code but instead found 99999 in SELECT SQL statement at line 1, column 29"},
      {"SELECT a FROM t LOCALE 'ANSI Standard'",
       "Expected locale constant but instead found 'ANSI Standard' in SELECT SQL statement at line 1, column 24"},
      {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
       "Invalid expression INTO found  in SELECT SQL statement at line 1, column 38"},
      {"SELECT a FROM t UNION DELETE FROM u",
       "Expected SELECT but instead found DELETE in SELECT SQL statement at line 1, column 23"},
      {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement at line 1, column 8"},
      {"INSERT INTO t (a) 5",
       "Expected VALUES or SELECT but instead found 5 in INSERT SQL statement at line 1, column 19"},
      {"INSERT INTO t (SELECT a FROM u", "Missing ) in SELECT SQL statement at line 1, column 31"},
      {"UPDATE t x a = 1", "Expected SET but instead found a in UPDATE SQL statement at line 1, column 12"},
      {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement at line 1, column 16"},
      {"UPDATE t SET a = 1 FROM u",
       "Expected UPDATE table name but instead found u in UPDATE SQL statement at line 1, column 25"},
      {"UPDATE t x SET a = 1 FROM t y",
       "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement at line 1, column 29"},
      {"DELETE FROM t COMMIT NOW",
       "Expected INTERVAL and/or FLUSH but instead found NOW in DELETE SQL statement at line 1, column 22"},
      {"DELETE FROM t COMMIT INTERVAL",
       "Missing Integer in DELETE SQL statement at line 1, column 30"},
  });
}

// Column attributes are read in a fixed order, and the first word that does not fit is refused by
// whatever clause is expected next. Without a comma in front, INDEX opens the page size clause, so
// INTEGER INDEX SIZE 1 asks for PAGE; after a comma it is taken as a column name and the next word
// must be a type.
TEST_F(ParseErrorsTest, DefinitionsMaintenanceAndTransactions) {
  // A bad value is not always located at the value. VARCHAR(0) is reported at the column name: the
  // 16 characters of "CREATE TABLE t (" put a at column 17, though the 0 stands at 27. A quoted
  // name is reported at its opening quote, which is column 14 in DROP INDEX t.'i'.
  RunTable({
      {"CREATE TABLE t (a)",
       "Expected SQL data type but instead found ) in CREATE TABLE SQL statement at line 1, column 18"},
      // INDEX after a "," starts a column.
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement at line 1, column 34"},
      {"DROP TABLE IF t", "Expected EXISTS but instead found t in DROP TABLE SQL statement at line 1, column 15"},
      {"CREATE TABLE IF EXISTS t (a INTEGER)",
       "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement at line 1, column 17"},
      {"ALTER TABLE t REDEFINE b 'x'",
       "Expected column name but instead found 'x' in ALTER TABLE SQL statement at line 1, column 26"},
      {"CREATE TABLE t (a INTEGER NOT x)",
       "Expected NULL but instead found x in CREATE TABLE SQL statement at line 1, column 31"},
      {"CREATE TABLE t (a INTEGER PRIMARY x)",
       "Expected KEY but instead found x in CREATE TABLE SQL statement at line 1, column 35"},
      {"CREATE TABLE t (a CHAR(2) CHARCASE TITLE)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found TITLE in CREATE TABLE SQL statement at line 1, "
       "column 36"},
      {"CREATE TABLE t (a INTEGER DEFAULT abc)",
       "Expected default expression but instead found abc in CREATE TABLE SQL statement at line 1, column 35"},
      {"CREATE TABLE t (a INTEGER MIN abc)",
       "Expected minimum expression but instead found abc in CREATE TABLE SQL statement at line 1, column 31"},
      {"CREATE TABLE t (a INTEGER MAX (1))",
       "Expected maximum expression but instead found ( in CREATE TABLE SQL statement at line 1, column 31"},
      {"CREATE TABLE t a INTEGER",
       "Expected ( but instead found a in CREATE TABLE SQL statement at line 1, column 16"},
      // Attributes in another order leave NOT unread.
      {"CREATE TABLE t (a INTEGER DEFAULT 1 NOT NULL)",
       "Expected ) but instead found NOT in CREATE TABLE SQL statement at line 1, column 37"},
      {"CREATE INDEX i ON t (a) COMPRESS ALL",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found ALL in CREATE INDEX SQL statement at "
       "line 1, column 34"},
      {"CREATE UNIQUE i ON t (a)",
       "Expected INDEX but instead found i in CREATE UNIQUE SQL statement at line 1, column 15"},
      {"CREATE TABLE t (a MEMO TEXT INDEX (a) STOP a)",
       "Expected WORDS but instead found a in CREATE TABLE SQL statement at line 1, column 44"},
      {"CREATE TABLE t (a MEMO TEXT INDEX (a) SPACE 'x')",
       "Expected CHARS but instead found 'x' in CREATE TABLE SQL statement at line 1, column 45"},
      {"CREATE TABLE t (a INTEGER INDEX SIZE 1)",
       "Expected PAGE but instead found SIZE in CREATE TABLE SQL statement at line 1, column 33"},
      {"CREATE TABLE t (a INTEGER INDEX PAGE 1)",
       "Expected SIZE but instead found 1 in CREATE TABLE SQL statement at line 1, column 38"},
      {"CREATE TABLE t (a INTEGER BLOB SIZE 1)",
       "Expected BLOCK but instead found SIZE in CREATE TABLE SQL statement at line 1, column 32"},
      {"ALTER TABLE t USER VERSION 1",
       "Expected MAJOR or MINOR but instead found VERSION in ALTER TABLE SQL statement at line 1, column 20"},
      {"ALTER TABLE t USER MAJOR 1",
       "Expected VERSION but instead found 1 in ALTER TABLE SQL statement at line 1, column 26"},
      {"ALTER TABLE t LAST 5", "Expected AUTOINC but instead found 5 in ALTER TABLE SQL statement at line 1, column 20"},
      // A third USER clause is not read.
      {"ALTER TABLE t USER MAJOR VERSION 1 USER MINOR VERSION 2 USER MAJOR VERSION 3",
       "Expected end of statement but instead found USER in ALTER TABLE SQL statement at line 1, column 57"},
      {"EXPORT TABLE t TO f WITH NAMES",
       "Expected HEADERS but instead found NAMES in EXPORT TABLE SQL statement at line 1, column 26"},
      {"EXPORT TABLE t TO f DATE yyyy",
       "Expected date format string but instead found yyyy in EXPORT TABLE SQL statement at line 1, column 26"},
      {"IMPORT TABLE t FROM f TIME 5",
       "Expected time format string but instead found 5 in IMPORT TABLE SQL statement at line 1, column 28"},
      {"ALTER TABLE t DROP CONSTRAINT c KEY",
       "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement at line 1, column 33"},
      {"CREATE INDEX 'i' ON t (a)",
       "Expected index name but instead found 'i' in CREATE INDEX SQL statement at line 1, column 14"},
      {"DROP INDEX t.'i'",
       "Expected index name but instead found 'i' in DROP INDEX SQL statement at line 1, column 14"},
      {"CREATE INDEX i t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement at line 1, column 16"},
      {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement at line 1, column 16"},
      {"IMPORT TABLE t TO f", "Expected FROM but instead found TO in IMPORT TABLE SQL statement at line 1, column 16"},
      {"EXPORT TABLE t TO 'file.txt'",
       "Expected file name but instead found 'file.txt' in EXPORT TABLE SQL statement at line 1, column 19"},
      {"CREATE TABLE t (a VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement at "
       "line 1, column 17"},
      {"START TRANSACTION WITH", "Missing table name in START TRANSACTION SQL statement at line 1, column 23"},
      {"COMMIT NOW", "Expected end of statement but instead found NOW in COMMIT SQL statement at line 1, column 8"},
  });
}

// Of nested aggregates the outer call is located: in SELECT 1 + AVG(MAX(a)) that is AVG at column
// 12, not MAX at 16. A plain column mixed with an aggregate is located at the column itself, b at
// 17 in SUM(a) + b. In an UPDATE the target table is the first holder of its name, hence column 8.
TEST_F(ParseErrorsTest, VerifierMessages) {
  // Table names are compared without regard to case, so t and T clash. The message spells the name
  // as the later table has it, T, but gives the position of the earlier one, column 15 and not 21.
  // With a correlation name the position is that of the table before it: 15 for t, not 17 for x.
  RunTable({
      // Reported at the table that had the name first.
      {"SELECT a FROM t, u, T",
       "Duplicate table or table correlation name T in SELECT SQL statement at line 1, column 15"},
      {"SELECT a FROM t x JOIN u x ON x.a = x.b",
       "Duplicate table or table correlation name x in SELECT SQL statement at line 1, column 15"},
      {"UPDATE t SET a = 1 FROM t JOIN t ON t.a = t.b",
       "Duplicate table or table correlation name t in UPDATE SQL statement at line 1, column 8"},
      {"SELECT SUM(COUNT(a)) FROM t",
       "Invalid nesting of aggregate functions in SELECT SQL statement at line 1, column 8"},
      {"SELECT 1 + AVG(MAX(a)) FROM t",
       "Invalid nesting of aggregate functions in SELECT SQL statement at line 1, column 12"},
      {"SELECT SUM(a) + b FROM t",
       "Invalid use of non-aggregated column in expression in SELECT SQL statement at line 1, column 17"},
      {"SELECT a AS 'x' FROM t",
       "Expected column name but instead found 'x' in SELECT SQL statement at line 1, column 13"},
      {"UPDATE t SET 'a' = 1",
       "Expected column name but instead found 'a' in UPDATE SQL statement at line 1, column 14"},
      {"SELECT a FROM t GROUP BY 'x'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'x' in "
       "SELECT SQL statement at line 1, column 26"},
  });
}

// The limits are those of the number types: 2147483648 is one more than a signed 32-bit number
// holds, 4294967296 one more than 32 bits hold, 65536 one more than 16 bits and 256 one more than
// a byte. Cut to size instead of refused, 4294967297 would turn into 1, a plausible TOP count.
TEST_F(ParseErrorsTest, NumbersThatDoNotFitTheirFieldsAreRefused) {
  // LOCALE CODE 4294967296 is refused as an Integer, whereas 99999 in the first test passes as a
  // number and is refused as a locale code. GROUP BY and ORDER BY ask for a column number, and
  // there 0 is refused too. The run of nines is past even 64 bits, so no integer type could hold
  // it for a later range check.
  RunTable({
      {"SELECT a FROM t TOP 4294967297",
       "Expected Integer but instead found 4294967297 in SELECT SQL statement at line 1, column 21"},
      {"SELECT a FROM t TOP 2147483648",
       "Expected Integer but instead found 2147483648 in SELECT SQL statement at line 1, column 21"},
      {"DELETE FROM t COMMIT INTERVAL 4294967296",
       "Expected Integer but instead found 4294967296 in DELETE SQL statement at line 1, column 31"},
      {"ALTER TABLE t ADD a INTEGER AT 65536",
       "Expected Integer but instead found 65536 in ALTER TABLE SQL statement at line 1, column 32"},
      {"CREATE TABLE t (a BLOB COMPRESS 256)",
       "Expected Integer but instead found 256 in CREATE TABLE SQL statement at line 1, column 33"},
      {"CREATE TABLE t (a INTEGER INDEX PAGE SIZE 4294967296)",
       "Expected Integer but instead found 4294967296 in CREATE TABLE SQL statement at line 1, column 43"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 4294967296)",
       "Expected Integer but instead found 4294967296 in CREATE TABLE SQL statement at line 1, column 43"},
      {"ALTER TABLE t USER MINOR VERSION 65536",
       "Expected Integer but instead found 65536 in ALTER TABLE SQL statement at line 1, column 34"},
      {"ALTER TABLE t USER MAJOR VERSION 99999999999999999999999",
       "Expected Integer but instead found 99999999999999999999999 in ALTER TABLE SQL statement at line 1, "
       "column 34"},
      {"ALTER TABLE t LAST AUTOINC 2147483648",
       "Expected Integer but instead found 2147483648 in ALTER TABLE SQL statement at line 1, column 28"},
      {"SELECT a FROM t LOCALE CODE 4294967296",
       "Expected Integer but instead found 4294967296 in SELECT SQL statement at line 1, column 29"},
      {"SELECT a FROM t GROUP BY 65536",
       "Expected column number but instead found 65536 in SELECT SQL statement at line 1, column 26"},
      {"SELECT a FROM t ORDER BY 0",
       "Expected column number but instead found 0 in SELECT SQL statement at line 1, column 26"},
  });
}

// The last two arguments of ErrorText are the line and column where the statement starts. On the
// first line the reported column is the start column plus the column in the text less 1: VIEW is
// at 6 in the text, and 5 + 6 - 1 gives 10.
TEST_F(ParseErrorsTest, PositionsCountInsideTheScript) {
  // The statement starts at line 3, column 5 of its script: the first line's
  // columns are shifted, later lines count from 1.
  EXPECT_EQ(ErrorText("DROP VIEW v", 3, 5),
            "SQL parsing error - Expected TABLE or INDEX but instead found VIEW in SQL statement at line 3, column 10");
  EXPECT_EQ(ErrorText("SELECT a\nFROM 'x'", 3, 5),
            "SQL parsing error - Expected table name but instead found 'x' in SELECT SQL statement at line 4, column 6");
  // A carriage return with its line feed is one break, so the line is 7 + 1 = 8 and not 9. The
  // second line has seven characters, and the missing expression is placed right behind them, at
  // column 8.
  EXPECT_EQ(ErrorText("SELECT a FROM t\r\n  WHERE", 7, 3),
            "SQL parsing error - Missing expression in SELECT SQL statement at line 8, column 8");
  EXPECT_EQ(ErrorText("SELECT a FROM t x JOIN\n u x ON x.a = 1", 2, 2),
            "SQL parsing error - Duplicate table or table correlation name x in SELECT SQL statement at line 2, "
            "column 16");
}

TEST_F(ParseErrorsTest, ErrorsNameTheDatabaseOfTheStatement) {
  const std::optional<EORVANEEngineError> error = PrepareError("DROP VIEW v");
  // ASSERT and not EXPECT, because the lines below dereference error, which is undefined for an
  // empty optional.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Context().DatabaseName(), "Memory");
  EXPECT_EQ(error->Context().Line, 1u);
  EXPECT_EQ(error->Context().Column, 6u);
}

TEST_F(ParseErrorsTest, NestingBeyondTheGrammarsBoundIsRefused) {
  std::string sql = "SELECT a FROM t WHERE a IN (";
  for (int i = 0; i < 300; ++i) sql += "SELECT a FROM t WHERE a IN (";
  sql += "1";
  // One closing parenthesis for the opening text and one for each of the 300 repeats. As they
  // balance, the refusal is due to the depth and not to a missing ).
  sql += std::string(301, ')');
  const std::string text = ErrorText(sql);
  EXPECT_NE(text.find("nested too deeply"), std::string::npos) << text;

  // The 5000 levels are parentheses within a single expression, so the bound has to hold for
  // expressions as well as for subqueries.
  std::string deep = "SELECT a FROM t WHERE " + std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_NE(ErrorText(deep).find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace orvane::statement_tests
