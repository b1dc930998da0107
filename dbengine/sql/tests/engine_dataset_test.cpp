// The engine dataset bridge: opening, the write rules, edits against other
// sessions under both lock protocols, copying on append, counts, bookmarks,
// flushing, and the buffer layout of large records.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane::dataset_tests {
namespace {

// Three records, Anna, Bogdan and Celina, get the IDs 1 to 3 from the auto-increment column and
// share one city and age. The dataset stands on Anna when a test begins.
class EngineDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreatePeople(Folder);
    Data = std::make_unique<TTableDataSet>(Folder.DirA, "people");
    Data->Open();
    for (const char* name : {"Anna", "Bogdan", "Celina"}) {
      Data->Append();
      Data->FieldByName("Name").SetAsString(name);
      Data->FieldByName("City").SetAsString("Opole");
      Data->FieldByName("Age").SetAsInteger(30);
      Data->Post();
    }
    Data->First();
  }
  // Both datasets are closed before Folder, which owns the directories they were opened from, is
  // destroyed.
  void TearDown() override {
    Other.reset();
    Data.reset();
  }

  // The people table opened again in the second session.
  TTableDataSet& OtherSession() {
    // A second call replaces the dataset, so a reference returned earlier is valid only until then
    // or until TearDown.
    Other = std::make_unique<TTableDataSet>(Folder.DirB, "people");
    Other->Open();
    return *Other;
  }

  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Data;
  std::unique_ptr<TTableDataSet> Other;
};

TEST_F(EngineDataSetTest, OpeningWithoutACursorFailsAndStaysClosed) {
  TTableDataSet broken(Folder.DirA, "people");
  // Makes the opening come back without a cursor, although the table exists, so only the handling
  // of that result is tested.
  broken.FailCursor = true;
  EXPECT_EQ(MessageOf([&] { broken.Open(); }), "Error creating table handle");
  EXPECT_FALSE(broken.Active());
  EXPECT_EQ(broken.Cursor(), nullptr);
  TTableDataSet missing(Folder.DirA, "nothing");
  // Here the engine itself raises the error. Any code will do, as long as the dataset ends up
  // closed.
  EXPECT_NE(CodeOf([&] { missing.Open(); }), 0);
  EXPECT_FALSE(missing.Active());
}

TEST_F(EngineDataSetTest, FieldDefinitionsComeFromTheCursor) {
  TFieldDefs& defs = Data->FieldDefs();
  ASSERT_EQ(defs.Count(), 6);
  EXPECT_EQ(defs[0].DataType(), TFieldType::ftAutoInc);
  EXPECT_EQ(defs[1].Name(), "Name");
  EXPECT_EQ(defs[1].Size(), 40);
  EXPECT_EQ(defs[5].DataType(), TFieldType::ftMemo);
  EXPECT_EQ(Data->FieldByName("Notes").DataType(), TFieldType::ftMemo);
  EXPECT_EQ(Data->FieldByName("City").Origin(), "people.City");
  // ID belongs to the index in use and Name does not; the key editing rules of the next test rest
  // on this difference.
  EXPECT_TRUE(Data->FieldByName("ID").IsIndexField());
  EXPECT_FALSE(Data->FieldByName("Name").IsIndexField());
}

