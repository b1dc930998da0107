// SQL statements against SQLite at equal settings, each step in a child
// process of its own (bench/forked_step.h) so that its time and its peak
// resident memory are its own; bench/side_by_side.h runs the repetitions,
// alternates the order of the sides and checks that both saw the same rows.
//
// Data, made once per process and copied afresh for every repetition:
//   big   1,000,000 rows: id (key), a (a permutation of 0..999,999), b and g
//         (random 0..999), s (8 letters); no index but the key.  In the
//         second half every other row repeats g and s of its twin in the
//         first half, so that a UNION of the halves drops some.
//   dst, dst2  empty, the columns of big, with an index on g
//   j1, j2     3,000 rows: id (key), x (random 0..2,999, no index), v
//   c1..c8     500 rows: id (key), p (a random id of the next table, no
//              index), v (random 0..99)
//
// Steps (TOP n on the engine is LIMIT n on SQLite):
//   order_top100_unindexed  SELECT id, a FROM big ORDER BY a TOP 100
//   where_two_unindexed_1pct  SELECT id, a FROM big WHERE b < 100 AND g < 100
//   union_2_x_500k  SELECT g, s of the first half UNION those of the second
//   join_unindexed  SELECT j1.id, j2.v FROM j1 JOIN j2 ON j1.x = j2.x
//   comma_join_4, comma_join_8  a chain c1 -> c2 -> ... by p = id, written
//                   last table first (FROM c4, c3, c2, c1), c1.v < 10
//   insert_select_txn  INSERT INTO dst SELECT * FROM big inside an explicit
//                   transaction (the engine's StartTransaction/Commit,
//                   SQLite's BEGIN/COMMIT)
//   insert_select_where_txn  the same into dst2 WHERE b < 500
//   lookup_prepared_100k  100,000 rows of big by key: the engine's query
//                   component prepared once, a parameter set, opened, read,
//                   closed per key; SQLite one statement bound, stepped and
//                   reset per key inside one read transaction
//   lookup_unprepared_100k  the same, the text parsed and planned per key:
//                   the query component without Prepare; SQLite
//                   sqlite3_prepare/step/finalize per key in autocommit
// Each side reads every value of every result row; the row count and a
// checksum of the values must agree (weighted by position where the order is
// part of the answer); an INSERT answers the rows it added and a checksum
// of the target read after the timing.
//
// What each side is given (Given below prints it): the same cache bytes per
// table, 64 MiB in one run and 8 MiB in the other (the engine's data and
// index caches of every table it opens, its result table included; SQLite's
// cache_size is the per-table figure times the tables the step reads or
// writes, and its temporary database gets one table's figure, kept in memory
// as the engine keeps its result tables in its caches); durability FULL
// (SQLite journal_mode DELETE, synchronous FULL; the engine forces its
// journal and files at commit); consistency: SQLite in NORMAL locking, the
// engine with lazy change detection, both seeing other processes' commits at
// each statement.  Every step starts in a new process with the database
// opened there (neither side has its cache filled; the system's file cache
// is warm for both); opening is outside the timing, inside the peak memory.
//
// ORVANE_BENCH_REPETITIONS sets the repetitions (default 7), ORVANE_BENCH_FOLDER
// where the files go (default /tmp), ORVANE_BENCH_ONLY_STEPS which steps run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/forked_step.h"
#include "bench/side_by_side.h"
#include "bench/sqlite_side.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {
namespace {

using bench::TOutcome;
using bench::TStepClock;
using select_tests::TCell;
using select_tests::TColumnKind;
using select_tests::TDatabaseModel;
using select_tests::TTableModel;

constexpr std::int32_t kBigRows = 1000000;
constexpr std::int32_t kJoinRows = 3000;
constexpr std::int32_t kChainRows = 500;
constexpr int kChainTables = 8;
constexpr int kLookups = 100000;

enum class TStepKind : std::uint8_t { Select, InsertInTransaction, LookupPrepared, LookupUnprepared };

struct TStepSpec {
  const char* Name;
  TStepKind Kind;
  std::string EngineSql;
  std::string SqliteSql;
  int Tables;            // tables the step reads or writes
  bool Ordered = false;  // the order of the rows is part of the answer
  const char* Target = nullptr;  // the table an INSERT fills
};

// The name of chain table Number.
std::string ChainTable(int Number) {
  std::string name = "c";
  name += std::to_string(Number);
  return name;
}

std::string CommaChain(int Tables) {
  std::string sql = "SELECT c1.id, " + ChainTable(Tables) + ".v FROM ";
  for (int t = Tables; t >= 1; --t) sql += ChainTable(t) + (t > 1 ? ", " : " WHERE ");
  for (int t = 1; t < Tables; ++t) sql += ChainTable(t) + ".p = " + ChainTable(t + 1) + ".id AND ";
  return sql + "c1.v < 10";
}

const std::vector<TStepSpec>& Steps() {
  static const std::vector<TStepSpec> steps = [] {
    const std::string half = std::to_string(kBigRows / 2);
    const std::string unionSql =
        "SELECT g, s FROM big WHERE id <= " + half + " UNION SELECT g, s FROM big WHERE id > " + half;
    return std::vector<TStepSpec>{
        {"order_top100_unindexed", TStepKind::Select, "SELECT id, a FROM big ORDER BY a TOP 100",
         "SELECT id, a FROM big ORDER BY a LIMIT 100", 1, true},
        {"where_two_unindexed_1pct", TStepKind::Select, "SELECT id, a FROM big WHERE b < 100 AND g < 100",
         "SELECT id, a FROM big WHERE b < 100 AND g < 100", 1},
        {"union_2_x_500k", TStepKind::Select, unionSql, unionSql, 1},
        {"join_unindexed", TStepKind::Select, "SELECT j1.id, j2.v FROM j1 JOIN j2 ON j1.x = j2.x",
         "SELECT j1.id, j2.v FROM j1 JOIN j2 ON j1.x = j2.x", 2},
        {"comma_join_4", TStepKind::Select, CommaChain(4), CommaChain(4), 4},
        {"comma_join_8", TStepKind::Select, CommaChain(8), CommaChain(8), 8},
        {"insert_select_txn", TStepKind::InsertInTransaction, "INSERT INTO dst SELECT * FROM big",
         "INSERT INTO dst SELECT * FROM big", 2, false, "dst"},
        {"insert_select_where_txn", TStepKind::InsertInTransaction,
         "INSERT INTO dst2 SELECT * FROM big WHERE b < 500", "INSERT INTO dst2 SELECT * FROM big WHERE b < 500", 2,
         false, "dst2"},
        {"lookup_prepared_100k", TStepKind::LookupPrepared, "SELECT a FROM big WHERE id = :id",
         "SELECT a FROM big WHERE id = ?", 1},
        {"lookup_unprepared_100k", TStepKind::LookupUnprepared, "SELECT a FROM big WHERE id = :id",
         "SELECT a FROM big WHERE id = ?", 1},
    };
  }();
  return steps;
}

std::vector<std::string> StepNames() {
  std::vector<std::string> names;
  for (const TStepSpec& step : Steps()) names.push_back(step.Name);
  return names;
}

// ---- the data -------------------------------------------------------------------------------------

TTableModel Table(const std::string& Name, std::vector<select_tests::TColumnModel> Columns) {
  TTableModel table;
  table.Name = Name;
  table.Columns = std::move(Columns);
  return table;
}

std::vector<select_tests::TColumnModel> BigColumns(bool IndexOnG) {
  return {{.Name = "id"},
          {.Name = "a"},
          {.Name = "b"},
          {.Name = "g", .Indexed = IndexOnG},
          {.Name = "s", .Kind = TColumnKind::Text, .Size = 8}};
}

std::vector<TCell> IntRow(std::initializer_list<std::int32_t> Values) {
  std::vector<TCell> row;
  for (const std::int32_t value : Values) {
    row.emplace_back();
    row.back().Int = value;
  }
  return row;
}

// Made in the child that writes the files: it is large.
TDatabaseModel MakeDatabase() {
  std::mt19937 random(78);
  TDatabaseModel database;
  TTableModel big = Table("big", BigColumns(false));
  std::vector<std::int32_t> order(kBigRows);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  big.Rows.reserve(kBigRows);
  for (std::int32_t i = 0; i < kBigRows; ++i) {
    std::vector<TCell> row = IntRow({i + 1, order[static_cast<std::size_t>(i)],
                                     static_cast<std::int32_t>(random() % 1000),
                                     static_cast<std::int32_t>(random() % 1000)});
    row.emplace_back();
    row.back().Text = bench::RandomLetters(random, 8);
    if (i >= kBigRows / 2 && i % 2 == 1) {
      const std::vector<TCell>& twin = big.Rows[static_cast<std::size_t>(i - kBigRows / 2)];
      row[3].Int = twin[3].Int;
      row[4].Text = twin[4].Text;
    }
    big.Rows.push_back(std::move(row));
  }
  database.Tables.push_back(std::move(big));
  database.Tables.push_back(Table("dst", BigColumns(true)));
  database.Tables.push_back(Table("dst2", BigColumns(true)));
  for (const char* name : {"j1", "j2"}) {
    TTableModel join = Table(name, {{.Name = "id"}, {.Name = "x"}, {.Name = "v"}});
    for (std::int32_t i = 0; i < kJoinRows; ++i) {
      join.Rows.push_back(IntRow({i + 1, static_cast<std::int32_t>(random() % kJoinRows),
                                  static_cast<std::int32_t>(random() % 1000)}));
    }
    database.Tables.push_back(std::move(join));
  }
  for (int t = 1; t <= kChainTables; ++t) {
    TTableModel chain = Table(ChainTable(t), {{.Name = "id"}, {.Name = "p"}, {.Name = "v"}});
    for (std::int32_t i = 0; i < kChainRows; ++i) {
      chain.Rows.push_back(IntRow({i + 1, 1 + static_cast<std::int32_t>(random() % kChainRows),
                                   static_cast<std::int32_t>(random() % 100)}));
    }
    database.Tables.push_back(std::move(chain));
  }
  return database;
}

const std::vector<std::int32_t>& LookupKeys() {
  static const std::vector<std::int32_t> keys = [] {
    std::mt19937 random(37);
    std::vector<std::int32_t> made(kLookups);
    for (std::int32_t& key : made) key = 1 + static_cast<std::int32_t>(random() % kBigRows);
    return made;
  }();
  return keys;
}

// ---- checksums, alike on both sides ---------------------------------------------------------------

std::int64_t TextHash(const char* Text) {
  std::uint32_t hash = 2166136261u;
  for (; *Text != 0; ++Text) hash = (hash ^ static_cast<std::uint8_t>(*Text)) * 16777619u;
  return hash;
}

// Adds one row of hashed values; Ordered weighs it by its position.
void Account(TOutcome& Outcome, std::int64_t RowSum, bool Ordered) {
  Outcome.Checksum += Ordered ? RowSum * (Outcome.Rows % 1024 + 1) : RowSum;
  ++Outcome.Rows;
}

// ---- the engine -----------------------------------------------------------------------------------

// Data and index caches of every table: Budget bytes in all.
std::int32_t DataCache(std::int64_t Budget) { return static_cast<std::int32_t>(Budget * 5 / 8); }
std::int32_t IndexCache(std::int64_t Budget) { return static_cast<std::int32_t>(Budget - Budget * 5 / 8); }

// An engine on Folder with Budget bytes of cache per table, its tables kept
// open between statements.
select_tests::TEngineDatabase EngineOnFolder(const std::string& Folder, std::int64_t Budget) {
  return select_tests::TEngineDatabase(Folder, DataCache(Budget), IndexCache(Budget), true);
}

// The sum of the hashed values of the cursor's current record.
std::int64_t EngineRowSum(const TFilteredCursor& Cursor, const std::uint8_t* Record) {
  std::int64_t sum = 0;
  for (int field = 1; field <= Cursor.GetFieldCount(); ++field) {
    bool isNull = false;
    alignas(8) char value[64] = {};
    Cursor.GetField(field, Record, isNull, value);
    if (isNull) continue;
    switch (Cursor.GetFieldDef(field).DataType) {
      case dtInteger: sum += *reinterpret_cast<const std::int32_t*>(value); break;
      case dtSmallInt: sum += *reinterpret_cast<const std::int16_t*>(value); break;
      case dtLargeInt: sum += *reinterpret_cast<const std::int64_t*>(value); break;
      case dtFloat: sum += std::llround(*reinterpret_cast<const double*>(value)); break;
      case dtString: sum += TextHash(value); break;
      default: std::abort();
    }
  }
  return sum;
}

TOutcome EngineSelect(TDataDirectory* Directory, const std::string& Sql, bool Ordered) {
  TQueryStatement statement(Directory);
  statement.Prepare(Sql);
  TFilteredCursor* cursor = nullptr;
  statement.Execute(cursor);
  TOutcome outcome;
  std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) Account(outcome, EngineRowSum(*cursor, record.data()), Ordered);
  return outcome;
}

