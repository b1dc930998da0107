// The query component over a real database folder: parameters of every type
// handed to SELECT and read back, scripts with their error handling, the
// prepared state, ExecSQL and Open, the master data source, the database's
// Execute and the custom functions of the engine component.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/calendar.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/custom_functions.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/stream.h"
#include "dbengine/sql/tests/component_fixture.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane::component_tests {
namespace {

// Fixture for tests that run SQL text against one database. NewQuery hands over a query that is
// neither prepared nor opened, so a test can set parameters and handlers before the first run.
// People builds the shared table, and the tests below count on what it leaves there: IDs given
// from 1 in the order of the names, and the city 'Opole' in every row.
class QueryTest : public DocDBTest {
 protected:
  // The caller owns the query, and destroying the pointer is the way most tests end a run that is
  // still open. The database is given by name, so the query holds no database pointer until it
  // runs.
  std::unique_ptr<TORVANEQuery> NewQuery(const std::string& SQL) {
    auto query = std::make_unique<TORVANEQuery>();
    query->SetDatabaseName("DocDB");
    query->SetSQL(SQL);
    return query;
  }
  // The temporary query lives until the end of the statement, so it is gone when Run returns. An
  // engine error passes through to the caller, which lets ErrorCodeOf wrap a Run to learn whether
  // a table exists.
  void Run(const std::string& SQL) { NewQuery(SQL)->ExecSQL(); }
  // The people table with these names.
  void People(const std::vector<std::string>& Names) {
    // The table is created here and not replaced, so a test that calls People twice has to drop
    // the old table first. The table component belongs to this method and is destroyed at its end,
    // before the test's own queries start.
    CreatePeople(*Database);
    auto table = NewTable("people");
    table->Open();
    AppendPeople(*table, Names);
  }
};

TEST_F(QueryTest, SelectByParameter) {
  People({"Ala", "Ola", "Ela"});
  // The query is never prepared by the test. The second Open therefore checks that a closed query
  // takes up the new value of its parameter and not the one from the first run.
  auto query = NewQuery("SELECT Name FROM people WHERE Name = :who");
  query->ParamByName("who").SetAsString("Ola");
  query->Open();
  EXPECT_EQ(ValuesOf(*query, "Name"), std::vector<std::string>{"Ola"});
  query->Close();
  query->ParamByName("who").SetAsString("Ela");
  query->Open();
  EXPECT_EQ(ValuesOf(*query, "Name"), std::vector<std::string>{"Ela"});
}

// A prepared query by key run again with other values, one that finds no
// row among them, reads as the same query opened fresh: its rows, count,
// record numbers, a Locate and a bookmark taken in the run.
TEST_F(QueryTest, APreparedQueryByKeyReadsEveryRunAsAFreshOne) {
  Run("CREATE TABLE keyed (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
  for (const char* const row : {"1, 'Ala'", "2, 'Ola'", "3, 'Ela'", "4, 'Iza'"}) {
    Run(std::string("INSERT INTO keyed (ID, Name) VALUES (") + row + ")");
  }
  const char* const sql = "SELECT ID, Name FROM keyed WHERE ID = :id";
  // Reads a just opened query into lines of text that two queries can be compared by. The count
  // and the Eof flag come first, before First moves the cursor, so the state left by Open is part
  // of the comparison.
  const auto readBack = [](TORVANEQuery& Query) {
    std::vector<std::string> seen{"count " + std::to_string(Query.RecordCount()),
                                  std::string("eof ") + (Query.Eof() ? "yes" : "no")};
    for (Query.First(); !Query.Eof(); Query.Next()) {
      seen.push_back(std::to_string(Query.RecNo()) + " " + Query.FieldByName("ID").AsString() + " " +
                     Query.FieldByName("Name").AsString());
    }
    // A bookmark and a search for an existing name need a row, so an empty result leaves these
    // lines out. Both queries then have to agree on being empty, as the count line already says.
    if (Query.RecordCount() > 0) {
      Query.First();
      const std::string name = Query.FieldByName("Name").AsString();
      const TBookmark mark = Query.GetBookmark();
      // A result by key has one row, so Last alone would stay on the marked row and prove nothing.
      // Next goes past the end, and GotoBookmark then has to bring the cursor back by itself.
      Query.Last();
      Query.Next();
      Query.GotoBookmark(mark);
      seen.push_back("bookmark " + Query.FieldByName("Name").AsString());
      seen.push_back(std::string("locate ") + (Query.Locate("Name", TVariant(name), 0) ? "yes" : "no"));
    }
    // This search runs on an empty result too. No row of the table holds 'Ewa', so it covers the
    // failed search in both situations.
    seen.push_back(std::string("locate other ") + (Query.Locate("Name", TVariant(std::string("Ewa")), 0) ? "yes" : "no"));
    return seen;
  };
  auto query = NewQuery(sql);
  query->Prepare();
  // The order matters more than the values: 2 and 4 find different rows, 99 finds none, 1 has to
  // find its row right after that empty run, the second 1 repeats a value, and the final 0 ends on
  // an empty result after a full one.
  for (const int id : {2, 4, 99, 1, 1, 3, 0}) {
    SCOPED_TRACE(id);
    query->ParamByName("id").SetAsInteger(id);
    query->Open();
    // The fresh query runs the same text with the same value while the prepared one is still open.
    // It gives the expected answer, so the test needs no table of expected texts.
    auto fresh = NewQuery(sql);
    fresh->ParamByName("id").SetAsInteger(id);
    fresh->Open();
    EXPECT_EQ(readBack(*query), readBack(*fresh));
    query->Close();
  }
}

// Where a prepared query by key leaves its result as Open gives it, before
// any move: the flags, count, record number, fields and bookmark, then the
// moves from there.  Runs with another value, the same one again, no row, a
// changed source, and after a run that raised, read as a fresh query.
TEST_F(QueryTest, APreparedQueryByKeyStandsWhereAFreshOneStandsAfterEveryKindOfRun) {
  Run("CREATE TABLE keyed (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
  Run("CREATE TABLE plain (ID INTEGER, Name VARCHAR(20))");
  for (const char* const table : {"keyed", "plain"}) {
    for (const char* const row : {"1, 'Ala'", "2, 'Ola'", "3, 'Ela'", "4, 'Iza'"}) {
      Run(std::string("INSERT INTO ") + table + " (ID, Name) VALUES (" + row + ")");
    }
  }
  // Unlike a read from First to the end, this records where Open itself left the cursor. The
  // count, the position and the bookmark must be taken before Next, because a move could bring a
  // wrong starting position back in order and hide it.
  const auto asOpened = [](TORVANEQuery& Query) {
    const auto where = [&Query] {
      return std::string(Query.Bof() ? "bof " : "") + (Query.Eof() ? "eof " : "") + std::to_string(Query.RecNo()) +
             " " + Query.FieldByName("ID").AsString() + " " + Query.FieldByName("Name").AsString();
    };
    std::vector<std::string> seen{"count " + std::to_string(Query.RecordCount()), where()};
    const TBookmark mark = Query.GetBookmark();
    // The bookmark goes into the text byte by byte, so the two queries must produce identical
    // bookmarks and not merely ones that lead to the same row.
    seen.push_back("mark " + std::string(mark.begin(), mark.end()));
    Query.Next();
    seen.push_back("next " + where());
    // Next on a one-row result reaches the end and Prior returns from it, so both ends are crossed
    // and the flags are written down after either move.
    Query.Prior();
    seen.push_back("prior " + where());
    if (Query.RecordCount() > 0) {
      Query.Last();
      Query.GotoBookmark(mark);
      seen.push_back("bookmark " + where());
      const TVariant name(Query.FieldByName("Name").AsString());
      Query.Last();
      seen.push_back(std::string("locate ") + (Query.Locate("Name", name, 0) ? "yes " : "no ") + where());
    }
    return seen;
  };
  struct TStep {
    int Id;
    // nullptr when the step changes nothing. The change is run by a separate query while the
    // prepared one is closed, so the prepared query gets no direct notice of it.
    const char* SourceChange;  // run before the step, with the table's name for %
    bool Raises;               // the run fails in its fill, after its row
  };
  // Each step depends on what came before. 4 is repeated unchanged and then again after its name
  // became 'Ewa', where a kept row would still say 'Iza'. 3 fails once and must then read
  // normally. 2 is deleted and read at once, giving no row, and is asked for again after 1 has
  // found its row.
  const std::vector<TStep> steps = {{2, nullptr, false},   {4, nullptr, false},  {4, nullptr, false},
                                    {4, "UPDATE % SET Name = 'Ewa' WHERE ID = 4", false},
                                    {99, nullptr, false},  {1, nullptr, false},  {3, nullptr, true},
                                    {3, nullptr, false},   {2, "DELETE FROM % WHERE ID = 2", false},
                                    {1, nullptr, false},   {2, nullptr, false},  {1, nullptr, false}};
  // The same rows and steps run with and without a primary key, so the result must not depend on
  // whether the engine can find the row through an index. Both tables start with all four rows, as
  // a change touches just the table it names.
  for (const char* const table : {"keyed", "plain"}) {
    const std::string sql = std::string("SELECT ID, Name FROM ") + table + " WHERE ID = :id";
    auto query = NewQuery(sql);
    query->Prepare();
    for (const TStep& step : steps) {
      SCOPED_TRACE(std::string(table) + " " + std::to_string(step.Id));
      if (step.SourceChange != nullptr) {
        std::string change = step.SourceChange;
        // Replaces the first % and no other, so a change text may name its table once. With
        // "DELETE FROM % WHERE ID = 2" and "plain" it gives "DELETE FROM plain WHERE ID = 2".
        change.replace(change.find('%'), 1, table);
        Run(change);
      }
      query->ParamByName("id").SetAsInteger(step.Id);
      if (step.Raises) {
        // Throwing at 100 percent lets the run get as far as it can before it fails, which leaves
        // the most state behind for the next run to trip over.
        query->OnQueryProgress = [](TORVANEQuery&, int Percent, bool&) {
          if (Percent == 100) throw std::runtime_error("stopped by the caller");
        };
        EXPECT_ANY_THROW(query->Open());
        // The handler has to go before the next step, which asks for the same 3 on the same
        // prepared query and must succeed. Nothing is compared in this step, since the failed run
        // has no result to show.
        query->OnQueryProgress = nullptr;
        query->Close();
        continue;
      }
      query->Open();
      auto fresh = NewQuery(sql);
      fresh->ParamByName("id").SetAsInteger(step.Id);
      fresh->Open();
      EXPECT_EQ(asOpened(*query), asOpened(*fresh));
      query->Close();
    }
  }
}

// Turns a calendar date into the day count that date values use here; a time of day is added as a
// fraction, so + 0.5 is noon. A date that cannot be encoded marks the test as failed but does not
// stop it, and the value is then computed from day 0.
TDateTime Date(int Y, int M, int D) {
  std::int32_t day = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, D, day));
  return day - kDateDelta;
}

// One value of every parameter type, stored in the row of the typed table
// and found again through a parameter of that type.
struct TTypedCase {
  const char* Column;
  // Sets the parameter to a value equal to the stored one, so the row must be found. It also picks
  // the parameter's type, through a typed setter or through SetDataType.
  std::function<void(TORVANEParam&)> Same;
  // Sets a near miss that must find nothing, which shows that the comparison really looks at the
  // value. It is empty where a case has no such value, and the loop tests for that before calling
  // it.
  std::function<void(TORVANEParam&)> Other;
};

TEST_F(QueryTest, EveryParameterTypeFindsItsStoredValue) {
  Run("CREATE TABLE typed (id INTEGER, s VARCHAR(20), fc CHAR(6), sm SMALLINT, w WORD, b BOOLEAN, "
      "i INTEGER, lg LARGEINT, f FLOAT, m MONEY, bc DECIMAL(18,4), d DATE, t TIME, ts TIMESTAMP, "
      "g GUID, by BYTES(4), vb VARBYTES(8), mm MEMO, bl BLOB, PRIMARY KEY (id))");
  const std::string guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  // The zero in the middle would end the value early in code that treats it as text. The near miss
  // for this column, 1 2 3 4, differs in that one byte.
  const TBytes bytes{1, 2, 0, 4};
  auto table = NewTable("typed");
  table->Open();
  table->Append();
  // Writes every column through a variant, so storing takes a different way than the typed
  // parameters used for searching. A match then means that both ways arrive at the same stored
  // value.
  const auto set = [&](const char* Name, const TVariant& Value) { table->FieldByName(Name).SetAsVariant(Value); };
  set("id", 1);
  set("s", "dwa słowa");
  set("fc", "ab");
  set("sm", -7);
  set("w", 65000);
  set("b", true);
  set("i", 123456);
  set("lg", std::int64_t{1} << 40);
  set("f", 2.5);
  set("m", 12.25);
  set("bc", TVariant::FromCurrency(1234567));
  set("d", TVariant::FromDateTime(Date(2024, 2, 29)));
  set("t", TVariant::FromDateTime(0.75));
  set("ts", TVariant::FromDateTime(Date(2024, 2, 29) + 0.5));
  set("g", guid);
  set("by", bytes);
  set("vb", TBytes{9, 8, 7});
  set("mm", std::string(600, 'x'));
  set("bl", std::string("\x01\x02\x03", 3));
  table->Post();
  table->Close();

  // Currency and BCD setters take whole numbers in ten-thousandths: 122500 is the stored 12.25,
  // and 1234567 is 123.4567, with 1234568 one unit of the last decimal away. Some pairs cross
  // types on purpose: trailing blanks do not matter for the string column, an auto-increment
  // parameter finds an INTEGER, and a string parameter of 600 characters finds a memo.
  const std::vector<TTypedCase> cases = {
      {"s", [](TORVANEParam& P) { P.SetAsString("dwa słowa"); }, [](TORVANEParam& P) { P.SetAsString("dwa"); }},
      {"s", [](TORVANEParam& P) { P.SetAsString("dwa słowa   "); }, nullptr},
      {"fc", [](TORVANEParam& P) { P.SetDataType(TFieldType::ftFixedChar); P.SetValue("ab"); },
       [](TORVANEParam& P) { P.SetDataType(TFieldType::ftFixedChar); P.SetValue("abc"); }},
      {"sm", [](TORVANEParam& P) { P.SetAsSmallInt(-7); }, [](TORVANEParam& P) { P.SetAsSmallInt(7); }},
      {"w", [](TORVANEParam& P) { P.SetAsWord(65000); }, [](TORVANEParam& P) { P.SetAsWord(6500); }},
      {"b", [](TORVANEParam& P) { P.SetAsBoolean(true); }, [](TORVANEParam& P) { P.SetAsBoolean(false); }},
      {"i", [](TORVANEParam& P) { P.SetAsInteger(123456); }, [](TORVANEParam& P) { P.SetAsInteger(123457); }},
      {"i", [](TORVANEParam& P) { P.SetDataType(TFieldType::ftAutoInc); P.SetValue(123456); }, nullptr},
      {"lg", [](TORVANEParam& P) { P.SetAsLargeInt(std::int64_t{1} << 40); },
       [](TORVANEParam& P) { P.SetAsLargeInt(1); }},
      {"f", [](TORVANEParam& P) { P.SetAsFloat(2.5); }, [](TORVANEParam& P) { P.SetAsFloat(2.25); }},
      {"m", [](TORVANEParam& P) { P.SetAsCurrency(122500); }, [](TORVANEParam& P) { P.SetAsCurrency(1); }},
      {"bc", [](TORVANEParam& P) { P.SetAsBCD(1234567); }, [](TORVANEParam& P) { P.SetAsBCD(1234568); }},
      {"d", [](TORVANEParam& P) { P.SetAsDate(Date(2024, 2, 29)); },
       [](TORVANEParam& P) { P.SetAsDate(Date(2024, 3, 1)); }},
      {"t", [](TORVANEParam& P) { P.SetAsTime(0.75); }, [](TORVANEParam& P) { P.SetAsTime(0.5); }},
      {"ts", [](TORVANEParam& P) { P.SetAsDateTime(Date(2024, 2, 29) + 0.5); },
       [](TORVANEParam& P) { P.SetAsDateTime(Date(2024, 2, 29)); }},
      {"g", [&](TORVANEParam& P) { P.SetDataType(TFieldType::ftGuid); P.SetValue(guid); }, nullptr},
      {"by", [&](TORVANEParam& P) { P.SetAsBytes(bytes); }, [](TORVANEParam& P) { P.SetAsBytes({1, 2, 3, 4}); }},
      {"vb", [](TORVANEParam& P) { P.SetDataType(TFieldType::ftVarBytes); P.SetValue(TBytes{9, 8, 7}); },
       nullptr},
      {"mm", [](TORVANEParam& P) { P.SetAsMemo(std::string(600, 'x')); },
       [](TORVANEParam& P) { P.SetAsMemo(std::string(600, 'y')); }},
      {"mm", [](TORVANEParam& P) { P.SetAsString(std::string(600, 'x')); }, nullptr},
  };
  for (const TTypedCase& c : cases) {
    SCOPED_TRACE(c.Column);
    // The column name goes into the text because a parameter can stand for a value but not for a
    // column. The table has one row, so a count of 1 or 0 is enough to tell found from not found.
    auto query = NewQuery(std::string("SELECT id FROM typed WHERE ") + c.Column + " = :p");
    c.Same(query->ParamByName("p"));
    query->Open();
    EXPECT_EQ(query->RecordCount(), 1);
    query->Close();
    if (!c.Other) continue;
    // The same query object is used for the near miss, so its parameter has to give up the first
    // value, and for the fixed char case it has its type set again.
    c.Other(query->ParamByName("p"));
    query->Open();
    EXPECT_EQ(query->RecordCount(), 0);
  }
}


// The engine error code of what Body throws; 0 when it throws none.
int ErrorCodeOf(const std::function<void()>& Body) {
  // Catches engine errors alone. Any other exception leaves this helper and fails the test, so a
  // wrong kind of error cannot pass as a code of 0.
  try {
    Body();
  } catch (const EORVANEEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

std::string MessageOfError(const std::function<void()>& Body) {
  // Takes every standard exception, so it serves for component messages as well as engine errors.
  // An empty answer means that nothing was thrown, which is why a test can compare the message
  // with "" to demand some failure.
  try {
    Body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST_F(QueryTest, TextParametersAgainstNull) {
  People({"Ala"});
  struct TCase {
    TFieldType Type;
    TVariant Value;
    int Rows;  // of "WHERE :p IS NULL"
  };
  // The condition does not look at the row, so the one-row table gives 1 when the parameter counts
  // as NULL and 0 when it does not. For ftString an empty or all-blank text is NULL; for
  // ftFixedChar two blanks are a value. The leading blank in " a" does not make it NULL.
  const std::vector<TCase> cases = {
      {TFieldType::ftString, TVariant::Null(), 1},  {TFieldType::ftString, "", 1},
      {TFieldType::ftString, "  ", 1},              {TFieldType::ftFixedChar, "  ", 0},
      {TFieldType::ftFixedChar, TVariant::Null(), 1}, {TFieldType::ftString, " a", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value.AsString());
    auto query = NewQuery("SELECT ID FROM people WHERE :p IS NULL");
    // A parameter without a type makes Open fail, so the type is set explicitly. That gives the
    // null values a type too, which they could not bring themselves.
    query->ParamByName("p").SetDataType(c.Type);
    query->ParamByName("p").SetValue(c.Value);
    query->Open();
    EXPECT_EQ(query->RecordCount(), c.Rows);
  }
}

TEST_F(QueryTest, UntypedParameterAndBareColonFailBeforeRunning) {
  People({"Ala", "Ola"});
  // Nothing touches 'who' after the text is set, so it has neither a value nor a type. The error
  // must come from the component before the query opens, and leave it inactive.
  auto untyped = NewQuery("SELECT ID FROM people WHERE Name = :who");
  EXPECT_EQ(MessageOfError([&] { untyped->Open(); }), "No parameter type for parameter 'who'");
  EXPECT_FALSE(untyped->Active());

  // The bare ":" is a marker without a parameter: one value for two markers.
  auto bare = NewQuery("SELECT ID FROM people WHERE Name = : OR Name = :b");
  ASSERT_EQ(bare->Params().Count(), 1u);
  bare->ParamByName("b").SetAsString("Ola");
  EXPECT_EQ(ErrorCodeOf([&] { bare->ExecSQL(); }), 11950);
  EXPECT_FALSE(bare->Active());
}

TEST_F(QueryTest, ScriptSumsRowsAndDescribesItsFirstStatementAgain) {
  People({"Ala", "Ola", "Ela"});
  // The first statement finds one row and the second finds all three, so the sum tells which
  // statements ran: 4 for both, 1 or 3 if one was left out.
  auto query = NewQuery("SELECT ID FROM people WHERE Name = :a;\r\nSELECT ID FROM people WHERE City = :c");
  query->ParamByName("a").SetAsString("Ola");
  std::vector<std::string> asked;
  // Each statement's list holds only its own names: the handler fills them.
  query->OnGetParams = [&](TORVANEQuery& Q) {
    // Reading item 0 is possible because both statements have a parameter. The recorded names show
    // that the handler runs once per statement and sees that statement's own list.
    asked.push_back(Q.Params().Items(0).Name());
    // FindParam gives null for a name the current statement does not have, so one handler can
    // serve the whole script by trying each name.
    if (TORVANEParam* a = Q.Params().FindParam("a")) a->SetAsString("Ola");
    if (TORVANEParam* c = Q.Params().FindParam("c")) c->SetAsString("Opole");
  };
  int before = 0, after = 0;
  query->BeforeExecute = [&](TORVANEQuery&) { ++before; };
  query->AfterExecute = [&](TORVANEQuery&) { ++after; };
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 1 + 3);
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  EXPECT_TRUE(query->Active());  // on the last SELECT's result
  EXPECT_EQ(query->RecordCount(), 3);
  // After the run the list is back at the first statement, so a caller can set its parameters for
  // the next run. The result on show is still that of the last SELECT.
  ASSERT_EQ(query->Params().Count(), 1u);
  EXPECT_EQ(query->Params().Items(0).Name(), "a");
  // ExecSQL refuses an open dataset, and the script left this one open on its last SELECT, so it
  // must be closed before the second run. The count then starts from zero again: 4, not 8.
  query->Close();
  // The next run starts with the first statement again.
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 4);
}

TEST_F(QueryTest, APreparedScriptStartsWithItsFirstStatementOnEveryRun) {
  People({"Ala", "Ola", "Ela"});
  auto query = NewQuery("SELECT ID FROM people WHERE Name = :a;\r\nSELECT ID FROM people WHERE City = :c");
  query->OnGetParams = [](TORVANEQuery& Q) {
    if (TORVANEParam* a = Q.Params().FindParam("a")) a->SetAsString("Ola");
    if (TORVANEParam* c = Q.Params().FindParam("c")) c->SetAsString("Opole");
  };
  query->Prepare();
  // A run that began with the second statement would count 3, and one that kept the earlier sum
  // would count 8 on the second round. Three rounds also cover a run that follows a repeated one.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 1 + 3);
    query->Close();
  }
}

TEST_F(QueryTest, QueryErrorHandlerDecidesWhatTheScriptDoes) {
  struct TCase {
    const char* Name;
    // Given to the handler in order, one per call. The retry case lists a second answer that is
    // not used: the retry succeeds, so Calls stays at 1, and the spare answer is there in case the
    // statement fails again.
    std::vector<TAbortAction> Answers;
    bool ThirdRan;
    bool Aborted;
    int Calls;
  };
  const std::vector<TCase> cases = {
      {"continue", {TAbortAction::aaContinue}, true, false, 1},
      {"abort", {TAbortAction::aaAbort}, false, true, 1},
      {"retry", {TAbortAction::aaRetry, TAbortAction::aaContinue}, true, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The table exists before the script starts, so its second statement fails while the first
    // succeeds. Whether the third one runs depends on the answer of the handler alone.
    Run("CREATE TABLE one (a INTEGER)");
    auto query = NewQuery(
        "CREATE TABLE zero (a INTEGER);\nCREATE TABLE one (a INTEGER);\nCREATE TABLE three (a INTEGER)");
    int calls = 0;
    std::string message;
    query->OnQueryError = [&](TORVANEQuery&, const std::exception& E, TAbortAction& Action) {
      // The text is copied because it is read after the run, when the exception object is gone.
      // at() throws if the handler is called more often than there are answers, instead of reading
      // past the list.
      message = E.what();
      Action = c.Answers.at(static_cast<std::size_t>(calls++));
      // Retrying after the cause is gone runs the statement again, now well.
      if (Action == TAbortAction::aaRetry) Run("DROP TABLE one");
    };
    bool aborted = false;
    try {
      // An abort reaches the caller as EAbort and not as the engine error that caused it. Any
      // other exception is not caught here and fails the test.
      query->ExecSQL();
    } catch (const EAbort&) {
      aborted = true;
    }
    EXPECT_EQ(aborted, c.Aborted);
    EXPECT_EQ(calls, c.Calls);
    EXPECT_NE(message.find("one"), std::string::npos) << message;
    // A successful DROP shows that the table existed, so this line checks the third statement and
    // removes its table for the next case in one go.
    EXPECT_EQ(ErrorCodeOf([&] { Run("DROP TABLE three"); }) == 0, c.ThirdRan);
    // The table is there in every case: for continue and abort it is the one made before the
    // script, for retry the one the script created after the handler dropped it. Dropping it and
    // 'zero' gives the next case an empty start.
    EXPECT_EQ(ErrorCodeOf([&] { Run("DROP TABLE one"); }) == 0, true);
    Run("DROP TABLE zero");
  }
}

TEST_F(QueryTest, FailingScriptRollsBackOnlyItsOwnTransaction) {
  People({"Ala"});
  // The failing SELECT stands between START TRANSACTION and COMMIT, so the COMMIT is never
  // reached. The transaction is the script's own, and the component has to roll it back for the
  // check below to hold.
  const std::string script = "START TRANSACTION;\nSELECT ID FROM nothere;\nCOMMIT";
  auto query = NewQuery(script);
  EXPECT_EQ(ErrorCodeOf([&] { query->ExecSQL(); }), 11010);
  EXPECT_FALSE(Database->InTransaction());

  // The same query runs again with a handler that aborts. The exception changes from the engine
  // error to EAbort, but the open transaction must be ended in the same way.
  query->OnQueryError = [](TORVANEQuery&, const std::exception&, TAbortAction& Action) {
    Action = TAbortAction::aaAbort;
  };
  EXPECT_THROW(query->ExecSQL(), EAbort);
  EXPECT_FALSE(Database->InTransaction());

  // A transaction the application started stays the application's.
  Database->StartTransaction();
  auto failing = NewQuery("SELECT ID FROM nothere");
  EXPECT_EQ(ErrorCodeOf([&] { failing->ExecSQL(); }), 11010);
  // The failed query did not start this transaction, so it must leave it open. The test started it
  // and therefore ends it with the Rollback that follows.
  EXPECT_TRUE(Database->InTransaction());
  Database->Rollback();
}

TEST_F(QueryTest, ParseErrorNamesItsLineInTheScript) {
  People({"Ala"});
  auto query = NewQuery("SELECT ID FROM people;\r\n\r\nSELECT ID FROM people WHERE ((");
  try {
    query->ExecSQL();
    FAIL() << "the script ran";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11949);
    EXPECT_EQ(e.ErrorLine(), 3u);
    EXPECT_NE(std::string(e.what()).find("at line 3"), std::string::npos) << e.what();
  }
}

TEST_F(QueryTest, ExecSQLAndOpenByStatementKind) {
  People({"Ala", "Ola"});
  auto select = NewQuery("SELECT Name FROM people");
  // ExecSQL on a SELECT leaves the result open, so it can be read without Open, and a second
  // ExecSQL is refused until Close.
  select->ExecSQL();
  EXPECT_TRUE(select->Active());
  EXPECT_EQ(ValuesOf(*select, "Name"), (std::vector<std::string>{"Ala", "Ola"}));
  EXPECT_EQ(MessageOfError([&] { select->ExecSQL(); }), "Cannot perform this operation on an open dataset");
  select->Close();
  // The query was not prepared by the caller, so closing it also lets go of the database. A
  // statement without a result, such as the CREATE TABLE below, lets go of it as soon as it has
  // run.
  EXPECT_EQ(select->Database(), nullptr);

  auto create = NewQuery("CREATE TABLE made (a INTEGER)");
  create->ExecSQL();
  EXPECT_FALSE(create->Active());
  EXPECT_EQ(create->Database(), nullptr);

  auto drop = NewQuery("DROP TABLE made");
  // Open runs the statement first and then finds no result to open. The error therefore does not
  // mean that nothing happened: the table is gone, as the failing DROP after it shows.
  EXPECT_EQ(MessageOfError([&] { drop->Open(); }), "Error creating table handle");
  EXPECT_FALSE(drop->Active());
  EXPECT_NE(ErrorCodeOf([&] { Run("DROP TABLE made"); }), 0);  // the statement ran

  auto empty = NewQuery("");
  EXPECT_EQ(MessageOfError([&] { empty->ExecSQL(); }), "No SQL statement available");
}

TEST_F(QueryTest, PreparedQueryRunsAgainWithoutParsing) {
  People({"Ala", "Ola", "Ela"});
  auto query = NewQuery("SELECT ID FROM people WHERE Name = :n");
  query->Prepare();
  EXPECT_TRUE(query->Prepared());
  // The counter is the evidence for the reuse. It reads 1 after Prepare and must still read 1
  // after four runs with changing values.
  EXPECT_EQ(query->StatementsPrepared(), 1u);
  // The names are made into strings so that the comparisons below compare text and not pointers.
  // 'Ala' comes back at the end to check a value that was used earlier but not in the last run.
  for (const std::string name : {"Ala", "Ola", "Ela", "Ala"}) {
    query->ParamByName("n").SetAsString(name);
    query->Open();
    ASSERT_EQ(query->RecordCount(), 1);
    EXPECT_EQ(query->FieldByName("ID").AsInteger(), name == "Ala" ? 1 : name == "Ola" ? 2 : 3);
    query->Close();
  }
  EXPECT_EQ(query->StatementsPrepared(), 1u);
  EXPECT_TRUE(query->Prepared());
  // The prepared state survives Close, so it has to be ended explicitly, and only then is the
  // database let go. Setting a different text ends it in the same way.
  query->UnPrepare();
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
  // A new text unprepares.
  query->Prepare();
  query->SetSQL("SELECT ID FROM people");
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->Database(), nullptr);
}

// A handler one run of a prepared query hands to its statement serves that
// run only: the next run, after the handler was taken away, does not call it.
TEST_F(QueryTest, APreparedRunLeavesNoHandlerToTheNextRun) {
  People({"Ala", "Ola", "Ela"});
  // Declared before the query, because the handler refers to it and must not outlive it.
  int progressCalls = 0;
  auto query = NewQuery("SELECT ID FROM people WHERE Name = :n");
  query->Prepare();
  query->OnQueryProgress = [&](TORVANEQuery&, int, bool&) { ++progressCalls; };
  query->ParamByName("n").SetAsString("Ola");
  query->Open();
  EXPECT_GT(progressCalls, 0);
  query->Close();
  query->OnQueryProgress = nullptr;
  // Reset after the first run has shown that the handler is called at all; without that check a
  // count of 0 in the second run would prove nothing.
  progressCalls = 0;
  query->ParamByName("n").SetAsString("Ela");
  query->Open();
  EXPECT_EQ(progressCalls, 0);
  EXPECT_EQ(query->FieldByName("ID").AsInteger(), 3);
}

TEST_F(QueryTest, APreparedRunShowsAPlanOnlyWhenItAsksForOne) {
  People({"Ala", "Ola", "Ela"});
  auto query = NewQuery("SELECT ID FROM people WHERE Name = :n");
  query->Prepare();
  // Runs with and without a plan alternate on one prepared query, so 'Ela' follows a run that made
  // a plan and must not show the old text, while the last run must make one again.
  const struct {
    bool Plan;
    const char* Name;
  } runs[] = {{false, "Ala"}, {true, "Ola"}, {false, "Ela"}, {true, "Ala"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Name);
    query->GeneratePlan = run.Plan;
    query->ParamByName("n").SetAsString(run.Name);
    query->Open();
    EXPECT_EQ(query->PlanText().empty(), !run.Plan);
    EXPECT_EQ(query->RecordCount(), 1);
    query->Close();
  }
}

TEST_F(QueryTest, DataSourceQueryFollowsItsMaster) {
  People({"Ala", "Ola", "Ela"});
  auto master = NewTable("people");
  master->Open();
  // The source is declared after the master and before the detail query. Locals are destroyed in
  // reverse order, so the detail goes first and never refers to a source that is gone.
  TDataSource source;
  source.SetDataSet(master.get());
  // The parameter has the name of a field of the master. Nothing sets it, so its value comes from
  // the master's current row.
  auto detail = NewQuery("SELECT ID, Name FROM people WHERE Name = :Name");
  detail->SetDataSource(&source);
  detail->Open();
  int opens = 0;
  // Attached after the first Open, so it counts just the openings that the master's moves cause.
  detail->AfterOpen = [&](TDataSet&) { ++opens; };
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(detail->RecordCount(), 1);
    EXPECT_EQ(detail->FieldByName("ID").AsInteger(), master->FieldByName("ID").AsInteger());
    // The value taken from the master must not count as one bound by the caller; the parameter
    // stays unbound and keeps following the master.
    EXPECT_FALSE(detail->ParamByName("Name").Bound());
    // Of the three calls two reach another record and the third runs into the end of the table.
    // That is why at least two openings are expected and no exact number.
    master->Next();
  }
  EXPECT_GE(opens, 2);
  std::vector<TField*> masterFields, detailFields;
  // Fills two lists that belong together by position: a master field and the detail field it is
  // linked to. They hold pointers to the datasets' own fields, so the addresses can be compared.
  detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], &master->FieldByName("Name"));
  EXPECT_EQ(detailFields[0], &detail->FieldByName("Name"));

  // A source that shows the query itself leads back to it.
  TDataSource own;
  own.SetDataSet(detail.get());
  // One query may depend on another through a source, so linking 'other' to 'own' is allowed.
  // Linking 'detail' to a source that shows 'detail' would make it its own master, and this is
  // refused.
  auto other = NewQuery("SELECT ID FROM people");
  other->SetDataSource(&own);
  EXPECT_EQ(MessageOfError([&] { detail->SetDataSource(&own); }), "Circular data links are not allowed");
  detail->Close();
}

