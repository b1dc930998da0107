// Creating, deleting, renaming, emptying and the upgrade check: the
// definition checks with every code, the preconditions of each operation on
// plain and encrypted tables, replacing a table whole, and tables at the
// limits passing the B-tree checks.
#include "dbengine/tables/table_maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/testing/engine_fixture.h"
#include "dbengine/testing/table_layout.h"

namespace orvane {
namespace {

using testing::CodeOf;
using testing::Field;

// Checks table maintenance from the outside: a test fills in a TTableDefinition, hands it with a
// closed exclusive cursor to the maintenance functions, and then looks at the error code, the
// files in the folder and the table opened anew. The small builders here make valid definitions,
// and single tests spoil one property at a time. CodeOf turns a raised engine error into its
// number, 0 for none, so refusals and successes share the same case tables. Fault hooks make
// chosen writes or renames fail, and the fixture removes them after each test.
TIndexDescriptor KeyOn(std::string Name, std::vector<std::int16_t> Fields, bool Unique = false) {
  TIndexDescriptor index;
  index.Name = std::move(Name);
  index.Unique = Unique;
  // Entries behind the given fields keep their default, which ends the key's field list. A field
  // number behind that end makes the definition invalid.
  for (std::size_t k = 0; k < Fields.size(); ++k) index.FieldNumbers[k] = Fields[k];
  return index;
}

// Numbers the fields by position from 1. It has to be applied again after fields are added,
// because a repeated number is refused.
std::vector<TFieldDescriptor> Numbered(std::vector<TFieldDescriptor> Fields) {
  for (std::size_t i = 0; i < Fields.size(); ++i) Fields[i].FieldNo = static_cast<std::int16_t>(i + 1);
  return Fields;
}

// ID integer, Name text(20), Memo, Price BCD; primary on ID, ByName on Name,
// text index on Name and Memo.
TTableDefinition BaseDefinition() {
  TTableDefinition definition;
  // The smallest page size accepted, which also keeps the longest possible key short enough to
  // test at its limit.
  definition.Header.IndexPageSize = 1024;
  definition.Header.BlobBlockSize = 512;
  definition.Fields = Numbered({Field("ID", dtInteger), Field("Name", dtString, 20),
                                Field("Memo", dtBlob, 0, stMemo), Field("Price", dtBcd)});
  definition.Fields[3].Scale = 2;
  // The first index is the primary one and has no name; those behind it are secondary.
  definition.Indexes = {KeyOn("", {1}), KeyOn("ByName", {2})};
  definition.TextIndex.FieldNumbers[0] = 2;
  definition.TextIndex.FieldNumbers[1] = 3;
  return definition;
}

class TableMaintenanceTest : public testing::EngineTest {
 protected:
  // The hooks capture local variables of a test by reference, so the hook must be gone before
  // anything else touches a file, even when a test has ended early.
  void TearDown() override {
    SetFileFaultHookForTests(nullptr);
    EngineTest::TearDown();
  }

