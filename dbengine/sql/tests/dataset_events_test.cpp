// Dataset operations against the events they fire, in order, with the data
// link notifications, the state and Modified they leave; error handlers
// (retry, abort, fail), handlers that use the dataset again, controls
// disabled.  The dataset is an engine dataset over the people table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/sql/data_link.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/tests/dataset_fixture.h"

namespace orvane::dataset_tests {
namespace {

using TLog = std::vector<std::string>;

// A link that writes every notification into the log.
class TRecordingLink : public TDataLink {
 public:
  // Keeps a reference and not a copy, so link notifications and dataset events share one sequence
  // and a test can clear both at once.
  explicit TRecordingLink(TLog& Log) : Log_(Log) {}

 protected:
  // One notification serves opening and closing alike, so the entry is chosen by what Active()
  // says at that moment.
  void ActiveChanged() override { Log_.push_back(Active() ? "link:active" : "link:inactive"); }
  void CheckBrowseMode() override { Log_.push_back("link:check"); }
  void DataSetChanged() override { Log_.push_back("link:changed"); }
  void DataSetScrolled(int Distance) override { Log_.push_back("link:scrolled " + std::to_string(Distance)); }
  void EditingChanged() override { Log_.push_back(Editing() ? "link:editing" : "link:browsing"); }
  void LayoutChanged() override { Log_.push_back("link:layout"); }
  // A null field means the whole record: starting an edit logs "link:record", while setting one
  // field logs "link:record Name".
  void RecordChanged(TField* Field) override {
    Log_.push_back(Field != nullptr ? "link:record " + Field->FieldName() : "link:record");
  }
  void UpdateData() override { Log_.push_back("link:update"); }

 private:
  TLog& Log_;
};

// Gives each test an open table of four people, placed on Anna, with a data source, a recording
// link and an empty log. Tests count on these positions: Bogdan is second and Dariusz last.
class DataSetEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreatePeople(Folder);
    Data = std::make_unique<TTableDataSet>(Folder.DirA, "people");
    Data->Open();
    for (const char* name : {"Anna", "Bogdan", "Celina", "Dariusz"}) {
      Data->Append();
      Data->FieldByName("Name").SetAsString(name);
      Data->Post();
    }
    Data->First();
    Source.SetDataSet(Data.get());
    Link.SetDataSource(&Source);
    // The handlers go on after the table is filled, so the appends leave no events; clearing the
    // log then removes what attaching the link wrote.
    Hook();
    Log.clear();
  }
  void TearDown() override {
    Link.SetDataSource(nullptr);
    // The dataset must go here and not with the other members. Its handlers write to Log, which is
    // declared after Data and would be destroyed before it.
    Data.reset();
  }

  void Hook() {
    // Builds one handler per event name. The handlers outlive this local, so they take the name by
    // value, as a pointer to a string literal that lasts for the whole program.
    const auto record = [this](const char* Name) {
      return [this, Name](TDataSet&) { Log.push_back(Name); };
    };
    Data->BeforeOpen = record("BeforeOpen");
    Data->AfterOpen = record("AfterOpen");
    Data->BeforeClose = record("BeforeClose");
    Data->AfterClose = record("AfterClose");
    Data->BeforeInsert = record("BeforeInsert");
    Data->AfterInsert = record("AfterInsert");
    Data->BeforeEdit = record("BeforeEdit");
    Data->AfterEdit = record("AfterEdit");
    Data->BeforePost = record("BeforePost");
    Data->AfterPost = record("AfterPost");
    Data->BeforeCancel = record("BeforeCancel");
    Data->AfterCancel = record("AfterCancel");
    Data->BeforeDelete = record("BeforeDelete");
    Data->AfterDelete = record("AfterDelete");
    Data->BeforeScroll = record("BeforeScroll");
    Data->AfterScroll = record("AfterScroll");
    Data->BeforeRefresh = record("BeforeRefresh");
    Data->AfterRefresh = record("AfterRefresh");
    Data->OnNewRecord = record("NewRecord");
    // Marks each time calculated fields are worked out. It shows which moves load a record: a step
    // inside a window that is already filled logs no "calc".
    Data->OnCalcFields = record("calc");
  }