TEST_F(QueryTest, DatabaseExecuteRunsAndFreesItsQuery) {
  People({"Ala", "Ola", "Ela"});
  TORVANEParams params;
  params.Add("c").SetAsString("Opole");
  EXPECT_EQ(Database->Execute("SELECT ID FROM people WHERE City = :c", &params), 3);
  // Execute made a query of its own for the call. A count of 0 shows that it was freed, and the
  // same is checked after a statement that failed.
  EXPECT_EQ(Database->DataSetCount(), 0u);
  EXPECT_EQ(Database->Execute("CREATE TABLE made (a INTEGER)"), 0);
  EXPECT_NE(ErrorCodeOf([&] { Database->Execute("CREATE TABLE made (a INTEGER)"); }), 0);
  EXPECT_EQ(Database->DataSetCount(), 0u);
  // A query of the caller's stays the caller's, closed after a failure.
  TORVANEQuery query;
  // With a query handed in, Execute works on that object and leaves it to the caller. This one was
  // never given a database name, so 'DocDB' afterwards shows that Execute set it, even though the
  // run failed.
  EXPECT_EQ(MessageOfError([&] { Database->Execute("SELECT ID FROM people WHERE Name = :n", nullptr, &query); }),
            "No parameter type for parameter 'n'");
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.DatabaseName(), "DocDB");
  // The list still holds just the entry 'c' and none named 'n', yet the call runs and finds no
  // row. With 'n' in the list the next call finds one, and the query is left open on its result.
  EXPECT_EQ(Database->Execute("SELECT ID FROM people WHERE Name = :n", &params, &query), 0);
  params.Clear();
  params.Add("n").SetAsString("Ela");
  EXPECT_EQ(Database->Execute("SELECT ID FROM people WHERE Name = :n", &params, &query), 1);
  EXPECT_TRUE(query.Active());
}

