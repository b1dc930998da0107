// The view kept current: with filters (and a range) active, random appends,
// changes and deletes through the cursor itself and through a session of
// another process; after each, the view's order, count, record numbers and
// key list are those of a view built from scratch.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "dbengine/tables/tests/filter_fixture.h"
#include "dbengine/tables/tests/filter_grammar.h"

namespace orvane::filter_tests {
namespace {

constexpr std::int32_t kRows = 1000;

// The row of an ID in its Version-th form: U spreads over 1..1000, so that
// "U <= 10" keeps about ten records, near the key list's threshold.
TRow RowFor(std::int32_t Id, std::uint32_t Version) {
  TRandomChoices choices(static_cast<std::uint32_t>(Id) * 7919u + Version);
  TGrammarSettings settings;
  settings.RowCount = kRows;
  TRow row = RandomRow(choices, settings, Id);
  row.U = static_cast<std::int32_t>(1 + choices.Next(1000));
  return row;
}

// A process of its own with its own engine and session on the folder, which
// appends, changes and deletes records when asked through a pipe.
class TOtherProcess {
 public:
  enum TCommand : std::int32_t { kStop = 0, kAppend = 1, kModify = 2, kDelete = 3 };

  explicit TOtherProcess(const std::string& Folder) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    Pid_ = fork();
    if (Pid_ != 0) {
      close(toChild[0]);
      close(toParent[1]);
      Out_ = toChild[1];
      In_ = toParent[0];
      return;
    }
    close(toChild[1]);
    close(toParent[0]);
    alarm(60);
    _exit(Serve(Folder, toChild[0], toParent[1]));
  }
  ~TOtherProcess() {
    Ask(kStop, 0, 0);
    close(Out_);
    close(In_);
    int status = 0;
    if (Pid_ > 0) waitpid(Pid_, &status, 0);
  }

  // Answers the child's status: 0 done, else a failure.
  std::int32_t Ask(std::int32_t Command, std::int32_t Id, std::uint32_t Version) {
    const std::int32_t message[3] = {Command, Id, static_cast<std::int32_t>(Version)};
    if (write(Out_, message, sizeof message) != sizeof message) return -1;
    if (Command == kStop) return 0;
    std::int32_t status = -1;
    if (read(In_, &status, sizeof status) != sizeof status) return -1;
    return status;
  }

 private:
  static int Serve(const std::string& Folder, int In, int Out) {
    try {
      TDataEngine engine;
      engine.LoadLocales();
      engine.Start();
      SetDataEngine(&engine);
      TEngineSession session(&engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", Folder, false, false);
      TFilteredCursor cursor(directory);
      cursor.SetTableName("Rekordy");
      cursor.OpenCursor();
      std::int32_t message[3];
      while (read(In, message, sizeof message) == sizeof message && message[0] != kStop) {
        std::int32_t status = 0;
        try {
          const TRow row = RowFor(message[1], static_cast<std::uint32_t>(message[2]));
          std::vector<std::uint8_t> record = MakeRecord(cursor, row);
          if (message[0] == kAppend) {
            cursor.AppendRecord(record.data(), false, false, false, false, true);
          } else {
            std::vector<std::uint8_t> values(cursor.GetRecordSize(), 0);
            cursor.PutField(kId, values.data(), false, true, &message[1]);
            std::vector<std::uint8_t> current(cursor.GetRecordSize(), 0);
            if (!cursor.LocateByIndex(kById, values.data(), current.data(), 0, false, 1)) {
              status = 2;
            } else if (message[0] == kDelete) {
              cursor.DeleteRecord(current.data(), false);
            } else {
              cursor.StartEdit(current.data());
              std::memcpy(record.data(), current.data(), 25);
              cursor.ModifyRecord(record.data(), true, false, false);
            }
          }
        } catch (...) {
          status = 1;
        }
        if (write(Out, &status, sizeof status) != sizeof status) break;
      }
      cursor.CloseCursor(false);
      SetDataEngine(nullptr);
      engine.Stop();
      return 0;
    } catch (...) {
      return 98;
    }
  }

  pid_t Pid_ = -1;
  int Out_ = -1;
  int In_ = -1;
};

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
  for (std::int32_t id = 1; id <= kRows; ++id) rows.push_back(RowFor(id, 0));
  AppendAll(rows);
  SetUpView(*Cursor);
  ASSERT_EQ(StateOf(*Cursor), FreshState());
  TOtherProcess other(Folder);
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
        Append(RowFor(id, version), true);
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
        ModifyId(id, RowFor(id, version), true);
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
