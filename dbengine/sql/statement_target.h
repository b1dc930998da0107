// The table a definition or maintenance statement works on, resolved from
// the statement's table name: a plain name lies in the statement's own
// folder; "database\table" or a path names another folder, which is opened
// for the statement and released with the target.
//
// Contract:
// - The cursor starts closed with no options; the statement sets them and
//   opens it.  The destructor closes the cursor quietly and releases a
//   folder opened for it, also when the statement failed; Close reports
//   what closing raises.
// - Exists asks the folder whether the table's files are there (or the
//   table is open), without opening it.
#pragma once

#include <memory>
#include <string>

#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

class TDataDirectory;
class TDataQuery;

class TStatementTarget {
 public:
  explicit TStatementTarget(TDataQuery& Query);
  ~TStatementTarget();
  TStatementTarget(const TStatementTarget&) = delete;
  TStatementTarget& operator=(const TStatementTarget&) = delete;

  TFilteredCursor& Cursor() { return *Cursor_; }
  TDataDirectory& Directory() { return *Directory_; }
  const std::string& TableName() const { return TableName_; }
  bool Exists() const;
  // Opens the cursor with or without exclusive use (closing it first).
  void Open(bool Exclusive);
  void Close();

 private:
  TDataQuery& Query_;
  TDataDirectory* Directory_ = nullptr;
  TDataDirectory* OpenedDirectory_ = nullptr;  // released with the target
  std::string TableName_;
  std::unique_ptr<TFilteredCursor> Cursor_;
};

}  // namespace orvane