// What an opened dataset shows before any move: its row, record number,
// ends and count.
std::string OpenedState(TDataSet& Query) {
  // The name comes first and is followed by a blank, and the test cuts it off at that blank. This
  // works as long as the names in the table contain no blanks; on an empty result the text starts
  // with the blank.
  return Query.FieldByName("Name").AsString() + " #" + std::to_string(Query.RecNo()) + " of " +
         std::to_string(Query.RecordCount()) + (Query.Bof() ? " bof" : "") + (Query.Eof() ? " eof" : "");
}

TEST_F(QueryTest, AnOpenedResultShowsItsFirstVisibleRowAsAfterFirst) {
  People({"Ala", "Ola", "Ela", "Iza"});
  struct TCase {
    const char* SQL;
    const char* Filter;  // empty: no dataset filter
    bool Prepared;
    bool Executed;  // ExecSQL, which opens on the result it ran
  };
  // The cases differ in how the first visible row comes about: by key order, by sorting, or by a
  // filter that hides rows. With low = 2 and the filter on 'Ola', the first row of the result is
  // hidden and the query must open on 'Ela'.
  const TCase cases[] = {
      {"SELECT Name FROM people WHERE ID >= :low", "", true, false},
      {"SELECT Name FROM people WHERE ID >= :low", "Name <> 'Ola'", true, false},
      {"SELECT Name FROM people WHERE ID >= :low ORDER BY Name", "Name <> 'Ala'", false, false},
      {"SELECT Name FROM people WHERE ID >= :low ORDER BY Name DESC", "", false, true},
      {"SELECT Name FROM people WHERE ID >= :low", "Name = 'nobody'", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.SQL) + " / " + c.Filter);
    auto query = NewQuery(c.SQL);
    if (*c.Filter != 0) {
      query->SetFilter(c.Filter);
      query->SetFiltered(true);
    }
    if (c.Prepared) query->Prepare();
    // 2 gives three rows, 1 all four, 4 the last one and 9 none. The empty result comes after full
    // ones on the same query, so flags kept from an earlier run would show.
    for (const std::int32_t low : {2, 1, 4, 9}) {
      SCOPED_TRACE(low);
      query->ParamByName("low").SetAsInteger(low);
      if (c.Executed) {
        query->ExecSQL();
      } else {
        query->Open();
      }
      // Taken before ValuesOf, which walks through the rows and moves the cursor. First then puts
      // the query where Open should have left it.
      const std::string opened = OpenedState(*query);
      const std::vector<std::string> rows = ValuesOf(*query, "Name");
      query->First();
      EXPECT_EQ(opened, OpenedState(*query));
      // Comparing with First alone would pass if both were wrong in the same way, so the name is
      // also held against the first row read. For an empty result both sides are empty.
      EXPECT_EQ(opened.substr(0, opened.find(' ')), rows.empty() ? "" : rows.front());
      query->Close();
    }
  }
}

