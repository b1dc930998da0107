// The transactions of INSERT ... SELECT, UPDATE and DELETE: batches another
// session sees as they are committed, a cancel that rolls back the open
// batch, a failure that leaves exactly the committed batches, and the
// caller's own transaction.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/sql/statement_transaction.h"
#include "dbengine/sql/tests/select_fixture.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/record_area_locks.h"

namespace orvane::select_tests {
namespace {

constexpr std::uint32_t kSourceRows = 20000;

class StatementTransactionTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    std::vector<std::vector<TCell>> rows;
    // Read in the order written; the 12,346th row repeats the key before it.
    for (std::int64_t i = 1; i <= kSourceRows; ++i) rows.push_back({i == 12346 ? i - 1 : i, i == 12346 ? 100 : i % 7});
    CreateTable("src", {{"id", dtInteger}, {"v", dtInteger}}, {}, {{"ById", {1}, false}});
    CreateTable("dst", {{"id", dtInteger}, {"v", dtInteger}}, {}, {{"", {1}, true}, {"ByV", {2}, false}});
    Folder->StartTransaction({"src"});
    Insert("src", rows);
    Folder->Commit({.EndTransaction = true});
    TFilteredCursor probe(Folder);
    probe.SetTableName("dst");
    probe.OpenCursor();
    Interval = ComputedCommitInterval(Engine, probe.GetRecordSize());
    probe.CloseCursor(false);
    ASSERT_LT(Interval, kSourceRows / 4);
    Other = std::make_unique<TEngineSession>(&Engine);
    OtherFolder = Other->OpenDirectory("Dane", Scratch.Subfolder("data"), false, false);
  }
  void TearDown() override {
    Watcher.reset();
    Other.reset();
    SelectTest::TearDown();
  }

  void RemoveDuplicate() { EXPECT_EQ(Change("UPDATE src SET id = 12346 WHERE v = 100"), 1u); }

  // The records of dst another session sees.
  std::uint32_t SeenByOther() {
    if (Watcher == nullptr) {
      Watcher = std::make_unique<TFilteredCursor>(OtherFolder);
      Watcher->SetTableName("dst");
      Watcher->OpenCursor();
    }
    Watcher->Refresh();
    return Watcher->GetRecordCount();
  }

  // The records of dst another session (or the one of Through) reads
  // through the index on v, which must give them in v's order.
  std::uint32_t SeenByOtherThroughV(TDataDirectory* Through = nullptr) {
    TFilteredCursor cursor(Through != nullptr ? Through : OtherFolder);
    cursor.SetTableName("dst");
    cursor.OpenCursor();
    cursor.SetIndexName("ByV");
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    std::uint32_t count = 0;
    std::int32_t last = INT32_MIN;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      bool isNull = false;
      std::int32_t v = 0;
      cursor.GetField(2, record.data(), isNull, &v);
      EXPECT_LE(last, v);
      last = v;
      ++count;
    }
    cursor.CloseCursor(false);
    return count;
  }

  // Runs Sql; OnProgress sees each progress report and answers whether to
  // go on.  Returns the engine message of a failure, "" otherwise.
  std::string Run(TQueryStatement& Statement, std::string_view Sql,
                  const std::function<bool(int Percent)>& OnProgress = {}) {
    Statement.Prepare(Sql);
    Statement.SetQueryProgressCallback([&](int Percent, bool& Abort) {
      if (OnProgress) Abort = !OnProgress(Percent);
    });
    TFilteredCursor* result = nullptr;
    try {
      Completed = Statement.Execute(result);
    } catch (const EORVANEEngineError& error) {
      return GetErrorMessage(error.ErrorCode(), error.Context());
    }
    return {};
  }

  // The rows of dst's batches; 0 when none was committed.
  std::uint32_t WholeBatches(std::uint32_t Rows) const { return Rows / Interval * Interval; }

  std::uint32_t Interval = 0;
  std::unique_ptr<TEngineSession> Other;
  TDataDirectory* OtherFolder = nullptr;
  std::unique_ptr<TFilteredCursor> Watcher;
  bool Completed = false;
};

