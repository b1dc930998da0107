// Navigation, ranges and key search of a cursor in index order: statuses at
// the ends, moves, record numbers, bookmarks, ranges over unique and
// non-unique indexes, FindKey and FindNearestRecord on full and partial keys,
// Locate through an index.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/tables/tests/navigation_fixture.h"

namespace orvane::nav_tests {
namespace {

class CursorNavigationTest : public NavigationTest {
 protected:
  // IDs 1..Count, Val = ID % 10, Name "n" + ID (three digits).
  void Populate(int Count) {
    MakeTable();
    for (int id = 1; id <= Count; ++id) {
      char name[16];
      std::snprintf(name, sizeof name, "n%03d", id);
      RecNos.push_back(Insert({id, id % 10, name}));
    }
    UseIndex(kById);
  }

  std::int32_t CurrentId() { return IdOf(Cursor->CurrentRecord()); }

  std::vector<std::int32_t> ReadIds() {
    std::vector<std::int32_t> ids;
    Cursor->SetToBegin();
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
    while (Cursor->GetNextRecord(buffer.data()) == 0) ids.push_back(IdOf(buffer.data()));
    return ids;
  }

  std::vector<std::uint8_t> RecordWith(const TRow& Row) { return MakeRecord(Row); }

  std::vector<std::int32_t> RecNos;
};

TEST_F(CursorNavigationTest, EmptyTableAnswersEveryReadWithAStatusAndClearsTheBuffer) {
  MakeTable();
  UseIndex(kById);
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0xAA);
  const std::vector<std::uint8_t> zeros(buffer.size(), 0);
  Cursor->SetToBegin();
  EXPECT_EQ(Cursor->GetNextRecord(buffer.data()), ORVANE_EOF);
  EXPECT_EQ(buffer, zeros);
  std::fill(buffer.begin(), buffer.end(), 0xAA);
  EXPECT_EQ(Cursor->GetCurrentRecord(buffer.data(), false), ORVANE_NOCURRREC);
  EXPECT_EQ(buffer, zeros);
  EXPECT_EQ(Cursor->GetPriorRecord(nullptr), ORVANE_BOF);
  EXPECT_EQ(Cursor->GetRecordCount(), 0u);
  EXPECT_EQ(Cursor->GetRecordNumber(), 0);
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), 0);
  EXPECT_FALSE(Cursor->SetToRecordNumber(1));
  TKeyBuffer bookmark{};
  bookmark.fill(0x55);
  Cursor->GetBookmark(bookmark.data());
  EXPECT_TRUE(std::all_of(bookmark.begin(), bookmark.begin() + Cursor->GetBookmarkSize(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(CursorNavigationTest, EndsGiveBeginningAndEndStatuses) {
  Populate(5);
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  EXPECT_EQ(Cursor->GetCurrentRecord(buffer.data(), false), ORVANE_BOF);
  EXPECT_EQ(Cursor->GetPriorRecord(buffer.data()), ORVANE_BOF);
  EXPECT_EQ(Cursor->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(buffer.data()), 1);
  EXPECT_EQ(Cursor->GetRecordNumber(), 1);

  Cursor->SetToEnd();
  EXPECT_EQ(Cursor->GetCurrentRecord(buffer.data(), false), ORVANE_EOF);
  EXPECT_EQ(Cursor->GetNextRecord(buffer.data()), ORVANE_EOF);
  EXPECT_EQ(Cursor->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(buffer.data()), 5);
  EXPECT_EQ(Cursor->GetRecordNumber(), 5);
  EXPECT_EQ(Cursor->GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(IdOf(buffer.data()), 5);

  // Reading on past either end keeps answering the status.
  Cursor->SetToEnd();
  EXPECT_EQ(Cursor->GetNextRecord(nullptr), ORVANE_EOF);
  EXPECT_EQ(Cursor->GetNextRecord(nullptr), ORVANE_EOF);
  EXPECT_EQ(Cursor->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(CurrentId(), 5);
}

TEST_F(CursorNavigationTest, MoveByStopsAtTheLastRecordWithTheEndFlag) {
  Populate(10);
  ASSERT_TRUE(Cursor->SetToRecordNumber(7));
  Cursor->MoveBy(5);
  EXPECT_TRUE(Cursor->AtEnd());
  EXPECT_EQ(Cursor->GetRecordNumber(), 10);
  Cursor->MoveBy(-3);
  EXPECT_FALSE(Cursor->AtEnd());
  EXPECT_EQ(Cursor->GetRecordNumber(), 7);
  Cursor->MoveBy(-100);
  EXPECT_TRUE(Cursor->AtBeginning());
  EXPECT_EQ(Cursor->GetRecordNumber(), 1);
}

TEST_F(CursorNavigationTest, RecordNumbersOutsideTheViewSetTheFlags) {
  Populate(10);
  EXPECT_FALSE(Cursor->SetToRecordNumber(0));
  EXPECT_TRUE(Cursor->AtBeginning());
  EXPECT_EQ(Cursor->GetNextRecord(nullptr), 0);
  EXPECT_EQ(CurrentId(), 1);
  EXPECT_FALSE(Cursor->SetToRecordNumber(11));
  EXPECT_TRUE(Cursor->AtEnd());
  EXPECT_EQ(Cursor->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(CurrentId(), 10);
  EXPECT_TRUE(Cursor->SetToRecordNumber(4));
  EXPECT_EQ(CurrentId(), 4);
}

TEST_F(CursorNavigationTest, BookmarkOfADeletedRecordStandsOnTheNextKey) {
  Populate(10);
  ASSERT_TRUE(Cursor->SetToRecordNumber(4));
  TKeyBuffer bookmark{};
  Cursor->GetBookmark(bookmark.data());
  Cursor->SetToBegin();
  EXPECT_TRUE(Cursor->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(CurrentId(), 4);

  TKeyBuffer later{};
  ASSERT_TRUE(Cursor->SetToRecordNumber(9));
  Cursor->GetBookmark(later.data());
  EXPECT_LT(Cursor->CompareBookmarks(bookmark.data(), later.data()), 0);
  EXPECT_GT(Cursor->CompareBookmarks(later.data(), bookmark.data()), 0);
  EXPECT_EQ(Cursor->CompareBookmarks(later.data(), later.data()), 0);

  Delete(RecNos[3]);
  Cursor->Resync();
  EXPECT_FALSE(Cursor->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_EQ(Cursor->GetRecordNumber(), 4);
  EXPECT_EQ(Cursor->GetRecordCount(), 9u);
}

TEST_F(CursorNavigationTest, BookmarksOnANonUniqueIndexTellEqualValuesApart) {
  Populate(30);
  UseIndex(kByVal);
  ASSERT_TRUE(Cursor->SetToRecordNumber(8));  // among the three records with Val 2
  const std::int32_t id = CurrentId();
  TKeyBuffer bookmark{};
  Cursor->GetBookmark(bookmark.data());
  Cursor->SetToEnd();
  EXPECT_TRUE(Cursor->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(CurrentId(), id);
  EXPECT_EQ(Cursor->GetRecordNumber(), 8);
}

// The current key is the key of the record the cursor stands on, in the
// current index; off a record and in physical order there is none.
TEST_F(CursorNavigationTest, CurrentKeyIsTheKeyOfTheCurrentRecord) {
  Populate(30);
  std::vector<std::uint8_t> record(Cursor->GetRecordSize());
  TKeyBuffer key{};
  TKeyBuffer built{};
  for (const int index : {kById, kByVal, kByValDesc, kByName}) {
    SCOPED_TRACE(index);
    UseIndex(index);
    Cursor->SetToBegin();
    EXPECT_FALSE(Cursor->GetCurrentKey(key.data()));
    for (int step = 0; step < 3; ++step) ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0);
    ASSERT_TRUE(Cursor->GetCurrentKey(key.data()));
    Cursor->BuildKey(record.data(), built.data());
    EXPECT_EQ(Cursor->CompareKeys(key.data(), built.data(), Cursor->GetKeyLength()), 0);
    EXPECT_TRUE(Cursor->CurrentKeyEquals(key.data(), Cursor->GetKeyLength()));
    // The next record has another key.
    ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0);
    TKeyBuffer next{};
    ASSERT_TRUE(Cursor->GetCurrentKey(next.data()));
    EXPECT_NE(Cursor->CompareKeys(key.data(), next.data(), Cursor->GetKeyLength()), 0);
    Cursor->SetToEnd();
    key.fill(0x55);
    EXPECT_FALSE(Cursor->GetCurrentKey(key.data()));
    EXPECT_TRUE(std::all_of(key.begin(), key.begin() + Cursor->GetKeyLength(), [](std::uint8_t b) { return b == 0; }));
  }
  UseIndex(kPhysicalOrder);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0);
  EXPECT_FALSE(Cursor->GetCurrentKey(key.data()));
}

TEST_F(CursorNavigationTest, RangeOnAUniqueIndexLimitsTheView) {
  Populate(100);
  const auto from = RecordWith({10, 0, ""});
  const auto to = RecordWith({20, 0, ""});
  Cursor->SetRange(false, from.data(), 0, to.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 11u);
  std::vector<std::int32_t> expected;
  for (int id = 10; id <= 20; ++id) expected.push_back(id);
  EXPECT_EQ(ReadIds(), expected);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  EXPECT_EQ(Cursor->GetRecordNumber(), 1);
  EXPECT_EQ(Cursor->SequenceNumber(), 10);
  EXPECT_EQ(Cursor->GetPriorRecord(nullptr), ORVANE_BOF);
  Cursor->SetToEnd();
  EXPECT_EQ(Cursor->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(CurrentId(), 20);
  EXPECT_EQ(Cursor->GetRecordNumber(), 11);
  EXPECT_TRUE(Cursor->SetToRecordNumber(3));
  EXPECT_EQ(CurrentId(), 12);
  EXPECT_FALSE(Cursor->SetToRecordNumber(12));

  // A key outside the range is not found; nearest stops at the range's ends.
  TKeyBuffer key{};
  const auto outside = RecordWith({50, 0, ""});
  Cursor->BuildKey(outside.data(), key.data());
  EXPECT_FALSE(Cursor->SearchKey(key.data(), true, false));
  EXPECT_TRUE(Cursor->AtEnd());
  EXPECT_EQ(Cursor->GetRecordNumber(), 11);

  Cursor->ResetRange();
  EXPECT_EQ(Cursor->GetRecordCount(), 100u);
  EXPECT_EQ(ReadIds().size(), 100u);
}

// What a read from the beginning gives, and where it leaves the cursor.
struct TFirstRead {
  std::uint16_t Status = 0;
  std::int32_t Id = 0;
  std::int32_t RecordNo = 0;
  std::int32_t Slot = 0;
  bool AtBeginning = false;
  bool AtEnd = false;
  std::vector<std::uint8_t> Bookmark;
  std::vector<std::int32_t> Following;
  std::uint16_t PriorStatus = 0;
  std::int32_t PriorId = 0;
  bool operator==(const TFirstRead&) const = default;
};

TEST_F(CursorNavigationTest, SteppingOffTheBeginningReadsAsTheNextRecordDoes) {
  Populate(40);
  Delete(RecNos[0]);
  // Where the cursor stands before the read: SetToBegin is the promised
  // case, the others take the ordinary path.
  enum class TBefore { SetToBegin, SetToEnd, Moved };
  struct TCase {
    int Index;
    std::int32_t RangeFrom;  // 0: no range
    std::int32_t RangeTo;
    TBefore Before;
  };
  const TCase cases[] = {
      {kById, 0, 0, TBefore::SetToBegin},      {kByValDesc, 0, 0, TBefore::SetToBegin},
      {kByName, 0, 0, TBefore::SetToBegin},    {kPhysicalOrder, 0, 0, TBefore::SetToBegin},
      {kById, 10, 20, TBefore::SetToBegin},    {kById, 200, 300, TBefore::SetToBegin},
      {kById, 0, 0, TBefore::SetToEnd},        {kById, 0, 0, TBefore::Moved},
      {kPhysicalOrder, 0, 0, TBefore::Moved},  {kById, 10, 20, TBefore::SetToEnd},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.Index << " range " << c.RangeFrom << ".." << c.RangeTo
                                    << " before " << static_cast<int>(c.Before));
    const auto readFirst = [&](bool StepOff) {
      UseIndex(c.Index);
      if (c.RangeFrom != 0) {
        const auto from = RecordWith({c.RangeFrom, 0, ""});
        const auto to = RecordWith({c.RangeTo, 0, ""});
        Cursor->SetRange(false, from.data(), 0, to.data(), 0);
      }
      switch (c.Before) {
        case TBefore::SetToBegin: Cursor->SetToBegin(); break;
        case TBefore::SetToEnd: Cursor->SetToEnd(); break;
        case TBefore::Moved:
          Cursor->SetToBegin();
          Cursor->MoveBy(3);
          break;
      }
      std::vector<std::uint8_t> buffer(Cursor->GetRecordSize(), 0xAA);
      TFirstRead read;
      read.Status = StepOff ? Cursor->StepOffBeginning(buffer.data()) : Cursor->GetNextRecord(buffer.data());
      read.Id = IdOf(buffer.data());
      read.RecordNo = Cursor->GetRecordNumber();
      read.Slot = Cursor->GetPhysicalRecordNo();
      read.AtBeginning = Cursor->AtBeginning();
      read.AtEnd = Cursor->AtEnd();
      read.Bookmark.assign(Cursor->GetBookmarkSize(), 0);
      Cursor->GetBookmark(read.Bookmark.data());
      for (int i = 0; i < 2 && Cursor->GetNextRecord(buffer.data()) == 0; ++i) {
        read.Following.push_back(IdOf(buffer.data()));
      }
      read.PriorStatus = Cursor->GetPriorRecord(buffer.data());
      read.PriorId = IdOf(buffer.data());
      if (c.RangeFrom != 0) Cursor->ResetRange();
      return read;
    };
    const TFirstRead expected = readFirst(false);
    EXPECT_EQ(readFirst(true), expected);
  }
}

// The key SetToBeginOnOnlyRecord is given stands for the bookmark only while
// the leaf holds it: a write between moves the index file's unit count (the
// leaf was clean) or its header's (marked as every engine write marks it),
// and the bookmark is then the key the leaf holds.
TEST_F(CursorNavigationTest, ABookmarkTakesAGivenKeyOnlyWhileTheLeafStillHoldsIt) {
  Populate(1);
  const std::int32_t slot = RecNos[0];
  const auto markIndexHeader = [&] { Cursor->GetTable()->MarkBuffersChanged({.Index = true}); };
  struct TCase {
    const char* Between;
    std::function<void()> Before;  // ahead of SetToBeginOnOnlyRecord
    std::function<void()> Write;   // between it and the bookmark
  };
  std::int32_t inserted = 0;
  const TCase cases[] = {
      {"nothing", [] {}, [] {}},
      {"the key changed in a clean leaf", [&] { Flush(); }, [&] { Change(slot, {2, 2, "b"}); }},
      {"the key changed in a modified leaf", [] {},
       [&] {
         Change(slot, {3, 3, "c"});
         markIndexHeader();
       }},
      {"a smaller key came first", [] {},
       [&] {
         inserted = Insert({0, 0, "a"});
         markIndexHeader();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Between);
    c.Before();
    Cursor->SetToBegin();
    std::vector<std::uint8_t> given(Cursor->GetBookmarkSize(), 0);
    Cursor->GetBookmark(given.data());
    Cursor->SetToBeginOnOnlyRecord(Cursor->GetRootPage(), slot, given.data());
    c.Write();
    // The key of the record entry 1 of the leaf root now points at.
    TRecordStamp stamp;
    const std::vector<std::uint8_t> first = ReadImage(inserted != 0 ? inserted : slot, stamp);
    std::vector<std::uint8_t> expected(given.size(), 0);
    Cursor->BuildKey(first.data(), expected.data());
    std::vector<std::uint8_t> bookmark(given.size(), 0);
    Cursor->GetBookmark(bookmark.data());
    EXPECT_EQ(bookmark, expected);
  }
}

TEST_F(CursorNavigationTest, RangeEdgeCases) {
  Populate(100);
  const auto low = RecordWith({30, 0, ""});
  const auto high = RecordWith({20, 0, ""});
  // Start above end: empty.
  Cursor->SetRange(false, low.data(), 0, high.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 0u);
  Cursor->SetToBegin();
  EXPECT_EQ(Cursor->GetNextRecord(nullptr), ORVANE_EOF);
  EXPECT_EQ(Cursor->GetCurrentRecord(nullptr, false), ORVANE_NOCURRREC);
  // Bounds between keys and beyond every key.
  const auto gapLow = RecordWith({-5, 0, ""});
  const auto top = RecordWith({1000, 0, ""});
  Cursor->SetRange(false, gapLow.data(), 0, top.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 100u);
  Cursor->SetRange(false, top.data(), 0, top.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 0u);
  // Open ends.
  Cursor->SetRange(false, nullptr, 0, high.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 20u);
  Cursor->SetRange(false, low.data(), 0, nullptr, 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 71u);
}

TEST_F(CursorNavigationTest, RangeOnANonUniqueIndexTakesEveryRecordOfTheValue) {
  Populate(100);
  UseIndex(kByVal);
  const auto five = RecordWith({0, 5, ""});
  Cursor->SetRange(false, five.data(), 0, five.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 10u);
  std::vector<std::int32_t> ids = ReadIds();
  ASSERT_EQ(ids.size(), 10u);
  for (std::int32_t id : ids) EXPECT_EQ(id % 10, 5);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // equal values by RecordID

  // The descending index lists the same values from the top.
  UseIndex(kByValDesc);
  const auto seven = RecordWith({0, 7, ""});
  const auto three = RecordWith({0, 3, ""});
  Cursor->SetRange(false, seven.data(), 0, three.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 50u);
  ids = ReadIds();
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.front() % 10, 7);
  EXPECT_EQ(ids.back() % 10, 3);

  // A partial range over the first field of a two-field unique index.
  UseIndex(kByValName);
  const auto two = RecordWith({0, 2, "zzz"});
  const auto four = RecordWith({0, 4, "aaa"});
  Cursor->SetRange(false, two.data(), 1, four.data(), 1);
  EXPECT_EQ(Cursor->GetRecordCount(), 30u);
  ids = ReadIds();
  ASSERT_EQ(ids.size(), 30u);
  for (std::int32_t id : ids) EXPECT_TRUE(id % 10 >= 2 && id % 10 <= 4) << id;
}

TEST_F(CursorNavigationTest, FindKeyOnAUniqueIndex) {
  Populate(50);
  // Delete the even IDs from 20 to 30 so that some keys are missing.
  for (int id = 20; id <= 30; id += 2) Delete(RecNos[static_cast<std::size_t>(id - 1)]);
  Cursor->Resync();
  std::vector<std::uint8_t> out(Cursor->GetRecordSize());

  const auto present = RecordWith({25, 0, ""});
  EXPECT_TRUE(Cursor->FindKey(false, present.data(), out.data(), 0, false, 0));
  EXPECT_EQ(IdOf(out.data()), 25);

  const auto missing = RecordWith({24, 0, ""});
  EXPECT_FALSE(Cursor->FindKey(false, missing.data(), out.data(), 0, false, 0));
  EXPECT_EQ(CurrentId(), 25);  // the position is left where it was
  EXPECT_TRUE(Cursor->SetToRecordNumber(1));
  EXPECT_FALSE(Cursor->FindKey(false, missing.data(), nullptr, 0, false, 0));
  EXPECT_EQ(CurrentId(), 1);

  EXPECT_FALSE(Cursor->FindKey(false, missing.data(), out.data(), 0, true, 0));
  EXPECT_EQ(IdOf(out.data()), 25);  // the next higher key

  const auto beyond = RecordWith({99, 0, ""});
  EXPECT_FALSE(Cursor->FindKey(false, beyond.data(), out.data(), 0, true, 0));
  EXPECT_EQ(IdOf(out.data()), 50);  // above the last key: the last record
  EXPECT_EQ(Cursor->GetCurrentRecord(nullptr, false), 0);

  // A raw key.
  TKeyBuffer key{};
  Cursor->BuildKey(present.data(), key.data());
  Cursor->SetToBegin();
  EXPECT_TRUE(Cursor->FindKey(true, key.data(), out.data(), 0, false, 0));
  EXPECT_EQ(IdOf(out.data()), 25);

  EXPECT_FALSE(Cursor->FindKey(false, nullptr, out.data(), 0, false, 0));
}

TEST_F(CursorNavigationTest, FindKeyOnPartialKeys) {
  MakeTable();
  const std::vector<TRow> rows = {{1, 3, "Kowalski"}, {2, 1, "nowak"},   {3, 2, "Kowalczyk"},
                                  {4, 2, "kowal"},    {5, 2, "Nowicki"}, {6, 1, "Adamski"},
                                  {7, 2, "Kozak"}};
  for (const TRow& row : rows) Insert(row);
  std::vector<std::uint8_t> out(Cursor->GetRecordSize());

  // Field count 0, three characters of the leading text field
  // (case-insensitive index): the first name beginning with "KOW".
  UseIndex(kByName);
  const auto kow = RecordWith({0, 0, "kow"});
  EXPECT_TRUE(Cursor->FindKey(false, kow.data(), out.data(), 3, false, 0));
  EXPECT_EQ(IdOf(out.data()), 4);  // KOWAL < KOWALCZYK < KOWALSKI
  const auto kox = RecordWith({0, 0, "KOX"});
  EXPECT_FALSE(Cursor->FindKey(false, kox.data(), out.data(), 3, false, 0));
  // A whole text on the non-unique index ignores the RecordID tail.
  const auto nowak = RecordWith({0, 0, "NOWAK"});
  EXPECT_TRUE(Cursor->FindKey(false, nowak.data(), out.data(), 0, false, 1));
  EXPECT_EQ(IdOf(out.data()), 2);

  // Field count 1 and three characters of the second field.
  UseIndex(kByValName);
  const auto twoKow = RecordWith({0, 2, "Kow"});
  EXPECT_TRUE(Cursor->FindKey(false, twoKow.data(), out.data(), 3, false, 1));
  EXPECT_EQ(IdOf(out.data()), 3);
  const auto threeNow = RecordWith({0, 3, "Now"});
  EXPECT_FALSE(Cursor->FindKey(false, threeNow.data(), out.data(), 3, false, 1));
  // The first field alone.
  const auto two = RecordWith({0, 2, ""});
  EXPECT_TRUE(Cursor->FindKey(false, two.data(), out.data(), 0, false, 1));
  EXPECT_EQ(IdOf(out.data()), 3);  // byte order: "Kowalczyk" < "Kozak" < "Nowicki" < "kowal"
}

TEST_F(CursorNavigationTest, FindNearestRecordComparesOverTheGivenFields) {
  Populate(30);
  UseIndex(kByValName);
  const auto fourX = RecordWith({0, 4, "x"});
  EXPECT_TRUE(Cursor->FindNearestRecord(fourX.data(), 1));
  EXPECT_EQ(CurrentId(), 4);  // Val 4: n004, n014, n024
  const auto full = RecordWith({0, 4, "n014"});
  EXPECT_TRUE(Cursor->FindNearestRecord(full.data(), 2));
  EXPECT_EQ(CurrentId(), 14);
  const auto between = RecordWith({0, 4, "n015"});
  EXPECT_FALSE(Cursor->FindNearestRecord(between.data(), 2));
  EXPECT_EQ(CurrentId(), 24);
  const auto above = RecordWith({0, 99, ""});
  EXPECT_FALSE(Cursor->FindNearestRecord(above.data(), 1));
  EXPECT_EQ(CurrentId(), 29);  // the last record of the index

  std::vector<std::uint8_t> out(Cursor->GetRecordSize());
  UseIndex(kByVal);
  const auto seven = RecordWith({0, 7, ""});
  EXPECT_TRUE(Cursor->FindRecord(seven.data(), out.data()));
  EXPECT_EQ(IdOf(out.data()) % 10, 7);
  const auto none = RecordWith({0, 42, ""});
  EXPECT_FALSE(Cursor->FindRecord(none.data(), out.data()));
}

TEST_F(CursorNavigationTest, LocateUsesAnIndexThatLeadsWithTheFields) {
  Populate(40);
  std::vector<std::uint8_t> out(Cursor->GetRecordSize());
  int index = -1;
  const std::array<std::int16_t, 1> val = {2};
  const std::array<std::int16_t, 1> name = {3};
  EXPECT_TRUE(Cursor->FindIndexForFields(val, index, false));
  EXPECT_EQ(index, kByVal);
  EXPECT_TRUE(Cursor->FindIndexForFields(name, index, true));
  EXPECT_EQ(index, kByName);
  EXPECT_FALSE(Cursor->FindIndexForFields(name, index, false));
  EXPECT_TRUE(Cursor->IndexMatchesFields(kByValName, std::array<std::int16_t, 2>{2, 3}, false, true));
  EXPECT_FALSE(Cursor->IndexMatchesFields(kByVal, std::array<std::int16_t, 2>{2, 3}, false, false));

  // Through the Val index; the cursor stays in its own (ID) order, on the record.
  const auto six = RecordWith({0, 6, ""});
  EXPECT_TRUE(Cursor->Locate(val, out.data(), 0, false, six.data()));
  EXPECT_EQ(IdOf(out.data()), 6);
  EXPECT_EQ(Cursor->CurrentIndex().Number, kById);
  EXPECT_EQ(Cursor->GetRecordNumber(), 6);
  ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  EXPECT_EQ(CurrentId(), 7);

  // Case-insensitive and by a prefix.
  const auto upper = RecordWith({0, 0, "N03"});
  EXPECT_TRUE(Cursor->Locate(name, out.data(), 3, true, upper.data()));
  EXPECT_EQ(IdOf(out.data()), 30);

  // Nothing found: the position stays.
  ASSERT_TRUE(Cursor->SetToRecordNumber(12));
  const auto missing = RecordWith({0, 77, ""});
  EXPECT_FALSE(Cursor->Locate(val, out.data(), 0, false, missing.data()));
  EXPECT_EQ(Cursor->GetRecordNumber(), 12);
  EXPECT_EQ(Cursor->GetCurrentRecord(nullptr, false), 0);
  EXPECT_EQ(CurrentId(), 12);
  EXPECT_FALSE(Cursor->Locate(val, out.data(), 0, false, nullptr));
}

TEST_F(CursorNavigationTest, TreeOperationsReportMissingKeysAndDuplicates) {
  Populate(3);
  TIndexTree tree(*Cursor);
  TKeyBuffer key{};
  const auto absent = RecordWith({77, 0, ""});
  Cursor->BuildKey(absent.data(), key.data());
  EXPECT_FALSE(tree.KeyExists(key.data()));
  EXPECT_EQ(CodeOf([&] { tree.DeleteKey(key.data()); }), ORVANE_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { tree.UpdateKey(key.data(), key.data(), 1); }), ORVANE_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { tree.RaiseDuplicateKey(); }), ORVANE_KEYVIOL);
  try {
    tree.RaiseDuplicateKey();
  } catch (const EORVANEEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("Primary"), std::string::npos) << e.what();
  }
  const auto first = RecordWith({1, 0, ""});
  Cursor->BuildKey(first.data(), key.data());
  EXPECT_TRUE(tree.KeyExists(key.data()));
  EXPECT_TRUE(tree.VerifyKey(key.data(), RecNos[0]));
  EXPECT_FALSE(tree.VerifyKey(key.data(), RecNos[1]));
}

TEST_F(CursorNavigationTest, FirstSplitAndKeyBelowEverything) {
  MakeTable();
  UseIndex(kById);
  TIndexTree tree(*Cursor);
  Insert({1000, 0, "a"});
  ASSERT_NE(Cursor->GetRootPage(), 0);
  {
    TPage* raw = nullptr;
    ASSERT_TRUE(Cursor->ReadIndexPage(Cursor->GetRootPage(), raw));
    TPageHold root(*Cursor, raw);
    EXPECT_EQ(root->GetPageType(), ptLeafRoot);
  }
  // Fill the root leaf until it splits.
  int n = 1;
  int capacity = 0;
  for (std::int32_t id = 1001;; ++id) {
    TPage* raw = nullptr;
    ASSERT_TRUE(Cursor->ReadIndexPage(Cursor->GetRootPage(), raw));
    TPageHold root(*Cursor, raw);
    if (root->GetPageType() == ptInnerRoot) {
      ASSERT_EQ(root->GetKeyCount(), 2);
      EXPECT_EQ(root->GetKeyRecordCount(1), (n + 1) / 2);
      EXPECT_EQ(root->GetKeyRecordCount(2), n / 2);
      break;
    }
    capacity = root->GetMaxKeyCount();
    root.reset();
    Insert({id, 0, "a"});
    ++n;
  }
  EXPECT_EQ(n, capacity + 1);
  // Keys below every key rewrite the first keys up to the root.
  std::int32_t lowestRecNo = 0;
  for (std::int32_t id = 999; id > 0; --id) lowestRecNo = Insert({id, 0, "a"});
  TPage* raw = nullptr;
  ASSERT_TRUE(Cursor->ReadIndexPage(Cursor->GetRootPage(), raw));
  TPageHold root(*Cursor, raw);
  const auto lowest = RecordWith({1, 0, ""});
  TKeyBuffer key{};
  Cursor->BuildKey(lowest.data(), key.data());
  EXPECT_EQ(Cursor->CompareKeys(root->GetKeyBuffer(1), key.data(), Cursor->GetKeyLength()), 0);
  EXPECT_TRUE(TIndexTree(*Cursor).VerifyKey(key.data(), lowestRecNo));
  EXPECT_FALSE(TIndexTree(*Cursor).VerifyKey(key.data(), lowestRecNo + 1));
}

// The binary page searches, alone and as one search asked on many pages,
// against a count of every entry by CompareKeys, on every page of every
// index kind (byte-ordered keys shorter and longer than eight bytes,
// descending and collated ones), for stored keys and keys that
// differ from them in the first, eighth and ninth byte, over lengths from
// one byte to the whole key.
TEST_F(CursorNavigationTest, PageSearchesAgreeWithCountingEveryEntry) {
  Populate(150);
  ForEachIndex([&](int Index) {
    const std::uint16_t keyLength = Cursor->CurrentIndex().KeyLength;
    std::vector<std::int32_t> pages = {Cursor->GetRootPage()};
    std::vector<std::vector<std::uint8_t>> probes;
    for (std::size_t at = 0; at < pages.size(); ++at) {
      TPage* raw = nullptr;
      ASSERT_TRUE(Cursor->ReadIndexPage(pages[at], raw));
      TPageHold page(*Cursor, raw);
      for (int i = 1; i <= page->GetKeyCount(); ++i) {
        if (page->IsInner()) {
          pages.push_back(page->GetKeyPointer(i));
          continue;
        }
        const std::uint8_t* key = page->GetKeyBuffer(i);
        probes.emplace_back(key, key + keyLength);
        for (const std::size_t changed : {std::size_t{0}, std::size_t{7}, std::size_t{8}}) {
          if (changed >= keyLength || i % 5 != 0) continue;
          for (const int step : {-1, 1}) {
            std::vector<std::uint8_t> near(key, key + keyLength);
            near[changed] = static_cast<std::uint8_t>(near[changed] + step);
            probes.push_back(std::move(near));
          }
        }
      }
    }
    ASSERT_GT(pages.size(), 2u) << "index " << Index << " has a single level";
    // One search per probe and length, made before any page is read and
    // asked on every page, as a descent asks it.
    const std::vector<std::uint16_t> lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 0xFFFF};
    std::vector<TPageKeySearch> searches;
    for (const std::vector<std::uint8_t>& probe : probes) {
      for (const std::uint16_t wanted : lengths) searches.emplace_back(*Cursor, probe.data(), std::min(wanted, keyLength));
    }
    for (const std::int32_t number : pages) {
      TPage* raw = nullptr;
      ASSERT_TRUE(Cursor->ReadIndexPage(number, raw));
      TPageHold page(*Cursor, raw);
      std::size_t asked = 0;
      for (const std::vector<std::uint8_t>& probe : probes) {
        for (const std::uint16_t wanted : lengths) {
          const std::uint16_t length = std::min(wanted, keyLength);
          const TPageKeySearch& search = searches[asked++];
          int below = 0;
          int notAbove = 0;
          for (int i = 1; i <= page->GetKeyCount(); ++i) {
            const int order = Cursor->CompareKeys(page->GetKeyBuffer(i), probe.data(), length);
            below += order < 0 ? 1 : 0;
            notAbove += order <= 0 ? 1 : 0;
          }
          ASSERT_EQ(PageCountBelow(*Cursor, *page, probe.data(), length), below)
              << "index " << Index << " page " << number << " length " << length;
          ASSERT_EQ(PageCountNotAbove(*Cursor, *page, probe.data(), length), notAbove)
              << "index " << Index << " page " << number << " length " << length;
          ASSERT_EQ(search.CountBelow(*page), below) << "index " << Index << " page " << number << " length " << length;
          ASSERT_EQ(search.CountNotAbove(*page), notAbove)
              << "index " << Index << " page " << number << " length " << length;
        }
      }
    }
  });
}

// An exact key search leaves the key's place in the index to be worked out
// when asked: the record number, the neighbours and a range's numbering
// come out as a counted search gives them, and after keys were added in
// front of the found one the number counts them.
TEST_F(CursorNavigationTest, AKeyFoundExactlyGivesItsNumberAndNeighboursWhenAsked) {
  Populate(300);
  std::vector<std::uint8_t> out(Cursor->GetRecordSize());
  for (const std::int32_t id : {1, 2, 61, 150, 299, 300}) {
    SCOPED_TRACE(id);
    const auto record = RecordWith({id, 0, ""});
    ASSERT_TRUE(Cursor->FindKey(false, record.data(), out.data(), 0, false, 0));
    EXPECT_EQ(Cursor->GetRecordNumber(), id);
    EXPECT_EQ(Cursor->SequenceNumber(), id);
    ASSERT_TRUE(Cursor->FindKey(false, record.data(), out.data(), 0, false, 0));
    if (id < 300) {
      ASSERT_EQ(Cursor->GetNextRecord(out.data()), 0);
      EXPECT_EQ(IdOf(out.data()), id + 1);
      EXPECT_EQ(Cursor->GetRecordNumber(), id + 1);
    } else {
      EXPECT_EQ(Cursor->GetNextRecord(out.data()), ORVANE_EOF);
    }
    ASSERT_TRUE(Cursor->FindKey(false, record.data(), out.data(), 0, false, 0));
    if (id > 1) {
      ASSERT_EQ(Cursor->GetPriorRecord(out.data()), 0);
      EXPECT_EQ(IdOf(out.data()), id - 1);
    } else {
      EXPECT_EQ(Cursor->GetPriorRecord(out.data()), ORVANE_BOF);
    }
    ASSERT_TRUE(Cursor->FindKey(false, record.data(), out.data(), 0, false, 0));
    Cursor->MoveBy(2);
    EXPECT_EQ(Cursor->GetRecordNumber(), std::min(id + 2, 300));
  }

  // Inside a range the search is counted and numbers start at the range.
  const auto from = RecordWith({100, 0, ""});
  const auto to = RecordWith({200, 0, ""});
  Cursor->SetRange(false, from.data(), 0, to.data(), 0);
  const auto inside = RecordWith({150, 0, ""});
  ASSERT_TRUE(Cursor->FindKey(false, inside.data(), out.data(), 0, false, 0));
  EXPECT_EQ(Cursor->GetRecordNumber(), 51);
  const auto outside = RecordWith({250, 0, ""});
  EXPECT_FALSE(Cursor->FindKey(false, outside.data(), out.data(), 0, false, 0));
  Cursor->ResetRange();

  // Keys added in front of the found one after the search.
  ASSERT_TRUE(Cursor->FindKey(false, inside.data(), out.data(), 0, false, 0));
  for (std::int32_t id = -3; id <= -1; ++id) Insert({id, 0, "x"});
  EXPECT_EQ(Cursor->GetRecordNumber(), 153);
  ASSERT_EQ(Cursor->GetNextRecord(out.data()), 0);
  EXPECT_EQ(IdOf(out.data()), 151);
}

}  // namespace
}  // namespace orvane::nav_tests

