// Filters of a cursor: making, activating and dropping them, their errors,
// chained filters, callbacks, re-evaluated constants, the view count and key
// list, navigation over a filtered view and Locate through a filter.
#include "dbengine/core/engine_error.h"
#include "dbengine/tables/cursor_locks.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_marks.h"
#include "dbengine/tables/tests/filter_fixture.h"

namespace orvane::filter_tests {
namespace {

// 40 rows: I = ID mod 10 (NULL for every 7th), S = 100 - ID, T a letter and
// the ID, C alternating "Ala" and "ola", B every third.
std::vector<TRow> SmallRows(int Count = 40) {
  std::vector<TRow> rows;
  for (int id = 1; id <= Count; ++id) {
    TRow row;
    row.Id = id;
    if (id % 7 != 0) row.I = id % 10;
    row.S = static_cast<std::int16_t>(100 - id);
    row.T = std::string(1, static_cast<char>('a' + id % 5)) + std::to_string(id);
    row.C = id % 2 == 0 ? "Ala" : "ola";
    row.B = id % 3 == 0;
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::int32_t> Ids(std::initializer_list<std::int32_t> List) { return List; }

// A row of the given ID with every other field NULL, then changed by Set.
template <typename F>
TRow RowWith(std::int32_t Id, F&& Set) {
  TRow row;
  row.Id = Id;
  Set(row);
  return row;
}
TRow RowWith(std::int32_t Id) {
  return RowWith(Id, [](TRow&) {});
}

std::vector<std::int32_t> Range(std::int32_t From, std::int32_t To) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = From; id <= To; ++id) ids.push_back(id);
  return ids;
}

class FiltersTest : public FilterTest {
 protected:
  void MakeSmallTable(int Count = 40, bool Exclusive = true) {
    MakeTable(0, Exclusive);
    AppendAll(SmallRows(Count));
    Cursor->SetCurrentIndex(kById);
    Cursor->Resync();
  }

  TFilter* Activate(const std::string& Text, const TFilterOptions& Options = {}) {
    TFilter* filter = Cursor->AddFilter(Text, Options);
    Cursor->ActivateFilter(filter);
    return filter;
  }