TEST_F(QueryTest, CannedResultIsReadOnlyLiveResultEditable) {
  People({"Ala", "Ola"});
  auto canned = NewQuery("SELECT Name FROM people ORDER BY Name DESC");
  // Asking for a live result is a request and not a promise. The caller has to look at
  // CannedResult after Open to learn what it got.
  canned->SetRequestLive(true);  // an ORDER BY no index gives: a copy all the same
  canned->Open();
  EXPECT_TRUE(canned->CannedResult());
  EXPECT_FALSE(canned->CanModify());
  EXPECT_EQ(MessageOfError([&] { canned->Edit(); }), "Cannot modify a read-only dataset");
  TMemoryStream stream;
  EXPECT_EQ(MessageOfError([&] { canned->LoadFromStream(stream); }), "Cannot modify a read-only dataset");
  // ReadOnly is what the caller asked for and CanModify is what the open result allows, so the
  // first can be false while edits are refused.
  EXPECT_FALSE(canned->ReadOnly());  // the property stays the caller's

  auto live = NewQuery("SELECT * FROM people");
  live->SetRequestLive(true);
  live->Open();
  EXPECT_FALSE(live->CannedResult());
  live->Edit();
  live->FieldByName("Name").SetAsString("Alicja");
  live->Post();
  // The edit is read back by a second query, which shows that it reached the table and not just
  // the result held by the live query.
  auto check = NewQuery("SELECT Name FROM people");
  check->Open();
  EXPECT_EQ(ValuesOf(*check, "Name"), (std::vector<std::string>{"Alicja", "Ola"}));
}

