// Keys of a cursor's current index: the current-index block, building a key
// from a record buffer, comparing keys, and partial keys.
//
// Key layout: per key field a null byte (0 NULL, 1 value) and the value in key
// form (index_keys.h); a non-unique index appends the RecordID as 4 sortable
// bytes.  Descending fields are stored as ascending ones: the comparison
// reverses them.  Under locale 0 a key compares as unsigned bytes (apart from
// descending fields); under any other locale text parts compare by the
// locale's collation, case-sensitively (case-insensitive indexes hold
// upper-cased texts).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {
namespace {

// The full-text index's key: 3 leading bytes, a 61-character word, the 4-byte
// record number.
constexpr std::uint16_t kTextKeyHead = 3;
constexpr std::uint16_t kTextKeyWord = 61;
constexpr std::uint16_t kTextKeyTail = 4;

// The largest value area a key part reads from a record (a wide text).
constexpr std::size_t kMaxKeyValueBytes = 2u * kMaxWideFieldSize + 1u;
// Zeroed bytes past a field's value area: more than any scalar FieldToKey loads.
constexpr std::size_t kScalarReadMargin = 64;

bool IsLocaleText(std::uint32_t Locale, const TFieldDescriptor& Field) {
  return Locale != 0 && Field.DataType == dtString;
}

int CompareText(std::uint32_t Locale, const std::uint8_t* A, const std::uint8_t* B,
                std::uint16_t Count) {
  if (Count == 0) return 0;
  const std::string_view s1(reinterpret_cast<const char*>(A), Count);
  const std::string_view s2(reinterpret_cast<const char*>(B), Count);
  return LocaleCompareStr(Locale, s1, s2, false, Count);
}

}  // namespace

void TTableCursor::SetCurrentIndex(int Number) {
  if (Number == Index_.Number) return;
  if (Number != kPhysicalOrder && (Number < 0 || Number >= kIndexSlotCount)) {
    RaiseError(ORVANE_INDEXCORRUPT);
  }
  const int previous = Index_.Number;
  Index_.Number = Number;
  try {
    LoadCurrentIndex();
  } catch (...) {
    Index_ = TCurrentIndexBlock{};
    Index_.Number = previous;
    if (previous != kNoIndexChosen) LoadCurrentIndex();
    throw;
  }
  if (Number == kPhysicalOrder) Filtered_ = true;
}

namespace {

// Empties the block but for its number.  The per-field arrays are zero past
// FieldCount, so only their used entries need clearing: the block is large
// (room for every possible key field) and indexes switch once per index on
// every record a statement changes.
void ClearIndexBlock(TCurrentIndexBlock& Block) {
  const std::size_t used = Block.FieldCount;
  std::fill_n(Block.FieldNumbers.begin(), used, std::int16_t{0});
  std::fill_n(Block.FieldDescending.begin(), used, std::uint8_t{0});
  std::fill_n(Block.Fields.begin(), used, nullptr);
  // The other members as TCurrentIndexBlock initialises them.
  Block.Name.clear();
  Block.KeyLength = 0;
  Block.FieldCount = 0;
  Block.Descending = false;
  Block.CaseInsensitive = false;
  Block.Unique = false;
  Block.Compression = icNone;
  Block.NoRecordCounts = false;
  Block.PlainBytes = false;
  Block.PlainBytesLocale = -1;
}

}  // namespace

void TTableCursor::LoadCurrentIndex() {
  ClearIndexBlock(Index_);
  const int number = Index_.Number;
  PageBuffer_.reset();
  if (number == kPhysicalOrder || number == kNoIndexChosen) return;
  const TIndexDescriptor* descriptor = Table_->GetIndexDescriptor(number);
  if (descriptor == nullptr) RaiseError(ORVANE_INDEXCORRUPT);
  Index_.Name = descriptor->Name;
  Index_.FieldCount = std::min<std::uint8_t>(descriptor->FieldCount, kMaxKeyFields);
  std::copy_n(descriptor->FieldNumbers.begin(), Index_.FieldCount, Index_.FieldNumbers.begin());
  std::copy_n(descriptor->FieldDescending.begin(), Index_.FieldCount, Index_.FieldDescending.begin());
  Index_.Descending = descriptor->Descending;
  Index_.CaseInsensitive = descriptor->CaseInsensitive;
  Index_.Unique = descriptor->Unique;
  Index_.Compression = descriptor->Compression;
  Index_.NoRecordCounts = descriptor->NoRecordCounts;
  Index_.KeyLength = descriptor->KeyLength;
  if (number == kTextIndexNumber) {
    if (Index_.KeyLength != kTextKeyHead + kTextKeyWord + kTextKeyTail) {
      RaiseError(ORVANE_INDEXCORRUPT, {}, Index_.Name);
    }
  } else {
    if (Index_.FieldCount == 0) RaiseError(ORVANE_INDEXCORRUPT, {}, Index_.Name);
    std::uint32_t length = 0;
    for (int k = 0; k < Index_.FieldCount; ++k) {
      const std::int16_t fieldNo = Index_.FieldNumbers[static_cast<std::size_t>(k)];
      const TFieldDescriptor* field =
          fieldNo < 0 ? Table_->GetFieldDescriptor(fieldNo) : Table_->FindFieldDef(fieldNo);
      if (field == nullptr || field->DataType == dtBlob) {
        RaiseError(ORVANE_INDEXCORRUPT, {}, Index_.Name);
      }
      Index_.Fields[static_cast<std::size_t>(k)] = field;
      length += FieldKeySize(*field) + 1u;
    }
    if (!Index_.Unique) length += kKeyRecordIDSize;
    // A descriptor whose key length disagrees with its fields would make keys
    // run past their buffers.
    if (length != Index_.KeyLength || length > kMaxKeyLength) {
      RaiseError(ORVANE_INDEXCORRUPT, {}, Index_.Name);
    }
  }
}

