// Ranges and key search of a cursor in index order (contract in
// navigation.h): range bounds as sequence numbers, the central key search,
// FindKey, the SQL look-ups and Locate through an index.
#include <algorithm>
#include <cstring>
#include <optional>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/navigation.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

// ---- ranges -----------------------------------------------------------------------------------

void TNavigableCursor::ComputeRangeBounds() {
  if (!IndexOrder()) {
    First_ = 1;
    Last_ = IsOpen() ? GetTable()->GetDataFile()->GetRecordCount() : 0;
    return;
  }
  const std::int64_t total = GetTable()->GetDataFile()->GetRecordCount();
  if (!RangeActive_) {
    First_ = total > 0 ? 1 : 0;
    Last_ = total;
    return;
  }
  const std::uint16_t length = CurrentIndex().KeyLength;
  First_ = 0;
  Last_ = 0;
  if (CompareKeys(RangeStart_.data(), RangeEnd_.data(), length) > 0) return;
  TLeafPos at;
  int leafCount = 0;
  const std::int64_t first = CountKeys(RangeStart_.data(), length, true, at, leafCount) + 1;
  const std::int64_t last = CountKeys(RangeEnd_.data(), length, false, at, leafCount);
  if (first > last || last < 1) return;
  First_ = first;
  Last_ = last;
}

void TNavigableCursor::SetRange(bool RawKeys, const std::uint8_t* Start, int StartFieldCount,
                                const std::uint8_t* End, int EndFieldCount) {
  if (!IndexOrder()) return;
  Synced([&] {
    const auto prepare = [&](const std::uint8_t* Source, int FieldCount, bool Upper,
                             std::uint8_t* Key) {
      std::memset(Key, 0, kMaxKeyLength);
      if (Source == nullptr) {
        // An open end reaches past every key.
        PadPartialKey(Key, 0, Upper);
        return;
      }
      std::uint16_t length = 0;
      bool partial = false;
      PrepareSearchKey(RawKeys, Source, FieldCount, 0, Upper, Key, length, partial);
    };
    prepare(Start, StartFieldCount, false, RangeStart_.data());
    prepare(End, EndFieldCount, true, RangeEnd_.data());
    RangeActive_ = true;
    RefreshView();
    Reposition();
    return 0;
  });
}

void TNavigableCursor::ResetRange() {
  Synced([&] {
    RangeStart_.fill(0);
    RangeEnd_.fill(0);
    RangeActive_ = false;
    RefreshView();
    Reposition();
    return 0;
  });
}

// ---- key search -------------------------------------------------------------------------------

void TNavigableCursor::PrepareSearchKey(bool RawKey, const std::uint8_t* Source, int FieldCount,
                                        std::uint16_t PartialLength, bool UpperBound,
                                        std::uint8_t* Key, std::uint16_t& Length,
                                        bool& Partial) {
  const TCurrentIndexBlock& index = CurrentIndex();
  if (RawKey) {
    std::memcpy(Key, Source, index.KeyLength);
  } else {
    BuildKey(Source, Key);
  }
  int fields = FieldCount;
  Partial = (fields >= 1 && fields < index.FieldCount) || !index.Unique ||
            (fields == 0 && PartialLength > 0);
  Length = index.KeyLength;
  if (!Partial) return;
  if (fields <= 0 && PartialLength == 0) fields = index.FieldCount;
  fields = std::min<int>(fields, index.FieldCount);
  Length = PartialKeyLength(fields, PartialLength);
  PadPartialKey(Key, Length, UpperBound);
}

bool TNavigableCursor::LocateKey(const std::uint8_t* Key, bool FirstNotBelow, TLeafPos& Pos) {
  TLeafPos at;
  int leafCount = 0;
  const std::uint16_t length = CurrentIndex().KeyLength;
  const std::int64_t counted = CountKeys(Key, length, FirstNotBelow, at, leafCount);
  if (FirstNotBelow) {
    const std::int64_t seq = counted + 1;
    if (at.Page != 0 && at.Entry + 1 <= leafCount) {
      Pos = {at.Page, at.Entry + 1, seq};
      return true;
    }
    return DescendToSequence(seq, Pos);
  }
  if (counted < 1) return false;
  if (at.Page != 0 && at.Entry >= 1) {
    Pos = {at.Page, at.Entry, counted};
    return true;
  }
  return DescendToSequence(counted, Pos);
}

