// TRecordKeyPlan: the key one index gives a record, byte for byte as
// TTableCursor::BuildKeyOf builds it, for callers that build the keys of
// many records for the same index.  The plan is worked out once from the
// index's description: an index whose parts are all 4-byte integers
// (integer, date, time fields) or the RecordID has its key written straight
// from the record; any other index goes through BuildKeyOf.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/core/key_bytes.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TRecordKeyPlan {
 public:
  explicit TRecordKeyPlan(const TCurrentIndexBlock& Index);

  // True when Build writes the key itself rather than through BuildKeyOf.
  bool Direct() const { return Direct_; }
  // Writes the Index.KeyLength bytes of Record's key into Key; Index is the
  // block the plan was made from, Cursor a cursor of its table.  Inline: it
  // runs for every record and index of a bulk load.
  void Build(TTableCursor& Cursor, const TCurrentIndexBlock& Index, const std::uint8_t* Record,
             std::uint8_t* Key) const {
    if (!Direct_) {
      Cursor.BuildKeyOf(Index, Record, Key);
      return;
    }
    const std::int32_t recordID = TTableCursor::GetRecordID(Record);
    std::uint8_t* part = Key;
    for (const std::uint16_t at : Parts_) {
      // A NULL field keys as its zeroed value.
      const bool isNull = at != kRecordIDPart && Record[at] == 0;
      const std::int32_t value =
          at == kRecordIDPart ? recordID : (isNull ? 0 : LoadUnaligned<std::int32_t>(Record + at + 1));
      part[0] = isNull ? 0 : 1;
      IntToKeyBytes(value, part + 1);
      part += kIntPartSize;
    }
    if (RecordIDTail_) IntToKeyBytes(recordID, part);
  }

 private:
  // A part's place in the record: its field's null byte, or kRecordIDPart.
  static constexpr std::uint16_t kRecordIDPart = 0xFFFF;
  // A part of 4 key bytes after its null byte.
  static constexpr std::uint32_t kIntPartSize = 5;

  std::vector<std::uint16_t> Parts_;
  bool Direct_ = false;
  bool RecordIDTail_ = false;
};

}  // namespace orvane
