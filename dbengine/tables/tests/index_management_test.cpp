// Index management on a populated table: selecting by number and name,
// adding indexes with and without duplicate keys, stopping a build, deleting
// secondary indexes and the primary key.
#include <algorithm>

#include "dbengine/tables/tests/edit_fixture.h"

namespace orvane::edit_tests {
namespace {

// Changes the indexes of a live five-record table through its cursor and checks the result, in
// several tests again after a reopen. Populate gives two records the value 10 and two the value
// 30, so a unique index over that field meets duplicate keys while a plain one has to order ties.
// Expected record numbers follow the order of the Append calls in Populate, so a change there
// changes the expected lists.
class IndexManagementTest : public EditTest {
 protected:
  void Populate() {
    MakeTable(true);
    Append({{}, 30, "Anna", std::string(600, 'a')});
    Append({{}, 10, "Beata", std::string(40, 'b')});
    Append({{}, 30, "Celina", std::string(900, 'c')});
    Append({{}, 20, "Dorota", {}});
    Append({{}, 10, "Ewa", std::string(5, 'e')});
  }

  TIndexDescriptor OnVal(bool Unique, std::string Name = "NaVal") {
    return IndexOver(Fields, std::move(Name), {kVal}, Unique);
  }

  std::vector<std::int32_t> Ids(const std::vector<TSeen>& Rows) {
    std::vector<std::int32_t> ids;
    for (const TSeen& row : Rows) ids.push_back(row.Id);
    return ids;
  }

