// The read marks a SELECT run holds on its source tables while it sets up:
// dropping the last run's filters, catching up with other writers and
// building the new filters see the tables in one state, under one mark and
// one change check per table instead of one for each step.
//
// Contract:
// - The constructor looks at each shared source table once (a table opened
//   exclusively or read-only is not looked at).  A table that holds no mark
//   and whose data file still carries the change counter held in memory (read
//   through the file's shared mapping, no system call) is read from the
//   cache as it stands: no mark is taken, and a read that misses the cache
//   takes the mark and checks for changes itself.  Any other table without a
//   mark gets the read mark (playing back a journal a dead committer left)
//   and one change check.  Every cursor on a changed table is brought up to
//   date, as TTableCursor::Refresh does.  A mark the table held already (an
//   enclosing statement's, a transaction's) stays as it is, unchecked.
// - Release, or the destructor, gives back the marks it took; the row loop
//   that follows takes marks row by row as before, so no other process's
//   writer waits on a long run.
#pragma once

#include <memory>
#include <vector>

namespace orvane {

class TSharedTable;
class TSourceTable;

class TStatementReadMarks {
 public:
  explicit TStatementReadMarks(const std::vector<std::unique_ptr<TSourceTable>>& Sources);
  ~TStatementReadMarks();
  TStatementReadMarks(const TStatementReadMarks&) = delete;
  TStatementReadMarks& operator=(const TStatementReadMarks&) = delete;

  void Release();

 private:
  std::vector<TSharedTable*> Taken_;
};

}  // namespace orvane