TEST_F(EngineDataSetTest, WriteRulesRefuseWhatTheStateDoesNotAllow) {
  TField& name = Data->FieldByName("Name");
  // SetUp leaves the dataset browsing, so the state is what refuses the write, not the field.
  EXPECT_EQ(MessageOf([&] { name.SetAsString("x"); }), "Table is not in edit or insert mode");

  name.SetReadOnly(true);
  Data->Edit();
  EXPECT_EQ(MessageOf([&] { name.SetAsString("x"); }), "Field 'Name' cannot be modified");
  Data->Cancel();
  name.SetReadOnly(false);

  // Key editing accepts key fields only, read-only ones included.
  TField& id = Data->FieldByName("ID");
  id.SetReadOnly(true);
  Data->BeginKeyEdit(0, true);
  EXPECT_EQ(Data->State(), TDataSetState::dsSetKey);
  // The read-only flag is passed over here, because the value goes into a key buffer and not into
  // the record.
  id.SetAsInteger(2);
  EXPECT_EQ(id.AsInteger(), 2);
  EXPECT_EQ(MessageOf([&] { name.SetAsString("x"); }), "Field 'Name' is not in the current index");
  // In this state Post ends the key editing, returns to browsing and leaves key buffer 0 marked as
  // modified.
  Data->Post();
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(Data->KeyBufferAt(0).Modified);
  id.SetReadOnly(false);

  // Old values are read, never written.
  Data->Edit();
  name.SetAsString("Agata");
  // The field already reads "Agata" at this point; the old value still comes from the record as it
  // was before the edit.
  EXPECT_EQ(name.OldValue().AsString(), "Anna");
  // Refused although the dataset is in edit mode, so the state passed in the call decides, not the
  // dataset's own.
  EXPECT_EQ(MessageOf([&] { Data->SetStateFieldValue(TDataSetState::dsOldValue, name, TVariant("y")); }),
            "Field 'Name' cannot be modified");
  Data->Post();
  EXPECT_EQ(name.AsString(), "Agata");
}

TEST_F(EngineDataSetTest, FetchingPastTheEndStopsAtTheEnd) {
  Data->Last();
  EXPECT_TRUE(Data->Eof());
  EXPECT_EQ(Data->RecNo(), 3);
  // The result is the number of records really passed: none from the last one, and 2 of the 5
  // asked for from the first of three.
  EXPECT_EQ(Data->MoveBy(5), 0);
  EXPECT_TRUE(Data->Eof());
  Data->First();
  EXPECT_EQ(Data->MoveBy(5), 2);
  EXPECT_TRUE(Data->Eof());
  EXPECT_EQ(Data->FieldByName("Name").AsString(), "Celina");
  Data->SetRecNo(2);
  EXPECT_EQ(Data->FieldByName("Name").AsString(), "Bogdan");
}

// The two lock protocols report the same conflict at different moments; RaisesAtEdit tells whether
// it is Edit or only Post that fails.
struct TProtocolCase {
  TLockProtocol Protocol;
  bool RaisesAtEdit;
};

class EngineDataSetProtocolTest : public EngineDataSetTest,
                                  public ::testing::WithParamInterface<TProtocolCase> {};

