// A single table's WHERE rows read through one index seek: the rows equal
// those the filter bitmaps find, whichever index answers, and a prepared
// statement run again sees what another process committed meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/index_keys.h"
#include "dbengine/sql/equal_key_map_rule.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/sql/tests/select_fixture.h"
#include "dbengine/tables/index_condition.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane::select_tests {
namespace {

// The engine fixture's way of running a part of a test in another process.
struct TOtherProcess : orvane::testing::EngineTest {
  using EngineTest::ExitCodeOf;
  using EngineTest::SpawnWithEngine;
};

class WhereKeySeekTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    // id: the primary key; name: a case-insensitive index; score: a
    // descending index; qty: none.  Names and scores hold NULLs.
    CreateTable("items", {{"id", dtInteger}, {"name", dtString, 12}, {"score", dtInteger}, {"qty", dtInteger}},
                {{std::int64_t{1}, std::string("Apple"), std::int64_t{50}, std::int64_t{3}},
                 {std::int64_t{2}, std::string("pear"), kNull, std::int64_t{0}},
                 {std::int64_t{3}, std::string("PLUM"), std::int64_t{-5}, std::int64_t{8}},
                 {std::int64_t{4}, kNull, std::int64_t{50}, std::int64_t{1}},
                 {std::int64_t{5}, std::string("fig"), std::int64_t{90}, kNull},
                 {std::int64_t{6}, std::string("apple"), std::int64_t{10}, std::int64_t{2}},
                 {std::int64_t{7}, std::string("kiwi"), std::int64_t{50}, std::int64_t{5}},
                 {std::int64_t{8}, std::string("lime"), kNull, std::int64_t{4}}},
                {{"", {1}, true}, {"ByName", {2}, false, true}, {"ByScore", {3}, false, false, true}});
    // Deleted records leave slots the seek must not hand out.
    Change("DELETE FROM items WHERE id IN (6, 8)");
  }

  // Opens Seeker exclusively on the scores table with the filter
  // "score = 50"; false where its condition does not analyse.
  static bool OpenScoreSeeker(TFilteredCursor& Seeker, TIndexCondition& Condition) {
    Seeker.SetTableName("scores");
    Seeker.Exclusive = true;
    Seeker.OpenCursor();
    TFilter* filter = Seeker.AddFilter("score = 50", {});
    return AnalyseIndexCondition(*filter->Expression(), Condition);
  }

  // A descriptor of a secondary index, not unique (the record number
  // follows its fields), named Name over Fields of Seeker's table.
  static TIndexDescriptor IndexOver(TFilteredCursor& Seeker, std::string Name, const std::vector<std::int16_t>& Fields) {
    TIndexDescriptor index;
    index.Name = std::move(Name);
    std::uint32_t length = 4;
    for (const std::int16_t field : Fields) {
      index.FieldNumbers[index.FieldCount++] = field;
      length += FieldKeySize(Seeker.GetFieldDef(field)) + 1u;
    }
    index.KeyLength = static_cast<std::uint16_t>(length);
    return index;
  }

  // The scores table (id, score, qty) with Indexes: rows 1 and 4 score 50.
  void CreateScores(const std::vector<TTestIndex>& Indexes) {
    CreateTable("scores", {{"id", dtInteger}, {"score", dtInteger}, {"qty", dtInteger}},
                {{std::int64_t{1}, std::int64_t{50}, std::int64_t{3}},
                 {std::int64_t{2}, kNull, std::int64_t{0}},
                 {std::int64_t{3}, std::int64_t{-5}, std::int64_t{8}},
                 {std::int64_t{4}, std::int64_t{50}, std::int64_t{1}},
                 {std::int64_t{5}, std::int64_t{90}, kNull}},
                Indexes);
  }

  struct TRun {
    std::vector<std::string> Rows;
    bool Sought = false;
  };

  // Runs Sqls, each in a statement of its own, in another process on this
  // test's tables; the test stops unless that process ends well.
  void ChangeInAnotherProcess(const std::vector<const char*>& Sqls) {
    const std::string folder = Scratch.Subfolder("data");
    const std::string privateFolder = Scratch.Subfolder("child");
    const pid_t pid = TOtherProcess::SpawnWithEngine([&](TDataEngine& Other) {
      TEngineSession session(&Other);
      session.SetPrivateDir(privateFolder);
      TDataDirectory* directory = session.OpenDirectory("Inne", folder, false, false);
      for (const char* sql : Sqls) {
        TQueryStatement change(directory);
        change.Prepare(sql);
        TFilteredCursor* none = nullptr;
        change.Execute(none);
      }
      session.CloseDirectory(directory);
      return 0;
    });
    ASSERT_GT(pid, 0);
    ASSERT_EQ(TOtherProcess::ExitCodeOf(pid), 0);
  }

  // Sql's rows and whether the driver read them through a key seek; with
  // Plan the statement writes a plan and so builds filter bitmaps.
  TRun RunOnce(const std::string& Sql, bool Plan) {
    TFilteredCursor& result = Run(Sql, false, Plan);
    return {RowsOf(result), Statements.back()->Query().SourceTables.front()->SeekingWhere};
  }
};

