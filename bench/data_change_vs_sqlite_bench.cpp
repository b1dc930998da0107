// INSERT ... SELECT, UPDATE and DELETE through SQL against SQLite doing the
// same statements, in one process (bench/side_by_side.h runs the
// repetitions and prints the tables).
//
// Data, made for each side and repetition outside the timing: a table "src"
// of 100,000 rows (integer key, an integer k that is a random permutation of
// 0..99,999 with an index of its own, a text of 10 to 30 letters in a column
// of 40, a float) and an empty table "dst" of the same shape and indexes.
//
// Steps, each one statement in a transaction of its own:
//   insert_select  INSERT INTO dst SELECT * FROM src
//   update_10pct   UPDATE dst SET amount = amount + 1, name = 'changed'
//                  WHERE k < 10000 (10 % of the rows, scattered, by k's index)
//   delete_10pct   DELETE FROM dst WHERE k >= 90000 (10 %, by k's index)
//   read_back      every row of dst, summing k and the amounts (checks that
//                  both sides hold the same rows)
//
// What each side is given: the same memory (the engine 64 MiB of data and
// 64 MiB of index cache per table, 256 MiB for the two; SQLite cache_size
// 256 MiB), both far above what the tables need, and both keep their caches
// between statements (the engine's folder keeps its tables open, SQLite's
// connection its page cache); the engine's commit
// interval is then larger than the statement, so each statement is one
// commit on both sides.  Durability: SQLite runs with journal_mode DELETE
// and synchronous=FULL (the engine's durability), and for reference with
// DELETE and synchronous=OFF and with WAL and synchronous=NORMAL; the
// engine has no mode without syncs, so its commit always writes and forces
// its journal and the table files.  ORVANE_BENCH_FOLDER chooses where the files go
// (default /tmp; a tmpfs such as /dev/shm makes syncs free on both sides, the
// way to compare at equal durability).  ORVANE_BENCH_REPETITIONS sets the
// repetitions (default 5).
//
// DataChange/SyncOffComponent runs the same steps on the engine that an
// engine component owns (as in the application, and for every query
// component): its record-event dispatchers are installed, no record event is
// assigned.  Its SQLite side is that of DataChange/SyncOff.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/side_by_side.h"
#include "bench/sqlite_side.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/table_creation.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {
namespace {

using bench::TOutcome;

constexpr std::int32_t kRows = 100000;
constexpr std::int64_t kTableCache = 64LL << 20;
const std::vector<std::string> kStepNames = {"insert_select", "update_10pct", "delete_10pct", "read_back"};
const std::vector<std::string> kStatements = {
    "INSERT INTO dst SELECT * FROM src",
    "UPDATE dst SET amount = amount + 1, name = 'changed' WHERE k < 10000",
    "DELETE FROM dst WHERE k >= 90000",
};

struct TRowData {
  std::int32_t Id;
  std::int32_t K;
  std::string Name;
  double Amount;
};

const std::vector<TRowData>& Rows() {
  static const std::vector<TRowData> rows = [] {
    std::mt19937 random(2031);
    std::vector<std::int32_t> keys(kRows);
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), random);
    std::vector<TRowData> made;
    for (std::int32_t id = 1; id <= kRows; ++id) {
      made.push_back({id, keys[static_cast<std::size_t>(id - 1)], bench::RandomLetters(random, 10 + random() % 21),
                      static_cast<double>(random() % 100000) / 4});
    }
    return made;
  }();
  return rows;
}

std::string BenchFolder() {
  const char* base = std::getenv("ORVANE_BENCH_FOLDER");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/orvane-data-change-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

void GiveCaches(TDataEngine& Engine) {
  Engine.MaxTableDataBufferSize = static_cast<std::int32_t>(kTableCache);
  Engine.MaxTableIndexBufferSize = static_cast<std::int32_t>(kTableCache);
  Engine.MaxTableDataBufferCount = 1 << 20;
  Engine.MaxTableIndexBufferCount = 1 << 20;
}

// The plain engine, or (WithComponent) the one an engine component owns.
// The component, made once, stays for the rest of the process and is the
// process's engine from then on: its comparison is registered last.
TDataEngine& Engine(bool WithComponent) {
  static TDataEngine* plain = nullptr;
  static TDataEngine* owned = nullptr;
  TDataEngine*& engine = WithComponent ? owned : plain;
  if (engine == nullptr) {
    engine = WithComponent ? &TORVANEEngine::AddReference().DataEngine() : new TDataEngine;
    if (!WithComponent) engine->LoadLocales();
    GiveCaches(*engine);
    engine->Start();
    SetDataEngine(engine);
  }
  return *engine;
}

class TEngineSide : public bench::TSide {
 public:
  explicit TEngineSide(bool WithComponent) : Folder_(BenchFolder()) {
    Session_ = std::make_unique<TEngineSession>(&Engine(WithComponent));
    Dir_ = Session_->OpenDirectory("Dane", Folder_, false, false);
    for (const char* table : {"src", "dst"}) {
      Run(std::string("CREATE TABLE ") + table +
          " (id INTEGER, k INTEGER, name VARCHAR(40), amount FLOAT, PRIMARY KEY (id))");
      Run(std::string("CREATE INDEX byk ON ") + table + " (k)");
    }
    TFilteredCursor cursor(Dir_);
    cursor.SetTableName("src");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    Dir_->StartTransaction({"src"});
    for (const TRowData& row : Rows()) {
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), false, true, &row.Id);
      cursor.PutField(2, record.data(), false, true, &row.K);
      cursor.PutField(3, record.data(), false, true, row.Name.c_str());
      cursor.PutField(4, record.data(), false, true, &row.Amount);
      cursor.AppendRecord(record.data());
    }
    Dir_->Commit({.ForceFlush = true, .EndTransaction = true});
    // From here the tables and their caches stay open between statements,
    // as SQLite's connection keeps its page cache.
    Dir_->KeepTablesOpen = true;
  }
  ~TEngineSide() override {
    Session_.reset();
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Run(std::size_t Step) override {
    if (Step < kStatements.size()) return {Run(kStatements[Step]), 0};
    TQueryStatement statement(Dir_);
    statement.Prepare("SELECT k, amount FROM dst");
    TFilteredCursor* result = nullptr;
    statement.Execute(result);
    TOutcome outcome;
    std::vector<std::uint8_t> record(result->GetRecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) {
      bool isNull = true;
      std::int32_t k = 0;
      double amount = 0;
      result->GetField(1, record.data(), isNull, &k);
      result->GetField(2, record.data(), isNull, &amount);
      ++outcome.Rows;
      outcome.Checksum += k + std::llround(amount * 4);
    }
    return outcome;
  }

 private:
  std::int64_t Run(const std::string& Sql) {
    TQueryStatement statement(Dir_);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    if (!statement.Execute(result)) std::abort();
    return statement.RowsAffected;
  }

  std::string Folder_;
  std::unique_ptr<TEngineSession> Session_;
  TDataDirectory* Dir_ = nullptr;
};

