// The two sides of the SELECT benchmarks against SQLite: one database model
// (random_database.h) made as engine tables and as a SQLite database, and
// statement texts, one per step, that each side prepares, runs and reads to
// the end.  A step's outcome is the row count and the sum of the first
// IntegerColumns columns of every row (integers on both sides).
//
// The engine gets 256 MB of data and 256 MB of index buffers and its result
// is canned (RequestLive off), a result table in the session's own folder
// held in its caches; SQLite gets a cache of 512 MB (cache_size -524288),
// NORMAL locking (it sees other processes' commits at each statement, as the
// engine does), synchronous FULL and its temporary b-trees in memory
// (temp_store MEMORY), and hands its rows out as it finds them.  Both read
// committed data.  Both keep their cache between
// statements: SQLite its connection's pages, the engine its tables open (the
// folder's KeepTablesOpen); ORVANE_BENCH_CLOSE_TABLES set closes each table
// with the statement's last cursor instead.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/side_by_side.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/testing/scratch_folder.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane::bench {

inline bool TablesKeptOpen() { return std::getenv("ORVANE_BENCH_CLOSE_TABLES") == nullptr; }

class TEngineSelectSide : public TSide {
 public:
  TEngineSelectSide(const select_tests::TDatabaseModel& Database, std::vector<std::string> Sql, int IntegerColumns)
      : Sql_(std::move(Sql)), IntegerColumns_(IntegerColumns) {
    select_tests::CreateEngineTables(Engine_.Directory(), Database);
  }

  TOutcome Run(std::size_t Step) override {
    TOutcome outcome;
    TQueryStatement statement(Engine_.Directory());
    statement.Prepare(Sql_[Step]);
    TFilteredCursor* cursor = nullptr;
    statement.Execute(cursor);
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      for (int field = 1; field <= IntegerColumns_; ++field) {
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
  select_tests::TEngineDatabase Engine_{256 << 20, TablesKeptOpen()};
  std::vector<std::string> Sql_;
  int IntegerColumns_;
};

class TSqliteSelectSide : public TSide {
 public:
  TSqliteSelectSide(const select_tests::TDatabaseModel& Database, std::vector<std::string> Sql, int IntegerColumns)
      : Sql_(std::move(Sql)), IntegerColumns_(IntegerColumns) {
    if (sqlite3_open(Folder_.File("t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    Exec("PRAGMA locking_mode=NORMAL; PRAGMA cache_size=-524288; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY;");
    Exec("BEGIN");
    Exec(select_tests::ScriptOf(Database));
    Exec("COMMIT");
  }
  ~TSqliteSelectSide() override { sqlite3_close(Db_); }

  TOutcome Run(std::size_t Step) override {
    TOutcome outcome;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(Db_, Sql_[Step].c_str(), -1, &select, nullptr) != SQLITE_OK) std::abort();
    while (sqlite3_step(select) == SQLITE_ROW) {
      for (int column = 0; column < IntegerColumns_; ++column) outcome.Checksum += sqlite3_column_int(select, column);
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
  std::vector<std::string> Sql_;
  int IntegerColumns_;
};

// The comparison of the two sides over Database: one step per statement
// text, named by StepNames.
inline TComparison SelectComparison(std::string Title, std::vector<std::string> StepNames,
                                    std::vector<std::string> Sql,
                                    const select_tests::TDatabaseModel& (*Database)(), int IntegerColumns,
                                    int Repetitions) {
  TComparison spec;
  spec.Title = std::move(Title);
  spec.Given = {std::string("engine: 256 MB data + 256 MB index buffers, lazy change detection, canned result table, ") +
                    (TablesKeptOpen() ? "tables kept open between statements" : "tables closed after each statement"),
                "SQLite: cache_size 512 MB, locking_mode NORMAL, synchronous FULL, temp_store MEMORY",
                "each side prepares the text and reads every row"};
  spec.SideNames = {"engine", "sqlite"};
  spec.StepNames = std::move(StepNames);
  spec.MakeSide = [Sql = std::move(Sql), Database, IntegerColumns](std::size_t Side) -> std::unique_ptr<TSide> {
    if (Side == 0) return std::make_unique<TEngineSelectSide>(Database(), Sql, IntegerColumns);
    return std::make_unique<TSqliteSelectSide>(Database(), Sql, IntegerColumns);
  };
  spec.Repetitions = Repetitions;
  return spec;
}

}  // namespace orvane::bench
