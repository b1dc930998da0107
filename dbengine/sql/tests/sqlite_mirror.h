// A random database (random_database.h) copied into an in-memory SQLite
// database, and the rows SQLite gives for a statement, in the canonical form
// that the differential test compares with the engine's rows.
//
// Canonical form: one text per row, its values separated by " | ": NULL,
// numbers as %.17g of their double value (so an integer and a float of equal
// value look alike) and texts in single quotes.  Rows are sorted, so two
// results compare as multisets.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbengine/sql/tests/random_database.h"

namespace orvane::select_tests {

inline std::string CanonicalNumber(double Value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.17g", Value == 0 ? 0.0 : Value);
  return buffer;
}

inline std::string CanonicalText(const std::string& Text) { return "'" + Text + "'"; }

inline void AppendCanonical(std::string& Row, const std::string& Value) {
  if (!Row.empty()) Row += " | ";
  Row += Value;
}

class TSqliteMirror {
 public:
  explicit TSqliteMirror(const TDatabaseModel& Database) {
    if (sqlite3_open(":memory:", &Db_) != SQLITE_OK) {
      Error_ = "sqlite3_open failed";
      return;
    }
    Exec("PRAGMA case_sensitive_like=ON");
    Exec("BEGIN");
    Exec(ScriptOf(Database));
    Exec("COMMIT");
  }
  ~TSqliteMirror() { sqlite3_close(Db_); }
  TSqliteMirror(const TSqliteMirror&) = delete;
  TSqliteMirror& operator=(const TSqliteMirror&) = delete;

  // Empty while every statement so far ran.
  const std::string& Error() const { return Error_; }

  // The sorted canonical rows of Sql; false with Error set when SQLite
  // refuses it.  Stops after MaxRows rows (the result then holds MaxRows + 1).
  bool Rows(const std::string& Sql, std::vector<std::string>& Result, std::size_t MaxRows = SIZE_MAX) {
    Result.clear();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db_, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      Error_ = sqlite3_errmsg(Db_);
      return false;
    }
    const int columns = sqlite3_column_count(statement);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW && Result.size() <= MaxRows) {
      std::string row;
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL:
            AppendCanonical(row, "NULL");
            break;
          case SQLITE_INTEGER:
            AppendCanonical(row, CanonicalNumber(static_cast<double>(sqlite3_column_int64(statement, c))));
            break;
          case SQLITE_FLOAT:
            AppendCanonical(row, CanonicalNumber(sqlite3_column_double(statement, c)));
            break;
          default:
            AppendCanonical(row, CanonicalText(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
            break;
        }
      }
      Result.push_back(std::move(row));
    }
    const bool done = code == SQLITE_DONE || code == SQLITE_ROW;
    if (!done) Error_ = sqlite3_errmsg(Db_);
    sqlite3_finalize(statement);
    std::sort(Result.begin(), Result.end());
    return done;
  }

  // Runs a statement that changes data; the rows it changed, -1 with Error
  // set when SQLite refuses it.
  int Change(const std::string& Sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(Db_, Sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) Error_ = message != nullptr ? message : "sqlite3_exec failed";
    sqlite3_free(message);
    return code == SQLITE_OK ? sqlite3_changes(Db_) : -1;
  }

 private:
  void Exec(const std::string& Sql) {
    char* message = nullptr;
    if (sqlite3_exec(Db_, Sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK && Error_.empty()) {
      Error_ = message != nullptr ? message : "sqlite3_exec failed";
    }
    sqlite3_free(message);
  }

  sqlite3* Db_ = nullptr;
  std::string Error_;
};

}  // namespace orvane::select_tests
