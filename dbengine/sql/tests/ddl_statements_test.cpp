// Definition and maintenance statements run end to end: prepared and run
// through a statement handle on a database folder on disk, their results
// read back through a table cursor.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/sql/prepared_definitions.h"
#include "dbengine/sql/tests/statement_fixture.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane::statement_tests {
namespace {

using orvane::testing::TTempFolder;

// One row of a definition table: a statement and what the table must show
// afterwards.
struct TDefinitionCase {
  // Passed to Run as it stands and also used as the trace text, so a failed check names the
  // statement it followed.
  std::string Sql;
  // The table opened after the statement has run; it must exist by then, as the opening cursor is
  // handed straight to Check.
  std::string Table;
  // Gets an open cursor on Table that lives just for the call. An ASSERT inside returns from the
  // check alone, so the later rows of the table still run.
  std::function<void(TFilteredCursor&)> Check;
};

// Field definitions are numbered from 1, hence the loop up to and including the count. The names
// come out in column order, so a comparison covers position as well as spelling.
std::vector<std::string> FieldNames(TFilteredCursor& Cursor) {
  std::vector<std::string> names;
  for (int i = 1; i <= Cursor.GetFieldCount(); ++i) names.push_back(Cursor.GetFieldDef(i).Name);
  return names;
}

// Copies just the first FieldCount entries of FieldNumbers, in key order, so whatever the array
// holds behind them does not enter a comparison. The RecordID column shows up as -1: a key on (b,
// RecordID) of t1 reads {2, -1}.
std::vector<std::int16_t> KeyFields(const TIndexDescriptor& Index) {
  return {Index.FieldNumbers.begin(), Index.FieldNumbers.begin() + Index.FieldCount};
}

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and the
// tests can reuse table names such as t. Statements go through Run or Failure; their effect is
// read through cursors opened afterwards, not from the handle that made the change.
class DdlStatementsTest : public StatementTest {
 protected:
  // The base SetUp comes first because Session is used right after it. If the folder is not valid,
  // the fatal assertion leaves Disk null, and GoogleTest then skips the test body.
  void SetUp() override {
    StatementTest::SetUp();
    ASSERT_TRUE(Folder.Valid());
    Disk = Session->OpenDirectory(Folder.Path(), Folder.Path(), false, false);
  }

  // Prepares and runs Sql on the disk folder; answers RowsAffected.
  std::uint32_t Run(std::string_view Sql, TQueryStatement* Handle = nullptr) {
    // Without a handle a new statement is made for this one run. Callers pass their own when
    // callbacks must be set beforehand or the query model is looked at afterwards.
    TQueryStatement& statement = Handle != nullptr ? *Handle : NewStatement(Disk);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    // An EXPECT, since ASSERT macros need a function returning void. A raised error passes through
    // to the caller; a false answer is what a run stopped by its data-lost callback gives, so
    // tests of that case call Execute themselves.
    EXPECT_TRUE(statement.Execute(result)) << Sql;
    return statement.Query().RowsAffected;
  }

  // Runs the statement inside ErrorRaisedBy and hands back what was raised. A caller can also use
  // it to show success: an empty Message then means that no error came up.
  TRaisedError Failure(std::string_view Sql, TQueryStatement* Handle = nullptr) {
    return ErrorRaisedBy([&] { Run(Sql, Handle); });
  }

  // The cursor keeps the table in use for as long as the returned pointer lives. In an expression
  // like OpenTable("t")->GetIndexCount() it is gone at the end of the full expression, so the next
  // statement can have the table to itself.
  std::unique_ptr<TFilteredCursor> OpenTable(std::string_view Name) {
    auto cursor = std::make_unique<TFilteredCursor>(Disk);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
  }

  // Asks the folder with default options. The test of kept tables passes OpenOnly instead, to ask
  // about the tables held open.
  bool Exists(std::string_view Name) { return Disk->TableExists(Name, {}); }

  // Appends rows of (integer, text) into the first two fields of Table.
  void Append(std::string_view Table, const std::vector<std::pair<std::int32_t, std::string>>& Rows) {
    // One cursor serves all the rows and closes on return, so a statement that needs the table
    // alone can follow an Append directly.
    auto cursor = OpenTable(Table);
    for (const auto& [number, text] : Rows) {
      // A new zeroed buffer for each row, so nothing of the row before it is carried into fields
      // that are not put here.
      std::vector<std::uint8_t> buffer(cursor->GetRecordSize(), 0);
      cursor->PutField(1, buffer.data(), false, true, &number);
      cursor->PutField(2, buffer.data(), false, true, text.c_str());
      cursor->AppendRecord(buffer.data(), {.Reposition = true});
    }
  }

