// TEXTSEARCH through the full-text index against SQLite's FTS5 MATCH, in one
// process, on the same 100,000 memo texts of 20 to 200 words (drawn with a
// skewed frequency from 5,000 words):
//   TwoWords: "TEXTSEARCH('<w1> <w2>' IN Body)" activated as a filter and its
//     view counted, against SELECT count(*) ... WHERE notes MATCH '<w1> <w2>';
//   Prefix:   "TEXTSEARCH('<p>*' IN Body)" against MATCH '<p>*'.
// The engine's table has a text index over Body; SQLite an FTS5 table with
// its default tokenizer and no prefix index.  Both hold their files in memory
// (a 1 GB cache each, warmed before timing), use them alone (the engine's
// table opened exclusively, SQLite in exclusive locking mode, synchronous
// off) and read committed data; SQLite prepares its statement each time as
// the filter parses its text.  The runs follow side_by_side.h: the order of
// the sides rotates, both must count the same records, and the table gives
// each side's minimum and median and engine / FTS5 of both.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/table_layout.h"
#include "bench/bench_engine.h"
#include "bench/sqlite_side.h"
#include "bench/side_by_side.h"

namespace orvane {
namespace {

constexpr std::int32_t kRows = 100000;
constexpr int kVocabulary = 5000;
constexpr int kId = 1;
constexpr int kBody = 2;

// Word i: "w" and i in base 26 (letters only, so both sides cut them alike).
std::string Word(int I) {
  std::string word = "w";
  do {
    word += static_cast<char>('a' + I % 26);
    I /= 26;
  } while (I > 0);
  return word;
}

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::string> made;
    made.reserve(kRows);
    for (std::int32_t i = 0; i < kRows; ++i) {
      const int words = 20 + static_cast<int>(random() % 181);
      std::string text;
      for (int w = 0; w < words; ++w) {
        // Skewed: low numbers are frequent, as words of a language are.
        const int index = static_cast<int>(std::exp(unit(random) * std::log(kVocabulary))) - 1;
        if (w > 0) text += ' ';
        text += Word(std::clamp(index, 0, kVocabulary - 1));
      }
      made.push_back(std::move(text));
    }
    return made;
  }();
  return texts;
}

class TEngineSide {
 public:
  TEngineSide() {
    TDataDirectory* directory = Bench_.Directory();
    using testing::Field;
    const std::vector<TFieldDescriptor> fields =
        testing::LayOut({Field("ID", dtInteger), Field("Body", dtBlob, 0, stMemo)});
    const TIndexDescriptor primary = testing::MakeIndex(fields, "", {{kId}}, true);
    TIndexDescriptor text = TextIndexDefinition();
    text.FieldCount = 1;
    text.FieldNumbers[0] = kBody;
    {
      TTableHeaderSettings settings;
      settings.IndexPageSize = 4096;
      settings.BlobBlockSize = 2048;
      TSharedTable table(directory);
      table.SetTableName("Notatki");
      table.CreateFiles(settings, fields, {primary}, &text);
      table.Close({});
    }
    Cursor_ = std::make_unique<TFilteredCursor>(directory);
    Cursor_->SetTableName("Notatki");
    Cursor_->Exclusive = true;
    Cursor_->OpenCursor();
    std::vector<std::uint8_t> record(Cursor_->GetRecordSize(), 0);
    directory->StartTransaction({});
    std::int32_t id = 0;
    for (const std::string& body : Texts()) {
      ++id;
      std::fill(record.begin(), record.end(), 0);
      Cursor_->PutField(kId, record.data(), false, true, &id);
      Cursor_->OpenBlob(kBody, record.data(), kBlobModeWrite, false, false);
      Cursor_->PutBlob(kBody, record.data(), 0, body.data(), static_cast<std::uint32_t>(body.size()),
                       false);
      Cursor_->AppendRecord(record.data());
    }
    directory->Commit({.EndTransaction = true});
    Cursor_->SetCurrentIndex(kPhysicalOrder);
    Cursor_->Resync();
  }
  ~TEngineSide() { Cursor_.reset(); }

