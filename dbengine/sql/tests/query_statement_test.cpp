// Statement handles: preparing, the "?" parameters and their values, the
// settings the top statement takes, what a failed prepare leaves, the folder
// the handle reports and lives in, plan lines and callbacks.
#include "dbengine/sql/query_statement.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/statement_limits.h"
#include "dbengine/tables/table_cursor.h"
#include "dbengine/sql/tests/param_buffer.h"
#include "dbengine/sql/tests/statement_fixture.h"

namespace orvane::statement_tests {
namespace {

using testing::TParamBuffer;

// The fixture adds nothing to StatementTest; it only gives these tests a suite name of their own.
// Prepared, NewStatement, ErrorRaisedBy, Session and Engine are all inherited.
class QueryStatementTest : public StatementTest {};

// Copies the bytes out instead of casting the pointer, so the value needs no particular alignment.
// The node must already hold at least four bytes; no null flag or size is checked here.
std::int32_t IntegerOf(const TExpToken& Node) {
  std::int32_t value = 0;
  std::memcpy(&value, Node.Value(), sizeof value);
  return value;
}

// Ownership is checked by address: each parameter node must point at the very query object whose
// text holds its "?", be it the top SELECT, its sub-query, the UNION member or that member's
// sub-query.
TEST_F(QueryStatementTest, ParametersAreListedInTextOrderAcrossSubQueriesAndSetMembers) {
  TQueryStatement& statement =
      Prepared("SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE d = ?)\n"
               "UNION SELECT e FROM v WHERE f = ? AND g IN (SELECT h FROM w WHERE i BETWEEN ? AND ?)");
  ASSERT_EQ(statement.ParamCount(), 5u);
  const std::vector<TExpToken*>& params = statement.Params();
  const TDataQuery& top = statement.Query();
  // The first SELECT of the UNION is the top query itself, so the second one is entry 0 of
  // SetQueries.
  const TDataQuery& member = *top.SetQueries.at(0);
  EXPECT_EQ(params[0]->Query, &top);
  EXPECT_EQ(params[1]->Query, top.SubQueries.at(0).get());
  EXPECT_EQ(params[2]->Query, &member);
  EXPECT_EQ(params[3]->Query, member.SubQueries.at(0).get());
  EXPECT_EQ(params[4]->Query, member.SubQueries.at(0).get());
  for (std::size_t i = 1; i < params.size(); ++i) {
    EXPECT_TRUE(params[i - 1]->Line < params[i]->Line ||
                (params[i - 1]->Line == params[i]->Line && params[i - 1]->Column < params[i]->Column));
  }
  EXPECT_EQ(Prepared("INSERT INTO t VALUES (?, ?, 3)").ParamCount(), 2u);
  // One parameter each from the SET list, the join condition and the WHERE clause.
  EXPECT_EQ(Prepared("UPDATE t SET a = ? FROM t JOIN u ON u.k = ? WHERE b = ?").ParamCount(), 3u);
  EXPECT_EQ(Prepared("DELETE FROM t").ParamCount(), 0u);
}

TEST_F(QueryStatementTest, SetParamsCopiesFixedMemoAndBlobValuesWithTheirNullFlags) {
  TQueryStatement& statement = Prepared("SELECT a FROM t WHERE a = ? AND b = ? AND c = ? AND d = ? AND e = ?");
  ASSERT_EQ(statement.ParamCount(), 5u);
  const std::int32_t number = 1234567;
  // The size passed below is sizeof, so it counts bytes and the terminator: in UTF-8 the four
  // letters take 2 + 2 + 1 + 2 bytes, which makes 8.
  const char text[] = "Łódź";
  const std::string memo(600, 'm');
  // The explicit length keeps the zero byte in the middle; built from the literal alone, the
  // string would stop after its first byte.
  const std::string blob("\x01\x00\x02", 3);
  TParamBuffer buffer;
  buffer.AddFixed(dtInteger, &number, sizeof number);
  buffer.AddFixed(dtString, text, sizeof text);
  buffer.AddReference(stMemo, memo);
  buffer.AddReference(stGraphic, blob);
  // The last argument marks the value as NULL although bytes are supplied; the node must still
  // take the data type.
  buffer.AddFixed(dtInteger, &number, sizeof number, true);
  buffer.Descriptors[1].Scale = 0;
  statement.SetParams(buffer.Descriptors, buffer.Data);

  const std::vector<TExpToken*>& params = statement.Params();
  EXPECT_EQ(params[0]->DataType, dtInteger);
  EXPECT_FALSE(params[0]->IsNull);
  EXPECT_EQ(IntegerOf(*params[0]), number);
  EXPECT_EQ(params[1]->DataType, dtString);
  EXPECT_EQ(params[1]->Size, sizeof text);
  EXPECT_STREQ(reinterpret_cast<const char*>(params[1]->Value()), text);
  EXPECT_EQ(params[2]->SubType, stMemo);
  // A memo's size includes a terminator, so 600 characters give 601. The blob below gets none and
  // stays at 3 bytes.
  EXPECT_EQ(params[2]->Size, memo.size() + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(params[2]->Value())), memo);
  EXPECT_EQ(params[3]->SubType, stGraphic);
  EXPECT_EQ(params[3]->Size, blob.size());
  // memcmp rather than a string comparison, because the blob holds a zero byte.
  EXPECT_EQ(std::memcmp(params[3]->Value(), blob.data(), blob.size()), 0);
  EXPECT_TRUE(params[4]->IsNull);
  EXPECT_EQ(params[4]->DataType, dtInteger);

