// Filters of the engine datasets: the filter text with its options, the
// record handler, the find operations, record counts of a filtered view, and
// a filter text that fails leaving the filter in force as it was.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

using Names = std::vector<std::string>;

// Tests here share the table "items" with five records, IDs 1 to 5: a1 of kind A, b1 of kind b, a2
// of kind a, b2 of kind B and a3 of kind A. The kinds mix upper and lower case so that exact and
// case-insensitive filters give different lists: "Kind='A'" shows a1 and a3, and a2 as well once
// case is ignored. Names are unique, so a list of them states exactly which records a view shows.
class TableFiltersTest : public ComponentTest {
 protected:
  // The database is opened first, then the table is created in it and filled through a table
  // component. That component is a local and is gone before the test starts.
  void SetUp() override {
    ComponentTest::SetUp();
    Database = NewDatabase("DocDB");
    Database->Open();
    const std::vector<TFieldDescriptor> fields = dataset_tests::LayOut(
        {dataset_tests::Column("ID", dtInteger, 0, stAutoInc), dataset_tests::Column("Kind", dtString, 1),
         dataset_tests::Column("Name", dtString, 20)});
    // The one index is on the first field, ID. It gives the order of the lists in these tests, and
    // a search on Kind or Name has no index to use.
    CreateTable(*Database, "items", fields, {dataset_tests::IndexOn(fields, "", {1}, true)});
    auto table = NewTable();
    table->Open();
    for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
             {"A", "a1"}, {"b", "b1"}, {"a", "a2"}, {"B", "b2"}, {"A", "a3"}}) {
      table->Append();
      table->FieldByName("Kind").SetAsString(kind);
      table->FieldByName("Name").SetAsString(name);
      table->Post();
    }
  }
  // Releases the database before the base class cleans up, the reverse of SetUp.
  void TearDown() override {
    Database.reset();
    ComponentTest::TearDown();
  }

  std::unique_ptr<TORVANETable> NewTable() {
    auto table = std::make_unique<TORVANETable>();
    table->SetDatabaseName("DocDB");
    table->SetTableName("items");
    return table;
  }

  std::unique_ptr<TORVANEDatabase> Database;
};

// Accepts the names beginning with 'a'; for "b2" it raises before deciding.
void AcceptA(TDataSet& DataSet, bool& Accept) {
  // The exception leaves Accept as the caller set it, and the tests expect such a record to be
  // kept. An empty name would be rejected: index 0 of an empty constant string reads as the null
  // character.
  const std::string name = DataSet.FieldByName("Name").AsString();
  if (name == "b2") throw std::runtime_error("handler failed");
  Accept = name[0] == 'a';
}

TEST_F(TableFiltersTest, FilterTextOptionsAndRecordHandler) {
  struct Case {
    const char* What;
    std::string Filter;
    unsigned Options;
    TDataSet::TFilterRecordEvent Handler;
    bool Filtered;
    Names Expected;
  };
  // In the fourth case the text lets b1 and b2 through. The handler then rejects b1 and raises for
  // b2, so b2 alone remains: a record must pass both.
  const std::vector<Case> cases = {
      {"text, exact case", "KIND='A'", 0, nullptr, true, {"a1", "a3"}},
      {"text, any case", "KIND='A'", foCaseInsensitive, nullptr, true, {"a1", "a2", "a3"}},
      {"handler raising keeps the record", "", 0, AcceptA, true, {"a1", "a2", "b2", "a3"}},
      {"text and handler", "Kind='b'", foCaseInsensitive, AcceptA, true, {"b2"}},
      {"not filtered", "KIND='A'", 0, AcceptA, false, {"a1", "b1", "a2", "b2", "a3"}},
  };
  // Each case runs twice, because an open table has to take up each setting at once, while a
  // closed one stores them until Open.
  for (const bool setBeforeOpen : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (setBeforeOpen ? ", set while closed" : ", set while open"));
      auto table = NewTable();
      if (!setBeforeOpen) table->Open();
      table->SetFilter(c.Filter);
      table->SetFilterOptions(c.Options);
      table->SetOnFilterRecord(c.Handler);
      table->SetFiltered(c.Filtered);
      if (setBeforeOpen) table->Open();
      EXPECT_EQ(ValuesOf(*table, "Name"), c.Expected);
      // The count matches the filtered list here, which depends on the engine setting that
      // RecordCountOfAFilteredTable switches.
      EXPECT_EQ(table->RecordCount(), static_cast<int>(c.Expected.size()));
    }
  }
}