struct TSqliteMode {
  std::string JournalMode;
  std::string Synchronous;
};

class TSqliteSide : public bench::TSide {
 public:
  explicit TSqliteSide(const TSqliteMode& Mode) : Folder_(BenchFolder()) {
    if (sqlite3_open((Folder_ + "t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    Exec("PRAGMA journal_mode=" + Mode.JournalMode);
    Exec("PRAGMA synchronous=" + Mode.Synchronous);
    Exec("PRAGMA cache_size=-" + std::to_string((2 * 2 * kTableCache) >> 10));
    for (const char* table : {"src", "dst"}) {
      Exec(std::string("CREATE TABLE ") + table +
           " (id INTEGER PRIMARY KEY, k INTEGER, name VARCHAR(40), amount FLOAT)");
      Exec(std::string("CREATE INDEX ") + table + "_k ON " + table + " (k)");
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db_, "INSERT INTO src VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    Exec("BEGIN");
    for (const TRowData& row : Rows()) {
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_int(insert, 2, row.K);
      sqlite3_bind_text(insert, 3, row.Name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 4, row.Amount);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  ~TSqliteSide() override {
    sqlite3_close(Db_);
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Run(std::size_t Step) override {
    if (Step < kStatements.size()) {
      Exec(kStatements[Step]);
      return {sqlite3_changes(Db_), 0};
    }
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(Db_, "SELECT k, amount FROM dst", -1, &select, nullptr);
    TOutcome outcome;
    while (sqlite3_step(select) == SQLITE_ROW) {
      ++outcome.Rows;
      outcome.Checksum += sqlite3_column_int(select, 0) + std::llround(sqlite3_column_double(select, 1) * 4);
    }
    sqlite3_finalize(select);
    return outcome;
  }

 private:
  void Exec(const std::string& Sql) { bench::SqliteExec(Db_, Sql.c_str()); }

  std::string Folder_;
  sqlite3* Db_ = nullptr;
};

bench::TComparison Comparison(const TSqliteMode& Mode, bool WithComponent = false) {
  bench::TComparison spec;
  const std::string folder = BenchFolder();
  const std::string fileSystem = bench::FileSystemOf(folder);
  std::filesystem::remove_all(folder);
  spec.Title = "INSERT ... SELECT, UPDATE and DELETE of " + std::to_string(kRows) + " rows; SQLite journal_mode=" +
               Mode.JournalMode + " synchronous=" + Mode.Synchronous +
               (WithComponent ? "; the engine owned by an engine component" : "");
  spec.Given = {
      "files on " + fileSystem + " (ORVANE_BENCH_FOLDER)",
      "engine: 64 MiB data + 64 MiB index cache per table (256 MiB for src and dst), the tables and their "
      "caches kept open between statements (KeepTablesOpen, as SQLite's connection keeps its cache); each "
      "statement one commit that writes and forces its journal and the table files",
      "SQLite: cache_size 256 MiB, journal_mode=" + Mode.JournalMode + ", synchronous=" + Mode.Synchronous +
          ", each statement its own transaction",
      "UPDATE and DELETE find their 10 % by the index on k on both sides",
  };
  spec.SideNames = {"engine", "SQLite"};
  spec.StepNames = kStepNames;
  spec.Repetitions = bench::RepetitionsFromEnvironment(5);
  spec.MakeSide = [Mode, WithComponent](std::size_t Side) -> std::unique_ptr<bench::TSide> {
    if (Side == 0) return std::make_unique<TEngineSide>(WithComponent);
    return std::make_unique<TSqliteSide>(Mode);
  };
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("DataChange/DeleteFull", kStepNames, [] { return Comparison({"DELETE", "FULL"}); });
  bench::RegisterSteps("DataChange/SyncOff", kStepNames, [] { return Comparison({"DELETE", "OFF"}); });
  bench::RegisterSteps("DataChange/WalNormal", kStepNames, [] { return Comparison({"WAL", "NORMAL"}); });
  bench::RegisterSteps("DataChange/SyncOffComponent", kStepNames,
                       [] { return Comparison({"DELETE", "OFF"}, true); });
  return true;
}();

}  // namespace
}  // namespace orvane
