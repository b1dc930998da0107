// Table cursors: many cursors on one shared table, their own field copies and
// record buffers, names, options, header values of closed tables, the index
// chosen at open, and computed fields.
#include "dbengine/tables/table_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/tables/tests/cursor_fixture.h"

namespace orvane::cursor_tests {
namespace {

// Runs table cursors against tables created in a test folder: a test creates a table, opens
// cursors on it through one or more sessions, and checks what they report or leave in their
// buffers. The shared table comes with its first cursor and goes with its last, so the counts of
// cursors and open tables show whether ownership works. Record tests take one path: InitRecord,
// PutField, then GetField or an expression evaluated on the buffer. The field list built here
// (text, integer, memo) is the common table of these tests.
std::vector<TFieldDescriptor> CustomerFields() {
  return LayOut({Field("Nazwa", dtString, 20), Field("Ile", dtInteger), Field("Opis", dtBlob, 0, stMemo)});
}

class TableCursorTest : public CursorTest {};

TEST_F(TableCursorTest, AnyNumberOfCursorsShareOneTableWithTheirOwnBuffers) {
  const auto fields = CustomerFields();
  CreateTable("klienci", fields);
  std::vector<TTableCursor*> cursors;
  for (int i = 0; i < 5; ++i) cursors.push_back(&OpenCursor(DirA, "klienci"));
  TSharedTable* table = cursors[0]->GetTable();
  ASSERT_NE(table, nullptr);
  // Five cursors but one open table: the folder hands the same TSharedTable to each opener and
  // counts its users, so a second table object for the same files would show up in the next check.
  EXPECT_EQ(table->CursorCount(), 5);
  EXPECT_EQ(DirA->OpenTableCount(), 1u);
  for (TTableCursor* cursor : cursors) {
    EXPECT_EQ(cursor->GetTable(), table);
    EXPECT_EQ(cursor->GetFieldCount(), 3);
    EXPECT_EQ(cursor->GetRecordSize(), table->GetDataFile()->GetRecordSize());
    EXPECT_EQ(cursor->GetBlobFieldCount(), 1);
  }
  // Buffers are each cursor's own: a write into one is seen by no other.
  std::memset(cursors[0]->CurrentRecord(), 0x5A, cursors[0]->GetRecordSize());
  // Byte 30 lies behind the 25-byte record header, inside the Nazwa field, so a shared buffer
  // would show 0x5A here instead of 0.
  EXPECT_EQ(cursors[1]->CurrentRecord()[30], 0);
  EXPECT_NE(cursors[0]->CurrentRecord(), cursors[0]->SavedRecord());
  EXPECT_NE(cursors[0]->BuildRecord(), cursors[0]->HashRecord());

  // Field copies with their origins.
  const TCursorFieldDef& name = cursors[2]->GetCursorFieldDef(1);
  EXPECT_EQ(name.Field.Name, "Nazwa");
  // A text of 20 takes 21 bytes, one more than its declared size.
  EXPECT_EQ(name.Field.PhysicalSize, 21);
  EXPECT_EQ(name.OriginText, "klienci.Nazwa");
  EXPECT_EQ(name.OriginFieldNo, 1);
  EXPECT_EQ(name.OriginLocation, DirA->GetLocation());
  // The index descriptors reach every cursor: the default primary index.
  EXPECT_EQ(cursors[3]->CurrentIndex().Number, 0);
  // The default primary index is on the RecordID, a four-byte number, and its key has one byte
  // more: 4 + 1 = 5.
  EXPECT_EQ(cursors[3]->GetKeyLength(), 5);

  // Closing cursors gives the table back only with the last one.
  for (std::size_t i = 0; i + 1 < cursors.size(); ++i) cursors[i]->CloseCursor(false);
  EXPECT_EQ(table->CursorCount(), 1);
  EXPECT_TRUE(table->IsOpen());
  // From here on the test asks the cursor and the folder only: the raw table pointer must not be
  // used once the last cursor has given the table back.
  cursors.back()->CloseCursor(false);
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
  EXPECT_EQ(cursors.back()->GetTable(), nullptr);
  EXPECT_EQ(cursors.back()->GetFieldCount(), 0);
}

// A cursor has one owner, its creator: a folder that goes first closes it
// and lets it go, and the owner still frees it.
TEST_F(TableCursorTest, AFolderThatGoesFirstClosesItsCursorsAndLeavesThemToTheirOwners) {
  CreateTable("klienci", CustomerFields());
  TDataDirectory* folder = nullptr;
  std::unique_ptr<TEngineSession> session = NewSession(&folder);
  // Held by unique_ptr and not made by NewCursor, so that the test itself decides when the cursor
  // is freed relative to its folder.
  auto cursor = std::make_unique<TTableCursor>(folder);
  cursor->SetTableName("klienci");
  cursor->OpenCursor();
  EXPECT_EQ(folder->CursorCount(), 1u);
  // Destroys the session and its folder while the cursor is still open, so the raw folder pointer
  // dangles afterwards. The cursor has to be closed and its link cleared before that, which the
  // next two checks read back.
  session.reset();
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(cursor->GetDirectory(), nullptr);
  // The destructor now runs on a cursor without a folder and must not try to reach one.
  cursor.reset();
  // The table went with the folder: another session opens it exclusively.
  TTableCursor& exclusive = NewCursor(DirA, "klienci");
  // An exclusive open succeeds only when nobody else holds the table, so it would raise if the
  // destroyed session had left the table or its locks behind.
  exclusive.Exclusive = true;
  EXPECT_NO_THROW(exclusive.OpenCursor());
}

TEST_F(TableCursorTest, NamesAreBareAndChangeOnlyWhileClosed) {
  CreateTable("klienci", CustomerFields());
  // A full path goes in, the bare name comes out: both the folder and the .dat extension are
  // stripped.
  TTableCursor& cursor = NewCursor(DirA, Folder + "klienci.dat");
  EXPECT_EQ(cursor.GetTableName(), "klienci");
  EXPECT_EQ(cursor.GetDisplayName(), "klienci");
  cursor.SetDisplayName("/inny/folder/Klienci firmy.dat");
  EXPECT_EQ(cursor.GetDisplayName(), "Klienci firmy");
  // Table names are cut at 60 characters without an error: 70 in, 60 kept.
  TTableCursor& longName = NewCursor(DirA, std::string(70, 'x'));
  EXPECT_EQ(longName.GetTableName(), std::string(60, 'x'));

  cursor.OpenCursor();
  cursor.OpenCursor();  // no effect
  // Still 1 after two calls: a repeated open must not count the cursor twice, or a single close
  // would no longer give the table back.
  EXPECT_EQ(cursor.GetTable()->CursorCount(), 1);
  // Renaming an open cursor raises and keeps the old name, because the name must go on matching
  // the table the cursor holds.
  EXPECT_EQ(CodeOf([&] { cursor.SetTableName("inni"); }), ORVANE_TABLEOPEN);
  EXPECT_EQ(cursor.GetTableName(), "klienci");
  cursor.CloseCursor(false);
  cursor.CloseCursor(false);  // nothing
  cursor.SetTableName("inni");
  EXPECT_EQ(cursor.GetTableName(), "inni");
}

TEST_F(TableCursorTest, FailedOpenLeavesTheCursorClosedAndTheTableReturned) {
  TTableCursor& cursor = NewCursor(DirA, "brak");
  // The open fails after the cursor has been asked to take a table, so both the cursor's state and
  // the folder's count are checked for leftovers.
  EXPECT_EQ(CodeOf([&] { cursor.OpenCursor(); }), ORVANE_OSENOENT);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(DirA->OpenTableCount(), 0u);
}

TEST_F(TableCursorTest, OpenOptionsChooseOrderAndOrigins) {
  CreateTable("klienci", CustomerFields());
  TTableCursor& physical = NewCursor(DirA, "klienci");
  // Set before OpenCursor, since the order of the records is settled at open.
  physical.PhysicalOrder = true;
  physical.OpenCursor();
  EXPECT_TRUE(physical.IsPhysicalOrder());
  // Physical order goes by a bare four-byte number, against 5 bytes for the default primary index.
  EXPECT_EQ(physical.GetKeyLength(), 4);

  TTableCursor& result = NewCursor(DirA, "klienci");
  result.ResultCursor = true;
  result.OpenCursor();
  EXPECT_FALSE(result.IsPhysicalOrder());
  // A result cursor leaves out the origin texts but still numbers its fields, so code that needs a
  // field's position can rely on OriginFieldNo, while OriginText may be empty.
  EXPECT_TRUE(result.GetCursorFieldDef(2).OriginText.empty());
  EXPECT_TRUE(result.GetCursorFieldDef(2).OriginLocation.empty());
  EXPECT_EQ(result.GetCursorFieldDef(2).OriginFieldNo, 2);

  TTableCursor& repair = NewCursor(DirA, "klienci");
  repair.NoIndexSelection = true;
  repair.OpenCursor();
  // With no index selected the number is the marker kNoIndexChosen and not 0, which would mean the
  // primary index.
  EXPECT_EQ(repair.CurrentIndex().Number, kNoIndexChosen);
}

TEST_F(TableCursorTest, FieldMarksFollowTheDefinitions) {
  auto fields = LayOut({Field("Id", dtInteger, 0, stAutoInc), Field("Nazwa", dtString, 10),
                        Field("Kiedy", dtDate)});
  // Each definition sets off one mark: the auto-increment subtype HasAutoInc, Required
  // HasConstraints, and a default text HasDefaults. The plain table below shows that the marks
  // stay off without them.
  fields[1].Required = true;
  fields[2].DefaultValue = "CURRENT_DATE";
  CreateTable("marki", fields);
  TTableCursor& cursor = OpenCursor(DirA, "marki");
  EXPECT_TRUE(cursor.HasAutoInc());
  EXPECT_TRUE(cursor.HasConstraints());
  EXPECT_TRUE(cursor.HasDefaults());
  EXPECT_FALSE(cursor.HasComputedFields());

  CreateTable("zwykla", CustomerFields());
  TTableCursor& plain = OpenCursor(DirA, "zwykla");
  EXPECT_FALSE(plain.HasAutoInc());
  EXPECT_FALSE(plain.HasConstraints());
  EXPECT_FALSE(plain.HasDefaults());
}

TEST_F(TableCursorTest, HeaderValuesOfOpenAndClosedTablesAgree) {
  TTableHeaderSettings settings;
  settings.LocaleID = 1045;
  settings.UserMajorVersion = 3;
  settings.UserMinorVersion = 7;
  settings.LastAutoIncValue = 41;
  settings.BlobBlockSize = 512;
  settings.IndexPageSize = 2048;
  CreateTable("naglowek", CustomerFields(), {}, settings);
  TTableCursor& cursor = NewCursor(DirA, "naglowek");
  // Run twice, on the closed and then on the open cursor, so that the two ways of getting the same
  // values are held to the same numbers.
  const auto check = [&] {
    EXPECT_EQ(cursor.GetLocaleID(), 1045u);
    EXPECT_EQ(cursor.GetUserMajorVersion(), 3);
    EXPECT_EQ(cursor.GetUserMinorVersion(), 7);
    EXPECT_EQ(cursor.GetLastAutoIncValue(), 41);
    EXPECT_EQ(cursor.GetBlobBlockSize(), 512u);
    EXPECT_EQ(cursor.GetIndexPageSize(), 2048u);
    // The data sizes are what is left after the fixed overhead: 512 - 18 = 494 bytes in a BLOB
    // block, 2048 - 13 = 2035 in an index page.
    EXPECT_EQ(cursor.GetBlobBlockDataSize(), 512u - 18u);
    EXPECT_EQ(cursor.GetIndexPageDataSize(), 2048u - 13u);
  };
  check();  // closed: from the header on disk
  // Reading the header values must not leave the cursor open behind the caller's back.
  EXPECT_FALSE(cursor.IsOpen());
  cursor.OpenCursor();
  check();
}

TEST_F(TableCursorTest, ClosedEncryptedTableGivesHeaderValuesOnlyWithItsPassword) {
  TTableHeaderSettings settings;
  settings.Encrypted = true;
  settings.Password = "tajne";
  settings.LastAutoIncValue = 9;
  CreateTable("szyfr", CustomerFields(), {}, settings);  // session A now knows the password
  TTableCursor& known = NewCursor(DirA, "szyfr");
  EXPECT_EQ(known.GetLastAutoIncValue(), 9);
  TTableCursor& stranger = NewCursor(DirB, "szyfr");
  // Session B has neither the password nor a hook yet, so the refusal reaches the caller at once.
  EXPECT_EQ(CodeOf([&] { stranger.GetLastAutoIncValue(); }), ORVANE_NOTSUFFTABLERIGHTS);
  int asked = 0;
  // The hook adds the password and returns true, upon which the engine tries again. One call is
  // enough; a count above 1 would mean that the retry did not see the password just added.
  B->SetPasswordHook([&] {
    ++asked;
    B->AddPassword("tajne");
    return true;
  });
  EXPECT_EQ(stranger.GetLastAutoIncValue(), 9);
  EXPECT_EQ(asked, 1);
}

TEST_F(TableCursorTest, MissingIndexFileOpensWithTheDefaultPrimaryIndexRebuilt) {
  const auto fields = CustomerFields();
  // The table has a primary index of its own on Ile and a secondary one on Nazwa, so the default
  // primary index found after the removal can't be mistaken for either.
  CreateTable("klienci", fields, {MakeIndex(fields, "", {{2}}, true), MakeIndex(fields, "ByName", {{1}}, false)});
  {
    TTableCursor& writer = OpenCursor(DirA, "klienci");
    writer.PhysicalOrder = true;
    for (std::int32_t i = 0; i < 3; ++i) {
      std::uint8_t* record = writer.BuildRecord();
      writer.InitRecord(record);
      writer.PutField(2, record, false, false, &i);
      Append(writer, record);
    }
    // The last cursor lets go of the files before the index file is removed and the table opened
    // afresh.
    writer.CloseCursor(false);
  }
  std::filesystem::remove(Folder + "klienci.idx");
  TTableCursor& cursor = OpenCursor(DirA, "klienci");
  EXPECT_EQ(cursor.CurrentIndex().Number, 0);
  EXPECT_EQ(cursor.CurrentIndex().FieldCount, 1);
  EXPECT_EQ(cursor.CurrentIndex().FieldNumbers[0], kRecordIDFieldNo);
  EXPECT_EQ(cursor.GetKeyLength(), 5);
  // The count covers secondary indexes only: ByName is lost with its file, while the rebuilt
  // primary index isn't counted.
  EXPECT_EQ(cursor.GetTable()->GetIndexFile()->GetIndexCount(), 0);
  // Counts the keys in the root page. A successful ReadRootPage leaves the caller with a page and
  // a read lock on the table, so both are given back here, the page first. A failed read gives -1,
  // which no real count can equal.
  const auto rootKeys = [&](TTableCursor& Reader) {
    TPage* root = nullptr;
    bool restart = false;
    if (!Reader.ReadRootPage(root, restart)) return -1;
    const int count = root->GetKeyCount();
    Reader.ReleasePage(root);
    Reader.ReadUnlockTable();
    return count;
  };
  EXPECT_EQ(rootKeys(cursor), 3);
  // Another cursor of the same open table does not add the keys again.
  TTableCursor& second = OpenCursor(DirA, "klienci");
  // Three records fit in the root, so a second rebuild on the open table would show as 6.
  EXPECT_EQ(rootKeys(second), 3);
}

TEST_F(TableCursorTest, RecordHeaderAccessorsUseTheBufferLayout) {
  std::vector<std::uint8_t> buffer(64, 0);
  TTableCursor::SetRecordStatus(buffer.data(), 1);
  TTableCursor::SetRecordNumber(buffer.data(), 0x01020304);
  // A negative value shows that the sign survives: -2 is 0xFFFFFFFE, so its lowest byte, 0xFE,
  // comes first at offset 5.
  TTableCursor::SetRecordID(buffer.data(), -2);
  TMD5Digest hash{};
  for (int i = 0; i < 16; ++i) hash.Bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  TTableCursor::SetRecordHash(buffer.data(), hash);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 0x04);  // little-endian link word at 1
  EXPECT_EQ(buffer[4], 0x01);
  EXPECT_EQ(buffer[5], 0xFE);  // RecordID at 5
  EXPECT_EQ(buffer[9], 0xA0);  // hash at 9..24
  EXPECT_EQ(buffer[24], 0xAF);
  // The first byte behind the hash stays 0: writing all 16 bytes must not spill into the field
  // area, which starts at 25.
  EXPECT_EQ(buffer[25], 0);
  EXPECT_EQ(TTableCursor::GetRecordNumber(buffer.data()), 0x01020304);
  EXPECT_EQ(TTableCursor::GetRecordID(buffer.data()), -2);
  EXPECT_EQ(std::memcmp(TTableCursor::GetRecordHash(buffer.data()).Bytes, hash.Bytes, 16), 0);
}

// A computed field "Ile + 10" behind the table's record.
TEST_F(TableCursorTest, ComputedFieldsFollowEveryWriteAndCannotBeWrittenDirectly) {
  CreateTable("klienci", CustomerFields());
  TTableCursor& cursor = OpenCursor(DirA, "klienci");
  std::vector<TCursorFieldDef> defs;
  // SetFieldDefs takes the whole list, so the three stored fields are copied first and the
  // computed one is added behind them.
  for (int i = 1; i <= 3; ++i) defs.push_back(cursor.GetCursorFieldDef(i));
  TCursorFieldDef computed;
  computed.Field = Field("Wiecej", dtInteger);
  computed.Field.FieldNo = 4;
  CalcFieldPhysicalSize(computed.Field);
  // Puts the computed value right behind the stored record. The size must be read before
  // SetFieldDefs, which makes the record larger.
  computed.Field.Offset = cursor.GetRecordSize();
  // The tree is built by hand instead of parsed, so types, sizes and the field number, which
  // otherwise come from the parser and the verifier, are filled in here.
  auto column = std::make_unique<TExpToken>();
  column->Kind = ekColumn;
  column->Name = "Ile";
  column->FieldNo = 2;
  column->DataType = dtInteger;
  column->SetDataSize(4);
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = ekConstant;
  constant->DataType = dtInteger;
  // The size is set before the value is copied in, so that Value() has its four bytes.
  constant->SetDataSize(4);
  const std::int32_t ten = 10;
  std::memcpy(constant->Value(), &ten, 4);
  auto sum = std::make_unique<TExpToken>();
  sum->Kind = ekBinary;
  sum->Operator = opAdd;
  sum->DataType = dtInteger;
  sum->SetDataSize(4);
  sum->Left = std::move(column);
  sum->Right = std::move(constant);
  computed.Expression = std::move(sum);
  defs.push_back(std::move(computed));
  cursor.SetFieldDefs(std::move(defs));
  ASSERT_TRUE(cursor.HasComputedFields());
  ASSERT_GT(cursor.GetRecordSize(), cursor.GetTable()->GetDataFile()->GetRecordSize());
  // A put recomputes the computed field: no field takes plain stored bytes,
  // nor is put by its own rules alone.
  EXPECT_EQ(cursor.PlainStoredField(2), nullptr);
  EXPECT_EQ(cursor.DirectlyPutField(2), nullptr);

  std::uint8_t* record = cursor.BuildRecord();
  cursor.InitRecord(record);
  const std::int32_t five = 5;
  // This put to Ile also computes field 4: 5 + 10 = 15, with no separate call.
  cursor.PutField(2, record, false, false, &five);
  bool isNull = true;
  std::int32_t value = 0;
  cursor.GetField(4, record, isNull, &value);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(value, 15);

  const std::int32_t bogus = 99;
  cursor.PutField(4, record, false, false, &bogus);  // computed: ignored
  cursor.GetField(4, record, isNull, &value);
  EXPECT_EQ(value, 15);

  // A null data pointer stores NULL.
  cursor.PutField(2, record, false, false, nullptr);  // NULL + 10 is NULL
  cursor.GetField(4, record, isNull, &value);
  EXPECT_TRUE(isNull);
}

// A filter text bound to the cursor's fields and evaluated on its records.
TEST_F(TableCursorTest, FilterExpressionsBindToTheCursorsFields) {
  CreateTable("klienci", CustomerFields());
  TTableCursor& cursor = OpenCursor(DirA, "klienci");
  cursor.SetDisplayName("Klienci");
  // Parses the filter, binds it, fills one record and evaluates the tree on it. NextToken must
  // come before ParseExpression, to give it a first token, and Verify before evaluation, to tie
  // the column names to the cursor's fields. The holder owns the tree, so it is freed even when
  // Verify raises.
  const auto matches = [&](const char* Filter, const char* Name, const std::int32_t* Count) {
    TExpressionParser& parser = *cursor.GetParser();
    parser.SetText(Filter);
    parser.NextToken();
    TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
    cursor.GetVerifier()->Verify(tree.get(), true, true);
    std::uint8_t* record = cursor.BuildRecord();
    cursor.InitRecord(record);
    cursor.PutField(1, record, false, false, Name);
    cursor.PutField(2, record, false, false, Count);
    // The evaluator knows nothing of cursors: it gets the record, the cursor as context and a
    // callback that fetches a column's value from the two.
    EvaluateExpression(tree.get(), record, &cursor, &TTableCursor::ReadColumnForExpression,
                       cursor.GetLocaleID());
    return StoredValueIsTrue(*tree);
  };
  const std::int32_t five = 5;
  const std::int32_t two = 2;
  // Field names match in any case: ile and NAZWA find Ile and Nazwa.
  EXPECT_TRUE(matches("ile > 3 AND NAZWA = 'Nowak'", "Nowak", &five));
  EXPECT_FALSE(matches("ile > 3 AND NAZWA = 'Nowak'", "Nowak", &two));
  EXPECT_FALSE(matches("ile > 3 AND NAZWA = 'Nowak'", "Kowal", &five));
  EXPECT_TRUE(matches("Ile IS NULL", "Nowak", nullptr));
  try {
    matches("Wiek > 3", "Nowak", &five);
    ADD_FAILURE();
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_INVALIDFILTER);
    // The error carries the display name set above, "Klienci", not the table name "klienci".
    EXPECT_EQ(e.Context().TableName(), "Klienci");
  }
}

