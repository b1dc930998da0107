// Point lookups through a table's primary index: a table of a million rows
// (ID integer, Val integer, Name text) built once in a scratch folder, then
// FindKey of random IDs, and positioning by random record numbers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/records.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/navigation.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

// Times random lookups in a table that both benchmarks share, together with its one cursor. The
// first call of Table() builds it ahead of a timing loop, so the build is not measured, and static
// storage keeps it until the process exits. Both benchmarks draw from 1..kRows, the IDs the build
// inserts, so a miss is reported as an error and not as a fast lookup.
constexpr std::int32_t kRows = 1000000;

class TLookupTable {
 public:
  TLookupTable() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string; afterwards it
    // holds the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Folder_ = pattern + "/";
    Engine_.LoadLocales();
    Engine_.MaxTableIndexBufferSize = 256 << 20;
    Engine_.MaxTableDataBufferSize = 256 << 20;
    Engine_.MaxTableIndexBufferCount = 1 << 20;
    Engine_.MaxTableDataBufferCount = 1 << 21;
    Engine_.Start();
    SetDataEngine(&Engine_);
    Session_ = std::make_unique<TEngineSession>(&Engine_);
    TDataDirectory* directory = Session_->OpenDirectory("Dane", Folder_, false, false);

    std::vector<TFieldDescriptor> fields(3);
    fields[0].Name = "ID";
    fields[0].DataType = dtInteger;
    fields[1].Name = "Val";
    fields[1].DataType = dtInteger;
    fields[2].Name = "Name";
    fields[2].DataType = dtString;
    fields[2].Size = 24;
    // Each field takes one byte more than its PhysicalSize, so the size must be calculated before
    // the offset moves on: with a PhysicalSize of 4 for ID, Val would start at 30. The starting 25
    // must match the 25 bytes skipped when a row's area is inserted below.
    std::uint16_t offset = 25;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i].FieldNo = static_cast<std::int16_t>(i + 1);
      CalcFieldPhysicalSize(fields[i]);
      SetFieldPhysicalScale(fields[i]);
      fields[i].Offset = offset;
      offset = static_cast<std::uint16_t>(offset + 1 + fields[i].PhysicalSize);
    }
    TIndexDescriptor primary;
    primary.Unique = true;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    primary.KeyLength = static_cast<std::uint16_t>(FieldKeySize(fields[0]) + 1);
    {
      // The scope ends this table object before the cursor opens the same files exclusively.
      TSharedTable table(directory);
      table.SetTableName("Wiersze");
      table.CreateFiles(TTableHeaderSettings{}, fields, {primary}, nullptr);
      table.Close({});
    }
    Cursor_ = std::make_unique<TNavigableCursor>(directory);
    Cursor_->SetTableName("Wiersze");
    Cursor_->Exclusive = true;
    Cursor_->OpenCursor();

    // IDs 1..kRows in random order.
    std::vector<std::int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    // The fixed seed repeats the same order in each run. Shuffling makes the keys reach the index
    // out of order and keeps record order apart from ID order.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    TDataFile& data = *Cursor_->GetTable()->GetDataFile();
    TIndexTree tree(*Cursor_);
    std::vector<std::uint8_t> record(Cursor_->GetRecordSize(), 0);
    TKeyBuffer key{};
    for (std::int32_t i = 0; i < kRows; ++i) {
      const std::int32_t id = ids[static_cast<std::size_t>(i)];
      const std::int32_t val = id % 1000;
      char name[24];
      std::snprintf(name, sizeof name, "wiersz%07d", id);
      Cursor_->PutField(1, record.data(), false, true, &id);
      Cursor_->PutField(2, record.data(), false, true, &val);
      Cursor_->PutField(3, record.data(), false, true, name);
      std::int32_t recNo = 0;
      const std::span<const std::uint8_t> area(record.data() + 25, record.size() - 25);
      // Repeats until the insert succeeds; only then is recNo used for the index entry.
      while (!InsertRecord(data, Cursor_.get(), area, recNo)) {
      }
      // The key is built from the ID already put in the record, and the tree entry needs recNo, so
      // both steps follow the insert.
      Cursor_->BuildKey(record.data(), key.data());
      tree.InsertKey(key.data(), recNo);
      // Flushes at i = 0, 65536 and so on up to 983040; the flush after the loop covers the 16,959
      // rows that follow.
      if (i % 65536 == 0) {
        Cursor_->GetTable()->FlushBuffers({.Headers = {.Data = true, .Index = true}});
      }
    }
    Cursor_->GetTable()->FlushBuffers({.Headers = {.Data = true, .Index = true}});
    Cursor_->Resync();
  }

  ~TLookupTable() {
    // The cursor goes before the session whose directory it uses, and the session before the
    // engine stops; the folder is deleted last.
    Cursor_.reset();
    Session_.reset();
    SetDataEngine(nullptr);
    Engine_.Stop();
    std::filesystem::remove_all(Folder_);
  }

  TNavigableCursor& Cursor() { return *Cursor_; }

 private:
  std::string Folder_;
  TDataEngine Engine_;
  std::unique_ptr<TEngineSession> Session_;
  std::unique_ptr<TNavigableCursor> Cursor_;
};

TLookupTable& Table() {
  static TLookupTable table;
  return table;
}

void BM_FindKeyPointLookup(benchmark::State& State) {
  TNavigableCursor& cursor = Table().Cursor();
  std::mt19937 random(11);
  std::uniform_int_distribution<std::int32_t> pick(1, kRows);
  // Only field 1 is ever filled, which is enough because the primary key consists of ID alone.
  std::vector<std::uint8_t> search(cursor.GetRecordSize(), 0);
  std::vector<std::uint8_t> out(cursor.GetRecordSize(), 0);
  std::int64_t misses = 0;
  for (auto _ : State) {
    const std::int32_t id = pick(random);
    cursor.PutField(1, search.data(), false, true, &id);
    if (!cursor.FindKey(false, search.data(), out.data(), 0, false, 0)) ++misses;
    benchmark::DoNotOptimize(out.data());
  }
  if (misses != 0) State.SkipWithError("a key of the table was not found");
  State.SetItemsProcessed(State.iterations());
  State.counters["rows"] = static_cast<double>(cursor.GetRecordCount());
}
BENCHMARK(BM_FindKeyPointLookup);

void BM_SetToRecordNumber(benchmark::State& State) {
  TNavigableCursor& cursor = Table().Cursor();
  std::mt19937 random(13);
  std::uniform_int_distribution<std::int32_t> pick(1, kRows);
  std::int64_t misses = 0;
  for (auto _ : State) {
    if (!cursor.SetToRecordNumber(pick(random))) ++misses;
  }
  if (misses != 0) State.SkipWithError("a record number of the table was not reached");
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_SetToRecordNumber);

}  // namespace
}  // namespace orvane
