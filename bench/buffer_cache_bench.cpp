// Cached record reads through the data file's buffer cache: every unit of the
// table is in the cache, and records are asked for in a random order, so each
// lookup passes the few most recent buffers and then needs the hashed lookup.
// Reported as reads per second for caches of 1,024 to 131,072 units.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/field_types.h"

namespace {

using namespace orvane;

class TBenchTable : public TDataTable {
 public:
  explicit TBenchTable(TDataSession* Session) : Session_(Session) {}
  TDataFile* GetDataFile() override { return Data; }
  TIndexFile* GetIndexFile() override { return nullptr; }
  TBlobFile* GetBlobFile() override { return nullptr; }
  TDataSession* GetSession() override { return Session_; }
  bool GetInTransaction() const override { return false; }
  bool GetWrittenSinceOpen() const override { return Written_; }
  void SetWrittenSinceOpen(bool Value) override { Written_ = Value; }
  std::string GetTableName() const override { return "bench"; }
  std::string GetDatabaseName() const override { return "memory"; }
  std::uint16_t GetFieldCount() const override { return Data->GetFieldCount(); }
  const TFieldDescriptor* GetFieldDescriptor(int Index) override { return Data->GetFieldDescriptor(Index); }
  const TFieldDescriptor* FindFieldDef(int Number) override { return Data->FindFieldByNumber(Number); }
  std::uint32_t GetBlobBlockSize() const override { return 512; }
  std::uint32_t GetIndexPageSize() const override { return 4096; }
  const TIndexDescriptor* GetIndexDescriptor(int) override { return nullptr; }
  bool GetEncrypted() const override { return false; }
  void EncryptBuffer(void*, std::size_t) override {}
  void DecryptBuffer(void*, std::size_t) override {}
  void CheckPasswordValue(const std::array<std::uint8_t, 16>&) override {}

  TDataFile* Data = nullptr;

 private:
  TDataSession* Session_;
  bool Written_ = false;
};

void BM_CachedRecordReads(benchmark::State& State) {
  const auto units = static_cast<std::int32_t>(State.range(0));
  TDataEngine engine;
  engine.MaxTableDataBufferCount = units;
  engine.MaxTableDataBufferSize = 1 << 30;
  engine.Start();
  TDataSession session(&engine);
  TBenchTable table(&session);
  TDataFile file(&table, &engine);
  table.Data = &file;
  file.InMemory = true;
  file.FileName = "bench.dat";
  file.CreateFile();

  TFieldDescriptor name;
  name.FieldNo = 1;
  name.Name = "Nazwa";
  name.DataType = dtString;
  name.Size = 40;
  CalcFieldPhysicalSize(name);
  name.Offset = 25;
  file.SetFieldDescriptors({name});
  file.WriteHeader(true);
  file.WriteFieldDescriptors();

  // Fill the table and the cache with every unit.
  for (std::int32_t n = 1; n <= units; ++n) {
    TBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, 0, n, false, 0, buffer);
    std::memcpy(buffer->Data() + 26, &n, sizeof n);
    file.ReleaseBuffer(buffer);
  }
  file.FlushBuffers(false);

  std::mt19937 random(42);
  std::vector<std::int32_t> order(1 << 16);
  for (std::int32_t& number : order) number = static_cast<std::int32_t>(random() % units) + 1;

  std::size_t next = 0;
  std::int64_t sum = 0;
  for (auto _ : State) {
    TBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, 0, order[next], false, 0, buffer);
    sum += buffer->Data()[26];
    file.ReleaseBuffer(buffer);
    next = (next + 1) & (order.size() - 1);
  }
  benchmark::DoNotOptimize(sum);
  if (file.BufferCount() != static_cast<std::size_t>(units)) State.SkipWithError("cache lost units");
  State.SetItemsProcessed(State.iterations());
  State.counters["units"] = static_cast<double>(units);
}

BENCHMARK(BM_CachedRecordReads)->Arg(1024)->Arg(16384)->Arg(131072);

}  // namespace