TEST(StatementTransaction, ComputedIntervalIsAtLeastOne) {
  TDataEngine engine;
  engine.MaxTableDataBufferCount = 8192;
  const std::vector<std::pair<std::int32_t, std::uint32_t>> cases = {
      {32768, 655}, {32768 * 40, 8192}, {1000, 20}, {10, 1}, {0, 1}};
  for (const auto& [bytes, interval] : cases) {
    engine.MaxTableDataBufferSize = bytes;
    EXPECT_EQ(ComputedCommitInterval(engine, 100), interval) << bytes;
  }
}

TEST_F(StatementTransactionTest, InsertSelectCommitsBatchesThatAnotherSessionSees) {
  RemoveDuplicate();
  std::vector<std::uint32_t> seen;
  TQueryStatement& statement = NewStatement();
  // The index on v of the empty dst is built from sorted keys at the first
  // commit, then kept key by key: the first batches read alike through it.
  EXPECT_EQ(Run(statement, "INSERT INTO dst SELECT id, v FROM src",
                [&](int) {
                  seen.push_back(SeenByOther());
                  if (seen.back() > 0 && seen.back() <= 2 * Interval) {
                    EXPECT_EQ(SeenByOtherThroughV(), seen.back());
                  }
                  return true;
                }),
            "");
  EXPECT_TRUE(Completed);
  EXPECT_EQ(statement.RowsAffected, kSourceRows);
  // Every report sees whole batches only, and every batch is seen.
  ASSERT_FALSE(seen.empty());
  // Reports come every few hundred rows, more often than batches end.
  std::set<std::uint32_t> batches;
  for (const std::uint32_t count : seen) {
    EXPECT_EQ(count % Interval, 0u) << count;
    batches.insert(count);
  }
  std::set<std::uint32_t> expected;
  for (std::uint32_t rows = 0; rows <= kSourceRows; rows += Interval) expected.insert(rows);
  EXPECT_EQ(batches, expected);
  EXPECT_EQ(SeenByOther(), kSourceRows);
  EXPECT_EQ(SeenByOtherThroughV(), kSourceRows);
  EXPECT_EQ(Select("SELECT id FROM dst WHERE v = 3").size(), kSourceRows / 7);
}

TEST_F(StatementTransactionTest, CancelRollsBackTheOpenBatchOnly) {
  // src is read as it stands (no copy of it is filled first), so every
  // report is the INSERT's own.
  const auto cancelAt = [](int Stop) { return [Stop](int Percent) { return Percent < Stop; }; };
  TQueryStatement& insert = NewStatement();
  EXPECT_EQ(Run(insert, "INSERT INTO dst SELECT id, v FROM src", cancelAt(60)), "");
  EXPECT_FALSE(Completed);
  const std::uint32_t kept = WholeBatches(kSourceRows * 60 / 100);
  EXPECT_EQ(insert.RowsAffected, kept);
  EXPECT_EQ(SeenByOther(), kept);
  EXPECT_EQ(SeenByOtherThroughV(), kept);
  EXPECT_EQ(Select("SELECT id FROM dst").size(), kept);

  TQueryStatement& update = NewStatement();
  EXPECT_EQ(Run(update, "UPDATE dst SET v = v + 100", [](int Percent) { return Percent < 75; }), "");
  EXPECT_FALSE(Completed);
  EXPECT_EQ(update.RowsAffected, WholeBatches(kept * 75 / 100));
  EXPECT_EQ(Select("SELECT id FROM dst WHERE v >= 100").size(), WholeBatches(kept * 75 / 100));
}