  // A NULL memo carries no text to read.
  TParamBuffer nulls;
  // Binding again on the same handle must move the flags both ways: the first four parameters go
  // from a value to NULL, and the fifth goes from NULL back to a value.
  nulls.AddFixed(dtInteger, &number, sizeof number, true);
  nulls.AddFixed(dtString, text, sizeof text, true);
  nulls.AddReference(stMemo, memo, true);
  nulls.AddReference(stNone, blob, true);
  nulls.AddFixed(dtInteger, &number, sizeof number);
  statement.SetParams(nulls.Descriptors, nulls.Data);
  EXPECT_TRUE(params[0]->IsNull && params[1]->IsNull && params[2]->IsNull && params[3]->IsNull);
  // Just the terminator is left of the 601 bytes bound before, while the NULL reference without a
  // memo subtype drops to 0.
  EXPECT_EQ(params[2]->Size, 1u);
  EXPECT_EQ(params[3]->Size, 0u);
  EXPECT_FALSE(params[4]->IsNull);
}

// Values are bound successfully first, so that a half-applied second call would show up as a
// changed node.
TEST_F(QueryStatementTest, ARunWithFewerValuesFailsBeforeAnyNodeChanges) {
  TQueryStatement& statement = Prepared("SELECT a FROM t WHERE a = ? AND b = ?");
  const std::int32_t first = 1;
  const std::int32_t second = 2;
  TParamBuffer both;
  both.AddFixed(dtInteger, &first, sizeof first);
  both.AddFixed(dtInteger, &second, sizeof second);
  statement.SetParams(both.Descriptors, both.Data);

  // 99 is offered for the first parameter, which does have a value. Finding 1 there afterwards
  // proves that the count is checked before anything is assigned.
  const std::int32_t other = 99;
  TParamBuffer one;
  one.AddFixed(dtInteger, &other, sizeof other);
  const TRaisedError error = ErrorRaisedBy([&] { statement.SetParams(one.Descriptors, one.Data); });
  EXPECT_EQ(error.Code, ORVANE_SQLEXEC);
  EXPECT_EQ(error.Message, "SQL execution error - Not enough parameter values: 1 given for 2 parameters");
  EXPECT_EQ(error.DatabaseName, "Memory");
  EXPECT_EQ(IntegerOf(*statement.Params()[0]), first);
  EXPECT_EQ(IntegerOf(*statement.Params()[1]), second);

  // A slot beyond the data is refused the same way.
  TParamBuffer cut = both;
  // Both descriptors are still present, so the count is right; the second slot now ends one byte
  // past the data.
  cut.Data.resize(cut.Data.size() - 1);
  EXPECT_THROW(statement.SetParams(cut.Descriptors, cut.Data), EORVANEEngineError);
  EXPECT_EQ(IntegerOf(*statement.Params()[1]), second);
}

// A value past the parameter size limit is refused before it is copied or
// any node changes (its bytes are never read: the reference claims more than
// it holds).
TEST_F(QueryStatementTest, AValuePastTheParameterSizeLimitIsRefused) {
  TQueryStatement& statement = Prepared("SELECT a FROM t WHERE a = ? AND m = ?");
  const std::int32_t first = 1;
  TParamBuffer fitting;
  fitting.AddFixed(dtInteger, &first, sizeof first);
  fitting.AddReference(stMemo, "text");
  statement.SetParams(fitting.Descriptors, fitting.Data);

  const std::int32_t other = 99;
  TParamBuffer huge;
  huge.AddFixed(dtInteger, &other, sizeof other);
  huge.AddReference(stMemo, "short");
  TMemoParamReference claimed;
  // The reference starts one byte after the slot's offset. It is copied out, changed and copied
  // back because that position need not be aligned for the struct.
  std::memcpy(&claimed, huge.Data.data() + huge.Descriptors[1].Offset + 1, sizeof claimed);
  claimed.Length = static_cast<std::uint32_t>(kMaxParamSize + 1);
  std::memcpy(huge.Data.data() + huge.Descriptors[1].Offset + 1, &claimed, sizeof claimed);
  const TRaisedError error = ErrorRaisedBy([&] { statement.SetParams(huge.Descriptors, huge.Data); });
  EXPECT_EQ(error.Code, ORVANE_SQLLIMIT);
  // The message numbers parameters from 1, so index 1 is "parameter 2", and it gives the claimed
  // length with no terminator added.
  EXPECT_EQ(error.Message, "SQL limit exceeded - the value of parameter 2 holds " + std::to_string(kMaxParamSize + 1) +
                               " bytes, more than " + std::to_string(kMaxParamSize));
  EXPECT_EQ(IntegerOf(*statement.Params()[0]), first);
  // Still the earlier "text": four characters and the terminator.
  EXPECT_EQ(statement.Params()[1]->Size, 5u);
}

TEST_F(QueryStatementTest, TheTopSelectTakesTheHandlesSettings) {
  TQueryStatement& select = NewStatement();
  // Set before Parse, these have to be kept by the handle and handed to the query when it is
  // parsed. The later SetMaxRowCount(5) covers the other order, where the parsed query must follow
  // at once.
  select.SetMaxRowCount(10);
  select.RequestLive = true;
  select.Parse("SELECT a FROM t WHERE a IN (SELECT b FROM u)");
  EXPECT_EQ(select.Kind(), qkSelect);
  EXPECT_EQ(select.Query().MaxRowCount, 10);
  EXPECT_TRUE(select.Query().RequestLive);
  // The row limit is handed to the top query only; the sub-query keeps -1.
  EXPECT_EQ(select.Query().SubQueries.at(0)->MaxRowCount, -1);
  select.SetMaxRowCount(5);
  EXPECT_EQ(select.Query().MaxRowCount, 5);

  TQueryStatement& canned = NewStatement();
  canned.Parse("SELECT a FROM t");
  EXPECT_FALSE(canned.Query().RequestLive);

  TQueryStatement& update = NewStatement();
  update.SetMaxRowCount(10);
  update.Parse("UPDATE t SET a = 1");
  EXPECT_EQ(update.Kind(), qkUpdate);
  // An UPDATE ignores the handle's row limit, whether it is set before or after parsing, and its
  // query has RequestLive on although the handle never asked for it.
  EXPECT_EQ(update.Query().MaxRowCount, -1);
  EXPECT_TRUE(update.Query().RequestLive);
  update.SetMaxRowCount(20);
  EXPECT_EQ(update.Query().MaxRowCount, -1);
}

TEST_F(QueryStatementTest, AFailedPrepareFreesThePartialStatementAndItsParameters) {
  TQueryStatement& statement = NewStatement();
  // The text breaks off after both "?" have been read, one of them inside the sub-query, so there
  // are nodes at two levels to discard.
  EXPECT_THROW(statement.Parse("SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE d = ? AND ("),
               EORVANEEngineError);
  EXPECT_EQ(statement.ParamCount(), 0u);
  EXPECT_TRUE(statement.Params().empty());
  EXPECT_EQ(statement.Kind(), 0);
  EXPECT_EQ(statement.Query().Kind, 0);
  EXPECT_TRUE(statement.Query().SourceTables.empty());
  EXPECT_TRUE(statement.Query().SubQueries.empty());
  // The scanner's current query is the handle's again.
  statement.Parse("SELECT a FROM t WHERE a = ?");
  EXPECT_EQ(statement.ParamCount(), 1u);
  // A query pointer left over from the failed sub-query would make this new node point somewhere
  // other than the handle's own query.
  EXPECT_EQ(statement.Params()[0]->Query, &statement.Query());

  // The failures come at different points: a dangling AND in a UNION member, a dangling "+" in an
  // INSERT's SELECT, a zero-length CHAR, and an UPDATE whose FROM leaves out the target table.
  // Each gets a fresh handle, so no earlier failure can affect the next.
  for (const char* sql : {"SELECT a FROM t UNION SELECT b FROM u WHERE x = ? AND", "INSERT INTO t SELECT ? +",
                          "CREATE TABLE t (a INTEGER, b CHAR(0))", "UPDATE t SET a = ? FROM u"}) {
    TQueryStatement& failing = NewStatement();
    EXPECT_THROW(failing.Parse(sql), EORVANEEngineError) << sql;
    EXPECT_TRUE(failing.Params().empty()) << sql;
  }
}

TEST_F(QueryStatementTest, CustomFunctionsComeFromTheFoldersEngine) {
  // The hook has to be in place before LoadCustomFunctions, and that call has to come before the
  // statement is prepared. The name is registered as "Podatek" and used as PODATEK, so the lookup
  // ignores case.
  Engine.Hooks().OnFunctionsProvider = [](std::vector<TCustomFunctionDescription>& Functions,
                                          std::uint16_t) {
    TCustomFunctionDescription function;
    function.Name = "Podatek";
    function.ResultType = dtFloat;
    function.ArgumentCount = 1;
    function.Arguments[0].DataType = dtFloat;
    Functions.push_back(function);
  };
  Engine.LoadCustomFunctions();
  TQueryStatement& statement = Prepared("SELECT PODATEK(a) FROM t");
  EXPECT_EQ(statement.Query().ResultFields.at(0)->Expression->Operator, opCustomFunction);
}

TEST_F(QueryStatementTest, StatementsOnAFolderReportItAndLiveWithIt) {
  // mkdtemp replaces the X's in place, so this must be a writable array; from then on it holds the
  // real path. The folder is opened with a trailing slash but reported without one.
  char pattern[] = "/tmp/orvane-statement-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = std::string(pattern) + "/";
  TDataDirectory* directory = Session->OpenDirectory("Dane", folder, false, false);
  auto* statement = new TQueryStatement(directory);  // the folder frees it
  try {
    statement->Parse("SELECT a FROM Customers, Memory\\Orders WHERE");
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().DatabaseName(), pattern);
  }
  statement->Parse("SELECT a FROM Customers, Memory\\Orders");
  // A table without a prefix belongs to the handle's folder, while the "Memory\" prefix overrides
  // the folder for that table alone.
  EXPECT_EQ(statement->Query().SourceTables.at(0)->DatabaseName, pattern);
  EXPECT_EQ(statement->Query().SourceTables.at(1)->DatabaseName, "Memory");
  EXPECT_TRUE(TSafeObject::IsValid(statement));
  Session->CloseDirectory(directory);
  // The pointer dangles once the folder is closed, so it may be passed to IsValid but not
  // dereferenced.
  EXPECT_FALSE(TSafeObject::IsValid(statement));
  std::filesystem::remove_all(pattern);
}

