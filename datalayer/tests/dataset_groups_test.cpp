// The dataset groups: one table of cases for each group with its events in
// order, failing items and exceptions inside Open; positions kept by a
// section; the program's query helpers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "datalayer/busy_cursor.h"
#include "datalayer/db_doc.h"
#include "datalayer/db_section.h"
#include "datalayer/identity_schema.h"
#include "datalayer/tests/identity_fixture.h"

namespace vl {
namespace {

// Drives a doc and a section through small tables of cases and compares what an open leaves
// behind. SetUp fills two tables with three rows; a case then builds its datasets with Make, adds
// them to a group and opens it through OpenRecording, which turns the event handlers into one
// string. The fixture owns the datasets and the groups work on plain pointers to them, so a case
// starts by clearing the vector that OpenStates walks. The scroll and cursor counters are fed by
// handlers that capture the fixture. Two more tests cover kept positions and the query helpers.
enum class TKind { kNotes, kGroups, kMissingTable, kQuery, kBrokenQuery };

struct TItemSpec {
  TKind Kind;
  // The defaults describe a plain table that opens with its group, so a case spells out the flags
  // just where it departs from that.
  bool AutoOpen = true;
  bool Prepare = false;
};

// Opens a group and answers its result and its events in order: B
// BeforeOpen, P<index> OnProgress, A AfterOpen.  With Raise, BeforeOpen
// raises, which must pass on.
template <typename TGroup>
std::pair<bool, std::string> OpenRecording(TGroup& Group, bool Raise) {
  std::string events;
  // The blank goes in front of an event unless the string is empty, so a run compares exactly, as
  // in "B P0 P1 A".
  const auto note = [&events](const std::string& Event) { events += (events.empty() ? "" : " ") + Event; };
  Group.BeforeOpen = [&](TGroup&) {
    note("B");
    // Raised after the note, so a refused open still shows "B" in the events.
    if (Raise) throw std::runtime_error("refused");
  };
  Group.OnProgress = [&](TGroup&, int Index) { note("P" + std::to_string(Index)); };
  Group.AfterOpen = [&](TGroup&) { note("A"); };
  // Stays false when Open raises, as no result comes back then; the raising cases therefore list
  // false.
  bool result = false;
  if (Raise) {
    EXPECT_THROW(Group.Open(), std::runtime_error);
  } else {
    result = Group.Open();
  }
  return {result, events};
}

class DataSetGroupsTest : public testing::IdentityTest {
 protected:
  // Leaves both tables on disk and the database closed, so that a case can tell from Connected
  // whether the group itself connected it. The cursor handlers go in last and don't count anything
  // done here.
  void SetUp() override {
    IdentityTest::SetUp();
    Database->Open();
    for (const char* name : {"notes", "groups"}) {
      const auto table = NewTable(name);
      CreateSchemaTable(*table, *FindIdentityTable(name), IdentityTableSettings());
      table->Open();
      for (int i = 1; i <= 3; ++i) {
        table->Append();
        // The text column has another name in each table. The values "row 1" to "row 3" are what
        // the position and query tests look for.
        table->FieldByName(std::string(name) == "notes" ? "subject" : "group_name").SetAsString("row " + std::to_string(i));
        table->Post();
      }
      table->Close();
    }
    Database->Close();
    TBusyCursor::SetHandlers([this] { ++Shown; }, [this] { ++Restored; });
  }
  void TearDown() override {
    // The handlers capture this fixture and are set on the class, so they must go before the
    // fixture does.
    TBusyCursor::SetHandlers(nullptr, nullptr);
    // Frees the datasets before the base fixture takes down what it set up.
    DataSets.clear();
    IdentityTest::TearDown();
  }

