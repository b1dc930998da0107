// A restructure that copies every record, against SQLite doing the same
// change in one transaction (CREATE TABLE, INSERT ... SELECT, CREATE INDEX
// twice, DROP TABLE, ALTER TABLE ... RENAME), in one process
// (bench/side_by_side.h runs the repetitions and prints the table).
//
// Data, made for each side and repetition outside the timing: 100,000 rows
// of an integer key, two texts of 20 to 60 characters (columns of 64) and a
// memo of 200 to 1,200 characters, with the primary index on the key and
// secondary indexes on each text (SQLite: the rowid table and two indexes).
//
// Step restructure: the second text widens from 64 to 80 characters, which
// the engine can only do by copying every record into a new table (with its
// indexes and BLOB file) and swapping it in; SQLite rebuilds the table under
// a new name and renames it.  Step count: every row read back by key order,
// summing the keys and the memo lengths (checks that both sides hold the same
// rows after the change).
//
// What each side is given: the same memory (the engine's data, index and
// BLOB caches per table sum to SQLite's cache_size, 256 MiB: room for the
// whole table on both sides); the same
// durability: the engine's copy ends with the new files forced and the swap
// journalled and forced, SQLite commits with journal_mode=DELETE and
// synchronous=FULL; both keep no backup of the old table.
// ORVANE_BENCH_REPETITIONS sets the repetitions (default 3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_side.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/table_restructure.h"
#include "dbengine/testing/table_layout.h"

