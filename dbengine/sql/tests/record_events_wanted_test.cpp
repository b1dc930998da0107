// Statements through the query component with the engine component's record
// events: the write paths ask whether any event is assigned, so that without
// one rows go in batches and with one every row reaches it, also when it is
// assigned while the statement runs (here by a progress handler).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/sql/query_component.h"
#include "dbengine/sql/record_view.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

constexpr int kRows = 100;

// The IDs of the rows an event saw, in the order it saw them.
using TReached = std::vector<int>;
using TAssign = std::function<void(TORVANEEngine&, TReached&)>;

int IdOf(TORVANERecord& Record) { return static_cast<int>(Record.FieldByName("ID").AsInteger()); }

TORVANEEngine::TTriggerEvent Recorder(TReached& Reached) {
  return [&Reached](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view, TORVANERecord& R) {
    Reached.push_back(IdOf(R));
  };
}

// Renames the failing row to "r<ID>" and writes it again; a row that fails
// again fails the statement.
TORVANEEngine::TErrorEvent Renamer(TReached& Reached) {
  return [&Reached](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view, TORVANERecord& R,
                    const std::exception&, TDataAction& Action) {
    const int id = IdOf(R);
    const bool again = std::find(Reached.begin(), Reached.end(), id) != Reached.end();
    Reached.push_back(id);
    if (again) return;
    R.FieldByName("Name").SetAsString("r" + std::to_string(id));
    Action = TDataAction::daRetry;
  };
}

TReached IdsFrom(int First) {
  TReached ids(static_cast<std::size_t>(kRows - First + 1));
  std::iota(ids.begin(), ids.end(), First);
  return ids;
}

void ClearRecordEvents(TORVANEEngine& Engine) {
  for (auto* event : {&Engine.BeforeInsertTrigger, &Engine.AfterInsertTrigger, &Engine.BeforeUpdateTrigger,
                      &Engine.AfterUpdateTrigger, &Engine.BeforeDeleteTrigger, &Engine.AfterDeleteTrigger}) {
    *event = nullptr;
  }
  for (auto* event : {&Engine.OnInsertError, &Engine.OnUpdateError, &Engine.OnDeleteError}) *event = nullptr;
}

// One assignment per record event.
struct TEventAssignment {
  const char* Event;
  TAssign Assign;
};
const std::vector<TEventAssignment> kAssignments = {
    {"BeforeInsertTrigger", [](TORVANEEngine& E, TReached& R) { E.BeforeInsertTrigger = Recorder(R); }},
    {"AfterInsertTrigger", [](TORVANEEngine& E, TReached& R) { E.AfterInsertTrigger = Recorder(R); }},
    {"BeforeUpdateTrigger", [](TORVANEEngine& E, TReached& R) { E.BeforeUpdateTrigger = Recorder(R); }},
    {"AfterUpdateTrigger", [](TORVANEEngine& E, TReached& R) { E.AfterUpdateTrigger = Recorder(R); }},
    {"BeforeDeleteTrigger", [](TORVANEEngine& E, TReached& R) { E.BeforeDeleteTrigger = Recorder(R); }},
    {"AfterDeleteTrigger", [](TORVANEEngine& E, TReached& R) { E.AfterDeleteTrigger = Recorder(R); }},
    {"OnInsertError", [](TORVANEEngine& E, TReached& R) { E.OnInsertError = Renamer(R); }},
    {"OnUpdateError", [](TORVANEEngine& E, TReached& R) { E.OnUpdateError = Renamer(R); }},
    {"OnDeleteError", [](TORVANEEngine& E, TReached& R) { E.OnDeleteError = Renamer(R); }},
};
const TEventAssignment& Assignment(const std::string& Event) {
  for (const TEventAssignment& a : kAssignments) {
    if (Event == a.Event) return a;
  }
  throw std::logic_error("no event " + Event);
}