TEST_F(QueryStatementTest, InternalErrorsAreExecutionErrorsNamingTheLocation) {
  TQueryStatement& statement = Prepared("SELECT a FROM t");
  const TRaisedError error =
      ErrorRaisedBy([&] { statement.Query().RaiseInternalError("Internal error: join optimization error"); });
  EXPECT_EQ(error.Code, ORVANE_SQLEXEC);
  EXPECT_EQ(error.Message, "SQL execution error - Internal error: join optimization error");
  EXPECT_EQ(error.DatabaseName, "Memory");
}

TEST_F(QueryStatementTest, CallbacksAreCalledOnlyWhenSet) {
  TQueryStatement& statement = Prepared("SELECT a FROM t");
  TDataQuery& query = statement.Query();
  bool abort = false;
  // The flags start out opposite to what the callbacks later write, so each change proves that the
  // reference reached the callback and came back.
  bool proceed = true;
  bool stop = false;
  // Nothing set: nothing happens.
  query.ReportQueryProgress(10, abort);
  query.ProgressCallback(20);
  query.StatusCallback("Verifying", 30);
  query.DataLostCallback(TDataLostCause::dlKeyViolation, "x", proceed, stop);
  query.LogCallback("log");
  EXPECT_FALSE(abort);

  std::vector<std::string> calls;
  // The callbacks are set on the handle after the query reference was taken, and must still reach
  // that query. They capture the local list by reference, so they must not run after this test
  // returns.
  statement.SetQueryProgressCallback([&](int Percent, bool& Abort) {
    calls.push_back("query " + std::to_string(Percent));
    Abort = true;
  });
  statement.SetProgressCallback([&](int Percent) { calls.push_back("progress " + std::to_string(Percent)); });
  statement.SetStatusProgressCallback([&](std::string_view Status, int Percent) {
    calls.push_back(std::string(Status) + " " + std::to_string(Percent));
  });
  statement.SetDataLostCallback([&](TDataLostCause Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
    calls.push_back("lost " + std::to_string(static_cast<int>(Cause)) + " " + std::string(Context));
    Continue = false;
    StopAsking = true;
  });
  statement.SetLogCallback([&](std::string_view Text) { calls.push_back("log " + std::string(Text)); });
  query.ReportQueryProgress(10, abort);
  query.ProgressCallback(20);
  query.StatusCallback("Verifying", 30);
  query.DataLostCallback(TDataLostCause::dlKeyViolation, "x", proceed, stop);
  query.LogCallback("done");
  EXPECT_TRUE(abort);
  EXPECT_FALSE(proceed);
  EXPECT_TRUE(stop);
  EXPECT_EQ(calls, (std::vector<std::string>{"query 10", "progress 20", "Verifying 30", "lost 1 x", "log done"}));
}

