// Table maintenance of the engine against SQLite in one process, each side
// given the same memory, consistency and durability (bench/side_by_side.h
// runs the repetitions and prints the table).
//
// Data: 100,000 rows of an integer key, a name of 20 to 60 bytes and a memo
// of 40 to 200 bytes, with the primary index on the key and a secondary one
// on the name; every tenth row is then deleted, so that rewriting the table
// has holes to close.  The rows are made, and each side's table filled (one
// transaction), before anything is timed.
//
// Steps:
//   optimize   the engine's OptimizeTable by its primary index without
//              backups, against SQLite's VACUUM
//   verify     the engine's verification (RepairTable, verify only), against
//              PRAGMA integrity_check
//
// What each side is given: the engine 128 MiB of data + index + BLOB caches
// for the table; SQLite cache_size of 128 MiB.  Durability: the engine forces
// the new table's files and its swap journal; SQLite runs journal_mode=DELETE
// and synchronous=FULL.  ORVANE_BENCH_REPETITIONS sets the repetitions
// (default 5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_side.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_optimize.h"
#include "dbengine/testing/table_layout.h"

namespace orvane {
namespace {

using bench::TOutcome;

constexpr std::int32_t kRows = 100000;
constexpr std::int64_t kMemory = 128LL << 20;
const std::vector<std::string> kStepNames = {"optimize", "verify"};

struct TRowData {
  std::int32_t Id;
  std::string Name;
  std::string Memo;
};

// The rows in random key order, and the keys of the rows deleted.
const std::vector<TRowData>& Rows() {
  static const std::vector<TRowData> rows = [] {
    std::mt19937 random(2027);
    std::vector<std::int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<TRowData> made;
    for (const std::int32_t id : ids) {
      made.push_back({id, std::to_string(id) + "-" + bench::RandomLetters(random, 14 + random() % 41),
                      bench::RandomLetters(random, 40 + random() % 161)});
    }
    return made;
  }();
  return rows;
}
bool Deleted(std::int32_t Id) { return Id % 10 == 0; }
constexpr std::int64_t kLiveRows = kRows - kRows / 10;

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-maintenance-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

TDataEngine& Engine() {
  static TDataEngine* engine = [] {
    auto* made = new TDataEngine;
    made->LoadLocales();
    constexpr std::int32_t unbounded = 1 << 24;
    made->MaxTableDataBufferSize = static_cast<std::int32_t>(48LL << 20);
    made->MaxTableIndexBufferSize = static_cast<std::int32_t>(32LL << 20);
    made->MaxTableBlobBufferSize = static_cast<std::int32_t>(kMemory - (80LL << 20));
    made->MaxTableDataBufferCount = made->MaxTableIndexBufferCount = made->MaxTableBlobBufferCount = unbounded;
    made->Start();
    SetDataEngine(made);
    return made;
  }();
  return *engine;
}

class TEngineSide : public bench::TSide {
 public:
  TEngineSide() : Folder_(MakeFolder()) {
    Session_ = std::make_unique<TEngineSession>(&Engine());
    Dir_ = Session_->OpenDirectory("Dane", Folder_, false, false);
    using testing::Field;
    const auto fields = testing::LayOut(
        {Field("ID", dtInteger), Field("Name", dtString, 64), Field("Memo", dtBlob, 0, stMemo)});
    TTableHeaderSettings settings;
    settings.BlobBlockSize = 256;
    {
      TSharedTable table(Dir_);
      table.SetTableName("Wiersze");
      table.CreateFiles(settings, fields,
                        {testing::MakeIndex(fields, "", {{1}}, true), testing::MakeIndex(fields, "ByName", {{2}}, false)},
                        nullptr);
      table.Close({});
    }
    TEditCursor cursor(Dir_);
    cursor.SetTableName("Wiersze");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    Dir_->StartTransaction({});
    for (const TRowData& row : Rows()) {
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), false, true, &row.Id);
      cursor.PutField(2, record.data(), false, true, row.Name.c_str());
      cursor.OpenBlob(3, record.data(), kBlobModeWrite, false, false);
      cursor.PutBlob(3, record.data(), 0, row.Memo.data(), static_cast<std::uint32_t>(row.Memo.size()), false);
      cursor.AppendRecord(record.data());
      cursor.FreeAllBlobs(true);
    }
    Dir_->Commit({.EndTransaction = true});
    Dir_->StartTransaction({});
    cursor.SetCurrentIndex(0);
    cursor.Resync();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::int32_t id = 0;
      bool isNull = true;
      cursor.GetField(1, record.data(), isNull, &id);
      if (Deleted(id)) cursor.DeleteRecord(record.data(), true);
    }
    Dir_->Commit({.EndTransaction = true});
    cursor.CloseCursor(false);
  }
  ~TEngineSide() override {
    Session_.reset();
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Run(std::size_t Step) override {
    TEditCursor cursor(Dir_);
    cursor.SetTableName("Wiersze");
    cursor.Exclusive = true;
    if (Step == 0) return {OptimizeTable(cursor, "", true), 0};
    return {cursor.RepairTable(true, false, false) ? 1 : 0, 0};
  }

 private:
  std::string Folder_;
  std::unique_ptr<TEngineSession> Session_;
  TDataDirectory* Dir_ = nullptr;
};

