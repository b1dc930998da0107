// Grouping and ordering against SQLite in one process, on the same table of
// 1,000,000 rows: t (id, g, v), where g is a random group number of 0..999
// and v a random integer of 0..999,999, neither indexed.
//   group_1m_into_1000: SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g
//   order_1m_no_index:  SELECT id, v FROM t ORDER BY v
// Each side prepares the statement text, runs it and reads every value of
// every result row in order; the count and an order-sensitive checksum must
// agree (for the order: the position-weighted sum of v, and the sum of id).
// The engine's result is canned, a result table in the session's own folder;
// SQLite hands its rows out as it finds them.  Both sides get 512 MB of cache
// (the engine 256 MB of data and 256 MB of index buffers, SQLite cache_size
// -524288), see other processes' commits at each statement (SQLite in NORMAL
// locking, temp_store MEMORY within that cache) without forcing writes to
// disk (SQLite synchronous OFF; the engine's result table is a temporary
// table that is never flushed on its own), and read committed data; both
// keep their cache between statements (the engine its tables open); their
// files are made by the same rows for every repetition.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_side.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/engine_rows.h"

namespace orvane {
namespace {

using select_tests::TCell;
using select_tests::TDatabaseModel;
using select_tests::TTableModel;

constexpr std::int32_t kRows = 1000000;
constexpr std::int32_t kGroups = 1000;

const char* const kSteps[] = {"group_1m_into_1000", "order_1m_no_index"};
const char* const kSql[] = {"SELECT g, COUNT(*), SUM(v) FROM t GROUP BY g", "SELECT id, v FROM t ORDER BY v"};

const TDatabaseModel& Database() {
  static const TDatabaseModel database = [] {
    std::mt19937 random(31);
    TTableModel table;
    table.Name = "t";
    table.Columns = {{.Name = "id"}, {.Name = "g"}, {.Name = "v"}};
    table.Rows.reserve(kRows);
    for (std::int32_t i = 0; i < kRows; ++i) {
      std::vector<TCell> row(3);
      row[0].Int = i + 1;
      row[1].Int = static_cast<std::int32_t>(random() % kGroups);
      row[2].Int = static_cast<std::int32_t>(random() % kRows);
      table.Rows.push_back(std::move(row));
    }
    TDatabaseModel made;
    made.Tables.push_back(std::move(table));
    return made;
  }();
  return database;
}

// Adds one row's values to Outcome: every value, the last one weighted by
// the row's position, so that the order counts.
void Account(bench::TOutcome& Outcome, const std::int64_t* Values, int Count) {
  for (int i = 0; i + 1 < Count; ++i) Outcome.Checksum += Values[i];
  Outcome.Checksum += Values[Count - 1] * (Outcome.Rows % 1024 + 1);
  ++Outcome.Rows;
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
    const int columns = cursor->GetFieldCount();
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::int64_t values[3] = {};
      for (int field = 1; field <= columns; ++field) {
        bool isNull = false;
        std::uint8_t value[8] = {};
        cursor->GetField(field, record.data(), isNull, value);
        if (cursor->GetFieldDef(field).DataType == dtLargeInt) {
          std::memcpy(&values[field - 1], value, 8);
        } else {
          std::int32_t small = 0;
          std::memcpy(&small, value, 4);
          values[field - 1] = small;
        }
      }
      Account(outcome, values, columns);
    }
    return outcome;
  }

 private:
  select_tests::TEngineDatabase Engine_{256 << 20, true};
};

class TSqliteSide : public bench::TSide {
 public:
  bench::TOutcome Run(std::size_t Step) override {
    bench::TOutcome outcome;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(Sqlite_.Db(), kSql[Step], -1, &select, nullptr) != SQLITE_OK) std::abort();
    const int columns = sqlite3_column_count(select);
    while (sqlite3_step(select) == SQLITE_ROW) {
      std::int64_t values[3] = {};
      for (int c = 0; c < columns; ++c) values[c] = sqlite3_column_int64(select, c);
      Account(outcome, values, columns);
    }
    sqlite3_finalize(select);
    return outcome;
  }

 private:
  bench::TSqliteScriptDatabase Sqlite_{
      "PRAGMA locking_mode=NORMAL; PRAGMA cache_size=-524288; PRAGMA synchronous=OFF; PRAGMA temp_store=MEMORY;",
      select_tests::ScriptOf(Database())};
};

bench::TComparison Spec() {
  bench::TComparison spec;
  spec.Title = "GROUP BY and ORDER BY: engine against SQLite, 1,000,000 rows";
  spec.Given = {"engine: 256 MB data + 256 MB index buffers, tables kept open, canned result table",
                "SQLite: cache_size 512 MB, locking_mode NORMAL, synchronous OFF, temp_store MEMORY",
                "each side prepares the text and reads every value of every row in order"};
  spec.SideNames = {"engine", "sqlite"};
  spec.StepNames.assign(std::begin(kSteps), std::end(kSteps));
  spec.MakeSide = bench::EngineAndPeer<TEngineSide, TSqliteSide>();
  spec.Repetitions = bench::RepetitionsFromEnvironment(3);
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("GroupingVsSqlite", {std::begin(kSteps), std::end(kSteps)}, Spec);
  return true;
}();

}  // namespace
}  // namespace orvane
