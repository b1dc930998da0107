// Cursor filters against SQLite in one process, on the same 1,000,000 rows:
// an integer key, two integers A (no index, 0..999) and B (an index,
// 0..99,999) and a 20-character text.
//   Unindexed10: "A < 100" (10% of the rows) activated on a cursor and its
//     view counted, against SELECT count(*) ... WHERE a < 100.
//   Indexed1:    "B < 1000" (1%) the same way, against SQLite's count through
//     its index on b; the filter must read no data record.
// Both sides hold the whole table in memory (a 1 GB cache each, warmed
// before timing), use it alone (the engine's table opened exclusively,
// SQLite in exclusive locking mode) and read committed data; SQLite prepares
// its statement each time as the filter parses its text.  Each iteration
// runs both sides, the order alternating; the counters give the minimum and
// median of each side and engine / SQLite of both (ratio_min, ratio_median).
// The cursor stands in physical record order, where a count needs no order.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/table_layout.h"
#include "bench/bench_engine.h"
#include "bench/sqlite_side.h"

namespace orvane {
namespace {

constexpr std::int32_t kRows = 1000000;
constexpr int kId = 1;
constexpr int kA = 2;
constexpr int kB = 3;
constexpr int kS = 4;

struct TRowData {
  std::int32_t A;
  std::int32_t B;
  std::string S;
};

const std::vector<TRowData>& Rows() {
  static const std::vector<TRowData> rows = [] {
    std::mt19937 random(77);
    std::vector<TRowData> made;
    made.reserve(kRows);
    for (std::int32_t i = 0; i < kRows; ++i) {
      std::string text(20, 'a');
      for (char& c : text) c = static_cast<char>('a' + random() % 26);
      made.push_back({static_cast<std::int32_t>(random() % 1000),
                      static_cast<std::int32_t>(random() % 100000), text});
    }
    return made;
  }();
  return rows;
}

class TEngineSide {
 public:
  TEngineSide() {
    TDataDirectory* directory = Bench_.Directory();
    using testing::Field;
    const std::vector<TFieldDescriptor> fields = testing::LayOut(
        {Field("ID", dtInteger), Field("A", dtInteger), Field("B", dtInteger), Field("S", dtString, 24)});
    const TIndexDescriptor primary = testing::MakeIndex(fields, "", {{kId}}, true);
    const TIndexDescriptor byB = testing::MakeIndex(fields, "ByB", {{kB}}, false);
    {
      TSharedTable table(directory);
      table.SetTableName("Wiersze");
      table.CreateFiles(TTableHeaderSettings{}, fields, {primary, byB}, nullptr);
      table.Close({});
    }
    Cursor_ = std::make_unique<TFilteredCursor>(directory);
    Cursor_->SetTableName("Wiersze");
    Cursor_->Exclusive = true;
    Cursor_->OpenCursor();
    std::vector<std::uint8_t> record(Cursor_->GetRecordSize(), 0);
    directory->StartTransaction({});
    std::int32_t id = 0;
    for (const TRowData& row : Rows()) {
      ++id;
      std::fill(record.begin(), record.end(), 0);
      Cursor_->PutField(kId, record.data(), false, true, &id);
      Cursor_->PutField(kA, record.data(), false, true, &row.A);
      Cursor_->PutField(kB, record.data(), false, true, &row.B);
      Cursor_->PutField(kS, record.data(), false, true, row.S.c_str());
      Cursor_->AppendRecord(record.data());
    }
    directory->Commit({.EndTransaction = true});
    Cursor_->SetCurrentIndex(kPhysicalOrder);
    Cursor_->Resync();
  }
  ~TEngineSide() { Cursor_.reset(); }

  // Activates the filter and counts its view; the filter goes afterwards,
  // outside the time.
  std::int64_t Count(const char* Text, double& Seconds, std::uint64_t& RecordReads) {
    const std::uint64_t reads = Cursor_->FilterRecordReads();
    const auto start = std::chrono::steady_clock::now();
    TFilter* filter = Cursor_->AddFilter(Text, {});
    Cursor_->ActivateFilter(filter);
    const std::int64_t count = Cursor_->GetRecordCount();
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordReads = Cursor_->FilterRecordReads() - reads;
    Cursor_->DropFilter(filter);
    return count;
  }