  // Returns a closed cursor, since most operations need one. Used as a temporary, as in
  // DeleteTable(*CursorOn("P")), it lives to the end of that statement and then lets go of the
  // table.
  std::unique_ptr<TEditCursor> CursorOn(const std::string& Name, TDataDirectory* D = nullptr) {
    auto cursor = std::make_unique<TEditCursor>(D != nullptr ? D : Dir);
    cursor->SetTableName(Name);
    cursor->Exclusive = true;
    return cursor;
  }
  void Create(const std::string& Name, TTableDefinition Definition, bool Overwrite = false) {
    CreateTable(*CursorOn(Name), std::move(Definition), Overwrite);
  }
  bool Exists(const std::string& File) const { return std::filesystem::exists(Folder + File); }
  // Opens the table exclusively through a cursor of its own, so callers let go of their own
  // cursors on it first.
  std::int64_t CountRecords(const std::string& Name) {
    auto cursor = CursorOn(Name);
    cursor->OpenCursor();
    return cursor->GetTable()->GetDataFile()->GetRecordCount();
  }
  // Needs an integer as field 1 and a text as field 2; the other fields stay as InitRecord leaves
  // them. The numbers start at 1 on every call, so the tests call it on an empty table.
  void AppendNumbered(TEditCursor& Cursor, std::int32_t Count) {
    std::vector<std::uint8_t> buffer(Cursor.GetRecordSize());
    for (std::int32_t i = 1; i <= Count; ++i) {
      Cursor.InitRecord(buffer.data());
      Cursor.PutField(1, buffer.data(), false, true, &i);
      const std::string name = "n" + std::to_string(i);
      Cursor.PutField(2, buffer.data(), false, true, name.c_str());
      Cursor.AppendRecord(buffer.data());
    }
  }
  void WriteBytes(const std::string& File, const std::string& Bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next open.
    std::ofstream(Folder + File, std::ios::binary | std::ios::trunc) << Bytes;
  }
};

TEST_F(TableMaintenanceTest, EveryDefinitionCheckHasItsCode) {
  struct TCase {
    const char* What;
    std::function<void(TTableDefinition&)> Change;
    std::uint16_t Code;
  };
  // Gives a function that picks field N, counted from 0, out of a definition. The written return
  // type makes it a reference, so that assignments reach the definition and not a copy.
  const auto field = [](int N) { return [N](TTableDefinition& D) -> TFieldDescriptor& { return D.Fields[N]; }; };
  const TCase cases[] = {
      {"the base", [](TTableDefinition&) {}, 0},
      {"page 1020 rounds to 1024", [](TTableDefinition& D) { D.Header.IndexPageSize = 1020; }, 0},
      {"page 1016", [](TTableDefinition& D) { D.Header.IndexPageSize = 1016; }, ORVANE_INDEXLIMIT},
      {"page 16388 rounds to 16392", [](TTableDefinition& D) { D.Header.IndexPageSize = 16388; }, ORVANE_INDEXLIMIT},
      {"block 60 rounds to 64", [](TTableDefinition& D) { D.Header.BlobBlockSize = 60; }, 0},
      {"block 56", [](TTableDefinition& D) { D.Header.BlobBlockSize = 56; }, ORVANE_BLOBLIMIT},
      {"block 65540", [](TTableDefinition& D) { D.Header.BlobBlockSize = 65540; }, ORVANE_BLOBLIMIT},
      {"blank password",
       [](TTableDefinition& D) {
         D.Header.Encrypted = true;
         D.Header.Password = "   ";
       },
       ORVANE_INVALIDPASSWORD},
      {"password of 129",
       [](TTableDefinition& D) {
         D.Header.Encrypted = true;
         D.Header.Password = std::string(129, 'x');
       },
       ORVANE_INVALIDPASSWORD},
      {"password of 128",
       [](TTableDefinition& D) {
         D.Header.Encrypted = true;
         D.Header.Password = std::string(128, 'x');
       },
       0},
      {"unknown locale", [](TTableDefinition& D) { D.Header.LocaleID = 0x7777; }, ORVANE_CANNOTLOADLDDRV},
      {"Polish locale", [](TTableDefinition& D) { D.Header.LocaleID = 1045; }, 0},
      {"no fields",
       [](TTableDefinition& D) {
         // The indexes go too, so that the missing fields are the only thing wrong.
         D.Fields.clear();
         D.Indexes.clear();
         D.TextIndex = {};
       },
       ORVANE_FLDLIMIT},
      {"1025 fields",
       [](TTableDefinition& D) {
         // Four base fields and 1021 more (5 to 1025) make 1025, one above the limit.
         for (int i = 5; i <= 1025; ++i) D.Fields.push_back(Field("F" + std::to_string(i), dtInteger));
         D.Fields = Numbered(D.Fields);
       },
       ORVANE_FLDLIMIT},
      {"31 secondary indexes",
       [](TTableDefinition& D) {
         // ByName and these 30 make 31 secondary indexes; the primary one does not count toward
         // the limit of 30.
         for (int i = 0; i < 30; ++i) D.Indexes.push_back(KeyOn("I" + std::to_string(i), {1}));
       },
       ORVANE_INDEXLIMIT},
      {"name RecordID in any case", [=](TTableDefinition& D) { field(1)(D).Name = "recordid"; }, ORVANE_INVALIDFIELDNAME},
      {"name RecordHash", [=](TTableDefinition& D) { field(1)(D).Name = " RecordHash "; }, ORVANE_INVALIDFIELDNAME},
      {"name starting with a digit", [=](TTableDefinition& D) { field(1)(D).Name = "1st"; }, ORVANE_INVALIDFIELDNAME},
      {"blank name", [=](TTableDefinition& D) { field(1)(D).Name = "  "; }, ORVANE_INVALIDFIELDNAME},
      {"name repeated in another case", [=](TTableDefinition& D) { field(1)(D).Name = "id"; }, ORVANE_INVALIDFIELDNAME},
      {"name with a character above 127", [=](TTableDefinition& D) { field(1)(D).Name = "\xA3\xF3""d\xBF"; }, 0},
      {"name starting with _", [=](TTableDefinition& D) { field(1)(D).Name = "_x"; }, 0},
      {"repeated field number", [=](TTableDefinition& D) { field(1)(D).FieldNo = 1; }, ORVANE_INVALIDFLDTYPE},
      {"type 0", [=](TTableDefinition& D) { field(3)(D).DataType = 0; }, ORVANE_INVALIDFLDTYPE},
      {"type 13", [=](TTableDefinition& D) { field(3)(D).DataType = 13; }, ORVANE_INVALIDFLDTYPE},
      {"type 200", [=](TTableDefinition& D) { field(3)(D).DataType = 200; }, ORVANE_INVALIDFLDTYPE},
      {"text subtype 99", [=](TTableDefinition& D) { field(1)(D).SubType = 99; }, ORVANE_INVALIDFLDTYPE},
      {"auto-increment on a text", [=](TTableDefinition& D) { field(1)(D).SubType = stAutoInc; }, ORVANE_INVALIDFLDTYPE},
      {"auto-increment integer", [=](TTableDefinition& D) { field(0)(D).SubType = stAutoInc; }, 0},
      {"text of size 0", [=](TTableDefinition& D) { field(1)(D).Size = 0; }, ORVANE_INVALIDFLDTYPE},
      {"text of size 512",
       [=](TTableDefinition& D) {
         field(1)(D).Size = 512;
         // Drops ByName: on 1024-byte pages a key on a text of 512 would be too long, and the case
         // would fail for the index instead of passing for the field.
         D.Indexes.resize(1);
       },
       0},
      {"text of size 513", [=](TTableDefinition& D) { field(1)(D).Size = 513; }, ORVANE_INVALIDFLDTYPE},
      {"wide text of 256",
       [=](TTableDefinition& D) {
         field(1)(D).SubType = stWideString;
         field(1)(D).Size = 256;
         // ByName goes here as well, so that only the field's own size limit decides.
         D.Indexes.resize(1);
       },
       0},
      {"wide text of 257",
       [=](TTableDefinition& D) {
         field(1)(D).SubType = stWideString;
         field(1)(D).Size = 257;
       },
       ORVANE_INVALIDFLDTYPE},
      {"integer default 12", [=](TTableDefinition& D) { field(0)(D).DefaultValue = "12"; }, 0},
      {"integer default abc", [=](TTableDefinition& D) { field(0)(D).DefaultValue = "abc"; }, ORVANE_INVALIDVCHKSTRUCT},
      {"integer maximum beyond its range", [=](TTableDefinition& D) { field(0)(D).MaxValue = "99999999999"; },
       ORVANE_INVALIDVCHKSTRUCT},
      {"memo default", [=](TTableDefinition& D) { field(2)(D).DefaultValue = "x"; }, ORVANE_INVALIDVCHKSTRUCT},
      {"compression on an integer", [=](TTableDefinition& D) { field(0)(D).Compression = 5; }, ORVANE_INVALIDFLDTYPE},
      {"memo compression 9", [=](TTableDefinition& D) { field(2)(D).Compression = 9; }, 0},
      {"memo compression 10", [=](TTableDefinition& D) { field(2)(D).Compression = 10; }, ORVANE_INVALIDFLDTYPE},
      {"computed field", [=](TTableDefinition& D) { field(3)(D).Calculated = true; }, ORVANE_INVALIDFLDTYPE},
      {"index name starting with a digit", [](TTableDefinition& D) { D.Indexes[1].Name = "9x"; }, ORVANE_INVALIDINDEXNAME},
      {"blank index name", [](TTableDefinition& D) { D.Indexes[1].Name = " "; }, ORVANE_INVALIDINDEXNAME},
      {"repeated index name",
       [](TTableDefinition& D) { D.Indexes.push_back(KeyOn("BYNAME", {1})); },
       ORVANE_INDEXEXISTS},
      {"index on no field", [](TTableDefinition& D) { D.Indexes[1].FieldNumbers[0] = 9; }, ORVANE_INVALIDIDXDESC},
      {"primary on no field", [](TTableDefinition& D) { D.Indexes[0].FieldNumbers[1] = 9; }, ORVANE_INVALIDIDXDESC},
      {"key field behind the end of the list",
       [](TTableDefinition& D) { D.Indexes[1].FieldNumbers[2] = 1; },
       ORVANE_INVALIDIDXDESC},
      {"index on a memo", [](TTableDefinition& D) { D.Indexes[1].FieldNumbers[0] = 3; }, ORVANE_SEARCHCOLREQD},
      {"index on RecordID and RecordHash",
       [](TTableDefinition& D) { D.Indexes.push_back(KeyOn("Sys", {-1, -2})); },
       0},
      {"key of 337 at 1024-byte pages",
       [=](TTableDefinition& D) {
         // A text key takes the size plus 2 bytes: 335 + 2 = 337, the longest that fits. The index
         // is unique, so no RecordID tail is added to it.
         field(1)(D).Size = 335;
         D.Indexes[1].Unique = true;
       },
       0},
      {"key of 338 at 1024-byte pages",
       [=](TTableDefinition& D) {
         // One character more gives 336 + 2 = 338, which is refused.
         field(1)(D).Size = 336;
         D.Indexes[1].Unique = true;
       },
       ORVANE_INVALIDKEY},
      {"text index on an integer", [](TTableDefinition& D) { D.TextIndex.FieldNumbers[2] = 1; }, ORVANE_SEARCHCOLREQD},
      {"text index on no field", [](TTableDefinition& D) { D.TextIndex.FieldNumbers[0] = 12; }, ORVANE_INVALIDIDXDESC},
  };
  int made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Every case starts from a fresh base definition, so that one case's change cannot reach the
    // next.
    TTableDefinition definition = BaseDefinition();
    c.Change(definition);
    // A name of its own for each case ties files left in the folder to that case, and no case runs
    // into a table made by an earlier one.
    const std::string name = "T" + std::to_string(made++);
    EXPECT_EQ(CodeOf([&] { Create(name, definition); }), c.Code);
    EXPECT_EQ(Exists(name + ".dat"), c.Code == 0);
    // A refused creation must not leave an index file without its data file.
    EXPECT_FALSE(Exists(name + ".idx") && c.Code != 0);
  }
  // Nothing but the tables made is left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".dat") ++files;
    // No swap journal may remain, since one left behind would be taken up when the folder is next
    // recovered.
    EXPECT_NE(ext, ".swj");
  }
  int accepted = 0;
  for (const TCase& c : cases) accepted += c.Code == 0 ? 1 : 0;
  // A work file left by a refused or finished creation would push the number of data files above
  // the number of accepted cases.
  EXPECT_EQ(files, accepted);
}