namespace orvane::nav_tests {
namespace {

TEST_F(NavigationTest, ARecordDeletedByAnotherSessionIsNotReturned) {
  const std::vector<std::int32_t> recNos = WrittenRows(6);
  // Session A reads with strict change detection; session B deletes.
  TTwoSessions sessions(*this);
  TNavigableCursor& reader = sessions.Reader;

  std::vector<std::uint8_t> buffer(reader.GetRecordSize());
  std::int32_t id = 0;
  bool isNull = false;
  reader.SetToBegin();
  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  reader.GetField(1, buffer.data(), isNull, &id);
  ASSERT_EQ(id, 2);

  // Remove ID 3 from the file and from every index through the writer.
  DeleteThrough(sessions.Writer, recNos[2]);

  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  reader.GetField(1, buffer.data(), isNull, &id);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(reader.GetRecordCount(), 5u);
  EXPECT_EQ(reader.GetRecordNumber(), 3);
}

}  // namespace
}  // namespace orvane::nav_tests

namespace orvane::nav_tests {
namespace {

// A forward read in an index's order takes each record as the cache holds
// it at that moment: with its own slot in its link (units written in this
// session carry none), and after another session changed the record, its
// new image (the change drops the stale one first).
TEST_F(NavigationTest, AForwardReadInAnIndexOrderTakesEachRecordAsTheCacheHoldsItNow) {
  MakeTable();
  std::vector<std::int32_t> recNos;
  for (int id = 1; id <= 8; ++id) recNos.push_back(Insert({id, id, "x"}));
  // Ids by val descending: 8, 7, ..., 1, their units in the cache as written.
  UseIndex(kByValDesc);
  Cursor->SetToBegin();
  for (int id = 8; id >= 1; --id) {
    ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
    EXPECT_EQ(IdOf(Cursor->CurrentRecord()), id);
    EXPECT_EQ(TTableCursor::GetRecordNumber(Cursor->CurrentRecord()), recNos[static_cast<std::size_t>(id - 1)]);
  }
  Flush();
  Cursor.reset();

  TTwoSessions sessions(*this);
  TNavigableCursor& reader = sessions.Reader;
  TNavigableCursor& writer = sessions.Writer;
  reader.SetCurrentIndex(kByValDesc);
  reader.Resync();
  std::vector<std::uint8_t> buffer(reader.GetRecordSize());
  const auto idRead = [&] {
    std::int32_t id = 0;
    bool isNull = false;
    reader.GetField(1, buffer.data(), isNull, &id);
    return id;
  };
  // The first read brings the records into the reader's cache.
  reader.SetToBegin();
  while (reader.GetNextRecord(buffer.data()) == 0) {
  }
  // The writer gives the record of val 6 the id 60: its keys in the other
  // indexes stay.
  reader.SetToBegin();
  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(idRead(), 7);
  const std::int32_t slot = recNos[5];
  writer.WriteLockTable();
  TDataFile& data = *writer.GetTable()->GetDataFile();
  std::vector<std::uint8_t> old;
  TRecordStamp stamp;
  while (!ReadRecord(data, &writer, slot, old, stamp)) {
  }
  old.resize(writer.GetRecordSize());
  std::vector<std::uint8_t> record = old;
  const std::int32_t newId = 60;
  writer.PutField(1, record.data(), false, true, &newId);
  writer.SetCurrentIndex(kById);
  TKeyBuffer oldKey{};
  TKeyBuffer newKey{};
  writer.BuildKey(old.data(), oldKey.data());
  writer.BuildKey(record.data(), newKey.data());
  TIndexTree(writer).UpdateKey(oldKey.data(), newKey.data(), slot);
  const std::span<const std::uint8_t> fields(record.data() + 25, record.size() - 25);
  while (!ModifyRecord(data, &writer, slot, stamp, fields)) {
  }
  writer.GetTable()->FlushBuffers({.Headers = {.Data = true, .Index = true}});
  writer.SaveChangeCounters();
  writer.WriteUnlockTable();

  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(idRead(), 60);
  EXPECT_EQ(TTableCursor::GetRecordNumber(buffer.data()), slot);
  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(idRead(), 5);
}

TEST_F(NavigationTest, PhysicalOrderWalksLiveSlotsWithSlotBookmarks) {
  MakeTable();
  std::vector<std::int32_t> recNos;
  for (int id = 1; id <= 10; ++id) recNos.push_back(Insert({11 - id, id, "x"}));
  Delete(recNos[2]);
  Delete(recNos[6]);
  UseIndex(kPhysicalOrder);
  ASSERT_TRUE(Cursor->IsPhysicalOrder());
  EXPECT_EQ(Cursor->GetRecordCount(), 8u);
  const std::vector<std::int32_t> expected = {recNos[0], recNos[1], recNos[3], recNos[4],
                                              recNos[5], recNos[7], recNos[8], recNos[9]};
  EXPECT_EQ(ReadAll(), expected);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  EXPECT_EQ(Cursor->GetRecordNumber(), 1);
  EXPECT_EQ(IdOf(Cursor->CurrentRecord()), 10);

  // Bookmarks are slot numbers; a deleted slot gives the next live one.
  EXPECT_EQ(Cursor->GetBookmarkSize(), 4);
  std::array<std::uint8_t, 4> bookmark{};
  Cursor->GetBookmark(bookmark.data());
  EXPECT_EQ(static_cast<std::int32_t>(LoadLE32(bookmark.data())), recNos[0]);
  StoreLE32(bookmark.data(), static_cast<std::uint32_t>(recNos[6]));
  EXPECT_FALSE(Cursor->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[7]);
  StoreLE32(bookmark.data(), static_cast<std::uint32_t>(recNos[4]));
  EXPECT_TRUE(Cursor->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[4]);
  StoreLE32(bookmark.data(), 5000);
  EXPECT_FALSE(Cursor->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[9]);

  // Moves, positions and numbers count live slots only.
  EXPECT_TRUE(Cursor->SetToRecordNumber(3));
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[3]);
  Cursor->MoveBy(2);
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[5]);
  EXPECT_EQ(Cursor->GetRecordNumber(), 5);
  Cursor->MoveBy(100);
  EXPECT_TRUE(Cursor->AtEnd());
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[9]);
  EXPECT_EQ(Cursor->GetRecordNumber(), 8);
  EXPECT_EQ(Cursor->GetNextRecord(nullptr), ORVANE_EOF);
  EXPECT_EQ(Cursor->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[9]);
  EXPECT_EQ(Cursor->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), recNos[8]);
}

}  // namespace
}  // namespace orvane::nav_tests

