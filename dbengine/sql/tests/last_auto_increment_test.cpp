// The auto-increment values statements report: SELECT @@IDENTITY gives the
// value this session's own last insert took, LASTAUTOINC and IDENT_CURRENT
// a table's last value, whoever inserted it, in SELECT and in data changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

// Who runs a step: this session's SQL, another session's SQL, this session
// appending a record to a through a table cursor, or this session's SQL
// that must fail.
enum class TBy { Own, Other, OwnCursor, OwnFails };

// Sql views string literals of the case table, so a step owns no text. It is empty for OwnCursor,
// which runs no statement.
struct TStep {
  TBy By;
  std::string_view Sql;
};

struct TIdentityCase {
  std::string_view Name;
  std::vector<TStep> Steps;
  std::int32_t Identity;    // SELECT @@IDENTITY afterwards
  std::int32_t LastOfA;     // LASTAUTOINC('a')
  std::int32_t CurrentOfB;  // IDENT_CURRENT('b')
  std::vector<std::string> RowsOfB;
};

class LastAutoIncrementTest : public SelectTest {
 protected:
  // Gives tests that never call StartCase themselves a ready set of tables; the table-driven test
  // replaces it with a new folder for each case.
  void SetUp() override {
    SelectTest::SetUp();
    StartCase("data");
  }
  // The second session is released before the base fixture takes down what it was opened on.
  void TearDown() override {
    EndCase();
    SelectTest::TearDown();
  }

  // Fresh sessions on a fresh folder named Name: tables a and b with an
  // auto-increment key, src with three rows, one with one.
  void StartCase(const std::string& Name) {
    // Ends the previous case first: the other session with its statements, then this session's
    // statements, and only then is Session replaced. On the first call there is nothing to
    // release.
    EndCase();
    Statements.clear();
    Session = std::make_unique<TEngineSession>(&Engine);
    Session->SetPrivateDir(Scratch.Subfolder("private"));
    Folder = Session->OpenDirectory("Dane", Scratch.Subfolder(Name), false, false);
    // The key on id is what makes a second id 1 fail in the case of the failed insert.
    CreateTable("a", {{"id", dtInteger, 0, stAutoInc}, {"v", dtInteger}}, {}, {{"", {1}, true}});
    CreateTable("b", {{"id", dtInteger, 0, stAutoInc}, {"w", dtInteger}}, {}, {{"", {1}, true}});
    // Three rows, so one INSERT SELECT takes three values; the DELETE case also counts on the 7, 8
    // and 9.
    CreateTable("src", {{"v", dtInteger}}, {{std::int64_t{7}}, {std::int64_t{8}}, {std::int64_t{9}}});
    // A single row makes SELECT LASTAUTOINC(...) FROM one return exactly one row, as Single
    // expects.
    CreateTable("one", {{"x", dtInteger}}, {{std::int64_t{1}}});
    Other = std::make_unique<TEngineSession>(&Engine);
    // Opens the same folder as Session, so both sessions insert into the same a and b and only the
    // identity is separate.
    OtherFolder = Other->OpenDirectory("Dane", Scratch.Subfolder(Name), false, false);
  }
  // Statements go before the session whose folder they were built on. OtherFolder keeps its old
  // value, so RunOther needs a StartCase first.
  void EndCase() {
    OtherStatements.clear();
    Other.reset();
  }

  // The statement stays in OtherStatements until EndCase instead of ending with its step.
  void RunOther(std::string_view Sql) {
    OtherStatements.push_back(std::make_unique<TQueryStatement>(OtherFolder));
    TQueryStatement& statement = *OtherStatements.back();
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result)) << Sql;
  }

  // A wrong row count is recorded without stopping the test; -1 then stands in for the missing
  // row, a value no case expects.
  std::int32_t Single(std::string_view Sql) {
    const std::vector<std::string> rows = Select(Sql);
    EXPECT_EQ(rows.size(), 1u) << Sql;
    return rows.empty() ? -1 : std::stoi(rows.front());
  }

  // Declared before OtherStatements, so that if members are destroyed the statements still go
  // first.
  std::unique_ptr<TEngineSession> Other;
  TDataDirectory* OtherFolder = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> OtherStatements;
};