TEST_F(TableMaintenanceTest, WhatCreationStores) {
  TTableDefinition definition = BaseDefinition();
  definition.Header.IndexPageSize = 1020;
  definition.Header.BlobBlockSize = 60;
  // A negative last value is not kept: the stored one starts at 0.
  definition.Header.LastAutoIncValue = -1;
  definition.Fields[1].Name = "  Name  ";
  definition.Fields[0].Scale = 3;  // kept for BCD only
  definition.Indexes[0] = {};      // no fields: the RecordID index
  Create("Stored", definition);
  auto cursor = CursorOn("Stored");
  cursor->OpenCursor();
  TSharedTable& table = *cursor->GetTable();
  EXPECT_EQ(table.GetIndexPageSize(), 1024u);
  EXPECT_EQ(table.GetBlobBlockSize(), 64u);
  EXPECT_EQ(table.GetDataFile()->GetLastAutoIncValue(), 0);
  // Descriptors by position, from 1.
  EXPECT_EQ(table.GetFieldDescriptor(2)->Name, "Name");
  EXPECT_EQ(table.GetFieldDescriptor(1)->Scale, 0);
  EXPECT_EQ(table.GetFieldDescriptor(4)->Scale, 2);
  // Fields start behind the 25-byte record header, and each takes one byte more than its physical
  // size: the integer 1 + 4 gives 30, the text 1 + 21 gives 52, the memo 1 + 8 gives 61.
  const std::uint16_t offsets[] = {25, 30, 52, 61};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table.GetFieldDescriptor(i + 1)->Offset, offsets[i]) << i;
  const TIndexDescriptor& primary = *table.GetIndexDescriptor(0);
  EXPECT_EQ(primary.KeyLength, 5);
  // Field number -1 stands for the RecordID, and such an index is made unique although the
  // definition did not ask for it.
  EXPECT_EQ(primary.FieldNumbers[0], -1);
  EXPECT_TRUE(primary.Unique);
  EXPECT_EQ(table.GetIndexDescriptor(1)->KeyLength, 22 + 4);  // text(20) key 21 + 1, RecordID tail
  // The text index has the fixed number 31, behind the primary index at 0 and the up to 30
  // secondary ones, however few of those exist.
  EXPECT_EQ(table.GetIndexDescriptor(31)->Name, "Sys Text");
  EXPECT_EQ(table.GetIndexDescriptor(31)->KeyLength, 68);
  EXPECT_EQ(table.GetIndexDescriptor(31)->FieldCount, 2);
  EXPECT_TRUE(Exists("Stored.blb"));
  cursor->CloseCursor(false);

  // A non-unique key of 4106 is stored with its RecordID tail: 4110.
  TTableDefinition longest;
  longest.Header.IndexPageSize = 16384;
  // Seven texts of 512 take 7 * 514 = 3598 key bytes and the last one 506 + 2 = 508, together
  // 4106.
  for (int i = 0; i < 7; ++i) longest.Fields.push_back(Field("S" + std::to_string(i), dtString, 512));
  longest.Fields.push_back(Field("Last", dtString, 506));
  longest.Fields = Numbered(longest.Fields);
  longest.Indexes = {{}, KeyOn("All", {1, 2, 3, 4, 5, 6, 7, 8})};
  Create("Longest", longest);
  auto again = CursorOn("Longest");
  again->OpenCursor();
  EXPECT_EQ(again->GetTable()->GetIndexDescriptor(1)->KeyLength, 4110);
  // Without a BLOB field no BLOB file is made.
  EXPECT_FALSE(Exists("Longest.blb"));
  // One character more makes the key 4107 bytes. The limit applies to the key before its RecordID
  // tail, or 4106 + 4 would have been refused already.
  longest.Fields.back().Size = 507;
  EXPECT_EQ(CodeOf([&] { Create("Longer", longest); }), ORVANE_INVALIDKEY);
}

