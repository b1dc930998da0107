// The one row of a held result, written over by the next run instead of
// emptied and appended again.
//
// A held result of one row keeps its record unit and its index leaf roots in
// the cache when the next run empties it (HeldRowKept_).  A fill that makes
// one row writes that row over the kept record and each root's one key, and
// sets the headers as appending the row to the emptied result sets them: the
// same slot, the same pages, the same RecordID, counts and last values.  A
// fill that makes no row, may write otherwise, or fails, empties the result
// as the emptying would have.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/records.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

namespace {

// The slot and the only record of a one-row result filled from empty.
constexpr std::int32_t kKeptSlot = 1;

// True when the only entry of a leaf root already carries the counts a first
// key gets (no prefix, its own trailing zeros) and the used space is its
// packed size: what RecompressKey and RecalcUsedSpace would leave, so the key
// written over it needs neither.
bool EntryPackedAsFirstKey(const TPage& Page) {
  if (!Page.IsCompressedLeaf()) return false;
  const std::uint8_t compression = Page.Settings().Compression;
  const bool trailing = compression == icTrailingByte || compression == icFull;
  return Page.GetPrefixCount(1) == 0 && Page.GetTrailingCount(1) == (trailing ? Page.TrailingZeros(1, 0) : 0) &&
         Page.GetUsedSpace() == Page.PackedSize(1);
}

}  // namespace

bool TDataQuery::HeldRowMayBeKept() const {
  TFilteredCursor& cursor = *ResultCursor_;
  TSharedTable& table = *cursor.GetTable();
  const TDataFile& data = *table.GetDataFile();
  return data.GetRecordCount() == 1 && data.GetUnitCount() == 1 && data.GetFirstFreeRecord() == 0 &&
         !table.HasBlobFields() && data.AutoIncFieldPositions().empty() && cursor.NoTriggers &&
         !cursor.HasConstraints() && !ResultRowsHashed();
}

bool TDataQuery::FillMayRewriteKeptRow() const {
  return AtMostOneRowSought() && ResultFilledByAppendsOnly() && !OrderMadeByResult();
}

void TDataQuery::DropKeptRow() {
  if (!HeldRowKept_) return;
  HeldRowKept_ = false;
  ResultCursor_->GetTable()->EmptyInTransaction(*HeldFrom_);
}

// A check that fails after a part was written drops the kept row: the
// emptying drops every unit the run changed and restores the empty headers.
bool TDataQuery::RewriteKeptRow(std::uint8_t* Row) {
  TFilteredCursor& cursor = *ResultCursor_;
  TSharedTable& table = *cursor.GetTable();
  TDataFile& data = *table.GetDataFile();
  const std::size_t size = cursor.GetRecordSize();
  // The append into the emptied result refuses a RecordID past the last one.
  if (!cursor.KeepRecordID && HeldFromLastRecordID_ == std::numeric_limits<std::int32_t>::max()) {
    DropKeptRow();
    return false;
  }
  TTableCursor::SetRecordStatus(Row, kRecordLive);
  TTableCursor::SetRecordNumber(Row, 0);
  if (!cursor.KeepRecordID) TTableCursor::SetRecordID(Row, HeldFromLastRecordID_ + 1);

  TRecord* record = nullptr;
  if (!cursor.ReadRecord(kKeptSlot, false, 0, false, record)) {
    DropKeptRow();
    return false;
  }
  const bool kept = record->Number == kKeptSlot;
  if (kept) {
    std::memcpy(record->Data(), Row, std::min(size, record->Size()));
    record->Modified = true;
  }
  cursor.ReleaseRecord(record);
  if (!kept) {
    DropKeptRow();
    return false;
  }
  data.SetLastRecordID(std::max(HeldFromLastRecordID_, TTableCursor::GetRecordID(Row)));

  bool keysRewritten = true;
  std::int32_t firstLeaf = 0;
  {
    TIndexKeeper keep(cursor);
    TKeyBuffer key;
    const int indexes = cursor.GetIndexCount() + 1;
    for (int i = 0; i < indexes && keysRewritten; ++i) {
      cursor.SetCurrentIndex(i);
      const std::int32_t root = cursor.GetRootPage();
      TPage* raw = nullptr;
      if (root == 0 || !cursor.ReadIndexPage(root, raw)) {
        keysRewritten = false;
        break;
      }
      const TPageHold page(cursor, raw);
      if (page->GetPageType() != ptLeafRoot || page->GetKeyCount() != 1 || page->GetKeyPointer(1) != kKeptSlot) {
        keysRewritten = false;
        break;
      }
      // As a first key goes into a new leaf root.
      cursor.BuildKey(Row, key.data());
      if (i == 0) {
        firstLeaf = root;
        std::memcpy(RewrittenRowKey_.data(), key.data(), cursor.GetKeyLength());
      }
      page->ReplaceKey(key.data(), 1);
      if (!EntryPackedAsFirstKey(*page)) {
        if (page->IsCompressedLeaf()) page->RecompressKey(1, true);
        page->RecalcUsedSpace();
      }
      page->Modified = true;
    }
  }
  if (!keysRewritten) {
    DropKeptRow();
    return false;
  }
  HeldRowKept_ = false;
  RewrittenRowLeaf_ = firstLeaf;
  table.MarkBuffersChanged({.Data = true, .Index = true});
  cursor.SaveChangeCounters();
  std::memcpy(cursor.CurrentRecord(), Row, size);
  TTableCursor::SetRecordNumber(cursor.CurrentRecord(), kKeptSlot);
  TTableCursor::SetRecordNumber(Row, kKeptSlot);
  return true;
}

// The rewrite saved the cursor's change counters after its last write, so
// the view, one record before the fill, is the one a refresh would build.
void TDataQuery::ResyncResultView() {
  TFilteredCursor& cursor = *ResultCursor_;
  const auto showsOnlyRecord = [&cursor] {
    return !cursor.IsPhysicalOrder() && cursor.FilterCount() == 0 && !cursor.IsFiltered() && !cursor.RangeActive() &&
           cursor.RangeFirst() == 1 && cursor.RangeLast() == 1 && cursor.ViewFirst() == 1 && cursor.ViewLast() == 1 &&
           cursor.ViewCount() == 0;
  };
  if (RewrittenRowLeaf_ == 0 || !showsOnlyRecord()) {
    cursor.ResyncView();
    return;
  }
  if constexpr (kEngineChecks) {
    cursor.ResyncView();
    ORVANE_CHECK(showsOnlyRecord(), "a row written over the kept one leaves the view a refresh builds");
  }
}

// The rewrite left the row's image as the cursor's current record, and its key.
void TDataQuery::SetResultToBegin() {
  ResultCursor_->SetToBeginOnOnlyRecord(RewrittenRowLeaf_, RewrittenRowLeaf_ != 0 ? kKeptSlot : 0,
                                        RewrittenRowLeaf_ != 0 ? RewrittenRowKey_.data() : nullptr);
}

}  // namespace orvane