TEST_P(EngineDataSetProtocolTest, RecordChangedByAnotherSessionRaises8708) {
  Folder.SetLockProtocol(GetParam().Protocol);
  TTableDataSet& other = OtherSession();
  // A newly opened dataset stands on Anna, the same record that the first session is showing.
  other.Edit();
  other.FieldByName("City").SetAsString("Nysa");
  other.Post();

  // The first session still shows the record as it read it.
  EXPECT_EQ(Data->FieldByName("City").AsString(), "Opole");
  if (GetParam().RaisesAtEdit) {
    // The pessimistic protocol meets the conflict as soon as the record is to be locked, so no
    // edit begins and nothing has to be cancelled.
    EXPECT_EQ(CodeOf([&] { Data->Edit(); }), ORVANE_KEYORRECDELETED);
    EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  } else {
    Data->Edit();
    Data->FieldByName("Age").SetAsInteger(31);
    // Under the optimistic protocol Edit succeeds and the conflict shows on posting. The dataset
    // then stays in edit mode, and the caller has to cancel before going on.
    EXPECT_EQ(CodeOf([&] { Data->Post(); }), ORVANE_KEYORRECDELETED);
    EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
    Data->Cancel();
  }
  Data->Refresh();
  EXPECT_EQ(Data->FieldByName("City").AsString(), "Nysa");
  // Still 30, so the refused Post did not store 31 over the other session's change.
  EXPECT_EQ(Data->FieldByName("Age").AsInteger(), 30);

  // A record deleted meanwhile can't be edited or deleted either.
  other.First();
  other.Delete();
  if (GetParam().RaisesAtEdit) {
    EXPECT_EQ(CodeOf([&] { Data->Edit(); }), ORVANE_KEYORRECDELETED);
    EXPECT_EQ(CodeOf([&] { Data->Delete(); }), ORVANE_KEYORRECDELETED);
  } else {
    Data->Edit();
    Data->FieldByName("Age").SetAsInteger(32);
    EXPECT_EQ(CodeOf([&] { Data->Post(); }), ORVANE_KEYORRECDELETED);
    // Cancelling reads the record again: it is gone, the next one shows.
    Data->Cancel();
    EXPECT_EQ(Data->FieldByName("Name").AsString(), "Bogdan");
  }
  // Three records less the one the other session deleted; the refused calls removed nothing more.
  EXPECT_EQ(Data->RecordCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, EngineDataSetProtocolTest,
                         ::testing::Values(TProtocolCase{TLockProtocol::lpPessimistic, true},
                                           TProtocolCase{TLockProtocol::lpOptimistic, false}));

TEST_F(EngineDataSetTest, CopyOnAppendStartsFromTheCurrentRecord) {
  Data->Next();
  Data->SetCopyOnAppend(true);
  Data->Insert();
  EXPECT_EQ(Data->FieldByName("Name").AsString(), "Bogdan");
  EXPECT_EQ(Data->FieldByName("Age").AsInteger(), 30);
  // The copy leaves out the auto-increment field. It stays null until Post gives it the next
  // number, 4, so the new record does not repeat Bogdan's key.
  EXPECT_TRUE(Data->FieldByName("ID").IsNull());
  Data->FieldByName("Name").SetAsString("Bożena");
  Data->Post();
  EXPECT_EQ(Data->FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(Data->FieldByName("City").AsString(), "Opole");

  Data->SetCopyOnAppend(false);
  Data->Insert();
  EXPECT_TRUE(Data->FieldByName("Name").IsNull());
  Data->Cancel();
}

TEST_F(EngineDataSetTest, BookmarksCountsAndFlushing) {
  // Two empty bookmarks count as equal, and further down a real one sorts before an empty one.
  EXPECT_EQ(Data->CompareBookmarks({}, {}), 0);
  const TBookmark first = Data->Bookmark();
  Data->Last();
  const TBookmark last = Data->Bookmark();
  EXPECT_LT(Data->CompareBookmarks(first, last), 0);
  EXPECT_GT(Data->CompareBookmarks(last, first), 0);
  EXPECT_LT(Data->CompareBookmarks(first, {}), 0);
  EXPECT_TRUE(Data->BookmarkValid(first));
  Data->GotoBookmark(first);
  EXPECT_EQ(Data->FieldByName("Name").AsString(), "Anna");
  Data->Delete();
  // The bookmark was valid until its record was deleted, so callers have to ask BookmarkValid
  // again after a deletion.
  EXPECT_FALSE(Data->BookmarkValid(first));

  EXPECT_EQ(Data->RecordCount(), 2);
  EXPECT_TRUE(Data->IsSequenced());
  Data->FlushBuffers();
  Data->Close();
  EXPECT_EQ(MessageOf([&] { Data->FlushBuffers(); }), "Cannot perform this operation on a closed dataset");

  // Physical order: counts and record numbers of the live records, not sequenced.
  Data->IndexNumber = kPhysicalOrder;
  Data->Open();
  EXPECT_EQ(Data->RecordCount(), 2);
  // Anna was the first record and is deleted, so number 1 now belongs to Bogdan: deleted records
  // are not counted.
  EXPECT_EQ(Data->RecNo(), 1);
  Data->Last();
  EXPECT_EQ(Data->RecNo(), 2);
  EXPECT_FALSE(Data->IsSequenced());
  // In physical order the dataset counts as sequenced only with this setting off. The record count
  // stays 2 either way.
  Data->SetFilterRecordCounts(false);
  EXPECT_TRUE(Data->IsSequenced());
  EXPECT_EQ(Data->RecordCount(), 2);
}

TEST_F(EngineDataSetTest, CalculatedFieldsAreNullWhereTheStateHasNoRoomForThem) {
  // The fields are set up while the dataset is closed; the definitions read by the first opening
  // are still there for the loop below.
  Data->Close();
  auto* label = new TStringField(Data.get());
  label->SetFieldName("Label");
  label->SetFieldKind(TFieldKind::fkCalculated);
  label->SetSize(60);
  label->SetDataSet(Data.get());
  // Persistent fields: every data field the test reads must be one too.
  for (const char* fieldName : {"ID", "Name"}) {
    TFieldDef& def = Data->FieldDefs().Find(fieldName);
    // release() gives up the smart pointer's hold, so the dataset that the field is inserted into
    // has to take it over.
    TField* field = NewFieldOfType(def.DataType(), nullptr).release();
    Data->InsertComponent(field);
    field->SetFieldName(fieldName);
    field->SetDataSet(Data.get());
  }
  Data->OnCalcFields = [](TDataSet& D) {
    D.FieldByName("Label").SetAsString("[" + D.FieldByName("Name").AsString() + "]");
  };
  Data->Open();
  // Label, ID and Name. City, Age and Notes get no field of their own, because fields created
  // beforehand take the place of the automatic ones.
  EXPECT_EQ(Data->FieldCount(), 3);
  EXPECT_EQ(label->AsString(), "[Anna]");
  Data->Edit();
  Data->FieldByName("Name").SetAsString("Ala");
  // Changing Name runs the calculation again at once, before anything is posted.
  EXPECT_EQ(label->AsString(), "[Ala]");
  // The record's old values have no room for calculated ones, so the result is null and not
  // "[Anna]".
  EXPECT_TRUE(label->OldValue().IsNull());
  Data->Cancel();
  Data->BeginKeyEdit(0, true);
  EXPECT_TRUE(label->IsNull());
  Data->Cancel();
  EXPECT_EQ(label->DisplayText(), "[Anna]");
}

TEST_F(EngineDataSetTest, LargeRecordsKeepEveryBufferPartApart) {
  // 127 texts of 512 characters: a record of more than 65,000 bytes; with a
  // calculated text of 512 and the bookmark each buffer needs more than 65,535.
  std::vector<TFieldDescriptor> columns = {Column("ID", dtInteger, 0, stAutoInc)};
  // T0 to T125 are 126 columns, and Last makes 127.
  for (int i = 0; i < 126; ++i) columns.push_back(Column("T" + std::to_string(i), dtString, 512));
  columns.push_back(Column("Last", dtString, 512));
  const std::vector<TFieldDescriptor> fields = LayOut(columns);
  Folder.CreateTable("wide", fields, {IndexOn(fields, "", {1}, true)});

  TTableDataSet wide(Folder.DirA, "wide");
  // Opening once fills the field definitions, from which the loop creates the fields while the
  // dataset is closed.
  wide.Open();
  wide.Close();
  for (int i = 0; i < wide.FieldDefs().Count(); ++i) {
    TFieldDef& def = wide.FieldDefs()[i];
    TField* field = NewFieldOfType(def.DataType(), &wide).release();
    field->SetFieldName(def.Name());
    field->SetDataSet(&wide);
  }
  auto* echo = new TStringField(&wide);
  echo->SetFieldName("Echo");
  echo->SetFieldKind(TFieldKind::fkCalculated);
  echo->SetSize(512);
  echo->SetDataSet(&wide);
  wide.OnCalcFields = [](TDataSet& D) { D.FieldByName("Echo").SetAsString(D.FieldByName("Last").AsString()); };
  wide.Open();
  // Checks what the test depends on: with smaller records the large offsets would not be reached
  // and the checks below would prove nothing.
  ASSERT_GT(wide.Cursor()->GetRecordSize(), 65000u);
  const std::string tail(511, 'z');
  for (int n = 0; n < 3; ++n) {
    wide.Append();
    wide.FieldByName("T125").SetAsString(std::string(511, static_cast<char>('a' + n)));
    // Each record gets its own letter in T125 and its own length in Last, 500, 501 and 502, so
    // parts taken from a wrong record or place would show.
    wide.FieldByName("Last").SetAsString(tail.substr(0, 500 + n));
    wide.Post();
  }
  wide.First();
  wide.Next();
  const TBookmark second = wide.Bookmark();
  wide.Last();
  EXPECT_EQ(wide.FieldByName("Echo").AsString(), tail.substr(0, 502));
  // Going back must bring every part from the second record again: its ID, the letter b, and 501
  // characters in the calculated Echo.
  wide.GotoBookmark(second);
  EXPECT_EQ(wide.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(wide.FieldByName("T125").AsString(), std::string(511, 'b'));
  EXPECT_EQ(wide.FieldByName("Echo").AsString(), tail.substr(0, 501));
}

}  // namespace
}  // namespace orvane::dataset_tests