// Tables at the limits take a few thousand records and pass the B-tree checks.
TEST_F(TableMaintenanceTest, TablesAtTheLimitsHoldRecordsInSoundTrees) {
  struct TCase {
    const char* What;
    TTableDefinition Definition;
  };
  // The first two fields are ID and Name in the three tables here, because AppendNumbered fills
  // fields 1 and 2.
  TTableDefinition wide;
  wide.Fields.push_back(Field("ID", dtInteger));
  wide.Fields.push_back(Field("Name", dtString, 20));
  for (int i = 3; i <= 1024; ++i) wide.Fields.push_back(Field("F" + std::to_string(i), dtInteger));
  wide.Fields = Numbered(wide.Fields);
  wide.Indexes = {KeyOn("", {1})};
  for (int i = 0; i < 30; ++i) {
    // The keys alternate between fields 2 and 3, and every third index is unique. Field 3 is never
    // filled, so the ID in second place is what keeps the keys of those unique indexes apart.
    wide.Indexes.push_back(KeyOn("I" + std::to_string(i), {static_cast<std::int16_t>(2 + i % 2), 1}, i % 3 == 0));
  }
  TTableDefinition longest;
  longest.Header.IndexPageSize = 16384;
  longest.Fields = Numbered({Field("ID", dtInteger), Field("Name", dtString, 20)});
  for (int i = 0; i < 7; ++i) longest.Fields.push_back(Field("S" + std::to_string(i), dtString, 512));
  // The key over fields 2 to 10 again comes to 4106: Name 22, seven texts 3598 and Last 484 + 2 =
  // 486.
  longest.Fields.push_back(Field("Last", dtString, 484));
  longest.Fields = Numbered(longest.Fields);
  longest.Indexes = {KeyOn("", {1}), KeyOn("Longest", {2, 3, 4, 5, 6, 7, 8, 9, 10})};
  // The longest key 1024-byte pages take: 337 bytes.
  TTableDefinition shortPages;
  shortPages.Header.IndexPageSize = 1024;
  // 335 + 2 = 337 key bytes, this time in a non-unique index, which also stores the RecordID tail.
  shortPages.Fields = Numbered({Field("ID", dtInteger), Field("Name", dtString, 20), Field("Long", dtString, 335)});
  shortPages.Indexes = {KeyOn("", {1}), KeyOn("Longest", {3})};
  TCase cases[] = {{"1024 fields, 30 indexes", wide}, {"key of 4106", longest}, {"1024-byte pages", shortPages}};
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Create("Limits", c.Definition);
    auto cursor = CursorOn("Limits");
    cursor->OpenCursor();
    constexpr std::int32_t kRecords = 2500;
    AppendNumbered(*cursor, kRecords);
    TDataFile& data = *cursor->GetTable()->GetDataFile();
    EXPECT_EQ(data.GetRecordCount(), kRecords);
    // GetIndexCount leaves out the primary index, hence the 1; the loop then runs from the primary
    // index at 0 through all the secondary ones.
    const int indexes = 1 + cursor->GetTable()->GetIndexFile()->GetIndexCount();
    for (int i = 0; i < indexes; ++i) {
      // Must come before GetRootPage, which gives the root of the current index. The check is told
      // the number of records, so a tree with lost or doubled keys fails.
      cursor->SetCurrentIndex(i);
      EXPECT_TRUE(TIndexTree(*cursor).VerifyIndexPage(cursor->GetRootPage(), nullptr, kRecords,
                                                      static_cast<std::int32_t>(data.GetUnitCount())))
          << "index " << i;
    }
    // The table has to be closed before it is deleted, and deleted before the next case creates
    // "Limits" again without overwriting.
    cursor->CloseCursor(false);
    DeleteTable(*CursorOn("Limits"));
  }
}

