// TStatementTransaction: the transaction an INSERT ... SELECT, UPDATE or
// DELETE runs in, committing its rows in batches.
//
// Contract:
// - Begin: when the folder has no active transaction, one is started on the
//   target table alone (own transaction); otherwise the caller's is used.
//   The interval is the statement's COMMIT INTERVAL when written, else
//   MaxTableDataBufferSize * 2 / the record size, at most
//   MaxTableDataBufferCount; never below 1.
// - RowChanged counts one row; every interval rows the work so far is
//   committed with the transaction kept open (own transaction, or the
//   caller's when COMMIT INTERVAL was written) and the target cursor's
//   change counters saved.  RowsChanged(Count) counts Count rows none of
//   which commits: Count is below RowsToNextCommit().
// - Finish ends an own transaction: commit when the statement completed,
//   rollback when it was cancelled.  A commit that fails rolls the
//   transaction back before its error goes on: the folder is never left in
//   the statement's transaction.  Abandon rolls an own transaction back
//   after a failure and never throws.
// - Kept() is what stays changed, and what RowsAffected shows: the rows an
//   own transaction committed so far (all of them once it finished), every
//   counted row in the caller's transaction (kept until its COMMIT or
//   ROLLBACK).
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

class TDataDirectory;
class TDataEngine;
class TFilteredCursor;

struct TStatementTransactionSettings {
  std::uint32_t CommitInterval = 0;
  bool CommitIntervalGiven = false;
  bool Flush = false;
};

// The rows per batch for a target record of RecordSize bytes.
std::uint32_t ComputedCommitInterval(const TDataEngine& Engine, std::uint32_t RecordSize);

class TStatementTransaction {
 public:
  TStatementTransaction(TDataDirectory& Directory, TFilteredCursor& Target,
                        const TStatementTransactionSettings& Settings);
  ~TStatementTransaction();
  TStatementTransaction(const TStatementTransaction&) = delete;
  TStatementTransaction& operator=(const TStatementTransaction&) = delete;

  void Begin(const std::string& TableName);
  void RowChanged();
  void RowsChanged(std::uint32_t Count);
  // The next RowChanged commits a batch.
  bool CommitsAtNextRow() const;
  // The rows RowChanged counts up to and with the one that commits the next
  // batch; the largest count when no row commits.
  std::uint32_t RowsToNextCommit() const;
  void Finish(bool Cancelled);
  void Abandon() noexcept;

  bool Own() const { return Own_; }
  std::uint32_t Interval() const { return Interval_; }
  std::uint32_t Counted() const { return Counted_; }
  std::uint32_t Kept() const;

 private:
  void CommitBatch();

  TDataDirectory& Directory_;
  TFilteredCursor& Target_;
  TStatementTransactionSettings Settings_;
  bool Own_ = false;
  bool Active_ = false;
  bool RolledBack_ = false;
  std::uint32_t Interval_ = 1;
  std::uint32_t Counted_ = 0;
  std::uint32_t Committed_ = 0;
};

}  // namespace orvane