  // Reads whichever row is active, so the result follows Link.SetActiveRecord as well as real
  // moves.
  std::string Name() { return Data->FieldByName("Name").AsString(); }

  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Data;
  TDataSource Source;
  TLog Log;
  TRecordingLink Link{Log};
};

// One row of the table below. Events lists only what Action causes, because the log is cleared
// after Before has run.
struct TEventCase {
  const char* Title;
  std::function<void(TDataSet&)> Before;  // brings the dataset into the starting state
  std::function<void(TDataSet&)> Action;
  TLog Events;
  TDataSetState State;
  bool Modified;
};

// Leaves the record in edit state and modified. A plain Edit() leaves it unmodified, and then
// moving away cancels the edit instead of posting it.
void EditName(TDataSet& D) {
  D.Edit();
  D.FieldByName("Name").SetAsString("Edyta");
}

// Longer sequences are built from shorter ones. Next on a modified record logs its own
// "link:check" and "link:update", then the whole sequence of Post, and only then BeforeScroll and
// the move. BeforeScroll does not promise an AfterScroll: at the last record Next logs the first
// and stops. Cancelling an insert scrolls, since another record becomes current, while cancelling
// an edit does not.
TEST_F(DataSetEventsTest, OperationsFireTheirEventsInOrder) {
  const std::vector<TEventCase> cases = {
      {"Next", nullptr, [](TDataSet& D) { D.Next(); },
       {"link:check", "BeforeScroll", "calc", "link:scrolled 1", "AfterScroll"},
       TDataSetState::dsBrowse, false},
      {"Next at the last record", [](TDataSet& D) { D.Last(); }, [](TDataSet& D) { D.Next(); },
       {"link:check", "BeforeScroll"}, TDataSetState::dsBrowse, false},
      {"Prior", [](TDataSet& D) { D.Last(); }, [](TDataSet& D) { D.Prior(); },
       {"link:check", "BeforeScroll", "calc", "link:scrolled -1", "AfterScroll"},
       TDataSetState::dsBrowse, false},
      {"First", [](TDataSet& D) { D.Next(); }, [](TDataSet& D) { D.First(); },
       {"link:check", "BeforeScroll", "calc", "link:changed", "AfterScroll"},
       TDataSetState::dsBrowse, false},
      {"Edit", nullptr, [](TDataSet& D) { D.Edit(); },
       {"link:check", "BeforeEdit", "calc", "link:editing", "link:record", "AfterEdit"},
       TDataSetState::dsEdit, false},
      {"Set a field while editing", [](TDataSet& D) { D.Edit(); },
       [](TDataSet& D) { D.FieldByName("Name").SetAsString("Edyta"); },
       {"calc", "link:record Name"}, TDataSetState::dsEdit, true},
      {"Post", EditName, [](TDataSet& D) { D.Post(); },
       {"link:update", "link:check", "BeforePost", "link:browsing", "calc", "link:changed", "AfterPost"},
       TDataSetState::dsBrowse, false},
      {"Cancel", EditName, [](TDataSet& D) { D.Cancel(); },
       {"link:check", "BeforeCancel", "link:browsing", "calc", "link:changed", "AfterCancel"},
       TDataSetState::dsBrowse, false},
      {"Next posts a modified record", EditName, [](TDataSet& D) { D.Next(); },
       {"link:check", "link:update", "link:update", "link:check", "BeforePost", "link:browsing",
        "calc", "link:changed", "AfterPost", "BeforeScroll", "calc", "link:scrolled 1", "AfterScroll"},
       TDataSetState::dsBrowse, false},
      {"Next cancels an unmodified record", [](TDataSet& D) { D.Edit(); },
       [](TDataSet& D) { D.Next(); },
       {"link:check", "link:update", "link:check", "BeforeCancel", "link:browsing", "calc",
        "link:changed", "AfterCancel", "BeforeScroll", "calc", "link:scrolled 1", "AfterScroll"},
       TDataSetState::dsBrowse, false},
      {"Insert", nullptr, [](TDataSet& D) { D.Insert(); },
       {"link:check", "BeforeInsert", "BeforeScroll", "link:editing", "NewRecord", "link:changed",
        "AfterInsert", "AfterScroll"},
       TDataSetState::dsInsert, false},
      {"Append", nullptr, [](TDataSet& D) { D.Append(); },
       {"link:check", "BeforeInsert", "BeforeScroll", "link:editing", "NewRecord",
        "link:changed", "AfterInsert", "AfterScroll"},
       TDataSetState::dsInsert, false},
      {"Cancel an insert", [](TDataSet& D) { D.Insert(); }, [](TDataSet& D) { D.Cancel(); },
       {"link:check", "BeforeCancel", "BeforeScroll", "link:browsing", "calc", "link:changed",
        "AfterCancel", "AfterScroll"},
       TDataSetState::dsBrowse, false},
      {"Delete", nullptr, [](TDataSet& D) { D.Delete(); },
       {"link:check", "BeforeDelete", "BeforeScroll", "calc", "link:changed", "AfterDelete",
        "AfterScroll"},
       TDataSetState::dsBrowse, false},
      {"Refresh", nullptr, [](TDataSet& D) { D.Refresh(); },
       {"link:check", "BeforeRefresh", "calc", "link:changed", "AfterRefresh"},
       TDataSetState::dsBrowse, false},
      {"Close", nullptr, [](TDataSet& D) { D.Close(); },
       {"BeforeClose", "link:inactive", "AfterClose"}, TDataSetState::dsInactive, false},
      {"Close while editing cancels first", EditName, [](TDataSet& D) { D.Close(); },
       {"link:check", "BeforeCancel", "link:browsing", "calc", "link:changed", "AfterCancel",
        "BeforeClose", "link:inactive", "AfterClose"},
       TDataSetState::dsInactive, false},
      {"Open", [](TDataSet& D) { D.Close(); }, [](TDataSet& D) { D.Open(); },
       {"BeforeOpen", "calc", "link:active", "AfterOpen", "AfterScroll"},
       TDataSetState::dsBrowse, false},
  };
  for (const TEventCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // Reopening drops any leftover state and returns to the first record, but not to the original
    // data. Posted names stay and the Delete row leaves three records for the rows after it, so
    // the order of rows matters.
    Data->Close();
    Data->Open();
    // A null Before converts to an empty function, which tests false; such a row starts from the
    // first record in browse state.
    if (c.Before) c.Before(*Data);
    Log.clear();
    c.Action(*Data);
    EXPECT_EQ(Log, c.Events);
    EXPECT_EQ(Data->State(), c.State);
    EXPECT_EQ(Data->Modified(), c.Modified);
  }
}