  // The error a call raises.
  template <typename F>
  static std::optional<TErrorContext> ErrorOf(F&& Call) {
    try {
      Call();
    } catch (const EORVANEEngineError& error) {
      return error.Context();
    }
    return std::nullopt;
  }
};

TEST_F(FiltersTest, TheSixtyFifthFilterIsRefusedUntilOneGoes) {
  MakeSmallTable();
  std::vector<TFilter*> filters;
  for (std::size_t i = 0; i < kMaxFilters; ++i) filters.push_back(Cursor->AddFilter("I > 1", {}));
  EXPECT_EQ(CodeOf([&] { Cursor->AddFilter("I > 1", {}); }), ORVANE_INTERNALLIMIT);
  EXPECT_EQ(CodeOf([&] { Cursor->AddFilter([](auto...) { return true; }, 0, {}); }),
            ORVANE_INTERNALLIMIT);
  EXPECT_EQ(Cursor->FilterCount(), kMaxFilters);
  Cursor->DropFilter(filters[10]);
  EXPECT_NE(Cursor->AddFilter("I > 1", {}), nullptr);
  Cursor->DropFilter(nullptr);
  EXPECT_EQ(Cursor->FilterCount(), 0u);
  // Nothing to drop is no error.
  Cursor->DropFilter(nullptr);
}

TEST_F(FiltersTest, FilterErrorsNameTheTextLineAndColumn) {
  MakeSmallTable();
  struct TCase {
    std::string Text;
    std::string Message;
    std::uint32_t Line;
    std::uint32_t Column;
  };
  const TCase cases[] = {
      {"I >", "Filter error for the table 'Rekordy' - Missing expression in filter expression at line 1, column 4", 1, 4},
      {"I > 1\nAND Nieznane = 2",
       "Filter error for the table 'Rekordy' - Expected column name but instead found Nieznane in filter expression at line 2, column 5",
       2, 5},
      {"I + 1", "Filter error for the table 'Rekordy' - filter expression must be a boolean expression at line 1, column 3", 1, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto error = ErrorOf([&] { Cursor->AddFilter(c.Text, {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Code, ORVANE_INVALIDFILTER);
    EXPECT_EQ(GetErrorMessage(error->Code, *error), c.Message);
    EXPECT_EQ(error->Line, c.Line);
    EXPECT_EQ(error->Column, c.Column);
  }
  for (const auto& call : {std::function<void()>([&] { Cursor->AddFilter(TExpTokenHolder(), {}); }),
                           std::function<void()>([&] { Cursor->AddFilter(TRecordFilterCallback(), 0, {}); })}) {
    const auto error = ErrorOf(call);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(GetErrorMessage(error->Code, *error),
              "Filter error for the table 'Rekordy' - invalid filter specified at line 1, column 1");
  }
  EXPECT_EQ(Cursor->FilterCount(), 0u);
}

TEST_F(FiltersTest, AHandleOfAnotherCursorIsRefusedAfterTheStateIsUpdated) {
  MakeSmallTable(40, false);
  TFilteredCursor& other = OpenCursor(Dir, false);
  TFilter* foreign = other.AddFilter("I = 1", {});
  TFilter* own = Activate("I = 1");
  EXPECT_TRUE(Cursor->IsFiltered());
  own->Active = false;  // as if deactivated without the cursor's knowledge
  EXPECT_EQ(CodeOf([&] { Cursor->ActivateFilter(foreign); }), ORVANE_NOSUCHFILTER);
  EXPECT_FALSE(Cursor->IsFiltered());
  EXPECT_EQ(CodeOf([&] { Cursor->DeactivateFilter(foreign); }), ORVANE_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { Cursor->DropFilter(foreign); }), ORVANE_NOSUCHFILTER);
  EXPECT_EQ(Cursor->FilterCount(), 1u);
}

TEST_F(FiltersTest, AddingAFilterGivesBackOnlyAReadMarkItTookItself) {
  MakeSmallTable(40, false);
  TSharedTable& table = *Cursor->GetTable();
  const auto readMarkHeld = [&] { return table.LockState()->HasMark(TTableMarks::kReadMark); };
  // Grading reads index pages, which takes the mark; afterwards it goes.
  Cursor->AddFilter("I = 1", {.EstimateCosts = true});
  EXPECT_FALSE(readMarkHeld());
  // Under a mark the caller holds, it stays the caller's.
  ASSERT_TRUE(TableReadLockPlayingBack(table));
  Cursor->AddFilter("I = 2", {.EstimateCosts = true});
  EXPECT_TRUE(readMarkHeld());
  TableReadUnlock(table);
  EXPECT_FALSE(readMarkHeld());
}

TEST_F(FiltersTest, AConstantOnTheLeftOfTheRootIsTurnedRound) {
  MakeSmallTable();
  for (const char* text : {"5 < I", "NOT (5 < I)"}) {
    TFilter* filter = Cursor->AddFilter(text, {});
    TExpToken* root = filter->Expression();
    if (root->Kind == ekUnary) root = root->Left.get();
    EXPECT_EQ(root->Operator, opGreater) << text;
    EXPECT_EQ(root->Left->Kind, ekColumn) << text;
    EXPECT_EQ(root->Right->Kind, ekConstant) << text;
  }
  // Below the root nothing is turned.
  TFilter* deep = Cursor->AddFilter("(5 < I) AND (T = 'a*')", {});
  EXPECT_EQ(deep->Expression()->Left->Left->Kind == ekColumn ||
                deep->Expression()->Right->Left->Kind == ekColumn,
            true);
  Cursor->ActivateFilter(deep);
  EXPECT_EQ(ViewIds(*Cursor), Expected("(5 < I) AND (T = 'a*')", kById));
}

TEST_F(FiltersTest, TheViewIsTheAndOfTheActiveFiltersAndTheRange) {
  MakeSmallTable();
  TFilter* even = Activate("C = 'Ala'");
  TFilter* big = Activate("I >= 5");
  EXPECT_EQ(ViewIds(*Cursor), Ids({6, 8, 16, 18, 26, 36, 38}));
  Cursor->DeactivateFilter(even);
  EXPECT_EQ(ViewIds(*Cursor), Expected("I >= 5", kById));
  // A range on the primary index narrows it further.
  const std::vector<std::uint8_t> low = MakeRecord(*Cursor, RowWith(10));
  const std::vector<std::uint8_t> high = MakeRecord(*Cursor, RowWith(20));
  Cursor->SetRange(false, low.data(), 1, high.data(), 1);
  EXPECT_EQ(ViewIds(*Cursor), Ids({15, 16, 17, 18, 19}));
  EXPECT_EQ(Cursor->GetRecordCount(), 5u);
  Cursor->DeactivateFilter(big);
  EXPECT_FALSE(Cursor->IsFiltered());
  EXPECT_EQ(ViewIds(*Cursor), Range(10, 20));
  Cursor->ResetRange();
  EXPECT_EQ(Cursor->GetRecordCount(), 40u);
}

TEST_F(FiltersTest, NavigationOverAFilteredViewSkipsHiddenRecords) {
  MakeSmallTable();
  Activate("I = 3");  // IDs 3, 13, 23, 33
  std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
  EXPECT_EQ(ViewIds(*Cursor), Ids({3, 13, 23, 33}));
  // Record numbers are positions within the view.
  ASSERT_TRUE(Cursor->SetToRecordNumber(2));
  EXPECT_EQ(IdOf(*Cursor, Cursor->CurrentRecord()), 13);
  EXPECT_EQ(Cursor->GetRecordNumber(), 2);
  EXPECT_FALSE(Cursor->SetToRecordNumber(5));
  EXPECT_TRUE(Cursor->AtEnd());
  EXPECT_EQ(IdOf(*Cursor, Cursor->CurrentRecord()), 33);
  EXPECT_EQ(Cursor->GetRecordNumber(), 4);
  EXPECT_FALSE(Cursor->SetToRecordNumber(0));
  EXPECT_TRUE(Cursor->AtBeginning());
  EXPECT_EQ(IdOf(*Cursor, Cursor->CurrentRecord()), 3);
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(IdOf(*Cursor, buffer.data()), 3);
  Cursor->MoveBy(2);
  EXPECT_EQ(Cursor->GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(IdOf(*Cursor, buffer.data()), 23);
  Cursor->MoveBy(-1);
  EXPECT_EQ(Cursor->GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(IdOf(*Cursor, buffer.data()), 13);
  Cursor->MoveBy(5);
  EXPECT_TRUE(Cursor->AtEnd());
  // The last record reached (slots hold the IDs in order).
  EXPECT_EQ(Cursor->GetPhysicalRecordNo(), 33);
  // A bookmark of a hidden record stands on the next visible one.
  std::vector<std::uint8_t> bookmark(Cursor->GetBookmarkSize());
  ASSERT_TRUE(Cursor->SetToRecordNumber(1));
  Cursor->GetBookmark(bookmark.data());
  const std::vector<std::uint8_t> seven = MakeRecord(*Cursor, RowWith(7));
  EXPECT_FALSE(Cursor->FindKey(false, seven.data(), buffer.data(), 0, false, 1));
  // The nearest visible key after a hidden one.
  EXPECT_FALSE(Cursor->FindKey(false, seven.data(), buffer.data(), 0, true, 1));
  EXPECT_EQ(IdOf(*Cursor, buffer.data()), 13);
  const std::vector<std::uint8_t> thirteen = MakeRecord(*Cursor, RowWith(13));
  EXPECT_TRUE(Cursor->FindKey(false, thirteen.data(), buffer.data(), 0, false, 1));
  EXPECT_TRUE(Cursor->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(IdOf(*Cursor, Cursor->CurrentRecord()), 3);
}

TEST_F(FiltersTest, InPhysicalOrderTheCountIsOfLiveVisibleRecords) {
  MakeSmallTable();
  for (std::int32_t id : {2, 4, 6}) DeleteId(id);
  Cursor->SetCurrentIndex(kPhysicalOrder);
  Cursor->Resync();
  // A listed filter that is not active does not bring the deleted slots in.
  Cursor->AddFilter("I = 1", {});
  Cursor->Resync();
  EXPECT_EQ(Cursor->GetRecordCount(), 37u);
  EXPECT_EQ(ViewIds(*Cursor).size(), 37u);
  TFilter* odd = Activate("C = 'ola'");
  EXPECT_EQ(Cursor->GetRecordCount(), 20u);
  Cursor->DeactivateFilter(odd);
  EXPECT_EQ(Cursor->GetRecordCount(), 37u);
}

TEST_F(FiltersTest, TakingARecordOutsideTheViewOutLeavesTheCount) {
  MakeSmallTable();
  Activate("I = 3");
  EXPECT_EQ(Cursor->GetRecordCount(), 4u);
  // Slot 5 holds a hidden record, slot 13 a visible one.
  Cursor->RemoveRecordFromView(5);
  EXPECT_EQ(Cursor->GetRecordCount(), 4u);
  Cursor->RemoveRecordFromView(13);
  EXPECT_EQ(Cursor->GetRecordCount(), 3u);
  // Through the cursor, repositioning: the view follows.
  DeleteId(23, true);
  EXPECT_EQ(Cursor->GetRecordCount(), 2u);
  EXPECT_EQ(ViewIds(*Cursor), Ids({3, 33}));
}

TEST_F(FiltersTest, AChainedFilterFollowsTheFiltersBeforeIt) {
  MakeSmallTable();
  TFilter* first = Activate("I >= 5");
  int calls = 0;
  // A chained callback sees only the records the filters before it accepted.
  TFilter* chained = Cursor->AddFilter(
      [&](std::uintptr_t, std::uint16_t, const std::uint8_t*, std::int32_t) {
        ++calls;
        return true;
      },
      0, {.Chained = true});
  Cursor->ActivateFilter(chained);
  EXPECT_EQ(calls, static_cast<int>(Expected("I >= 5", kById).size()));
  // Unchained filters go before chained ones, whenever they are made.
  TFilter* later = Cursor->AddFilter("C = 'Ala'", {});
  EXPECT_EQ(&Cursor->FilterAt(1), later);
  EXPECT_EQ(&Cursor->FilterAt(2), chained);

  // Deactivating, dropping or re-evaluating the filter before a chained one
  // builds the chained one again: no record is lost.
  calls = 0;
  Cursor->DeactivateFilter(first);
  EXPECT_EQ(calls, 40);
  EXPECT_EQ(Cursor->GetRecordCount(), 40u);
  Cursor->ActivateFilter(first);
  Cursor->DropFilter(first);
  EXPECT_EQ(Cursor->GetRecordCount(), 40u);
}

TEST_F(FiltersTest, ActivatingOneFilterReusesTheOthersBitmaps) {
  MakeSmallTable();
  int calls = 0;
  TFilter* callback = Cursor->AddFilter(
      [&](std::uintptr_t UserData, std::uint16_t Size, const std::uint8_t* Buffer, std::int32_t) {
        ++calls;
        EXPECT_EQ(UserData, 77u);
        EXPECT_EQ(Size, Cursor->GetRecordSize());
        return IdOf(*Cursor, Buffer) % 2 == 0;
      },
      77, {});
  Cursor->ActivateFilter(callback);
  EXPECT_EQ(calls, 40);
  Activate("I = 4");
  EXPECT_EQ(calls, 40);
  EXPECT_EQ(ViewIds(*Cursor), Ids({4, 24, 34}));
  EXPECT_EQ(callback->OptimizeLevel, 0);
}

TEST_F(FiltersTest, StrictChangeDetectionAsksActiveCallbacksAgain) {
  // A shared table: change detection applies.
  MakeSmallTable(40, false);
  std::int32_t limit = 10;
  TFilter* callback = Cursor->AddFilter(
      [&](std::uintptr_t, std::uint16_t, const std::uint8_t* Buffer, std::int32_t) {
        return IdOf(*Cursor, Buffer) <= limit;
      },
      0, {});
  Cursor->ActivateFilter(callback);
  EXPECT_EQ(Cursor->GetRecordCount(), 10u);
  limit = 20;
  EXPECT_EQ(ViewIds(*Cursor).size(), 10u);
  Session->StrictChangeDetection = true;
  EXPECT_EQ(ViewIds(*Cursor).size(), 20u);
}

TEST_F(FiltersTest, ReevaluatingAFilterTakesItsOutsideValuesAgain) {
  MakeSmallTable();
  // I = <outside value>: the constant remembers the node it came from.
  TExpTokenHolder outside(new TExpToken);
  outside->Kind = ekColumn;
  outside->DataType = dtInteger;
  outside->SetDataSize(4);
  std::int32_t value = 3;
  TFilter* filter = Activate("I = 0");
  TExpToken& constant = *filter->Expression()->Right;
  constant.SourceExpression = outside.get();
  struct TOuter : TExpressionObject {
    std::int32_t* Value;
  } outer;
  outer.Value = &value;
  const TColumnReader reader = [](TExpressionObject* Owner, const std::uint8_t*, TExpToken& Node) {
    std::memcpy(Node.Value(), static_cast<TOuter*>(Owner)->Value, 4);
    Node.IsNull = false;
  };
  Cursor->ReevaluateFilter(*filter, &outer, reader, 0);
  EXPECT_EQ(ViewIds(*Cursor), Ids({3, 13, 23, 33}));
  value = 8;
  Cursor->ReevaluateFilter(*filter, &outer, reader, 0);
  EXPECT_EQ(ViewIds(*Cursor), Ids({8, 18, 38}));
}

TEST_F(FiltersTest, AVerySelectiveViewGetsAKeyList) {
  MakeSmallTable(1000);
  Cursor->SetCurrentIndex(kBySDesc);
  Cursor->Resync();
  // 10 of 1,000 slots: 1 percent.
  TFilter* ten = Activate("ID <= 10");
  EXPECT_EQ(Cursor->ViewKeys().Count(), 10u);
  EXPECT_EQ(Cursor->ViewKeys().IndexNumber(), kBySDesc);
  // S = 100 - ID descending: ID ascending.
  EXPECT_EQ(ViewIds(*Cursor), Range(1, 10));
  EXPECT_EQ(ViewIds(*Cursor, true), Range(1, 10));
  Cursor->DropFilter(ten);
  Activate("ID <= 11");
  EXPECT_EQ(Cursor->ViewKeys().Count(), 0u);
  EXPECT_EQ(Cursor->GetRecordCount(), 11u);
  // Physical order and ranges keep none.
  Cursor->SetCurrentIndex(kPhysicalOrder);
  Cursor->Resync();
  Cursor->DropFilter(nullptr);
  Activate("ID <= 5");
  EXPECT_EQ(Cursor->ViewKeys().Count(), 0u);
}

TEST_F(FiltersTest, AScanInsideATransactionSeesItsUncommittedRecords) {
  MakeSmallTable(40, false);
  Dir->StartTransaction({});
  // U leads no index: the filters below are scanned.
  Append(RowWith(41, [](TRow& R) { R.U = 5; }));
  for (const TRow& row : SmallRows()) {
    if (row.Id != 7) continue;
    TRow changed = row;
    changed.U = 5;
    ModifyId(7, changed);
  }
  Cursor->Resync();
  Activate("U = 5");
  EXPECT_EQ(ViewIds(*Cursor), Ids({7, 41}));
  Activate("U = 5 OR L = 1");
  EXPECT_EQ(ViewIds(*Cursor), Ids({7, 41}));
  Dir->Rollback();
  Cursor->Resync();
  EXPECT_EQ(Cursor->GetRecordCount(), 0u);
}

TEST_F(FiltersTest, LocateWithoutAFittingIndexFindsThroughAFilter) {
  MakeSmallTable();
  std::vector<std::uint8_t> out(Cursor->GetRecordSize());
  // U leads no index.
  for (const TRow& row : SmallRows()) {
    if (row.Id != 17 && row.Id != 27) continue;
    TRow changed = row;
    changed.U = 555;
    ModifyId(row.Id, changed);
  }
  Cursor->SetCurrentIndex(kBySDesc);
  Cursor->Resync();
  const std::vector<std::uint8_t> values = MakeRecord(*Cursor, RowWith(0, [](TRow& R) { R.U = 555; }));
  const std::array<std::int16_t, 1> byU = {kU};
  ASSERT_TRUE(Cursor->Locate(byU, out.data(), 0, false, values.data()));
  // The first in the cursor's order (S descending).
  EXPECT_EQ(IdOf(*Cursor, out.data()), 17);
  EXPECT_EQ(Cursor->FilterCount(), 0u);
  EXPECT_FALSE(Cursor->IsFiltered());
  EXPECT_EQ(Cursor->GetRecordCount(), 40u);

  // Nothing found: the cursor stays where it was.
  ASSERT_TRUE(Cursor->SetToRecordNumber(5));
  const std::int32_t before = IdOf(*Cursor, Cursor->CurrentRecord());
  const std::vector<std::uint8_t> none = MakeRecord(*Cursor, RowWith(0, [](TRow& R) { R.U = 999; }));
  EXPECT_FALSE(Cursor->Locate(byU, out.data(), 0, false, none.data()));
  EXPECT_EQ(IdOf(*Cursor, Cursor->CurrentRecord()), before);

  // A text with a partial length and without regard to case; and a NULL.
  const std::array<std::int16_t, 2> byIT = {kI, kT};
  const std::vector<std::uint8_t> partial = MakeRecord(*Cursor, RowWith(0, [](TRow& R) {
    R.I = 7;
    R.T = "C2";
  }));
  ASSERT_TRUE(Cursor->Locate(byIT, out.data(), 2, true, partial.data()));
  EXPECT_EQ(IdOf(*Cursor, out.data()), 27);
  const std::array<std::int16_t, 1> byI = {kI};
  const std::vector<std::uint8_t> nullI = MakeRecord(*Cursor, RowWith(0));
  Cursor->SetCurrentIndex(kById);
  Cursor->Resync();
  const std::vector<std::uint8_t> ranged = MakeRecord(*Cursor, RowWith(10));
  const std::vector<std::uint8_t> end = MakeRecord(*Cursor, RowWith(40));
  // A range on another index than the one that fits takes the filter path.
  Cursor->SetRange(false, ranged.data(), 1, end.data(), 1);
  ASSERT_TRUE(Cursor->Locate(byI, out.data(), 0, false, nullI.data()));
  EXPECT_EQ(IdOf(*Cursor, out.data()), 14);
}

}  // namespace
}  // namespace orvane::filter_tests