// The first batch into the empty dst builds its trees from sorted keys and
// finds a repeated key only then; later batches find it at its row.  Either
// way the rows kept are exactly those of the committed batches, in both
// indexes.
TEST_F(StatementTransactionTest, KeyViolationLeavesExactlyTheCommittedBatches) {
  struct TCase {
    const char* Name;
    const char* ChangeSource;  // run on src first, or nullptr
    std::uint32_t Kept;
  };
  const TCase cases[] = {
      {"a key repeated in a later batch", nullptr, WholeBatches(12345)},
      {"a key repeated in the first batch", "UPDATE src SET id = 4 WHERE id = 9", 0},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    if (test.ChangeSource != nullptr) {
      EXPECT_EQ(Change(test.ChangeSource), 1u);
    }
    EXPECT_EQ(Change("DELETE FROM dst"), 0u);
    TQueryStatement& statement = NewStatement();
    const std::string error = Run(statement, "INSERT INTO dst SELECT id, v FROM src");
    EXPECT_NE(error.find("Duplicate key"), std::string::npos) << error;
    EXPECT_EQ(statement.RowsAffected, test.Kept);
    EXPECT_EQ(SeenByOther(), test.Kept);
    EXPECT_EQ(SeenByOtherThroughV(), test.Kept);
    std::vector<std::string> ids;
    for (std::uint32_t id = 1; id <= test.Kept; ++id) ids.push_back(std::to_string(id));
    EXPECT_EQ(Select("SELECT id FROM dst ORDER BY id"), ids);
    EXPECT_EQ(Change("DELETE FROM dst"), test.Kept);
  }
}

// A row whose value does not fit its column fails the statement after
// every row before it went in: the batches those rows completed stay.
TEST_F(StatementTransactionTest, ARowThatFailsToBeBuiltLeavesTheBatchesOfTheRowsBeforeIt) {
  Change("CREATE TABLE narrow (id INTEGER, v SMALLINT)");
  EXPECT_EQ(Change("UPDATE src SET v = 40000 WHERE id = 1005"), 1u);
  struct TCase {
    std::uint32_t Interval;
    std::uint32_t Kept;
  };
  for (const TCase test : {TCase{1003, 1003}, TCase{2000, 0}}) {
    SCOPED_TRACE(test.Interval);
    TQueryStatement& statement = NewStatement();
    const std::string error =
        Run(statement, "INSERT INTO narrow SELECT * FROM src COMMIT INTERVAL " + std::to_string(test.Interval));
    EXPECT_NE(error.find("40000"), std::string::npos) << error;
    EXPECT_EQ(statement.RowsAffected, test.Kept);
    EXPECT_EQ(Select("SELECT id FROM narrow").size(), test.Kept);
    EXPECT_EQ(Change("DELETE FROM narrow"), test.Kept);
  }
}

// With a record-error handler the first batch checks each row's unique keys
// at the row, so the handler sees the row that repeats a key.
TEST_F(StatementTransactionTest, ARecordErrorHandlerSeesTheRowThatRepeatsAKeyInTheFirstBatch) {
  EXPECT_EQ(Change("UPDATE src SET id = 4 WHERE id = 9"), 1u);
  int errors = 0;
  Engine.SetTriggerErrorHook([&](TTriggerErrorKind, TDataSession*, TTriggerErrorAction& Action, const std::exception&,
                                 std::uint8_t*, std::uint8_t*, std::int64_t, TDataCursor*, std::string_view) {
    ++errors;
    Action = TTriggerErrorAction::Fail;
  });
  TQueryStatement& statement = NewStatement();
  const std::string error = Run(statement, "INSERT INTO dst SELECT id, v FROM src");
  Engine.SetTriggerErrorHook({});
  EXPECT_NE(error.find("Duplicate key"), std::string::npos) << error;
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(statement.RowsAffected, 0u);
  EXPECT_EQ(SeenByOther(), 0u);
}

