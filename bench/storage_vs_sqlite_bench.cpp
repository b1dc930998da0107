// The engine's cursors against SQLite (prepared statements) on the same data
// in one process, each side given the same memory, consistency and
// durability (bench/side_by_side.h runs the repetitions and the tables).
//
// Data: 100,000 rows of an integer key and two texts of 20 to 60 bytes with
// one secondary index on the first text; a second table of the same rows
// filled in random key order; a table of 1 MB BLOB values by key.
//
// Steps, in order, every side taking each step before the next:
//   insert_key_order     100,000 rows in ascending key order, one transaction
//   point_lookups        100,000 random keys, reading a text of each row
//   range_secondary      10% of the rows through the secondary index
//   full_scan            every row, summing the keys
//   update_tenth         10% of the rows by key, one transaction
//   delete_tenth         10% of the rows by key, one transaction
//   lookups_strict, range_strict, scan_strict: the three reads again, the
//                        engine in strict change detection
//   small_transactions   1,000 transactions of 10 new rows each (the engine's
//                        rows take the slots delete_tenth freed, the last
//                        freed first, so each lands in a page of its own;
//                        SQLite's new keys go to the end of its tree)
//   insert_random_order  100,000 rows in random key order into a fresh table
//   blob_write           32 values of 1 MB by key, a transaction each
//   blob_read            64 reads of a whole value by key
//
// What each side is given.  Equal run ("Equal"): every table of the engine
// gets data + index + BLOB caches that sum to SQLite's cache_size for the
// connection to that table's database (kEqualMemory; the buffer counts are
// lifted so that memory alone bounds them).  Consistency: the engine's lazy
// change detection against SQLite's reads inside one read transaction per
// step; the engine's strict change detection against SQLite's autocommit
// reads (one read transaction per statement).  Durability: an engine commit
// (forced undo journal, forced table files) against SQLite with
// journal_mode=DELETE and synchronous=FULL, against journal_mode=WAL and
// synchronous=FULL, and against DELETE with synchronous=EXTRA (which also
// forces the folder once the journal is gone; an engine commit instead
// empties its journal with one forced write, as safe against a crash).
// Defaults run ("Defaults"): both sides as shipped: the engine's 32 KiB
// data, 64 KiB index and 32 KiB BLOB caches per table and lazy change
// detection (strict in the strict steps); SQLite's own cache, journal and
// sync settings, reads in autocommit.
//
// Inputs (rows, keys, texts, BLOB values) are made before anything is timed.
// ORVANE_BENCH_REPETITIONS sets the repetitions (default 5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

using bench::TOutcome;

constexpr std::int32_t kRows = 100000;
constexpr std::int32_t kSmallTransactions = 1000;
constexpr std::int32_t kRowsPerSmallTransaction = 10;
constexpr std::int32_t kBlobs = 32;
constexpr std::int32_t kBlobReads = 64;
constexpr std::size_t kBlobBytes = 1 << 20;
// The memory of one table (engine) and of one connection (SQLite) in the
// equal run: room for the whole of each data set on both sides.
constexpr std::int64_t kEqualMemory = 128LL << 20;

constexpr int kId = 1;
constexpr int kA = 2;
constexpr int kB = 3;
constexpr int kBlobData = 2;

enum TStep : std::size_t {
  kInsertKeyOrder,
  kPointLookups,
  kRangeSecondary,
  kFullScan,
  kUpdateTenth,
  kDeleteTenth,
  kLookupsStrict,
  kRangeStrict,
  kScanStrict,
  kSmallTransactionsStep,
  kInsertRandomOrder,
  kBlobWrite,
  kBlobRead,
};

const std::vector<std::string> kStepNames = {
    "insert_key_order", "point_lookups", "range_secondary",   "full_scan",
    "update_tenth",     "delete_tenth",  "lookups_strict",    "range_strict",
    "scan_strict",      "small_transactions", "insert_random_order", "blob_write",
    "blob_read"};

// ---- inputs ---------------------------------------------------------------------------------------

struct TRowData {
  std::int32_t Id;
  std::string A;
  std::string B;
};