bool TNavigableCursor::LocateEqualKey(const std::uint8_t* Key, TLeafPos& Pos, bool Counted) {
  TLeafPos at;
  int leafCount = 0;
  bool equal = false;
  const std::uint16_t length = CurrentIndex().KeyLength;
  const std::int64_t counted = CountKeys(Key, length, false, at, leafCount, &equal, Counted);
  if (at.Page != 0 && at.Entry >= 1) {
    Pos = {at.Page, at.Entry, Counted ? counted : kSeqUnknown};
    return equal;
  }
  // The leaf holds no key not above Key: the last one lies in another leaf,
  // found by its sequence number.
  if (!Counted) return LocateEqualKey(Key, Pos, true);
  if (counted < 1) return false;
  TKeyBuffer found;  // filled up to the key length before use
  return DescendToSequence(counted, Pos) && KeyAt(Pos, found.data()) &&
         CompareKeys(found.data(), Key, length) == 0;
}

bool TNavigableCursor::SearchKey(const std::uint8_t* Key, bool Nearest, bool KeepEdge) {
  const bool wasBof = Bof_;
  const bool wasEof = Eof_;
  if (!IndexOrder() || ViewEmpty()) {
    ClearPosition();
    return false;
  }
  const std::uint16_t length = CurrentIndex().KeyLength;
  TKeyBuffer found;  // filled up to the key length before use
  bool result = false;
  if (Nearest) {
    TLeafPos pos;
    bool past = false;
    if (!LocateKey(Key, true, pos) || pos.Seq > Last_) {
      past = true;
    } else if (pos.Seq < First_) {
      // Below the range: its first record.
      if (!DescendToSequence(First_, pos)) past = true;
    }
    if (past) {
      if (!DescendToSequence(Last_, pos)) {
        ClearPosition();
        return false;
      }
    }
    Pos_ = pos;
    Seq_ = pos.Seq;
    Gap_ = TGap::None;
    Bof_ = false;
    Eof_ = past;
    if (IsFiltered()) {
      // A hidden record gives way to the next visible one, else to the
      // previous one with the end flag.
      const std::int32_t slot = SlotAt(Pos_);
      if (slot == 0 || !SlotVisible(slot)) {
        if (!past && Step(true)) {
          return KeepEdgeAfterSearch(KeepEdge, wasBof, wasEof, false);
        }
        if (!Step(false)) {
          ClearPosition();
          return false;
        }
        Eof_ = true;
        return KeepEdgeAfterSearch(KeepEdge, wasBof, wasEof, false);
      }
    }
    result = !past && KeyAt(Pos_, found.data()) && CompareKeys(found.data(), Key, length) == 0;
  } else {
    TLeafPos pos;
    // Without a range every key of the index lies inside the view's bounds:
    // the key's sequence number is left to be worked out when asked for.
    const bool counted = RangeActive_;
    if (LocateEqualKey(Key, pos, counted) && (!counted || (pos.Seq >= First_ && pos.Seq <= Last_)) &&
        (!IsFiltered() || SlotVisible(SlotAt(pos)))) {
      StandOnFound(pos, Key);
      Bof_ = false;
      Eof_ = false;
      result = true;
    } else if (RangeActive_) {
      // A key outside the range still moves the cursor to the range's end.
      if (CompareKeys(Key, RangeStart_.data(), length) < 0) {
        PositionOnFirst();
      } else if (CompareKeys(Key, RangeEnd_.data(), length) > 0) {
        PositionOnLast();
      }
    }
  }
  return KeepEdgeAfterSearch(KeepEdge, wasBof, wasEof, result);
}

bool TNavigableCursor::KeepEdgeAfterSearch(bool KeepEdge, bool WasBof, bool WasEof, bool Found) {
  if (KeepEdge && !(WasBof && WasEof) && Pos_.Page != 0) {
    if (WasBof) {
      if (Step(false)) {
        Step(true);
      } else {
        Bof_ = true;
      }
    }
    if (WasEof) {
      if (Step(true)) {
        Step(false);
      } else {
        Eof_ = true;
      }
    }
  }
  return Found;
}

bool TNavigableCursor::FindKey(bool RawKey, const std::uint8_t* Source, std::uint8_t* Out,
                               std::uint16_t PartialLength, bool Nearest, int FieldCount) {
  if (Source == nullptr || !IndexOrder()) return false;
  return SyncedInOneState([&] {
    // Without a range or a filter nothing reads a page between the exact
    // search and loading the record: the search notes the slot of the entry
    // it found, so that the load reads the leaf once.
    std::optional<TStepMemo> memo;
    if (!RangeActive_ && !IsFiltered()) memo.emplace(*this);
    TKeyBuffer key;  // filled up to the key length before use
    std::uint16_t length = 0;
    bool partial = false;
    PrepareSearchKey(RawKey, Source, FieldCount, PartialLength, false, key.data(), length,
                     partial);
    bool found = false;
    if (partial) {
      SearchKey(key.data(), true, false);
      TKeyBuffer at;  // filled up to the key length before use
      found = !ViewEmpty() && !Eof_ && KeyAt(Pos_, at.data()) &&
              CompareKeys(at.data(), key.data(), length) == 0;
    } else {
      found = SearchKey(key.data(), Nearest, false);
    }
    LoadCurrentRecord(kReadAheadForward);
    if (Eof_ && Pos_.Page != 0) {
      PositionOnLast();
      LoadCurrentRecord(kReadAheadBackward);
    }
    if (!Nearest && found) found = CurrentKeyEquals(key.data(), length);
    if (Out != nullptr) std::memcpy(Out, CurrentRecord(), GetRecordSize());
    return found;
  });
}

bool TNavigableCursor::FindNearestRecord(const std::uint8_t* Record, int FieldCount) {
  if (Record == nullptr || !IndexOrder()) return false;
  return Operation([&] { return InOneState([&] { return NearestRecord(Record, FieldCount); }); });
}

bool TNavigableCursor::NearestRecord(const std::uint8_t* Record, int FieldCount) {
  TKeyBuffer key;  // filled up to the key length before use
  BuildKey(Record, key.data());
  const TCurrentIndexBlock& index = CurrentIndex();
  bool found = false;
  if (FieldCount >= 1 && FieldCount < index.FieldCount) {
    const std::uint16_t length = PartialKeyLength(FieldCount, 0);
    PadPartialKey(key.data(), length, false);
    SearchKey(key.data(), true, false);
    TKeyBuffer at;  // filled up to the key length before use
    found = !ViewEmpty() && !Eof_ && KeyAt(Pos_, at.data()) &&
            CompareKeys(at.data(), key.data(), length) <= 0;
  } else {
    found = SearchKey(key.data(), true, false);
  }
  if (Eof_ && Pos_.Page != 0) PositionOnLast();
  LoadCurrentRecord(kReadAheadForward);
  return found;
}

bool TNavigableCursor::FindRecord(const std::uint8_t* Record, std::uint8_t* Out) {
  if (Record == nullptr || !IndexOrder() || ViewEmpty()) return false;
  return Operation([&] { return InOneState([&] { return RecordByKey(Record, Out); }); });
}

bool TNavigableCursor::RecordByKey(const std::uint8_t* Record, std::uint8_t* Out) {
  TKeyBuffer key;  // filled up to the key length before use
  BuildKey(Record, key.data());
  const TCurrentIndexBlock& index = CurrentIndex();
  // The key fields only: a non-unique index's RecordID tail is unknown.
  const std::uint16_t length = PartialKeyLength(index.FieldCount, 0);
  PadPartialKey(key.data(), length, false);
  TLeafPos pos;
  TKeyBuffer at;  // filled up to the key length before use
  if (!LocateKey(key.data(), true, pos) || pos.Seq < First_ || pos.Seq > Last_ ||
      !KeyAt(pos, at.data()) || CompareKeys(at.data(), key.data(), length) != 0) {
    return false;
  }
  Pos_ = pos;
  Seq_ = pos.Seq;
  Gap_ = TGap::None;
  Bof_ = false;
  Eof_ = false;
  LoadCurrentRecord(0);
  if (Out != nullptr) std::memcpy(Out, CurrentRecord(), GetRecordSize());
  return true;
}

// ---- locate -----------------------------------------------------------------------------------

bool TNavigableCursor::IndexMatchesFields(int IndexNo, std::span<const std::int16_t> Fields,
                                          bool CaseInsensitive, bool Exact,
                                          std::span<const bool> Descending) {
  const TIndexDescriptor* index = GetTable()->GetIndexDescriptor(IndexNo);
  if (index == nullptr || index->FieldCount == 0 || Fields.empty()) return false;
  if (index->FieldCount < Fields.size() || (Exact && index->FieldCount != Fields.size())) {
    return false;
  }
  bool hasText = false;
  for (std::size_t k = 0; k < Fields.size(); ++k) {
    if (index->FieldNumbers[k] != Fields[k]) return false;
    if (Exact && k < Descending.size() && (index->FieldDescending[k] != 0) != Descending[k]) {
      return false;
    }
    if (Fields[k] > 0 && GetPhysicalFieldDef(Fields[k]).DataType == dtString) hasText = true;
  }
  return !hasText || index->CaseInsensitive == CaseInsensitive;
}

bool TNavigableCursor::FindIndexForFields(std::span<const std::int16_t> Fields, int& IndexNo,
                                          bool CaseInsensitive) {
  const int secondaries = GetTable()->GetIndexFile()->GetIndexCount();
  for (int number = 0; number <= secondaries && number < kTextIndexNumber; ++number) {
    if (IndexMatchesFields(number, Fields, CaseInsensitive, false)) {
      IndexNo = number;
      return true;
    }
  }
  return false;
}

