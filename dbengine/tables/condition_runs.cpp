// Conditions on the first key field of the current index as runs of key
// positions, and runs into record bitmaps (contracts in key_runs.h and
// filtered_cursor.h).
//
// Every count is one descent that adds the record counts the inner pages
// keep, so a condition costs a few descents whatever its size.  In key order
// the first key field's parts sort as: the NULL parts first, then the values
// ascending (a descending field: the values descending, then the NULL parts).
// The records equal to a value are one block of positions; the other
// comparisons are the positions on one side of it, inside the non-NULL
// values, or for texts inside the whole index, since the evaluator compares a
// NULL text as the empty text, which sorts below every other.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/leaf_entries_walk.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

// Zeroed bytes past a field's value: more than FieldToKey reads of a scalar.
constexpr std::size_t kValueMargin = 64;

// Reads beyond the widest key part a constant can be turned into.
constexpr std::size_t kMaxPartValue = kMaxKeyLength;

// What the first key part of a constant (nullptr: NULL) is built of, for a
// field that IsScalarKey: its value in the field's width.
// Inline: the join's hint and seek take it on every outer row.
[[gnu::always_inline]] inline TFilteredCursor::TScalarPart ScalarPartOf(const TFieldDescriptor& Field,
                                                                        const TExpToken* Value) {
  TFilteredCursor::TScalarPart part;
  if (Value == nullptr) return part;
  part.Present = true;
  const std::size_t count =
      std::min<std::size_t>({Value->Size, Value->ValueCapacity(), Field.PhysicalSize, sizeof part.Bytes});
  // The common widths as copies of a fixed size: a move, not a call.
  if (count == 4) {
    std::memcpy(&part.Bytes, Value->Value(), 4);
  } else if (count == sizeof part.Bytes) {
    std::memcpy(&part.Bytes, Value->Value(), sizeof part.Bytes);
  } else {
    std::memcpy(&part.Bytes, Value->Value(), count);
  }
  return part;
}

// The first key part of Part in Key, for a field that IsScalarKey: no locale.
void BuildScalarPart(const TFieldDescriptor& Field, const TFilteredCursor::TScalarPart& Part, std::uint8_t* Key) {
  Key[0] = Part.Present ? 1 : 0;
  std::uint64_t scalar = Part.Bytes;
  FieldToKey(Field, &scalar, Key, 0, false);
}

// The value an equality seek of Condition looks for; nullptr for NULL.
const TExpToken* SoughtValue(const TKeyCondition& Condition) {
  return Condition.Value != nullptr && !Condition.Value->IsNull ? Condition.Value : nullptr;
}

// The first key part of a constant (nullptr: NULL) in Key; texts cut to the
// field's size, upper-cased with FoldCase.
void BuildFirstPart(const TFieldDescriptor& Field, const TExpToken* Value, bool FoldCase,
                    std::uint32_t Locale, std::uint8_t* Key) {
  if (IsScalarKey(Field)) {
    BuildScalarPart(Field, ScalarPartOf(Field, Value), Key);
    return;
  }
  Key[0] = Value != nullptr ? 1 : 0;
  // Only the bytes FieldToKey may read are cleared: the whole area would cost
  // more than the key of a scalar itself.
  std::array<std::uint8_t, kMaxPartValue + kValueMargin> value;
  const std::size_t size = std::min<std::size_t>(Field.PhysicalSize, kMaxPartValue);
  std::memset(value.data(), 0, size + kValueMargin);
  if (Value != nullptr) {
    const std::uint8_t* source = Value->Value();
    std::size_t count = std::min<std::size_t>({Value->Size, Value->ValueCapacity(), size});
    if (Field.DataType == dtString) {
      count = ::strnlen(reinterpret_cast<const char*>(source), std::min<std::size_t>(Value->ValueCapacity(), size));
    }
    std::memcpy(value.data(), source, count);
  }
  FieldToKey(Field, value.data(), Key, Locale, FoldCase && Field.DataType == dtString);
}

bool IsEmptyText(const TExpToken* Value) { return Value == nullptr || Value->Value()[0] == 0; }

TSeqRun Clip(TSeqRun Run, TSeqRun Domain) {
  return {std::max(Run.First, Domain.First), std::min(Run.Last, Domain.Last)};
}

}  // namespace

TSeqRun TFilteredCursor::EqualBlock(const std::uint8_t* Key, std::uint16_t Length) {
  TLeafPos at;
  int leafCount = 0;
  const std::int64_t below = CountKeys(Key, Length, true, at, leafCount);
  const std::int64_t notAbove = CountKeys(Key, Length, false, at, leafCount);
  return {below + 1, notAbove};
}

