// Making tables through the table component: the program's settings, the
// definitions read back after reopening, field renumbering, the primary index
// first, and what is refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

using enum TFieldType;

// The tests fill the field and index definitions of a closed table, call CreateTable, and then
// mostly look at the result through a second table object. That object was given no definitions,
// so what it reports comes from the stored table and not from the lists the first one still holds
// in memory. Refusals are checked on disk instead, through the file names.
class TableCreationTest : public DocDBTest {
 protected:
  // The settings the program creates its tables with.
  static TTableCreateSettings ProgramSettings() {
    // Designated members must keep the order in which the struct declares them. With -1 as the
    // last number the new table reports 0, and its second record gets the ID 2.
    return {.LocaleID = 1045, .UserMajorVersion = 3, .UserMinorVersion = 0, .Encrypted = true,
            .Password = "tajne hasło", .IndexPageSize = 4096, .BlobBlockSize = 512, .LastAutoIncValue = -1};
  }
  // Looks at the folder itself, so the answer does not depend on what the engine believes about
  // the table.
  bool FileExists(const std::string& Name) const { return std::filesystem::exists(Folder + "/" + Name); }
};

TEST_F(TableCreationTest, DefinitionsReadBackAfterReopening) {
  auto table = NewTable("notatki");
  // This is a reference into the table, as is the list of indexes below, so both still hold the
  // requested definitions when the stored ones are compared with them.
  TORVANEFieldDefs& fields = table->FieldDefs();
  fields.Add({.Name = "ID", .DataType = ftAutoInc, .Required = true});
  // The inner quotes belong to the default's text and have to come back with it. The upper-case
  // setting is why "Auto" is read as "AUTO" at the end of the test.
  fields.Add({.Name = "Title", .DataType = ftString, .Size = 80, .Required = true, .DefaultValue = "'bez tytułu'",
              .Description = "Tytuł notatki", .CharCase = TFieldCharCase::fcUpperCase});
  fields.Add({.Name = "Amount", .DataType = ftBCD, .Size = 2, .MinValue = "0", .MaxValue = "1000"});
  fields.Add({.Name = "Created", .DataType = ftDateTime});
  fields.Add({.Name = "Body", .DataType = ftMemo, .Compression = 6});
  fields.Add({.Name = "Key", .DataType = ftGuid, .Size = 38});
  TORVANEIndexDefs& indexes = table->IndexDefs();
  // The primary index has no name here, so an empty name must come back as well.
  indexes.Add("", "ID", ixPrimary | ixUnique);
  indexes.Add("ByTitle", "Title", ixCaseInsensitive, "", icDuplicateByte);
  // Title ascends and Created descends; the last argument names the descending fields.
  indexes.Add("ByTitleDown", "Title;Created", 0, "Created");
  indexes.Add("ByKey", "Key", 0);
  TTableCreateSettings settings = ProgramSettings();
  settings.TextIndexFields = "Title;Body";
  table->CreateTable(settings);
  // Creating a table does not open it.
  EXPECT_FALSE(table->Active());
  EXPECT_TRUE(FileExists("notatki.dat"));

  auto again = NewTable("notatki");
  again->FieldDefs().Update();
  // The counts must agree before the loop runs, because it uses one index for both lists.
  ASSERT_EQ(again->FieldDefs().Count(), fields.Count());
  for (int i = 0; i < fields.Count(); ++i) {
    const TORVANEFieldDef& made = fields[i];
    const TORVANEFieldDef& read = again->FieldDefs()[i];
    SCOPED_TRACE(made.Name());
    EXPECT_EQ(read.Name(), made.Name());
    // Field numbers start at 1, positions in the list at 0.
    EXPECT_EQ(read.FieldNo(), i + 1);
    EXPECT_EQ(read.DataType(), made.DataType());
    EXPECT_EQ(read.Size(), made.Size());
    EXPECT_EQ(read.GetRequired(), made.GetRequired());
    EXPECT_EQ(read.DefaultValue(), made.DefaultValue());
    EXPECT_EQ(read.MinValue(), made.MinValue());
    EXPECT_EQ(read.MaxValue(), made.MaxValue());
    EXPECT_EQ(read.Description(), made.Description());
    EXPECT_EQ(read.CharCase(), made.CharCase());
    EXPECT_EQ(read.Compression(), made.Compression());
  }
  again->IndexDefs().Update();
  ASSERT_EQ(again->IndexDefs().Count(), indexes.Count());
  for (int i = 0; i < indexes.Count(); ++i) {
    const TORVANEIndexDef& made = indexes[i];
    const TORVANEIndexDef& read = again->IndexDefs()[i];
    SCOPED_TRACE(made.DisplayName());
    EXPECT_EQ(read.Name(), made.Name());
    EXPECT_EQ(read.Fields(), made.Fields());
    EXPECT_EQ(read.DescFields(), made.DescFields());
    EXPECT_EQ(read.Options(), made.Options());
    EXPECT_EQ(read.Compression(), made.Compression());
  }
  EXPECT_FALSE(again->StoreDefs());  // read from the table, not set by a caller
  EXPECT_EQ(again->GetTextIndexFields(), "Title;Body");

  // The header values of the closed table.
  EXPECT_EQ(again->GetLocaleID(), 1045u);
  EXPECT_EQ(again->GetUserMajorVersion(), 3);
  EXPECT_EQ(again->GetUserMinorVersion(), 0);
  EXPECT_EQ(again->GetIndexPageSize(), 4096u);
  EXPECT_EQ(again->GetBlobBlockSize(), 512u);
  EXPECT_EQ(again->GetLastAutoIncValue(), 0);
  EXPECT_TRUE(again->GetEncrypted());
  EXPECT_FALSE(again->Active());

  // The table takes records in the order of its indexes.
  again->SetIndexName("ByTitle");
  again->Open();
  // The titles are appended against their alphabetical order. Reading "AUTO" first, with the ID 2
  // of the second append, shows that ByTitle decides the order.
  for (const char* title : {"Zakupy", "Auto"}) {
    again->Append();
    again->FieldByName("Title").SetAsString(title);
    again->Post();
  }
  again->First();
  EXPECT_EQ(again->FieldByName("Title").AsString(), "AUTO");
  EXPECT_EQ(again->FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(again->GetPassword(), "tajne hasło");  // the password it is open with
}

TEST_F(TableCreationTest, FullTextSettingsAreKeptOrDefault) {
  auto defaults = NewTable("domyslne");
  defaults->FieldDefs().Add("Body", ftMemo);
  defaults->CreateTable({.LocaleID = 1045, .TextIndexFields = "Body"});
  // Copied on purpose into values of its own: the getter returns a reference to a list that a
  // later call fills again.
  const std::vector<std::string> defaultWords = defaults->GetTextIndexStopWords();
  EXPECT_FALSE(defaultWords.empty());
  const std::string defaultIncludes = defaults->GetTextIndexIncludeChars();
  EXPECT_FALSE(defaultIncludes.empty());

  auto table = NewTable("teksty");
  table->FieldDefs().Add("Body", ftMemo);
  table->CreateTable({.LocaleID = 1045, .TextIndexFields = "Body",
                      .TextIndexStopWords = std::vector<std::string>{"oraz", "i"},
                      .TextIndexSpaceChars = ";, "});
  const std::vector<std::string>& words = table->GetTextIndexStopWords();
  EXPECT_EQ(words.size(), 2u);
  EXPECT_EQ(&table->GetTextIndexStopWords(), &words);  // the same list, refilled
  // The order given was semicolon, comma, space; they come back sorted by character code, with the
  // space first and the semicolon last.
  EXPECT_EQ(table->GetTextIndexSpaceChars(), " ,;");  // in code order
  EXPECT_EQ(table->GetTextIndexIncludeChars(), defaultIncludes);
  EXPECT_EQ(table->GetTextIndexFields(), "Body");

  auto none = NewTable("bez");
  none->FieldDefs().Add("Body", ftMemo);
  // An empty list that is given means no stop words at all, while leaving the member out, as in
  // the first table, brings the default words.
  none->CreateTable({.LocaleID = 1045, .TextIndexStopWords = std::vector<std::string>{}});
  EXPECT_TRUE(none->GetTextIndexStopWords().empty());
}

TEST_F(TableCreationTest, FieldsAreRenumberedAndThePrimaryIndexGoesFirst) {
  auto table = NewTable("zadania");
  // The numbers 7, 3 and 9 have gaps and are out of order. CreateTable turns them into 1, 2 and 3.
  table->FieldDefs().Insert(7, {.Name = "Code", .DataType = ftInteger});
  table->FieldDefs().Insert(3, {.Name = "Name", .DataType = ftString, .Size = 30});
  table->FieldDefs().Insert(9, {.Name = "Due", .DataType = ftDate});
  table->IndexDefs().Add("ByName", "Name", 0);
  table->IndexDefs().Add("ByDue", "Due;Name", 0);
  // The primary definition is added last and must move to the front. The other two keep their
  // order, ByName before ByDue.
  table->IndexDefs().Add("", "Code", ixPrimary | ixUnique);
  table->CreateTable(ProgramSettings());
  // The renumbering is done in the caller's own lists, not just in the stored table.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(table->FieldDefs()[i].FieldNo(), i + 1);
  const std::vector<std::string> expected = {"", "ByName", "ByDue"};
  ASSERT_EQ(table->IndexDefs().Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(table->IndexDefs()[i].Name(), expected[static_cast<std::size_t>(i)]);

  auto again = NewTable("zadania");
  again->IndexDefs().Update();
  ASSERT_EQ(again->IndexDefs().Count(), 3);
  EXPECT_EQ(again->IndexDefs()[0].Fields(), "Code");
  EXPECT_EQ(again->IndexDefs()[2].Fields(), "Due;Name");
}

TEST_F(TableCreationTest, WithoutAPrimaryDefinitionEveryIndexIsSecondary) {
  auto table = NewTable("wpisy");
  table->FieldDefs().Add("Name", ftString, 30);
  // Being unique does not make an index primary.
  table->IndexDefs().Add("ByName", "Name", ixUnique);
  table->CreateTable(ProgramSettings());
  auto again = NewTable("wpisy");
  again->IndexDefs().Update();
  // One definition gives two indexes, because the engine puts a primary index over RecordID in
  // front of it.
  ASSERT_EQ(again->IndexDefs().Count(), 2);
  EXPECT_EQ(again->IndexDefs()[0].Fields(), "RecordID");
  EXPECT_EQ(again->IndexDefs()[0].Options(), ixPrimary | ixUnique);
  EXPECT_EQ(again->IndexDefs()[1].Name(), "ByName");
}

TEST_F(TableCreationTest, RefusalsWriteNothing) {
  {
    // Each block has its own table and name, so a refusal in one cannot affect the next.
    auto table = NewTable("dwa");
    table->FieldDefs().Add("A", ftInteger);
    table->FieldDefs().Add("B", ftInteger);
    table->IndexDefs().Add("PA", "A", ixPrimary);
    table->IndexDefs().Add("PB", "B", ixPrimary);
    EXPECT_EQ(MessageOf([&] { table->CreateTable(ProgramSettings()); }),
              "Only one primary index allowed per table");
    EXPECT_FALSE(FileExists("dwa.dat"));
  }
  {
    // 31 secondary indexes: with no primary definition the 31st would take
    // the full-text index's place.
    auto table = NewTable("indeksy");
    // The loop goes one past the limit: 30 secondary indexes are accepted, 31 are not.
    for (int i = 1; i <= 31; ++i) {
      const std::string name = "F" + std::to_string(i);
      table->FieldDefs().Add(name, ftInteger);
      table->IndexDefs().Add("By" + name, name, 0);
    }
    EXPECT_EQ(CodeOf([&] { table->CreateTable(ProgramSettings()); }), ORVANE_INDEXLIMIT);
    EXPECT_FALSE(FileExists("indeksy.dat"));
    EXPECT_FALSE(FileExists("indeksy.idx"));
    EXPECT_EQ(table->FieldDefs()[0].FieldNo(), 0);  // refused before anything was numbered
    // Positions start at 0, so 30 is the 31st index. The same object then creates the table, which
    // shows that a refusal leaves its definitions usable.
    table->IndexDefs().Delete(30);
    table->CreateTable(ProgramSettings());  // 30 fit
    EXPECT_TRUE(FileExists("indeksy.dat"));
  }
  {
    auto table = NewTable("szeroka");
    for (int i = 1; i <= 1025; ++i) table->FieldDefs().Add("F" + std::to_string(i), ftSmallint);
    EXPECT_EQ(CodeOf([&] { table->CreateTable(ProgramSettings()); }), ORVANE_FLDLIMIT);
    EXPECT_FALSE(FileExists("szeroka.dat"));
  }
  {
    auto table = NewTable("pusta");
    // The definitions hold no field at all, so the index names one that cannot be found.
    table->IndexDefs().Add("ByX", "X", 0);
    EXPECT_EQ(MessageOf([&] { table->CreateTable(ProgramSettings()); }), "Field 'X' not found");
  }
}

TEST_F(TableCreationTest, AnExistingTableIsRefusedAndKept) {
  auto table = NewTable("stala");
  table->FieldDefs().Add("Name", ftString, 20);
  table->CreateTable(ProgramSettings());
  table->Open();
  table->Append();
  table->FieldByName("Name").SetAsString("zostaje");
  table->Post();
  // The open table is refused by the component with a message. Once it is closed, the files that
  // already exist are the reason, reported as an engine code.
  EXPECT_EQ(MessageOf([&] { table->CreateTable(ProgramSettings()); }),
            "Cannot perform this operation on an open dataset");
  table->Close();
  EXPECT_EQ(CodeOf([&] { table->CreateTable(ProgramSettings()); }), ORVANE_TABLEEXISTS);
  table->Open();
  // The record appended earlier is still there, so the refused calls did not write over the table.
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(table->FieldByName("Name").AsString(), "zostaje");
}

}  // namespace
}  // namespace orvane::component_tests