TEST_F(TableMaintenanceTest, PreconditionsOfEachOperation) {
  // The same cases run on a plain and an encrypted table; this session created both, so it knows
  // the password, and the codes do not differ.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TTableDefinition definition = BaseDefinition();
    definition.Header.Encrypted = encrypted;
    definition.Header.Password = encrypted ? "sezam" : "";
    Create("P", definition);
    struct TCase {
      // Prepare brings the closed cursor into the state to be refused, and Run, alone under
      // CodeOf, performs the operation, so an error raised while preparing is not taken for the
      // expected one.
      const char* What;
      std::function<void(TEditCursor&)> Prepare;
      std::function<void(TEditCursor&)> Run;
      std::uint16_t Code;
    };
    const auto open = [](TEditCursor& C) { C.OpenCursor(); };
    const auto shared = [](TEditCursor& C) { C.Exclusive = false; };
    const auto readOnly = [](TEditCursor& C) { C.ReadOnly = true; };
    const auto create = [&](TEditCursor& C) { CreateTable(C, BaseDefinition(), true); };
    const TCase cases[] = {
        {"create shared", shared, create, ORVANE_NEEDEXCLACCESS},
        {"create read-only", readOnly, create, ORVANE_OSEACCES},
        {"delete open", open, [](TEditCursor& C) { DeleteTable(C); }, ORVANE_TABLEOPEN},
        {"rename open", open, [](TEditCursor& C) { RenameTable(C, "Q"); }, ORVANE_TABLEOPEN},
        {"empty shared", shared, [](TEditCursor& C) { EmptyTable(C); }, ORVANE_NEEDEXCLACCESS},
        {"empty read-only", readOnly, [](TEditCursor& C) { EmptyTable(C); }, ORVANE_OSEACCES},
        {"upgrade open", open, [](TEditCursor& C) { UpgradeTable(C); }, ORVANE_TABLEOPEN},
        {"upgrade shared", shared, [](TEditCursor& C) { UpgradeTable(C); }, ORVANE_NEEDEXCLACCESS},
        {"upgrade read-only", readOnly, [](TEditCursor& C) { UpgradeTable(C); }, ORVANE_OSEACCES},
        {"rename onto a table", [&](TEditCursor&) { Create("Taken", BaseDefinition()); },
         [](TEditCursor& C) { RenameTable(C, "Taken"); }, ORVANE_OSEACCES},
        {"create over a table in use", [&](TEditCursor&) {}, [&](TEditCursor&) {
           auto user = CursorOn("P");
           user->Exclusive = false;
           // A shared user is enough to block the overwrite, even within the same session. This
           // case makes its own cursors and ignores the one handed in.
           user->OpenCursor();
           CreateTable(*CursorOn("P"), BaseDefinition(), true);
         }, ORVANE_OSEACCES},
        {"create without overwrite", [](TEditCursor&) {}, [](TEditCursor& C) { CreateTable(C, BaseDefinition(), false); },
         ORVANE_TABLEEXISTS},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.What);
      // A new cursor for each case, so that ReadOnly, a shared mode or an open table does not
      // carry over.
      auto cursor = CursorOn("P");
      c.Prepare(*cursor);
      EXPECT_EQ(CodeOf([&] { c.Run(*cursor); }), c.Code);
      // The cursor must go before CountRecords, whose exclusive open would fail against one left
      // open by the "open" cases.
      cursor.reset();
      // All three files are checked after each refusal, since a half-done operation could have
      // taken only some of them.
      EXPECT_TRUE(Exists("P.dat") && Exists("P.idx") && Exists("P.blb"));
      EXPECT_EQ(CountRecords("P"), 0);
    }
    // Another session without the password: delete, rename and overwrite
    // need it; declining changes nothing.
    TDataDirectory* other = nullptr;
    auto session = NewSession(&other);
    const auto otherCursor = [&] { return CursorOn("P", other); };
    // On the plain table the same three calls succeed, so this one value covers both rounds.
    const std::uint16_t refused = encrypted ? ORVANE_NOTSUFFTABLERIGHTS : 0;
    EXPECT_EQ(CodeOf([&] { CreateTable(*otherCursor(), BaseDefinition(), true); }), refused);
    EXPECT_EQ(CodeOf([&] { RenameTable(*otherCursor(), "R"); }), refused);
    // In the plain round the rename went through, so the table gets its old name back for the
    // delete that follows.
    if (!encrypted) RenameTable(*CursorOn("R"), "P");
    EXPECT_EQ(CodeOf([&] { DeleteTable(*otherCursor()); }), refused);
    // Only the encrypted table has survived the other session's delete.
    EXPECT_EQ(Exists("P.dat"), encrypted);
    session.reset();
    if (encrypted) DeleteTable(*CursorOn("P"));
    EXPECT_FALSE(Exists("P.dat") || Exists("P.idx") || Exists("P.blb"));
    // The rename case made "Taken" without overwriting, so it has to go before the second round
    // creates it again.
    DeleteTable(*CursorOn("Taken"));
  }
}

