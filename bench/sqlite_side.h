// What the benchmarks against SQLite share on SQLite's side: a database file
// in a folder, held exclusively with a 1 GiB page cache and synchronous
// writes off, statements that must succeed, a timed count(*) query
// prepared each time, and a database made by a script under given pragmas.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dbengine/testing/scratch_folder.h"

namespace orvane::bench {

inline void SqliteExec(sqlite3* Db, const char* Sql) {
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

inline sqlite3* OpenBenchSqlite(const std::string& Folder) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Folder + "t.db").c_str(), &db) != SQLITE_OK) std::abort();
  SqliteExec(db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=-1048576; PRAGMA synchronous=OFF;");
  return db;
}

// Runs a query whose first column is a count; Seconds takes its time.
inline std::int64_t SqliteCount(sqlite3* Db, const std::string& Sql, double& Seconds) {
  const auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &select, nullptr) != SQLITE_OK) std::abort();
  std::int64_t count = -1;
  if (sqlite3_step(select) == SQLITE_ROW) count = sqlite3_column_int64(select, 0);
  sqlite3_finalize(select);
  Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return count;
}

// A database file in a scratch folder of its own, set up by Pragmas and
// filled by Script in one transaction; closed and removed with the object.
class TSqliteScriptDatabase {
 public:
  TSqliteScriptDatabase(const std::string& Pragmas, const std::string& Script) {
    if (sqlite3_open(Folder_.File("t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    SqliteExec(Db_, Pragmas.c_str());
    SqliteExec(Db_, "BEGIN");
    SqliteExec(Db_, Script.c_str());
    SqliteExec(Db_, "COMMIT");
  }
  ~TSqliteScriptDatabase() { sqlite3_close(Db_); }
  TSqliteScriptDatabase(const TSqliteScriptDatabase&) = delete;
  TSqliteScriptDatabase& operator=(const TSqliteScriptDatabase&) = delete;

  sqlite3* Db() const { return Db_; }

 private:
  testing::TTempFolder Folder_;
  sqlite3* Db_ = nullptr;
};

}  // namespace orvane::bench