std::string TargetCheckSql(const char* Target) {
  return std::string("SELECT COUNT(*), SUM(a), SUM(g) FROM ") + Target;
}

// Lookups through the query component, prepared or parsed per key.
TOutcome EngineLookups(const std::string& Folder, std::int64_t Budget, const std::string& Sql, bool Prepared,
                       TStepClock& Clock) {
  TORVANEEngine* engine = EngineComponent();
  engine->SetMaxTableDataBufferSize(DataCache(Budget));
  engine->SetMaxTableIndexBufferSize(IndexCache(Budget));
  engine->SetMaxTableDataBufferCount(1 << 20);
  engine->SetMaxTableIndexBufferCount(1 << 20);
  TORVANEDatabase database;
  database.SetDatabaseName("Bench");
  database.SetDirectory(Folder);
  database.SetKeepTablesOpen(true);
  database.Open();
  TOutcome outcome;
  {
    TORVANEQuery query;
    query.SetDatabaseName("Bench");
    query.SetSQL(Sql);
    Clock.Start();
    if (Prepared) query.Prepare();
    for (const std::int32_t key : LookupKeys()) {
      query.ParamByName("id").SetAsInteger(key);
      query.Open();
      if (!query.Eof()) Account(outcome, query.FieldByName("a").AsInteger(), false);
      query.Close();
    }
    Clock.Stop();
  }
  database.Close();
  return outcome;
}