  // The rows of Table in its primary order, each as "number:text".
  std::vector<std::string> Rows(std::string_view Table, int NumberField = 1, int TextField = 2) {
    // NumberField and TextField are positions counted from 1. They must name a 32-bit integer
    // field and a text field, because the values are read straight into variables of those kinds.
    auto cursor = OpenTable(Table);
    std::vector<std::string> rows;
    std::vector<std::uint8_t> buffer(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    // Zero means a record was read; any other answer ends the loop, so an empty table gives an
    // empty list.
    while (cursor->GetNextRecord(buffer.data()) == 0) {
      bool isNull = true;
      std::int32_t number = 0;
      // Cleared for each record. The text field must fit in these 600 bytes; the columns read this
      // way are VARCHAR(30) at most.
      char text[600] = {};
      cursor->GetField(NumberField, buffer.data(), isNull, &number);
      // A null is spelled out so that it differs from a stored 0: a null number with text x gives
      // "null:x".
      std::string row = isNull ? "null" : std::to_string(number);
      cursor->GetField(TextField, buffer.data(), isNull, text);
      rows.push_back(row + ":" + (isNull ? "null" : text));
    }
    return rows;
  }

  // The rows build on one another: each statement runs on what the earlier ones left in the
  // folder, so their order matters and a row cannot be moved or dropped on its own.
  void RunDefinitionTable(const std::vector<TDefinitionCase>& Cases) {
    for (const TDefinitionCase& row : Cases) {
      SCOPED_TRACE(row.Sql);
      Run(row.Sql);
      // Opened after the statement, so the definitions are those of the table as it now stands. It
      // closes at the end of the pass, before the next statement, which may need the table alone.
      auto cursor = OpenTable(row.Table);
      row.Check(*cursor);
    }
  }

  // Holds the tables as well as the text files that the import and export tests write and read.
  TTempFolder Folder;
  // Obtained from Session in SetUp and not released here; null until then.
  TDataDirectory* Disk = nullptr;
};

// Later cases lean on t1 from the first: the index statements work on it, and the last CREATE
// TABLE IF NOT EXISTS must leave its three columns alone.
TEST_F(DdlStatementsTest, CreateTableAndIndexDefinitionsReadBack) {
  // The same password that t3 is encrypted with further down. It is given to the session first,
  // because the table is opened through a cursor as soon as it has been created.
  Session->AddPassword("tajne");
  RunDefinitionTable({
      {"CREATE TABLE t1 (a INTEGER NOT NULL DEFAULT 5 MIN 1 MAX 10, "
       "b VARCHAR(20) DESCRIPTION 'bee' CHARCASE UPPER, m MEMO COMPRESS 6, "
       "PRIMARY KEY (a DESC, b) COMPRESS DUPBYTE)",
       "t1",
       [](TFilteredCursor& C) {
         EXPECT_EQ(FieldNames(C), (std::vector<std::string>{"a", "b", "m"}));
         const TFieldDescriptor& a = C.GetFieldDef(1);
         EXPECT_EQ(a.DataType, dtInteger);
         EXPECT_TRUE(a.Required);
         // Default and limits read back as text, also for an integer column.
         EXPECT_EQ(a.DefaultValue, "5");
         EXPECT_EQ(a.MinValue, "1");
         EXPECT_EQ(a.MaxValue, "10");
         const TFieldDescriptor& b = C.GetFieldDef(2);
         EXPECT_EQ(b.DataType, dtString);
         EXPECT_EQ(b.Size, 20);
         EXPECT_EQ(b.Description, "bee");
         EXPECT_EQ(b.CharCase, TFieldCharCase::fcUpperCase);
         // Being part of the primary key does not make a column required; a is required through
         // its own NOT NULL.
         EXPECT_FALSE(b.Required);
         EXPECT_EQ(C.GetFieldDef(3).SubType, stMemo);
         EXPECT_EQ(C.GetFieldDef(3).Compression, 6);
         // Index 0 is the primary index; secondary ones start at 1 and GetIndexCount counts just
         // those, which is why the count below is 0 for a table with a primary key.
         const TIndexDescriptor& primary = C.GetIndexDef(0);
         EXPECT_EQ(KeyFields(primary), (std::vector<std::int16_t>{1, 2}));
         EXPECT_EQ(primary.FieldDescending[0], 1);
         EXPECT_EQ(primary.FieldDescending[1], 0);
         // One descending column is enough to set the flag for the index: (a DESC, b) gives 1 and
         // 0 per field, and true here.
         EXPECT_TRUE(primary.Descending);
         EXPECT_EQ(primary.Compression, icDuplicateByte);
         EXPECT_EQ(C.GetIndexCount(), 0);
         // The statement has no clause for page size, block size or version, so these three are
         // the values a table gets by default.
         EXPECT_EQ(C.GetIndexPageSize(), 4096u);
         EXPECT_EQ(C.GetBlobBlockSize(), 512u);
         EXPECT_EQ(C.GetUserMajorVersion(), 1);
       }},
      {"CREATE TABLE t2 (id INTEGER PRIMARY KEY, code VARCHAR(10) UNIQUE, body MEMO, "
       "TEXT INDEX (body, code) STOP WORDS 'a the' DESCRIPTION 'two' INDEX PAGE SIZE 8192 "
       "BLOB BLOCK SIZE 1024 USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 40)",
       "t2",
       [](TFilteredCursor& C) {
         EXPECT_EQ(KeyFields(C.GetIndexDef(0)), (std::vector<std::int16_t>{1}));
         // Fatal, as index 1 is read next. The count is 1 although the table also has a text
         // index: that one is not counted and is reached by kTextIndexNumber.
         ASSERT_EQ(C.GetIndexCount(), 1);
         EXPECT_EQ(C.GetIndexDef(1).Name, "code");
         EXPECT_TRUE(C.GetIndexDef(1).Unique);
         EXPECT_EQ(KeyFields(C.GetIndexDef(1)), (std::vector<std::int16_t>{2}));
         const TIndexDescriptor& text = C.GetIndexDef(kTextIndexNumber);
         // The key keeps the order of the list, not that of the columns: (body, code) is field 3,
         // then field 2.
         EXPECT_EQ(KeyFields(text), (std::vector<std::int16_t>{3, 2}));
         EXPECT_EQ(C.GetTextIndexStopWords().Items(), (std::vector<std::string>{"a", "the"}));
         EXPECT_EQ(C.GetDescription(), "two");
         EXPECT_EQ(C.GetIndexPageSize(), 8192u);
         EXPECT_EQ(C.GetBlobBlockSize(), 1024u);
         // The statement gives MINOR before MAJOR, with different numbers, so a mix-up of the two
         // would show.
         EXPECT_EQ(C.GetUserMajorVersion(), 3);
         EXPECT_EQ(C.GetUserMinorVersion(), 2);
         EXPECT_EQ(C.GetLastAutoIncValue(), 40);
       }},
      {"CREATE UNIQUE NOCASE INDEX byName ON t1 (b DESC, RecordID) COMPRESS FULL", "t1",
       [](TFilteredCursor& C) {
         ASSERT_EQ(C.GetIndexCount(), 1);
         const TIndexDescriptor& index = C.GetIndexDef(1);
         EXPECT_EQ(index.Name, "byName");
         EXPECT_TRUE(index.Unique);
         EXPECT_TRUE(index.CaseInsensitive);
         EXPECT_TRUE(index.Descending);
         EXPECT_EQ(KeyFields(index), (std::vector<std::int16_t>{2, -1}));
         EXPECT_EQ(index.FieldDescending[0], 1);
         EXPECT_EQ(index.Compression, icFull);
       }},
      {"CREATE INDEX IF NOT EXISTS BYNAME ON t1 (a)", "t1",
       [](TFilteredCursor& C) {
         // BYNAME is taken as the existing byName, so names match without regard to case and
         // nothing is created. The key is still {2, -1}; a new index on (a) would read {1}.
         ASSERT_EQ(C.GetIndexCount(), 1);
         EXPECT_EQ(KeyFields(C.GetIndexDef(1)), (std::vector<std::int16_t>{2, -1}));
       }},
      // A column's UNIQUE stays a secondary index beside a later primary key.
      {"CREATE TABLE t3 (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b) LOCALE CODE 1045 ENCRYPTED WITH 'tajne')",
       "t3",
       [](TFilteredCursor& C) {
         EXPECT_EQ(KeyFields(C.GetIndexDef(0)), (std::vector<std::int16_t>{2}));
         ASSERT_EQ(C.GetIndexCount(), 1);
         EXPECT_EQ(C.GetIndexDef(1).Name, "a");
         EXPECT_EQ(KeyFields(C.GetIndexDef(1)), (std::vector<std::int16_t>{1}));
         EXPECT_TRUE(C.GetEncrypted());
         EXPECT_EQ(C.GetLocaleID(), 1045u);
       }},
      {"CREATE TABLE IF NOT EXISTS t1 (x INTEGER)", "t1",
       [](TFilteredCursor& C) { EXPECT_EQ(FieldNames(C), (std::vector<std::string>{"a", "b", "m"})); }},
  });
}

// Each message must give the place of the word at fault, counted from 1. In the first case the
// opening bracket of the column list is at 16 and PRIMARY starts at 28, which puts the b inside
// the key at 41. The statements must keep their exact spacing, or the expected columns shift.
TEST_F(DdlStatementsTest, DefinitionErrorsPointAtTheirName) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  // Has a primary key already, for the last case, where ADD PRIMARY KEY is refused and the column
  // points at the word PRIMARY.
  Run("CREATE TABLE k (a INTEGER, PRIMARY KEY (a))");
  const std::vector<TErrorCase> cases = {
      {"CREATE TABLE u (a INTEGER, PRIMARY KEY (b))",
       "SQL parsing error - Expected column name but instead found b in CREATE TABLE SQL statement at line 1, "
       "column 41"},
      {"CREATE INDEX i ON t (a, zz)",
       "SQL parsing error - Expected column name but instead found zz in CREATE INDEX SQL statement at line 1, "
       "column 25"},
      {"ALTER TABLE t ADD a INTEGER",
       "SQL parsing error - Duplicate a column not allowed in ALTER TABLE SQL statement at line 1, column 19"},
      {"ALTER TABLE t DROP zz",
       "SQL parsing error - Expected column name but instead found zz in ALTER TABLE SQL statement at line 1, "
       "column 20"},
      {"ALTER TABLE t REDEFINE zz INTEGER",
       "SQL parsing error - Expected column name but instead found zz in ALTER TABLE SQL statement at line 1, "
       "column 24"},
      {"ALTER TABLE k ADD PRIMARY KEY (a)",
       "SQL parsing error - Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL "
       "statement at line 1, column 19"},
  };
  for (const TErrorCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    const TRaisedError error = Failure(row.Sql);
    EXPECT_EQ(error.Code, ORVANE_SQLPARSE);
    EXPECT_EQ(error.Message, row.Message);
  }
  // The refused statements must leave no trace: no table u from the CREATE TABLE with a bad key,
  // no index on t from the CREATE INDEX with a bad column.
  EXPECT_FALSE(Exists("u"));
  EXPECT_EQ(OpenTable("t")->GetIndexCount(), 0);
}

// Each step restructures the table left by the one before, and the two records must come through
// all of them. The third case starts at bb, d, a, c, e: dropping c and moving a to the front gives
// a, bb, d, e, while the missing zz is passed over because of IF EXISTS.
TEST_F(DdlStatementsTest, AlterTableStepsKeepTheRecords) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), c INTEGER)");
  Append("t", {{1, "one"}, {2, "two"}});
  RunDefinitionTable({
      {"ALTER TABLE t ADD d INTEGER AT 1", "t",
       [](TFilteredCursor& C) { EXPECT_EQ(FieldNames(C), (std::vector<std::string>{"d", "a", "b", "c"})); }},
      {"ALTER TABLE t ADD COLUMN e SMALLINT AT 99, REDEFINE b bb VARCHAR(30) AT 1 NOT NULL DEFAULT 'z'", "t",
       [](TFilteredCursor& C) {
         // The steps of one statement apply in turn. From d, a, b, c, adding e at 99, past the
         // end, puts it last; then b becomes bb and moves to position 1, giving bb, d, a, c, e.
         EXPECT_EQ(FieldNames(C), (std::vector<std::string>{"bb", "d", "a", "c", "e"}));
         EXPECT_EQ(C.GetFieldDef(1).Size, 30);
         EXPECT_TRUE(C.GetFieldDef(1).Required);
         EXPECT_EQ(C.GetFieldDef(1).DefaultValue, "z");
         EXPECT_EQ(C.GetFieldDef(5).DataType, dtSmallInt);
       }},
      {"ALTER TABLE t DROP c, DROP IF EXISTS zz, REDEFINE a AT 1", "t",
       [](TFilteredCursor& C) { EXPECT_EQ(FieldNames(C), (std::vector<std::string>{"a", "bb", "d", "e"})); }},
      {"ALTER TABLE t ADD PRIMARY KEY (a)", "t",
       [](TFilteredCursor& C) {
         EXPECT_EQ(KeyFields(C.GetIndexDef(0)), (std::vector<std::int16_t>{1}));
         // Tells a declared primary key from the one a table has when none is given, which the
         // last case expects again after DROP PRIMARY KEY.
         EXPECT_FALSE(C.IsDefaultPrimaryIndex());
       }},
      {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (bb DESC)", "t",
       [](TFilteredCursor& C) {
         // DROP and ADD in one statement work because the old key is gone when the ADD is reached;
         // ADD alone on a table with a key is an error. Field 2 is bb by now.
         EXPECT_EQ(KeyFields(C.GetIndexDef(0)), (std::vector<std::int16_t>{2}));
         EXPECT_TRUE(C.GetIndexDef(0).Descending);
       }},
      {"ALTER TABLE t REDEFINE PRIMARY KEY (a)", "t",
       [](TFilteredCursor& C) { EXPECT_EQ(KeyFields(C.GetIndexDef(0)), (std::vector<std::int16_t>{1})); }},
      {"ALTER TABLE t DESCRIPTION 'opts' USER MAJOR VERSION 4 LAST AUTOINC 77", "t",
       [](TFilteredCursor& C) {
         EXPECT_EQ(C.GetDescription(), "opts");
         EXPECT_EQ(C.GetUserMajorVersion(), 4);
         EXPECT_EQ(C.GetLastAutoIncValue(), 77);
         EXPECT_EQ(FieldNames(C), (std::vector<std::string>{"a", "bb", "d", "e"}));
       }},
      {"ALTER TABLE t DROP PRIMARY KEY", "t", [](TFilteredCursor& C) { EXPECT_TRUE(C.IsDefaultPrimaryIndex()); }},
  });
  // Field numbers: new fields above every number in use, kept through moves.
  {
    // The block closes the cursor before the statements further down run on the same table.
    auto cursor = OpenTable("t");
    std::vector<std::int16_t> kept;
    for (int i = 1; i <= cursor->GetFieldCount(); ++i) kept.push_back(cursor->GetFieldDef(i).FieldNo);
    EXPECT_EQ(kept, (std::vector<std::int16_t>{1, 2, 3, 4}));  // stored by position
  }
  // Positions 1 and 2 are now a and bb, so this also shows that the text survived the renaming and
  // widening of b.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:one", "2:two"}));

  // Nothing to do: no change noted, the table untouched.
  for (const char* sql : {"ALTER TABLE t ADD IF NOT EXISTS a INTEGER", "ALTER TABLE t REDEFINE IF EXISTS zz INTEGER",
                          "ALTER TABLE IF EXISTS nothere ADD x INTEGER"}) {
    SCOPED_TRACE(sql);
    // An own handle, because the query model is looked at after the run.
    TQueryStatement& statement = NewStatement(Disk);
    Run(sql, &statement);
    EXPECT_FALSE(statement.Query().Definitions->Changes);
  }
  EXPECT_FALSE(Exists("nothere"));
  EXPECT_EQ(FieldNames(*OpenTable("t")), (std::vector<std::string>{"a", "bb", "d", "e"}));
}

