// Scanning: the filter parts no index answers, tested record by record
// (contract in filtered_cursor.h).
//
// Records come from the data file straight, in large transfers, whenever the
// cache can hold nothing newer than the file (no transaction of the table)
// and the records are stored as they are held (not enciphered); otherwise
// one by one through the cache.  Simple comparisons are tested on the record
// bytes (scan_predicate.h), anything else through the evaluator.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/scan_predicate.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {
namespace {

// How often a record read starts again after the cache was dropped before
// the data file counts as damaged.
constexpr int kReadRetries = 16;

// A scan that has held the table this long gives it up for a moment at the
// next chunk: long enough that a writer elsewhere, which tries the table
// every TableWriteLockWaitTime milliseconds, gets in.
constexpr auto kHoldBeforeGap = std::chrono::milliseconds(50);

// The most bytes of records one transfer from the file brings.
constexpr std::int64_t kTransferBytes = 256 * 1024;

// Gives the table's read mark back after every chunk of records, so that a
// long scan does not hold writers elsewhere back.
class TScanPacer {
 public:
  TScanPacer(TFilteredCursor& Cursor, std::int64_t Candidates)
      : Cursor_(Cursor),
        Shared_(!Cursor.Exclusive && !Cursor.ReadOnlyFile()),
        Gap_(2 * Cursor.GetDirectory()->Engine().TableWriteLockWaitTime + 1) {
    const std::int64_t perLock = std::max<std::int64_t>(Cursor.GetDirectory()->Engine().TableMaxReadLockCount, 1);
    Chunk_ = std::max<std::int64_t>(1, Candidates / perLock);
  }

  // One more record tested; true at the end of a chunk, when the mark goes
  // (unless the cursor keeps it: KeepsReadMark).
  bool Tested() {
    if (++InChunk_ < Chunk_) return false;
    InChunk_ = 0;
    if (Cursor_.KeepsReadMark()) return true;
    Cursor_.ReadUnlockTable();
    if (Shared_ && std::chrono::steady_clock::now() - HeldSince_ >= kHoldBeforeGap) {
      std::this_thread::sleep_for(Gap_);
      HeldSince_ = std::chrono::steady_clock::now();
    }
    return true;
  }

 private:
  TFilteredCursor& Cursor_;
  bool Shared_;
  std::chrono::milliseconds Gap_;
  std::int64_t Chunk_ = 1;
  std::int64_t InChunk_ = 0;
  std::chrono::steady_clock::time_point HeldSince_ = std::chrono::steady_clock::now();
};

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
  TDataFile& data = *GetTable()->GetDataFile();
  const bool ownLayout = GetRecordSize() == data.GetRecordSize() && !HasComputedFields();
  TScanPredicate compiled;
  const bool bytesTest =
      Callback == nullptr && ownLayout &&
      compiled.Compile(Expressions, [&](const TExpToken& Column) -> const TFieldDescriptor* {
        const TCursorFieldDef* def = FindColumnField(Column.FieldNo);
        return def != nullptr && def->Expression == nullptr ? &def->Field : nullptr;
      });
  // A test that may read the table (a BLOB, the text index, a callback) can
  // drop the caches, a pinned record with them: it is given a copy.
  const bool copy = !bytesTest && (Callback != nullptr || GetBlobFieldCount() > 0 ||
                                std::any_of(Expressions.begin(), Expressions.end(), ContainsTextSearch) ||
                                !ownLayout);
  std::vector<std::uint8_t> buffer(GetRecordSize(), 0);
  // Tests one record of the slot (its buffer may be changed); clears the
  // slot's bit when it is deleted or rejected.
  const auto test = [&](std::uint8_t* Record, std::int32_t Slot) {
    bool keep = false;
    if (Record[0] != kRecordDeleted) {
      if (bytesTest) {
        keep = compiled.Accepts(Record);
      } else {
        SetRecordNumber(Record, Slot);
        ComputeFields(Record);
        keep = FilterAcceptsRecord(Expressions, Callback, Record, Slot);
      }
    }
    ++FilterRecordReads_;
    if (!keep) Bits.ClearBit(Slot);
  };
  // Through the cache: one record.
  const auto testCached = [&](std::int32_t Slot) {
    if (Slot > data.GetUnitCount()) {
      // The table was emptied meanwhile: no record is left there.
      Bits.ClearBit(Slot);
      return;
    }
    TRecord* record = nullptr;
    int attempts = 0;
    while (!ReadRecord(Slot, true, kReadAheadForward, true, record)) {
      if (++attempts > kReadRetries) RaiseError(ORVANE_FILECORRUPT);
    }
    if (copy) {
      std::memcpy(buffer.data(), record->Data(), std::min(buffer.size(), record->Size()));
      ReleaseRecord(record);
      test(buffer.data(), Slot);
      return;
    }
    try {
      test(record->Data(), Slot);
    } catch (...) {
      ReleaseRecord(record);
      throw;
    }
    ReleaseRecord(record);
  };
  const bool fromFile = !GetTable()->GetInTransaction() && !data.GetEncrypted();
  const std::int64_t unitSize = data.GetUnitSize();
  const std::int32_t window = static_cast<std::int32_t>(std::max<std::int64_t>(kTransferBytes / std::max<std::int64_t>(unitSize, 1), 1));
  std::vector<std::uint8_t> images(fromFile ? static_cast<std::size_t>(window * unitSize) : 0);
  TScanPacer pacer(*this, candidates);
  std::int32_t slot = 0;
  ScanBits_ = &Bits;
  try {
    while (Bits.FindNext(slot)) {
      ScanSlot_ = slot;
      if (!fromFile) {
        testCached(slot);
        pacer.Tested();
        continue;
      }
      // The records from this slot on, as the file holds them under the
      // table's read mark, up to the end of the chunk: records changed
      // elsewhere while the mark was away are read again.
      CheckTableChanged();
      const std::int32_t first = slot;
      const std::int32_t count = std::min<std::int32_t>(window, Bits.RecordCount() - first + 1);
      const std::int32_t read = data.ReadUnitImages(first, count, images.data());
      std::int32_t next = first;
      bool chunkEnded = false;
      do {
        if (next - first < read) {
          std::uint8_t* image = images.data() + static_cast<std::int64_t>(next - first) * unitSize;
          if (ownLayout) {
            test(image, next);
          } else {
            // Computed fields go behind the stored record: room of the
            // cursor's own, not the next image's.
            std::memcpy(buffer.data(), image, std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(unitSize)));
            test(buffer.data(), next);
          }
        } else {
          testCached(next);
        }
        chunkEnded = pacer.Tested();
        slot = next;
      } while (!chunkEnded && Bits.FindNext(next) && next < first + count);
    }
  } catch (...) {
    ScanBits_ = nullptr;
    ReadUnlockTable();
    throw;
  }
  ScanBits_ = nullptr;
  if (!KeepsReadMark()) ReadUnlockTable();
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
