// The data file's buffer cache on its own:
// - cached record reads: every unit of the table is in the cache, and records
//   are asked for in a random order, so each lookup passes the few most recent
//   buffers and then needs the hashed lookup (caches of 1,024 to 131,072 units);
// - scattered misses: a table on disk twice as large as its cache read in a
//   random order (as an index order visits records), so every other read
//   recycles a buffer for a unit far from the last one;
// - a transaction that appends a quarter more units than a 48 MiB cache holds,
//   so every append past the cache's capacity must find a victim among
//   modified units and spill one.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/field_types.h"
#include "bench/bench_engine.h"

namespace {

using namespace orvane;

class TBenchTable : public TDataTable {
 public:
  explicit TBenchTable(TDataSession* Session) : Session_(Session) {}
  TDataFile* GetDataFile() override { return Data; }
  TIndexFile* GetIndexFile() override { return nullptr; }
  TBlobFile* GetBlobFile() override { return nullptr; }
  TDataSession* GetSession() override { return Session_; }
  bool GetInTransaction() const override { return InTransaction; }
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
  bool InTransaction = false;

 private:
  TDataSession* Session_;
  bool Written_ = false;
};

// Creates File for Table with one text field of NameSize characters.
void CreateTableFile(TBenchTable& Table, TDataFile& File, const std::string& Name, bool InMemory,
                     std::uint16_t NameSize) {
  Table.Data = &File;
  File.InMemory = InMemory;
  File.FileName = Name;
  File.CreateFile();
  TFieldDescriptor name;
  name.FieldNo = 1;
  name.Name = "Nazwa";
  name.DataType = dtString;
  name.Size = NameSize;
  CalcFieldPhysicalSize(name);
  name.Offset = 25;
  File.SetFieldDescriptors({name});
  File.WriteHeader(true);
  File.WriteFieldDescriptors();
}

// Appends Count units, each numbered in its name field.
void AppendUnits(TDataFile& File, std::int32_t Count) {
  for (std::int32_t i = 0; i < Count; ++i) {
    TBuffer* buffer = nullptr;
    const auto number = static_cast<std::int32_t>(File.GetUnitCount() + 1);
    File.GetBuffer(nullptr, 0, number, false, 0, buffer);
    std::memcpy(buffer->Data() + 26, &number, sizeof number);
    File.ReleaseBuffer(buffer);
  }
}

// Starts Engine with data caches of at most Count units and Bytes bytes.
void StartEngine(TDataEngine& Engine, std::int32_t Count, std::int32_t Bytes) {
  Engine.MaxTableDataBufferCount = Count;
  Engine.MaxTableDataBufferSize = Bytes;
  Engine.Start();
}

// Reads the units Order names, one per iteration, round the order.
void ReadInOrder(benchmark::State& State, TDataFile& File, const std::vector<std::int32_t>& Order) {
  std::size_t next = 0;
  std::int64_t sum = 0;
  for (auto _ : State) {
    TBuffer* buffer = nullptr;
    File.GetBuffer(nullptr, 0, Order[next], false, 0, buffer);
    sum += buffer->Data()[26];
    File.ReleaseBuffer(buffer);
    if (++next == Order.size()) next = 0;
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations());
}

void BM_CachedRecordReads(benchmark::State& State) {
  const auto units = static_cast<std::int32_t>(State.range(0));
  TDataEngine engine;
  StartEngine(engine, units, 1 << 30);
  TDataSession session(&engine);
  TBenchTable table(&session);
  TDataFile file(&table, &engine);
  CreateTableFile(table, file, "bench.dat", true, 40);

  // Fill the table and the cache with every unit.
  AppendUnits(file, units);
  file.FlushBuffers(false);

  std::mt19937 random(42);
  std::vector<std::int32_t> order(1 << 16);
  for (std::int32_t& number : order) number = static_cast<std::int32_t>(random() % units) + 1;
  ReadInOrder(State, file, order);
  if (file.BufferCount() != static_cast<std::size_t>(units)) State.SkipWithError("cache lost units");
  State.counters["units"] = static_cast<double>(units);
}

BENCHMARK(BM_CachedRecordReads)->Arg(1024)->Arg(16384)->Arg(131072);

void BM_ScatteredMisses(benchmark::State& State) {
  const auto units = static_cast<std::int32_t>(State.range(0));
  const std::string folder = orvane::bench::MakeTempFolder("orvane-cache-bench");
  TDataEngine engine;
  StartEngine(engine, units, 1 << 30);
  {
    TDataSession session(&engine);
    TBenchTable table(&session);
    TDataFile file(&table, &engine);
    CreateTableFile(table, file, folder + "bench.dat", false, 40);
    AppendUnits(file, 2 * units);
    file.FlushBuffers(false);
    file.WriteHeader(true);

    // Four reads per unit of the table before the order repeats.
    std::mt19937 random(42);
    std::vector<std::int32_t> order(static_cast<std::size_t>(8 * units));
    for (std::int32_t& number : order) number = static_cast<std::int32_t>(random() % (2 * units)) + 1;
    ReadInOrder(State, file, order);
    if (file.BufferCount() > static_cast<std::size_t>(units)) State.SkipWithError("the cache outgrew itself");
    file.Close();
  }
  engine.Stop();
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ScatteredMisses)->Arg(16384)->Arg(131072);

void BM_TransactionFill(benchmark::State& State) {
  const std::string folder = orvane::bench::MakeTempFolder("orvane-cache-bench");
  TDataEngine engine;
  StartEngine(engine, 1 << 24, 48 << 20);
  std::int64_t appended = 0;
  {
    TDataSession session(&engine);
    session.PrivateFolder = folder;
    TBenchTable table(&session);
    TDataFile file(&table, &engine);
    CreateTableFile(table, file, folder + "bench.dat", false, 1000);
    const auto capacity = static_cast<std::int32_t>(file.GetMaxBufferCount());
    table.InTransaction = true;
    for (auto _ : State) {
      AppendUnits(file, capacity + capacity / 4);
      appended += capacity + capacity / 4;
      // A rollback: the cache and the spill file go, the unit count with them.
      State.PauseTiming();
      file.FreeAllBuffers();
      file.ReadHeader();
      State.ResumeTiming();
    }
    State.counters["cached units"] = static_cast<double>(capacity);
    file.Close();
  }
  State.SetItemsProcessed(appended);
  engine.Stop();
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_TransactionFill)->Unit(benchmark::kMillisecond);

}  // namespace
