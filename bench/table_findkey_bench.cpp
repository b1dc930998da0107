// Point lookups by primary key, three ways over the same 100,000 rows (ID
// integer primary key, Val integer, Name text 24): the table component's
// FindKey, the raw cursor's key search under it, and SQLite's prepared point
// lookup.  Each iteration runs 100,000 lookups of IDs in one shuffled order.
//
// Fairness: both engines read a table that fits their caches (the engine's
// default buffer limits; SQLite with a 64 MiB page cache), no side writes or
// syncs while measuring, and SQLite reads an ordinary rowid table on disk in
// the same scratch folder.  Run with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true so that the sides alternate.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/database_component.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/tables/edit_cursor.h"

namespace orvane {
namespace {

// Builds one scratch data set on first use and times three kinds of lookup over it. A shared
// fixture fills an engine table and an SQLite file with the same rows, then lends out the open
// table, a prepared statement and the key order. Each benchmark fetches what it needs from the
// fixture before its timed loop, counts keys it fails to find, and passes that count to a common
// closing step. Building, filling and tearing down therefore stay outside the timings.
constexpr std::int32_t kRows = 100000;

class TLookupRows {
 public:
  TLookupRows() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-findkey-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of the
    // string, which then holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Folder_ = pattern;
    EngineComponent();
    Database_ = std::make_unique<TORVANEDatabase>();
    Database_->SetDatabaseName("Bench");
    Database_->SetDirectory(Folder_);
    Database_->Open();

    Order_.resize(kRows);
    std::iota(Order_.begin(), Order_.end(), 1);
    // The fixed seed repeats the same order on every run with the same standard library. Both
    // tables are also filled in this order, so rows are inserted in the sequence in which they are
    // later looked up.
    std::shuffle(Order_.begin(), Order_.end(), std::mt19937(7));

    Table_ = std::make_unique<TORVANETable>();
    Table_->SetDatabaseName("Bench");
    Table_->SetTableName("wiersze");
    Table_->FieldDefs().Add("ID", TFieldType::ftInteger);
    Table_->FieldDefs().Add("Val", TFieldType::ftInteger);
    Table_->FieldDefs().Add("Name", TFieldType::ftString, 24);
    Table_->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
    Table_->CreateTable({.LocaleID = 1045});
    Table_->SetExclusive(true);
    Table_->Open();
    Database_->StartTransaction();
    for (const std::int32_t id : Order_) {
      Table_->Append();
      Table_->FieldByName("ID").SetAsInteger(id);
      Table_->FieldByName("Val").SetAsInteger(id % 1000);
      Table_->FieldByName("Name").SetAsString(NameOf(id));
      Table_->Post();
    }
    Database_->Commit(true);
    FillSqlite();
  }

  // The order matters: sqlite3_close refuses a connection that still has an unfinalized statement,
  // the table goes before its database and both before the engine, and the folder is deleted last,
  // once its files are no longer in use.
  ~TLookupRows() {
    if (Statement_ != nullptr) sqlite3_finalize(Statement_);
    if (Sqlite_ != nullptr) sqlite3_close(Sqlite_);
    Table_.reset();
    Database_.reset();
    FinalizeEngineComponent();
    std::filesystem::remove_all(Folder_);
  }

  // Pads the number to seven digits, so 42 gives wiersz0000042: 13 characters, within both the
  // buffer and the 24-character Name field.
  static std::string NameOf(std::int32_t Id) {
    char name[24];
    std::snprintf(name, sizeof name, "wiersz%07d", Id);
    return name;
  }

  TORVANETable& Table() { return *Table_; }
  sqlite3_stmt* Statement() { return Statement_; }
  const std::vector<std::int32_t>& Order() const { return Order_; }

 private:
  void FillSqlite() {
    if (sqlite3_open((Folder_ + "/wiersze.sqlite").c_str(), &Sqlite_) != SQLITE_OK) std::abort();
    // A negative cache_size counts KiB rather than pages.
    sqlite3_exec(Sqlite_, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    // INTEGER PRIMARY KEY makes ID an alias of the rowid, so a lookup descends the table's own
    // tree without a separate index.
    sqlite3_exec(Sqlite_, "CREATE TABLE wiersze(ID INTEGER PRIMARY KEY, Val INTEGER, Name TEXT)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(Sqlite_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Sqlite_, "INSERT INTO wiersze VALUES(?,?,?)", -1, &insert, nullptr);
    for (const std::int32_t id : Order_) {
      const std::string name = NameOf(id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, id % 1000);
      // SQLITE_TRANSIENT makes SQLite copy the text, since name dies at the end of each pass.
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(Sqlite_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(Sqlite_, "SELECT ID, Val, Name FROM wiersze WHERE ID=?", -1, &Statement_, nullptr);
  }

  std::string Folder_;
  std::vector<std::int32_t> Order_;
  std::unique_ptr<TORVANEDatabase> Database_;
  std::unique_ptr<TORVANETable> Table_;
  sqlite3* Sqlite_ = nullptr;
  sqlite3_stmt* Statement_ = nullptr;
};

// The static is built once, however often the benchmark library calls the functions below; later
// calls only return the reference.
TLookupRows& Rows() {
  static TLookupRows rows;
  return rows;
}

// Misses add up over all iterations, so a single failed lookup marks the run as an error. Items
// are single lookups: 20 iterations report 2,000,000.
void Report(benchmark::State& State, std::int64_t Misses) {
  if (Misses != 0) State.SkipWithError("a key of the table was not found");
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_TableComponentFindKey(benchmark::State& State) {
  TORVANETable& table = Rows().Table();
  std::int64_t misses = 0;
  for (auto _ : State) {
    for (const std::int32_t id : Rows().Order()) {
      if (!table.FindKey({TVariant(id)})) ++misses;
    }
  }
  Report(State, misses);
}
// The time shown covers a whole pass, so 50 ms means 500 ns per lookup.
BENCHMARK(BM_TableComponentFindKey)->Unit(benchmark::kMillisecond);

void BM_RawCursorFindKey(benchmark::State& State) {
  TEditCursor& cursor = *Rows().Table().Cursor();
  std::vector<std::uint8_t> search(cursor.GetRecordSize(), 0);
  std::vector<std::uint8_t> out(cursor.GetRecordSize(), 0);
  std::int64_t misses = 0;
  for (auto _ : State) {
    for (const std::int32_t id : Rows().Order()) {
      // Only the key field is rewritten for each search; the rest of the reused record stays zero.
      cursor.PutField(1, search.data(), false, true, &id);
      if (!cursor.FindKey(false, search.data(), out.data(), 0, false, 0)) ++misses;
      benchmark::DoNotOptimize(out.data());
    }
  }
  Report(State, misses);
}
BENCHMARK(BM_RawCursorFindKey)->Unit(benchmark::kMillisecond);

void BM_SqlitePreparedLookup(benchmark::State& State) {
  sqlite3_stmt* statement = Rows().Statement();
  std::int64_t misses = 0;
  for (auto _ : State) {
    for (const std::int32_t id : Rows().Order()) {
      sqlite3_bind_int(statement, 1, id);
      if (sqlite3_step(statement) != SQLITE_ROW) ++misses;
      // Columns count from 0 here, so 2 is Name. The text must be read before the reset, which
      // invalidates the pointer.
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 2));
      // Without the reset, the next bind would fail with SQLITE_MISUSE and the old key would stay
      // bound.
      sqlite3_reset(statement);
    }
  }
  Report(State, misses);
}
BENCHMARK(BM_SqlitePreparedLookup)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvane
