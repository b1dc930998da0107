// Record numbers of a filtered cursor: places within the view, counted from
// the nearest place whose number is known (contract in navigation.h).
#include <algorithm>
#include <cstdlib>

#include "dbengine/core/data_file.h"
#include "dbengine/core/index_file.h"
#include "dbengine/tables/navigation.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

// The snapshot NoteKnownPlace stores beside a number. It joins the view's bounds and count with
// the change counters of the data and index files, since a change in either file can shift places.
TNavigableCursor::TViewState TNavigableCursor::CurrentViewState() const {
  const TDataFile& data = *GetTable()->GetDataFile();
  const TIndexFile& index = *GetTable()->GetIndexFile();
  return {.ViewChanges = ViewChanges_,
          .Index = CurrentIndex().Number,
          .First = First_,
          .Last = Last_,
          .Count = ViewCount_,
          .DataUnitChanges = data.UnitChanges(),
          .DataChanges = data.GetChangeCount(),
          .IndexUnitChanges = index.UnitChanges(),
          .IndexChanges = index.GetChangeCount()};
}

// In physical order the slot identifies the place; in index order the sequence number does, and
// only while it is known and the cursor holds a leaf position.
bool TNavigableCursor::KnownPlaceIsCurrent() const {
  if (!IsOpen() || (Bof_ && Eof_) || !KnownPlaceStands()) return false;
  return IsPhysicalOrder() ? Known_.Slot != 0 && Known_.Slot == PhysRecNo_
                           : Seq_ != kSeqUnknown && Known_.Seq > 0 && Known_.Seq == Seq_ && Pos_.Page != 0;
}

void TNavigableCursor::NoteKnownPlace(std::int64_t Number) {
  Known_ = {CurrentViewState(), Seq_, PhysRecNo_, Number};
}

// Answers 0 when the current record has no place to report. A result of 0 from the counting
// methods is not noted, so a count that failed can't become the base of later ones.
std::int64_t TNavigableCursor::ViewPlace() {
  if (!IsOpen() || (Bof_ && Eof_) || ViewEmpty()) return 0;
  const bool physical = IsPhysicalOrder();
  if (!physical && (!IndexOrder() || Pos_.Page == 0)) return 0;
  if (KnownPlaceIsCurrent()) return Known_.Number;
  const std::int64_t number = physical ? PhysicalViewPlace() : IndexViewPlace();
  if (number > 0) NoteKnownPlace(number);
  return number;
}

std::int64_t TNavigableCursor::PhysicalViewPlace() {
  const std::int32_t slot = PhysRecNo_;
  if (slot == 0 || !ViewBitmap_.GetBit(slot)) return 0;
  // Counted from the nearest of the view's start, its end and the place known.
  const std::int32_t last = ViewBitmap_.RecordCount();
  // Distances are measured in slots, hidden ones included, because they stand for the length of
  // bitmap to be counted.
  const std::int64_t fromStart = slot;
  const std::int64_t fromEnd = last - slot;
  // Without a usable known place the sum stands in: it is not below the smaller of its two parts,
  // so the branch for the known place is not taken.
  const std::int64_t fromKnown =
      KnownPlaceStands() && Known_.Slot != 0 ? std::abs(std::int64_t{Known_.Slot} - slot) : fromStart + fromEnd;
  if (fromKnown < std::min(fromStart, fromEnd)) {
    // Each range leaves out the lower slot and takes in the higher one. With slot 100 known as
    // number 40 and the cursor on 103, visible slots 101 and 103 give 42; going back from 100 to
    // 97 with 98 and 99 hidden, slot 100 alone is counted and gives 39.
    return slot >= Known_.Slot ? Known_.Number + ViewBitmap_.CountBetween(Known_.Slot + 1, slot)
                               : Known_.Number - ViewBitmap_.CountBetween(slot + 1, Known_.Slot);
  }
  if (fromEnd < fromStart) return ViewCount_ - ViewBitmap_.CountBetween(slot + 1, last);
  return ViewBitmap_.CountBetween(1, slot);
}

