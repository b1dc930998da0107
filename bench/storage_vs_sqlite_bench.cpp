// The engine's cursors against SQLite (prepared statements) on the same data
// in one process: 100,000 rows of an integer key and two texts of 20 to 60
// bytes with one secondary index on the first text.  SQLite runs twice: with
// synchronous=OFF, and with WAL and synchronous=NORMAL.  Each benchmark runs
// its step once on all three and reports the times and the ratios
// engine / SQLite; the steps build on each other and run in order:
// insert (one transaction), point lookups by key, a range of 10% through the
// secondary index, a full scan, updating 10% and deleting 10% (each in one
// transaction).  The engine runs with the table shared (the benchmark's time)
// and opened exclusively (the excl_ counters).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

constexpr std::int32_t kRows = 100000;
constexpr int kId = 1;
constexpr int kA = 2;
constexpr int kB = 3;

struct TRowData {
  std::int32_t Id;
  std::string A;
  std::string B;
};

std::string Letters(std::mt19937& Random, std::size_t Length) {
  std::string text(Length, 'a');
  for (char& c : text) c = static_cast<char>('a' + Random() % 26);
  return text;
}

// The rows in insertion order (shuffled keys); A begins with a 7-digit
// number that is a permutation of the keys, so a 10% range of A is known.
const std::vector<TRowData>& Rows() {
  static const std::vector<TRowData> rows = [] {
    std::mt19937 random(2026);
    std::vector<std::int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    std::vector<std::int32_t> prefixes = ids;
    std::shuffle(ids.begin(), ids.end(), random);
    std::shuffle(prefixes.begin(), prefixes.end(), random);
    std::vector<TRowData> result;
    for (std::int32_t i = 0; i < kRows; ++i) {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "%07d", prefixes[static_cast<std::size_t>(i)]);
      result.push_back({ids[static_cast<std::size_t>(i)], prefix + Letters(random, 13 + random() % 41),
                        Letters(random, 20 + random() % 41)});
    }
    return result;
  }();
  return rows;
}

// 10% of the keys, picked at random; Seed selects the set.
std::vector<std::int32_t> TenthOfKeys(unsigned Seed) {
  std::vector<std::int32_t> ids(kRows);
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(Seed));
  ids.resize(kRows / 10);
  return ids;
}

constexpr const char* kRangeLow = "0010001";
constexpr const char* kRangeHigh = "0020001";

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-vs-sqlite-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

// ---- the engine ---------------------------------------------------------------------------------