namespace orvane {
namespace {

using bench::TOutcome;

constexpr std::int32_t kRows = 100000;
constexpr std::int64_t kMemory = 256LL << 20;
constexpr int kId = 1;
constexpr int kA = 2;
constexpr int kB = 3;
constexpr int kMemo = 4;

struct TRowData {
  std::int32_t Id;
  std::string A;
  std::string B;
  std::string Memo;
};

const std::vector<TRowData>& Rows() {
  static const std::vector<TRowData> rows = [] {
    std::mt19937 random(2026);
    std::vector<TRowData> made;
    for (std::int32_t id = 1; id <= kRows; ++id) {
      made.push_back({id, bench::RandomLetters(random, 20 + random() % 41),
                      bench::RandomLetters(random, 20 + random() % 41),
                      bench::RandomLetters(random, 200 + random() % 1001)});
    }
    return made;
  }();
  return rows;
}

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-restructure-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

TDataEngine& Engine() {
  static TDataEngine* engine = [] {
    auto* made = new TDataEngine;
    made->LoadLocales();
    // Data, index and BLOB caches of each table sum to kMemory.
    constexpr std::int32_t kUnbounded = 1 << 24;
    made->MaxTableDataBufferSize = 32 << 20;
    made->MaxTableIndexBufferSize = 32 << 20;
    made->MaxTableBlobBufferSize = static_cast<std::int32_t>(kMemory - (64LL << 20));
    made->MaxTableDataBufferCount = kUnbounded;
    made->MaxTableIndexBufferCount = kUnbounded;
    made->MaxTableBlobBufferCount = kUnbounded;
    made->Start();
    SetDataEngine(made);
    return made;
  }();
  return *engine;
}

TIndexDescriptor KeyOn(const char* Name, std::int16_t Field, bool Unique) {
  TIndexDescriptor index;
  index.Name = Name;
  index.Unique = Unique;
  index.FieldNumbers[0] = Field;
  return index;
}

TTableDefinition Definition(std::uint16_t SizeOfB) {
  TTableDefinition definition;
  definition.Fields = testing::LayOut({testing::Field("ID", dtInteger), testing::Field("A", dtString, 64),
                                       testing::Field("B", dtString, SizeOfB),
                                       testing::Field("Memo", dtBlob, 0, stMemo)});
  definition.Indexes = {KeyOn("", kId, true), KeyOn("ByA", kA, false), KeyOn("ByB", kB, false)};
  return definition;
}

class TEngineSide : public bench::TSide {
 public:
  TEngineSide() : Folder_(MakeFolder()) {
    Session_ = std::make_unique<TEngineSession>(&Engine());
    Dir_ = Session_->OpenDirectory("Dane", Folder_, false, false);
    TEditCursor maker(Dir_);
    maker.SetTableName("Wiersze");
    maker.Exclusive = true;
    CreateTable(maker, Definition(64), false);
    TEditCursor cursor(Dir_);
    cursor.SetTableName("Wiersze");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    Dir_->StartTransaction({});
    for (const TRowData& row : Rows()) {
      cursor.InitRecord(record.data());
      cursor.PutField(kId, record.data(), false, true, &row.Id);
      cursor.PutField(kA, record.data(), false, true, row.A.c_str());
      cursor.PutField(kB, record.data(), false, true, row.B.c_str());
      cursor.OpenBlob(kMemo, record.data(), kBlobModeWrite, false, false);
      cursor.PutBlob(kMemo, record.data(), 0, row.Memo.data(), static_cast<std::uint32_t>(row.Memo.size()), false);
      cursor.AppendRecord(record.data());
    }
    Dir_->Commit({.ForceFlush = true, .EndTransaction = true});
  }
  ~TEngineSide() override {
    Session_.reset();
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Run(std::size_t Step) override {
    TEditCursor cursor(Dir_);
    cursor.SetTableName("Wiersze");
    cursor.Exclusive = true;
    if (Step == 0) {
      const TRestructureResult result = AlterTable(cursor, Definition(80), true);
      if (result.Kind != TRestructureKind::FullCopy || !result.Completed) std::abort();
      cursor.OpenCursor();
      return {cursor.GetTable()->GetDataFile()->GetRecordCount(), 0};
    }
    cursor.OpenCursor();
    cursor.SetCurrentIndex(0);
    cursor.Resync();
    cursor.SetToBegin();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    TOutcome outcome;
    while (cursor.GetNextRecord(record.data()) == 0) {
      bool isNull = true;
      std::int32_t id = 0;
      cursor.GetField(kId, record.data(), isNull, &id);
      const std::uint32_t memo = cursor.OpenBlob(kMemo, record.data(), kBlobModeRead, false, true);
      cursor.FreeBlob(kMemo, record.data(), false);
      ++outcome.Rows;
      outcome.Checksum += id + memo;
    }
    return outcome;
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
    bench::SqliteExec(Db_, "CREATE TABLE wiersze(id INTEGER PRIMARY KEY, a VARCHAR(64), b VARCHAR(64), memo TEXT);"
         "CREATE INDEX wiersze_a ON wiersze(a); CREATE INDEX wiersze_b ON wiersze(b);");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db_, "INSERT INTO wiersze VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    bench::SqliteExec(Db_, "BEGIN");
    for (const TRowData& row : Rows()) {
      sqlite3_bind_int(insert, 1, row.Id);
      sqlite3_bind_text(insert, 2, row.A.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.B.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 4, row.Memo.c_str(), static_cast<int>(row.Memo.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    bench::SqliteExec(Db_, "COMMIT");
    sqlite3_finalize(insert);
  }
  ~TSqliteSide() override {
    sqlite3_close(Db_);
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Run(std::size_t Step) override {
    if (Step == 0) {
      bench::SqliteExec(Db_, "BEGIN");
      bench::SqliteExec(Db_, "CREATE TABLE wiersze_new(id INTEGER PRIMARY KEY, a VARCHAR(64), b VARCHAR(80), memo TEXT)");
      bench::SqliteExec(Db_, "INSERT INTO wiersze_new SELECT id, a, b, memo FROM wiersze");
      const std::int64_t copied = sqlite3_changes(Db_);
      bench::SqliteExec(Db_, "CREATE INDEX wiersze_new_a ON wiersze_new(a)");
      bench::SqliteExec(Db_, "CREATE INDEX wiersze_new_b ON wiersze_new(b)");
      bench::SqliteExec(Db_, "DROP TABLE wiersze");
      bench::SqliteExec(Db_, "ALTER TABLE wiersze_new RENAME TO wiersze");
      bench::SqliteExec(Db_, "COMMIT");
      return {copied, 0};
    }
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(Db_, "SELECT id, length(memo) FROM wiersze ORDER BY id", -1, &scan, nullptr);
    TOutcome outcome;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      ++outcome.Rows;
      outcome.Checksum += sqlite3_column_int64(scan, 0) + sqlite3_column_int64(scan, 1);
    }
    sqlite3_finalize(scan);
    return outcome;
  }

 private:
  std::string Folder_;
  sqlite3* Db_ = nullptr;
};

const std::vector<std::string> kSteps = {"restructure", "count"};

bench::TComparison MakeComparison() {
  bench::TComparison comparison;
  comparison.Title = "Full-copy restructure of 100,000 rows (two texts, a memo, two secondary indexes)";
  comparison.Given = {
      "memory: engine data 32 MiB + index 32 MiB + BLOB 192 MiB caches per table; SQLite cache_size 256 MiB "
      "(each side holds the whole table)",
      "durability: engine copy forced and the swap journalled and forced, no backup kept; SQLite one "
      "transaction, journal_mode=DELETE, synchronous=FULL",
      "SQLite: CREATE TABLE, INSERT ... SELECT, CREATE INDEX x2, DROP TABLE, ALTER TABLE ... RENAME"};
  comparison.SideNames = {"orvane", "sqlite"};
  comparison.StepNames = kSteps;
  comparison.MakeSide = bench::EngineAndPeer<TEngineSide, TSqliteSide>();
  comparison.Repetitions = bench::RepetitionsFromEnvironment(3);
  return comparison;
}

const bool kRegistered = [] {
  bench::RegisterSteps("RestructureVsSqlite", kSteps, MakeComparison);
  return true;
}();

}  // namespace
}  // namespace orvane
