// The table component's maintenance: restructuring a populated table as the
// schema upgrade does, the data-lost decisions, emptying open and closed,
// repair, and the operations that need the table closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/stream.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The settings the program creates its tables with.
TTableCreateSettings ProgramSettings() {
  // The version 3 set here is read back with GetUserMajorVersion after a restructure and after
  // emptying, so a change here must be made in those expectations too.
  return {.LocaleID = 1045, .UserMajorVersion = 3, .IndexPageSize = 4096, .BlobBlockSize = 512, .LastAutoIncValue = -1};
}

class TableMaintenanceTest : public DocDBTest {
 protected:
  // A table of people (ID, Name, City) with a primary index on ID and the
  // rows given, every one in Opole.
  void MakePeople(const std::string& Name, const Names& People) {
    auto table = NewTable(Name);
    table->FieldDefs().Add("ID", TFieldType::ftAutoInc);
    table->FieldDefs().Add("Name", TFieldType::ftString, 20);
    table->FieldDefs().Add("City", TFieldType::ftString, 20);
    table->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    table->CreateTable(ProgramSettings());
    table->Open();
    // IDs follow the order of the list: Zofia, adam, Marek become 1, 2, 3, and later checks look
    // rows up by these numbers. An empty list leaves an empty table.
    AppendPeople(*table, People);
  }
  bool Exists(const std::string& File) const { return fs::exists(Folder + "/" + File); }
};

TEST_F(TableMaintenanceTest, SchemaUpgradeAddsFieldsAndIndexesAndKeepsEveryRow) {
  struct Case {
    bool NoBackup;
    bool Backups;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.NoBackup ? "NoBackup" : "with backups");
    // Each pass has its own table name, so a backup file left by one pass cannot satisfy the check
    // of the other.
    const std::string name = c.NoBackup ? "plain" : "kept";
    MakePeople(name, {"Zofia", "adam", "Marek"});
    auto table = NewTable(name);
    // The stored definitions are read first, so that the additions extend them: ID, Name and City
    // take positions 0 to 2, and Email lands at 3.
    table->FieldDefs().Update();
    table->IndexDefs().Update();
    table->FieldDefs().Add("Email", TFieldType::ftString, 60);
    table->FieldDefs().Add("Phone", TFieldType::ftString, 20);
    table->IndexDefs().Add("ByName", "Name", ixCaseInsensitive);
    std::vector<int> progress;
    table->OnAlterProgress = [&](TDataSet& Sender, int Percent) {
      EXPECT_EQ(&Sender, table.get());
      progress.push_back(Percent);
    };
    // Locale, page size and block size are taken from the table as it stands, so the restructure
    // keeps its layout; the user version comes from the program's settings.
    TTableCreateSettings settings = ProgramSettings();
    settings.LocaleID = table->GetLocaleID();
    settings.IndexPageSize = table->GetIndexPageSize();
    settings.BlobBlockSize = table->GetBlobBlockSize();
    ASSERT_TRUE(table->AlterTable(settings, c.NoBackup));
    // Field numbers count from 1 while the list counts from 0, so the field at position 3 has
    // number 4.
    EXPECT_EQ(table->FieldDefs()[3].FieldNo(), 4);
    EXPECT_EQ(table->FieldDefs()[4].FieldNo(), 5);
    ASSERT_FALSE(progress.empty());
    // Repeated percentages pass, a falling one does not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(Exists(name + ".dbk"), c.Backups);

    auto reread = NewTable(name);
    reread->SetIndexName("ByName");
    reread->Open();
    EXPECT_EQ(reread->FieldCount(), 5);
    // The index ignores case, so adam comes first; a plain byte comparison would put Marek and
    // Zofia before it. The IDs 2, 3, 1 then show that each row kept its own number.
    EXPECT_EQ(ValuesOf(*reread, "Name"), (Names{"adam", "Marek", "Zofia"}));
    EXPECT_EQ(ValuesOf(*reread, "ID"), (Names{"2", "3", "1"}));
    EXPECT_EQ(ValuesOf(*reread, "Email"), (Names{"", "", ""}));
    EXPECT_EQ(reread->GetUserMajorVersion(), 3);
    reread->Append();
    reread->FieldByName("Name").SetAsString("Ewa");
    reread->Post();
    EXPECT_EQ(reread->FieldByName("ID").AsInteger(), 4);  // the auto-increment value was kept
  }
}