TEST_F(DataSetEventsTest, ControlsDisabledHearOneChangeAtTheEnd) {
  Data->DisableControls();
  // The calls nest: two disables need two enables, so the first EnableControls below must still
  // leave the links silent.
  Data->DisableControls();
  Data->Next();
  Data->Edit();
  Data->FieldByName("Name").SetAsString("Zenon");
  Data->Post();
  Data->EnableControls();
  // Searching backwards from position 0 can match only at the start, so this checks that no entry
  // begins with "link:". The dataset's own events are still logged.
  for (const std::string& entry : Log) EXPECT_EQ(entry.rfind("link:", 0), std::string::npos) << entry;
  Log.clear();
  Data->EnableControls();
  // The move, the edit, the field change and the post all arrive as a single notification.
  EXPECT_EQ(Log, TLog({"link:changed"}));
  EXPECT_FALSE(Data->ControlsDisabled());

  // Closing reaches the links at once, and the state change comes at the end.
  Data->DisableControls();
  Log.clear();
  Data->Close();
  EXPECT_EQ(Log, TLog({"BeforeClose", "link:inactive", "AfterClose"}));
  Data->Open();
  Log.clear();
  // The dataset was closed and opened while controls were disabled, so the links hear of the new
  // active state and not of a plain data change.
  Data->EnableControls();
  EXPECT_EQ(Log, TLog({"link:active"}));
}