// With KeepTablesOpen the folder keeps a table open once its last cursor
// has gone.  Those handles are no other user: a statement that needs the
// table to itself runs as on a table not kept, and the table reads as before
// afterwards.  A cursor of the session still keeps such a statement out.
TEST_F(DdlStatementsTest, AStatementThatNeedsTheTableAloneRunsOnATableTheFolderKeepsOpen) {
  // Set before the first table is made, so every open in this test is made under it.
  Disk->KeepTablesOpen = true;
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  // Put in as 2, then 1, so that the order 1, 2 read at the end can come from the primary key
  // added in the loop and not from insertion.
  Append("t", {{2, "b"}, {1, "a"}});
  for (const char* sql : {"CREATE INDEX ib ON t (b)", "ALTER TABLE t ADD c INTEGER",
                          "ALTER TABLE t ADD PRIMARY KEY (a)", "DROP INDEX t.ib", "OPTIMIZE TABLE t NOBACKUP",
                          "VERIFY TABLE t", "REPAIR TABLE t", "UPGRADE TABLE t", "ALTER TABLE t DROP c"}) {
    SCOPED_TRACE(sql);
    // Read through a cursor, which leaves the table kept open.
    EXPECT_EQ(Rows("t").size(), 2u);
    // Checks the precondition of the case: with the cursor gone, the folder must still hold the
    // table open, or the statement below would prove nothing.
    ASSERT_TRUE(Disk->TableExists("t", {.OpenOnly = true}));
    // No message means nothing was raised, so the statement got the table to itself despite the
    // kept handles.
    EXPECT_EQ(Failure(sql).Message, "");
  }
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:a", "2:b"}));
  EXPECT_EQ(FieldNames(*OpenTable("t")), (std::vector<std::string>{"a", "b"}));
  {
    // A live cursor, unlike a kept handle, does block the statement. The block ends its life
    // before EMPTY TABLE, which needs the table alone again.
    const auto cursor = OpenTable("t");
    EXPECT_EQ(Failure("CREATE INDEX ib ON t (b)").Code, ORVANE_OSEACCES);
  }
  EXPECT_EQ(Run("EMPTY TABLE t"), 2u);
  EXPECT_TRUE(Rows("t").empty());
  Run("RENAME TABLE t TO u");
  EXPECT_TRUE(Rows("u").empty());
  Run("DROP TABLE u");
  EXPECT_FALSE(Exists("u"));
}

