// The view kept current: with filters (and a range) active, random appends,
// changes and deletes through the cursor itself and through a session of
// another process; after each, the view's order, count, record numbers and
// key list are those of a view built from scratch.
#include "dbengine/tables/tests/filter_fixture.h"
#include "dbengine/tables/tests/filter_grammar.h"
#include "dbengine/tables/tests/other_process.h"

namespace orvane::filter_tests {
namespace {

// U spreads over 1..kRows (RowFor): "U <= 10" keeps about ten records, near
// the key list's threshold.
constexpr std::int32_t kRows = 1000;

struct TUpkeepCase {
  const char* Name;
  int Index;
  bool Range;
  std::vector<std::string> Filters;  // the last one chained
};

void PrintTo(const TUpkeepCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FilterUpkeepTest : public FilterTest, public ::testing::WithParamInterface<TUpkeepCase> {
 protected:
  // Sets the case's index, range and filters on C and activates them.
  void SetUpView(TFilteredCursor& C) {
    const TUpkeepCase& upkeep = GetParam();
    C.SetCurrentIndex(upkeep.Index);
    C.Resync();
    if (upkeep.Range) {
      TRow low;
      low.I = -10;
      TRow high;
      high.I = 10;
      const std::vector<std::uint8_t> from = MakeRecord(C, low);
      const std::vector<std::uint8_t> to = MakeRecord(C, high);
      C.SetRange(false, from.data(), 1, to.data(), 1);
    }
    for (std::size_t i = 0; i < upkeep.Filters.size(); ++i) {
      const bool chained = i + 1 == upkeep.Filters.size() && i > 0;
      C.ActivateFilter(C.AddFilter(upkeep.Filters[i], {.Chained = chained, .EstimateCosts = true}));
    }
  }

  struct TViewState {
    std::vector<std::int32_t> Ids;
    std::vector<std::int32_t> RecordNumbers;
    std::uint32_t Count = 0;
    int KeyListIndex = -1;
    std::vector<std::vector<std::uint8_t>> Keys;
    std::vector<std::int32_t> KeyRecords;
    bool operator==(const TViewState&) const = default;
  };

  static TViewState StateOf(TFilteredCursor& C) {
    // Catches up with the other process first: a count is no read.
    C.Refresh();
    TViewState state;
    state.Count = C.GetRecordCount();
    const TViewKeyList& keys = C.ViewKeys();
    state.KeyListIndex = keys.IndexNumber();
    for (std::size_t i = 0; i < keys.Count(); ++i) {
      state.Keys.emplace_back(keys.Key(i), keys.Key(i) + keys.KeyLength());
      state.KeyRecords.push_back(keys.RecordNo(i));
    }
    std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
    C.SetToBegin();
    while (C.GetNextRecord(buffer.data()) == 0) {
      state.Ids.push_back(IdOf(C, buffer.data()));
      state.RecordNumbers.push_back(C.GetRecordNumber());
    }
    return state;
  }

  // The state of a cursor that builds the same view from scratch.
  TViewState FreshState() {
    TFilteredCursor& fresh = OpenCursor(Dir, false);
    SetUpView(fresh);
    TViewState state = StateOf(fresh);
    Cursors.pop_back();
    return state;
  }
};

TEST_P(FilterUpkeepTest, TheViewEqualsOneBuiltFromScratchAfterEveryChange) {
  MakeTable(0, false);
  std::vector<TRow> rows;
  for (std::int32_t id = 1; id <= kRows; ++id) rows.push_back(RowFor(id, 0, kRows));
  AppendAll(rows);
  SetUpView(*Cursor);
  ASSERT_EQ(StateOf(*Cursor), FreshState());
  TOtherProcess other(Folder, kRows);
  TRandomChoices choices(42);
  std::vector<std::int32_t> live;
  for (std::int32_t id = 1; id <= kRows; ++id) live.push_back(id);
  std::int32_t nextId = kRows + 1;
  std::uint32_t version = 1;
  int ownChanges = 0;
  int withKeyList = 0;
  int withoutKeyList = 0;
  for (int step = 0; step < 60; ++step) {
    const std::uint32_t kind = choices.Next(3);
    const bool throughOther = choices.Chance(40);
    ++version;
    std::string what;
    if (kind == 0) {
      const std::int32_t id = nextId++;
      what = "append " + std::to_string(id);
      if (throughOther) {
        ASSERT_EQ(other.Ask(TOtherProcess::kAppend, id, version), 0) << what;
      } else {
        Append(RowFor(id, version, kRows), true);
        ++ownChanges;
      }
      live.push_back(id);
    } else if (throughOther) {
      const std::size_t at = choices.Next(static_cast<std::uint32_t>(live.size()));
      const std::int32_t id = live[at];
      what = (kind == 1 ? "change " : "delete ") + std::to_string(id) + " elsewhere";
      ASSERT_EQ(other.Ask(kind == 1 ? TOtherProcess::kModify : TOtherProcess::kDelete, id, version), 0)
          << what;
      if (kind == 2) live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      // Through the cursor: a record of its view.
      const std::vector<std::int32_t> visible = StateOf(*Cursor).Ids;
      if (visible.empty()) continue;
      const std::int32_t id = visible[choices.Next(static_cast<std::uint32_t>(visible.size()))];
      what = (kind == 1 ? "change " : "delete ") + std::to_string(id);
      if (kind == 1) {
        ModifyId(id, RowFor(id, version, kRows), true);
      } else {
        DeleteId(id, true);
        live.erase(std::find(live.begin(), live.end(), id));
      }
      ++ownChanges;
    }
    SCOPED_TRACE("after step " + std::to_string(step) + ": " + what);
    const TViewState state = StateOf(*Cursor);
    EXPECT_EQ(state, FreshState());
    ++(state.KeyListIndex >= 0 ? withKeyList : withoutKeyList);
  }
  EXPECT_GT(ownChanges, 10);
  // The selective views cross the key list's threshold both ways.
  if (GetParam().Index != kPhysicalOrder && !GetParam().Range) {
    EXPECT_GT(withKeyList, 5);
    EXPECT_GT(withoutKeyList, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Views, FilterUpkeepTest,
    ::testing::Values(
        TUpkeepCase{"RangeAndFilters", kByI, true, {"(T >= 'b') OR B", "N LIKE '%a%' OR U > 500"}},
        TUpkeepCase{"SelectiveWithKeyList", kBySDesc, false, {"U <= 10"}},
        TUpkeepCase{"SelectiveChained", kByT, false, {"I <> 3", "U <= 11"}},
        TUpkeepCase{"PhysicalOrder", kPhysicalOrder, false, {"C = 'a*' OR U < 100"}}),
    [](const ::testing::TestParamInfo<TUpkeepCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace orvane::filter_tests