// The statements, "%" standing for the target.  The source src has kRows
// rows, ID 1..kRows, Name "n<ID>" and Tag "n<ID mod 90>"; repeats has them
// with Name and Tag swapped: its names of IDs 91..100 repeat those of IDs
// 1..10.  Both are read as they are stored, so that a progress report comes
// from the rows written.
const char* const kInsertSelect = "INSERT INTO % SELECT * FROM src";
const char* const kInsertRepeatedNames = "INSERT INTO % SELECT * FROM repeats";
const char* const kUpdate = "UPDATE % SET N = N + 1, Tag = 'changed'";
const char* const kUpdateToOneName = "UPDATE % SET Name = 'same'";
const char* const kDelete = "DELETE FROM % WHERE N > 0";

class RecordEventsWantedTest : public DocDBTest {
 protected:
  void SetUp() override {
    DocDBTest::SetUp();
    for (const char* table : {"src", "repeats", "dst", "twin"}) {
      Run(std::string("CREATE TABLE ") + table +
          " (ID INTEGER, Name VARCHAR(20), Tag VARCHAR(20), N INTEGER, PRIMARY KEY (ID))");
      if (std::string(table) != "repeats") Run(std::string("CREATE UNIQUE INDEX byname ON ") + table + " (Name)");
    }
    Database->StartTransaction();
    for (int id = 1; id <= kRows; ++id) {
      Run("INSERT INTO src VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) + "', 'n" +
          std::to_string(id % 90) + "', " + std::to_string(id) + ")");
    }
    Database->Commit(true);
    Run("INSERT INTO repeats (ID, Name, Tag, N) SELECT ID, Tag, Name, N FROM src");
  }
  void TearDown() override {
    ClearRecordEvents(*Engine);
    DocDBTest::TearDown();
  }

 public:
  // Runs Statement with "%" replaced by Target; answers the rows affected.
  int Run(std::string Statement, const std::string& Target = "",
          TORVANEQuery::TAbortProgressEvent Progress = nullptr) {
    if (const std::size_t at = Statement.find('%'); at != std::string::npos) Statement.replace(at, 1, Target);
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL(Statement);
    query.OnQueryProgress = std::move(Progress);
    query.ExecSQL();
    return query.RowsAffected();
  }
  // Every row of Table, in ID order.
  std::vector<std::string> Rows(const std::string& Table) {
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL("SELECT ID, Name, Tag, N FROM " + Table + " ORDER BY ID");
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      rows.push_back(query.FieldByName("ID").AsString() + " " + query.FieldByName("Name").AsString() + " " +
                     query.FieldByName("Tag").AsString() + " " + query.FieldByName("N").AsString());
    }
    return rows;
  }
};

// The gate itself: a write asks for its handlers exactly while some record
// event is assigned, of any kind, and never for a cursor without triggers.
TEST_F(RecordEventsWantedTest, WritesAskForTheirHandlersWhileAnyRecordEventIsAssigned) {
  TEditCursor cursor(Database->DataDirectory());
  cursor.SetTableName("dst");
  cursor.OpenCursor();
  EXPECT_FALSE(cursor.TriggerHandlersRun());
  TReached reached;
  for (const TEventAssignment& a : kAssignments) {
    a.Assign(*Engine, reached);
    EXPECT_TRUE(cursor.TriggerHandlersRun()) << a.Event;
    cursor.NoTriggers = true;
    EXPECT_FALSE(cursor.TriggerHandlersRun()) << a.Event;
    cursor.NoTriggers = false;
    ClearRecordEvents(*Engine);
    EXPECT_FALSE(cursor.TriggerHandlersRun()) << a.Event;
  }
}

// Each event assigned before a statement of its kind reaches every row the
// statement writes (the error events every row that fails), and where no
// row fails the table ends as the same statement leaves it with no event.
struct TEveryRowCase {
  const char* Event;
  const char* Statement;
  bool TargetFilled;  // from the source, before the event is assigned
  TReached Reached;
  bool SameAsWithoutEvent;
};

void PrintTo(const TEveryRowCase& Case, std::ostream* Out) { *Out << Case.Event; }