// Every maintenance operation first commits a running transaction of the
// folder, whether it then succeeds or not.
TEST_F(TableMaintenanceTest, OperationsCommitARunningTransactionFirst) {
  struct TCase {
    const char* What;
    std::function<void()> Run;
  };
  // The order matters, as each case works on what the one before left: "Other" is created, refused
  // because it exists, renamed to "Third", deleted, and refused again because it is gone.
  const TCase cases[] = {
      {"create", [&] { Create("Other", BaseDefinition()); }},
      {"create refused", [&] { Create("Other", BaseDefinition()); }},
      {"rename", [&] { RenameTable(*CursorOn("Other"), "Third"); }},
      {"delete", [&] { DeleteTable(*CursorOn("Third")); }},
      {"delete refused", [&] { DeleteTable(*CursorOn("Third")); }},
      {"upgrade", [&] { UpgradeTable(*CursorOn("C")); }},
      {"empty", [&] { EmptyTable(*CursorOn("C")); }},
  };
  Create("C", BaseDefinition());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    {
      auto writer = CursorOn("C");
      // Opened shared and closed at the end of the block, while the transaction goes on in the
      // folder. The exclusive cursors of the operations can then open the table.
      writer->Exclusive = false;
      writer->OpenCursor();
      Dir->StartTransaction({});
      AppendNumbered(*writer, 1);
    }
    ASSERT_TRUE(Dir->InTransaction);
    // The code is dropped on purpose: refused and successful operations must both end the
    // transaction. CodeOf only keeps the error from ending the test.
    CodeOf(c.Run);
    EXPECT_FALSE(Dir->InTransaction);
    // The record stays: it was committed, not rolled back.
    EXPECT_EQ(CountRecords("C"), c.What == std::string("empty") ? 0 : 1);
    // Leaves "C" empty for the next case, which expects exactly its own single record.
    EmptyTable(*CursorOn("C"));
  }
}