TEST_F(WhereKeySeekTest, SoughtRowsEqualTheFilteredRows) {
  struct TCase {
    std::string Where;
    bool Sought;
  };
  const std::vector<TCase> cases = {
      {"id = 3", true},
      {"id = 6", true},  // deleted
      {"id = 0", true},
      {"id < 3", true},
      {"id <= 1", true},
      {"id >= 7", true},
      {"id > 7", true},
      {"id BETWEEN 2 AND 5", true},
      {"id IN (5, 1, 5, 99)", true},
      {"id = 3 AND qty > 100", true},
      {"qty > 0 AND id > 2", true},
      {"qty > 0 AND score >= 10 AND id = 4", true},
      {"id < 6 AND qty IN (SELECT qty FROM items WHERE qty > 2)", true},
      {"UPPER(name) = UPPER('apple')", true},
      {"UPPER(name) = 'APPLE'", false},
      {"name = 'kiwi' OR id = 1", false},
      {"name IS NULL", false},
      {"score = NULL", true},
      {"score = 50", true},
      {"score > 10", true},
      {"score < 50", true},
      {"score BETWEEN -5 AND 50", true},
      {"score IS NULL", true},
      {"score IS NOT NULL AND id < 5", true},
      {"id <> 3", false},
      {"id NOT IN (1, 2)", false},
      {"id NOT BETWEEN 2 AND 4", false},
      {"qty = 3", false},
  };
  for (const TCase& c : cases) {
    const std::string sql = "SELECT id, name, score FROM items WHERE " + c.Where;
    SCOPED_TRACE(sql);
    const TRun sought = RunOnce(sql, false);
    const TRun filtered = RunOnce(sql, true);
    EXPECT_EQ(sought.Sought, c.Sought);
    EXPECT_FALSE(filtered.Sought);
    EXPECT_EQ(sought.Rows, filtered.Rows);
  }
  // A live result and an order the driver gives keep to the filters.
  for (const bool live : {true, false}) {
    const std::string sql = "SELECT * FROM items WHERE id > 2";
    SCOPED_TRACE(live);
    TQueryStatement& statement = NewStatement();
    statement.RequestLive = live;
    if (!live) statement.SetMaxRowCount(2);
    statement.Prepare(sql);
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(statement.Execute(result));
    EXPECT_FALSE(statement.Query().SourceTables.front()->SeekingWhere);
    EXPECT_EQ(RowsOf(*result).size(), live ? 4u : 2u);
  }
}

// One prepared statement, run with new values, each run against a fresh one.
TEST_F(WhereKeySeekTest, APreparedSeekRunsWithEachNewValue) {
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id, qty FROM items WHERE id = ?");
  const auto run = [&](std::int32_t Key) {
    SetIntegerParam(statement, Key);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result));
    EXPECT_TRUE(statement.Query().SourceTables.front()->SeekingWhere);
    return RowsOf(*result);
  };
  for (std::int32_t key : {3, 6, 1, 42, 7, 3}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(run(key), Select("SELECT id, qty FROM items WHERE id = " + std::to_string(key)));
  }
}