namespace orvane::nav_tests {
namespace {

TEST_F(NavigationTest, ReadAheadCountsConsecutiveSlotsAhead) {
  MakeTable();
  std::vector<std::int32_t> recNos;
  // IDs rise with the slots, except that slots 5 and 6 hold the highest IDs.
  const std::int32_t ids[] = {1, 2, 3, 4, 90, 91, 5, 6, 7, 8, 9, 10};
  for (std::int32_t id : ids) recNos.push_back(Insert({id, 0, "x"}));
  UseIndex(kById);
  ASSERT_TRUE(Cursor->SetToRecordNumber(1));
  EXPECT_EQ(Cursor->GetReadAheadCount(8, kReadAheadForward), 4);  // slots 1..4
  EXPECT_EQ(Cursor->GetReadAheadCount(3, kReadAheadForward), 3);
  EXPECT_EQ(Cursor->GetReadAheadCount(8, kReadAheadBackward), 1);
  ASSERT_TRUE(Cursor->SetToRecordNumber(10));  // ID 10 in slot 12
  EXPECT_EQ(Cursor->GetReadAheadCount(8, kReadAheadBackward), 6);  // slots 12..7

  TIndexTree tree(*Cursor);
  EXPECT_EQ(tree.CountAdjacentRecords(Cursor->GetRootPage(), 1, true, 10), 3);

  // Physical order bridges short gaps of the view.
  Delete(recNos[2]);
  UseIndex(kPhysicalOrder);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(nullptr), 0);
  EXPECT_EQ(Cursor->GetReadAheadCount(8, kReadAheadForward), 8);  // slot 3 bridged
  EXPECT_EQ(Cursor->GetReadAheadCount(2, kReadAheadForward), 2);
}

TEST_F(NavigationTest, KeyRangeMarkingSetsTheRecordsUpToTheEndKey) {
  MakeTable();
  std::vector<std::int32_t> recNos;
  for (int id = 1; id <= 300; ++id) recNos.push_back(Insert({id, 0, "x"}));
  UseIndex(kById);
  // From the first entry of the leftmost leaf, across the leaf chain.
  TRecordsBitmap bits;
  TKeyBuffer endKey{};
  const std::vector<std::uint8_t> end = MakeRecord({250, 0, ""});
  Cursor->BuildKey(end.data(), endKey.data());
  std::int32_t leaf = Cursor->GetRootPage();
  while (true) {
    TPage* raw = nullptr;
    ASSERT_TRUE(Cursor->ReadIndexPage(leaf, raw));
    TPageHold page(*Cursor, raw);
    if (page->IsLeaf()) break;
    leaf = page->GetKeyPointer(1);
  }
  TIndexTree(*Cursor).MarkKeyRangeBits(leaf, 1, endKey.data(), Cursor->GetKeyLength(), bits);
  EXPECT_EQ(bits.Count(), 250);
  EXPECT_TRUE(bits.GetBit(recNos[0]));
  EXPECT_TRUE(bits.GetBit(recNos[249]));
  EXPECT_FALSE(bits.GetBit(recNos[250]));
}

}  // namespace
}  // namespace orvane::nav_tests