TEST_F(DataSetEventsTest, PostErrorHandlerRetriesAbortsOrFails) {
  // A required field left empty is the failure the handler sees.
  Data->FieldByName("City").SetRequired(true);
  int calls = 0;
  std::string seen;
  const auto insertWithoutCity = [&] {
    Data->Insert();
    Data->FieldByName("Name").SetAsString("Ewa");
  };

  // Action is the handler's answer to Post. The handler fills City before asking for a retry,
  // since the same failure would otherwise come back. One call in total shows that the second
  // attempt succeeded.
  Data->OnPostError = [&](TDataSet& D, EDatabaseError& E, TDataAction& Action) {
    ++calls;
    seen = E.Message();
    D.FieldByName("City").SetAsString("Opole");
    Action = TDataAction::daRetry;
  };
  insertWithoutCity();
  Data->Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "Field 'City' must have a value");
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Data->FieldByName("City").AsString(), "Opole");
  EXPECT_EQ(Data->RecordCount(), 5);

  // Abort turns the failure into EAbort, while daFail below lets an EDatabaseError through. Either
  // way the record stays in insert state with its values, so the caller has to correct or cancel
  // it.
  Data->OnPostError = [&](TDataSet&, EDatabaseError&, TDataAction& Action) { Action = TDataAction::daAbort; };
  insertWithoutCity();
  EXPECT_THROW(Data->Post(), EAbort);
  EXPECT_EQ(Data->State(), TDataSetState::dsInsert);
  // The refused record is dropped so that the next insert starts from browse state.
  Data->Cancel();

  Data->OnPostError = [&](TDataSet&, EDatabaseError&, TDataAction& Action) { Action = TDataAction::daFail; };
  insertWithoutCity();
  EXPECT_THROW(Data->Post(), EDatabaseError);
  EXPECT_EQ(Data->State(), TDataSetState::dsInsert);
  Data->Cancel();
  // Only the retried record was added: four from the fixture and one more.
  EXPECT_EQ(Data->RecordCount(), 5);
}