// The same impossible index is added under three conditions. Without a handler the key violation
// is raised as an error, a handler that stops makes AlterTable return false, and one that
// continues lets it finish with the conflicting rows dropped. In the first two cases the table
// must keep its three rows and its single index.
TEST_F(TableMaintenanceTest, OnlyTheDataLostHandlerLetsRecordsGo) {
  // A unique index on City cannot take the second and third person of Opole.
  struct Case {
    const char* What;
    bool Handler;
    bool Continue;
    bool Completed;
    std::uint16_t Error;
    int Rows;
  };
  const std::vector<Case> cases = {
      {"no handler", false, false, false, ORVANE_KEYVIOL, 3},
      {"handler stops", true, false, false, 0, 3},
      {"handler goes on", true, true, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The index comes from the distance between c and the start of the vector, giving t0, t1 and
    // t2. This works only while c is a reference into cases, not a copy.
    const std::string name = "t" + std::to_string(&c - cases.data());
    MakePeople(name, {"Zofia", "adam", "Marek"});
    auto table = NewTable(name);
    table->FieldDefs().Update();
    table->IndexDefs().Update();
    table->IndexDefs().Add("ByCity", "City", ixUnique);
    std::vector<TDataLostCause> causes;
    if (c.Handler) {
      table->OnDataLost = [&](TDataSet&, TDataLostCause Cause, const std::string& Context, bool& Continue, bool&) {
        EXPECT_FALSE(Context.empty());
        causes.push_back(Cause);
        Continue = c.Continue;
      };
    }
    // Stays false when AlterTable raises, which is the result the case without a handler expects.
    bool completed = false;
    EXPECT_EQ(CodeOf([&] { completed = table->AlterTable(ProgramSettings(), true); }), c.Error);
    EXPECT_EQ(completed, c.Completed);
    if (c.Handler) {
      ASSERT_FALSE(causes.empty());
      EXPECT_EQ(causes.front(), TDataLostCause::dlKeyViolation);
    }
    auto reread = NewTable(name);
    reread->IndexDefs().Update();
    // Read from the stored table: the primary index alone, or with ByCity once the restructure has
    // completed.
    EXPECT_EQ(reread->IndexDefs().Count(), c.Completed ? 2 : 1);
    reread->Open();
    EXPECT_EQ(reread->RecordCount(), c.Rows);
    // Zofia has the lowest ID and is the first to claim Opole, so her row survives in every case.
    EXPECT_EQ(ValuesOf(*reread, "Name").front(), "Zofia");
  }
}

TEST_F(TableMaintenanceTest, EmptyingNeedsTheTableToItself) {
  MakePeople("people", {"Zofia", "adam", "Marek"});
  auto shared = NewTable("people");
  shared->Open();
  EXPECT_EQ(CodeOf([&] { shared->EmptyTable(); }), ORVANE_NEEDEXCLACCESS);
  EXPECT_EQ(shared->RecordCount(), 3);
  // The shared handle has to let go before another one can open the table exclusively.
  shared->Close();

  auto own = NewTable("people");
  own->SetExclusive(true);
  own->Open();
  // Emptying starts from the last record, to check that the cursor does not stay on a row that is
  // gone.
  own->Last();
  own->EmptyTable();
  EXPECT_TRUE(own->IsEmpty());
  EXPECT_TRUE(own->Eof());
  EXPECT_EQ(own->RecordCount(), 0);
  AppendPeople(*own, {"Ewa"});
  EXPECT_EQ(ValuesOf(*own, "Name"), (Names{"Ewa"}));
  own->Close();

  // Closed, through a cursor of its own; definitions and header stay.
  own->EmptyTable();
  own->Open();
  EXPECT_EQ(own->RecordCount(), 0);
  EXPECT_EQ(own->FieldCount(), 3);
  EXPECT_EQ(own->GetUserMajorVersion(), 3);
}

TEST_F(TableMaintenanceTest, RepairAndRestructuringNeedAClosedTable) {
  MakePeople("people", {"Zofia", "adam", "Marek"});
  auto table = NewTable("people");
  table->Open();
  // The calls run only in the loop below, while the table is open. DeleteTable is among them, so
  // the repair that follows also shows that a refused call left the table in place.
  const std::vector<std::function<void()>> operations = {
      [&] { table->RepairTable(true); },
      [&] { table->AlterTable(ProgramSettings(), true); },
      [&] { table->DeleteTable(); },
      [&] { table->OptimizeTable("", true); },
  };
  for (const auto& operation : operations) {
    EXPECT_EQ(MessageOf(operation), "Cannot perform this operation on an open dataset");
  }
  table->Close();

  std::vector<std::string> log;
  // Starts outside the percentage range, so 100 can only come from the handler.
  int lastPercent = -1;
  table->OnRepairLog = [&](TDataSet&, const std::string& Message) { log.push_back(Message); };
  table->OnRepairProgress = [&](TDataSet&, const std::string&, int Percent) { lastPercent = Percent; };
  EXPECT_TRUE(table->RepairTable(true));
  EXPECT_EQ(lastPercent, 100);
  // FindKey searches the current index, so the one on ID is selected before looking up 3.
  table->SetIndexFieldNames("ID");
  table->Open();
  EXPECT_TRUE(table->FindKey({TVariant(3)}));
  EXPECT_EQ(table->FieldByName("Name").AsString(), "Marek");
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(TableMaintenanceTest, OptimisingRewritesTheRecordsInIndexOrder) {
  MakePeople("people", {"Zofia", "adam", "Marek", "Ewa"});
  {
    // The inner scope releases this handle, because optimising needs the table closed.
    auto table = NewTable("people");
    table->Open();
    ASSERT_TRUE(table->FindKey({TVariant(2)}));
    table->Delete();
  }
  auto table = NewTable("people");
  EXPECT_EQ(CodeOf([&] { table->OptimizeTable("Nowhere", true); }), ORVANE_INVALIDINDEXNAME);
  int lastPercent = -1;
  table->OnOptimizeProgress = [&](TDataSet&, int Percent) { lastPercent = Percent; };
  // The empty name selects the primary index, and false asks for a backup. Four rows less the
  // deleted one give 3.
  EXPECT_EQ(table->OptimizeTable("", false), 3);
  EXPECT_EQ(lastPercent, 100);
  EXPECT_TRUE(Exists("people.dbk"));
  table->Open();
  // The gap at 2 remains: records are rewritten, not renumbered.
  EXPECT_EQ(ValuesOf(*table, "ID"), (Names{"1", "3", "4"}));
  EXPECT_EQ(ValuesOf(*table, "Name"), (Names{"Zofia", "Marek", "Ewa"}));
}

TEST_F(TableMaintenanceTest, StreamsAndTextFilesCarryTheRecords) {
  MakePeople("people", {"Zofia", "adam", "Marek"});
  MakePeople("copy", {});
  MakePeople("text", {});
  auto source = NewTable("people");
  auto copy = NewTable("copy");
  auto text = NewTable("text");

  // A closed source saves; an open, empty table loads and shows the records.
  TMemoryStream stream({1, 2, 3});
  source->SaveToStream(stream);
  EXPECT_GT(stream.Size(), 3);
  copy->Open();
  copy->LoadFromStream(stream);
  EXPECT_EQ(copy->RecordCount(), 3);
  EXPECT_EQ(ValuesOf(*copy, "Name"), (Names{"Zofia", "adam", "Marek"}));
  EXPECT_EQ(ValuesOf(*copy, "City"), (Names{"Opole", "Opole", "Opole"}));

  // A damaged stream is refused and appends nothing.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(stream.Size()));
  // Reading starts at the stream's current position, so it is rewound to copy the whole image
  // before cutting it to 20 bytes.
  stream.SetPosition(0);
  stream.ReadBuffer(image.data(), image.size());
  image.resize(20);
  TMemoryStream damaged(image);
  EXPECT_EQ(CodeOf([&] { copy->LoadFromStream(damaged); }), ORVANE_LOADSTREAMERROR);
  EXPECT_EQ(copy->RecordCount(), 3);

  // Delimited text: the open source exports two columns with a header line;
  // the closed target reads the columns from it.
  source->Open();
  // Moves off the first record, so that finding Marek after the export proves the position was
  // restored.
  source->Last();
  const std::string file = Folder + "/people.txt";
  // The columns are exported in another order than the table's, so the import must match them by
  // the header names.
  EXPECT_EQ(source->ExportTable({.FileName = file, .Headers = true, .Fields = Names{"City", "Name"}}), 3);
  EXPECT_EQ(source->FieldByName("Name").AsString(), "Marek");  // the table stays on its record
  EXPECT_EQ(text->ImportTable({.FileName = file, .Headers = true}), 3);
  // Without a header line, a column the table lacks is skipped.
  EXPECT_EQ(source->ExportTable({.FileName = file, .Fields = Names{"Name", "City"}}), 3);
  // Fields names the file's columns by position, so the City values fall under Nowhere.
  EXPECT_EQ(text->ImportTable({.FileName = file, .Fields = Names{"Name", "Nowhere"}}), 3);
  text->Open();
  EXPECT_EQ(ValuesOf(*text, "Name"), (Names{"Zofia", "adam", "Marek", "Zofia", "adam", "Marek"}));
  // The first three rows come from the import with headers; the last three lack a city because
  // that column was skipped.
  EXPECT_EQ(ValuesOf(*text, "City"), (Names{"Opole", "Opole", "Opole", "", "", ""}));
}

}  // namespace
}  // namespace orvane::component_tests