  // A dataset of the kind, not bound to a database yet, whose AfterScroll
  // handler counts into Scrolls.
  orvane::TDataSet* Make(TKind Kind) {
    std::unique_ptr<orvane::TDataSet> dataSet;
    if (Kind == TKind::kQuery || Kind == TKind::kBrokenQuery) {
      auto query = std::make_unique<TVlQuery>();
      // The broken query has neither a column list nor a table name, so it fails as soon as it is
      // prepared, even if it is never to be opened.
      query->SetSQL(Kind == TKind::kQuery ? "SELECT * FROM notes WHERE note_id > :low" : "SELECT FROM WHERE");
      if (Kind == TKind::kQuery) query->ParamByName("low").SetAsInteger(0);
      dataSet = std::move(query);
    } else {
      auto table = std::make_unique<TVlTable>();
      // SetUp creates no table of the last name, so opening that dataset fails.
      table->SetTableName(Kind == TKind::kNotes ? "notes" : Kind == TKind::kGroups ? "groups" : "no_such_table");
      dataSet = std::move(table);
    }
    dataSet->AfterScroll = [this](orvane::TDataSet&) { ++Scrolls; };
    DataSets.push_back(std::move(dataSet));
    // The caller gets a borrowed pointer. It stays good while the vector grows, since growth moves
    // the owning pointers and not the datasets, and ends with DataSets.clear().
    return DataSets.back().get();
  }
  // Binds a dataset for a section (the doc binds its own).
  static void Bind(orvane::TDataSet* DataSet) {
    // The session and database names belong to the engine's dataset class, hence the cast. The
    // result is used at once, so the argument must be a dataset of that class, as those from Make
    // are.
    auto* engineDataSet = dynamic_cast<orvane::TORVANEDBDataSet*>(DataSet);
    engineDataSet->SetSessionName("Session");
    engineDataSet->SetDatabaseName("DocDB");
  }
  // Gives one character for a dataset in the order of the Make calls: "o-" means the first is open
  // and the second closed.
  std::string OpenStates() const {
    std::string states;
    for (const auto& dataSet : DataSets) states += dataSet->Active() ? 'o' : '-';
    return states;
  }

