// Commit failures a test causes in its own process, for as long as a
// TCommitFault lives: another session holding its read lock on a table (a
// commit's write lock on it is refused), a failed write of the folder's
// journal or of the table's files (the file layer's fault hook), a failed
// force (the force hook).  The engine's lock retries should be few, so that
// a refused lock fails at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/forced_together.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane::select_tests {

enum class TCommitFaultKind { LockHeld, JournalWrite, TableWrite, Force };

inline constexpr TCommitFaultKind kCommitFaultKinds[] = {TCommitFaultKind::LockHeld, TCommitFaultKind::JournalWrite,
                                                         TCommitFaultKind::TableWrite, TCommitFaultKind::Force};

inline const char* NameOf(TCommitFaultKind Kind) {
  switch (Kind) {
    case TCommitFaultKind::LockHeld: return "a lock another session holds";
    case TCommitFaultKind::JournalWrite: return "a failed write of the journal";
    case TCommitFaultKind::TableWrite: return "a failed write of a table file";
    case TCommitFaultKind::Force: return "a failed force";
  }
  return "?";
}

// The start of the engine message of the commit's failure.
inline std::string_view MessageOf(TCommitFaultKind Kind) {
  if (Kind == TCommitFaultKind::LockHeld) return "Cannot write lock the table";
  return "Error writing to the table or backup file";
}

class TCommitFault {
 public:
  // Other: a folder of another session on the same folder, for LockHeld.
  TCommitFault(TCommitFaultKind Kind, TDataDirectory* Other, const std::string& Table) {
    const std::string base = "/" + Table + ".";
    switch (Kind) {
      case TCommitFaultKind::LockHeld:
        Holder_ = std::make_unique<TFilteredCursor>(Other);
        Holder_->SetTableName(Table);
        Holder_->OpenCursor();
        Holder_->ReadLockTable();
        break;
      case TCommitFaultKind::JournalWrite:
        SetFileFaultHookForTests([](TFileOperation Operation, std::string_view Name) {
          return Operation != TFileOperation::Write || !Name.ends_with("/orvane.jnl");
        });
        break;
      case TCommitFaultKind::TableWrite:
        SetFileFaultHookForTests([base](TFileOperation Operation, std::string_view Name) {
          return Operation != TFileOperation::Write || Name.find(base) == std::string_view::npos;
        });
        break;
      case TCommitFaultKind::Force:
        SetForceHookForTests([](const std::string&) { return false; });
        break;
    }
  }
  ~TCommitFault() {
    SetFileFaultHookForTests(nullptr);
    SetForceHookForTests(nullptr);
    if (Holder_ != nullptr) {
      Holder_->ReadUnlockTable();
      Holder_->CloseCursor(false);
    }
  }
  TCommitFault(const TCommitFault&) = delete;
  TCommitFault& operator=(const TCommitFault&) = delete;

 private:
  std::unique_ptr<TFilteredCursor> Holder_;
};

}  // namespace orvane::select_tests