TEST_F(QueryStatementTest, PlanLinesAreWrappedEntriesOfThePlanText) {
  TQueryStatement& statement = Prepared("SELECT a FROM t");
  TDataQuery& query = statement.Query();
  EXPECT_FALSE(query.PlanEnabled());
  // The query reads this switch from its handle, so turning it on takes effect without preparing
  // again.
  statement.GeneratePlan = true;
  EXPECT_TRUE(query.PlanEnabled());
  query.AddPlanLine("SELECT Statement:");
  query.AddPlanLine("");
  const std::string longLine =
      "Result set will be canned, Result set will consist of one or more rows, Result set will be ordered by "
      "the following column(s)";
  query.AddPlanLine(longLine);
  ASSERT_EQ(statement.PlanLines().size(), 3u);
  EXPECT_EQ(statement.PlanLines()[1], "");
  // A long line is broken after a space but remains a single entry. The first part is 79
  // characters including that space, and "set" would have taken it to 82.
  EXPECT_EQ(statement.PlanLines()[2],
            "Result set will be canned, Result set will consist of one or more rows, Result \r\n"
            "set will be ordered by the following column(s)");
  // Entries are joined with CRLF and nothing follows the last one; the empty entry is why two line
  // breaks stand in a row.
  EXPECT_EQ(statement.PlanText(), "SELECT Statement:\r\n\r\n" + statement.PlanLines()[2]);
  EXPECT_EQ(query.ProgressStep(), 100 / Session->ProgressSteps());
}

}  // namespace
}  // namespace orvane::statement_tests