// In the caller's transaction every row counted stays: after a cancel or a
// failure half-way, RowsAffected is exactly what the table holds, the rows
// up to the cancelling report or before the failing row.
TEST_F(StatementTransactionTest, InsideAUserTransactionRowsAffectedIsWhatACancelOrAFailureLeaves) {
  struct TCase {
    const char* Name;
    bool RemoveDuplicateFirst;
    int CancelAt;  // percent, 0 for never
    std::string_view Error;
    std::uint32_t Kept;
  };
  // Of the 19,996 rows read a report comes at the first row past each 5 %,
  // wherever that row lies among the rows built and appended together.
  const std::uint32_t read = kSourceRows - 4;
  const TCase cases[] = {
      {"the 12,342nd row read repeats a key", false, 0, "Duplicate key", 12341},
      {"cancelled", true, 60, "", (read * 60 + 99) / 100},
      {"cancelled late", false, 95, "", (read * 95 + 99) / 100},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    if (test.RemoveDuplicateFirst) RemoveDuplicate();
    Change("START TRANSACTION");
    TQueryStatement& statement = NewStatement();
    const std::string error = Run(statement, "INSERT INTO dst SELECT id, v FROM src WHERE id > 4",
                                  [&](int Percent) { return test.CancelAt == 0 || Percent < test.CancelAt; });
    if (test.Error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(test.Error), std::string::npos) << error;
    }
    EXPECT_EQ(statement.RowsAffected, test.Kept);
    EXPECT_EQ(Select("SELECT id FROM dst").size(), test.Kept);
    EXPECT_EQ(Select("SELECT id FROM dst WHERE v >= 0").size(), test.Kept);
    EXPECT_EQ(SeenByOtherThroughV(Folder), test.Kept);
    Change("ROLLBACK");
    EXPECT_EQ(SeenByOtherThroughV(Folder), 0u);
    EXPECT_EQ(SeenByOther(), 0u);
  }
}

TEST_F(StatementTransactionTest, InsideAUserTransactionNothingShowsBeforeCommitUnlessAnIntervalIsWritten) {
  struct TCase {
    std::string_view Sql;
    std::set<std::uint32_t> SeenWhileRunning;
  };
  const std::vector<TCase> cases = {
      {"INSERT INTO dst SELECT id, v FROM src", {0}},
      {"INSERT INTO dst SELECT id, v FROM src COMMIT INTERVAL 8000", {0, 8000, 16000}},
      {"INSERT INTO dst SELECT id, v FROM src COMMIT INTERVAL 7000 FLUSH", {0, 7000, 14000}},
  };
  RemoveDuplicate();
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    // EMPTY TABLE needs dst to itself.
    Watcher.reset();
    Statements.clear();
    Change("EMPTY TABLE dst");
    Change("START TRANSACTION");
    std::set<std::uint32_t> seen;
    TQueryStatement& statement = NewStatement();
    EXPECT_EQ(Run(statement, row.Sql, [&](int) {
                seen.insert(SeenByOther());
                return true;
              }),
              "");
    EXPECT_EQ(statement.RowsAffected, kSourceRows);
    EXPECT_EQ(seen, row.SeenWhileRunning);
    EXPECT_TRUE(Folder->InTransaction);
    Change("COMMIT");
    EXPECT_EQ(SeenByOther(), kSourceRows);
    EXPECT_EQ(SeenByOtherThroughV(), kSourceRows);
  }
  // A ROLLBACK takes back what no interval committed.
  Change("START TRANSACTION");
  TQueryStatement& statement = NewStatement();
  EXPECT_EQ(Run(statement, "DELETE FROM dst WHERE id > 19000"), "");
  EXPECT_EQ(statement.RowsAffected, 1000u);
  Change("ROLLBACK");
  EXPECT_EQ(SeenByOther(), kSourceRows);
}