class EveryRowTest : public RecordEventsWantedTest, public ::testing::WithParamInterface<TEveryRowCase> {};

TEST_P(EveryRowTest, Case) {
  const TEveryRowCase& c = GetParam();
  if (c.TargetFilled) {
    Run(kInsertSelect, "dst");
    Run(kInsertSelect, "twin");
  }
  const int withoutEvent = c.SameAsWithoutEvent ? Run(c.Statement, "twin") : 0;
  TReached reached;
  Assignment(c.Event).Assign(*Engine, reached);
  const int withEvent = Run(c.Statement, "dst");
  ClearRecordEvents(*Engine);
  EXPECT_EQ(reached, c.Reached);
  if (c.SameAsWithoutEvent) {
    EXPECT_EQ(withEvent, withoutEvent);
    EXPECT_EQ(Rows("dst"), Rows("twin"));
  } else {
    EXPECT_EQ(withEvent, kRows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordEvents, EveryRowTest,
    ::testing::Values(TEveryRowCase{"BeforeInsertTrigger", kInsertSelect, false, IdsFrom(1), true},
                      TEveryRowCase{"AfterInsertTrigger", kInsertSelect, false, IdsFrom(1), true},
                      TEveryRowCase{"BeforeUpdateTrigger", kUpdate, true, IdsFrom(1), true},
                      TEveryRowCase{"AfterUpdateTrigger", kUpdate, true, IdsFrom(1), true},
                      TEveryRowCase{"BeforeDeleteTrigger", kDelete, true, IdsFrom(1), true},
                      TEveryRowCase{"AfterDeleteTrigger", kDelete, true, IdsFrom(1), true},
                      TEveryRowCase{"OnInsertError", kInsertRepeatedNames, false, IdsFrom(91), false},
                      TEveryRowCase{"OnUpdateError", kUpdateToOneName, true, IdsFrom(2), false}),
    [](const ::testing::TestParamInfo<TEveryRowCase>& Info) { return std::string(Info.param.Event); });

// An event assigned while a statement runs, with none assigned at its start,
// reaches every row written after the assignment: the progress handler
// assigns it at the first report of 30 % or more, when the rows before
// FirstReached are written.
struct TMidStatementCase {
  const char* Event;
  const char* Statement;
  bool TargetFilled;
  int FirstReached;
};

void PrintTo(const TMidStatementCase& Case, std::ostream* Out) { *Out << Case.Event; }

class MidStatementTest : public RecordEventsWantedTest,
                         public ::testing::WithParamInterface<TMidStatementCase> {};

TEST_P(MidStatementTest, Case) {
  const TMidStatementCase& c = GetParam();
  if (c.TargetFilled) Run(kInsertSelect, "dst");
  TReached reached;
  int assignedAt = 0;
  Run(c.Statement, "dst", [&](TORVANEQuery&, int Percent, bool&) {
    if (assignedAt > 0 || Percent < 30) return;
    assignedAt = Percent;
    Assignment(c.Event).Assign(*Engine, reached);
  });
  ClearRecordEvents(*Engine);
  EXPECT_EQ(assignedAt, 30);
  EXPECT_EQ(reached, IdsFrom(c.FirstReached));
}

INSTANTIATE_TEST_SUITE_P(
    RecordEvents, MidStatementTest,
    ::testing::Values(TMidStatementCase{"AfterInsertTrigger", kInsertSelect, false, 31},
                      // The repeated names come after the assignment: each
                      // reaches the handler, though the unique keys of the
                      // first rows were left to the end of the batch.
                      TMidStatementCase{"OnInsertError", kInsertRepeatedNames, false, 91},
                      TMidStatementCase{"BeforeUpdateTrigger", kUpdate, true, 30},
                      TMidStatementCase{"AfterDeleteTrigger", kDelete, true, 30}),
    [](const ::testing::TestParamInfo<TMidStatementCase>& Info) { return std::string(Info.param.Event); });

}  // namespace
}  // namespace orvane::component_tests