struct TInputs {
  // The rows in random key order; A begins with a 7-digit number that is a
  // permutation of the keys, so a 10% range of A is known.
  std::vector<TRowData> Shuffled;
  std::vector<TRowData> KeyOrder;
  std::vector<std::int32_t> LookupKeys;
  std::vector<std::int32_t> UpdateKeys;
  std::vector<std::string> UpdateTexts;
  std::vector<std::int32_t> DeleteKeys;
  std::vector<TRowData> SmallTransactionRows;
  std::vector<std::vector<std::uint8_t>> BlobValues;
  std::vector<std::int32_t> BlobReadKeys;
};

std::vector<std::int32_t> TenthOfKeys(unsigned Seed) {
  std::vector<std::int32_t> ids(kRows);
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(Seed));
  ids.resize(kRows / 10);
  return ids;
}

TRowData MakeRow(std::mt19937& Random, std::int32_t Id, std::int32_t Prefix) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%07d", Prefix);
  std::string a = prefix + bench::RandomLetters(Random, 13 + Random() % 41);
  return {Id, std::move(a), bench::RandomLetters(Random, 20 + Random() % 41)};
}

const TInputs& Inputs() {
  static const TInputs inputs = [] {
    TInputs made;
    std::mt19937 random(2026);
    std::vector<std::int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    std::vector<std::int32_t> prefixes = ids;
    std::shuffle(ids.begin(), ids.end(), random);
    std::shuffle(prefixes.begin(), prefixes.end(), random);
    for (std::int32_t i = 0; i < kRows; ++i) {
      made.Shuffled.push_back(MakeRow(random, ids[static_cast<std::size_t>(i)], prefixes[static_cast<std::size_t>(i)]));
    }
    made.KeyOrder = made.Shuffled;
    std::sort(made.KeyOrder.begin(), made.KeyOrder.end(),
              [](const TRowData& X, const TRowData& Y) { return X.Id < Y.Id; });
    std::mt19937 lookups(11);
    for (std::int32_t i = 0; i < kRows; ++i) made.LookupKeys.push_back(1 + static_cast<std::int32_t>(lookups() % kRows));
    made.UpdateKeys = TenthOfKeys(5);
    for (const std::int32_t id : made.UpdateKeys) {
      made.UpdateTexts.push_back("zmieniony-" + std::to_string(id) + "-abcdefghij");
    }
    made.DeleteKeys = TenthOfKeys(6);
    for (std::int32_t i = 0; i < kSmallTransactions * kRowsPerSmallTransaction; ++i) {
      made.SmallTransactionRows.push_back(MakeRow(random, kRows + 1 + i, kRows + 1 + i));
    }
    for (std::int32_t i = 0; i < kBlobs; ++i) {
      std::vector<std::uint8_t> value(kBlobBytes);
      for (std::uint8_t& byte : value) byte = static_cast<std::uint8_t>(random());
      made.BlobValues.push_back(std::move(value));
    }
    for (std::int32_t i = 0; i < kBlobReads; ++i) made.BlobReadKeys.push_back(1 + static_cast<std::int32_t>(random() % kBlobs));
    return made;
  }();
  return inputs;
}

constexpr const char* kRangeLow = "0010001";
constexpr const char* kRangeHigh = "0020001";

std::int64_t BlobChecksum(const std::uint8_t* Bytes, std::size_t Size) {
  std::int64_t sum = static_cast<std::int64_t>(Size);
  for (std::size_t at = 0; at < Size; at += 4093) sum += Bytes[at];
  return sum + (Size > 0 ? Bytes[Size - 1] : 0);
}

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-vs-sqlite-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

// Step Step on one side's three stores (the engine's tables or SQLite's
// databases, which answer to the same calls).
template <class TStore>
TOutcome RunStep(std::size_t Step, TStore& Rows, TStore& RandomRows, TStore& Blobs) {
  const TInputs& inputs = Inputs();
  switch (Step) {
    case kInsertKeyOrder: return Rows.Insert(inputs.KeyOrder);
    case kPointLookups: return Rows.Lookups(false);
    case kRangeSecondary: return Rows.Range(false);
    case kFullScan: return Rows.Scan(false);
    case kUpdateTenth: return Rows.Update();
    case kDeleteTenth: return Rows.Delete();
    case kLookupsStrict: return Rows.Lookups(true);
    case kRangeStrict: return Rows.Range(true);
    case kScanStrict: return Rows.Scan(true);
    case kSmallTransactionsStep: return Rows.SmallTransactions(inputs.SmallTransactionRows);
    case kInsertRandomOrder: return RandomRows.Insert(inputs.Shuffled);
    case kBlobWrite: return Blobs.WriteBlobs();
    case kBlobRead: return Blobs.ReadBlobs();
    default: std::abort();
  }
}

