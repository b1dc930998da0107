// The query component against SQLite in one process: 10,000 SELECTs of one
// row by its primary key, each with a new parameter value, on the same table
// of 100,000 rows t (id, k, v, s) on both sides.
//   prepared_10k_by_key:   the query is prepared once (Prepare) and opened,
//                          read and closed 10,000 times with new values
//   unprepared_10k_by_key: the same query unprepared: every open parses,
//                          plans and frees the statement
// Both steps read v of the row found and count the rows; the keys are the
// same 10,000 random ids on both sides.  SQLite runs one prepared statement
// (bind, step, reset) for both steps: it is the point of comparison for the
// prepared run and the bound for the unprepared one.
// Both sides get 64 MB of cache (the engine 32 MB of data and 32 MB of index
// buffers, SQLite cache_size -65536), see other processes' commits at each
// statement (SQLite in NORMAL locking) and read committed data.  Both begin with the
// table in their cache: SQLite keeps the pages it wrote, and the engine's
// database keeps its tables open (KeepTablesOpen, as SQLite's connection
// keeps its cache); each side reads every row and key once before the
// timing, outside it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_side.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/engine_rows.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane {
namespace {

using select_tests::TCell;
using select_tests::TColumnKind;
using select_tests::TDatabaseModel;
using select_tests::TTableModel;

constexpr std::int32_t kRows = 100000;
constexpr int kLookups = 10000;
constexpr int kCacheBytes = 32 << 20;

const char* const kSteps[] = {"prepared_10k_by_key", "unprepared_10k_by_key"};
// Reads every key and every row.
constexpr const char* kWarmUp = "SELECT SUM(v) FROM t WHERE id >= 1";

const TDatabaseModel& Database() {
  static const TDatabaseModel database = [] {
    std::mt19937 random(31);
    TTableModel table;
    table.Name = "t";
    table.Columns = {{.Name = "id", .Indexed = true},
                     {.Name = "k"},
                     {.Name = "v"},
                     {.Name = "s", .Kind = TColumnKind::Text, .Size = 8}};
    for (std::int32_t i = 0; i < kRows; ++i) {
      std::vector<TCell> row(4);
      row[0].Int = i + 1;
      row[1].Int = static_cast<std::int32_t>(random() % kRows);
      row[2].Int = static_cast<std::int32_t>(random() % 1000000);
      row[3].Text = bench::RandomLetters(random, 8);
      table.Rows.push_back(std::move(row));
    }
    TDatabaseModel made;
    made.Tables.push_back(std::move(table));
    return made;
  }();
  return database;
}

const std::vector<std::int32_t>& Keys() {
  static const std::vector<std::int32_t> keys = [] {
    std::mt19937 random(37);
    std::vector<std::int32_t> made(kLookups);
    for (std::int32_t& key : made) key = static_cast<std::int32_t>(random() % kRows) + 1;
    return made;
  }();
  return keys;
}

TORVANEEngine& BenchEngine() {
  static TORVANEEngine* engine = [] {
    TORVANEEngine* made = EngineComponent();
    made->SetMaxTableDataBufferSize(kCacheBytes);
    made->SetMaxTableIndexBufferSize(kCacheBytes);
    // The byte budgets bound the caches, not the count of units in them.
    made->SetMaxTableDataBufferCount(1 << 20);
    made->SetMaxTableIndexBufferCount(1 << 20);
    return made;
  }();
  return *engine;
}

class TEngineSide : public bench::TSide {
 public:
  TEngineSide() {
    BenchEngine();
    Database_.SetDatabaseName("Bench");
    Database_.SetDirectory(Folder_.Path());
    Database_.SetKeepTablesOpen(true);
    Database_.Open();
    select_tests::CreateEngineTables(Database_.DataDirectory(), Database());
    TORVANEQuery warm;
    warm.SetDatabaseName("Bench");
    warm.SetSQL(kWarmUp);
    warm.Open();
    warm.Close();
  }

  bench::TOutcome Run(std::size_t Step) override {
    bench::TOutcome outcome;
    TORVANEQuery query;
    query.SetDatabaseName("Bench");
    query.SetSQL("SELECT v FROM t WHERE id = :id");
    if (Step == 0) query.Prepare();
    for (std::int32_t key : Keys()) {
      query.ParamByName("id").SetAsInteger(key);
      query.Open();
      if (!query.Eof()) {
        outcome.Checksum += query.FieldByName("v").AsInteger();
        ++outcome.Rows;
      }
      query.Close();
    }
    return outcome;
  }

 private:
  testing::TTempFolder Folder_;
  TORVANEDatabase Database_;
};

class TSqliteSide : public bench::TSide {
 public:
  TSqliteSide() {
    if (sqlite3_open(Folder_.File("t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    bench::SqliteExec(Db_, "PRAGMA locking_mode=NORMAL; PRAGMA cache_size=-65536; PRAGMA synchronous=OFF;");
    bench::SqliteExec(Db_, "BEGIN");
    bench::SqliteExec(Db_, select_tests::ScriptOf(Database()).c_str());
    bench::SqliteExec(Db_, "COMMIT");
    bench::SqliteExec(Db_, kWarmUp);
  }
  ~TSqliteSide() override { sqlite3_close(Db_); }

  bench::TOutcome Run(std::size_t /*Step*/) override {
    bench::TOutcome outcome;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(Db_, "SELECT v FROM t WHERE id = ?", -1, &select, nullptr) != SQLITE_OK) std::abort();
    for (std::int32_t key : Keys()) {
      sqlite3_bind_int(select, 1, key);
      if (sqlite3_step(select) == SQLITE_ROW) {
        outcome.Checksum += sqlite3_column_int(select, 0);
        ++outcome.Rows;
      }
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return outcome;
  }

 private:
  testing::TTempFolder Folder_;
  sqlite3* Db_ = nullptr;
};

bench::TComparison Spec() {
  bench::TComparison spec;
  spec.Title = "Query component: 10,000 SELECTs by key against SQLite, 100,000 rows";
  spec.Given = {"engine: query component on a database component, 32 MB data + 32 MB index buffers, "
                "tables kept open, table and index read once before, a parameter set by name, open, read, "
                "close per key",
                "SQLite: cache_size 64 MB, locking_mode NORMAL, synchronous OFF, table and index read once "
                "before, one prepared statement (bind, step, reset) in both steps"};
  spec.SideNames = {"engine", "sqlite"};
  spec.StepNames.assign(std::begin(kSteps), std::end(kSteps));
  spec.MakeSide = bench::EngineAndPeer<TEngineSide, TSqliteSide>();
  spec.Repetitions = bench::RepetitionsFromEnvironment(5);
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("QueryComponentVsSqlite", {std::begin(kSteps), std::end(kSteps)}, Spec);
  return true;
}();

}  // namespace
}  // namespace orvane