TEST_F(TableFiltersTest, ChangingTheFilterOfAFilteredTable) {
  auto table = NewTable();
  table->Open();
  table->SetFilter("Kind='B'");
  table->SetFiltered(true);
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"b2"}));
  // The filter is in force, so the new option works at once: b1 joins b2.
  table->SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"b1", "b2"}));
  table->SetOnFilterRecord([](TDataSet& DataSet, bool& Accept) {
    Accept = DataSet.FieldByName("Name").AsString() != "b1";
  });
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"b2"}));
  table->SetOnFilterRecord(nullptr);
  // Filtered stays true, but with neither text nor handler there is nothing to hold records back,
  // so all five show. A new text then takes effect without another SetFiltered.
  table->SetFilter("");
  EXPECT_EQ(table->RecordCount(), 5);
  table->SetFilter("Name='a2'");
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"a2"}));
  table->SetFiltered(false);
  EXPECT_EQ(table->RecordCount(), 5);
}

TEST_F(TableFiltersTest, FindWithTheFilterOff) {
  auto table = NewTable();
  // The text is stored but SetFiltered is not called, so just the find operations use it.
  table->SetFilter("Kind='b'");
  table->SetFilterOptions(foCaseInsensitive);
  table->Open();
  // Starting from the last record makes sure that FindFirst searches from the beginning and not
  // from the current row.
  table->Last();
  ASSERT_TRUE(table->FindFirst());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "b1");
  EXPECT_TRUE(table->Found());
  // The filter is not in force afterwards: the table still shows every record.
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(table->RecordCount(), 5);
  // A plain Next lands on a2, which the filter would skip, so the find left no filter behind.
  table->Next();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "a2");
  // Going back to b1 gives FindNext a record to pass over: it must skip a2 to reach b2.
  table->Prior();
  ASSERT_TRUE(table->FindNext());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "b2");
  // A search without a result clears Found and leaves the table on the row it had.
  EXPECT_FALSE(table->FindNext());
  EXPECT_FALSE(table->Found());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "b2");
  ASSERT_TRUE(table->FindLast());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "b2");
  ASSERT_TRUE(table->FindPrior());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "b1");
  EXPECT_FALSE(table->FindPrior());
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"a1", "b1", "a2", "b2", "a3"}));

  // The record handler takes part in the find as well.
  table->SetOnFilterRecord([](TDataSet& DataSet, bool& Accept) {
    Accept = DataSet.FieldByName("Name").AsString() != "b1";
  });
  // The text alone would stop at b1. The handler rejects it, so the first match is b2.
  ASSERT_TRUE(table->FindFirst());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "b2");
}

TEST_F(TableFiltersTest, RecordCountOfAFilteredTable) {
  for (const bool filterCounts : {true, false}) {
    SCOPED_TRACE(filterCounts ? "FilterRecordCounts" : "table's total");
    // The setting belongs to the engine, not to the table, and is changed before the table opens.
    Engine->SetFilterRecordCounts(filterCounts);
    auto table = NewTable();
    table->SetFilter("KIND='A'");
    table->SetFilterOptions(foCaseInsensitive);
    table->SetFiltered(true);
    table->Open();
    EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"a1", "a2", "a3"}));
    // With the setting off, the count is the table's total of 5 although three records are shown.
    EXPECT_EQ(table->RecordCount(), filterCounts ? 3 : 5);
    // The table counts as sequenced as long as RecordCount gives the table's total, and stops
    // being so when a filter's own count is returned.
    EXPECT_EQ(table->IsSequenced(), !filterCounts);
    table->SetFiltered(false);
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_TRUE(table->IsSequenced());
  }
}