TEST_F(DdlStatementsTest, UniqueIndexOverDuplicatesAsksOnlyAHandleWithACallback) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  // The value 1 occurs twice, in x and z, so a unique key on a meets exactly one violation.
  Append("t", {{1, "x"}, {2, "y"}, {1, "z"}});

  for (const char* sql : {"CREATE UNIQUE INDEX ua ON t (a)", "ALTER TABLE t ADD PRIMARY KEY (a)"}) {
    SCOPED_TRACE(sql);
    // With no callback to ask, the duplicate raises an error. The checks below then find no new
    // index, the default primary order and all three records.
    EXPECT_EQ(Failure(sql).Code, ORVANE_KEYVIOL);
    EXPECT_EQ(OpenTable("t")->GetIndexCount(), 0);
    EXPECT_TRUE(OpenTable("t")->IsDefaultPrimaryIndex());
    EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:x", "2:y", "1:z"}));
  }

  // A callback that stops: nothing changes, and the run answers so.
  std::vector<TDataLostCause> causes;
  // Makes a handle whose callback notes the cause and gives a fixed answer. Continue is captured
  // by value because the callback runs after this lambda has returned; causes outlives both and is
  // taken by reference.
  const auto answering = [&](bool Continue) -> TQueryStatement& {
    TQueryStatement& statement = NewStatement(Disk);
    statement.SetDataLostCallback([&causes, Continue](TDataLostCause Cause, std::string_view, bool& Go, bool&) {
      causes.push_back(Cause);
      Go = Continue;
    });
    return statement;
  };
  TQueryStatement& stopping = answering(false);
  // Prepared and executed directly, since Run expects Execute to answer true and a stopped run
  // answers false without raising an error.
  stopping.Prepare("CREATE UNIQUE INDEX ua ON t (a)");
  TFilteredCursor* result = nullptr;
  EXPECT_FALSE(stopping.Execute(result));
  EXPECT_EQ(OpenTable("t")->GetIndexCount(), 0);
  EXPECT_EQ(Rows("t").size(), 3u);

  Run("CREATE UNIQUE INDEX ua ON t (a)", &answering(true));
  EXPECT_EQ(OpenTable("t")->GetIndexCount(), 1);
  // When told to go on, the statement builds the index and gives up the record that breaks it: 1:x
  // came first and stays, 1:z is lost.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:x", "2:y"}));
  // One question per run: the first from the run that stopped, the second from the one that went
  // on.
  EXPECT_EQ(causes, (std::vector<TDataLostCause>{TDataLostCause::dlKeyViolation, TDataLostCause::dlKeyViolation}));
}