// ---- the engine -----------------------------------------------------------------------------------

// The cache of each table file kind, in bytes and buffers.
struct TEngineCaches {
  std::int32_t Data, DataCount, Index, IndexCount, Blob, BlobCount;
};

// The process's one engine; its cache settings apply to tables opened after
// they are set.
TDataEngine& Engine() {
  static TDataEngine* engine = [] {
    auto* made = new TDataEngine;
    made->LoadLocales();
    made->Start();
    SetDataEngine(made);
    return made;
  }();
  return *engine;
}

// The engine's settings as shipped, taken before any run changes them.
const TEngineCaches& ShippedCaches() {
  static const TEngineCaches caches = [] {
    const TDataEngine shipped;
    return TEngineCaches{shipped.MaxTableDataBufferSize,  shipped.MaxTableDataBufferCount,
                         shipped.MaxTableIndexBufferSize, shipped.MaxTableIndexBufferCount,
                         shipped.MaxTableBlobBufferSize,  shipped.MaxTableBlobBufferCount};
  }();
  return caches;
}

void SetCaches(const TEngineCaches& Caches) {
  TDataEngine& engine = Engine();
  engine.MaxTableDataBufferSize = Caches.Data;
  engine.MaxTableDataBufferCount = Caches.DataCount;
  engine.MaxTableIndexBufferSize = Caches.Index;
  engine.MaxTableIndexBufferCount = Caches.IndexCount;
  engine.MaxTableBlobBufferSize = Caches.Blob;
  engine.MaxTableBlobBufferCount = Caches.BlobCount;
}

// Memory caches for the equal run: the parts sum to kEqualMemory.  The
// engine's cache settings hold for every table it opens, so every table gets
// the same three caches; each holds the whole of its kind of data.
constexpr std::int32_t kUnbounded = 1 << 24;
TEngineCaches EqualCaches() {
  constexpr std::int64_t data = 40LL << 20;
  constexpr std::int64_t index = 24LL << 20;
  return {static_cast<std::int32_t>(data), kUnbounded, static_cast<std::int32_t>(index), kUnbounded,
          static_cast<std::int32_t>(kEqualMemory - data - index), kUnbounded};
}

std::vector<TFieldDescriptor> LayOut(std::vector<TFieldDescriptor> Fields) {
  std::uint16_t offset = 25;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    Fields[i].FieldNo = static_cast<std::int16_t>(i + 1);
    CalcFieldPhysicalSize(Fields[i]);
    SetFieldPhysicalScale(Fields[i]);
    Fields[i].Offset = offset;
    offset = static_cast<std::uint16_t>(offset + 1 + Fields[i].PhysicalSize);
  }
  return Fields;
}

TFieldDescriptor Column(const char* Name, TDataType Type, std::uint16_t Size = 0) {
  TFieldDescriptor field;
  field.Name = Name;
  field.DataType = Type;
  field.Size = Size;
  return field;
}

