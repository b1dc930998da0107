// Scanning: the filter parts no index answers, tested record by record
// (contract in filtered_cursor.h).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

// How often a record read starts again after the cache was dropped before
// the data file counts as damaged.
constexpr int kReadRetries = 16;

// A scan that has held the table this long gives it up for a moment at the
// next chunk: long enough that a writer elsewhere, which tries the table
// every TableWriteLockWaitTime milliseconds, gets in.
constexpr auto kHoldBeforeGap = std::chrono::milliseconds(50);

}  // namespace

bool TFilteredCursor::FilterAcceptsRecord(std::span<TExpToken* const> Expressions, TFilter* Callback,
                                          const std::uint8_t* Buffer, std::int32_t RecNo) {
  try {
    if (Callback != nullptr) return Callback->Accepts(Buffer, RecNo);
    for (TExpToken* expression : Expressions) {
      EvaluateExpression(expression, Buffer, this, &TTableCursor::ReadColumnForExpression,
                         GetLocaleID());
      if (expression->IsNull || !StoredValueIsTrue(*expression)) return false;
    }
    return true;
  } catch (const EORVANEEngineError& error) {
    // The record went or changed under the test: it is not in the view.
    if (error.ErrorCode() == ORVANE_KEYORRECDELETED) return false;
    throw;
  }
}

void TFilteredCursor::ScanFilter(TRecordsBitmap& Bits, std::span<TExpToken* const> Expressions,
                                 TFilter* Callback) {
  const std::int64_t candidates = Bits.Count();
  if (candidates == 0) return;
  const std::int64_t perLock = GetDirectory()->Engine().TableMaxReadLockCount;
  const std::int64_t chunk = std::max<std::int64_t>(1, candidates / std::max<std::int64_t>(perLock, 1));
  // A test that may read the table again (a BLOB, the text index, a
  // callback) can drop the caches, the pinned record with them: it gets a
  // copy of the record.  Computed fields get the cursor's own buffer.  Any
  // other record is tested where the cache holds it.
  const bool copy = Callback != nullptr || GetBlobFieldCount() > 0 ||
                    std::any_of(Expressions.begin(), Expressions.end(), ContainsTextSearch) ||
                    HasComputedFields() ||
                    GetRecordSize() != GetTable()->GetDataFile()->GetRecordSize();
  std::vector<std::uint8_t> buffer(copy ? GetRecordSize() : 0);
  const bool shared = !Exclusive && !ReadOnlyFile();
  const auto gap = std::chrono::milliseconds(2 * GetDirectory()->Engine().TableWriteLockWaitTime + 1);
  auto heldSince = std::chrono::steady_clock::now();
  std::int64_t inChunk = 0;
  std::int32_t slot = 0;
  ScanBits_ = &Bits;
  try {
    while (Bits.FindNext(slot)) {
      ScanSlot_ = slot;
      TRecord* record = nullptr;
      int attempts = 0;
      while (!ReadRecord(slot, true, kReadAheadForward, true, record)) {
        if (++attempts > kReadRetries) RaiseError(ORVANE_FILECORRUPT);
      }
      ++FilterRecordReads_;
      bool keep = false;
      if (record->IsDeleted()) {
        ReleaseRecord(record);
      } else if (copy) {
        std::memcpy(buffer.data(), record->Data(), std::min(buffer.size(), record->Size()));
        ReleaseRecord(record);
        ComputeFields(buffer.data());
        keep = FilterAcceptsRecord(Expressions, Callback, buffer.data(), slot);
      } else {
        try {
          keep = FilterAcceptsRecord(Expressions, Callback, record->Data(), slot);
        } catch (...) {
          ReleaseRecord(record);
          throw;
        }
        ReleaseRecord(record);
      }
      if (!keep) Bits.ClearBit(slot);
      if (++inChunk >= chunk) {
        // Writers elsewhere may go on between chunks.
        ReadUnlockTable();
        inChunk = 0;
        if (shared && std::chrono::steady_clock::now() - heldSince >= kHoldBeforeGap) {
          std::this_thread::sleep_for(gap);
          heldSince = std::chrono::steady_clock::now();
        }
      }
    }
  } catch (...) {
    ScanBits_ = nullptr;
    ReadUnlockTable();
    throw;
  }
  ScanBits_ = nullptr;
  ReadUnlockTable();
}

std::int32_t TFilteredCursor::GetReadAheadCount(std::int32_t Count, int Direction) {
  if (ScanBits_ == nullptr || Direction != kReadAheadForward) {
    return TEditCursor::GetReadAheadCount(Count, Direction);
  }
  std::int32_t last = ScanSlot_;
  std::int32_t slot = ScanSlot_;
  while (ScanBits_->FindNext(slot) && slot - ScanSlot_ < Count && slot - last - 1 <= Count / 4) {
    last = slot;
  }
  return std::max(last - ScanSlot_ + 1, 1);
}

void TFilteredCursor::AndLiveRecords(TRecordsBitmap& Bits) {
  // Every slot holds a record: nothing to take out.
  if (static_cast<std::int64_t>(GetTotalRecordCount()) >= Bits.RecordCount()) return;
  // The primary index holds exactly the live records.
  TIndexKeeper keep(*this);
  SetCurrentIndex(kPrimaryIndexSlot);
  TRecordsBitmap live;
  for (int attempt = 0; attempt < kReadRetries; ++attempt) {
    live.SetSize(0);
    live.SetSize(Bits.RecordCount());
    if (RunsToBitmap(TSeqRuns::Of({1, TreeRecordCount()}), live)) {
      Bits.AndBitmap(live);
      return;
    }
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

}  // namespace orvane