TEST_F(DdlStatementsTest, DropIndexByNameAndPrimary) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
  // Has no declared primary key, for the case where DROP INDEX IF EXISTS on PRIMARY finds nothing
  // to drop and must pass quietly.
  Run("CREATE TABLE plain (a INTEGER)");
  Run("CREATE INDEX ib ON t (b)");
  Append("t", {{2, "b"}, {1, "a"}});
  RunDefinitionTable({
      {"DROP INDEX t.ib", "t", [](TFilteredCursor& C) { EXPECT_EQ(C.GetIndexCount(), 0); }},
      {"DROP INDEX IF EXISTS t.ib", "t", [](TFilteredCursor& C) { EXPECT_EQ(C.GetIndexCount(), 0); }},
      {"DROP INDEX IF EXISTS plain.PRIMARY", "plain", [](TFilteredCursor& C) { EXPECT_TRUE(C.IsDefaultPrimaryIndex()); }},
      {"DROP INDEX t.primary", "t", [](TFilteredCursor& C) { EXPECT_TRUE(C.IsDefaultPrimaryIndex()); }},
  });
  // The index went in the first case; without IF EXISTS, dropping it again is an error.
  EXPECT_EQ(Failure("DROP INDEX t.ib").Code, ORVANE_INVALIDINDEXNAME);
  // The RecordID order is the order of insertion.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"2:b", "1:a"}));
}

