// Test and fuzzing scaffolding for the full-text index: its entries as read from the
// leaves, and the entries a rebuild from the records would make.
#pragma once

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "dbengine/core/index_file_format.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"

namespace orvane::text_index_tests {

// The defaulted comparison goes through the members in the order they are declared, which also
// sorts the multisets. Keep Flag, FieldNo, Word and RecordID in this order, as it is the order of
// the parts in the key.
struct TTextEntry {
  int Flag = 1;  // the key's first byte
  int FieldNo = 0;
  std::string Word;
  std::int32_t RecordID = 0;
  std::int32_t RecNo = 0;
  auto operator<=>(const TTextEntry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TTextEntry.
inline void PrintTo(const TTextEntry& E, std::ostream* Out) {
  *Out << "{" << E.Flag << " " << E.FieldNo << " " << E.Word << " id " << E.RecordID << " slot " << E.RecNo << "}";
}

// Every entry of the text index, in key order, read leaf by leaf.
inline std::multiset<TTextEntry> TextIndexEntries(TEditCursor& C) {
  // A multiset keeps duplicates, so an entry stored twice in the index does not match one that a
  // rebuild makes once.
  std::multiset<TTextEntry> entries;
  TIndexKeeper keep(C);
  C.SetCurrentIndex(kTextIndexSlot);
  std::int32_t page = C.GetRootPage();
  bool leaf = false;
  while (page != 0) {
    TPage* raw = nullptr;
    // An unreadable page ends the list short, which no rebuild matches.
    if (!C.ReadIndexPage(page, raw) || raw == nullptr) break;
    TPageHold hold(C, raw);
    // Goes down through the first child until it meets a leaf; from then on the chain of next
    // pages is followed until page 0.
    if (!leaf && !hold->IsLeaf()) {
      page = hold->GetKeyPointer(1);
      continue;
    }
    leaf = true;
    for (int i = 1; i <= hold->GetKeyCount(); ++i) {
      const std::uint8_t* key = hold->GetKeyBuffer(i);
      TTextEntry entry;
      entry.Flag = key[0];
      // The field number is stored high byte first: bytes 00 02 mean field 2.
      entry.FieldNo = (key[1] << 8) | key[2];
      const auto* word = reinterpret_cast<const char*>(key + 3);
      // The word takes bytes 3 to 63. One that fills all 61 has no terminating zero, hence the
      // bound.
      entry.Word.assign(word, ::strnlen(word, 61));
      const std::uint32_t id = (static_cast<std::uint32_t>(key[64]) << 24) |
                               (static_cast<std::uint32_t>(key[65]) << 16) |
                               (static_cast<std::uint32_t>(key[66]) << 8) | key[67];
      // The stored number has its sign bit flipped so that byte order is numeric order: 80 00 00
      // 05 is RecordID 5.
      entry.RecordID = static_cast<std::int32_t>(id ^ 0x80000000u);
      entry.RecNo = hold->GetKeyPointer(i);
      entries.insert(entry);
    }
    page = hold->GetNextPage();
  }
  return entries;
}

// The entries a rebuild makes of the live records, with the cursor's own
// word splitting and stop words.
inline std::multiset<TTextEntry> RebuiltTextEntries(TEditCursor& C) {
  std::multiset<TTextEntry> entries;
  const std::vector<std::int16_t> fields = C.TextIndexFields();
  TIndexKeeper keep(C);
  C.SetCurrentIndex(0);
  C.Resync();
  std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
  C.SetToBegin();
  while (C.GetNextRecord(buffer.data()) == 0) {
    for (std::int16_t fieldNo : fields) {
      const TFieldDescriptor& field = C.GetPhysicalFieldDef(fieldNo);
      std::string text;
      bool isNull = true;
      // Called without a destination, just to learn whether the field is NULL.
      C.GetPhysicalField(fieldNo, buffer.data(), isNull, nullptr);
      if (isNull) continue;
      if (field.DataType == dtBlob) {
        const std::uint32_t size = C.OpenBlob(fieldNo, buffer.data(), kBlobModeRead, true, true);
        text.resize(size);
        if (size > 0) C.GetBlob(fieldNo, buffer.data(), 0, text.data(), size, true);
        C.FreeBlob(fieldNo, buffer.data(), true);
        // Text after a zero byte is not indexed, so it is cut off before the words are split.
        text.resize(::strnlen(text.c_str(), text.size()));
      } else {
        // One byte more than the field, leaving room for a terminating zero.
        text.resize(field.PhysicalSize + 1u);
        C.GetPhysicalField(fieldNo, buffer.data(), isNull, text.data());
        text.resize(::strnlen(text.c_str(), text.size()));
      }
      TTextIndexWords words;
      C.ExtractWords(field.Name, text, words, false, false);
      for (int i = 0; i < words.Count(); ++i) {
        if (C.GetTextIndexStopWords().IndexOf(words.Strings(i)) >= 0) continue;
        TKeyBuffer key{};
        C.BuildTextKey(fieldNo, words.Strings(i), TTableCursor::GetRecordID(buffer.data()), key.data());
        // The word is read back from the built key, not taken from the list, so a long one is
        // shortened just as in the leaves.
        const auto* word = reinterpret_cast<const char*>(key.data() + 3);
        entries.insert({1, fieldNo, std::string(word, ::strnlen(word, 61)),
                        TTableCursor::GetRecordID(buffer.data()),
                        TTableCursor::GetRecordNumber(buffer.data())});
      }
    }
  }
  return entries;
}

}  // namespace orvane::text_index_tests