bool TNavigableCursor::Locate(std::span<const std::int16_t> Fields, std::uint8_t* Out,
                              std::uint16_t PartialLength, bool CaseInsensitive,
                              const std::uint8_t* Values) {
  if (Values == nullptr || Fields.empty() || Fields.size() > kMaxKeyFields) return false;
  return SyncedInOneState([&] {
    int number = 0;
    if (FindIndexForFields(Fields, number, CaseInsensitive) &&
        (!RangeActive_ || number == CurrentIndex().Number)) {
      const int count = static_cast<int>(Fields.size());
      return PartialLength == 0
                 ? LocateByIndex(number, Values, Out, 0, false, count)
                 : LocateByIndex(number, Values, Out, PartialLength, false, count - 1);
    }
    return LocateByFilter(Fields, Out, PartialLength, CaseInsensitive, Values);
  });
}

bool TNavigableCursor::LocateByIndex(int IndexNo, const std::uint8_t* Values, std::uint8_t* Out,
                                     std::uint16_t PartialLength, bool Nearest,
                                     int FieldCount) {
  const int own = CurrentIndex().Number;
  const bool other = own != IndexNo;
  const TLeafPos savedPos = Pos_;
  const std::int64_t savedSeq = Seq_;
  const TGap savedGap = Gap_;
  const TKeyBuffer savedSeqKey = SeqKey_;
  const int savedSeqIndex = SeqIndex_;
  const bool savedBof = Bof_;
  const bool savedEof = Eof_;
  const std::int64_t savedFirst = First_;
  const std::int64_t savedLast = Last_;
  const auto restorePlace = [&] {
    Pos_ = savedPos;
    Seq_ = savedSeq;
    Gap_ = savedGap;
    SeqKey_ = savedSeqKey;
    SeqIndex_ = savedSeqIndex;
    Bof_ = savedBof;
    Eof_ = savedEof;
  };
  const auto restore = [&] {
    if (other) {
      SetCurrentIndex(own);
      First_ = savedFirst;
      Last_ = savedLast;
    }
  };
  bool found = false;
  TKeyBuffer key;  // filled up to the key length before use
  std::uint16_t length = 0;
  try {
    if (other) {
      SetCurrentIndex(IndexNo);
      // No range lies on another index.
      const std::int64_t total = GetTable()->GetDataFile()->GetRecordCount();
      First_ = total > 0 ? 1 : 0;
      Last_ = total;
    }
    bool partial = false;
    PrepareSearchKey(false, Values, FieldCount, PartialLength, false, key.data(), length, partial);
    if (partial) {
      SearchKey(key.data(), true, false);
      TKeyBuffer at;  // filled up to the key length before use
      found = !ViewEmpty() && !Eof_ && KeyAt(Pos_, at.data()) &&
              CompareKeys(at.data(), key.data(), length) == 0;
    } else {
      found = SearchKey(key.data(), Nearest, false);
    }
    if (found) {
      LoadCurrentRecord(kReadAheadForward);
      found = CurrentKeyEquals(key.data(), length);
    }
    restore();
  } catch (...) {
    restore();
    restorePlace();
    throw;
  }
  if (!found) {
    restorePlace();
    if (other) LoadCurrentRecord(0);
    return false;
  }
  if (other) {
    // Stand on the record found in the cursor's own order: in physical order
    // its slot, else its key.
    bool placed = false;
    if (IsPhysicalOrder()) {
      const std::int32_t slot = GetRecordNumber(CurrentRecord());
      placed = SetToPhysicalBookmark(slot) && PhysRecNo_ == slot;
    } else {
      TKeyBuffer ownKey;  // filled up to the key length before use
      BuildKey(CurrentRecord(), ownKey.data());
      placed = SearchKey(ownKey.data(), true, false);
    }
    if (!placed) {
      restorePlace();
      LoadCurrentRecord(0);
      return false;
    }
    LoadCurrentRecord(kReadAheadForward);
  }
  if (Out != nullptr) std::memcpy(Out, CurrentRecord(), GetRecordSize());
  return true;
}

bool TNavigableCursor::LocateByFilter(std::span<const std::int16_t> /*Fields*/,
                                      std::uint8_t* /*Out*/, std::uint16_t /*PartialLength*/,
                                      bool /*CaseInsensitive*/, const std::uint8_t* /*Values*/) {
  // Searching by values that lead no index takes a temporary filter; the
  // filters layer provides it by overriding this.
  CheckResult(ORVANE_INVALIDFILTER, "no index leads with the searched fields");
  return false;
}

}  // namespace orvane