// One prepared statement per case, run with values that may each change
// what its condition's analysis gives: a parameter that turns NULL, a float
// that is whole (an integer key) or not (no key of an integer column), a
// parameter of a new type.  Each run gives the rows, and seeks or not (by
// the same term), as the same SQL with the value written in does when
// prepared anew.
TEST_F(WhereKeySeekTest, APreparedSeekAnalysesItsConditionAgainWhenAValueChangesIt) {
  struct TValue {
    TDataType Type;  // dtInteger or dtFloat
    double Value;
    bool Null = false;
  };
  struct TCase {
    std::string Where;  // with one ?
    std::vector<TValue> Values;
  };
  const std::vector<TCase> cases = {
      {"id < ?", {{dtFloat, 4.0}, {dtFloat, 2.5}, {dtFloat, 3.0}}},
      {"id >= ?", {{dtFloat, 3.5}, {dtFloat, 5.0}, {dtFloat, 1.5}}},
      {"id = ?", {{dtInteger, 3}, {dtInteger, 0, true}, {dtInteger, 5}, {dtFloat, 0, true}, {dtFloat, 7.0}}},
      {"score <= ?", {{dtInteger, 10}, {dtFloat, 49.5}, {dtInteger, 50}}},
      {"id BETWEEN 2 AND ?", {{dtFloat, 5.0}, {dtFloat, 4.5}, {dtFloat, 4.0}}},
      // An equality is sought before a range whenever its value is a key.
      {"id > 0 AND score = ?", {{dtInteger, 50}, {dtFloat, 49.5}, {dtFloat, 50.0}, {dtInteger, 0, true}}},
  };
  for (const TCase& c : cases) {
    const std::string sql = "SELECT id, score FROM items WHERE " + c.Where;
    TQueryStatement& statement = NewStatement();
    statement.Prepare(sql);
    for (const TValue& v : c.Values) {
      TParamDescriptor descriptor;
      descriptor.Number = 1;
      descriptor.DataType = v.Type;
      descriptor.Size = v.Type == dtFloat ? 8 : 4;
      std::vector<std::uint8_t> data(1 + descriptor.Size, v.Null ? 0 : 1);
      const auto whole = static_cast<std::int32_t>(v.Value);
      if (v.Type == dtFloat) {
        std::memcpy(data.data() + 1, &v.Value, 8);
      } else {
        std::memcpy(data.data() + 1, &whole, 4);
      }
      statement.SetParams({&descriptor, 1}, data);
      std::string literal = sql;
      literal.replace(literal.find('?'), 1,
                      v.Null ? "NULL" : v.Type == dtFloat ? std::to_string(v.Value) : std::to_string(whole));
      SCOPED_TRACE(literal);
      TFilteredCursor* result = nullptr;
      ASSERT_TRUE(statement.Execute(result));
      const TSourceTable& driver = *statement.Query().SourceTables.front();
      const TRun run{RowsOf(*result), driver.SeekingWhere};
      const TRun fresh = RunOnce(literal, false);
      EXPECT_EQ(run.Rows, fresh.Rows);
      EXPECT_EQ(run.Sought, fresh.Sought);
      // The same term answered: the same slots sought.
      if (run.Sought) {
        EXPECT_EQ(driver.SeekSlots, Statements.back()->Query().SourceTables.front()->SeekSlots);
      }
    }
  }
}

// Equal keys over many leaves: values held once each, so that some value's
// key is the first entry of each leaf, then runs of 2 to 97 equal keys that
// cross from leaf to leaf.  A prepared seek for every value, and for values
// between and around them, finds exactly the rows that hold it.
TEST_F(WhereKeySeekTest, APreparedSeekFindsEveryRunOfEqualKeysAcrossLeaves) {
  std::vector<std::vector<TCell>> rows;
  std::map<std::int64_t, std::multiset<std::string>> expected;
  const auto add = [&](std::int64_t Value) {
    const auto id = static_cast<std::int64_t>(rows.size() + 1);
    rows.push_back({id, Value});
    expected[Value].insert(std::to_string(id));
  };
  for (std::int64_t value = 1; value <= 1000; ++value) add(value * 2);
  for (std::int64_t value = 1001, length = 2; rows.size() < 4000; ++value, length = length % 97 + 1) {
    for (std::int64_t n = 0; n < length; ++n) add(value * 2);
  }
  CreateTable("runs", {{"id", dtInteger}, {"n", dtInteger}}, rows, {{"", {1}, true}, {"ByN", {2}, false}});
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id FROM runs WHERE n = ?");
  const std::int64_t last = expected.rbegin()->first;
  for (std::int64_t value = 0; value <= last + 1; ++value) {
    SetIntegerParam(statement, static_cast<std::int32_t>(value));
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(statement.Execute(result));
    ASSERT_TRUE(statement.Query().SourceTables.front()->SeekingWhere);
    const auto found = expected.find(value);
    ASSERT_EQ(AsSet(RowsOf(*result)), found == expected.end() ? std::multiset<std::string>{} : found->second)
        << value;
  }
}