// One table in a folder of its own, with its session and one cursor.
class TEngineTable {
 public:
  TEngineTable(const TEngineCaches& Caches, bool Blobs) : Folder_(MakeFolder()) {
    Session_ = std::make_unique<TEngineSession>(&Engine());
    Dir_ = Session_->OpenDirectory("Dane", Folder_, false, false);
    std::vector<TFieldDescriptor> fields =
        Blobs ? LayOut({Column("ID", dtInteger), Column("Data", dtBlob)})
              : LayOut({Column("ID", dtInteger), Column("A", dtString, 64), Column("B", dtString, 64)});
    std::vector<TIndexDescriptor> indexes(1);
    indexes[0].Unique = true;
    indexes[0].FieldCount = 1;
    indexes[0].FieldNumbers[0] = kId;
    indexes[0].KeyLength = static_cast<std::uint16_t>(FieldKeySize(fields[0]) + 1);
    if (!Blobs) {
      TIndexDescriptor byA;
      byA.Name = "ByA";
      byA.FieldCount = 1;
      byA.FieldNumbers[0] = kA;
      byA.KeyLength = static_cast<std::uint16_t>(FieldKeySize(fields[1]) + 1 + 4);
      indexes.push_back(byA);
    }
    {
      TSharedTable table(Dir_);
      table.SetTableName("Wiersze");
      table.CreateFiles(TTableHeaderSettings{}, fields, indexes, nullptr);
      table.Close({});
    }
    SetCaches(Caches);
    Cursor_ = std::make_unique<TEditCursor>(Dir_);
    Cursor_->SetTableName("Wiersze");
    Cursor_->OpenCursor();
    Record_.assign(Cursor_->GetRecordSize(), 0);
    Search_.assign(Cursor_->GetRecordSize(), 0);
  }
  ~TEngineTable() {
    Cursor_.reset();
    Session_.reset();
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Insert(const std::vector<TRowData>& Rows) {
    Dir_->StartTransaction({});
    for (const TRowData& row : Rows) Append(row);
    Dir_->Commit({.EndTransaction = true});
    return {static_cast<std::int64_t>(Rows.size()), 0};
  }

  TOutcome SmallTransactions(const std::vector<TRowData>& Rows) {
    for (std::size_t first = 0; first < Rows.size(); first += kRowsPerSmallTransaction) {
      Dir_->StartTransaction({});
      for (std::size_t i = first; i < first + kRowsPerSmallTransaction; ++i) Append(Rows[i]);
      Dir_->Commit({.EndTransaction = true});
    }
    return {static_cast<std::int64_t>(Rows.size()), 0};
  }

  TOutcome Lookups(bool Strict) {
    TStrictScope strict(*Session_, Strict);
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    TOutcome outcome;
    char text[80];
    for (const std::int32_t id : Inputs().LookupKeys) {
      if (!Find(id)) continue;
      bool isNull = true;
      Cursor_->GetField(kA, Record_.data(), isNull, text);
      ++outcome.Rows;
      outcome.Checksum += static_cast<std::int64_t>(std::strlen(text));
    }
    return outcome;
  }

  TOutcome Range(bool Strict) {
    TStrictScope strict(*Session_, Strict);
    Cursor_->SetCurrentIndex(1);
    std::vector<std::uint8_t> low(Record_.size(), 0);
    std::vector<std::uint8_t> high(Record_.size(), 0);
    Cursor_->PutField(kA, low.data(), false, true, kRangeLow);
    Cursor_->PutField(kA, high.data(), false, true, kRangeHigh);
    Cursor_->SetRange(false, low.data(), 1, high.data(), 1);
    Cursor_->SetToBegin();
    TOutcome outcome;
    char text[80];
    while (Cursor_->GetNextRecord(Record_.data()) == 0) {
      bool isNull = true;
      Cursor_->GetField(kB, Record_.data(), isNull, text);
      ++outcome.Rows;
      outcome.Checksum += static_cast<std::int64_t>(std::strlen(text));
    }
    Cursor_->ResetRange();
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    return outcome;
  }

  TOutcome Scan(bool Strict) {
    TStrictScope strict(*Session_, Strict);
    Cursor_->SetCurrentIndex(kPhysicalOrder);
    Cursor_->Resync();
    Cursor_->SetToBegin();
    TOutcome outcome;
    while (Cursor_->GetNextRecord(Record_.data()) == 0) {
      bool isNull = true;
      std::int32_t id = 0;
      Cursor_->GetField(kId, Record_.data(), isNull, &id);
      ++outcome.Rows;
      outcome.Checksum += id;
    }
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    return outcome;
  }

  TOutcome Update() {
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    Dir_->StartTransaction({});
    TOutcome outcome;
    const TInputs& inputs = Inputs();
    for (std::size_t i = 0; i < inputs.UpdateKeys.size(); ++i) {
      if (!Find(inputs.UpdateKeys[i])) continue;
      Cursor_->StartEdit(Record_.data());
      Cursor_->PutField(kB, Record_.data(), false, true, inputs.UpdateTexts[i].c_str());
      Cursor_->ModifyRecord(Record_.data(), {.Reposition = false});
      ++outcome.Rows;
    }
    Dir_->Commit({.EndTransaction = true});
    return outcome;
  }

  TOutcome Delete() {
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    Dir_->StartTransaction({});
    TOutcome outcome;
    for (const std::int32_t id : Inputs().DeleteKeys) {
      if (!Find(id)) continue;
      Cursor_->DeleteRecord(Record_.data(), false);
      ++outcome.Rows;
    }
    Dir_->Commit({.EndTransaction = true});
    return outcome;
  }

  TOutcome WriteBlobs() {
    const TInputs& inputs = Inputs();
    for (std::int32_t id = 1; id <= kBlobs; ++id) {
      const std::vector<std::uint8_t>& value = inputs.BlobValues[static_cast<std::size_t>(id - 1)];
      Dir_->StartTransaction({});
      std::fill(Record_.begin(), Record_.end(), 0);
      Cursor_->PutField(kId, Record_.data(), false, true, &id);
      Cursor_->OpenBlob(kBlobData, Record_.data(), kBlobModeWrite, false, false);
      Cursor_->PutBlob(kBlobData, Record_.data(), 0, value.data(), static_cast<std::uint32_t>(value.size()), false);
      Cursor_->AppendRecord(Record_.data());
      Dir_->Commit({.EndTransaction = true});
    }
    return {kBlobs, 0};
  }

  TOutcome ReadBlobs() {
    Cursor_->SetCurrentIndex(0);
    Cursor_->Resync();
    std::vector<std::uint8_t> value(kBlobBytes);
    TOutcome outcome;
    for (const std::int32_t id : Inputs().BlobReadKeys) {
      if (!Find(id)) continue;
      const std::uint32_t size = Cursor_->OpenBlob(kBlobData, Record_.data(), kBlobModeRead, false, false);
      value.resize(size);
      Cursor_->GetBlob(kBlobData, Record_.data(), 0, value.data(), size, false);
      Cursor_->FreeBlob(kBlobData, Record_.data(), false);
      ++outcome.Rows;
      outcome.Checksum += BlobChecksum(value.data(), value.size());
    }
    return outcome;
  }

 private:
  // Strict change detection for the scope of one step.
  class TStrictScope {
   public:
    TStrictScope(TEngineSession& Session, bool Strict) : Session_(Session) { Session_.SetStrictChangeDetection(Strict); }
    ~TStrictScope() { Session_.SetStrictChangeDetection(false); }
    TStrictScope(const TStrictScope&) = delete;
    TStrictScope& operator=(const TStrictScope&) = delete;

   private:
    TEngineSession& Session_;
  };

  void Append(const TRowData& Row) {
    std::fill(Record_.begin(), Record_.end(), 0);
    Cursor_->PutField(kId, Record_.data(), false, true, &Row.Id);
    Cursor_->PutField(kA, Record_.data(), false, true, Row.A.c_str());
    Cursor_->PutField(kB, Record_.data(), false, true, Row.B.c_str());
    Cursor_->AppendRecord(Record_.data());
  }

  bool Find(std::int32_t Id) {
    Cursor_->PutField(kId, Search_.data(), false, true, &Id);
    return Cursor_->FindKey(false, Search_.data(), Record_.data(), 0, false, 0);
  }

  std::string Folder_;
  std::unique_ptr<TEngineSession> Session_;
  TDataDirectory* Dir_ = nullptr;
  std::unique_ptr<TEditCursor> Cursor_;
  std::vector<std::uint8_t> Record_;
  std::vector<std::uint8_t> Search_;
};

class TEngineSide : public bench::TSide {
 public:
  explicit TEngineSide(bool Equal)
      : Rows_(Equal ? EqualCaches() : ShippedCaches(), false),
        RandomRows_(Equal ? EqualCaches() : ShippedCaches(), false),
        Blobs_(Equal ? EqualCaches() : ShippedCaches(), true) {}

