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
// index buffers, SQLite cache_size -524288), see other processes' commits at
// each statement (SQLite in NORMAL locking) and read committed data, their
// files made by
// the same rows for every repetition.  Both keep their cache between
// statements: SQLite its connection's pages, the engine its tables open
// (the folder's KeepTablesOpen).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/select_sides.h"
#include "bench/side_by_side.h"

namespace orvane {
namespace {

using select_tests::TCell;
using select_tests::TColumnKind;
using select_tests::TDatabaseModel;
using select_tests::TTableModel;

constexpr std::int32_t kRows = 100000;

const char* const kSteps[] = {"join_100k_x_100k", "indexed_where_1pct", "unindexed_scan_10pct"};
const char* const kSql[] = {"SELECT a.id, b.w FROM t1 a JOIN t2 b ON a.k = b.k",
                            "SELECT id, v FROM t1 WHERE k < 1000", "SELECT id, k FROM t1 WHERE v < 10000"};

TTableModel BenchTable(const std::string& Name, const std::string& Value, std::mt19937& Random) {
  TTableModel table;
  table.Name = Name;
  table.Columns = {{.Name = "id"},
                   {.Name = "k", .Indexed = true},
                   {.Name = Value},
                   {.Name = "s", .Kind = TColumnKind::Text, .Size = 8}};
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

bench::TComparison Spec() {
  return bench::SelectComparison("SELECT: engine against SQLite, 2 x 100,000 rows",
                                 {std::begin(kSteps), std::end(kSteps)}, {std::begin(kSql), std::end(kSql)},
                                 &Database, 2, 5);
}

const bool kRegistered = [] {
  bench::RegisterSteps("SelectVsSqlite", {std::begin(kSteps), std::end(kSteps)}, Spec);
  return true;
}();

}  // namespace
}  // namespace orvane