class TEngineSide {
 public:
  // Exclusive: the table is opened for this folder object alone (no lock
  // file, no record locks); otherwise shared with other sessions.
  explicit TEngineSide(bool Exclusive) : Folder_(MakeFolder()) {
    Session_ = std::make_unique<TEngineSession>(&Engine());
    Dir_ = Session_->OpenDirectory("Dane", Folder_, false, false);
    std::vector<TFieldDescriptor> fields(3);
    fields[0].Name = "ID";
    fields[0].DataType = dtInteger;
    fields[1].Name = "A";
    fields[1].DataType = dtString;
    fields[1].Size = 64;
    fields[2].Name = "B";
    fields[2].DataType = dtString;
    fields[2].Size = 64;
    std::uint16_t offset = 25;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i].FieldNo = static_cast<std::int16_t>(i + 1);
      CalcFieldPhysicalSize(fields[i]);
      SetFieldPhysicalScale(fields[i]);
      fields[i].Offset = offset;
      offset = static_cast<std::uint16_t>(offset + 1 + fields[i].PhysicalSize);
    }
    TIndexDescriptor primary;
    primary.Unique = true;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = kId;
    primary.KeyLength = static_cast<std::uint16_t>(FieldKeySize(fields[0]) + 1);
    TIndexDescriptor byA;
    byA.Name = "ByA";
    byA.FieldCount = 1;
    byA.FieldNumbers[0] = kA;
    byA.KeyLength = static_cast<std::uint16_t>(FieldKeySize(fields[1]) + 1 + 4);
    {
      TSharedTable table(Dir_);
      table.SetTableName("Wiersze");
      table.CreateFiles(TTableHeaderSettings{}, fields, {primary, byA}, nullptr);
      table.Close({});
    }
    Cursor_ = std::make_unique<TEditCursor>(Dir_);
    Cursor_->SetTableName("Wiersze");
    Cursor_->Exclusive = Exclusive;
    Cursor_->OpenCursor();
    Record_.assign(Cursor_->GetRecordSize(), 0);
    Search_.assign(Cursor_->GetRecordSize(), 0);
  }
  ~TEngineSide() {
    Cursor_.reset();
    Session_.reset();
    std::filesystem::remove_all(Folder_);
  }

  // The process's one engine, shared by both sides.
  static TDataEngine& Engine() {
    static TDataEngine* engine = [] {
      auto* made = new TDataEngine;
      made->LoadLocales();
      made->MaxTableIndexBufferSize = 256 << 20;
      made->MaxTableDataBufferSize = 256 << 20;
      made->MaxTableIndexBufferCount = 1 << 20;
      made->MaxTableDataBufferCount = 1 << 21;
      made->Start();
      SetDataEngine(made);
      return made;
    }();
    return *engine;
  }

  void Insert() {
    Dir_->StartTransaction({});
    for (const TRowData& row : Rows()) {
      std::fill(Record_.begin(), Record_.end(), 0);
      Cursor_->PutField(kId, Record_.data(), false, true, &row.Id);
      Cursor_->PutField(kA, Record_.data(), false, true, row.A.c_str());
      Cursor_->PutField(kB, Record_.data(), false, true, row.B.c_str());
      Cursor_->AppendRecord(Record_.data(), false, false, false, false, true);
    }
    Dir_->Commit({.EndTransaction = true});
  }

  std::int64_t Lookups() {
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    std::mt19937 random(11);
    std::int64_t found = 0;
    char text[80];
    for (std::int32_t i = 0; i < kRows; ++i) {
      const std::int32_t id = 1 + static_cast<std::int32_t>(random() % kRows);
      if (Find(id)) {
        bool isNull = true;
        Cursor_->GetField(kA, Record_.data(), isNull, text);
        ++found;
      }
    }
    return found;
  }

  std::int64_t Range() {
    Cursor_->SetCurrentIndex(1);
    std::vector<std::uint8_t> low(Record_.size(), 0);
    std::vector<std::uint8_t> high(Record_.size(), 0);
    Cursor_->PutField(kA, low.data(), false, true, kRangeLow);
    Cursor_->PutField(kA, high.data(), false, true, kRangeHigh);
    Cursor_->SetRange(false, low.data(), 1, high.data(), 1);
    Cursor_->SetToBegin();
    std::int64_t count = 0;
    char text[80];
    while (Cursor_->GetNextRecord(Record_.data()) == 0) {
      bool isNull = true;
      Cursor_->GetField(kB, Record_.data(), isNull, text);
      ++count;
    }
    Cursor_->ResetRange();
    Cursor_->Resync();
    return count;
  }

  std::int64_t Scan() {
    Cursor_->SetCurrentIndex(255);
    Cursor_->Resync();
    Cursor_->SetToBegin();
    std::int64_t count = 0;
    while (Cursor_->GetNextRecord(Record_.data()) == 0) ++count;
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    return count;
  }

  std::int64_t Update() {
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    Dir_->StartTransaction({});
    std::int64_t changed = 0;
    for (const std::int32_t id : TenthOfKeys(5)) {
      if (!Find(id)) continue;
      Cursor_->StartEdit(Record_.data());
      const std::string text = "zmieniony-" + std::to_string(id) + "-abcdefghij";
      Cursor_->PutField(kB, Record_.data(), false, true, text.c_str());
      Cursor_->ModifyRecord(Record_.data(), true, false, false);
      ++changed;
    }
    Dir_->Commit({.EndTransaction = true});
    return changed;
  }

  std::int64_t Delete() {
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    Dir_->StartTransaction({});
    std::int64_t deleted = 0;
    for (const std::int32_t id : TenthOfKeys(6)) {
      if (!Find(id)) continue;
      Cursor_->DeleteRecord(Record_.data(), false);
      ++deleted;
    }
    Dir_->Commit({.EndTransaction = true});
    return deleted;
  }

 private:
  bool Find(std::int32_t Id) {
    Cursor_->PutField(kId, Search_.data(), false, true, &Id);
    return Cursor_->FindKey(false, Search_.data(), Record_.data(), 0, false, 0);
  }

  std::string Folder_;
  std::unique_ptr<TEngineSession> Session_;
  TDataDirectory* Dir_ = nullptr;
  std::unique_ptr<TEditCursor> Cursor_;
  std::vector<std::uint8_t> Record_;
  std::vector<std::uint8_t> Search_;
};

// ---- SQLite ------------------------------------------------------------------------------------

