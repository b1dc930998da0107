// Field look-ups, header values and flushing of the editing cursor.
#include <fstream>

#include "dbengine/core/data_file_format.h"
#include "dbengine/tables/tests/edit_fixture.h"

namespace orvane::edit_tests {
namespace {

// Changes one table through its cursor and compares what the cursor reports, what its data file
// object holds and what the files under Folder contain. MakeTable gives each test a table of its
// own. Header and descriptor changes stay in memory until a forced flush, so the tests flush and
// then read the file or reopen the table. Look-ups by name treat an unknown field in two ways:
// FindFieldDef throws, while HasField, GetFieldPosition and FindTableFieldDef return false, 0 and
// null.
TEST_F(EditTest, FieldLookUpsIgnoreLetterCase) {
  MakeTable(true);
  EXPECT_EQ(Cursor->FindFieldDef("nAmE").FieldNo, kName);
  EXPECT_TRUE(Cursor->HasField("MEMO"));
  EXPECT_FALSE(Cursor->HasField("Telefon"));
  try {
    Cursor->FindFieldDef("Telefon");
    ADD_FAILURE() << "unknown field found";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_OUTOFRANGE);
    EXPECT_NE(std::string(e.what()).find("Telefon"), std::string::npos) << e.what();
  }
  struct TCase {
    const char* Name;
    int Position;
  };
  // Positive positions belong to the table's own fields and negative ones to the two record
  // columns, which leaves 0 to mean that there is no such field.
  for (const TCase& test : {TCase{"recordhash", -2}, TCase{"RECORDID", -1}, TCase{"memo", 4},
                            TCase{"Val", 2}, TCase{"Telefon", 0}}) {
    EXPECT_EQ(Cursor->GetFieldPosition(test.Name), test.Position) << test.Name;
  }
  ASSERT_NE(Cursor->FindTableFieldDef("id"), nullptr);
  EXPECT_EQ(Cursor->FindTableFieldDef("id")->FieldNo, kId);
  EXPECT_EQ(Cursor->FindTableFieldDef("Telefon"), nullptr);
}

TEST_F(EditTest, ExclusiveFlushDefersHeadersUnlessForcedAndClosedCursorsReadTheDisk) {
  MakeTable(true);
  // Reads the header through a stream of its own, past the cursor's buffers, so it sees only what
  // has really been written.
  const auto onDisk = [&] {
    std::ifstream file(Folder + "Osoby.dat", std::ios::binary);
    std::vector<std::uint8_t> header(kDataHeaderSize);
    file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    return LoadShortString(header.data() + data_header::Description);
  };
  Cursor->GetTable()->GetDataFile()->SetDescription("Kontakty prywatne");
  Cursor->FlushBuffers({.Headers = {.Data = true}});
  EXPECT_EQ(onDisk(), "");
  Cursor->FlushBuffers({.Force = true, .Headers = {.Data = true}});
  EXPECT_EQ(onDisk(), "Kontakty prywatne");
  EXPECT_EQ(Cursor->GetDescription(), "Kontakty prywatne");
  Cursor->CloseCursor(false);
  // With the cursor closed the description has to come from the file, so this relies on the forced
  // flush above.
  EXPECT_EQ(Cursor->GetDescription(), "Kontakty prywatne");
  EXPECT_FALSE(Cursor->GetEncrypted());
}

TEST_F(EditTest, SetFieldDefRenamesAFieldOnDiskAndKeepsItsLayout) {
  MakeTable(true);
  // A copy, so that the old size and offset are still at hand after the rename and the reopening.
  const TFieldDescriptor before = *Cursor->FindTableFieldDef("Name");
  TFieldDescriptor def = before;
  def.Name = "Nazwisko";
  def.Description = "Nazwisko osoby";
  def.DefaultValue = "Kowalski";
  def.Size = 1;      // type, size and offset are not taken
  def.Offset = 999;
  Cursor->SetFieldDef(kName, def);
  EXPECT_TRUE(Cursor->GetTable()->GetDataFile()->DescriptorsModified());
  Cursor->FlushBuffers({.Force = true, .Headers = {.Data = true}});
  Reopen();
  const TFieldDescriptor* after = Cursor->FindTableFieldDef("Nazwisko");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Cursor->FindTableFieldDef("Name"), nullptr);
  EXPECT_EQ(after->Description, "Nazwisko osoby");
  EXPECT_EQ(after->DefaultValue, "Kowalski");
  EXPECT_EQ(after->Size, before.Size);
  EXPECT_EQ(after->Offset, before.Offset);
  try {
    // No field has number 99; the call has to throw rather than ignore the definition.
    Cursor->SetFieldDef(99, def);
    ADD_FAILURE() << "a field beyond the table was accepted";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_OUTOFRANGE);
  }
}

TEST_F(EditTest, SetIndexCountSetsTheSecondaryIndexCount) {
  MakeTable(true);
  ASSERT_EQ(Cursor->GetTable()->GetIndexFile()->GetIndexCount(), 2);
  Cursor->SetIndexCount(1);
  EXPECT_EQ(Cursor->GetTable()->GetIndexFile()->GetIndexCount(), 1);
}

TEST_F(EditTest, FileCountsFollowTheWrites) {
  MakeTable(true);
  EXPECT_EQ(Cursor->GetRecordSlotCount(), 0);
  Append({{}, 1, "Anna", std::string(1000, 'x')});
  Append({{}, 2, "Beata", {}});
  EXPECT_EQ(Cursor->GetRecordSlotCount(), 2);
  // Three blocks hold at most 768 bytes, so four is the least that can take the memo.
  EXPECT_GE(Cursor->GetBlobFileBlockCount(), 4);  // 1000 bytes in 256-byte blocks
  EXPECT_EQ(Cursor->GetBlobFileSize(),
            static_cast<std::int64_t>(std::filesystem::file_size(Folder + "Osoby.blb")));
  EXPECT_GE(Cursor->GetIndexPageCount(), 3);
  EXPECT_EQ(Cursor->GetIndexDef(1).Name, "ByName");
}

}  // namespace
}  // namespace orvane::edit_tests
