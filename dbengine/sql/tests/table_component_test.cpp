// The table component: index selection by name and by field list, a path as
// table name, read-only files, existence and the database it connects only
// for the call, and which definition changes mark the definitions as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Tests here share the table "people" with three rows appended as Zofia, adam and Marek, which get
// the IDs 1, 2 and 3. By name the order is adam, Marek, Zofia, so each position holds another row
// than in ID order, and a list of names tells which index was in use. Test tables reach the
// database by the name "DocDB"; the Database member is for tests that look at connections and
// cursors.
class TableComponentTest : public ComponentTest {
 protected:
  // The database has to exist before the table opens, because the table knows it by name alone.
  // The table is a local, so it is gone before the test body starts and holds no cursor then.
  void SetUp() override {
    ComponentTest::SetUp();
    Database = PeopleDatabase();
    auto table = NewTable();
    table->Open();
    AppendPeople(*table, {"Zofia", "adam", "Marek"});
  }
  // Takes things down in the reverse order of SetUp. The tables of a test are locals of its body,
  // so they are destroyed before the database is released here.
  void TearDown() override {
    Database.reset();
    ComponentTest::TearDown();
  }

  // Gives a closed table that the caller owns. Two calls with one name make two independent
  // datasets over the same files, which tests use to compare views or to hold a second cursor.
  std::unique_ptr<TORVANETable> NewTable(const std::string& Name = "people") {
    auto table = std::make_unique<TORVANETable>();
    table->SetDatabaseName("DocDB");
    table->SetTableName(Name);
    return table;
  }

  std::unique_ptr<TORVANEDatabase> Database;
};

// A dataset opened again on another index has record buffers of another
// size: each row is read, found by its bookmark and edited as on a new one.
TEST_F(TableComponentTest, ATableOpenedAgainOnAnotherIndexReadsFindsAndEditsEveryRow) {
  struct TCase {
    const char* First;
    const char* Second;
  };
  // The empty name selects the primary index. The pairs go from it to ByName, back again, and from
  // ByName to itself, where the buffer size stays the same.
  const TCase cases[] = {{"", "ByName"}, {"ByName", ""}, {"ByName", "ByName"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.First) + " then " + c.Second);
    auto table = NewTable();
    table->SetIndexName(c.First);
    table->Open();
    // Moving to the end puts the record buffers of the first opening to use before the table is
    // closed and opened on the second index.
    table->Last();
    table->Close();
    table->SetIndexName(c.Second);
    table->Open();
    std::vector<TBookmark> marks;
    for (table->First(); !table->Eof(); table->Next()) marks.push_back(table->GetBookmark());
    Names found;
    // The bookmarks are visited from last to first, so the names come out backwards: Zofia, Marek,
    // adam for ByName. The comparison below turns them round again.
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
      table->GotoBookmark(*mark);
      found.push_back(table->FieldByName("Name").AsString());
    }
    table->First();
    table->Edit();
    // City belongs to neither index, so the edited row keeps its place at the front. Rows keep
    // their edits from one case to the next: the first case changes adam, the second Zofia, the
    // third adam again.
    table->FieldByName("City").SetAsString(std::string("Lublin") + c.Second);
    table->Post();
    // A table object with no earlier opening serves as the yardstick. It opens after the Post, so
    // it also shows that the edit reached the table.
    auto fresh = NewTable();
    fresh->SetIndexName(c.Second);
    fresh->Open();
    Names expected = ValuesOf(*fresh, "Name");
    EXPECT_EQ(Names(found.rbegin(), found.rend()), expected);
    EXPECT_EQ(ValuesOf(*table, "City"), ValuesOf(*fresh, "City"));
    EXPECT_EQ(ValuesOf(*fresh, "City").front(), std::string("Lublin") + c.Second);
    // The key fields are the second index's.
    const bool byName = *c.Second != '\0';
    EXPECT_EQ(table->FieldByName("Name").IsIndexField(), byName);
    EXPECT_EQ(table->FieldByName("ID").IsIndexField(), !byName);
    EXPECT_EQ(fresh->FieldByName("Name").IsIndexField(), byName);
    table->Close();
  }
}