class TEngineSide : public bench::TForkedSide {
 public:
  TEngineSide(const std::string& Pristine, std::int64_t Budget)
      : TForkedSide("engine"), Folder_(bench::MakeTempFolder("orvane-sql-bench")), Budget_(Budget) {
    std::filesystem::copy(Pristine, Folder_, std::filesystem::copy_options::recursive);
  }
  ~TEngineSide() override { std::filesystem::remove_all(Folder_); }

  // Writes the tables of the data into Folder (in a child of its own).
  static void MakeFiles(const std::string& Folder) {
    bench::RunForked("engine-files", [&](TStepClock&) {
      const select_tests::TEngineDatabase engine = EngineOnFolder(Folder, 256 << 20);
      select_tests::CreateEngineTables(engine.Directory(), MakeDatabase());
      return TOutcome{};
    });
  }

 protected:
  TOutcome RunStep(std::size_t Step, TStepClock& Clock) override {
    const TStepSpec& step = Steps()[Step];
    if (step.Kind == TStepKind::LookupPrepared || step.Kind == TStepKind::LookupUnprepared) {
      return EngineLookups(Folder_, Budget_, step.EngineSql, step.Kind == TStepKind::LookupPrepared, Clock);
    }
    const select_tests::TEngineDatabase engine = EngineOnFolder(Folder_, Budget_);
    TDataDirectory* directory = engine.Directory();
    if (step.Kind == TStepKind::Select) {
      Clock.Start();
      const TOutcome outcome = EngineSelect(directory, step.EngineSql, step.Ordered);
      Clock.Stop();
      return outcome;
    }
    Clock.Start();
    directory->StartTransaction({});
    std::int64_t added = 0;
    {
      TQueryStatement statement(directory);
      statement.Prepare(step.EngineSql);
      TFilteredCursor* none = nullptr;
      statement.Execute(none);
      added = statement.RowsAffected;
    }
    directory->Commit({.ForceFlush = true, .EndTransaction = true});
    Clock.Stop();
    return {added, EngineSelect(directory, TargetCheckSql(step.Target), false).Checksum};
  }

