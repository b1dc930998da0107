// Master and detail links, field data links, the circular-link check, and a
// data source that outlives or predeceases its dataset.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/field_data_link.h"
#include "dbengine/sql/master_data_link.h"
#include "dbengine/sql/memory_dataset.h"

namespace orvane {
namespace {

std::unique_ptr<TMemoryDataSet> Folders() {
  auto data = std::make_unique<TMemoryDataSet>();
  data->FieldDefs().Add("folder_id", TFieldType::ftInteger);
  data->FieldDefs().Add("folder_name", TFieldType::ftString, 30);
  data->Open();
  data->AppendRecord({TVariant(3), TVariant("Odebrane")});
  data->AppendRecord({TVariant(5), TVariant("Do wysłania")});
  data->First();
  return data;
}

// A detail that shows the master's folder through its master link.
class TDetail : public TMemoryDataSet {
 public:
  explicit TDetail(TDataSource* Master) : Link(this) {
    Link.SetFieldNames("folder_id");
    Link.OnMasterChange = [this] { Changes.push_back(Link.Fields()[0]->AsInteger()); };
    Link.OnMasterDisable = [this] { Changes.push_back(-1); };
    Link.SetDataSource(Master);
  }
  ~TDetail() override { CloseForDestroy(); }
  TDataSource* GetDataSource() const override { return Link.DataSource(); }
  TMasterDataLink Link;
  std::vector<int> Changes;
};

TEST(DataLinksTest, MasterLinkFollowsTheMasterAndDetailPostsFirst) {
  auto master = Folders();
  TDataSource source;
  source.SetDataSet(master.get());
  TDetail detail(&source);
  detail.FieldDefs().Add("subject", TFieldType::ftString, 30);
  detail.Open();
  detail.Link.SetFieldNames("folder_id");
  master->Next();
  master->Edit();
  master->FieldByName("folder_name").SetAsString("Wysłane");
  master->FieldByName("folder_id").SetAsInteger(6);
  // A detail being edited is posted before the master moves.
  detail.Append();
  detail.FieldByName("subject").SetAsString("list");
  master->Post();
  EXPECT_EQ(detail.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(detail.RecordCount(), 1);
  master->Close();
  // Moving, starting the edit, the key field, the post, and the close.
  EXPECT_EQ(detail.Changes, (std::vector<int>{5, 5, 6, 6, -1}));
  EXPECT_TRUE(detail.Link.Fields().empty());

  // Names that the master lacks leave no fields.
  master->Open();
  EXPECT_THROW(detail.Link.SetFieldNames("nothing"), EDatabaseError);
  EXPECT_TRUE(detail.Link.Fields().empty());
}

TEST(DataLinksTest, CircularLinksAreRefused) {
  auto master = Folders();
  TDataSource source;
  TDetail detail(&source);
  detail.FieldDefs().Add("subject", TFieldType::ftString, 30);
  TDataSource detailSource;
  detailSource.SetDataSet(&detail);
  TDetail third(&detailSource);
  third.FieldDefs().Add("x", TFieldType::ftInteger);
  EXPECT_TRUE(detail.IsLinkedTo(&detailSource));
  try {
    source.SetDataSet(&third);
    ADD_FAILURE() << "accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular data links are not allowed");
  }
  source.SetDataSet(master.get());
  // Following the detail's source leads back to the master: it could not
  // become the master's own master.
  EXPECT_TRUE(master->IsLinkedTo(&detailSource));
  TDataSource unrelated;
  unrelated.SetDataSet(master.get());
  EXPECT_FALSE(third.IsLinkedTo(&unrelated));
}

TEST(DataLinksTest, FieldDataLinkShowsOneFieldAndWritesItBack) {
  auto data = Folders();
  TDataSource source;
  TFieldDataLink link;
  int changes = 0;
  std::string written;
  link.OnDataChange = [&] { ++changes; };
  link.OnUpdateData = [&] { link.Field()->SetAsString(written); };
  link.SetFieldName("folder_name");
  link.SetDataSource(&source);
  EXPECT_EQ(link.Field(), nullptr);
  source.SetDataSet(data.get());
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(link.Field()->AsString(), "Odebrane");
  data->Next();
  EXPECT_GE(changes, 2);
  EXPECT_TRUE(link.CanModify());
  EXPECT_TRUE(link.Edit());
  written = "Kosz";
  link.Modified();
  data->Post();
  EXPECT_EQ(data->FieldByName("folder_name").AsString(), "Kosz");
  link.SetReadOnly(true);
  EXPECT_FALSE(link.CanModify());
  // The dataset goes first: the link becomes inactive.
  data.reset();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(link.Field(), nullptr);
}

TEST(MemoryDataSetTest, FilterFindBookmarksBlobsAndEmptying) {
  TMemoryDataSet data;
  data.FieldDefs().Add("n", TFieldType::ftInteger);
  data.FieldDefs().Add("body", TFieldType::ftMemo);
  data.Open();
  for (int i = 1; i <= 6; ++i) data.AppendRecord({TVariant(i), TVariant("treść " + std::to_string(i))});
  data.First();
  data.Next();
  const TBookmark second = data.Bookmark();

  data.SetOnFilterRecord([](TDataSet& D, bool& Accept) { Accept = D.FieldByName("n").AsInteger() % 2 == 0; });
  EXPECT_EQ(data.RecordCount(), 6);
  data.SetFiltered(true);
  EXPECT_EQ(data.RecordCount(), 3);
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 2);
  EXPECT_TRUE(data.BookmarkValid(second));
  data.Last();
  EXPECT_EQ(data.RecNo(), 3);
  // A posted record the filter rejects leaves the view.
  data.Edit();
  data.FieldByName("n").SetAsInteger(7);
  data.Post();
  EXPECT_EQ(data.RecordCount(), 2);
  data.SetFiltered(false);
  EXPECT_EQ(data.RecordCount(), 6);

  // Finding uses the filter handler even while the dataset is not filtered.
  data.SetOnFilterRecord([](TDataSet& D, bool& Accept) { Accept = D.FieldByName("n").AsInteger() > 3; });
  EXPECT_TRUE(data.FindFirst());
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 4);
  EXPECT_TRUE(data.FindNext());
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 5);
  EXPECT_TRUE(data.FindLast());
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 7);
  EXPECT_FALSE(data.FindNext());
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 7);

  // BLOB values: a stream needs edit state; the old value stays readable.
  data.GotoBookmark(second);
  EXPECT_THROW(data.CreateBlobStream(data.FieldByName("body"), TBlobStreamMode::bmWrite), EDatabaseError);
  data.Edit();
  {
    auto stream = data.CreateBlobStream(data.FieldByName("body"), TBlobStreamMode::bmReadWrite);
    stream->Seek(0, TSeekOrigin::soEnd);
    stream->WriteBuffer("!", 1);
  }
  EXPECT_EQ(data.FieldByName("body").AsString(), "treść 2!");
  EXPECT_EQ(data.FieldByName("body").OldValue().AsString(), "treść 2");
  data.Post();
  data.Delete();
  EXPECT_FALSE(data.BookmarkValid(second));
  EXPECT_EQ(data.RecordCount(), 5);
  data.EmptyTable();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Bof());
  EXPECT_TRUE(data.Eof());
}

}  // namespace
}  // namespace orvane