std::uint16_t TTableCursor::GetKeyLength() {
  return IsPhysicalOrder() ? std::uint16_t{4} : Index_.KeyLength;
}

void TTableCursor::BuildKey(const std::uint8_t* Record, std::uint8_t* Key) { BuildKeyOf(Index_, Record, Key); }

void TTableCursor::BuildKeyOf(const TCurrentIndexBlock& Index, const std::uint8_t* Record, std::uint8_t* Key) {
  const auto byParts = [&](std::uint8_t* Out) {
    std::memset(Out, 0, Index.KeyLength);
    std::size_t offset = 0;
    // FieldToKey reads the field's value area and, for scalars, at most one
    // value of the widest scalar type: only that much of the buffer is zeroed.
    std::array<std::uint8_t, kMaxKeyValueBytes + 1> value;
    for (int k = 0; k < Index.FieldCount; ++k) {
      const TFieldDescriptor& field = *Index.Fields[static_cast<std::size_t>(k)];
      const std::uint16_t keySize = FieldKeySize(field);
      std::uint8_t* part = Out + offset;
      if (field.FieldNo == kRecordIDFieldNo) {
        part[0] = 1;
        IntToKeyBytes(GetRecordID(Record), part + 1);
      } else if (field.FieldNo == kRecordHashFieldNo) {
        part[0] = 1;
        std::memcpy(part + 1, Record + record_image::RecordHash, std::min<std::size_t>(keySize, 16));
      } else {
        const bool isNull = Record[field.Offset] == 0;
        const std::size_t size = std::min<std::size_t>(field.PhysicalSize, kMaxKeyValueBytes);
        std::memset(value.data(), 0, std::min(value.size(), size + kScalarReadMargin));
        // A NULL field keys as its zeroed value area.
        if (!isNull) std::memcpy(value.data(), Record + field.Offset + 1, size);
        part[0] = isNull ? 0 : 1;
        FieldToKey(field, value.data(), part, LocaleID_, Index.CaseInsensitive);
      }
      offset += keySize + 1u;
    }
    if (!Index.Unique && Index.FieldCount > 0) IntToKeyBytes(GetRecordID(Record), Out + offset);
  };
  // A key of the RecordID alone (a result's order of arrival), with no
  // byte past its parts, is written in a few stores.
  if (Index.FieldCount == 1 && Index.Fields[0]->FieldNo == kRecordIDFieldNo && Index.Fields[0]->PhysicalSize == 4 &&
      Index.KeyLength == (Index.Unique ? 5 : 9)) {
    const std::int32_t id = GetRecordID(Record);
    Key[0] = 1;
    IntToKeyBytes(id, Key + 1);
    if (!Index.Unique) IntToKeyBytes(id, Key + 5);
    if constexpr (kEngineChecks) {
      TKeyBuffer parts;
      byParts(parts.data());
      ORVANE_CHECK(std::memcmp(parts.data(), Key, Index.KeyLength) == 0,
                   "a key of the RecordID alone is the one its parts build");
    }
    return;
  }
  byParts(Key);
}

// Without descending fields and collated texts every part compares as
// unsigned bytes, in key order: the whole key is one byte comparison.
// Worked out once per index and locale, not on every comparison.
bool TTableCursor::KeysCompareAsBytes() const {
  if (Index_.Number == kTextIndexNumber) return false;
  if (Index_.PlainBytesLocale != LocaleID_) {
    bool plainBytes = true;
    for (int k = 0; k < Index_.FieldCount && plainBytes; ++k) {
      plainBytes = Index_.FieldDescending[static_cast<std::size_t>(k)] == 0 &&
                   !IsLocaleText(LocaleID_, *Index_.Fields[static_cast<std::size_t>(k)]);
    }
    Index_.PlainBytes = plainBytes;
    Index_.PlainBytesLocale = LocaleID_;
  }
  return Index_.PlainBytes;
}