 private:
  std::string Folder_;
  std::int64_t Budget_;
};

// ---- SQLite ---------------------------------------------------------------------------------------

std::string SqlitePragmas(std::int64_t Budget, int Tables) {
  return "PRAGMA locking_mode=NORMAL; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
         "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-" +
         std::to_string((Budget >> 10) * Tables) + "; PRAGMA temp.cache_size=-" + std::to_string(Budget >> 10) + ";";
}

sqlite3_stmt* SqlitePrepare(sqlite3* Db, const std::string& Sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s: %s\n", Sql.c_str(), sqlite3_errmsg(Db));
    std::abort();
  }
  return statement;
}

TOutcome SqliteSelect(sqlite3* Db, const std::string& Sql, bool Ordered) {
  sqlite3_stmt* select = SqlitePrepare(Db, Sql);
  const int columns = sqlite3_column_count(select);
  TOutcome outcome;
  while (sqlite3_step(select) == SQLITE_ROW) {
    std::int64_t sum = 0;
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(select, c)) {
        case SQLITE_INTEGER: sum += sqlite3_column_int64(select, c); break;
        case SQLITE_FLOAT: sum += std::llround(sqlite3_column_double(select, c)); break;
        case SQLITE_TEXT: sum += TextHash(reinterpret_cast<const char*>(sqlite3_column_text(select, c))); break;
        default: break;
      }
    }
    Account(outcome, sum, Ordered);
  }
  sqlite3_finalize(select);
  return outcome;
}