 private:
  bench::TBenchEngine Bench_;
  std::unique_ptr<TFilteredCursor> Cursor_;
};

class TSqliteSide {
 public:
  TSqliteSide() : Folder_(bench::MakeTempFolder("orvane-sqlite-bench")) {
    Db_ = bench::OpenBenchSqlite(Folder_);
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, s TEXT); CREATE INDEX tb ON t(b);");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(Db_, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK) {
      std::abort();
    }
    Exec("BEGIN");
    std::int32_t id = 0;
    for (const TRowData& row : Rows()) {
      sqlite3_bind_int(insert, 1, ++id);
      sqlite3_bind_int(insert, 2, row.A);
      sqlite3_bind_int(insert, 3, row.B);
      sqlite3_bind_text(insert, 4, row.S.c_str(), static_cast<int>(row.S.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  ~TSqliteSide() {
    sqlite3_close(Db_);
    std::filesystem::remove_all(Folder_);
  }

  // The query plan's text, to confirm which index SQLite takes.
  std::string Plan(const char* Sql) {
    sqlite3_stmt* explain = nullptr;
    const std::string text = std::string("EXPLAIN QUERY PLAN ") + Sql;
    if (sqlite3_prepare_v2(Db_, text.c_str(), -1, &explain, nullptr) != SQLITE_OK) std::abort();
    std::string plan;
    while (sqlite3_step(explain) == SQLITE_ROW) {
      plan += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3));
      plan += '\n';
    }
    sqlite3_finalize(explain);
    return plan;
  }

  std::int64_t Count(const char* Sql, double& Seconds) { return bench::SqliteCount(Db_, Sql, Seconds); }

 private:
  void Exec(const char* Sql) { bench::SqliteExec(Db_, Sql); }

  std::string Folder_;
  sqlite3* Db_ = nullptr;
};

struct TSides {
  bool RowsMade = !Rows().empty();
  TEngineSide Engine;
  TSqliteSide Sqlite;
};

TSides& Sides() {
  static TSides sides;
  return sides;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

void Compare(benchmark::State& State, const char* Filter, const char* Sql, bool NoRecordReads) {
  TSides& sides = Sides();
  double seconds = 0;
  std::uint64_t reads = 0;
  // Warm both caches.
  sides.Engine.Count(Filter, seconds, reads);
  sides.Sqlite.Count(Sql, seconds);
  std::vector<double> engine;
  std::vector<double> sqlite;
  std::uint64_t mostReads = 0;
  for (auto _ : State) {
    std::int64_t engineCount = 0;
    std::int64_t sqliteCount = 0;
    double engineSeconds = 0;
    double sqliteSeconds = 0;
    if (engine.size() % 2 == 0) {
      engineCount = sides.Engine.Count(Filter, engineSeconds, reads);
      sqliteCount = sides.Sqlite.Count(Sql, sqliteSeconds);
    } else {
      sqliteCount = sides.Sqlite.Count(Sql, sqliteSeconds);
      engineCount = sides.Engine.Count(Filter, engineSeconds, reads);
    }
    mostReads = std::max(mostReads, reads);
    if (engineCount != sqliteCount) {
      State.SkipWithError(("the engine and SQLite disagree: " + std::to_string(engineCount) + " " +
                           std::to_string(sqliteCount))
                              .c_str());
      return;
    }
    State.SetIterationTime(engineSeconds);
    engine.push_back(engineSeconds);
    sqlite.push_back(sqliteSeconds);
  }
  if (NoRecordReads && mostReads != 0) State.SkipWithError("the filter read data records");
  const double engineMin = *std::min_element(engine.begin(), engine.end());
  const double sqliteMin = *std::min_element(sqlite.begin(), sqlite.end());
  State.counters["engine_min_ms"] = engineMin * 1000;
  State.counters["engine_median_ms"] = Median(engine) * 1000;
  State.counters["sqlite_min_ms"] = sqliteMin * 1000;
  State.counters["sqlite_median_ms"] = Median(sqlite) * 1000;
  State.counters["ratio_min"] = engineMin / sqliteMin;
  State.counters["ratio_median"] = Median(engine) / Median(sqlite);
  State.counters["record_reads"] = static_cast<double>(mostReads);
}

void Unindexed10(benchmark::State& State) {
  Compare(State, "A < 100", "SELECT count(*) FROM t WHERE a < 100", false);
}
BENCHMARK(Unindexed10)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

void Indexed1(benchmark::State& State) {
  const char* sql = "SELECT count(*) FROM t WHERE b < 1000";
  if (Sides().Sqlite.Plan(sql).find("INDEX tb") == std::string::npos) {
    State.SkipWithError("SQLite does not use its index on b");
    return;
  }
  Compare(State, "B < 1000", sql, true);
}
BENCHMARK(Indexed1)->UseManualTime()->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