  std::int64_t Count(const std::string& Text, double& Seconds) {
    const auto start = std::chrono::steady_clock::now();
    TFilter* filter = Cursor_->AddFilter(Text, {});
    Cursor_->ActivateFilter(filter);
    const std::int64_t count = Cursor_->GetRecordCount();
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Cursor_->DropFilter(filter);
    return count;
  }

 private:
  bench::TBenchEngine Bench_;
  std::unique_ptr<TFilteredCursor> Cursor_;
};

class TSqliteSide {
 public:
  TSqliteSide() : Folder_(bench::MakeTempFolder("orvane-sqlite-bench")) {
    Db_ = bench::OpenBenchSqlite(Folder_);
    Exec("CREATE VIRTUAL TABLE notes USING fts5(body)");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(Db_, "INSERT INTO notes(rowid, body) VALUES(?, ?)", -1, &insert,
                           nullptr) != SQLITE_OK) {
      std::abort();
    }
    Exec("BEGIN");
    std::int32_t id = 0;
    for (const std::string& body : Texts()) {
      sqlite3_bind_int(insert, 1, ++id);
      sqlite3_bind_text(insert, 2, body.c_str(), static_cast<int>(body.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }
  ~TSqliteSide() {
    sqlite3_close(Db_);
    std::filesystem::remove_all(Folder_);
  }

  std::int64_t Count(const std::string& Match, double& Seconds) {
    return bench::SqliteCount(Db_, "SELECT count(*) FROM notes WHERE notes MATCH '" + Match + "'", Seconds);
  }

 private:
  void Exec(const char* Sql) { bench::SqliteExec(Db_, Sql); }

  std::string Folder_;
  sqlite3* Db_ = nullptr;
};

// The sides are built once (100,000 texts take a while); each repetition
// gets a view of them.
TEngineSide& EngineTable() {
  static TEngineSide side;
  return side;
}
TSqliteSide& SqliteTable() {
  static TSqliteSide side;
  return side;
}

// Two words of middling frequency, and a prefix that covers several words.
const std::vector<std::string> kSearches = {Word(40) + " " + Word(300), "wbb*"};
const std::vector<std::string> kStepNames = {"TwoWords", "Prefix"};

class TEngineView : public bench::TSide {
 public:
  bench::TOutcome Run(std::size_t Step) override {
    double seconds = 0;
    return {EngineTable().Count("TEXTSEARCH('" + kSearches[Step] + "' IN Body)", seconds), 0};
  }
};

class TSqliteView : public bench::TSide {
 public:
  bench::TOutcome Run(std::size_t Step) override {
    double seconds = 0;
    return {SqliteTable().Count(kSearches[Step], seconds), 0};
  }
};

bench::TComparison Searches() {
  // Built and warmed before any timing.
  for (const std::string& search : kSearches) {
    double seconds = 0;
    EngineTable().Count("TEXTSEARCH('" + search + "' IN Body)", seconds);
    SqliteTable().Count(search, seconds);
  }
  bench::TComparison spec;
  spec.Title = "TEXTSEARCH through the text index against FTS5 MATCH, 100,000 memo rows";
  spec.SideNames = {"engine", "fts5"};
  spec.StepNames = kStepNames;
  spec.Repetitions = bench::RepetitionsFromEnvironment(21);
  spec.MakeSide = [](std::size_t Side) -> std::unique_ptr<bench::TSide> {
    if (Side == 0) return std::make_unique<TEngineView>();
    return std::make_unique<TSqliteView>();
  };
  spec.Given = {"engine: 1 GiB data, index and BLOB caches, table opened exclusively, filter "
                "activated and its view counted",
                "fts5: 1 GiB page cache, exclusive locking, synchronous off, default tokenizer, "
                "no prefix index, SELECT count(*) ... MATCH prepared each time"};
  return spec;
}

const bool kRegistered = [] {
  bench::RegisterSteps("TextSearch", kStepNames, Searches);
  return true;
}();

}  // namespace
}  // namespace orvane