class TSqliteSide {
 public:
  explicit TSqliteSide(bool Wal) : Folder_(MakeFolder()) {
    if (sqlite3_open((Folder_ + "t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    Exec(Wal ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;" : "PRAGMA synchronous=OFF;");
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT); CREATE INDEX ia ON t(a);");
  }
  ~TSqliteSide() {
    sqlite3_close(Db_);
    std::filesystem::remove_all(Folder_);
  }

  void Insert() {
    sqlite3_stmt* insert = Prepare("INSERT INTO t(id, a, b) VALUES(?, ?, ?)");
    Exec("BEGIN");
    for (const TRowData& row : Rows()) {
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_text(insert, 2, row.A.c_str(), static_cast<int>(row.A.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.B.c_str(), static_cast<int>(row.B.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }

  std::int64_t Lookups() {
    sqlite3_stmt* select = Prepare("SELECT a, b FROM t WHERE id = ?");
    std::mt19937 random(11);
    std::int64_t found = 0;
    for (std::int32_t i = 0; i < kRows; ++i) {
      sqlite3_bind_int(select, 1, 1 + static_cast<int>(random() % kRows));
      if (sqlite3_step(select) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
        ++found;
      }
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return found;
  }

  std::int64_t Range() {
    sqlite3_stmt* select = Prepare("SELECT a, b FROM t WHERE a >= ? AND a < ?");
    sqlite3_bind_text(select, 1, kRangeLow, -1, SQLITE_STATIC);
    sqlite3_bind_text(select, 2, kRangeHigh, -1, SQLITE_STATIC);
    std::int64_t count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
      ++count;
    }
    sqlite3_finalize(select);
    return count;
  }

  std::int64_t Scan() {
    sqlite3_stmt* select = Prepare("SELECT id, a, b FROM t");
    std::int64_t count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++count;
    sqlite3_finalize(select);
    return count;
  }

  std::int64_t Update() {
    sqlite3_stmt* update = Prepare("UPDATE t SET b = ? WHERE id = ?");
    Exec("BEGIN");
    std::int64_t changed = 0;
    for (const std::int32_t id : TenthOfKeys(5)) {
      const std::string text = "zmieniony-" + std::to_string(id) + "-abcdefghij";
      sqlite3_bind_text(update, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 2, id);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      changed += sqlite3_changes(Db_);
      sqlite3_reset(update);
    }
    Exec("COMMIT");
    sqlite3_finalize(update);
    return changed;
  }

  std::int64_t Delete() {
    sqlite3_stmt* remove = Prepare("DELETE FROM t WHERE id = ?");
    Exec("BEGIN");
    std::int64_t deleted = 0;
    for (const std::int32_t id : TenthOfKeys(6)) {
      sqlite3_bind_int(remove, 1, id);
      if (sqlite3_step(remove) != SQLITE_DONE) std::abort();
      deleted += sqlite3_changes(Db_);
      sqlite3_reset(remove);
    }
    Exec("COMMIT");
    sqlite3_finalize(remove);
    return deleted;
  }

 private:
  void Exec(const char* Sql) {
    if (sqlite3_exec(Db_, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db_, Sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
  }

  std::string Folder_;
  sqlite3* Db_ = nullptr;
};

struct TSides {
  // The rows are made before any side is timed, so that no side pays for them.
  bool RowsMade = !Rows().empty();
  TEngineSide Engine{false};
  TEngineSide Exclusive{true};
  TSqliteSide Off{false};
  TSqliteSide Wal{true};
};

TSides& Sides() {
  static TSides sides;
  return sides;
}

template <typename TAction>
double Seconds(TAction&& Action, std::int64_t& Result) {
  const auto start = std::chrono::steady_clock::now();
  Result = Action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs one step on the three sides; the benchmark's time is the engine's.
template <typename TStep>
void Compare(benchmark::State& State, TStep Step) {
  TSides& sides = Sides();
  for (auto _ : State) {
    std::int64_t engineCount = 0;
    std::int64_t exclusiveCount = 0;
    std::int64_t offCount = 0;
    std::int64_t walCount = 0;
    const double engine = Seconds([&] { return Step(sides.Engine); }, engineCount);
    const double exclusive = Seconds([&] { return Step(sides.Exclusive); }, exclusiveCount);
    const double off = Seconds([&] { return Step(sides.Off); }, offCount);
    const double wal = Seconds([&] { return Step(sides.Wal); }, walCount);
    if (engineCount != offCount || engineCount != walCount || exclusiveCount != offCount) {
      State.SkipWithError(("the engine and SQLite disagree on the rows: " + std::to_string(engineCount) + " " +
                           std::to_string(exclusiveCount) + " " + std::to_string(offCount) + " " +
                           std::to_string(walCount))
                              .c_str());
    }
    State.SetIterationTime(engine);
    State.counters["rows"] = static_cast<double>(engineCount);
    State.counters["engine_ms"] = engine * 1000;
    State.counters["sqlite_off_ms"] = off * 1000;
    State.counters["sqlite_wal_ms"] = wal * 1000;
    State.counters["ratio_off"] = engine / off;
    State.counters["ratio_wal"] = engine / wal;
    State.counters["excl_ms"] = exclusive * 1000;
    State.counters["excl_ratio_off"] = exclusive / off;
    State.counters["excl_ratio_wal"] = exclusive / wal;
  }
}

void BM_1_Insert(benchmark::State& State) {
  Compare(State, [](auto& Side) -> std::int64_t {
    Side.Insert();
    return kRows;
  });
}
void BM_2_PointLookups(benchmark::State& State) {
  Compare(State, [](auto& Side) { return Side.Lookups(); });
}
void BM_3_RangeBySecondaryIndex(benchmark::State& State) {
  Compare(State, [](auto& Side) { return Side.Range(); });
}
void BM_4_FullScan(benchmark::State& State) {
  Compare(State, [](auto& Side) { return Side.Scan(); });
}
void BM_5_UpdateTenth(benchmark::State& State) {
  Compare(State, [](auto& Side) { return Side.Update(); });
}
void BM_6_DeleteTenth(benchmark::State& State) {
  Compare(State, [](auto& Side) { return Side.Delete(); });
}

BENCHMARK(BM_1_Insert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_2_PointLookups)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_3_RangeBySecondaryIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_4_FullScan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_5_UpdateTenth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_6_DeleteTenth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
