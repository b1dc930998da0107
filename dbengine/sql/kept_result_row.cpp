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
#include "dbengine/core/index_file.h"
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

}  // namespace

bool TDataQuery::HeldRowMayBeKept() const {
  TFilteredCursor& cursor = *ResultCursor_;
  TSharedTable& table = *cursor.GetTable();
  const TDataFile& data = *table.GetDataFile();
  return data.GetRecordCount() == 1 && data.GetUnitCount() == 1 && data.GetFirstFreeRecord() == 0 &&
         !table.HasBlobFields() && data.AutoIncFieldPositions().empty() && cursor.NoTriggers &&
         !cursor.HasConstraints() && !ResultRowsHashed();
}

bool TDataQuery::FillMayRewriteKeptRow(bool OneRowSought, bool AppendsOnly) const {
  return OneRowSought && AppendsOnly && !OrderMadeByResult();
}

void TDataQuery::DropKeptRow() {
  if (!HeldRowKept_) return;
  HeldRowKept_ = false;
  KeptRowPlace_.Record = nullptr;
  ResultCursor_->GetTable()->EmptyInTransaction(*HeldFrom_);
}

bool TDataQuery::KeptRowPlaceHolds() const {
  const TKeptRowPlace& place = KeptRowPlace_;
  if (place.Record == nullptr) return false;
  TSharedTable& table = *ResultCursor_->GetTable();
  const TDataFile& data = *table.GetDataFile();
  const TIndexFile& index = *table.GetIndexFile();
  return place.Data == &data && place.Index == &index && place.DataUnitChanges == data.UnitChanges() &&
         place.IndexUnitChanges == index.UnitChanges() && place.DataHeaderChanges == data.GetChangeCount() &&
         place.IndexHeaderChanges == index.GetChangeCount();
}

// Each unit is read pinned and let go at once: it is modified, so the cache
// keeps it where it is unless a later read spills it, which moves the
// file's unit count.
bool TDataQuery::FindKeptRowPlace() {
  TFilteredCursor& cursor = *ResultCursor_;
  const TIndexFile& file = *cursor.GetTable()->GetIndexFile();
  TKeptRowPlace& place = KeptRowPlace_;
  place.Record = nullptr;
  TRecord* record = nullptr;
  if (!cursor.ReadRecord(kKeptSlot, false, 0, false, record)) return false;
  const bool found = record->Number == kKeptSlot && record->Modified;
  cursor.ReleaseRecord(record);
  if (!found) return false;
  const int indexes = cursor.GetIndexCount() + 1;
  place.Roots.assign(static_cast<std::size_t>(indexes), nullptr);
  const std::uint64_t unitChanges = file.UnitChanges();
  TIndexKeeper keep(cursor);
  for (int i = 0; i < indexes; ++i) {
    cursor.SetCurrentIndex(i);
    const std::int32_t root = cursor.GetRootPage();
    TPage* raw = nullptr;
    if (root == 0 || !cursor.ReadIndexPage(root, raw)) return false;
    const TPageHold page(cursor, raw);
    if (page->GetPageType() != ptLeafRoot || page->GetKeyCount() != 1 || page->GetKeyPointer(1) != kKeptSlot ||
        !page->Modified) {
      return false;
    }
    place.Roots[static_cast<std::size_t>(i)] = raw;
  }
  if (file.UnitChanges() != unitChanges) return false;
  place.Record = record;
  return true;
}

// The units are checked before any is written: a kept row the table no
// longer holds as HeldRowMayBeKept found it is dropped, the emptying
// restoring the empty headers.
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

  TKeptRowPlace& place = KeptRowPlace_;
  if (!KeptRowPlaceHolds() && !FindKeptRowPlace()) {
    DropKeptRow();
    return false;
  }
  if constexpr (kEngineChecks) {
    ORVANE_CHECK(data.PeekCached(kKeptSlot) == place.Record && place.Record->Modified &&
                     place.Roots.size() == static_cast<std::size_t>(cursor.GetIndexCount() + 1),
                 "the kept row's record is the modified one its slot holds in the cache");
  }
  // Nothing below reads a unit: the kept units stay where they are.
  TRecord& record = *place.Record;
  std::memcpy(record.Data(), Row, std::min(size, record.Size()));
  record.Modified = true;
  data.SetLastRecordID(std::max(HeldFromLastRecordID_, TTableCursor::GetRecordID(Row)));

  {
    TIndexKeeper keep(cursor);
    TKeyBuffer key;
    for (std::size_t i = 0; i < place.Roots.size(); ++i) {
      cursor.SetCurrentIndex(static_cast<int>(i));
      TPage& page = *place.Roots[i];
      if constexpr (kEngineChecks) {
        ORVANE_CHECK(page.Number == cursor.GetRootPage() && table.GetIndexFile()->PeekCached(page.Number) == &page &&
                         page.Modified && page.GetPageType() == ptLeafRoot && page.GetKeyCount() == 1 &&
                         page.GetKeyPointer(1) == kKeptSlot,
                     "the kept row's leaf root is the modified one its index's root holds in the cache");
      }
      // As a first key goes into a new leaf root.
      std::uint8_t* built = i == 0 ? RewrittenRowKey_.data() : key.data();
      cursor.BuildKey(Row, built);
      page.ReplaceKey(built, 1);
      if (!page.OnlyEntryPackedAsFirstKey()) {
        if (page.IsCompressedLeaf()) page.RecompressKey(1, true);
        page.RecalcUsedSpace();
      }
      page.Modified = true;
    }
  }
  HeldRowKept_ = false;
  RewrittenRowLeaf_ = place.Roots.front()->Number;
  table.MarkBuffersChanged({.Data = true, .Index = true});
  cursor.SaveChangeCounters();
  place.Data = &data;
  place.Index = table.GetIndexFile();
  place.DataUnitChanges = data.UnitChanges();
  place.IndexUnitChanges = place.Index->UnitChanges();
  place.DataHeaderChanges = data.GetChangeCount();
  place.IndexHeaderChanges = place.Index->GetChangeCount();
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
