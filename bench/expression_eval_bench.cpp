// Cost of a table filter per record: a prepared three-term filter (an integer
// comparison, a float comparison and a text prefix comparison joined by AND)
// evaluated over a million in-memory records, read through a column reader
// the way a cursor reads its record buffer.  items_per_second is records per
// second; time_per_record is its inverse.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/column_resolver.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/expressions/name_compare.h"

namespace orvane {
namespace {

// Measures a filter by running it over plain structs in memory, with no table or cursor behind it.
// TBenchTable stands in for the table twice: ResolveColumn gives the column names their numbers,
// types and sizes while the filter is prepared, and ReadColumn copies the values out of a record
// during evaluation. Both must agree with the layout of this struct. PrepareBenchFilter parses,
// verifies and prepares the text once, before the timed loop, which then evaluates the result for
// one record after another.
struct TBenchRecord {
  char Name[32];
  std::int32_t Qty;
  double Price;
  bool PriceIsNull;
};

class TBenchTable : public TExpressionObject, public TColumnResolver {
 public:
  // The numbers given here are the ones ReadColumn switches on, and the sizes must equal the bytes
  // it copies: 32, 4 and 8. A name that is not known returns false.
  bool ResolveColumn(TExpToken& Node) override {
    if (SameNameIgnoringCase(Node.Name, "Name")) {
      Bind(Node, 1, dtString, 32);
    } else if (SameNameIgnoringCase(Node.Name, "Qty")) {
      Bind(Node, 2, dtInteger, 4);
    } else if (SameNameIgnoringCase(Node.Name, "Price")) {
      Bind(Node, 3, dtFloat, 8);
    } else {
      return false;
    }
    return true;
  }

  // Passed as a plain function pointer, hence static; what it needs comes from the record buffer
  // and the node.
  static void ReadColumn(TExpressionObject*, const std::uint8_t* RecordBuffer, TExpToken& Node) {
    const auto& record = *reinterpret_cast<const TBenchRecord*>(RecordBuffer);
    // The node is used again for the next record, so a null left by one Price would otherwise
    // stick to the following ones.
    Node.IsNull = false;
    switch (Node.FieldNo) {
      case 1:
        // Copies the full 32 bytes, with the terminator and the zeros that MakeRecords put behind
        // the text.
        std::memcpy(Node.Value(), record.Name, sizeof record.Name);
        break;
      case 2:
        std::memcpy(Node.Value(), &record.Qty, sizeof record.Qty);
        break;
      default:
        std::memcpy(Node.Value(), &record.Price, sizeof record.Price);
        Node.IsNull = record.PriceIsNull;
        break;
    }
  }

 private:
  static void Bind(TExpToken& Node, std::uint16_t FieldNo, TDataType Type, std::uint32_t Size) {
    Node.FieldNo = FieldNo;
    Node.DataType = Type;
    Node.SubType = 0;
    Node.SetDataSize(Size);
    Node.Scale = 0;
  }
};

std::vector<TBenchRecord> MakeRecords(std::size_t Count) {
  static const char* const kNames[] = {"Kowalski", "Nowak", "Kowal", "Wiśniewski", "Kozłowski"};
  std::vector<TBenchRecord> records(Count);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < Count; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence is the same in each run.
    seed = seed * 1103515245u + 12345u;
    TBenchRecord& record = records[i];
    std::memset(record.Name, 0, sizeof record.Name);
    // Two of the five names begin with Kow. The longest text, 11 bytes of name and three digits,
    // fits well within the 32.
    std::snprintf(record.Name, sizeof record.Name, "%s%u", kNames[seed % 5], (seed >> 8) % 1000);
    record.Qty = static_cast<std::int32_t>((seed >> 4) % 100);
    // Gives 0.00 to 999.99: 50049 becomes 500.49 and passes the filter's price limit, 50050
    // becomes 500.5 and does not.
    record.Price = static_cast<double>((seed >> 12) % 100000) / 100.0;
    record.PriceIsNull = (seed >> 20) % 50 == 0;
  }
  return records;
}

TExpTokenHolder PrepareBenchFilter(TBenchTable& Table, std::string_view Text) {
  TExpressionParser parser(&Table);
  parser.ErrorCode = 10051;
  parser.Context = "filter expression";
  parser.SetText(Text);
  // Loads the first token, from which ParseExpression starts.
  parser.NextToken();
  TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
  TExpressionVerifier verifier(&Table);
  verifier.ErrorCode = 10051;
  verifier.Context = "filter expression";
  verifier.SetColumnResolver(&Table);
  // Columns are looked up through the resolver set just before, so it has to be in place by now.
  verifier.Verify(tree.get(), true, true);
  return PrepareExpression(tree.get(), &Table, &TBenchTable::ReadColumn, 0, false, false);
}

void BM_ThreeTermFilter(benchmark::State& State) {
  constexpr std::size_t kRecords = 1000000;
  // Static, because the benchmark library may call this function several times while it settles
  // the number of iterations.
  static const std::vector<TBenchRecord> records = MakeRecords(kRecords);
  TBenchTable table;
  TExpTokenHolder filter =
      PrepareBenchFilter(table, "Qty > 10 AND Price < 500.5 AND Name = 'Kow*'");
  std::size_t matches = 0;
  for (auto _ : State) {
    // Cleared for each pass, so the counter reported at the end is the matches of one pass.
    matches = 0;
    for (const TBenchRecord& record : records) {
      EvaluateExpression(filter.get(), reinterpret_cast<const std::uint8_t*>(&record), &table,
                         &TBenchTable::ReadColumn, 0);
      // Reads the result that EvaluateExpression left in the root node, so it must come before the
      // next record is evaluated.
      matches += StoredValueIsTrue(*filter) ? 1 : 0;
    }
    // Keeps the compiler from dropping the loop as unused work.
    benchmark::DoNotOptimize(matches);
  }
  if (matches == 0) throw std::logic_error("the filter matched nothing");
  // Ten passes over the million records in 1.61 s, for example, make 6.2 million records per
  // second.
  State.SetItemsProcessed(static_cast<std::int64_t>(State.iterations() * kRecords));
  // Seconds per record, printed with an SI prefix (161n is 161 ns).
  State.counters["time_per_record"] = benchmark::Counter(
      static_cast<double>(kRecords),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  State.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_ThreeTermFilter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