TEST_F(TableMaintenanceTest, OverwriteReplacesAllFilesAtTheEnd) {
  Create("T", BaseDefinition());
  {
    auto cursor = CursorOn("T");
    cursor->OpenCursor();
    AppendNumbered(*cursor, 20);
  }
  // A creation that fails part way leaves the old table whole.
  TTableDefinition plain;
  plain.Fields = Numbered({Field("Only", dtInteger)});
  // Only writes are counted, as the first half of the condition ends the test for other
  // operations. Returning false makes the third write fail, before the new table is complete.
  int writes = 0;
  SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view) {
    return Operation != TFileOperation::Write || ++writes != 3;
  });
  EXPECT_EQ(CodeOf([&] { Create("T", plain, true); }), ORVANE_WRITEERR);
  SetFileFaultHookForTests(nullptr);
  EXPECT_EQ(CountRecords("T"), 20);
  // A rename refused half way through the swap puts everything back.
  int renames = 0;
  SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view) {
    // Three renames go through and the fourth fails, so the swap has moves to undo, unlike the
    // failed write above.
    return Operation != TFileOperation::Rename || ++renames != 4;
  });
  EXPECT_NE(CodeOf([&] { Create("T", plain, true); }), 0);
  SetFileFaultHookForTests(nullptr);
  EXPECT_EQ(CountRecords("T"), 20);
  // Counts everything in the folder, so work files, parked files or a journal left by either
  // failure would raise the number.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder)) ++files;
  EXPECT_EQ(files, 4u);  // the lock file and the table's three

  // The new table has no BLOB field: the old BLOB file goes with the rest.
  Create("T", plain, true);
  EXPECT_FALSE(Exists("T.blb"));
  EXPECT_EQ(CountRecords("T"), 0);
  auto cursor = CursorOn("T");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldCount(), 1);
}