// Indexes added and deleted by an exclusive cursor between its seeks: each
// seek goes through the index of the shortest key on the column as the
// table stands, and none is found once the last such index is gone.
TEST_F(WhereKeySeekTest, ASeekFollowsTheIndexesItsCursorAddsAndDeletes) {
  CreateScores({{"", {1}, true}, {"ByScore", {2}, false, false, true}});
  TFilteredCursor seeker(Folder);
  TIndexCondition condition;
  ASSERT_TRUE(OpenScoreSeeker(seeker, condition));
  const auto over = [&](std::string Name, std::vector<std::int16_t> Fields) {
    return IndexOver(seeker, std::move(Name), Fields);
  };
  struct TStep {
    std::function<void()> Change;
    std::string Index;  // empty: no index answers
  };
  const std::vector<TStep> steps = {
      {[] {}, "ByScore"},
      {[&] { ASSERT_TRUE(seeker.AddSecondaryIndex(over("ByScoreQty", {2, 3}), false)); }, "ByScore"},
      {[&] { seeker.DeleteIndex("ByScore"); }, "ByScoreQty"},
      {[&] { ASSERT_TRUE(seeker.AddSecondaryIndex(over("ByScoreOnly", {2}), false)); }, "ByScoreOnly"},
      {[&] { seeker.DeleteIndex("ByScoreOnly"); }, "ByScoreQty"},
      {[&] { seeker.DeleteIndex("ByScoreQty"); }, ""},
  };
  for (std::size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(step);
    steps[step].Change();
    std::vector<std::int32_t> slots;
    const bool sought = seeker.SeekSlots(condition, slots);
    EXPECT_EQ(sought, !steps[step].Index.empty());
    if (!sought) continue;
    EXPECT_EQ(seeker.CurrentIndex().Name, steps[step].Index);
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<std::int32_t>{1, 4}));
  }
}

// The mark of the index a seek chose stands while the table's indexes stay
// as they are: each index an exclusive cursor adds or deletes between its
// seeks leaves the mark taken before standing no more (nothing sought), and
// the mark of the seek that chooses anew seeks through the index chosen,
// whatever index is current, for the same slots.
TEST_F(WhereKeySeekTest, AnIndexMarkStandsWhileTheIndexesStay) {
  CreateScores({{"", {1}, true}, {"ByQty", {3}, false}, {"ByScore", {2}, false, false, true}});
  TFilteredCursor seeker(Folder);
  TIndexCondition condition;
  ASSERT_TRUE(OpenScoreSeeker(seeker, condition));
  const auto over = [&](std::string Name, std::int16_t Field) { return IndexOver(seeker, std::move(Name), {Field}); };
  struct TStep {
    std::function<void()> Change;
    bool MarkStands;    // the mark taken before the change
    std::string Index;  // the index chosen after it; empty: none answers
  };
  const std::vector<TStep> steps = {
      {[] {}, false, "ByScore"},  // no mark yet
      {[] {}, true, "ByScore"},
      // ByScore moves down one place.
      {[&] { seeker.DeleteIndex("ByQty"); }, false, "ByScore"},
      {[&] { ASSERT_TRUE(seeker.AddSecondaryIndex(over("ByQtyAgain", 3), false)); }, false, "ByScore"},
      {[&] { seeker.DeleteIndex("ByScore"); }, false, ""},
      {[&] { ASSERT_TRUE(seeker.AddSecondaryIndex(over("ByScoreAgain", 2), false)); }, false, "ByScoreAgain"},
      {[] {}, true, "ByScoreAgain"},
  };
  const std::vector<std::int32_t> fifty = {1, 4};
  TFilteredCursor::TIndexMark mark;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(step);
    steps[step].Change();
    std::vector<std::int32_t> slots = {99};
    const bool stood = seeker.SeekSlotsThroughMark(mark, condition, slots);
    EXPECT_EQ(stood, steps[step].MarkStands);
    if (!stood) {
      EXPECT_TRUE(slots.empty());
    }
    const bool sought = seeker.SeekSlots(condition, slots);
    EXPECT_EQ(sought, !steps[step].Index.empty());
    mark = sought ? seeker.MarkCurrentIndex() : TFilteredCursor::TIndexMark{};
    if (!sought) continue;
    EXPECT_EQ(seeker.CurrentIndex().Name, steps[step].Index);
    EXPECT_EQ(mark.Index, seeker.CurrentIndex().Number);
    seeker.SetCurrentIndex(0);
    ASSERT_TRUE(seeker.SeekSlotsThroughMark(mark, condition, slots));
    EXPECT_EQ(seeker.CurrentIndex().Name, steps[step].Index);
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, fifty);
  }
}

