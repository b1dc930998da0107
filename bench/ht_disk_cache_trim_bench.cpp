// The HTML disk cache opened over an index far longer than it keeps, and the
// first entry added, which trims the index to the newest entries and deletes
// the files of the others: at n, 4n and 16n entries read, time must grow
// with n, not with its square.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/ht_disk_cache.h"

namespace vl {
namespace {

void TrimHugeIndex(benchmark::State& state) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/cache/");
  QDir().mkpath(folder);
  QByteArray index;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    index += "a.example/" + QByteArray::number(i) + "\t*\t2\tm" + QByteArray::number(i) + "\n";
  }
  for (auto _ : state) {
    state.PauseTiming();
    QFile file(folder + QStringLiteral("cachinfo.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(index) != index.size()) state.SkipWithError("index not written");
    file.close();
    state.ResumeTiming();
    ThtDiskCache cache(folder);
    QString fileName;
    cache.AddEntry(QStringLiteral("http://b.example/new.gif"), QString(), fileName, false, ImgType);
    benchmark::DoNotOptimize(fileName);
  }
}
BENCHMARK(TrimHugeIndex)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vl
