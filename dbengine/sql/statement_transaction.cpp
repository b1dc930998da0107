#include "dbengine/sql/statement_transaction.h"

#include <algorithm>
#include <limits>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/quietly.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

std::uint32_t ComputedCommitInterval(const TDataEngine& Engine, std::uint32_t RecordSize) {
  const std::int64_t bytes = std::max<std::int64_t>(0, Engine.MaxTableDataBufferSize);
  const std::int64_t byBytes = RecordSize > 0 ? bytes * 2 / RecordSize : bytes * 2;
  const std::int64_t interval = std::min<std::int64_t>(byBytes, std::max<std::int32_t>(0, Engine.MaxTableDataBufferCount));
  // A record larger than twice the buffer still commits one row at a time.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(interval, 1, INT32_MAX));
}

TStatementTransaction::TStatementTransaction(TDataDirectory& Directory, TFilteredCursor& Target,
                                             const TStatementTransactionSettings& Settings)
    : Directory_(Directory), Target_(Target), Settings_(Settings) {}

TStatementTransaction::~TStatementTransaction() { Abandon(); }

void TStatementTransaction::Begin(const std::string& TableName) {
  Own_ = !Directory_.InTransaction;
  if (Settings_.CommitIntervalGiven) {
    Interval_ = std::max<std::uint32_t>(1, Settings_.CommitInterval);
  } else {
    Interval_ = ComputedCommitInterval(Directory_.Engine(), Target_.GetRecordSize());
  }
  if (!Own_) return;
  Directory_.StartTransaction({TableName});
  Active_ = Directory_.InTransaction;
}

void TStatementTransaction::RowChanged() {
  const bool commits = CommitsAtNextRow();
  ++Counted_;
  if (commits) CommitBatch();
}

void TStatementTransaction::RowsChanged(std::uint32_t Count) {
  ORVANE_CHECK(Count < RowsToNextCommit(), "rows counted at once commit no batch");
  Counted_ += Count;
}

bool TStatementTransaction::CommitsAtNextRow() const {
  return RowsToNextCommit() == 1;
}

std::uint32_t TStatementTransaction::RowsToNextCommit() const {
  if (!Own_ && !Settings_.CommitIntervalGiven) return std::numeric_limits<std::uint32_t>::max();
  return Interval_ - Counted_ % Interval_;
}

void TStatementTransaction::CommitBatch() {
  if (!Directory_.InTransaction) return;
  Directory_.Commit({.ForceFlush = Settings_.Flush, .EndTransaction = false});
  Target_.SaveChangeCounters();
  Committed_ = Counted_;
}

void TStatementTransaction::Finish(bool Cancelled) {
  if (!Active_) return;
  if (Cancelled) {
    Active_ = false;
    RolledBack_ = true;
    Directory_.Rollback();
    return;
  }
  // The transaction is over only once the commit returned: a commit that
  // failed before it wrote (a lock refused, the journal not written) leaves
  // the folder's transaction running, and the rows of this statement must
  // not stay in it for later statements to commit or lose.
  try {
    Directory_.Commit({.ForceFlush = Settings_.Flush, .EndTransaction = true});
  } catch (...) {
    Abandon();
    throw;
  }
  Active_ = false;
  Committed_ = Counted_;
}

void TStatementTransaction::Abandon() noexcept {
  if (!Active_) return;
  Active_ = false;
  RolledBack_ = true;
  Quietly([&] { Directory_.Rollback(); });
}

std::uint32_t TStatementTransaction::Kept() const {
  if (Own_ && (RolledBack_ || Active_)) return Committed_;
  return Counted_;
}

}  // namespace orvane
