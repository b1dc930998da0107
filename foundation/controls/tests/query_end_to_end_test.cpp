// The dataset path end to end: an auto-named session opens a database folder,
// the table component creates a table, rows are appended and edited through
// the dataset (long values through BLOB streams), a live parameterised query
// edits a row that the table then shows, a 10 MB memo is found through a
// parameter, and a query's result reads through the table model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <memory>
#include <string>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/stream.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/testing/scratch_folder.h"
#include "foundation/controls/dataset_model.h"

namespace vl {
namespace {

using namespace orvane;

// "Notatka źródłowa" in Windows-1250 and as Unicode.
const std::string kTitleBytes = "Notatka \x9F" "r\xF3" "d\xB3owa";
// Row 1 is stored as the Windows-1250 bytes above and must come out of the model as this text, so
// the check covers the conversion as well.
const QString kTitle = QString::fromUtf8("Notatka źródłowa");

// Data must be inserting or editing when Mode writes. The stream is destroyed on return, so it is
// gone before the caller posts the row.
void WriteStream(TDataSet& Data, const char* Field, const std::string& Bytes, TBlobStreamMode Mode) {
  std::unique_ptr<TStream> stream = Data.CreateBlobStream(Data.FieldByName(Field), Mode);
  // In pieces, as an attachment is stored.
  for (std::size_t at = 0; at < Bytes.size(); at += 65536) {
    // The last piece is the remainder: 100000 bytes go as 65536 and 34464, while the 10 MB memo is
    // exactly 160 full pieces.
    const std::size_t count = std::min<std::size_t>(65536, Bytes.size() - at);
    ASSERT_EQ(stream->Write(Bytes.data() + at, count), count);
  }
}

std::string ReadStream(TDataSet& Data, const char* Field) {
  std::unique_ptr<TStream> stream = Data.CreateBlobStream(Data.FieldByName(Field), TBlobStreamMode::bmRead);
  // The buffer takes the size the stream reports and is then cut to the count Read returned, so a
  // short read gives a shorter string instead of one padded with zero bytes.
  std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
  bytes.resize(stream->Read(bytes.data(), bytes.size()));
  return bytes;
}

TEST(QueryEndToEnd, SessionTableQueryAndModel) {
  orvane::testing::TTempFolder scratch;
  ASSERT_TRUE(scratch.Valid());
  EngineComponent();
  {
    // Each session, database, table and query below gets module as its owner, and none is deleted
    // by hand. The inner block ends module's life before FinalizeEngineComponent runs.
    TComponent module;
    auto* session = new TORVANESession(&module);
    session->SetName("Session");
    session->SetAutoSessionName(true);
    auto* database = new TORVANEDatabase(&module);
    database->SetDatabaseName("DocDB");
    database->SetDirectory(scratch.Path());
    database->Open();
    // The test gives neither the database nor the table a session; both are expected to end up
    // with the auto-named one.
    EXPECT_EQ(database->Session(), session);

    auto* notes = new TORVANETable(&module);
    notes->SetDatabaseName("DocDB");
    notes->SetTableName("notes");
    EXPECT_EQ(notes->SessionName(), session->SessionName());
    // The rows never set note_id: five posts into the new table give 1 to 5, and the lookups below
    // rely on those numbers.
    notes->FieldDefs().Add("note_id", TFieldType::ftAutoInc);
    notes->FieldDefs().Add("title", TFieldType::ftString, 60);
    notes->FieldDefs().Add("body", TFieldType::ftMemo);
    notes->FieldDefs().Add("picture", TFieldType::ftBlob);
    notes->IndexDefs().Add("", "note_id", ixPrimary | ixUnique);
    notes->CreateTable({.LocaleID = 1045, .IndexPageSize = 4096, .BlobBlockSize = 512});

    const std::string picture(100000, '\x7F');
    std::string big(10 * 1024 * 1024, 'a');
    // Every 997th byte gets a letter that depends on its offset (0 gives 'a', 997 gives 'j'), so a
    // lost or swapped stretch of the memo can show up in the comparison.
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
    notes->Open();
    for (int i = 1; i <= 5; ++i) {
      notes->Append();
      notes->FieldByName("title").SetAsString(i == 1 ? kTitleBytes : "notatka " + std::to_string(i));
      WriteStream(*notes, "body", i == 5 ? big : "tre\x9C\xE6 " + std::to_string(i), TBlobStreamMode::bmWrite);
      if (i == 2) WriteStream(*notes, "picture", picture, TBlobStreamMode::bmWrite);
      notes->Post();
    }
    ASSERT_TRUE(notes->Locate("note_id", 2, 0));
    notes->Edit();
    {
      // The stream lives only in this block, so it is destroyed before Post.
      std::unique_ptr<TStream> stream =
          notes->CreateBlobStream(notes->FieldByName("picture"), TBlobStreamMode::bmReadWrite);
      stream->Seek(10, TSeekOrigin::soBeginning);
      stream->Write("XYZ", 3);
      stream->SetSize(50000);
    }
    notes->Post();
    // The three written bytes replace offsets 10 to 12, and 49987 old bytes follow them up to the
    // new size of 50000.
    EXPECT_EQ(ReadStream(*notes, "picture"), picture.substr(0, 10) + "XYZ" + picture.substr(13, 50000 - 13));

    // A live query edits row 3; the table shows the change.
    auto* live = new TORVANEQuery(&module);
    live->SetDatabaseName("DocDB");
    live->SetRequestLive(true);
    live->SetSQL("SELECT * FROM notes WHERE note_id = :id");
    live->ParamByName("id").SetAsInteger(3);
    live->Open();
    ASSERT_EQ(live->RecordCount(), 1);
    ASSERT_TRUE(live->CanModify());
    live->Edit();
    live->FieldByName("title").SetAsString("zmieniona");
    live->Post();
    live->Close();
    // The table is a dataset separate from the query, so it is refreshed before the changed row is
    // looked up.
    notes->Refresh();
    ASSERT_TRUE(notes->Locate("note_id", 3, 0));
    EXPECT_EQ(notes->FieldByName("title").AsString(), "zmieniona");

    // The 10 MB memo travels whole through a parameter.
    auto* find = new TORVANEQuery(&module);
    find->SetDatabaseName("DocDB");
    find->SetSQL("SELECT note_id FROM notes WHERE body = :b");
    find->ParamByName("b").SetAsMemo(big);
    find->Open();
    ASSERT_EQ(find->RecordCount(), 1);
    EXPECT_EQ(find->FieldByName("note_id").AsInteger(), 5);
    find->Close();
    // Only the last of 10485760 bytes changes, to a capital that the memo has nowhere else. A
    // comparison that stopped early would still find row 5.
    big.back() = 'Q';
    find->ParamByName("b").SetAsMemo(big);
    find->Open();
    EXPECT_EQ(find->RecordCount(), 0);
    find->Close();

    // A canned result through the table model.
    auto* list = new TORVANEQuery(&module);
    list->SetDatabaseName("DocDB");
    list->SetSQL("SELECT note_id, title FROM notes WHERE note_id <= :last");
    list->ParamByName("last").SetAsInteger(4);
    list->Open();
    TDataSource source;
    source.SetDataSet(list);
    TDataSetModel model;
    model.SetDataSource(&source);
    // The tester stays attached while the query is closed and reopened below, so those changes are
    // checked too; a broken model rule aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "title");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), kTitle);
    // The query has no ORDER BY, yet the checks expect note_id order: model row 2 is note 3, the
    // one edited through the live query.
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), "zmieniona");
    EXPECT_EQ(model.data(model.index(3, 0)).toString(), "4");
    // From here the model is not touched directly; it has to follow the dataset through the
    // source, down to 0 rows and back up to 2.
    list->Close();
    EXPECT_EQ(model.rowCount(), 0);
    list->ParamByName("last").SetAsInteger(2);
    list->Open();
    EXPECT_EQ(model.rowCount(), 2);
    // The model lets go of the source while the source and the query are both still alive.
    model.SetDataSource(nullptr);
  }
  FinalizeEngineComponent();
}

}  // namespace
}  // namespace vl