namespace orvane::nav_tests {
namespace {

TEST_F(NavigationTest, LocateUnderARangeOnAnotherIndexLeavesTheIndexPath) {
  MakeTable();
  for (int id = 1; id <= 20; ++id) Insert({id, id % 4, "x"});
  UseIndex(kById);
  const std::array<std::int16_t, 1> val = {2};
  const std::vector<std::uint8_t> two = MakeRecord({0, 2, ""});
  std::vector<std::uint8_t> out(Cursor->GetRecordSize());
  ASSERT_TRUE(Cursor->Locate(val, out.data(), 0, false, two.data()));
  EXPECT_EQ(IdOf(out.data()), 2);

  // With a range on the ID index the Val index may not be used: the search
  // goes to the filter path, which this layer does not have.
  const std::vector<std::uint8_t> from = MakeRecord({5, 0, ""});
  const std::vector<std::uint8_t> to = MakeRecord({15, 0, ""});
  Cursor->SetRange(false, from.data(), 0, to.data(), 0);
  ASSERT_TRUE(Cursor->SetToRecordNumber(2));
  EXPECT_EQ(CodeOf([&] { Cursor->Locate(val, out.data(), 0, false, two.data()); }),
            ORVANE_INVALIDFILTER);
  EXPECT_EQ(IdOf(Cursor->CurrentRecord()), 6);
  EXPECT_EQ(Cursor->GetRecordNumber(), 2);

  // On the range's own index the index path still serves.
  UseIndex(kByVal);
  Cursor->SetRange(false, two.data(), 0, two.data(), 0);
  EXPECT_EQ(Cursor->GetRecordCount(), 5u);
  ASSERT_TRUE(Cursor->Locate(val, out.data(), 0, false, two.data()));
  EXPECT_EQ(IdOf(out.data()), 2);
  EXPECT_EQ(Cursor->GetRecordNumber(), 1);
}

}  // namespace
}  // namespace orvane::nav_tests