// The next run of a prepared statement sees what another process committed,
// and leaves no read mark behind.
TEST_F(WhereKeySeekTest, APreparedRunSeesAnotherProcesssCommit) {
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id, qty FROM items WHERE id >= 4");
  const auto run = [&] {
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result));
    EXPECT_EQ(statement.Query().SourceTables.front()->Cursor->GetTable()->LockState()->Marks(), 0);
    return RowsOf(*result);
  };
  EXPECT_EQ(run(), (std::vector<std::string>{"4|1", "5|NULL", "7|5"}));
  ChangeInAnotherProcess({"UPDATE items SET qty = 70 WHERE id = 7", "INSERT INTO items (id, qty) VALUES (9, 9)",
                          "DELETE FROM items WHERE id = 4"});
  EXPECT_EQ(run(), (std::vector<std::string>{"5|NULL", "7|70", "9|9"}));
}

// A prepared seek run often enough has its cursor keep a map of the index's
// keys (the runs' count past KeySeekRunsBeforeMap).  Each change below comes
// after such runs, and the runs that follow find the rows a fresh statement
// finds, for values with several rows, one row or none: a change by this
// session's statements, by another process, and writes of a transaction
// rolled back and followed by others that leave the change counts where the
// rolled-back ones had them.
TEST_F(WhereKeySeekTest, APreparedSeekThatMapsItsKeysSeesEveryChangeOfTheTable) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t id = 1; id <= 200; ++id) rows.push_back({id, id % 50});
  CreateTable("many", {{"id", dtInteger}, {"n", dtInteger}}, rows, {{"", {1}, true}, {"ByN", {2}, false}});
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id FROM many WHERE n = ?");
  TSourceTable& driver = *statement.Query().SourceTables.front();
  const auto run = [&](std::int32_t Value) {
    SetIntegerParam(statement, Value);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result));
    EXPECT_TRUE(driver.SeekingWhere);
    return AsSet(RowsOf(*result));
  };
  const auto fresh = [&](std::int32_t Value) {
    return AsSet(Select("SELECT id FROM many WHERE n = " + std::to_string(Value)));
  };
  // Values of four rows, of none, and those the changes below write.
  const std::vector<std::int32_t> values = {0, 7, 49, 50, 500, 600, 700, 800};
  // The first run seeks First, a value the change gave rows to or took
  // them from: the run that follows a change is the first to see it.
  const auto checkRuns = [&](const std::string& After, std::int32_t First) {
    EXPECT_EQ(run(First), fresh(First)) << After << ", n = " << First;
    for (const std::int32_t value : values) EXPECT_EQ(run(value), fresh(value)) << After << ", n = " << value;
  };
  // Runs enough for a map to be kept and used, were the table's counts
  // taken (Mapped: they are, and the map is kept).
  const auto runMany = [&](bool Mapped) {
    std::map<std::int32_t, std::multiset<std::string>> expected;
    for (const std::int32_t value : values) expected[value] = fresh(value);
    const std::int64_t runs = RunsBeforeEqualKeyMap(200) + 2;
    for (std::int64_t i = 0; i < runs; ++i) {
      const std::int32_t value = values[static_cast<std::size_t>(i) % values.size()];
      ASSERT_EQ(run(value), expected[value]) << "run " << i;
    }
    if (Mapped) {
      ASSERT_GT(driver.KeySeekRuns, driver.KeySeekRunsBeforeMap);
    }
  };
  struct TChange {
    std::string Name;
    std::function<void()> Make;
    std::int32_t Touched;  // a value whose rows the change changed
  };
  const std::vector<TChange> changes = {
      {"an update of this session", [&] { Change("UPDATE many SET n = 500 WHERE id = 7"); }, 500},
      {"an insert of this session", [&] { Change("INSERT INTO many (id, n) VALUES (201, 49)"); }, 49},
      {"a delete of this session", [&] { Change("DELETE FROM many WHERE id IN (50, 100)"); }, 0},
      {"a rolled-back insert, then another",
       [&] {
         Change("START TRANSACTION");
         Change("INSERT INTO many (id, n) VALUES (300, 600)");
         runMany(false);
         Change("ROLLBACK");
         Change("START TRANSACTION");
         Change("INSERT INTO many (id, n) VALUES (301, 700)");
         checkRuns("inside the second transaction", 700);
         Change("COMMIT");
       },
       600},
      {"another process's commit",
       [&] {
         ChangeInAnotherProcess({"UPDATE many SET n = 800 WHERE id = 49", "INSERT INTO many (id, n) VALUES (302, 0)",
                                 "DELETE FROM many WHERE id = 150"});
       },
       800},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    runMany(true);
    change.Make();
    checkRuns("after " + change.Name, change.Touched);
  }
}

}  // namespace
}  // namespace orvane::select_tests