TEST_F(TableComponentTest, IndexByNameOrByFieldList) {
  auto table = NewTable();
  // The lower-case "name" matches the field Name, so field names are compared without regard to
  // case.
  table->SetIndexFieldNames("name");
  EXPECT_EQ(table->IndexName(), "");
  table->Open();
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"adam", "Marek", "Zofia"}));
  // On an open table the switch is tried at once. When it fails, the earlier field list stays in
  // force.
  EXPECT_EQ(MessageOf([&] { table->SetIndexFieldNames("City"); }), "No index for fields 'City'");
  EXPECT_EQ(table->IndexFieldNames(), "name");
  // An empty list goes back to the primary index, hence the ID order below.
  table->SetIndexFieldNames("");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"Zofia", "adam", "Marek"}));
  table->SetIndexName("ByName");
  // Name and field list exclude each other: setting an index name clears the field list.
  EXPECT_EQ(table->IndexFieldNames(), "");
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"adam", "Marek", "Zofia"}));
  table->Close();

  // Closed, any text is taken; the next open checks it.
  table->SetIndexFieldNames("City");
  EXPECT_EQ(MessageOf([&] { table->Open(); }), "No index for fields 'City'");
  EXPECT_FALSE(table->Active());
  // The name replaces the field list "City" that the failed open left behind, so this open fails
  // for another reason, the unknown name.
  table->SetIndexName("Nowhere");
  EXPECT_EQ(CodeOf([&] { table->Open(); }), ORVANE_INVALIDINDEXNAME);
  EXPECT_FALSE(table->Active());
  // Both refused openings must give back their cursors; one left over would keep the table in use.
  EXPECT_EQ(Database->DataDirectory()->CursorCount(), 0u);
}