std::int64_t TNavigableCursor::IndexViewPlace() {
  if (ViewKeyListActive()) {
    TKeyBuffer key;  // filled up to the key length before use
    if (!KeyAt(Pos_, key.data())) return 0;
    // List positions start at 0 and places at 1, so the first listed key is number 1.
    return static_cast<std::int64_t>(ViewKeys_.Search(*this, key.data(), false)) + 1;
  }
  const std::int64_t seq = CurrentSeq();
  if (seq == 0) return 0;
  if (KnownPlaceStands() && Known_.Seq == seq) return Known_.Number;
  // Counted toward the nearest of the view's start, its end and the place
  // known, whose numbers are 0 before the first and ViewCount + 1 after the
  // last record.
  bool forward = Last_ - seq < seq - First_;
  // The bounds lie one step outside the view, matching the numbers 0 and ViewCount_ + 1. With
  // First_ 100, Last_ 199 and seq 190, the end is nearer (9 against 90), so counting runs forward
  // to bound 200.
  std::int64_t bound = forward ? Last_ + 1 : First_ - 1;
  std::int64_t boundNumber = forward ? ViewCount_ + 1 : 0;
  if (KnownPlaceStands() && Known_.Seq > 0 && std::abs(Known_.Seq - seq) < std::abs(bound - seq)) {
    forward = Known_.Seq > seq;
    bound = Known_.Seq;
    boundNumber = Known_.Number;
  }
  const std::int64_t counted = CountVisibleToward(forward, bound);
  // Going forward in a view of 50 records with two visible ones after the current, counted is 3
  // and the place is 51 - 3 = 48.
  return forward ? boundNumber - counted : boundNumber + counted;
}

// Steps the cursor itself over the visible records, then puts its position and flags back. The
// count starts at 1 for the step that reaches the bound or runs out of records: from sequence 17
// to a bound of 20 with only 18 visible between, the answer is 2.
std::int64_t TNavigableCursor::CountVisibleToward(bool Forward, std::int64_t Bound) {
  const TLeafPos pos = Pos_;
  const std::int64_t seq = Seq_;
  const bool bof = Bof_;
  const bool eof = Eof_;
  std::int64_t counted = 1;
  while (Step(Forward) && (Forward ? Seq_ < Bound : Seq_ > Bound)) ++counted;
  Pos_ = pos;
  Seq_ = seq;
  Bof_ = bof;
  Eof_ = eof;
  return counted;
}

bool TNavigableCursor::StandOnViewPlace(std::int64_t N) {
  if (N < 1 || N > ViewCount_) return false;
  if (IsPhysicalOrder()) {
    std::int32_t slot = 0;
    if (!ViewBitmap_.FindNext(slot, static_cast<std::int32_t>(N))) {
      ClearPosition();
      return false;
    }
    PhysRecNo_ = slot;
  } else if (ViewKeyListActive()) {
    if (!StandOnListedKey(static_cast<std::size_t>(N - 1))) {
      ClearPosition();
      return false;
    }
  } else {
    // Stepped to from the nearest of the view's ends and the place known.
    const bool known = KnownPlaceStands() && Known_.Seq > 0;
    // Distances here are in visible records, as each costs one Step. With 1000 records, N 700 and
    // a known place 650, the known place wins with 50 steps against 300 from the end.
    const std::int64_t fromEnd = ViewCount_ - N;
    std::int64_t from = N - 1;
    if (fromEnd < from) from = fromEnd;
    if (known && std::abs(Known_.Number - N) < from) {
      if (!StandOnSequence(Known_.Seq)) return false;
      // Up to here from was a distance; now it is the number of the place the cursor stands on.
      from = Known_.Number;
    } else if (fromEnd < N - 1) {
      PositionOnLast();
      from = ViewCount_;
    } else {
      PositionOnFirst();
      from = 1;
    }
    if (Pos_.Page == 0) return false;
    const bool forward = N > from;
    for (std::int64_t steps = std::abs(N - from); steps > 0; --steps) {
      if (!Step(forward)) {
        // The cursor would otherwise stay on a record that is not number N.
        ClearPosition();
        return false;
      }
    }
  }
  Bof_ = false;
  Eof_ = false;
  // Must follow the positioning, since it copies the cursor's current slot and sequence; a
  // ViewPlace call right after can then answer N without counting.
  NoteKnownPlace(N);
  return true;
}

}  // namespace orvane