  TOutcome Run(std::size_t Step) override {
    return RunStep(Step, Rows_, RandomRows_, Blobs_);
  }

 private:
  TEngineTable Rows_;
  TEngineTable RandomRows_;
  TEngineTable Blobs_;
};

// ---- SQLite ---------------------------------------------------------------------------------------

struct TSqliteSettings {
  // Empty: SQLite's own default.
  std::string JournalMode;
  std::string Synchronous;
  std::int64_t CacheKiB = 0;  // 0: SQLite's default
  // Reads of the lazy steps inside one read transaction (else autocommit).
  bool ReadTransactions = false;
};

class TSqliteDb {
 public:
  TSqliteDb(const TSqliteSettings& Settings, bool Blobs) : Folder_(MakeFolder()), Settings_(Settings) {
    if (sqlite3_open((Folder_ + "t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    if (!Settings.JournalMode.empty()) Exec(("PRAGMA journal_mode=" + Settings.JournalMode).c_str());
    if (!Settings.Synchronous.empty()) Exec(("PRAGMA synchronous=" + Settings.Synchronous).c_str());
    if (Settings.CacheKiB > 0) Exec(("PRAGMA cache_size=-" + std::to_string(Settings.CacheKiB)).c_str());
    Exec(Blobs ? "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB)"
               : "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT); CREATE INDEX ia ON t(a);");
  }
  ~TSqliteDb() {
    sqlite3_close(Db_);
    std::filesystem::remove_all(Folder_);
  }

  TOutcome Insert(const std::vector<TRowData>& Rows) {
    sqlite3_stmt* insert = Prepare("INSERT INTO t(id, a, b) VALUES(?, ?, ?)");
    Exec("BEGIN");
    for (const TRowData& row : Rows) Append(insert, row);
    Exec("COMMIT");
    sqlite3_finalize(insert);
    return {static_cast<std::int64_t>(Rows.size()), 0};
  }

  TOutcome SmallTransactions(const std::vector<TRowData>& Rows) {
    sqlite3_stmt* insert = Prepare("INSERT INTO t(id, a, b) VALUES(?, ?, ?)");
    for (std::size_t first = 0; first < Rows.size(); first += kRowsPerSmallTransaction) {
      Exec("BEGIN");
      for (std::size_t i = first; i < first + kRowsPerSmallTransaction; ++i) Append(insert, Rows[i]);
      Exec("COMMIT");
    }
    sqlite3_finalize(insert);
    return {static_cast<std::int64_t>(Rows.size()), 0};
  }

  TOutcome Lookups(bool Strict) {
    TReadScope scope(*this, Strict);
    sqlite3_stmt* select = Prepare("SELECT a, b FROM t WHERE id = ?");
    TOutcome outcome;
    for (const std::int32_t id : Inputs().LookupKeys) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
        ++outcome.Rows;
        outcome.Checksum += sqlite3_column_bytes(select, 0);
      }
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return outcome;
  }

  TOutcome Range(bool Strict) {
    TReadScope scope(*this, Strict);
    sqlite3_stmt* select = Prepare("SELECT a, b FROM t WHERE a >= ? AND a < ?");
    sqlite3_bind_text(select, 1, kRangeLow, -1, SQLITE_STATIC);
    sqlite3_bind_text(select, 2, kRangeHigh, -1, SQLITE_STATIC);
    TOutcome outcome;
    while (sqlite3_step(select) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
      ++outcome.Rows;
      outcome.Checksum += sqlite3_column_bytes(select, 1);
    }
    sqlite3_finalize(select);
    return outcome;
  }

  TOutcome Scan(bool Strict) {
    TReadScope scope(*this, Strict);
    sqlite3_stmt* select = Prepare("SELECT id, a, b FROM t");
    TOutcome outcome;
    while (sqlite3_step(select) == SQLITE_ROW) {
      ++outcome.Rows;
      outcome.Checksum += sqlite3_column_int(select, 0);
    }
    sqlite3_finalize(select);
    return outcome;
  }

  TOutcome Update() {
    sqlite3_stmt* update = Prepare("UPDATE t SET b = ? WHERE id = ?");
    Exec("BEGIN");
    TOutcome outcome;
    const TInputs& inputs = Inputs();
    for (std::size_t i = 0; i < inputs.UpdateKeys.size(); ++i) {
      const std::string& text = inputs.UpdateTexts[i];
      sqlite3_bind_text(update, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_bind_int(update, 2, inputs.UpdateKeys[i]);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      outcome.Rows += sqlite3_changes(Db_);
      sqlite3_reset(update);
    }
    Exec("COMMIT");
    sqlite3_finalize(update);
    return outcome;
  }

  TOutcome Delete() {
    sqlite3_stmt* remove = Prepare("DELETE FROM t WHERE id = ?");
    Exec("BEGIN");
    TOutcome outcome;
    for (const std::int32_t id : Inputs().DeleteKeys) {
      sqlite3_bind_int(remove, 1, id);
      if (sqlite3_step(remove) != SQLITE_DONE) std::abort();
      outcome.Rows += sqlite3_changes(Db_);
      sqlite3_reset(remove);
    }
    Exec("COMMIT");
    sqlite3_finalize(remove);
    return outcome;
  }

  TOutcome WriteBlobs() {
    sqlite3_stmt* insert = Prepare("INSERT INTO t(id, data) VALUES(?, ?)");
    const TInputs& inputs = Inputs();
    for (std::int32_t id = 1; id <= kBlobs; ++id) {
      const std::vector<std::uint8_t>& value = inputs.BlobValues[static_cast<std::size_t>(id - 1)];
      Exec("BEGIN");
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
      Exec("COMMIT");
    }
    sqlite3_finalize(insert);
    return {kBlobs, 0};
  }

  TOutcome ReadBlobs() {
    TReadScope scope(*this, false);
    sqlite3_stmt* select = Prepare("SELECT data FROM t WHERE id = ?");
    std::vector<std::uint8_t> value(kBlobBytes);
    TOutcome outcome;
    for (const std::int32_t id : Inputs().BlobReadKeys) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) == SQLITE_ROW) {
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 0));
        value.resize(size);
        std::memcpy(value.data(), sqlite3_column_blob(select, 0), size);
        ++outcome.Rows;
        outcome.Checksum += BlobChecksum(value.data(), value.size());
      }
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return outcome;
  }

