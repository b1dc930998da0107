// TRecordKeyPlan: the key one index gives a record, byte for byte as
// TTableCursor::BuildKeyOf builds it, for callers that build the keys of
// many records for the same index.  The plan is worked out once from the
// index's description: an index whose parts are all 4-byte integers
// (integer, date, time fields) or the RecordID has its key written straight
// from the record; any other index goes through BuildKeyOf.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TRecordKeyPlan {
 public:
  explicit TRecordKeyPlan(const TCurrentIndexBlock& Index);

  // True when Build writes the key itself rather than through BuildKeyOf.
  bool Direct() const { return Direct_; }
  // Writes the Index.KeyLength bytes of Record's key into Key; Index is the
  // block the plan was made from, Cursor a cursor of its table.
  void Build(TTableCursor& Cursor, const TCurrentIndexBlock& Index, const std::uint8_t* Record,
             std::uint8_t* Key) const;

 private:
  // A part's place in the record: its field's null byte, or kRecordIDPart.
  static constexpr std::uint16_t kRecordIDPart = 0xFFFF;

  std::vector<std::uint16_t> Parts_;
  bool Direct_ = false;
  bool RecordIDTail_ = false;
};

}  // namespace orvane