TEST_F(LastAutoIncrementTest, IdentityIsTheSessionsOwnLastValueAndTablesKeepTheirs) {
  // In the UPDATE case b gets w = 2, the last value of a at that time. The other session then
  // raises it to 3, so WHERE looks for 3 - 1 = 2 and SET gives 2 * 10 + 3 = 23. In the DELETE case
  // b holds 1|7, 2|8 and 3|9: id = 3 removes the last row, w = 3 + 4 the first, and
  // IDENT_CURRENT('b') stays 3 although row 3 is gone.
  const std::vector<TIdentityCase> cases = {
      {"fresh session", {}, 0, 0, 0, {}},
      {"INSERT VALUES", {{TBy::Own, "INSERT INTO a (v) VALUES (1)"}}, 1, 1, 0, {}},
      {"INSERT SELECT of several rows",
       {{TBy::Own, "INSERT INTO a (v) VALUES (1)"}, {TBy::Own, "INSERT INTO a (v) SELECT v FROM src"}},
       4, 4, 0, {}},
      {"a given value raises both",
       {{TBy::Own, "INSERT INTO a (id, v) VALUES (10, 1)"}, {TBy::Own, "INSERT INTO a (v) VALUES (2)"}},
       11, 11, 0, {}},
      {"an append through the table cursor", {{TBy::OwnCursor, ""}}, 1, 1, 0, {}},
      {"a failed insert changes nothing",
       {{TBy::Own, "INSERT INTO a (v) VALUES (1)"}, {TBy::OwnFails, "INSERT INTO a (id, v) VALUES (1, 2)"}},
       1, 1, 0, {}},
      {"a rolled-back insert: the session keeps the value, the table does not",
       {{TBy::Own, "INSERT INTO a (v) VALUES (1)"},
        {TBy::Own, "START TRANSACTION"},
        {TBy::Own, "INSERT INTO a (v) VALUES (2)"},
        {TBy::Own, "ROLLBACK"}},
       2, 1, 0, {}},
      {"two tables: the last insert counts",
       {{TBy::Own, "INSERT INTO a (v) SELECT v FROM src"}, {TBy::Own, "INSERT INTO b (w) VALUES (5)"}},
       1, 3, 1, {"1|5"}},
      {"another session's insert is not this session's identity",
       {{TBy::Own, "INSERT INTO a (v) VALUES (1)"},
        {TBy::Other, "INSERT INTO a (v) SELECT v FROM src"},
        {TBy::Other, "INSERT INTO b (w) VALUES (6)"}},
       1, 4, 1, {"1|6"}},
      {"data changes read the tables' last values, also after another session's insert",
       {{TBy::Own, "INSERT INTO a (v) VALUES (1)"},
        {TBy::Other, "INSERT INTO a (v) VALUES (2)"},
        {TBy::Own, "INSERT INTO b (w) VALUES (LASTAUTOINC('a'))"},
        {TBy::Other, "INSERT INTO a (v) VALUES (3)"},
        {TBy::Own, "UPDATE b SET w = w * 10 + IDENT_CURRENT('a') WHERE w = LASTAUTOINC('a') - 1"}},
       1, 3, 1, {"1|23"}},
      {"DELETE by the last value",
       {{TBy::Own, "INSERT INTO a (v) SELECT v FROM src"},
        {TBy::Own, "INSERT INTO b (w) SELECT v FROM src"},
        {TBy::Own, "DELETE FROM b WHERE id = IDENT_CURRENT('b') OR w = LASTAUTOINC('a') + 4"}},
       3, 3, 3, {"2|8"}},
  };
  for (const TIdentityCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The loop variable must stay a reference into cases, since its address gives the index that
    // names the folder.
    StartCase("case" + std::to_string(&c - cases.data()));
    for (const TStep& step : c.Steps) {
      switch (step.By) {
        case TBy::Own: Change(step.Sql); break;
        case TBy::Other: RunOther(step.Sql); break;
        // NULL for id lets the engine assign the value, here 1 in an empty table.
        case TBy::OwnCursor: Insert("a", {{kNull, std::int64_t{1}}}); break;
        case TBy::OwnFails:
          EXPECT_NE(ErrorOf([&] { Change(step.Sql); }), "(no error)") << step.Sql;
          break;
      }
    }
    // These run in this session after all steps, so another session's inserts may show in the two
    // table values but not here.
    EXPECT_EQ(Single("SELECT @@IDENTITY"), c.Identity);
    EXPECT_EQ(Single("SELECT LASTAUTOINC('a') FROM one"), c.LastOfA);
    EXPECT_EQ(Single("SELECT IDENT_CURRENT('b') FROM one"), c.CurrentOfB);
    EXPECT_EQ(Select("SELECT * FROM b"), c.RowsOfB);
  }
}

TEST_F(LastAutoIncrementTest, IdentityResultIsOneIntegerColumnRefreshedAtEachRun) {
  // Prepared once and executed three times, so a value fixed at preparation would show as a stale
  // 0.
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT @@IDENTITY");
  TFilteredCursor* result = nullptr;
  ASSERT_TRUE(statement.Execute(result));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(NamesOf(*result), std::vector<std::string>{"Identity"});
  EXPECT_EQ(result->GetFieldDef(1).DataType, dtInteger);
  EXPECT_EQ(RowsOf(*result), std::vector<std::string>{"0"});
  // The three rows of src take ids 1 to 3, so the next run must give 3.
  Change("INSERT INTO a (v) SELECT v FROM src");
  ASSERT_TRUE(statement.Execute(result));
  EXPECT_EQ(RowsOf(*result), std::vector<std::string>{"3"});
  EXPECT_EQ(statement.RowsAffected, 1u);
  // A query result never counts as an insert of the session, even when it
  // copies an auto-increment column.
  EXPECT_EQ(Select("SELECT id FROM a WHERE id = 1"), std::vector<std::string>{"1"});
  // The query before this copied id 1 into its result; had that counted as an insert, the identity
  // would now be 1 instead of 3.
  ASSERT_TRUE(statement.Execute(result));
  EXPECT_EQ(RowsOf(*result), std::vector<std::string>{"3"});
}

TEST_F(LastAutoIncrementTest, UnknownTableOfLastAutoIncFailsAtPreparation) {
  // The call stands in a select list, in VALUES and in SET, so each of these places must resolve
  // the table name before anything is executed.
  for (const std::string_view sql : {"SELECT LASTAUTOINC('nosuch') FROM one",
                                     "INSERT INTO b (w) VALUES (IDENT_CURRENT('nosuch'))",
                                     "UPDATE b SET w = LASTAUTOINC('nosuch')"}) {
    const std::string message = PrepareError(sql);
    EXPECT_NE(message.find("nosuch"), std::string::npos) << sql << ": " << message;
  }
}

}  // namespace
}  // namespace orvane::select_tests