TOutcome SqliteLookups(sqlite3* Db, const std::string& Sql, bool Prepared) {
  TOutcome outcome;
  if (Prepared) {
    bench::SqliteExec(Db, "BEGIN");
    sqlite3_stmt* select = SqlitePrepare(Db, Sql);
    for (const std::int32_t key : LookupKeys()) {
      sqlite3_bind_int(select, 1, key);
      if (sqlite3_step(select) == SQLITE_ROW) Account(outcome, sqlite3_column_int(select, 0), false);
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    bench::SqliteExec(Db, "COMMIT");
    return outcome;
  }
  for (const std::int32_t key : LookupKeys()) {
    sqlite3_stmt* select = SqlitePrepare(Db, Sql);
    sqlite3_bind_int(select, 1, key);
    if (sqlite3_step(select) == SQLITE_ROW) Account(outcome, sqlite3_column_int(select, 0), false);
    sqlite3_finalize(select);
  }
  return outcome;
}

class TSqliteSide : public bench::TForkedSide {
 public:
  TSqliteSide(const std::string& Pristine, std::int64_t Budget)
      : TForkedSide("sqlite"), Folder_(bench::MakeTempFolder("orvane-sql-bench")), Budget_(Budget) {
    std::filesystem::copy(Pristine, Folder_, std::filesystem::copy_options::recursive);
  }
  ~TSqliteSide() override { std::filesystem::remove_all(Folder_); }

  static void MakeFiles(const std::string& Folder) {
    bench::RunForked("sqlite-files", [&](TStepClock&) {
      sqlite3* db = bench::OpenBenchSqlite(Folder);
      bench::SqliteExec(db, "PRAGMA journal_mode=DELETE; BEGIN");
      bench::SqliteExec(db, select_tests::ScriptOf(MakeDatabase()).c_str());
      bench::SqliteExec(db, "COMMIT");
      sqlite3_close(db);
      return TOutcome{};
    });
  }

 protected:
  TOutcome RunStep(std::size_t Step, TStepClock& Clock) override {
    const TStepSpec& step = Steps()[Step];
    sqlite3* db = nullptr;
    if (sqlite3_open((Folder_ + "t.db").c_str(), &db) != SQLITE_OK) std::abort();
    bench::SqliteExec(db, SqlitePragmas(Budget_, step.Tables).c_str());
    TOutcome outcome;
    Clock.Start();
    switch (step.Kind) {
      case TStepKind::Select:
        outcome = SqliteSelect(db, step.SqliteSql, step.Ordered);
        Clock.Stop();
        break;
      case TStepKind::InsertInTransaction:
        bench::SqliteExec(db, "BEGIN");
        bench::SqliteExec(db, step.SqliteSql.c_str());
        outcome.Rows = sqlite3_changes(db);
        bench::SqliteExec(db, "COMMIT");
        Clock.Stop();
        outcome.Checksum = SqliteSelect(db, TargetCheckSql(step.Target), false).Checksum;
        break;
      case TStepKind::LookupPrepared:
      case TStepKind::LookupUnprepared:
        outcome = SqliteLookups(db, step.SqliteSql, step.Kind == TStepKind::LookupPrepared);
        Clock.Stop();
        break;
    }
    sqlite3_close(db);
    return outcome;
  }

 private:
  std::string Folder_;
  std::int64_t Budget_;
};

// ---- the runs -------------------------------------------------------------------------------------

// The files of both sides, made once per process and removed at its end.
struct TPristineFiles {
  std::string Engine = bench::MakeTempFolder("orvane-sql-bench-engine");
  std::string Sqlite = bench::MakeTempFolder("orvane-sql-bench-sqlite");
  TPristineFiles() {
    TEngineSide::MakeFiles(Engine);
    TSqliteSide::MakeFiles(Sqlite);
  }
  ~TPristineFiles() {
    std::filesystem::remove_all(Engine);
    std::filesystem::remove_all(Sqlite);
  }
};

const TPristineFiles& Pristine() {
  static const TPristineFiles files;
  return files;
}

std::string Mebibytes(std::int64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

bench::TComparison Comparison(std::int64_t Budget) {
  const TPristineFiles& files = Pristine();
  LookupKeys();
  bench::TComparison spec;
  spec.Title = "SQL against SQLite, " + Mebibytes(Budget) + " of cache per table";
  spec.Given = {
      "engine: per table " + Mebibytes(DataCache(Budget)) + " data + " + Mebibytes(IndexCache(Budget)) +
          " index cache (its result tables too), buffer counts unbounded, tables kept open during the step, "
          "lazy change detection, commits journaled and forced; " +
          (kEngineChecks ? "ENGINE CHECKS ON: these figures are not the engine's" : "engine checks off"),
      "SQLite " + std::string(sqlite3_libversion()) + ": cache_size " + Mebibytes(Budget) +
          " times the tables of the step, temp_store MEMORY with temp.cache_size " + Mebibytes(Budget) +
          ", journal_mode DELETE, synchronous FULL, locking_mode NORMAL",
      "files on " + bench::FileSystemOf(files.Engine) + " (ORVANE_BENCH_FOLDER)",
      "every step in a new process per side, the database opened there (outside the time, inside the peak); "
      "peak = the step's high-water mark of resident memory above the process's start",
  };
  spec.SideNames = {"engine", "sqlite"};
  spec.StepNames = StepNames();
  spec.Repetitions = bench::RepetitionsFromEnvironment(7);
  spec.MakeSide = [&files, Budget](std::size_t Side) -> std::unique_ptr<bench::TSide> {
    if (Side == 0) return std::make_unique<TEngineSide>(files.Engine, Budget);
    return std::make_unique<TSqliteSide>(files.Sqlite, Budget);
  };
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("Sql64MiB", StepNames(), [] { return Comparison(64LL << 20); });
  bench::RegisterSteps("Sql8MiB", StepNames(), [] { return Comparison(8LL << 20); });
  return true;
}();

}  // namespace
}  // namespace orvane