TEST_F(DdlStatementsTest, TableMaintenanceStatements) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
  Append("t", {{3, "c"}, {1, "a"}, {2, "b"}});
  // RowsAffected is the number of records in the table here and for EMPTY TABLE, while RENAME
  // TABLE answers 0.
  EXPECT_EQ(Run("OPTIMIZE TABLE t NOBACKUP"), 3u);
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:a", "2:b", "3:c"}));

  EXPECT_EQ(Run("RENAME TABLE t TO u"), 0u);
  EXPECT_FALSE(Exists("t"));
  EXPECT_EQ(Rows("u").size(), 3u);
  EXPECT_EQ(Run("EMPTY TABLE u"), 3u);
  EXPECT_TRUE(Rows("u").empty());
  // EMPTY TABLE takes the records and leaves the definitions, so the primary key on field 1 is
  // still there.
  EXPECT_EQ(KeyFields(OpenTable("u")->GetIndexDef(0)), (std::vector<std::int16_t>{1}));
  Run("DROP TABLE u");
  EXPECT_FALSE(Exists("u"));

  for (const char* sql : {"DROP TABLE IF EXISTS u", "EMPTY TABLE IF EXISTS u", "OPTIMIZE TABLE IF EXISTS u",
                          "VERIFY TABLE IF EXISTS u", "RENAME TABLE IF EXISTS u TO v", "DROP INDEX IF EXISTS u.i"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Run(sql), 0u);
  }
  // RENAME TABLE IF EXISTS on the missing u must not bring its target into being.
  EXPECT_FALSE(Exists("v"));
  EXPECT_EQ(Failure("DROP TABLE u").Code, ORVANE_OSENOENT);
}

