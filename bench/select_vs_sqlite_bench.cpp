// SELECT statements against SQLite in one process, on the same two tables of
// 100,000 rows each: t1 (id, k, v, s) and t2 (id, k, w, s), where k is a
// permutation of 0..99,999 with an index in both tables, v and w are random
// integers of 0..99,999 without an index and s a text of 8 letters.
//   join_100k_x_100k: SELECT a.id, b.w FROM t1 a JOIN t2 b ON a.k = b.k
//                     (every row of t1 meets one row of t2 through the index)
//   indexed_where_1pct: SELECT id, v FROM t1 WHERE k < 1000
//   unindexed_scan_10pct: SELECT id, k FROM t1 WHERE v < 10000
// Each side prepares the statement text, runs it and reads every value of
// every result row (the count and the sum of the two columns must agree).
// The engine's result is canned (RequestLive off), a result table in the
// session's own folder; SQLite hands its rows out as it finds them.
// Both sides get 512 MB of cache (the engine 256 MB of data and 256 MB of
// index buffers, SQLite cache_size -524288), use their files alone (SQLite
// in exclusive locking mode) and read committed data, their files made by
// the same rows for every repetition.  Both keep their cache between
// statements: SQLite its connection's pages, the engine its tables open
// (the folder's KeepTablesOpen).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/engine_rows.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane {
namespace {

using select_tests::TCell;
using select_tests::TColumnKind;
using select_tests::TColumnModel;
using select_tests::TDatabaseModel;
using select_tests::TTableModel;

constexpr std::int32_t kRows = 100000;

const char* const kSteps[] = {"join_100k_x_100k", "indexed_where_1pct", "unindexed_scan_10pct"};
const char* const kSql[] = {"SELECT a.id, b.w FROM t1 a JOIN t2 b ON a.k = b.k",
                            "SELECT id, v FROM t1 WHERE k < 1000", "SELECT id, k FROM t1 WHERE v < 10000"};

TTableModel BenchTable(const std::string& Name, const std::string& Value, std::mt19937& Random) {
  TTableModel table;
  table.Name = Name;
  TColumnModel id;
  id.Name = "id";
  TColumnModel key;
  key.Name = "k";
  key.Indexed = true;
  TColumnModel value;
  value.Name = Value;
  TColumnModel text;
  text.Name = "s";
  text.Kind = TColumnKind::Text;
  text.Size = 8;
  table.Columns = {id, key, value, text};
  std::vector<std::int32_t> keys(kRows);
  for (std::int32_t i = 0; i < kRows; ++i) keys[static_cast<std::size_t>(i)] = i;
  std::shuffle(keys.begin(), keys.end(), Random);
  for (std::int32_t i = 0; i < kRows; ++i) {
    std::vector<TCell> row(4);
    row[0].Int = i + 1;
    row[1].Int = keys[static_cast<std::size_t>(i)];
    row[2].Int = static_cast<std::int32_t>(Random() % kRows);
    for (int c = 0; c < 8; ++c) row[3].Text += static_cast<char>('a' + Random() % 26);
    table.Rows.push_back(std::move(row));
  }
  return table;
}

const TDatabaseModel& Database() {
  static const TDatabaseModel database = [] {
    std::mt19937 random(29);
    TDatabaseModel made;
    made.Tables.push_back(BenchTable("t1", "v", random));
    made.Tables.push_back(BenchTable("t2", "w", random));
    return made;
  }();
  return database;
}

class TEngineSide : public bench::TSide {
 public:
  TEngineSide() { select_tests::CreateEngineTables(Engine_.Directory(), Database()); }

  bench::TOutcome Run(std::size_t Step) override {
    bench::TOutcome outcome;
    TQueryStatement statement(Engine_.Directory());
    statement.Prepare(kSql[Step]);
    TFilteredCursor* cursor = nullptr;
    statement.Execute(cursor);
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      for (int field = 1; field <= 2; ++field) {
        bool isNull = false;
        std::int32_t value = 0;
        cursor->GetField(field, record.data(), isNull, &value);
        outcome.Checksum += value;
      }
      ++outcome.Rows;
    }
    return outcome;
  }

 private:
  // Tables stay open between statements, their buffers with them, as
  // SQLite's connection keeps its page cache; ORVANE_BENCH_CLOSE_TABLES set
  // closes each table with the statement's last cursor instead.
  select_tests::TEngineDatabase Engine_{256 << 20, std::getenv("ORVANE_BENCH_CLOSE_TABLES") == nullptr};
};

class TSqliteSide : public bench::TSide {
 public:
  TSqliteSide() {
    if (sqlite3_open(Folder_.File("t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    Exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-524288; PRAGMA synchronous=OFF;");
    Exec("BEGIN");
    Exec(select_tests::ScriptOf(Database()));
    Exec("COMMIT");
  }
  ~TSqliteSide() override { sqlite3_close(Db_); }

  bench::TOutcome Run(std::size_t Step) override {
    bench::TOutcome outcome;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(Db_, kSql[Step], -1, &select, nullptr) != SQLITE_OK) std::abort();
    while (sqlite3_step(select) == SQLITE_ROW) {
      outcome.Checksum += sqlite3_column_int(select, 0);
      outcome.Checksum += sqlite3_column_int(select, 1);
      ++outcome.Rows;
    }
    sqlite3_finalize(select);
    return outcome;
  }

 private:
  void Exec(const std::string& Sql) {
    if (sqlite3_exec(Db_, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }

  testing::TTempFolder Folder_;
  sqlite3* Db_ = nullptr;
};

bench::TComparison Spec() {
  bench::TComparison spec;
  spec.Title = "SELECT: engine against SQLite, 2 x 100,000 rows";
  spec.Given = {std::string("engine: 256 MB data + 256 MB index buffers, exclusive use, canned result table, ") +
                    (std::getenv("ORVANE_BENCH_CLOSE_TABLES") == nullptr ? "tables kept open between statements"
                                                                          : "tables closed after each statement"),
                "SQLite: cache_size 512 MB, locking_mode EXCLUSIVE, synchronous OFF",
                "each side prepares the text and reads every value of every row"};
  spec.SideNames = {"engine", "sqlite"};
  spec.StepNames.assign(std::begin(kSteps), std::end(kSteps));
  spec.MakeSide = [](std::size_t Side) -> std::unique_ptr<bench::TSide> {
    if (Side == 0) return std::make_unique<TEngineSide>();
    return std::make_unique<TSqliteSide>();
  };
  spec.Repetitions = 5;
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("SelectVsSqlite", {std::begin(kSteps), std::end(kSteps)}, Spec);
  return true;
}();

}  // namespace
}  // namespace orvane