class TSqliteSide : public bench::TSide {
 public:
  TSqliteSide() : Folder_(MakeFolder()) {
    if (sqlite3_open((Folder_ + "t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    bench::SqliteExec(Db_, "PRAGMA journal_mode=DELETE");
    bench::SqliteExec(Db_, "PRAGMA synchronous=FULL");
    bench::SqliteExec(Db_, ("PRAGMA cache_size=-" + std::to_string(kMemory >> 10)).c_str());
    bench::SqliteExec(Db_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, memo TEXT); CREATE INDEX byname ON t(name);");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db_, "INSERT INTO t(id, name, memo) VALUES(?, ?, ?)", -1, &insert, nullptr);
    bench::SqliteExec(Db_, "BEGIN");
    for (const TRowData& row : Rows()) {
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_text(insert, 2, row.Name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.Memo.c_str(), static_cast<int>(row.Memo.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench::SqliteExec(Db_, "COMMIT");
    bench::SqliteExec(Db_, "DELETE FROM t WHERE id % 10 = 0");
  }
  ~TSqliteSide() override {
    sqlite3_close(Db_);
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Run(std::size_t Step) override {
    if (Step == 0) {
      bench::SqliteExec(Db_, "VACUUM");
      return {Count("SELECT count(*) FROM t"), 0};
    }
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(Db_, "PRAGMA integrity_check", -1, &check, nullptr);
    const bool ok = sqlite3_step(check) == SQLITE_ROW &&
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    return {ok ? 1 : 0, 0};
  }

  std::string Pragma(const char* Name) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db_, ("PRAGMA " + std::string(Name)).c_str(), -1, &statement, nullptr);
    std::string value = sqlite3_step(statement) == SQLITE_ROW
                            ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                            : "";
    sqlite3_finalize(statement);
    return value;
  }

 private:
  std::int64_t Count(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db_, Sql, -1, &statement, nullptr);
    const std::int64_t count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return count;
  }

  std::string Folder_;
  sqlite3* Db_ = nullptr;
};

int Repetitions() { return bench::RepetitionsFromEnvironment(5); }

bench::TComparison Comparison() {
  Rows();  // made before anything is timed
  bench::TComparison spec;
  spec.Title = "Table maintenance, equal memory and durability (" + std::to_string(kLiveRows) + " live rows)";
  spec.SideNames = {"engine", "sqlite"};
  spec.StepNames = kStepNames;
  spec.Repetitions = Repetitions();
  spec.MakeSide = bench::EngineAndPeer<TEngineSide, TSqliteSide>();
  std::string sqlite;
  {
    TSqliteSide probe;
    sqlite = "journal_mode=" + probe.Pragma("journal_mode") + " synchronous=" + probe.Pragma("synchronous") +
             " cache_size=" + probe.Pragma("cache_size") + " page_size=" + probe.Pragma("page_size");
  }
  spec.Given = {std::string("engine: data + index + BLOB caches 48 + 32 + 48 MiB, new files and swap journal "
                            "forced, no backups kept; ") +
                    (kEngineChecks ? "ENGINE CHECKS ON: these figures are not the engine's" : "engine checks off"),
                "sqlite: " + sqlite};
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("Maintenance", kStepNames, Comparison);
  return true;
}();

}  // namespace
}  // namespace orvane