TEST_F(DdlStatementsTest, VerifyAndRepairReportThroughTheLog) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))");
  Append("t", {{1, "a"}, {2, "b"}});
  std::vector<std::string> log;
  int statusCalls = 0;
  // Makes a new handle for each statement, with callbacks that write to the locals above by
  // reference. Both must therefore be declared outside and live through the runs.
  const auto logged = [&]() -> TQueryStatement& {
    TQueryStatement& statement = NewStatement(Disk);
    statement.SetLogCallback([&](std::string_view Text) { log.emplace_back(Text); });
    statement.SetStatusProgressCallback([&](std::string_view, int) { ++statusCalls; });
    return statement;
  };
  Run("VERIFY TABLE t", &logged());
  // A table in order gives just the two lines for start and end; anything more would be a finding.
  ASSERT_EQ(log.size(), 2u);
  // rfind with position 0 looks at the start of the text alone, so the result 0 means "begins
  // with". What follows the prefix changes from run to run and is not compared.
  EXPECT_EQ(log[0].rfind("Verification of table t started at ", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("Verification of table t completed at ", 0), 0u) << log[1];
  EXPECT_GT(statusCalls, 0);

  log.clear();
  Run("REPAIR TABLE t FORCEINDEXREBUILD", &logged());
  // At least two, as the repair may log lines of its own between the first and the last.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front().rfind("Repair of table t started at ", 0), 0u) << log.front();
  EXPECT_EQ(log.back().rfind("Repair of table t completed at ", 0), 0u) << log.back();
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:a", "2:b"}));
}

