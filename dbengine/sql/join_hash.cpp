// The groups of an equality join without an index (contract in join_hash.h).
#include "dbengine/sql/join_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbengine/core/collation_tables.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/records.h"
#include "dbengine/core/spill_file.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

namespace {

// All nulls share this key, so they form one group.
constexpr std::uint64_t kNullKey = 0x9E3779B97F4A7C15ull;
// What one record costs: its entry and its share of the directory.
constexpr std::int64_t kBytesPerRecord = sizeof(std::uint64_t) * 2 + 2 * sizeof(std::uint32_t);

// Spreads the bits of a value over the whole key, because Index picks buckets by the top bits and
// small integers would otherwise all fall into the first. Each step is reversible, so different
// inputs give different results.
std::uint64_t Mix(std::uint64_t X) {
  X ^= X >> 30;
  X *= 0xBF58476D1CE4E5B9ull;
  X ^= X >> 27;
  X *= 0x94D049BB133111EBull;
  return X ^ (X >> 31);
}

// A value with too little room for T gives zero instead of reading past its end; memcpy also
// spares it any alignment demand.
template <class T>
T Load(const TExpToken& Value) {
  T value{};
  if (Value.ValueCapacity() >= sizeof value) std::memcpy(&value, Value.Value(), sizeof value);
  return value;
}

// Widening to 64 bits lets a small integer 5 and an integer 5 get the same key.
std::int64_t IntegerOf(const TExpToken& Value) {
  switch (Value.DataType) {
    case dtSmallInt: return Load<std::int16_t>(Value);
    case dtWord: return Load<std::uint16_t>(Value);
    case dtInteger: return Load<std::int32_t>(Value);
    default: return Load<std::int64_t>(Value);
  }
}

std::uint32_t CurrentChanges(TFilteredCursor& Cursor, bool Index) {
  TSharedTable& table = *Cursor.GetTable();
  return Index ? table.GetIndexFile()->GetChangeCount() : table.GetDataFile()->GetChangeCount();
}

}  // namespace

TJoinHash::TJoinHash(TFilteredCursor& Cursor, TKeyKind Kind) : Cursor_(Cursor), Kind_(Kind) {
  Locale_ = Cursor.GetLocaleID();
  if (Kind == TKeyKind::Text && Locale_ != 0) Collation_ = &CollationTableOf(Locale_);
  Budget_ = &Cursor.GetTable()->GetDataFile()->Engine()->TemporaryFileMemory;
}

// Covers a hash abandoned halfway through Build too, as Taken_ counts whatever Reserve obtained.
TJoinHash::~TJoinHash() {
  if (Taken_ != 0) Budget_->Give(Taken_);
}

// Answers nullptr when the column's type has no key, the memory budget refuses, or a record's
// value cannot be keyed.
std::unique_ptr<TJoinHash> TJoinHash::Build(TFilteredCursor& Cursor, TExpToken& Column) {
  const std::optional<TKeyKind> kind = KindOfColumn(Column);
  if (!kind) return nullptr;
  std::unique_ptr<TJoinHash> hash(new TJoinHash(Cursor, *kind));
  if (!hash->Reserve(Cursor.GetRecordCount()) || !hash->ReadView(Column)) return nullptr;
  hash->Index();
  hash->Changes_[0] = CurrentChanges(Cursor, false);
  hash->Changes_[1] = CurrentChanges(Cursor, true);
  return hash;
}

std::optional<TJoinHash::TKeyKind> TJoinHash::KindOfColumn(const TExpToken& Column) {
  if (IsIntegerFamily(Column.DataType)) return TKeyKind::Integer;
  if (Column.DataType == dtDate) return TKeyKind::Date;
  if (Column.DataType == dtTime) return TKeyKind::Time;
  if (IsStringFamily(Column.DataType, Column.SubType)) return TKeyKind::Text;
  return std::nullopt;
}