TEST_F(TableMaintenanceTest, EmptyingKeepsDefinitionsAndParameters) {
  TTableDefinition definition = BaseDefinition();
  // Given out of alphabetical order; the list comes back sorted, as the check below expects.
  definition.StopWords = std::vector<std::string>{"oraz", "albo"};
  definition.Header.Description = "Kontakty";
  definition.Header.UserMajorVersion = 7;
  Create("E", definition);
  auto cursor = CursorOn("E");
  cursor->OpenCursor();
  AppendNumbered(*cursor, 30);
  // Unlike deleting or upgrading, emptying works on an open exclusive cursor and leaves it open
  // and usable.
  EmptyTable(*cursor);
  EXPECT_TRUE(cursor->IsOpen());
  std::vector<std::uint8_t> buffer(cursor->GetRecordSize());
  EXPECT_EQ(cursor->GetNextRecord(buffer.data()), ORVANE_EOF);
  AppendNumbered(*cursor, 3);
  // Closing the only cursor gives the shared table back, so the values checked next come from the
  // reopened files and not from memory that outlived the emptying.
  cursor->CloseCursor(false);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetTable()->GetDataFile()->GetRecordCount(), 3);
  EXPECT_EQ(cursor->GetFieldCount(), 4);
  // Only ByName is counted: neither the primary nor the text index is part of this number.
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  EXPECT_EQ(cursor->GetIndexDef(1).Name, "ByName");
  EXPECT_EQ(cursor->GetDescription(), "Kontakty");
  EXPECT_EQ(cursor->GetUserMajorVersion(), 7);
  EXPECT_EQ(cursor->GetTextIndexStopWords().Items(), (std::vector<std::string>{"albo", "oraz"}));
  // Walks the records by ByName. Keys left over from the 30 emptied records would make the walk
  // longer than 3.
  cursor->SetCurrentIndex(1);
  cursor->Resync();
  int seen = 0;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(buffer.data()) == 0) ++seen;
  EXPECT_EQ(seen, 3);
}

TEST_F(TableMaintenanceTest, HeadersOfOtherFilesAndVersions) {
  Create("V", BaseDefinition());
  // Enough for the whole header, as a file of 511 bytes is already too short to be accepted.
  std::string image(1024, '\0');
  {
    std::ifstream in(Folder + "V.dat", std::ios::binary);
    in.read(image.data(), static_cast<std::streamsize>(image.size()));
  }
  struct TCase {
    const char* What;
    std::string Bytes;
    std::uint16_t Code;
    const char* Log;
  };
  const auto withVersion = [&](std::uint8_t Version) {
    std::string bytes = image;
    // The version is the single byte at offset 8; everything else stays as in the good header.
    bytes[8] = static_cast<char>(Version);
    return bytes;
  };
  std::string foreign = image;
  // XOR with a nonzero value is certain to change the byte, whatever it held.
  foreign[12] = static_cast<char>(foreign[12] ^ 0x5A);
  const TCase cases[] = {
      {"current", image, 0, "V is already at the highest table version of 4.00, upgrade aborted"},
      {"version 3", withVersion(3), ORVANE_OLDVERSION, "V is at table version 1.08, upgrade aborted"},
      {"version 0", withVersion(0), ORVANE_OLDVERSION, "V is at table version 1.00, upgrade aborted"},
      {"version 7", withVersion(7), ORVANE_BADSIGNATURE,
       "V is already at a higher table version then the current engine version, upgrade aborted"},
      {"foreign signature", foreign, ORVANE_BADSIGNATURE, nullptr},
      {"511 bytes", image.substr(0, 511), ORVANE_BADSIGNATURE, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes("V.dat", c.Bytes);
    // Asked on a closed cursor, so the header is read from the file just written.
    EXPECT_EQ(CodeOf([&] { CursorOn("V")->GetDescription(); }), c.Code);
    if (c.Code != 0) {
      // Deleting is tried only where the header is refused; on the good header it would remove the
      // table the later cases need.
      EXPECT_EQ(CodeOf([&] { DeleteTable(*CursorOn("V")); }), c.Code);
      EXPECT_TRUE(Exists("V.dat"));
    }
    if (c.Log == nullptr) continue;
    std::vector<std::string> log;
    auto cursor = CursorOn("V");
    cursor->OnLog = [&](std::string_view Line) { log.emplace_back(Line); };
    const std::uint16_t upgrade = CodeOf([&] { UpgradeTable(*cursor); });
    // Only an older version makes the upgrade raise. The current and a newer version are merely
    // logged, though the newer one cannot be opened either.
    EXPECT_EQ(upgrade, c.Code == ORVANE_OLDVERSION ? ORVANE_OLDVERSION : 0);
    // Exactly one line is logged for each try.
    EXPECT_EQ(log, std::vector<std::string>{c.Log});
  }
  EXPECT_EQ(TableVersionText(5), "3.00");
  EXPECT_EQ(TableVersionText(6), "4.00");
  // A number above the highest known version gives an empty text instead of reading past the list.
  EXPECT_EQ(TableVersionText(7), "");
}

}  // namespace
}  // namespace orvane