TEST_F(TableComponentTest, APathAsTableNameSetsTheDatabase) {
  auto table = NewTable("");
  EXPECT_EQ(MessageOf([&] { table->Open(); }), "Missing table name");
  // The text is split at the last slash: the part after it becomes the table name, the part up to
  // and including it replaces "DocDB" as the database name.
  table->SetTableName(Folder + "/people");
  EXPECT_EQ(table->TableName(), "people");
  EXPECT_EQ(table->DatabaseName(), Folder + "/");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(MessageOf([&] { table->SetTableName("other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { table->SetExclusive(true); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(table->EngineVersion(), "4.26 Build 3");
}

TEST_F(TableComponentTest, ReadOnlyFilesOpenReadOnly) {
  for (const char* name : {"people.dat", "people.idx", "people.blb"}) {
    // This comes after SetUp has written the rows, which needs write access to the same files.
    fs::permissions(Folder + "/" + name, fs::perms::owner_read | fs::perms::group_read);
  }
  auto table = NewTable();
  // The caller has not asked for read-only. The property turns true through Open, which goes by
  // the state of the files.
  EXPECT_FALSE(table->ReadOnly());
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
  EXPECT_EQ(MessageOf([&] { table->Append(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(TableComponentTest, ExistsConnectsOnlyForTheCall) {
  // Without a kept connection the database can be seen connecting and letting go, so a connection
  // that outlives a call shows up in Connected.
  Database->SetKeepConnection(false);
  ASSERT_FALSE(Database->Connected());
  auto missing = NewTable("brak");
  EXPECT_FALSE(missing->Exists());
  EXPECT_FALSE(Database->Connected());
  // Asking for a missing table must not create its files.
  EXPECT_FALSE(fs::exists(Folder + "/brak.dat"));
  auto people = NewTable();
  EXPECT_TRUE(people->Exists());
  EXPECT_FALSE(Database->Connected());
  // An empty name answers false here, while Open raises "Missing table name" for it.
  EXPECT_FALSE(NewTable("")->Exists());

  // Header values of a closed table come without opening it.
  EXPECT_EQ(people->GetLocaleID(), 1045u);
  // The three appended people took the numbers 1 to 3.
  EXPECT_EQ(people->GetLastAutoIncValue(), 3);
  EXPECT_FALSE(people->GetEncrypted());
  EXPECT_FALSE(Database->Connected());
  people->Open();
  EXPECT_TRUE(people->Exists());
  EXPECT_EQ(people->GetIndexPageSize(), 4096u);
}

TEST_F(TableComponentTest, OnlyTheCallersChangesMarkTheDefinitionsStored) {
  auto table = NewTable();
  // Update fills the lists from the closed table. That counts as reading, not as a change by the
  // caller, so StoreDefs is still false further down.
  table->FieldDefs().Update();
  table->IndexDefs().Update();
  EXPECT_EQ(table->FieldDefs().Count(), 6);
  EXPECT_EQ(table->IndexDefs().Count(), 2);
  // Entry 0 is the primary index, entry 1 is ByName. Its case-insensitive option is what lets a
  // search for "marek" find "Marek" in other tests.
  EXPECT_EQ(table->IndexDefs()[1].Options(), ixUnique | ixCaseInsensitive);
  table->Open();
  table->Close();
  EXPECT_FALSE(table->StoreDefs());
  table->IndexDefs().Add("ByCity", "City", 0);
  EXPECT_TRUE(table->StoreDefs());
}

TEST_F(TableComponentTest, WithoutEngineDefinitionsTheDatasetsOwnMakeTheTable) {
  auto table = NewTable();
  table->Open();
  table->Close();
  // With both lists emptied, CreateTable has to take the layout from what the dataset itself kept
  // from its last opening.
  table->FieldDefs().Clear();
  table->IndexDefs().Clear();
  table->SetTableName("kopia");
  table->CreateTable({.LocaleID = 1045});
  auto copy = NewTable("kopia");
  copy->FieldDefs().Update();
  ASSERT_EQ(copy->FieldDefs().Count(), 6);
  EXPECT_EQ(copy->FieldDefs()[0].DataType(), TFieldType::ftAutoInc);
  EXPECT_EQ(copy->FieldDefs()[1].Name(), "Name");
  EXPECT_EQ(copy->FieldDefs()[1].Size(), 40);
  EXPECT_EQ(copy->FieldDefs()[5].DataType(), TFieldType::ftMemo);
}

TEST_F(TableComponentTest, DeletingNeedsAClosedTable) {
  auto table = NewTable();
  table->Open();
  EXPECT_EQ(MessageOf([&] { table->DeleteTable(); }), "Cannot perform this operation on an open dataset");
  // The second cursor moves the refusal to another level: with the table itself closed, the
  // component no longer objects, and the engine reports the files as in use.
  auto other = NewTable();
  other->Open();
  table->Close();
  EXPECT_EQ(CodeOf([&] { table->DeleteTable(); }), ORVANE_OSEACCES);  // another cursor has it
  EXPECT_TRUE(fs::exists(Folder + "/people.dat"));
  other->Close();
  table->DeleteTable();
  EXPECT_FALSE(table->Exists());
  EXPECT_FALSE(fs::exists(Folder + "/people.idx"));
  EXPECT_FALSE(fs::exists(Folder + "/people.blb"));
  // Deleting a missing table is an error with its own code, whereas Exists just answers false.
  EXPECT_EQ(CodeOf([&] { table->DeleteTable(); }), ORVANE_OSENOENT);
  EXPECT_EQ(Database->DataDirectory()->CursorCount(), 0u);
}

TEST_F(TableComponentTest, FindKeyAndRangesOverTheCurrentIndex) {
  auto table = NewTable();
  table->SetIndexName("ByName");
  table->Open();
  // Counting the scroll events tells a real move from a failed search: the hit raises the count to
  // 1, and the miss leaves both count and row alone.
  int afterScroll = 0;
  table->AfterScroll = [&](TDataSet&) { ++afterScroll; };
  EXPECT_TRUE(table->FindKey({TVariant("marek")}));
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Marek");
  EXPECT_EQ(afterScroll, 1);
  EXPECT_FALSE(table->FindKey({TVariant("Nikt")}));
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Marek");
  EXPECT_EQ(afterScroll, 1);
  // ByName has one field, so a second key value is refused, not ignored.
  EXPECT_EQ(MessageOf([&] { table->FindKey({TVariant("a"), TVariant("b")}); }), "Field index out of range");

  // A range with an open end; applying the same bounds again stays put.
  table->SetRangeStart();
  // During a range edit the fields write to the bound's buffer, and Post ends that edit without
  // touching a record. The end bound is posted with no value, so the range runs from "b" upwards:
  // adam falls out, Marek and Zofia stay.
  table->FieldByName("Name").SetAsString("b");
  table->Post();
  table->SetRangeEnd();
  table->Post();
  table->ApplyRange();
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"Marek", "Zofia"}));
  table->Last();
  table->ApplyRange();
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Zofia");
  EXPECT_EQ(MessageOf([&] { table->SetRangeStart(); table->FieldByName("City").SetAsString("x"); }),
            "Field 'City' is not in the current index");
  // The refused assignment to City leaves the key edit open, and Cancel ends it before the range
  // is lifted.
  table->Cancel();
  table->CancelRange();
  EXPECT_EQ(table->RecordCount(), 3);

  // Switching the index drops the range, and bookmarks take the new index's form.
  table->SetRangeStart();
  // From "n" upwards there is just Zofia.
  table->FieldByName("Name").SetAsString("n");
  table->Post();
  table->ApplyRange();
  EXPECT_EQ(table->RecordCount(), 1);
  table->SetIndexFieldNames("ID");
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_TRUE(table->FindKey({TVariant(2)}));
  EXPECT_EQ(table->FieldByName("Name").AsString(), "adam");
  const TBookmark mark = table->GetBookmark();
  table->First();
  table->GotoBookmark(mark);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "adam");
  // An index name that no index has is refused after the range went.
  table->SetRangeStart();
  // A start of 3 leaves one row. The count of 3 after the refused switch shows that the range is
  // gone although the index did not change.
  table->FieldByName("ID").SetAsInteger(3);
  table->Post();
  table->ApplyRange();
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(CodeOf([&] { table->SetIndexName("Nowhere"); }), ORVANE_INVALIDINDEXNAME);
  EXPECT_EQ(table->RecordCount(), 3);
}

// Each opening of one table object, on one index or another, finds its key
// buffers cleared: a key edit that keeps the buffer shows no value, though
// the opening before left a key and a range start in them.
TEST_F(TableComponentTest, EveryOpeningStartsWithClearedKeyBuffers) {
  struct TOpening {
    const char* Index;
    const char* KeyField;
    TVariant Key;
    const char* Found;
  };
  // The second and fourth openings change the index, the third repeats it, so buffers are checked
  // both with a new key layout and with the old one.
  const TOpening openings[] = {{"", "ID", TVariant(2), "adam"},
                               {"ByName", "Name", TVariant("marek"), "Marek"},
                               {"ByName", "Name", TVariant("zofia"), "Zofia"},
                               {"", "ID", TVariant(3), "Marek"}};
  auto table = NewTable();
  for (const TOpening& opening : openings) {
    SCOPED_TRACE(std::string(opening.Index) + " " + opening.Found);
    table->SetIndexName(opening.Index);
    table->Open();
    for (int buffer : {0, 1}) {
      // The false keeps what the buffer holds. If the edit cleared it, the check for null would
      // pass whatever the opening had left there.
      table->BeginKeyEdit(buffer, false);
      EXPECT_TRUE(table->FieldByName(opening.KeyField).IsNull()) << buffer;
      table->FieldByName(opening.KeyField).SetAsVariant(opening.Key);
      table->Post();
    }
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(table->FieldByName("Name").AsString(), opening.Found);
    table->Close();
  }
}

TEST_F(TableComponentTest, LocateTakesOneValuePerFieldOrASingleValue) {
  auto table = NewTable();
  table->Open();
  // Two values fit neither one field nor three, so both lists below are refused; they do fit
  // "Name;City".
  const TVariant two(std::vector<TVariant>{TVariant("Marek"), TVariant("Opole")});
  for (const char* fields : {"Name", "Name;City;Age"}) {
    SCOPED_TRACE(fields);
    EXPECT_EQ(MessageOf([&] { table->Locate(fields, two, 0); }),
              "Number of key values does not match the key fields");
    EXPECT_EQ(MessageOf([&] { table->Lookup(fields, two, "ID"); }),
              "Number of key values does not match the key fields");
  }
  EXPECT_TRUE(table->Locate("Name;City", two, 0));
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
  EXPECT_FALSE(table->Locate("Name;City", TVariant("Marek"), 0));  // City must be NULL
  // A single value goes to the first field and the others must be NULL. Zofia is found because her
  // Age is NULL, and the option makes up for the lower-case "zofia".
  EXPECT_TRUE(table->Locate("Name;Age", TVariant("zofia"), loCaseInsensitive));
  EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
}

TEST_F(TableComponentTest, DetailFollowsItsMaster) {
  {
    auto notes = NewTable("notes");
    notes->FieldDefs().Add("PersonID", TFieldType::ftInteger);
    notes->FieldDefs().Add("Line", TFieldType::ftInteger);
    notes->FieldDefs().Add("Text", TFieldType::ftString, 20);
    // The primary index begins with PersonID, so the rows of one person lie together and the link
    // can narrow the detail to them.
    notes->IndexDefs().Add("", "PersonID;Line", ixPrimary | ixUnique);
    notes->CreateTable({.LocaleID = 1045});
  }
  auto master = NewTable();
  TDataSource source;
  source.SetDataSet(master.get());
  auto detail = NewTable("notes");
  detail->SetMasterSource(&source);
  // The master's ID is paired with the first field of the detail's index, PersonID.
  detail->SetMasterFields("ID");
  master->Open();
  detail->Open();
  std::vector<TField*> masterFields;
  std::vector<TField*> detailFields;
  detail->GetDetailLinkFields(masterFields, detailFields);
  EXPECT_EQ(masterFields, (std::vector<TField*>{&master->FieldByName("ID")}));
  // The detail side lists the whole index, with Line included, though just one master field is
  // linked.
  EXPECT_EQ(detailFields, (std::vector<TField*>{&detail->FieldByName("PersonID"), &detail->FieldByName("Line")}));
  // The vectors still hold the fields of the call before. A table without a master must empty
  // them.
  master->GetDetailLinkFields(masterFields, detailFields);
  EXPECT_TRUE(masterFields.empty() && detailFields.empty());
  // PersonID is not set here: the new row takes it from the master's current row, as the list of
  // "2", "2" below confirms.
  const auto addLine = [&](int Line) {
    detail->Append();
    detail->FieldByName("Line").SetAsInteger(Line);
    detail->Post();
  };
  addLine(1);  // person 1
  master->Next();
  EXPECT_EQ(detail->RecordCount(), 0);
  addLine(1);
  addLine(2);
  EXPECT_EQ(ValuesOf(*detail, "PersonID"), (Names{"2", "2"}));
  master->First();
  EXPECT_EQ(ValuesOf(*detail, "Line"), (Names{"1"}));
  // Setting the view state aside detaches the master; restoring attaches it.
  detail->SaveViewState();
  EXPECT_EQ(detail->MasterSource(), nullptr);
  EXPECT_EQ(detail->MasterFields(), "");
  EXPECT_EQ(detail->RecordCount(), 3);
  EXPECT_TRUE(detail->RestoreViewState());
  EXPECT_FALSE(detail->RestoreViewState());  // nothing saved: the link stays
  EXPECT_EQ(detail->MasterSource(), &source);
  EXPECT_EQ(detail->MasterFields(), "ID");
  EXPECT_EQ(ValuesOf(*detail, "Line"), (Names{"1"}));
  // Removes the one line of person 1, so the two lines of person 2 are all that is left in the
  // table.
  detail->Delete();
  EXPECT_EQ(detail->RecordCount(), 0);
  master->Next();
  EXPECT_EQ(detail->RecordCount(), 2);

  TDataSource back;
  back.SetDataSet(detail.get());
  // The detail already depends on the master, so a link the other way would close a ring.
  EXPECT_EQ(MessageOf([&] { master->SetMasterSource(&back); }), "Circular data links are not allowed");
  master->Close();  // the range goes with the master
  EXPECT_EQ(detail->RecordCount(), 2);
  master->Open();
  EXPECT_EQ(detail->RecordCount(), 0);  // person 1 again
  detail->Close();
  detail->SetMasterSource(nullptr);
}

}  // namespace
}  // namespace orvane::component_tests