TEST_F(DataSetEventsTest, BeforeDeleteMayDeleteOtherRecordsAndAbort) {
  // The handler deletes the records after the current one itself, returns
  // to it, and stops the delete that was asked for.
  bool inHandler = false;
  Data->BeforeDelete = [&](TDataSet& D) {
    // The Delete calls in the loop fire this same event. The flag lets them through; without it
    // each would start the loop again and end in Abort.
    if (inHandler) return;
    inHandler = true;
    const TBookmark start = D.Bookmark();
    // With four records and Bogdan current, this removes Dariusz and then Celina, stopping at two,
    // so the bookmarked record survives.
    while (D.RecordCount() > 2) {
      D.Last();
      D.Delete();
    }
    D.GotoBookmark(start);
    // The flag is reset before Abort, which throws and lets nothing after it run.
    inHandler = false;
    Abort("RootItem is ReadOnly");
  };
  Data->Next();
  EXPECT_THROW(Data->Delete(), EAbort);
  EXPECT_EQ(Data->RecordCount(), 2);
  EXPECT_EQ(Name(), "Bogdan");
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetEventsTest, LocateScrollsOnlyWhenItFinds) {
  Data->Last();
  Log.clear();
  // The failed search has already checked the links and fired BeforeScroll, but there is no
  // AfterScroll and the current record stays.
  EXPECT_FALSE(Data->Locate("Name", TVariant("Zbigniew"), 0));
  EXPECT_EQ(Log.front(), "link:check");
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "BeforeScroll"), 1);
  EXPECT_EQ(std::count(Log.begin(), Log.end(), "AfterScroll"), 0);
  EXPECT_EQ(Name(), "Dariusz");
  Log.clear();
  // "bog" needs both options to match "Bogdan": one for the capital letter, one for the missing
  // end. The search starts on the last record and finds the second, so it is not limited to the
  // records that follow.
  EXPECT_TRUE(Data->Locate("Name", TVariant("bog"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(Name(), "Bogdan");
  EXPECT_EQ(Log.back(), "AfterScroll");
  EXPECT_FALSE(Data->Bof());
  EXPECT_FALSE(Data->Eof());
}

TEST_F(DataSetEventsTest, WindowOfThreeBuffersScrollsByTheDistanceMoved) {
  // After First the window holds Anna, Bogdan and Celina, with row 0 active.
  Link.SetBufferCount(3);
  Data->First();
  Log.clear();
  // Inside the window the link's view stays; at its edge it moves one row.
  Data->Next();
  Data->Next();
  EXPECT_EQ(Link.ActiveRecord(), 2);
  EXPECT_EQ(Link.RecordCount(), 3);
  // Dariusz lies outside the window, so it shifts by one to Bogdan, Celina and Dariusz. The active
  // row stays 2, and this is the only one of the three moves to log "calc" and a distance of 1.
  Data->Next();
  EXPECT_EQ(Link.ActiveRecord(), 2);
  EXPECT_EQ(Log, TLog({"link:check", "BeforeScroll", "link:scrolled 0", "AfterScroll", "link:check",
                       "BeforeScroll", "link:scrolled 0", "AfterScroll", "link:check", "BeforeScroll",
                       "calc", "link:scrolled 1", "AfterScroll"}));
  // Reading another row of the window changes no current record.
  Log.clear();
  Link.SetActiveRecord(0);
  EXPECT_EQ(Name(), "Bogdan");
  // Puts the active row back on the current record, so that later reads do not come from row 0.
  Link.SetActiveRecord(2);
  EXPECT_EQ(Name(), "Dariusz");
  EXPECT_TRUE(Log.empty());
}

TEST_F(DataSetEventsTest, DataSourceReportsStateAndDataChanges) {
  TLog sourceLog;
  Source.OnStateChange = [&](TDataSource& S) {
    // The state is logged as its enum number: 2 after Edit and 1 after Cancel in the list below.
    sourceLog.push_back("state " + std::to_string(static_cast<int>(S.State())));
  };
  Source.OnDataChange = [&](TDataSource&, TField* F) {
    sourceLog.push_back(F != nullptr ? "data " + F->FieldName() : "data");
  };
  Data->Edit();
  Data->FieldByName("Name").SetAsString("Adam");
  Data->Cancel();
  // Edit gives the first two entries, setting the field gives "data Name", and Cancel gives the
  // last two.
  EXPECT_EQ(sourceLog, TLog({"state 2", "data", "data Name", "state 1", "data"}));

  // Disabling the source makes its links inactive while the dataset itself stays open, so enabling
  // it brings them straight back.
  Source.SetEnabled(false);
  EXPECT_FALSE(Link.Active());
  Source.SetEnabled(true);
  EXPECT_TRUE(Link.Active());
  EXPECT_FALSE(Link.Editing());
  // With AutoEdit on, a link's Edit() may itself put the dataset into edit state.
  Source.SetAutoEdit(true);
  EXPECT_TRUE(Link.Edit());
  EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
  Data->Cancel();
  // Source is a fixture member and outlives sourceLog, which both handlers refer to. They are
  // removed before TearDown changes the dataset again.
  Source.OnStateChange = nullptr;
  Source.OnDataChange = nullptr;
}

}  // namespace
}  // namespace orvane::dataset_tests