// A live query shows its columns renamed, reordered, left out or
// calculated, and its edits reach the table; a calculated column refuses a
// value of its own.  A result that cannot be live (a join, grouping) is a
// canned copy and says so: it cannot be modified.
TEST_F(QueryTest, ALiveQueryEditsTheTableThroughItsSelectList) {
  People({"Ala", "Ola", "Ela"});
  auto live = NewQuery("SELECT City AS Town, Name, UPPER(Name) AS Shout FROM people WHERE Name <> 'Ola'");
  live->SetRequestLive(true);
  live->Open();
  EXPECT_FALSE(live->CannedResult());
  EXPECT_TRUE(live->CanModify());
  EXPECT_EQ(live->FieldCount(), 3);
  EXPECT_EQ(live->Fields()[0]->FieldName(), "Town");
  // The origin names the table's own column, so a renamed field can still be traced to where its
  // edits go.
  EXPECT_EQ(live->FieldByName("Town").Origin(), "people.City");
  EXPECT_TRUE(live->FieldByName("Shout").ReadOnly());
  EXPECT_EQ(ValuesOf(*live, "Shout"), (std::vector<std::string>{"ALA", "ELA"}));

  ASSERT_TRUE(live->Locate("Name", TVariant(std::string("Ela")), 0));
  live->Edit();
  live->FieldByName("Town").SetAsString("Nysa");
  live->FieldByName("Name").SetAsString("Elka");
  // The calculated column follows the edited name before Post, while the record is still being
  // edited.
  EXPECT_EQ(live->FieldByName("Shout").AsString(), "ELKA");
  // The refused assignment does not end the edit: the Post that follows still stores the new town
  // and name.
  EXPECT_EQ(MessageOfError([&] { live->FieldByName("Shout").SetAsString("x"); }), "Field 'Shout' cannot be modified");
  live->Post();
  // A new record: the fields the query leaves out take the table's rules
  // (the ID its next auto-increment value).
  live->Append();
  live->FieldByName("Name").SetAsString("Iza");
  live->FieldByName("Town").SetAsString("Brzeg");
  live->Post();
  // The filter uses the query's name for the column, 'Town', and not the table's 'City'.
  live->SetFilter("Town = 'Nysa'");
  live->SetFiltered(true);
  EXPECT_EQ(ValuesOf(*live, "Name"), (std::vector<std::string>{"Elka"}));

  auto check = NewQuery("SELECT ID, Name, City FROM people");
  check->Open();
  // The separate query shows the table's view of both edits: the changed row keeps its place and
  // ID 3, the new one comes last with ID 4, and 'Ola' is untouched although the live query did not
  // show it.
  EXPECT_EQ(ValuesOf(*check, "Name"), (std::vector<std::string>{"Ala", "Ola", "Elka", "Iza"}));
  EXPECT_EQ(ValuesOf(*check, "City"), (std::vector<std::string>{"Opole", "Opole", "Nysa", "Brzeg"}));
  EXPECT_EQ(ValuesOf(*check, "ID"), (std::vector<std::string>{"1", "2", "3", "4"}));
  // The index's key fields are the query's fields that show them.
  auto keyed = NewQuery("SELECT Name, ID AS Number FROM people");
  keyed->SetRequestLive(true);
  keyed->Open();
  EXPECT_FALSE(keyed->CannedResult());
  // The primary key is on ID, which this query calls 'Number', so the flag must follow the column
  // through the new name.
  EXPECT_TRUE(keyed->FieldByName("Number").IsIndexField());
  EXPECT_FALSE(keyed->FieldByName("Name").IsIndexField());

  for (const char* sql : {"SELECT p.Name FROM people p, people q WHERE p.ID = q.ID",
                          "SELECT City, COUNT(*) AS Many FROM people GROUP BY City"}) {
    SCOPED_TRACE(sql);
    auto canned = NewQuery(sql);
    canned->SetRequestLive(true);
    canned->Open();
    EXPECT_TRUE(canned->CannedResult());
    EXPECT_FALSE(canned->CanModify());
    EXPECT_EQ(MessageOfError([&] { canned->Edit(); }), "Cannot modify a read-only dataset");
  }
}