namespace orvane::nav_tests {
namespace {

TEST_F(NavigationTest, FreedPagesAreReusedMostRecentFirst) {
  const std::vector<TFieldDescriptor> fields = StandardFields();
  MakeTable(1024, {IndexOver(fields, "", {1}, true, false, false)});
  UseIndex(kById);
  std::vector<std::int32_t> recNos;
  for (int id = 1; id <= 600; ++id) recNos.push_back(Insert({id, 0, "x"}));
  TIndexFile& file = *Cursor->GetTable()->GetIndexFile();
  const std::int64_t pages = file.GetUnitCount();
  ASSERT_GT(pages, 3);
  for (std::int32_t recNo : recNos) Delete(recNo);
  EXPECT_EQ(Cursor->GetRootPage(), 0);
  const std::int32_t head = file.GetFirstFreePage();
  ASSERT_NE(head, 0);
  Insert({1, 0, "x"});
  EXPECT_EQ(Cursor->GetRootPage(), head);
  for (int id = 2; id <= 600; ++id) Insert({id, 0, "x"});
  EXPECT_EQ(file.GetUnitCount(), pages);
  UseIndex(kById);
  EXPECT_EQ(Cursor->GetRecordCount(), 600u);
  ASSERT_TRUE(Cursor->SetToRecordNumber(600));
  EXPECT_EQ(IdOf(Cursor->CurrentRecord()), 600);
}

}  // namespace
}  // namespace orvane::nav_tests