int TTableCursor::CompareKeys(const void* Key1, const void* Key2, std::uint16_t Length) {
  const auto* k1 = static_cast<const std::uint8_t*>(Key1);
  const auto* k2 = static_cast<const std::uint8_t*>(Key2);
  if (Index_.Number == kTextIndexNumber) {
    std::uint16_t offset = 0;
    const std::uint16_t head = std::min(kTextKeyHead, Length);
    if (int r = CompareBytes(k1, k2, head, false)) return r;
    offset = head;
    if (offset >= Length) return 0;
    const std::uint16_t word = std::min<std::uint16_t>(kTextKeyWord, Length - offset);
    if (int r = CompareText(LocaleID_, k1 + offset, k2 + offset, word)) return r;
    offset = static_cast<std::uint16_t>(offset + word);
    if (offset >= Length) return 0;
    return CompareBytes(k1 + offset, k2 + offset,
                        std::min<std::uint16_t>(kTextKeyTail, Length - offset), false);
  }
  if (KeysCompareAsBytes()) return CompareBytes(k1, k2, Length, false);
  std::uint32_t offset = 0;
  for (int k = 0; k < Index_.FieldCount; ++k) {
    if (offset >= Length) return 0;
    const TFieldDescriptor& field = *Index_.Fields[static_cast<std::size_t>(k)];
    const bool descending = Index_.FieldDescending[static_cast<std::size_t>(k)] != 0;
    const std::uint32_t size = FieldKeySize(field);
    const std::uint32_t left = Length - offset;
    if (IsLocaleText(LocaleID_, field)) {
      if (int r = CompareBytes(k1 + offset, k2 + offset, 1, descending)) return r;
      const auto count = static_cast<std::uint16_t>(std::min(size, left - 1));
      int r = CompareText(LocaleID_, k1 + offset + 1, k2 + offset + 1, count);
      if (descending) r = -r;
      if (r != 0) return r;
      offset += count + 1u;
    } else {
      const auto count = static_cast<std::uint16_t>(std::min(size + 1, left));
      if (int r = CompareBytes(k1 + offset, k2 + offset, count, descending)) return r;
      offset += count;
    }
  }
  if (offset < Length) {
    return CompareBytes(k1 + offset, k2 + offset, static_cast<std::uint16_t>(Length - offset), false);
  }
  return 0;
}

bool TTableCursor::CurrentKeyEquals(const std::uint8_t* Key, std::uint16_t Length) {
  TKeyBuffer current;  // BuildKey fills the key length
  BuildKey(CurrentRecord(), current.data());
  return CompareKeys(current.data(), Key, std::min(Length, Index_.KeyLength)) == 0;
}

std::uint16_t TTableCursor::PartialKeyLength(int WholeFields, std::uint16_t Characters) const {
  std::uint32_t length = 0;
  const int count = std::min<int>(WholeFields, Index_.FieldCount);
  for (int k = 0; k < count; ++k) {
    length += FieldKeySize(*Index_.Fields[static_cast<std::size_t>(k)]) + 1u;
  }
  if (Characters > 0 && count < Index_.FieldCount) {
    const std::uint32_t size = FieldKeySize(*Index_.Fields[static_cast<std::size_t>(count)]);
    length += std::min<std::uint32_t>(Characters, size) + 1u;
  }
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(length, Index_.KeyLength));
}

void TTableCursor::PadPartialKey(std::uint8_t* Key, std::uint16_t Length, bool UpperBound) const {
  const std::uint8_t lowestChar = (*SortTable_)[0];
  const std::uint8_t highestChar = (*SortTable_)[255];
  std::uint32_t start = 0;
  for (int k = 0; k < Index_.FieldCount; ++k) {
    const TFieldDescriptor& field = *Index_.Fields[static_cast<std::size_t>(k)];
    const std::uint32_t end = start + FieldKeySize(field) + 1u;
    const bool descending = Index_.FieldDescending[static_cast<std::size_t>(k)] != 0;
    const bool high = UpperBound != descending;
    for (std::uint32_t i = std::max<std::uint32_t>(start, Length); i < end; ++i) {
      const bool valueByte = i > start;
      if (valueByte && field.DataType == dtString) {
        Key[i] = high ? highestChar : lowestChar;
      } else {
        Key[i] = high ? 0xFF : 0x00;
      }
    }
    start = end;
  }
  for (std::uint32_t i = std::max<std::uint32_t>(start, Length); i < Index_.KeyLength; ++i) {
    Key[i] = UpperBound ? 0xFF : 0x00;
  }
}

}  // namespace orvane
