// TWriteJournal: makes one record operation's writes to a table's files all
// or nothing.
//
// Contract:
// - Begin (before the operation's first change) notes each open table file's
//   size; Commit writes the table's changed units and headers, having first
//   kept the on-disk bytes of every unit about to be written and of each
//   file's header area.
// - KeepUnit, between Begin and Commit, keeps a unit's on-disk bytes before
//   the operation changes it: for units the cache may write out early (a
//   value longer than the BLOB cache holds), whose pre-operation bytes Commit
//   can no longer read.  A unit is kept once; the first copy wins.
// - Abandon (the operation failed, before or during Commit): the kept bytes
//   are written back, each file is cut to the size noted by Begin, and the
//   caches are dropped with the headers and index descriptors read again, so
//   that disk and memory hold the table as it was before the operation.
//   Restoring is best effort: its own failures are swallowed, since the
//   operation's error is what the caller must see.
// - Only for a table outside a transaction (a transaction has its own undo)
//   and used by one thread under the table's write mark.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "dbengine/tables/table_headers.h"

namespace orvane {

class TBufferedFile;
class TSharedTable;

class TWriteJournal {
 public:
  explicit TWriteJournal(TSharedTable& Table) : Table_(Table) {}

  void Begin();
  void KeepUnit(TBufferedFile& File, std::int32_t Number);
  // Changed names the headers to write.
  void Commit(const TTableHeaders& Changed);
  void Abandon();

 private:
  struct TSavedRange {
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
  };
  struct TFileState {
    TBufferedFile* File = nullptr;
    std::int64_t Size = 0;
    std::vector<TSavedRange> Ranges;
    std::set<std::int32_t> KeptUnits;
  };
  void KeepUnitOf(TFileState& State, std::int32_t Number);

  std::vector<TBufferedFile*> OpenFiles();
  void Keep(TFileState& State, std::int64_t Offset, std::int64_t Length);

  TSharedTable& Table_;
  std::vector<TFileState> Files_;
};

}  // namespace orvane