TSeqRuns TFilteredCursor::KeyConditionRuns(const TKeyCondition& Condition) {
  const TCurrentIndexBlock& index = CurrentIndex();
  const TFieldDescriptor& field = *index.Fields[0];
  const bool descending = index.FieldDescending[0] != 0;
  const bool text = field.DataType == dtString;
  const auto partLength = static_cast<std::uint16_t>(FieldKeySize(field) + 1u);
  const std::int64_t total = TreeRecordCount();
  if (total <= 0) return {};
  const TExpToken* value =
      Condition.Value != nullptr && !Condition.Value->IsNull ? Condition.Value : nullptr;

  // The NULL parts' block, two descents, only where a comparison needs it.
  const auto nullBlock = [&] {
    TKeyBuffer nullKey{};
    BuildFirstPart(field, nullptr, false, GetLocaleID(), nullKey.data());
    return EqualBlock(nullKey.data(), partLength);
  };
  TKeyBuffer valueKey{};
  if (value != nullptr) {
    BuildFirstPart(field, value, Condition.FoldCase, GetLocaleID(), valueKey.data());
  }

  if (Condition.Operator == opEqual || Condition.Operator == opNotEqual) {
    const std::uint16_t length =
        Condition.PrefixLength > 0 && text
            ? static_cast<std::uint16_t>(std::min<std::uint32_t>(Condition.PrefixLength + 1u, partLength))
            : partLength;
    const TSeqRuns equal = TSeqRuns::Of(value == nullptr ? nullBlock() : EqualBlock(valueKey.data(), length));
    return Condition.Operator == opEqual ? equal : equal.Complement(total);
  }

  // Ordering comparisons: the values on one side of the equal block.
  TSeqRun domain{1, total};
  TSeqRun equal;
  if (!text) {
    if (value == nullptr) return {};
    const TSeqRun nulls = nullBlock();
    domain = descending ? TSeqRun{1, nulls.First - 1} : TSeqRun{nulls.Last + 1, total};
    equal = EqualBlock(valueKey.data(), partLength);
  } else if (IsEmptyText(value)) {
    // The empty text: the NULL parts and any stored empty text, next to
    // each other in key order.
    TKeyBuffer emptyKey{};
    TExpToken empty;
    empty.DataType = dtString;
    empty.SetDataSize(1);
    BuildFirstPart(field, &empty, false, GetLocaleID(), emptyKey.data());
    const TSeqRun stored = EqualBlock(emptyKey.data(), partLength);
    const TSeqRun nulls = nullBlock();
    equal = {std::min(nulls.First, stored.First), std::max(nulls.Last, stored.Last)};
  } else {
    equal = EqualBlock(valueKey.data(), partLength);
  }
  // Key order runs with the values (ascending field) or against them.
  const TSeqRun above = descending ? TSeqRun{domain.First, equal.First - 1}
                                   : TSeqRun{equal.Last + 1, domain.Last};
  const TSeqRun below = descending ? TSeqRun{equal.Last + 1, domain.Last}
                                   : TSeqRun{domain.First, equal.First - 1};
  TSeqRuns runs;
  switch (Condition.Operator) {
    case opGreater:
      runs.Add(Clip(above, domain));
      break;
    case opGreaterOrEqual:
      runs.Add(Clip(above, domain));
      runs.Add(Clip(equal, domain));
      break;
    case opLess:
      runs.Add(Clip(below, domain));
      break;
    case opLessOrEqual:
      runs.Add(Clip(below, domain));
      runs.Add(Clip(equal, domain));
      break;
    default:
      break;
  }
  return runs;
}

TFilteredCursor::TFirstKeyPart TFilteredCursor::FirstKeyPartOf(const TFieldDescriptor& Field) const {
  return {&Field, IsScalarKey(Field), static_cast<std::uint16_t>(FieldKeySize(Field) + 1u)};
}

void TFilteredCursor::EqualSeekKey(const TKeyCondition& Condition, const TFirstKeyPart& First, std::uint8_t* Key,
                                   std::optional<TScalarPart>* Part) {
  const TFieldDescriptor& field = *First.Field;
  const TExpToken* value = SoughtValue(Condition);
  // A scalar's part fills its own bytes and reads no locale.
  if (First.Scalar) {
    const TScalarPart scalar = ScalarPartOf(field, value);
    BuildScalarPart(field, scalar, Key);
    if (Part != nullptr) *Part = scalar;
    return;
  }
  if (Part != nullptr) Part->reset();
  std::memset(Key, 0, First.Length);
  BuildFirstPart(field, value, Condition.FoldCase, GetLocaleID(), Key);
}

// Inline: every seek of a join's outer row asks it.
inline const TEqualKeyMap* TFilteredCursor::StandingEqualKeyMap(const TFirstKeyPart& First) {
  const TEqualKeys& keys = EqualKeys_;
  if (keys.Map != nullptr && keys.Index == CurrentIndex().Number && keys.First.Length == First.Length) {
    TSharedTable& table = *GetTable();
    if (keys.DataChanges == table.GetDataFile()->GetChangeCount() &&
        keys.IndexChanges == table.GetIndexFile()->GetChangeCount()) {
      return keys.Map.get();
    }
  }
  return EqualKeyMapFor(First);
}