TEST_F(TableFiltersTest, LocateAndLookupSearchTheRecordsShown) {
  auto table = NewTable();
  table->Open();
  struct Case {
    const char* Fields;
    TVariant Values;
    unsigned Options;
    const char* Expected;  // nullptr: not found
  };
  // Where several records match, the first in ID order wins: the partial key "b" stops at b1,
  // before b2. The exact kind "a" passes over a1, whose kind is "A", and finds a2.
  const std::vector<Case> cases = {
      {"ID", TVariant(4), 0, "b2"},                                   // the primary index
      {"Name", TVariant("a2"), 0, "a2"},                              // no index: a filter
      {"Name", TVariant("A2"), 0, nullptr},
      {"Name", TVariant("A2"), loCaseInsensitive, "a2"},
      {"Name", TVariant("b"), loPartialKey, "b1"},
      {"Kind;Name", TVariant(std::vector<TVariant>{"a", "a2"}), 0, "a2"},
      {"Kind;Name", TVariant(std::vector<TVariant>{"A", "a2"}), 0, nullptr},
      {"Kind", TVariant("a"), 0, "a2"},
  };
  for (const Case& c : cases) {
    // Some cases use the same fields, so the trace adds the position of the case in the list.
    SCOPED_TRACE(::testing::Message() << c.Fields << " " << (&c - cases.data()));
    // Each case starts on a1, so a failed search can be recognised by the table still standing
    // there.
    table->First();
    EXPECT_EQ(table->Locate(c.Fields, c.Values, c.Options), c.Expected != nullptr);
    EXPECT_EQ(table->FieldByName("Name").AsString(), c.Expected != nullptr ? c.Expected : "a1");
  }

  // Lookup answers without moving.
  table->First();
  EXPECT_EQ(table->Lookup("Name", TVariant("b2"), "ID").AsInteger(), 4);
  // A lookup without a match answers with a null value and raises nothing.
  EXPECT_TRUE(table->Lookup("Name", TVariant("x"), "ID").IsNull());
  EXPECT_EQ(table->FieldByName("Name").AsString(), "a1");

  // Only the records the filter shows are found.
  table->SetFilter("Kind='B'");
  table->SetFilterOptions(foCaseInsensitive);
  table->SetFiltered(true);
  EXPECT_FALSE(table->Locate("Name", TVariant("a2"), 0));
  EXPECT_TRUE(table->Locate("Name", TVariant("b2"), 0));
  // The record with ID 1 exists, but the filter hides it from Lookup too.
  EXPECT_TRUE(table->Lookup("ID", TVariant(1), "Name").IsNull());
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"b1", "b2"}));

  // A list must have one value per field, so a list of one is refused for two fields. An empty
  // field list and an unknown field each have a message of their own.
  EXPECT_EQ(MessageOf([&] { table->Locate("Kind;Name", TVariant(std::vector<TVariant>{"a"}), 0); }),
            "Number of key values does not match the key fields");
  EXPECT_EQ(MessageOf([&] { table->Locate("", TVariant("a"), 0); }), "No fields specified for locate");
  EXPECT_EQ(MessageOf([&] { table->Locate("Nowhere", TVariant("a"), 0); }), "Field 'Nowhere' not found");
}

