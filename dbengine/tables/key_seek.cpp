// Seeking the records of a key condition through an index, without a bitmap
// (contract in filtered_cursor.h): the SQL executor's join steps ask for the
// few records that meet the outer row's value, once per outer row.
#include <algorithm>
#include <cstring>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/tables/equal_key_map.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_condition.h"
#include "dbengine/tables/leaf_entries_walk.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_preload.h"

namespace orvane {

bool TFilteredCursor::SeekSlots(const TIndexCondition& Condition, std::vector<std::int32_t>& Slots) {
  return SeekSlotsThrough(kChooseIndex, Condition, Slots);
}

bool TFilteredCursor::SeekSlotsThrough(int Index, const TIndexCondition& Condition,
                                       std::vector<std::int32_t>& Slots) {
  Slots.clear();
  return Synced([&] {
    if (Index == kChooseIndex) {
      if (!SelectIndexFor(Condition)) return false;
    } else if (Index != CurrentIndex().Number) {
      SetCurrentIndex(Index);
    }
    return SeekThroughCurrentIndex(Condition, Slots);
  });
}

bool TFilteredCursor::SeekSlotsThroughMark(const TIndexMark& Mark, const TIndexCondition& Condition,
                                           std::vector<std::int32_t>& Slots) {
  Slots.clear();
  return Synced([&] {
    std::uint64_t changes = 0;
    if (Mark.Cursor != this || Mark.Index < 0 || !WrittenChanges(changes) || changes != Mark.Changes) return false;
    SetCurrentIndex(Mark.Index);
    return SeekThroughCurrentIndex(Condition, Slots);
  });
}

TFilteredCursor::TIndexMark TFilteredCursor::MarkCurrentIndex() const {
  std::uint64_t changes = 0;
  if (!IsOpen() || !WrittenChanges(changes)) return {};
  return {this, changes, CurrentIndex().Number};
}

bool TFilteredCursor::WrittenChanges(std::uint64_t& Changes) const {
  TSharedTable& table = *GetTable();
  const TDataFile& data = *table.GetDataFile();
  const TIndexFile& indexes = *table.GetIndexFile();
  Changes = std::uint64_t{data.GetChangeCount()} << 32 | indexes.GetChangeCount();
  return data.Opened && indexes.Opened && !data.HeaderModified() && !indexes.HeaderModified() &&
         !indexes.DescriptorsModified();
}

bool TFilteredCursor::SeekThroughCurrentIndex(const TIndexCondition& Condition, std::vector<std::int32_t>& Slots) {
  const bool equality = Condition.Shape == TIndexCondition::TShape::Single &&
                        Condition.Conditions[0].Operator == opEqual && Condition.Conditions[0].PrefixLength == 0;
  if (!equality) return WalkConditionRuns(Condition, Slots);
  for (int attempt = 0; attempt < kKeyRunRetries; ++attempt) {
    Slots.clear();
    if (EqualKeySlots(Condition.Conditions[0], Slots)) return true;
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

bool TFilteredCursor::WalkConditionRuns(const TIndexCondition& Condition, std::vector<std::int32_t>& Slots) {
  for (int attempt = 0; attempt < kKeyRunRetries; ++attempt) {
    Slots.clear();
    if (WalkRuns(IndexConditionRuns(Condition), [&](std::int32_t Slot) {
          if (SlotVisible(Slot)) Slots.push_back(Slot);
        })) {
      return true;
    }
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

void TFilteredCursor::HintSeek(const TIndexCondition& Condition) {
  TEqualKeys& keys = EqualKeys_;
  const TEqualKeyMap* map = keys.Map.get();
  if (map == nullptr || keys.Index != CurrentIndex().Number || keys.First.Field != CurrentIndex().Fields[0] ||
      Condition.Shape != TIndexCondition::TShape::Single || Condition.Conditions[0].Operator != opEqual ||
      Condition.Conditions[0].PrefixLength != 0) {
    return;
  }
  // The first key part as kept with the map.
  const TFirstKeyPart& first = keys.First;
  auto& hinted = keys.Hinted;
  if (first.Length != map->KeyLength() || first.Length > hinted[0].Key.size()) return;
  // Each hint takes one step for each earlier hint a quarter of the way
  // nearer its seek: the map entry, then the record's cache place, object
  // and data, each loaded before the next step needs it.
  constexpr std::size_t kStep = kSeekAhead / 4;
  const std::size_t n = keys.Hints++;
  const auto at = [&](std::size_t Hint) -> TEqualKeys::THinted& { return hinted[Hint % hinted.size()]; };
  const auto firstSlot = [&](std::size_t Hint) { return at(Hint).Slots.empty() ? 0 : at(Hint).Slots.front(); };
  auto& fresh = at(n);
  EqualSeekKey(Condition.Conditions[0], first, fresh.Key.data(), &fresh.Part);
  fresh.Found = false;
  fresh.Slots = {};
  map->Prefetch(fresh.Key.data());
  const TDataFile& data = *GetTable()->GetDataFile();
  if (n >= kStep) {
    auto& found = at(n - kStep);
    found.Slots = map->Find(found.Key.data());
    found.Found = true;
    if (const std::int32_t slot = firstSlot(n - kStep); slot > 0) data.PrefetchUnitPlace(slot);
  }
  if (n >= 2 * kStep) {
    if (const std::int32_t slot = firstSlot(n - 2 * kStep); slot > 0) data.PrefetchUnitObject(slot);
  }
  if (n >= 3 * kStep) {
    if (const std::int32_t slot = firstSlot(n - 3 * kStep); slot > 0) HintSlotData(slot);
  }
}

void TFilteredCursor::HintSlotData(std::int32_t Slot) {
  GetTable()->GetDataFile()->PrefetchUnitData(Slot);
  ScanRun_.NoteLoadedAhead(Slot);
}

void TFilteredCursor::KeepEqualKeyMap(bool Keep) {
  EqualKeys_ = {};
  EqualKeys_.Keep = Keep;
}

const TEqualKeyMap* TFilteredCursor::EqualKeyMapFor(const TFirstKeyPart& First) {
  TEqualKeys& keys = EqualKeys_;
  if (!keys.Keep) return nullptr;
  TSharedTable& table = *GetTable();
  const std::uint32_t dataChanges = table.GetDataFile()->GetChangeCount();
  const std::uint32_t indexChanges = table.GetIndexFile()->GetChangeCount();
  if (keys.Map != nullptr) {
    // The map does not stand (StandingEqualKeyMap): the table changed, or
    // another index is asked, and every seek descends.  The hints' slots
    // were the map's.
    keys.Map.reset();
    keys.Hinted = {};
    keys.Hints = 0;
    return nullptr;
  }
  if (keys.Tried) return nullptr;
  keys.Tried = true;
  // A distinct key takes an entry of 8 + First.Length bytes in a table at
  // most a quarter full right after it grew.
  if (!KeysCompareAsBytes() || TreeRecordCount() * 4 * (8 + First.Length) > kMaxEqualKeyMapBytes) return nullptr;
  auto map = std::make_unique<TEqualKeyMap>(First.Length, static_cast<std::size_t>(TreeRecordCount()));
  TLeafPos first;
  TKeyBuffer none{};
  TPageHold leaf(*this);
  // A key of no bytes has nothing below it: the first leaf.
  DescendBelow(none.data(), 0, first, &leaf);
  // Each leaf's entries in one call: a dense map takes them in a loop of its own.
  const std::int64_t slots = table.GetDataFile()->GetUnitCount();
  const bool walked = WalkHeldLeaves(*this, std::move(leaf), first.Entry + 1, [&](const TPage& Page, int From) {
    const int count = Page.GetKeyCount();
    if (From > count) return true;
    // Both ends lie in the page (each read checks its entry).
    const std::uint8_t* entries = Page.GetKeyBuffer(From);
    Page.GetKeyBuffer(count);
    const std::size_t keyLength = Page.EntrySize() - kPageEntryExtra;
    if (!map->AddEntries(entries, Page.EntrySize(), keyLength, static_cast<std::size_t>(count - From + 1), slots)) {
      RaiseError(ORVANE_INDEXCORRUPT);
    }
    return map->Usable();
  });
  if (!walked || !map->Usable()) return nullptr;
  keys.Index = CurrentIndex().Number;
  keys.First = First;
  keys.DataChanges = dataChanges;
  keys.IndexChanges = indexChanges;
  keys.Map = std::move(map);
  return keys.Map.get();
}

std::uint16_t TFilteredCursor::ReadSlot(std::int32_t Slot, std::uint8_t* Buffer) {
  return Synced([&]() -> std::uint16_t {
    const std::size_t size = GetRecordSize();
    TDataFile& data = *GetTable()->GetDataFile();
    if (Slot < 1 || Slot > data.GetUnitCount()) {
      std::memset(Buffer, 0, size);
      return ORVANE_EOF;
    }
    // A record the cache holds is copied from its buffer, as a read through
    // the cache would hand it out.
    if (ScanRun_.ReadCached(data, Slot, Buffer, size)) {
      ComputeFields(Buffer);
      return 0;
    }
    TRecord* record = nullptr;
    if (!ReadRecord(Slot, false, 0, true, record) && !ReadRecord(Slot, false, 0, true, record)) {
      // The cache was dropped under the read twice: the record changed.
      std::memset(Buffer, 0, size);
      return ORVANE_KEYORRECDELETED;
    }
    std::memcpy(Buffer, record->Data(), std::min(size, record->Size()));
    ReleaseRecord(record);
    ComputeFields(Buffer);
    return 0;
  });
}

}  // namespace orvane