TEST_F(QueryTest, TransfersWorkOnTheOpenResult) {
  People({"Ala", "Ola", "Ela"});
  auto query = NewQuery("SELECT * FROM people WHERE Name <> 'Ola'");
  TMemoryStream stream;
  TTextTransfer transfer;
  transfer.FileName = Folder + "/people.txt";
  // The calls are kept as functions so that one loop can check them all on the closed query. They
  // refer to the query, stream and transfer, and nothing is written or read before the query is
  // opened.
  const std::vector<std::function<void()>> closedCalls = {
      [&] { query->SaveToStream(stream); }, [&] { query->LoadFromStream(stream); },
      [&] { query->ExportTable(transfer); }, [&] { query->ImportTable(transfer); }};
  for (const auto& call : closedCalls) {
    EXPECT_EQ(MessageOfError(call), "Cannot perform this operation on a closed dataset");
  }
  query->Open();
  // The export covers the rows of the result and not of the table: two, since 'Ola' is left out by
  // the WHERE clause.
  EXPECT_EQ(query->ExportTable(transfer), 2);
  query->SaveToStream(stream);
  EXPECT_GT(stream.Size(), 0);

  // The saved result appends its rows to another table of the same layout.
  CreateTable(*Database, "copy", PeopleFields(), {IndexOn(PeopleFields(), "", {1}, true)});
  auto copy = NewTable("copy");
  // The table is loaded while it is closed and opened afterwards, whereas the query above refuses
  // a load in that state. The test does not rewind the stream between saving and loading.
  copy->LoadFromStream(stream);
  copy->Open();
  EXPECT_EQ(ValuesOf(*copy, "Name"), (std::vector<std::string>{"Ala", "Ela"}));
}