TEST_F(TableFiltersTest, AFilterTextThatFailsChangesNothing) {
  auto table = NewTable();
  table->Open();
  table->SetFilter("Kind='A'");
  table->SetFiltered(true);
  // The three texts fail in different ways: an unfinished comparison, an unknown field, and a
  // field name that is no condition. Each is refused while the old filter is in force, and that
  // filter goes on working.
  EXPECT_EQ(CodeOf([&] { table->SetFilter("Kind ="); }), ORVANE_INVALIDFILTER);
  EXPECT_EQ(CodeOf([&] { table->SetFilter("Nowhere = 1"); }), ORVANE_INVALIDFILTER);
  EXPECT_EQ(CodeOf([&] { table->SetFilter("Name"); }), ORVANE_INVALIDFILTER);
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(table->Filter(), "Kind='A'");
  EXPECT_EQ(table->FilterOptions(), 0u);
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"a1", "a3"}));

  // Set while not filtered, the text is only stored; filtering then fails
  // and leaves the table unfiltered.
  table->SetFiltered(false);
  table->SetFilter("Kind = ");
  EXPECT_EQ(CodeOf([&] { table->SetFiltered(true); }), ORVANE_INVALIDFILTER);
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(table->RecordCount(), 5);
  // The find operations use the stored text as well, so they meet the same error. The table stays
  // unfiltered and complete.
  EXPECT_EQ(CodeOf([&] { table->FindFirst(); }), ORVANE_INVALIDFILTER);
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"a1", "b1", "a2", "b2", "a3"}));
  table->SetFilter("Kind='a'");
  table->SetFiltered(true);
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"a2"}));
}

TEST_F(TableFiltersTest, ViewStateSetAsideClearedAndRestored) {
  auto table = NewTable();
  table->Open();
  table->SetFilter("KIND='A'");
  table->SetFilterOptions(foCaseInsensitive);
  table->SetOnFilterRecord([](TDataSet& DataSet, bool& Accept) {
    Accept = DataSet.FieldByName("Name").AsString() != "a2";
  });
  table->SetFiltered(true);
  // The view is narrowed in three steps: the text leaves a1, a2 and a3, the handler drops a2, and
  // the range from ID 2 with an open end drops a1. Just a3 is left, so a part that is not restored
  // later changes the list.
  table->SetRangeStart();
  table->FieldByName("ID").SetAsInteger(2);
  table->Post();
  table->SetRangeEnd();
  table->Post();
  table->ApplyRange();
  const Names narrowed{"a3"};
  ASSERT_EQ(ValuesOf(*table, "Name"), narrowed);

  // Restoring must work both right after saving and after the view was cleared in between.
  for (const bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "cleared meanwhile" : "kept meanwhile");
    table->SaveViewState();
    EXPECT_FALSE(table->Filtered());
    EXPECT_EQ(table->Filter(), "");
    EXPECT_EQ(table->FilterOptions(), 0u);
    if (clear) {
      EXPECT_TRUE(table->ClearViewState());
      // The handler is checked for absence after ClearViewState, not straight after saving. The
      // full list then shows that the range is gone too.
      EXPECT_FALSE(table->OnFilterRecord());
      EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"a1", "b1", "a2", "b2", "a3"}));
    }
    EXPECT_TRUE(table->RestoreViewState());
    EXPECT_TRUE(table->Filtered());
    EXPECT_EQ(table->Filter(), "KIND='A'");
    EXPECT_EQ(table->FilterOptions(), foCaseInsensitive);
    EXPECT_TRUE(table->OnFilterRecord());
    EXPECT_EQ(ValuesOf(*table, "Name"), narrowed);
  }

  // A filter made while the state was set aside gives way to the saved one.
  table->SaveViewState();
  EXPECT_TRUE(table->ClearViewState());
  table->SetFilter("Kind='B'");
  table->SetFiltered(true);
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"b2"}));
  // The kind B filter is replaced, not combined with the saved one; both together would show no
  // record.
  table->RestoreViewState();
  EXPECT_EQ(ValuesOf(*table, "Name"), narrowed);
  // Restoring uses up the saved state, so a second call answers false and changes nothing.
  EXPECT_FALSE(table->RestoreViewState());  // nothing saved

  // Closing forgets a saved state.
  table->SaveViewState();
  table->Close();
  table->Open();
  EXPECT_FALSE(table->RestoreViewState());
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(table->RecordCount(), 5);
}

}  // namespace
}  // namespace orvane::component_tests
