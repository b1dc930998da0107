// The digest every written record carries: MD5 of buffers the size of
// records (the bytes after the record header), as a write computes it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dbengine/core/md5.h"

namespace orvane {
namespace {

void RecordDigest(benchmark::State& State) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(State.range(0)));
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 131 + 7);
  TMD5Digest digest{};
  for (auto _ : State) {
    record[0] = static_cast<std::uint8_t>(record[0] + 1);  // each digest of new bytes
    MD5DigestBuffer(record.data(), record.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations()) * State.range(0));
}
BENCHMARK(RecordDigest)->Arg(40)->Arg(70)->Arg(200)->Arg(1000);

}  // namespace
}  // namespace orvane