TEST_F(QueryTest, ParameterAssignedFromAndToDataSetsAndLines) {
  People({"Ala", "Ola"});
  CreateTable(*Database, "copy", PeopleFields(), {IndexOn(PeopleFields(), "", {1}, true)});
  auto copy = NewTable("copy");
  TORVANEParams params;
  // A reference to the entry inside the list, so it is usable as long as the list keeps that
  // entry. The same parameter is given a new value and type in each part of the test.
  TORVANEParam& param = params.Add("p");

  // A table component's records travel as a table stream in a BLOB value.
  auto people = NewTable("people");
  // The test does not open this table component first. A query has to be open, because its rows
  // exist just as the result of a run.
  param.AssignDataSet(*people);
  EXPECT_EQ(param.DataType(), TFieldType::ftBlob);
  param.AssignToDataSet(*copy);
  copy->Open();
  EXPECT_EQ(ValuesOf(*copy, "Name"), (std::vector<std::string>{"Ala", "Ola"}));
  copy->Close();

  // So do an open query's result rows; a closed query has none to give.
  auto query = NewQuery("SELECT * FROM people WHERE Name = 'Ola'");
  EXPECT_EQ(MessageOfError([&] { param.AssignDataSet(*query); }),
            "Cannot perform this operation on a closed dataset");
  query->Open();
  param.AssignDataSet(*query);
  // Loading adds rows to those already there. Without emptying the copy it would still hold 'Ala'
  // and 'Ola' from the first part, and the single 'Ola' expected below would not show what this
  // load did.
  copy->EmptyTable();
  param.AssignToDataSet(*copy);
  copy->Open();
  EXPECT_EQ(ValuesOf(*copy, "Name"), (std::vector<std::string>{"Ola"}));

  // A value that is no table stream fails to load and adds nothing.
  param.SetAsBlob("not a table stream");
  // The exact message does not matter here, just that the load fails. The copy is still open from
  // the step before, and its rows are read again to show that nothing was added.
  EXPECT_NE(MessageOfError([&] { param.AssignToDataSet(*copy); }), "");
  EXPECT_EQ(ValuesOf(*copy, "Name"), (std::vector<std::string>{"Ola"}));

  param.AssignStrings({"pierwsza", "", "trzecia"});
  EXPECT_EQ(param.DataType(), TFieldType::ftMemo);
  // Every string gets a line end, the last one too, and the empty string becomes an empty line:
  // 'pierwsza' CRLF, CRLF, 'trzecia' CRLF.
  EXPECT_EQ(param.AsString(), "pierwsza\r\n\r\ntrzecia\r\n");
  // The function is given a stream to write to, and what it writes becomes the value. The length 6
  // leaves out the zero that ends the literal.
  param.AssignStreamObject([](TStream& Stream) { Stream.WriteBuffer("GIF89a", 6); });
  EXPECT_EQ(param.DataType(), TFieldType::ftGraphic);
  EXPECT_EQ(param.AsBlob(), "GIF89a");
}

TEST_F(QueryTest, NewTextReadsTheFieldDefinitionsAgain) {
  People({"Ala"});
  auto query = NewQuery("SELECT Name FROM people");
  // Reads the column definitions of a query that is not open. They count as up to date until the
  // text changes, when the flag falls and a new Update finds three columns in place of one.
  query->FieldDefs().Update();
  EXPECT_EQ(query->FieldDefs().Count(), 1);
  query->SetSQL("SELECT ID, Name, City FROM people");
  EXPECT_FALSE(query->FieldDefs().Updated());
  query->FieldDefs().Update();
  EXPECT_EQ(query->FieldDefs().Count(), 3);
}

// What the open query shows of its columns: definitions, fields and the
// first row's values.
std::string ColumnsShown(TORVANEQuery& Query) {
  // Puts definitions and fields into one text, because either of them could be kept from an
  // earlier open while the other is renewed. Enum values are written as numbers, which is enough
  // for comparing two queries.
  std::string shown;
  for (int i = 0; i < Query.FieldDefs().Count(); ++i) {
    const TFieldDef& def = Query.FieldDefs().Items(i);
    shown += def.Name() + ":" + std::to_string(static_cast<int>(def.DataType())) + ":" + std::to_string(def.Size()) +
             ":" + std::to_string(def.Attributes()) + ":" + std::to_string(def.FieldNo()) + " ";
  }
  shown += "|";
  // With no row the value is written as "-", so an empty result does not look like a row with
  // empty fields.
  for (TField* field : Query.Fields()) {
    shown += " " + field->FieldName() + ":" + std::to_string(static_cast<int>(field->DataType())) + "=" +
             (Query.Eof() ? std::string("-") : field->AsString());
  }
  return shown;
}

TEST_F(QueryTest, AResultOpenedAgainShowsItsColumnsAsTheyAreThen) {
  struct TCase {
    const char* SQL;
    bool Prepared;
    // Between the first open and the second, on the closed query.
    std::function<void(TORVANEQuery&)> Between;
    // The text of the second open; nullptr: SQL.
    const char* SecondSQL = nullptr;
    // The parameter id of the first open, when SQL has it.
    std::int32_t FirstKey = 0;
  };
  // Makes a step that runs a statement on the table, ignoring the query it is given. It keeps the
  // pointer to the text, which works because the texts are literals.
  const auto run = [this](const char* SQL) { return [this, SQL](TORVANEQuery&) { Run(SQL); }; };
  const auto key = [](std::int32_t Value) {
    return [Value](TORVANEQuery& Query) { Query.ParamByName("id").SetAsInteger(Value); };
  };
  // The changes fall into four groups: the table's layout, another text, definitions altered by
  // the caller, and another key. The swapped names are the subtle one: both opens show columns
  // called ID and Name in that order, but with exchanged types. The last cases go from a row to
  // another row, to no row, and from no row to a row.
  const TCase cases[] = {
      {"SELECT * FROM people", false, run("ALTER TABLE people ADD Born INTEGER")},
      {"SELECT * FROM people", false, run("ALTER TABLE people REDEFINE City Town VARCHAR(40)")},
      {"SELECT * FROM people", false, run("ALTER TABLE people DROP City")},
      {"SELECT ID, Name FROM people", false, [](TORVANEQuery&) {}, "SELECT Name AS ID, ID AS Name FROM people"},
      {"SELECT ID, Name FROM people", true, [](TORVANEQuery&) {}, "SELECT ID, City FROM people"},
      {"SELECT Name, ID FROM people", true,
       [](TORVANEQuery& Query) { Query.FieldDefs().Items(0).SetAttributes(faReadonly); }},
      {"SELECT Name, ID FROM people", true, [](TORVANEQuery& Query) { Query.FieldDefs().Items(1).SetSize(7); }},
      {"SELECT Name FROM people WHERE ID = :id", true, key(1), nullptr, 2},
      {"SELECT Name FROM people WHERE ID = :id", true, key(9), nullptr, 2},
      {"SELECT Name FROM people WHERE ID = :id", true, key(1), nullptr, 9},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SQL);
    // A case may have altered the table's columns, so the next one starts with a newly created
    // table.
    Run("DROP TABLE IF EXISTS people");
    People({"Ala", "Ola"});
    auto query = NewQuery(c.SQL);
    if (c.FirstKey != 0) query->ParamByName("id").SetAsInteger(c.FirstKey);
    if (c.Prepared) query->Prepare();
    query->Open();
    const std::string first = ColumnsShown(*query);
    query->Close();
    c.Between(*query);
    const std::string secondSQL = c.SecondSQL != nullptr ? c.SecondSQL : c.SQL;
    // The text is set again just where it differs, because a new text ends the prepared state and
    // the key cases are meant to run on the query as it was prepared.
    if (secondSQL != c.SQL) query->SetSQL(secondSQL);
    query->Open();
    auto fresh = NewQuery(secondSQL);
    // The fresh query takes whatever key the second open used, so the comparison holds for the
    // cases where Between changed it.
    if (fresh->Params().Count() > 0) fresh->ParamByName("id").SetAsInteger(query->ParamByName("id").AsInteger());
    fresh->Open();
    EXPECT_EQ(ColumnsShown(*query), ColumnsShown(*fresh)) << "first open: " << first;
  }
}

// Everything the application can set on a field, and its first row's text.
std::string FieldState(const TField& Field) {
  const auto flag = [](bool Value) { return Value ? "1" : "0"; };
  // Function objects cannot be compared, so the handlers are recorded as set or not set.
  // DisplayText is included because a leftover display setting or text handler can change what it
  // returns.
  std::string state = Field.Name() + "|" + Field.FieldName() + "|" + std::to_string(static_cast<int>(Field.DataType())) +
                      "|" + std::to_string(Field.Size()) + "|" + std::to_string(static_cast<int>(Field.FieldKind())) +
                      "|" + std::to_string(Field.FieldNo()) + "|" + flag(Field.Required()) + flag(Field.ReadOnly()) +
                      flag(Field.Visible()) + "|" + Field.DisplayLabel() + "|" + std::to_string(Field.DisplayWidth()) +
                      "|" + Field.Origin() + "|" + flag(Field.LookupDataSet() != nullptr) + Field.KeyFields() + "|" +
                      Field.LookupKeyFields() + "|" + Field.LookupResultField() + "|" + flag(bool(Field.OnGetText)) +
                      flag(bool(Field.OnSetText)) + flag(bool(Field.OnValidate)) + flag(bool(Field.OnChange)) + "|" +
                      Field.DisplayText();
  // Boolean and BLOB fields have a setting of their own that the base class does not know, so it
  // is added when the field is of that type.
  if (const auto* boolean = dynamic_cast<const TBooleanField*>(&Field)) state += "|" + boolean->DisplayValues();
  if (const auto* blob = dynamic_cast<const TBlobField*>(&Field)) state += "|" + std::string(flag(blob->Modified()));
  return state;
}