TEST_F(TableCursorTest, TextSearchUsesTheTablesTextIndexSettings) {
  CreateTable("klienci", CustomerFields());
  TTableCursor& cursor = OpenCursor(DirA, "klienci");
  const std::string text = "Ala ma kota, a kot ma psa; AND the end";
  const auto search = [&](const std::string& Words) {
    return cursor.TextSearch(1, "Nazwa", static_cast<std::uint32_t>(text.size()), text.c_str(),
                             static_cast<std::uint32_t>(Words.size()), Words.c_str());
  };
  const auto occurs = [&](const std::string& Words) {
    return cursor.TextOccurs(1, "Nazwa", static_cast<std::uint32_t>(text.size()), text.c_str(),
                             static_cast<std::uint32_t>(Words.size()), Words.c_str());
  };
  // Every search word must occur, in any order and any case; a trailing * matches the beginning of
  // a word.
  EXPECT_TRUE(search("kota ala"));
  EXPECT_TRUE(search("KOT*"));
  EXPECT_FALSE(search("pies"));
  EXPECT_FALSE(search("kota pies"));
  EXPECT_TRUE(search("and the"));  // stop words only: nothing is missing
  EXPECT_EQ(occurs("ma"), 2u);
  EXPECT_EQ(occurs("kot*"), 2u);
  // The hits of all words are added up: "ma" 2, "kot" 1 as a whole word, "pies" 0, together 3.
  EXPECT_EQ(occurs("ma kot pies"), 3u);
  // "AND" stands in the text, but stop words are not counted.
  EXPECT_EQ(occurs("and"), 0u);
  // Only the first Length characters of the field count.
  EXPECT_FALSE(cursor.TextSearch(1, "Nazwa", 6, text.c_str(), 4, "kota"));
  // Another word list makes "kota" a stop word.
  TLocaleStringList stop;
  stop.Add("kota");
  cursor.SetTextIndexParams(&stop, cursor.GetTextIndexSpaceChars(), cursor.GetTextIndexIncludeChars());
  // The new list replaces the old one: "kota" now counts 0, and "the", no longer a stop word,
  // counts 1.
  EXPECT_EQ(occurs("kota the"), 1u);
}

}  // namespace
}  // namespace orvane::cursor_tests
