// What hostile but valid statements cost as they grow, each at 1, 10 and 100
// times a base size:
// - LikePatternParameter: "s LIKE ?" with a pattern of 40 KB to 4 MB over
//   1,000 rows of short texts (the pattern is compiled once per value);
// - LikeLongTexts: a pattern of one long run between "%"s over 20 memos of
//   10 KB to 1 MB that almost hold it (matching in one pass);
// - InList: "v IN (...)" of 10,000 to 1,000,000 integer literals over
//   10,000 rows, prepared and run;
// - UnionChain: a chain of 10 to 1,000 UNION members, prepared and run;
// - MemoParameterCompare: "m = ?" with a memo parameter of 1 MB to 100 MB
//   over 1,000 rows of short memos.
// The engine runs in a folder of its own with 1 GiB caches (bench_engine.h)
// and 1 GiB for temporary files in memory.
// Each benchmark reports the process's peak resident set (PeakRSS_MB): run
// one size per process (--benchmark_filter=InList/100000) to read the peak
// that size alone reaches.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/tests/param_buffer.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane::bench {
namespace {

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// An engine with one table "t" (k INTEGER, v INTEGER, s VARCHAR(40), m MEMO).
class TCostTable {
 public:
  TCostTable() {
    // Temporary results stay in memory, as the caches do: a chain's thousand
    // results outgrow the default 64 MB, past which they go to disk.
    Engine_.Directory()->Engine().TemporaryFileMemory.SetLimit(std::int64_t{1} << 30);
    Run("CREATE TABLE t (k INTEGER, v INTEGER, s VARCHAR(40), m MEMO, PRIMARY KEY (k))");
  }

  void Insert(std::int32_t Key, const std::string& Text, const std::string& Memo) {
    TQueryStatement statement(Engine_.Directory());
    statement.Prepare("INSERT INTO t VALUES (?, ?, ?, ?)");
    const std::int32_t value = Key * 7;
    testing::TParamBuffer values;
    values.AddFixed(dtInteger, &Key, sizeof Key);
    values.AddFixed(dtInteger, &value, sizeof value);
    values.AddText(Text);
    values.AddReference(stMemo, Memo);
    values.SetInto(statement);
    TFilteredCursor* ignored = nullptr;
    statement.Execute(ignored);
  }

  // Prepares Sql, gives it Values, runs it and reads its rows: the row count.
  std::uint32_t Run(const std::string& Sql, const testing::TParamBuffer* Values = nullptr) {
    TQueryStatement statement(Engine_.Directory());
    statement.Prepare(Sql);
    if (Values != nullptr) Values->SetInto(statement);
    TFilteredCursor* result = nullptr;
    statement.Execute(result);
    if (result == nullptr) return 0;
    std::uint32_t rows = 0;
    std::vector<std::uint8_t> record(result->GetRecordSize(), 0);
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) ++rows;
    return rows;
  }

 private:
  TBenchEngine Engine_;
};

void Report(benchmark::State& State, std::uint32_t Rows) {
  State.counters["Rows"] = Rows;
  State.counters["PeakRSS_MB"] = PeakRssMegabytes();
}

void LikePatternParameter(benchmark::State& State) {
  const auto size = static_cast<std::size_t>(State.range(0));
  TCostTable table;
  for (std::int32_t k = 0; k < 1000; ++k) table.Insert(k, "text" + std::to_string(k), "");
  testing::TParamBuffer pattern;
  pattern.AddText("%" + std::string(size - 2, 'x') + "%");
  std::uint32_t rows = 0;
  for (auto _ : State) rows = table.Run("SELECT k FROM t WHERE s LIKE ?", &pattern);
  Report(State, rows);
}
BENCHMARK(LikePatternParameter)->Arg(40 << 10)->Arg(400 << 10)->Arg(4000 << 10)->Unit(benchmark::kMillisecond);

void LikeLongTexts(benchmark::State& State) {
  const auto size = static_cast<std::size_t>(State.range(0));
  TCostTable table;
  for (std::int32_t k = 0; k < 20; ++k) table.Insert(k, "", std::string(size, 'a'));
  testing::TParamBuffer pattern;
  pattern.AddText("%" + std::string(1000, 'a') + "b%");
  std::uint32_t rows = 0;
  for (auto _ : State) rows = table.Run("SELECT k FROM t WHERE m LIKE ?", &pattern);
  Report(State, rows);
}
BENCHMARK(LikeLongTexts)->Arg(10 << 10)->Arg(100 << 10)->Arg(1000 << 10)->Unit(benchmark::kMillisecond);

void InList(benchmark::State& State) {
  const auto items = static_cast<std::int32_t>(State.range(0));
  TCostTable table;
  for (std::int32_t k = 0; k < 10000; ++k) table.Insert(k, "", "");
  std::string sql = "SELECT k FROM t WHERE v IN (";
  for (std::int32_t i = 0; i < items; ++i) sql += (i > 0 ? "," : "") + std::to_string(i * 3);
  sql += ")";
  std::uint32_t rows = 0;
  for (auto _ : State) rows = table.Run(sql);
  Report(State, rows);
}
BENCHMARK(InList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void UnionChain(benchmark::State& State) {
  const auto members = static_cast<std::int32_t>(State.range(0));
  TCostTable table;
  for (std::int32_t k = 0; k < 100; ++k) table.Insert(k, "", "");
  std::string sql = "SELECT k FROM t WHERE k = 0";
  for (std::int32_t i = 1; i < members; ++i) sql += " UNION SELECT k FROM t WHERE k = " + std::to_string(i % 100);
  std::uint32_t rows = 0;
  for (auto _ : State) rows = table.Run(sql);
  Report(State, rows);
}
BENCHMARK(UnionChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void MemoParameterCompare(benchmark::State& State) {
  const auto size = static_cast<std::size_t>(State.range(0));
  TCostTable table;
  for (std::int32_t k = 0; k < 1000; ++k) table.Insert(k, "", "memo " + std::to_string(k));
  const std::string memo(size, 'm');
  testing::TParamBuffer parameter;
  parameter.AddReference(stMemo, memo);
  std::uint32_t rows = 0;
  for (auto _ : State) rows = table.Run("SELECT k FROM t WHERE m = ?", &parameter);
  Report(State, rows);
}
BENCHMARK(MemoParameterCompare)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane::bench