// Only values whose comparison with the column's goes by the same measure
// get a key: an integer against a float, say, compares as numbers, which
// the integer key does not follow.
std::optional<std::uint64_t> TJoinHash::KeyOf(const TExpToken& Value) const {
  // Tested before the type, so a null of any type gets the null key.
  if (Value.IsNull) return kNullKey;
  switch (Kind_) {
    case TKeyKind::Integer:
      if (!IsIntegerFamily(Value.DataType)) return std::nullopt;
      return Mix(static_cast<std::uint64_t>(IntegerOf(Value)));
    case TKeyKind::Date:
    case TKeyKind::Time:
      if (Value.DataType != (Kind_ == TKeyKind::Date ? dtDate : dtTime)) return std::nullopt;
      return Mix(static_cast<std::uint64_t>(Load<std::int32_t>(Value)) ^ 0x5bd1e995u);
    case TKeyKind::Text: {
      if (!IsTextValue(Value.DataType, Value.SubType)) return std::nullopt;
      // The text ends at its terminator or its value's end, as compared.
      const std::size_t length = std::min<std::size_t>(Value.Size, Value.ValueCapacity());
      const std::uint8_t* text = Value.Value();
      std::uint64_t hash = 1469598103934665603ull;
      for (std::size_t i = 0; i < length && text[i] != 0; ++i) {
        const std::uint8_t c = text[i];
        // Only primary weights count, or letters folded to upper case without a collation, so
        // "abc" and "ABC" share a key there. An equal key therefore does not prove equal texts.
        const std::uint32_t weight = Collation_ != nullptr ? Collation_->Weights[c].Primary
                                                           : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        hash = (hash ^ weight) * 1099511628211ull;
      }
      return Mix(hash);
    }
  }
  return std::nullopt;
}

bool TJoinHash::Reserve(std::size_t Records) {
  // An empty view still takes the cost of one record.
  const std::int64_t bytes = static_cast<std::int64_t>(std::max<std::size_t>(Records, 1)) * kBytesPerRecord;
  if (!Budget_->Take(bytes)) return false;
  Taken_ += bytes;
  Entries_.reserve(Records);
  return true;
}

bool TJoinHash::ReadView(TExpToken& Column) {
  std::vector<std::uint8_t> record(Cursor_.GetRecordSize());
  // The cursor is moved through the whole view and its former position is not restored.
  Cursor_.SetToBegin();
  for (;;) {
    const std::uint16_t status = Cursor_.GetNextRecord(record.data());
    if (status == ORVANE_EOF) return true;
    if (status != 0) Cursor_.CheckResult(status);
    if (record[record_image::Status] != kRecordLive) continue;
    // A view grown since it was counted takes more room as it goes.
    if (Entries_.size() == Entries_.capacity() && !Reserve(Entries_.size() + 1)) return false;
    EvaluateExpression(&Column, record.data(), &Cursor_, &TTableCursor::ReadColumnForExpression, Locale_);
    const std::optional<std::uint64_t> key = KeyOf(Column);
    if (!key) return false;
    // Order is the record's place in the view; it breaks ties when Index sorts.
    Entries_.push_back({*key, static_cast<std::uint32_t>(Entries_.size()), TTableCursor::GetRecordNumber(record.data())});
  }
}

// Sorts by key, then by view order, and builds a directory in which bucket b covers the entries
// from Directory_[b] up to Directory_[b + 1].
void TJoinHash::Index() {
  std::sort(Entries_.begin(), Entries_.end(),
            [](const TEntry& A, const TEntry& B) { return A.Key != B.Key ? A.Key < B.Key : A.Order < B.Order; });
  // At least one bit, since an empty view would otherwise ask for a shift by 64, which is
  // undefined.
  const int bits = std::max(1, static_cast<int>(std::bit_width(Entries_.size())));
  Shift_ = 64 - bits;
  const std::size_t buckets = std::size_t{1} << bits;
  Directory_.assign(buckets + 1, static_cast<std::uint32_t>(Entries_.size()));
  // Going backwards leaves each bucket with its first entry. Three entries in buckets 1, 1 and 3
  // of four give 3, 0, 3, 2, 3.
  for (std::size_t i = Entries_.size(); i-- > 0;) {
    Directory_[Entries_[i].Key >> Shift_] = static_cast<std::uint32_t>(i);
  }
  // Gives an empty bucket the start of the next one, so its range is empty: the example becomes 0,
  // 0, 2, 2, 3.
  for (std::size_t b = buckets; b-- > 0;) Directory_[b] = std::min(Directory_[b], Directory_[b + 1]);
}

// False means that the value has no key of this kind and leaves Slots untouched; true with empty
// Slots means that no record has the key. Slots come in view order.
bool TJoinHash::Candidates(const TExpToken& Value, std::vector<std::int32_t>& Slots) const {
  const std::optional<std::uint64_t> key = KeyOf(Value);
  if (!key) return false;
  Slots.clear();
  const std::size_t bucket = *key >> Shift_;
  for (std::uint32_t i = Directory_[bucket]; i < Directory_[bucket + 1]; ++i) {
    // A bucket shares only the top bits, so neighbours with other keys must be passed over.
    if (Entries_[i].Key == *key) Slots.push_back(Entries_[i].Slot);
  }
  return true;
}

// The groups hold only while both the data file's and the index file's change counts equal those
// kept by Build.
bool TJoinHash::Stands() const {
  return CurrentChanges(Cursor_, false) == Changes_[0] && CurrentChanges(Cursor_, true) == Changes_[1];
}

}  // namespace orvane