  std::vector<std::unique_ptr<orvane::TDataSet>> DataSets;
  int Scrolls = 0;
  int Shown = 0;
  int Restored = 0;
};

TEST_F(DataSetGroupsTest, DocOpensItsItemsInOrder) {
  // Events and States are read together. With a missing table in the middle, notes opens and
  // reports P0, the second item fails without a P1, groups is not reached, AfterOpen still comes,
  // and everything is closed again: "B P0 A" and "---". Without a session name the open fails
  // before BeforeOpen, so the events are empty.
  const struct {
    const char* What;
    std::vector<TItemSpec> Items;
    std::string SessionName;
    bool ThrowBeforeOpen;
    bool Result;
    std::string Events;
    std::string States;
    bool Connected;
  } cases[] = {
      {"two tables", {{TKind::kNotes}, {TKind::kGroups}}, "Session", false, true, "B P0 P1 A", "oo", true},
      {"a prepared query left closed", {{TKind::kNotes}, {TKind::kQuery, false, true}}, "Session", false, true,
       "B P0 P1 A", "o-", true},
      {"a missing table", {{TKind::kNotes}, {TKind::kMissingTable}, {TKind::kGroups}}, "Session", false, false,
       "B P0 A", "---", false},
      {"a query that does not parse", {{TKind::kNotes}, {TKind::kBrokenQuery, false, true}}, "Session", false,
       false, "B P0 A", "--", false},
      {"no session name", {{TKind::kNotes}}, "", false, false, "", "-", false},
      {"BeforeOpen raises", {{TKind::kNotes}}, "Session", true, false, "B", "-", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    DataSets.clear();
    Scrolls = Shown = Restored = 0;
    TDBDoc doc;
    doc.SetDatabase(Database.get());
    doc.SetSessionName(c.SessionName);
    for (const TItemSpec& spec : c.Items) {
      TDBDocItem& item = doc.DataSets().Add();
      // The dataset goes in before the flags because an item judges Prepare by the dataset it
      // holds.
      item.SetDataSet(Make(spec.Kind));
      item.SetAutoOpen(spec.AutoOpen);
      item.SetPrepare(spec.Prepare);
    }
    const auto [result, events] = OpenRecording(doc, c.ThrowBeforeOpen);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(doc.Active(), c.Result);
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(OpenStates(), c.States);
    // A failed item disconnects the database, but an exception from BeforeOpen leaves it
    // connected, which also shows that the doc connects before it calls the handler.
    EXPECT_EQ(Database->Connected(), c.Connected);
    // Holds for the failing and raising cases too: the cursor is shown once and put back once on
    // every path.
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(Restored, 1);
    EXPECT_EQ(Scrolls, 0) << "AfterScroll is detached while the group opens";
    for (const auto& dataSet : DataSets) {
      ASSERT_TRUE(dataSet->AfterScroll) << "and given back";
      // A query with AutoOpen off must still be prepared after a successful open; after a failed
      // one its state is not checked.
      if (auto* query = dynamic_cast<TVlQuery*>(dataSet.get()); query != nullptr && c.Result) {
        EXPECT_TRUE(query->Prepared());
      }
    }
    if (doc.Active()) {
      // The first dataset is on the first of three rows, so Next really moves and the returned
      // handler counts one scroll.
      DataSets.front()->Next();
      EXPECT_EQ(Scrolls, 1);
      doc.Refresh();
      doc.FlushBuffers();
      EXPECT_EQ(Scrolls, 1) << "nor while it refreshes";
      doc.Close();
      EXPECT_EQ(OpenStates(), std::string(c.States.size(), '-'));
      EXPECT_FALSE(Database->Connected());
    }
    // The raising case leaves the database connected; the next case must start from a closed one.
    Database->Close();
  }
}

TEST_F(DataSetGroupsTest, PrepareOnlyForQueries) {
  TDBDoc doc;
  TDBDocItem& item = doc.DataSets().Add();
  EXPECT_EQ(&doc.DataSets().Owner(), &doc);
  // Without a dataset the item takes the flag as given. Assigning a table then drops it, and
  // setting it again on a table has no effect.
  item.SetPrepare(true);
  EXPECT_TRUE(item.Prepare()) << "no dataset yet";
  item.SetDataSet(Make(TKind::kNotes));
  EXPECT_FALSE(item.Prepare());
  item.SetPrepare(true);
  EXPECT_FALSE(item.Prepare());
  item.SetDataSet(Make(TKind::kQuery));
  item.SetPrepare(true);
  EXPECT_TRUE(item.Prepare());
  // Destroys the datasets while the item still points at one; the item must notice and go back to
  // null.
  DataSets.clear();
  EXPECT_EQ(item.DataSet(), nullptr) << "a freed dataset leaves the item";
}

TEST_F(DataSetGroupsTest, SectionOpensItsItemsInOrder) {
  // There is no session or connection column here, because Bind gives the datasets their names
  // beforehand. An item with AutoOpen off still reports its progress, so notes with a closed
  // groups gives "B P0 P1 A" and "o-".
  const struct {
    const char* What;
    std::vector<TItemSpec> Items;
    bool ThrowBeforeOpen;
    bool Result;
    std::string Events;
    std::string States;
  } cases[] = {
      {"two tables", {{TKind::kNotes}, {TKind::kGroups}}, false, true, "B P0 P1 A", "oo"},
      {"the second can't open", {{TKind::kNotes}, {TKind::kMissingTable}, {TKind::kGroups}}, false, false,
       "B P0 A", "---"},
      {"an item not opened", {{TKind::kNotes}, {TKind::kGroups, false}}, false, true, "B P0 P1 A", "o-"},
      {"BeforeOpen raises", {{TKind::kNotes}}, true, false, "B", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    DataSets.clear();
    Shown = Restored = 0;
    TDBSection section;
    for (const TItemSpec& spec : c.Items) {
      TDBSectionItem& item = section.DataSets().Add();
      orvane::TDataSet* dataSet = Make(spec.Kind);
      Bind(dataSet);
      item.SetDataSet(dataSet);
      item.SetAutoOpen(spec.AutoOpen);
    }
    const auto [result, events] = OpenRecording(section, c.ThrowBeforeOpen);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(section.Active(), c.Result);
    EXPECT_EQ(events, c.Events);
    EXPECT_EQ(OpenStates(), c.States);
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(Restored, 1);
    for (int i = 0; i < section.DataSets().Count(); ++i) {
      const TDBSectionItem& item = section.DataSets().Items(i);
      // A successful open leaves a bookmark with the items whose dataset is open; a failed or
      // refused open leaves none.
      EXPECT_EQ(item.SavedBookmark().has_value(), c.Result && item.DataSet()->Active());
    }
    // Called after failed and refused opens as well, where it must find nothing left to close.
    section.Close();
    EXPECT_EQ(OpenStates().find('o') == std::string::npos, true);
  }
}

TEST_F(DataSetGroupsTest, SectionKeepsPositions) {
  TDBSection section;
  orvane::TDataSet* notes = Make(TKind::kNotes);
  orvane::TDataSet* groups = Make(TKind::kGroups);
  for (orvane::TDataSet* dataSet : {notes, groups}) {
    Bind(dataSet);
    section.DataSets().Add().SetDataSet(dataSet);
  }
  ASSERT_TRUE(section.Open());
  // Puts the two datasets on different rows, 2 and 3, so that a bookmark given to the wrong
  // dataset would show.
  notes->Next();
  groups->Last();
  section.SaveBookmarks();
  notes->First();
  groups->First();
  section.RestoreBookmarks();
  EXPECT_EQ(notes->FieldByName("subject").AsString(), "row 2");
  EXPECT_EQ(groups->FieldByName("group_name").AsString(), "row 3");

  // A bookmarked row that was deleted leaves its dataset where it is.
  section.SaveBookmarks();
  // The restore above left groups on row 3, so this deletes the very row that was just bookmarked.
  groups->Delete();
  // Row 1 is where groups must stay when its bookmark leads nowhere, while notes, moved to row 3,
  // must come back to row 2.
  groups->First();
  notes->Last();
  section.RestoreBookmarks();
  EXPECT_EQ(groups->FieldByName("group_name").AsString(), "row 1");
  EXPECT_EQ(notes->FieldByName("subject").AsString(), "row 2");
  EXPECT_FALSE(section.DataSets().Items(0).SavedBookmark().has_value()) << "restoring frees the bookmarks";

  int refreshed = 0;
  section.OnRefresh = [&](TDBSection&) { ++refreshed; };
  section.Refresh();
  EXPECT_EQ(refreshed, 1);
  // Three rows less the deleted one.
  EXPECT_EQ(groups->RecordCount(), 2);
  section.Close();
  EXPECT_FALSE(notes->Active());
}

TEST_F(DataSetGroupsTest, QueriesOfTheProgram) {
  const auto query = OpenQuery("SELECT subject FROM notes ORDER BY subject DESC", "DocDB", "Session");
  ASSERT_TRUE(query->Active());
  EXPECT_EQ(query->FieldByName("subject").AsString(), "row 3");
  // A statement that fails raises; the caller never gets a closed query back.
  EXPECT_THROW(OpenQuery("SELECT nothing FROM nowhere", "DocDB", "Session"), std::exception);

  const auto groups = NewTable("groups");
  groups->Open();
  groups->Append();
  groups->FieldByName("group_name").SetAsString("Rodzina");
  groups->Post();
  EXPECT_EQ(GetLastIdentity("DocDB", "Session"), groups->FieldByName("group_id").AsInteger());
  // SetUp appended three groups, so the engine numbers this one 4.
  EXPECT_EQ(GetLastIdentity("DocDB", "Session"), 4);
}

}  // namespace
}  // namespace vl