TEST_F(DdlStatementsTest, UpgradeChecksTheTableVersion) {
  Run("CREATE TABLE t (a INTEGER)");
  std::vector<std::string> log;
  const auto logged = [&]() -> TQueryStatement& {
    TQueryStatement& statement = NewStatement(Disk);
    statement.SetLogCallback([&](std::string_view Text) { log.emplace_back(Text); });
    return statement;
  };
  Run("UPGRADE TABLE t", &logged());
  // A table at the current version is no error: the run succeeds and one log line says that
  // nothing was done.
  EXPECT_EQ(log, (std::vector<std::string>{"t is already at the highest table version of 4.00, upgrade aborted"}));

  // An older table: its version byte set back to 1.08.
  {
    // Opened for reading and writing so that the file is not cut to nothing, and in binary mode so
    // that the byte goes in as given. The block closes the stream, which writes the change out
    // before the next statement reads the table.
    std::fstream file(Folder.File("t.dat"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8);
    file.put(3);
  }
  log.clear();
  // Here the statement both logs its line and raises an error, unlike the run on a current table.
  EXPECT_EQ(Failure("UPGRADE TABLE t", &logged()).Code, ORVANE_OLDVERSION);
  EXPECT_EQ(log, (std::vector<std::string>{"t is at table version 1.08, upgrade aborted"}));
}

TEST_F(DdlStatementsTest, ExportThenImportWithEveryFileOption) {
  Run("CREATE TABLE t (id INTEGER, s VARCHAR(10), d DATE, tm TIME, f FLOAT)");
  const std::string source = Folder.Write(
      "in.txt", "id;s;d;tm;f\r\n1;\"a;b\";24.12.2025;07:15;1,5\r\n2;\"q\"\"x\";01.02.2026;23:59;-3,25\r\n");
  // The same options serve the import and the export, which is what allows the two files to be
  // compared as a whole. The delimiter has to differ from the decimal comma used in 1,5.
  const std::string options = " DELIMITER ';' WITH HEADERS DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','";
  // The line of headers is not counted as a record.
  EXPECT_EQ(Run("IMPORT TABLE t FROM \"" + source + "\"" + options), 2u);
  // Quotes protect the delimiter in a;b, and a doubled quote inside them stands for one.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:a;b", "2:q\"x"}));

  const std::string out = Folder.File("out.txt");
  EXPECT_EQ(Run("EXPORT TABLE t EXCLUSIVE TO \"" + out + "\"" + options + ""), 2u);
  // Compared as whole texts, so headers, quoting, line ends and the date, time and number formats
  // must all come out as they went in.
  EXPECT_EQ(TTempFolder::Read(out), TTempFolder::Read(source));

  // COLUMNS chooses and orders the fields both ways.
  const std::string some = Folder.File("some.txt");
  EXPECT_EQ(Run("EXPORT TABLE t TO \"" + some + "\" COLUMNS (s, id)"), 2u);
  // With no options given, the file has commas and no header line; s is quoted and id is not.
  EXPECT_EQ(TTempFolder::Read(some), "\"a;b\",1\r\n\"q\"\"x\",2\r\n");
  Run("CREATE TABLE v (id INTEGER, s VARCHAR(10))");
  // The same list is needed to read the file back: its first value goes to s, although id is the
  // first field of v.
  EXPECT_EQ(Run("IMPORT TABLE v EXCLUSIVE FROM \"" + some + "\" COLUMNS (s, id)"), 2u);
  EXPECT_EQ(Rows("v"), (std::vector<std::string>{"1:a;b", "2:q\"x"}));
  EXPECT_EQ(Failure("EXPORT TABLE v TO \"" + some + "\" COLUMNS (nothing)").Code, ORVANE_OUTOFRANGE);
  EXPECT_EQ(Failure("IMPORT TABLE v FROM \"" + Folder.File("missing.txt") + "\"").Code, ORVANE_OSENOENT);
}

TEST_F(DdlStatementsTest, OnlyExportAndImportShareTheTableUnlessExclusive) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  Append("t", {{1, "a"}});
  // Stays open through all the statements below, so each one shows whether it can share the table.
  auto reader = OpenTable("t");
  const std::string file = Folder.File("t.txt");
  EXPECT_EQ(Run("EXPORT TABLE t TO \"" + file + "\""), 1u);
  EXPECT_EQ(Run("IMPORT TABLE t FROM \"" + file + "\""), 1u);
  // The other texts are wrapped in std::string because the elements of a braced list in a
  // range-for must have one type, and the first is already a std::string.
  for (const std::string& sql : {"EXPORT TABLE t EXCLUSIVE TO \"" + file + "\"", std::string("EMPTY TABLE t"),
                                 std::string("CREATE INDEX ib ON t (b)"), std::string("ALTER TABLE t DROP b")}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Failure(sql).Code, ORVANE_OSEACCES);  // the table is in use
  }
  reader.reset();
  // Two equal rows: the original and the one imported while the reader was open. The refused EMPTY
  // TABLE and ALTER TABLE left records and columns as they were.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:a", "1:a"}));
}

TEST_F(DdlStatementsTest, RestructureReportsProgressAndConversionLosses) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  // "12" converts to an integer and "abc" does not, so the change of type below loses exactly one
  // value.
  Append("t", {{1, "12"}, {2, "abc"}});
  std::vector<std::string> lost;
  std::vector<int> progress;
  TQueryStatement& stopping = NewStatement(Disk);
  stopping.SetProgressCallback([&](int Percent) { progress.push_back(Percent); });
  stopping.SetDataLostCallback([&](TDataLostCause Cause, std::string_view Context, bool& Continue, bool&) {
    lost.push_back(std::to_string(static_cast<int>(Cause)) + ":" + std::string(Context));
    Continue = false;
  });
  stopping.Prepare("ALTER TABLE t REDEFINE b INTEGER");
  TFilteredCursor* result = nullptr;
  EXPECT_FALSE(stopping.Execute(result));
  // One call, for "abc" alone, with the column name as its context.
  EXPECT_EQ(lost, (std::vector<std::string>{"4:b"}));
  // The stop leaves the old table in place: b is still text, and both values read as before.
  EXPECT_EQ(OpenTable("t")->GetFieldDef(2).DataType, dtString);
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1:12", "2:abc"}));

  // Without a callback a value that does not convert is given up.
  Run("ALTER TABLE t REDEFINE b INTEGER");
  EXPECT_EQ(OpenTable("t")->GetFieldDef(2).DataType, dtInteger);
  // The stopped run wrote to the same list; it is emptied so that the checks below see the
  // progress of OPTIMIZE alone.
  progress.clear();
  TQueryStatement& optimizing = NewStatement(Disk);
  optimizing.SetProgressCallback([&](int Percent) { progress.push_back(Percent); });
  // Still two records: the value that did not convert was given up, not the record around it.
  EXPECT_EQ(Run("OPTIMIZE TABLE t", &optimizing), 2u);
  // Fatal, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

}  // namespace
}  // namespace orvane::statement_tests
