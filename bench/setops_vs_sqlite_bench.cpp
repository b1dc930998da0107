// UNION against SQLite in one process, on two tables of 500,000 rows each:
// t1 (id, v, s) and t2 (id, v, s), where v is a random integer of
// 0..999,999 and s a text of 8 letters; half of t2's rows repeat a row of t1
// (same v and s), the other half are new.
//   union_2_x_500k: SELECT v, s FROM t1 UNION SELECT v, s FROM t2
//   union_all_2_x_500k: SELECT v, s FROM t1 UNION ALL SELECT v, s FROM t2
// Each side prepares the statement text, runs it and reads every row (the
// count and the sum of v must agree).  What each side is given:
// select_sides.h.
#include <benchmark/benchmark.h>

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

constexpr std::int32_t kRows = 500000;

const char* const kSteps[] = {"union_2_x_500k", "union_all_2_x_500k"};
const char* const kSql[] = {"SELECT v, s FROM t1 UNION SELECT v, s FROM t2",
                            "SELECT v, s FROM t1 UNION ALL SELECT v, s FROM t2"};

TTableModel EmptyTable(const std::string& Name) {
  TTableModel table;
  table.Name = Name;
  table.Columns = {{.Name = "id"}, {.Name = "v"}, {.Name = "s", .Kind = TColumnKind::Text, .Size = 8}};
  return table;
}

std::vector<TCell> Row(std::int32_t Id, std::int32_t Value, std::string Text) {
  std::vector<TCell> row(3);
  row[0].Int = Id;
  row[1].Int = Value;
  row[2].Text = std::move(Text);
  return row;
}

const TDatabaseModel& Database() {
  static const TDatabaseModel database = [] {
    std::mt19937 random(31);
    TTableModel first = EmptyTable("t1");
    TTableModel second = EmptyTable("t2");
    for (std::int32_t i = 0; i < kRows; ++i) {
      first.Rows.push_back(Row(i + 1, static_cast<std::int32_t>(random() % 1000000), bench::RandomLetters(random, 8)));
    }
    for (std::int32_t i = 0; i < kRows; ++i) {
      if (i % 2 == 0) {
        const std::vector<TCell>& twin = first.Rows[random() % kRows];
        second.Rows.push_back(Row(i + 1, twin[1].Int, twin[2].Text));
      } else {
        second.Rows.push_back(
            Row(i + 1, static_cast<std::int32_t>(random() % 1000000), bench::RandomLetters(random, 8)));
      }
    }
    TDatabaseModel made;
    made.Tables.push_back(std::move(first));
    made.Tables.push_back(std::move(second));
    return made;
  }();
  return database;
}

bench::TComparison Spec() {
  return bench::SelectComparison("UNION: engine against SQLite, 2 x 500,000 rows",
                                 {std::begin(kSteps), std::end(kSteps)}, {std::begin(kSql), std::end(kSql)},
                                 &Database, 1, bench::RepetitionsFromEnvironment(5));
}

const bool kRegistered = [] {
  bench::RegisterSteps("SetOpsVsSqlite", {std::begin(kSteps), std::end(kSteps)}, Spec);
  return true;
}();

}  // namespace
}  // namespace orvane