TEST_F(QueryTest, AFieldOfAResultOpenedAgainIsAsNew) {
  struct TCase {
    const char* Field;
    // Whether Change runs on the closed query (through the field kept from the first open).
    bool Closed;
    std::function<void(TField&, TORVANEQuery&)> Change;
  };
  // Each case changes one group of settings through the field of the first open. Replacing the
  // text by "*" makes a text handler that stayed behind show in the field's text as well as in its
  // flag.
  const TCase cases[] = {
      {"Name", false, [](TField& F, TORVANEQuery&) { F.SetDisplayLabel("Who"); }},
      {"Name", false, [](TField& F, TORVANEQuery&) { F.SetVisible(false); }},
      {"Name", false, [](TField& F, TORVANEQuery&) { F.SetDisplayWidth(3); }},
      {"Name", false, [](TField& F, TORVANEQuery&) { F.SetOrigin("people.Name"); }},
      {"Name", false, [](TField& F, TORVANEQuery&) { F.SetReadOnly(true); }},
      {"Name", false, [](TField& F, TORVANEQuery&) { F.SetRequired(true); }},
      {"Name", false, [](TField& F, TORVANEQuery&) { F.SetName("NameField"); }},
      {"Name", false,
       [](TField& F, TORVANEQuery&) {
         F.OnGetText = [](TField&, std::string& Text, bool) { Text = "*"; };
         F.OnSetText = [](TField&, std::string_view) {};
         F.OnValidate = [](TField&) {};
         F.OnChange = [](TField&) {};
       }},
      {"Name", true, [](TField& F, TORVANEQuery&) { F.SetSize(5); }},
      {"Active", false, [](TField& F, TORVANEQuery&) { dynamic_cast<TBooleanField&>(F).SetDisplayValues("Y;N"); }},
      {"Notes", false, [](TField& F, TORVANEQuery&) { dynamic_cast<TBlobField&>(F).SetModified(true); }},
      {"Name", true,
       [](TField& F, TORVANEQuery& Query) {
         F.SetFieldKind(TFieldKind::fkLookup);
         // The query serves as its own lookup dataset because the case needs some dataset to be
         // set; no lookup is carried out by the test.
         F.SetLookupDataSet(&Query);
         F.SetKeyFields("ID");
         F.SetLookupKeyFields("ID");
         F.SetLookupResultField("City");
       }},
  };
  People({"Ala", "Ola"});
  const char* const sql = "SELECT ID, Name, City, Active, Notes FROM people WHERE ID = :id";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    auto query = NewQuery(sql);
    query->ParamByName("id").SetAsInteger(1);
    query->Prepare();
    query->Open();
    // The reference is kept over Close and used afterwards by the cases marked Closed, so the
    // field object of a prepared query has to live on while the query is closed.
    TField& field = query->FieldByName(c.Field);
    if (!c.Closed) c.Change(field, *query);
    query->Close();
    if (c.Closed) c.Change(field, *query);
    query->ParamByName("id").SetAsInteger(2);
    query->Open();
    auto fresh = NewQuery(sql);
    fresh->ParamByName("id").SetAsInteger(2);
    fresh->Open();
    // The loop reads both field lists by the same index, so a difference in number has to stop the
    // test before it.
    ASSERT_EQ(query->FieldCount(), fresh->FieldCount());
    // All fields are compared, not just the changed one, so a setting that moved to a neighbouring
    // field would be found too.
    for (int i = 0; i < fresh->FieldCount(); ++i) EXPECT_EQ(FieldState(*query->Fields()[i]), FieldState(*fresh->Fields()[i]));
  }
}

TEST_F(QueryTest, DataChangesThroughParameters) {
  Run("CREATE TABLE kinds (id INTEGER, s VARCHAR(20), b BOOLEAN, ts TIMESTAMP, bc DECIMAL(18,4), mm MEMO, "
      "PRIMARY KEY (id))");
  // INSERT with parameters, then SELECT the row back by the same values.
  auto insert = NewQuery("INSERT INTO kinds (id, s, b, ts, bc, mm) VALUES (:id, :s, :b, :ts, :bc, :mm)");
  const std::string memo(600, 'w');
  // The values are derived from the id, so the rows differ in nearly every column: row 2 gets
  // false, 6:00 on 2 January, and 24690 ten-thousandths, that is 2.4690. The memos differ just in
  // their last character, after 600 equal ones.
  for (int id = 1; id <= 3; ++id) {
    insert->ParamByName("id").SetAsInteger(id);
    insert->ParamByName("s").SetAsString("wiersz " + std::to_string(id));
    insert->ParamByName("b").SetAsBoolean(id % 2 == 1);
    insert->ParamByName("ts").SetAsDateTime(Date(2025, 1, id) + 0.25);
    insert->ParamByName("bc").SetAsBCD(id * 12345);
    insert->ParamByName("mm").SetAsMemo(memo + std::to_string(id));
    insert->ExecSQL();
    EXPECT_EQ(insert->RowsAffected(), 1);
  }
  // All five values must match at once, so one parameter that arrives changed is enough to lose
  // the row. They are rebuilt from the rule used for inserting, with id 2.
  auto select = NewQuery("SELECT id FROM kinds WHERE s = :s AND b = :b AND ts = :ts AND bc = :bc AND mm = :mm");
  select->ParamByName("s").SetAsString("wiersz 2");
  select->ParamByName("b").SetAsBoolean(false);
  select->ParamByName("ts").SetAsDateTime(Date(2025, 1, 2) + 0.25);
  select->ParamByName("bc").SetAsBCD(2 * 12345);
  select->ParamByName("mm").SetAsMemo(memo + "2");
  select->Open();
  ASSERT_EQ(select->RecordCount(), 1);
  EXPECT_EQ(select->FieldByName("id").AsInteger(), 2);
  select->Close();

  // Two DELETEs in one script: the counts add up, and Params describe the
  // first statement again.
  auto script = NewQuery("DELETE FROM kinds WHERE id = :first;\r\nDELETE FROM kinds WHERE id >= :from");
  // The list holds the first statement's parameter when the script is set up, so 'first' can be
  // set directly. 'from' appears when the second statement's turn comes and can be set just
  // through the handler.
  script->OnGetParams = [](TORVANEQuery& Q) {
    if (TORVANEParam* from = Q.Params().FindParam("from")) from->SetAsInteger(2);
  };
  script->ParamByName("first").SetAsInteger(1);
  script->ExecSQL();
  EXPECT_FALSE(script->Active());
  // The first DELETE removes row 1 and the second rows 2 and 3. The table is then empty, so the
  // UPDATE further down touches exactly the two rows inserted after this.
  EXPECT_EQ(script->RowsAffected(), 1 + 2);
  ASSERT_EQ(script->Params().Count(), 1u);
  EXPECT_EQ(script->Params().Items(0).Name(), "first");

  // The database's Execute answers an UPDATE's row count.
  Run("INSERT INTO kinds (id, s) VALUES (7, 'a')");
  Run("INSERT INTO kinds (id, s) VALUES (8, 'a')");
  TORVANEParams params;
  params.Add("s").SetAsString("b");
  EXPECT_EQ(Database->Execute("UPDATE kinds SET s = :s", &params), 2);
  EXPECT_EQ(Database->DataSetCount(), 0u);
  auto update = NewQuery("UPDATE kinds SET s = 'c'");
  // An UPDATE has no result to open, so Open ends with the same error as for the DROP TABLE in an
  // earlier test; ExecSQL or the database's Execute is the way to run it.
  EXPECT_EQ(MessageOfError([&] { update->Open(); }), "Error creating table handle");
}

}  // namespace
}  // namespace orvane::component_tests