  // Must be false after a finished build, a failed one and a refused one alike. The tests ask
  // before any Reopen, so the call itself has to leave no backup behind.
  bool BackupLeft() { return std::filesystem::exists(Folder + "Osoby.ibk"); }
};

TEST_F(IndexManagementTest, NonUniqueIndexOverEqualValuesOrdersThemByRecordID) {
  Populate();
  EXPECT_TRUE(Cursor->AddSecondaryIndex(OnVal(false), false));
  EXPECT_EQ(Cursor->GetIndexCount(), 3);
  EXPECT_FALSE(BackupLeft());
  Reopen();
  EXPECT_EQ(Verified().size(), 5u);
  // Value 10 belongs to records 2 and 5, 20 to record 4, and 30 to records 1 and 3; with ties in
  // RecordID order that reads 2, 5, 4, 1, 3.
  EXPECT_EQ(Ids(ReadAll(3)), (std::vector<std::int32_t>{2, 5, 4, 1, 3}));
}

TEST_F(IndexManagementTest, BuildReportsGrowingProgressEndingAt100) {
  Populate();
  std::vector<int> percents;
  Cursor->OnProgress = [&](int Percent) { percents.push_back(Percent); };
  ASSERT_TRUE(Cursor->AddSecondaryIndex(OnVal(false), false));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // is_sorted lets equal neighbours pass, so this second check is needed to make the sequence
  // strictly increasing: 40, 40, 100 would fail here only.
  EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
}

TEST_F(IndexManagementTest, DuplicatesWithoutADecisionFailAndChangeNothing) {
  Populate();
  const std::vector<TSeen> before = Verified();
  const auto indexSize = std::filesystem::file_size(Folder + "Osoby.idx");
  EXPECT_EQ(CodeOf([&] { Cursor->AddSecondaryIndex(OnVal(true), false); }), ORVANE_KEYVIOL);
  EXPECT_EQ(Cursor->GetIndexCount(), 2);
  EXPECT_FALSE(BackupLeft());
  Reopen();
  EXPECT_EQ(Cursor->GetIndexCount(), 2);
  // An unchanged index count does not show whether the failed build left pages behind; the file
  // size, compared after the reopen, does.
  EXPECT_EQ(std::filesystem::file_size(Folder + "Osoby.idx"), indexSize);
  EXPECT_EQ(Verified(), before);
}

TEST_F(IndexManagementTest, CallbackAnswersDecideOverDuplicates) {
  // One row per way of deciding. Continue and StopAsking are what the callback answers; with
  // DeleteFlag set no callback is installed, so they go unused and Questions must be 0.
  struct TCase {
    const char* What;
    bool Continue;
    bool StopAsking;
    bool DeleteFlag;
    bool Added;
    std::vector<std::int32_t> Left;
    int Questions;
  };
  const std::vector<TCase> cases = {
      {"continue, keep asking", true, false, false, true, {1, 2, 4}, 2},
      {"continue, stop asking", true, true, false, true, {1, 2, 4}, 1},
      {"stop at the first", false, false, false, false, {1, 2, 3, 4, 5}, 1},
      {"delete flag, no callback", true, false, true, true, {1, 2, 4}, 0},
  };
  // The deleted records' words leave the text index (Verified checks it).
  WithTextIndex = true;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    // The cursor has to go before its files are removed, and its callback goes with it, so the
    // delete-flag case starts without one.
    Cursor.reset();
    for (const char* ext : {".dat", ".idx", ".blb"}) std::filesystem::remove(Folder + "Osoby" + ext);
    Populate();
    const std::vector<TSeen> before = Verified();
    int questions = 0;
    if (!test.DeleteFlag) {
      Cursor->OnDataLost = [&](TDataLostCause Cause, std::string_view Context, bool& Continue,
                               bool& StopAsking) {
        // Records 3 and 5 repeat the values of 1 and 2, which makes two questions when asked each
        // time and one after StopAsking.
        ++questions;
        EXPECT_EQ(Cause, TDataLostCause::dlKeyViolation);
        EXPECT_NE(Context.find("NaVal"), std::string_view::npos);
        Continue = test.Continue;
        StopAsking = test.StopAsking;
      };
    }
    EXPECT_EQ(Cursor->AddSecondaryIndex(OnVal(true), test.DeleteFlag), test.Added);
    EXPECT_EQ(questions, test.Questions);
    EXPECT_FALSE(BackupLeft());
    Reopen();
    EXPECT_EQ(Cursor->GetIndexCount(), test.Added ? 3 : 2);
    const std::vector<TSeen> after = Verified();
    // The record with the lowest RecordID of each value survives: 1 for 30, 2 for 10, and 4 as the
    // single 20.
    EXPECT_EQ(Ids(after), test.Left);
    if (!test.Added) {
      EXPECT_EQ(after, before);
    }
    // The freed BLOB blocks are taken again by the next value.
    const std::int32_t freeHead = Cursor->GetTable()->GetBlobFile()->GetFirstFreeBlock();
    // A non-zero head means the free list has blocks, which is expected only where records 3 and
    // 5, both with BLOB data, were deleted.
    EXPECT_EQ(freeHead != 0, test.Left.size() < 5);
  }
}

TEST_F(IndexManagementTest, KeySizesBeyondTheLimitsAreRefusedBeforeAnyChange) {
  Populate();
  TIndexDescriptor wide = IndexOver(Fields, "Szeroki", {kName}, false);
  // The descriptor is built for one field and then overwritten in place, so the key length has to
  // be judged from the field numbers: 14 x 25 = 350.
  for (std::size_t k = 0; k < 14; ++k) wide.FieldNumbers[k] = kName;  // 14 x 25 bytes > 337
  EXPECT_EQ(CodeOf([&] { Cursor->AddSecondaryIndex(wide, false); }), ORVANE_INVALIDKEY);
  TIndexDescriptor none = IndexOver(Fields, "Pusty", {}, false);
  EXPECT_EQ(CodeOf([&] { Cursor->AddSecondaryIndex(none, false); }), ORVANE_INVALIDKEY);
  EXPECT_EQ(Cursor->GetIndexCount(), 2);
  EXPECT_FALSE(BackupLeft());
  Cursor->Exclusive = false;
  EXPECT_EQ(CodeOf([&] { Cursor->AddSecondaryIndex(OnVal(false), false); }), ORVANE_NEEDEXCLACCESS);
  EXPECT_EQ(CodeOf([&] { Cursor->DeleteIndex("ByVal"); }), ORVANE_NEEDEXCLACCESS);
  Cursor->Exclusive = true;
}

TEST_F(IndexManagementTest, SelectingByNameIgnoresCaseAndUnknownNamesChangeNothing) {
  Populate();
  Cursor->SetIndexName("byval");
  EXPECT_EQ(Cursor->CurrentIndex().Number, 2);
  // The failed lookup must leave index 2 selected, not fall back to the primary index 0.
  EXPECT_EQ(CodeOf([&] { Cursor->SetIndexName("Nieznany"); }), ORVANE_INVALIDINDEXNAME);
  EXPECT_EQ(Cursor->CurrentIndex().Number, 2);
  Cursor->SetIndexName("");
  EXPECT_EQ(Cursor->CurrentIndex().Number, 0);
  Cursor->SelectIndex(1);
  EXPECT_EQ(Cursor->CurrentIndex().Name, "ByName");
}

TEST_F(IndexManagementTest, DeletingIndexesKeepsEveryRecord) {
  Populate();
  Cursor->DeleteIndex(" byname ");
  EXPECT_EQ(Cursor->GetIndexCount(), 1);
  // Secondary indexes are renumbered after a deletion: ByVal moves from number 2 to 1.
  EXPECT_EQ(Cursor->GetTable()->GetIndexFile()->GetIndexDescriptor(1).Name, "ByVal");
  // Deleting the primary key leaves the default index on RecordID.
  auto record = Seek(1);
  Cursor->DeleteRecord(record.data(), true);
  Append({{}, 40, "Felicja", {}});  // reuses slot 1, RecordID 6
  Cursor->DeleteIndex("");
  EXPECT_TRUE(Cursor->IsDefaultPrimaryIndex());
  EXPECT_EQ(CodeOf([&] { Cursor->DeleteIndex("Nieznany"); }), ORVANE_INVALIDINDEXNAME);
  Reopen();
  const std::vector<TSeen> rows = Verified();
  // Record 6 sits in the first slot, so a listing in slot order would start with 6; having it last
  // shows the order comes from RecordID.
  EXPECT_EQ(Ids(rows), (std::vector<std::int32_t>{2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace orvane::edit_tests