// UPDATE and DELETE walking their table alone lock every row of its view in
// turn.  From kRecordLocksBeforeArea rows on they take the table's record
// area at once instead of after that many locks; with fewer rows, or while
// another session holds a record of the table, they lock row by row.  The
// rows changed are the same either way.
TEST_F(StatementTransactionTest, AStatementOfManyRowsTakesTheRecordAreaBeforeItsFirstRow) {
  struct TCase {
    const char* Sql;
    bool TheirsHeld;  // another session holds record 1, no row of the statement
    std::uint32_t Rows;
    bool AreaHeld;
    std::int64_t LockedOneByOne;
  };
  // Record locks taken one by one count on from one transaction to the next
  // until the area is held: the case of few rows comes first.
  const TCase cases[] = {
      {"DELETE FROM dst WHERE id > 19900 COMMIT INTERVAL 100000", false, 100, false, 100},
      {"DELETE FROM dst WHERE id > 19000 COMMIT INTERVAL 100000", false, 1000, true, 0},
      {"UPDATE dst SET v = v + 1 WHERE id <= 1000 COMMIT INTERVAL 100000", false, 1000, true, 0},
      {"DELETE FROM dst WHERE id > 19000 COMMIT INTERVAL 100000", true, 1000, false, 1000},
  };
  ASSERT_GT(1000, kRecordLocksBeforeArea);
  ASSERT_LT(100, kRecordLocksBeforeArea);
  RemoveDuplicate();
  ASSERT_EQ(Change("INSERT INTO dst SELECT id, v FROM src"), kSourceRows);
  TFilteredCursor mine(Folder);
  mine.SetTableName("dst");
  mine.OpenCursor();
  TSharedTable& table = *mine.GetTable();
  TFilteredCursor theirs(OtherFolder);
  theirs.SetTableName("dst");
  theirs.OpenCursor();
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    if (test.TheirsHeld) {
      ASSERT_FALSE(theirs.LockRecord(1));
    }
    Change("START TRANSACTION");
    const std::int64_t before = table.RecordArea().LocksTaken;
    TQueryStatement& statement = NewStatement();
    EXPECT_EQ(Run(statement, test.Sql), "");
    EXPECT_EQ(statement.RowsAffected, test.Rows);
    EXPECT_EQ(table.RecordArea().Held, test.AreaHeld);
    EXPECT_EQ(table.RecordArea().LocksTaken - before, test.LockedOneByOne);
    Change("ROLLBACK");
    EXPECT_FALSE(table.RecordArea().Held);
    if (test.TheirsHeld) theirs.UnlockRecord(1);
    EXPECT_EQ(Select("SELECT id FROM dst").size(), kSourceRows);
  }
}