bool TFilteredCursor::EqualKeySlots(const TKeyCondition& Condition, std::vector<std::int32_t>& Slots) {
  const auto keepVisible = [&](std::int32_t Slot) {
    if (SlotVisible(Slot)) Slots.push_back(Slot);
  };
  // Each seek reads only the first part of the key.
  const TFirstKeyPart first = FirstKeyPart();
  const std::uint16_t partLength = first.Length;
  const TEqualKeyMap* map = EqualKeys_.Keep ? StandingEqualKeyMap(first) : nullptr;
  // The slots a hint found for the same value of a scalar field: what the
  // key built below and the map would give.
  const TEqualKeys::THinted* hinted = map != nullptr ? HintForSeek() : nullptr;
  if (hinted != nullptr && *hinted->Part != ScalarPartOf(*first.Field, SoughtValue(Condition))) hinted = nullptr;
  if (hinted != nullptr && !kEngineChecks) {
    for (const std::int32_t slot : hinted->Slots) keepVisible(slot);
    return true;
  }
  TKeyBuffer key;
  EqualSeekKey(Condition, first, key.data());
  // Keys of plain bytes are equal exactly when their bytes are.
  const bool plainBytes = KeysCompareAsBytes();
  const auto equalsSought = [&](const std::uint8_t* Key) {
    return plainBytes ? std::memcmp(Key, key.data(), partLength) == 0 : CompareKeys(Key, key.data(), partLength) == 0;
  };
  // One descent to the last key below the value; the equal keys follow it.
  const auto descend = [&](auto&& Take) {
    TLeafPos below;
    TPageHold leaf(*this);
    DescendBelow(key.data(), partLength, below, &leaf);
    const auto takeEqual = [&](const std::uint8_t* Key, std::int32_t Slot) {
      if (!equalsSought(Key)) return false;
      Take(Slot);
      return true;
    };
    return WalkHeldLeafEntries(std::move(leaf), below.Entry + 1, takeEqual);
  };
  if (map == nullptr) return descend(keepVisible);
  const std::span<const std::int32_t> mapped = map->Find(key.data());
  if constexpr (kEngineChecks) {
    if (hinted != nullptr) {
      ORVANE_CHECK(std::equal(hinted->Slots.begin(), hinted->Slots.end(), mapped.begin(), mapped.end()),
                   "the slots a hint found for a value are the map's for its key");
    }
    std::vector<std::int32_t> found;
    if (descend([&](std::int32_t Slot) { found.push_back(Slot); })) {
      ORVANE_CHECK(std::equal(found.begin(), found.end(), mapped.begin(), mapped.end()),
                   "the map of equal keys answers as a descent of the index");
    }
  }
  for (const std::int32_t slot : mapped) keepVisible(slot);
  return true;
}

TSeqRuns TFilteredCursor::IndexConditionRuns(const TIndexCondition& Condition) {
  using TShape = TIndexCondition::TShape;
  const std::int64_t total = TreeRecordCount();
  TSeqRuns runs;
  switch (Condition.Shape) {
    case TShape::Single:
      return KeyConditionRuns(Condition.Conditions[0]);
    case TShape::AnyOf:
    case TShape::NoneOf:
      for (const TKeyCondition& item : Condition.Conditions) runs.Add(KeyConditionRuns(item));
      return Condition.Shape == TShape::AnyOf ? runs : runs.Complement(total);
    case TShape::Between:
    case TShape::NotBetween:
      runs = KeyConditionRuns(Condition.Conditions[0]).Intersect(KeyConditionRuns(Condition.Conditions[1]));
      return Condition.Shape == TShape::Between ? runs : runs.Complement(total);
  }
  return runs;
}

bool TFilteredCursor::RunsToBitmap(const TSeqRuns& Runs, TRecordsBitmap& Bits) {
  // A record appended since the bitmaps were sized waits for the next
  // refresh, which the table's changed counters bring.
  return WalkRuns(Runs, [&](std::int32_t Slot) {
    if (Slot <= Bits.RecordCount()) Bits.SetBit(Slot);
  });
}

bool TFilteredCursor::WalkRuns(const TSeqRuns& Runs, const std::function<void(std::int32_t)>& Visit) {
  for (const TSeqRun& run : Runs.Runs()) {
    std::int64_t left = run.Count();
    if (left <= 0) continue;
    TLeafPos pos;
    if (!DescendToSequence(run.First, pos)) return false;
    if (pos.Page == 0) return false;
    // The leaves are walked here, not through WalkLeafEntries: the visit of
    // each entry is a direct call.
    TPage* leaf = nullptr;
    if (!ReadIndexPage(pos.Page, leaf)) return false;
    const bool walked =
        WalkHeldLeafEntries(TPageHold(*this, leaf), pos.Entry, [&](const std::uint8_t*, std::int32_t Slot) {
          Visit(Slot);
          return --left > 0;
        });
    // Leaves that end inside a run: the index changed under the walk.
    if (!walked || left > 0) return false;
  }
  return true;
}

bool TFilteredCursor::WalkLeafEntries(std::int32_t Page, int Entry,
                                      const std::function<bool(const std::uint8_t*, std::int32_t)>& Visit) {
  if (Page == 0) return true;
  TPage* raw = nullptr;
  if (!ReadIndexPage(Page, raw)) return false;
  return WalkHeldLeafEntries(TPageHold(*this, raw), Entry, Visit);
}

}  // namespace orvane