  // A pragma's value as SQLite reports it.
  std::string Pragma(const char* Name) {
    sqlite3_stmt* statement = Prepare((std::string("PRAGMA ") + Name).c_str());
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  // The reads of one step inside one read transaction, unless the step is a
  // strict one or the settings read in autocommit.
  class TReadScope {
   public:
    TReadScope(TSqliteDb& Db, bool Strict) : Db_(Db), Open_(!Strict && Db.Settings_.ReadTransactions) {
      if (Open_) Db_.Exec("BEGIN");
    }
    ~TReadScope() {
      if (Open_) Db_.Exec("COMMIT");
    }
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;

   private:
    TSqliteDb& Db_;
    bool Open_;
  };

  void Append(sqlite3_stmt* Insert, const TRowData& Row) {
    sqlite3_bind_int(Insert, 1, Row.Id);
    sqlite3_bind_text(Insert, 2, Row.A.c_str(), static_cast<int>(Row.A.size()), SQLITE_STATIC);
    sqlite3_bind_text(Insert, 3, Row.B.c_str(), static_cast<int>(Row.B.size()), SQLITE_STATIC);
    if (sqlite3_step(Insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(Insert);
  }

  void Exec(const char* Sql) {
    if (sqlite3_exec(Db_, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "SQLite: %s: %s\n", Sql, sqlite3_errmsg(Db_));
      std::abort();
    }
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db_, Sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
  }

  std::string Folder_;
  TSqliteSettings Settings_;
  sqlite3* Db_ = nullptr;
};

class TSqliteSide : public bench::TSide {
 public:
  explicit TSqliteSide(const TSqliteSettings& Settings)
      : Rows_(Settings, false), RandomRows_(Settings, false), Blobs_(Settings, true) {}

  TOutcome Run(std::size_t Step) override {
    return RunStep(Step, Rows_, RandomRows_, Blobs_);
  }

 private:
  TSqliteDb Rows_;
  TSqliteDb RandomRows_;
  TSqliteDb Blobs_;
};

// ---- the two runs ---------------------------------------------------------------------------------

int Repetitions() { return bench::RepetitionsFromEnvironment(5); }

std::string Mebibytes(std::int64_t Bytes) { return std::to_string(Bytes >> 20) + " MiB"; }

// What SQLite reports for Settings, for the record.
std::string SqliteReport(const TSqliteSettings& Settings) {
  TSqliteDb probe(Settings, false);
  return "journal_mode=" + probe.Pragma("journal_mode") + " synchronous=" + probe.Pragma("synchronous") +
         " cache_size=" + probe.Pragma("cache_size") + " page_size=" + probe.Pragma("page_size") +
         (Settings.ReadTransactions ? ", lazy-step reads in one read transaction" : ", reads in autocommit");
}

std::string ChecksNote() {
  return kEngineChecks ? "ENGINE CHECKS ON: these figures are not the engine's (build bench/ without them)"
                       : "engine checks off";
}

bench::TComparison EqualRun() {
  Inputs();  // made before anything is timed
  TSqliteSettings delete_{.JournalMode = "DELETE", .Synchronous = "FULL",
                          .CacheKiB = kEqualMemory >> 10, .ReadTransactions = true};
  TSqliteSettings wal{.JournalMode = "WAL", .Synchronous = "FULL", .CacheKiB = kEqualMemory >> 10,
                      .ReadTransactions = true};
  // EXTRA also forces the folder after the journal is deleted: the safe form
  // of deleting a journal, which an engine commit replaces by emptying it.
  TSqliteSettings extra = delete_;
  extra.Synchronous = "EXTRA";
  bench::TComparison spec;
  spec.Title = "Equal memory, consistency and durability";
  spec.SideNames = {"engine", "sqlite_delete", "sqlite_wal", "sqlite_extra"};
  spec.StepNames = kStepNames;
  spec.Repetitions = Repetitions();
  spec.MakeSide = [delete_, wal, extra](std::size_t Side) -> std::unique_ptr<bench::TSide> {
    if (Side == 0) return std::make_unique<TEngineSide>(true);
    return std::make_unique<TSqliteSide>(Side == 1 ? delete_ : Side == 2 ? wal : extra);
  };
  spec.Given = {
      "engine: per table data + index + BLOB caches = " + Mebibytes(EqualCaches().Data) + " + " +
          Mebibytes(EqualCaches().Index) + " + " + Mebibytes(EqualCaches().Blob) + " = " +
          Mebibytes(kEqualMemory) + ", lazy change detection (strict in *_strict), commits journaled and forced; " +
          ChecksNote(),
      "sqlite_delete: " + SqliteReport(delete_),
      "sqlite_wal: " + SqliteReport(wal),
      "sqlite_extra: " + SqliteReport(extra)};
  return spec;
}

bench::TComparison DefaultsRun() {
  Inputs();  // made before anything is timed
  const TSqliteSettings shipped;
  bench::TComparison spec;
  spec.Title = "Shipped defaults";
  spec.SideNames = {"engine", "sqlite"};
  spec.StepNames = kStepNames;
  spec.Repetitions = Repetitions();
  spec.MakeSide = [shipped](std::size_t Side) -> std::unique_ptr<bench::TSide> {
    if (Side == 0) return std::make_unique<TEngineSide>(false);
    return std::make_unique<TSqliteSide>(shipped);
  };
  const TEngineCaches& caches = ShippedCaches();
  spec.Given = {"engine: per table " + std::to_string(caches.Data >> 10) + " KiB data, " +
                    std::to_string(caches.Index >> 10) + " KiB index, " + std::to_string(caches.Blob >> 10) +
                    " KiB BLOB caches, lazy change detection (strict in *_strict), commits journaled and forced; " +
                    ChecksNote(),
                "sqlite: " + SqliteReport(shipped)};
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("Equal", kStepNames, EqualRun);
  bench::RegisterSteps("Defaults", kStepNames, DefaultsRun);
  return true;
}();

}  // namespace
}  // namespace orvane