// An UPDATE in the caller's transaction that fails at a row half-way, on a
// key a unique index holds already or on a record another session holds,
// leaves exactly the rows before that row changed, each as its SET gives it.
// Rows are changed a few at a time: the failing row may come first in such
// a run or after rows of it.
TEST_F(StatementTransactionTest, AnUpdateThatFailsAtARowLeavesExactlyTheRowsBeforeItChanged) {
  struct TCase {
    const char* Sql;
    std::int32_t TheirsHeld;  // the record another session holds, or 0
    std::string_view Error;
    int FailsAt;  // the id of the failing row
  };
  const TCase cases[] = {
      {"UPDATE dst SET v = 99, id = IF(id = 5000 THEN 1 ELSE id) WHERE id >= 1000", 0, "Duplicate key", 5000},
      {"UPDATE dst SET v = 99 WHERE id >= 1000", 5000, "Cannot lock record", 5000},
      // Rows are built a few ahead of their changes: the build fails first.
      {"UPDATE dst SET v = IF(id = 5000 THEN 3000000000 ELSE 99) WHERE id >= 1000", 0, "type mismatch", 5000},
      {"UPDATE dst SET v = 99, id = IF(id = 5003 THEN 1 ELSE id) WHERE id >= 1000", 0, "Duplicate key", 5003},
      {"UPDATE dst SET v = 99 WHERE id >= 1000", 5003, "Cannot lock record", 5003},
  };
  RemoveDuplicate();
  ASSERT_EQ(Change("INSERT INTO dst SELECT id, v FROM src"), kSourceRows);
  TFilteredCursor theirs(OtherFolder);
  theirs.SetTableName("dst");
  theirs.OpenCursor();
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    std::vector<std::string> before;
    for (int id = 1000; id < test.FailsAt; ++id) before.push_back(std::to_string(id));
    // Records stand in the order of their ids.
    if (test.TheirsHeld != 0) {
      ASSERT_FALSE(theirs.LockRecord(test.TheirsHeld));
    }
    Change("START TRANSACTION");
    TQueryStatement& statement = NewStatement();
    const std::string error = Run(statement, test.Sql);
    EXPECT_NE(error.find(test.Error), std::string::npos) << error;
    EXPECT_EQ(statement.RowsAffected, before.size());
    EXPECT_EQ(Select("SELECT id FROM dst WHERE v = 99"), before);
    EXPECT_EQ(Select("SELECT id FROM dst WHERE id >= 1000").size(), kSourceRows - 999);
    Change("ROLLBACK");
    if (test.TheirsHeld != 0) theirs.UnlockRecord(test.TheirsHeld);
    EXPECT_EQ(Select("SELECT id FROM dst WHERE v = 99").size(), 0u);
  }
}

// A progress report sees every row before the one the walk has just read
// changed, and that row not yet: when another cursor of the session changes
// it in the report, the UPDATE fails at that row, the rows before it changed.
TEST_F(StatementTransactionTest, AProgressReportSeesTheRowsBeforeTheRowReadChangedAndItNot) {
  RemoveDuplicate();
  ASSERT_EQ(Change("INSERT INTO dst SELECT id, v FROM src"), kSourceRows);
  ASSERT_EQ(Change("UPDATE dst SET v = 0"), kSourceRows);
  TFilteredCursor mine(Folder);
  mine.SetTableName("dst");
  mine.OpenCursor();
  std::vector<std::uint8_t> record(mine.GetRecordSize(), 0);
  std::int32_t reports = 0;
  std::size_t changedBefore = 0;
  std::string theirs;
  Change("START TRANSACTION");
  TQueryStatement& statement = NewStatement();
  // Records stand in the order of their ids; the first report comes with
  // the row read at 5 % of them.
  const std::string error = Run(statement, "UPDATE dst SET v = v + 1 WHERE id >= 1", [&](int) {
    if (reports++ > 0) return true;
    mine.Refresh();
    mine.SetToBegin();
    while (mine.GetNextRecord(record.data()) == 0) {
      bool isNull = false;
      std::int32_t value = 0;
      mine.GetField(2, record.data(), isNull, &value);
      if (value == 1) {
        ++changedBefore;
        continue;
      }
      mine.GetField(1, record.data(), isNull, &value);
      theirs = std::to_string(value);
      mine.StartEdit(record.data());
      value = 10;
      mine.PutField(2, record.data(), false, true, &value);
      mine.ModifyRecord(record.data(), {.Reposition = false});
      break;
    }
    return true;
  });
  EXPECT_NE(error.find("changed or deleted"), std::string::npos) << error;
  EXPECT_EQ(changedBefore, kSourceRows / 20 - 1);
  EXPECT_EQ(theirs, std::to_string(kSourceRows / 20));
  EXPECT_EQ(statement.RowsAffected, changedBefore);
  EXPECT_EQ(Select("SELECT id FROM dst WHERE v = 1").size(), changedBefore);
  EXPECT_EQ(Select("SELECT id FROM dst WHERE v = 10"), std::vector<std::string>{theirs});
  Change("ROLLBACK");
}

}  // namespace
}  // namespace orvane::select_tests
