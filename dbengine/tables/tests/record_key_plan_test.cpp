// TRecordKeyPlan builds the same key bytes as TTableCursor::BuildKeyOf for
// indexes of integer, date and time fields, the RecordID, unique or not,
// ascending or descending, and for indexes it leaves to BuildKeyOf: NULL
// fields whose value bytes are not zero, the extremes of the value range.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "dbengine/core/index_file_format.h"
#include "dbengine/tables/record_key_plan.h"
#include "dbengine/tables/tests/cursor_fixture.h"

namespace orvane::cursor_tests {
namespace {

// Field numbers count from 1 in the order of the LayOut list below, so a field added or moved
// there must be moved here too.
enum : std::int16_t { kCount = 1, kDay, kTime, kSmall, kName };

class RecordKeyPlanTest : public CursorTest {};

TEST_F(RecordKeyPlanTest, KeysEqualThoseBuildKeyOfBuilds) {
  const std::vector<TFieldDescriptor> fields = LayOut({Field("Ile", dtInteger), Field("Dzien", dtDate),
                                                       Field("Czas", dtTime), Field("Maly", dtSmallInt),
                                                       Field("Nazwa", dtString, 12)});
  // MakeIndex knows only the one field here; the RecordID is added by hand as the second key
  // field, so count, field number and key length have to change together.
  TIndexDescriptor byRecordID = MakeIndex(fields, "IleRekord", {{kCount}}, true);
  byRecordID.FieldCount = 2;
  byRecordID.FieldNumbers[1] = kRecordIDFieldNo;
  byRecordID.KeyLength = 10;
  struct TIndexCase {
    TIndexDescriptor Index;
    // What plan.Direct() must answer: false once a string or small integer field is in the key.
    bool Direct;
  };
  const std::vector<TIndexCase> indexes = {
      {MakeIndex(fields, "", {{kCount}}, true), true},
      {MakeIndex(fields, "DzienCzas", {{kDay}, {kTime, true}}, false), true},
      {MakeIndex(fields, "CzasIle", {{kTime}, {kCount}}, true), true},
      {byRecordID, true},
      {MakeIndex(fields, "IleNazwa", {{kCount}, {kName}}, false), false},
      {MakeIndex(fields, "Maly", {{kSmall}}, false), false},
  };
  // The descriptors keep the order of the cases, because the loop below uses a case's position as
  // its index number.
  std::vector<TIndexDescriptor> descriptors;
  for (const TIndexCase& index : indexes) descriptors.push_back(index.Index);
  CreateTable("plany", fields, descriptors);
  TTableCursor& cursor = OpenCursor(DirA, "plany");

  // Each integer field gets the value, NULL as 0 with the value's bytes left in place.
  const std::vector<std::int32_t> values = {INT32_MIN, -1, 0, 1, 77, INT32_MAX};
  std::vector<std::vector<std::uint8_t>> records;
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (const bool isNull : {false, true}) {
      std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
      cursor.InitRecord(record.data());
      // Time and RecordID take other values of the list than the count, so swapped fields show up:
      // for i = 5 the count is INT32_MAX, the time values[1] = -1 and the RecordID values[0] =
      // INT32_MIN.
      const std::int32_t other = values[(i + 2) % values.size()];
      // The cast keeps the low 16 bits: INT32_MAX becomes -1, INT32_MIN becomes 0.
      const std::int16_t small = static_cast<std::int16_t>(values[i]);
      cursor.PutField(kCount, record.data(), false, false, &values[i]);
      cursor.PutField(kDay, record.data(), false, false, &values[i]);
      cursor.PutField(kTime, record.data(), false, false, &other);
      cursor.PutField(kSmall, record.data(), false, false, &small);
      cursor.PutField(kName, record.data(), false, false, isNull ? "b" : "Ab");
      if (isNull) {
        // Clearing the byte at the field's offset after PutField makes it NULL while the value
        // stays behind it, as with 77.
        for (const int field : {kCount, kDay}) record[cursor.GetFieldDef(field).Offset] = 0;
      }
      TTableCursor::SetRecordID(record.data(), values[(i + 1) % values.size()]);
      records.push_back(record);
    }
  }

  for (std::size_t number = 0; number < indexes.size(); ++number) {
    SCOPED_TRACE(indexes[number].Index.Name);
    cursor.SetCurrentIndex(static_cast<int>(number));
    const TCurrentIndexBlock& block = cursor.CurrentIndex();
    const TRecordKeyPlan plan(block);
    EXPECT_EQ(plan.Direct(), indexes[number].Direct);
    for (std::size_t r = 0; r < records.size(); ++r) {
      TKeyBuffer want;
      TKeyBuffer have;
      // The two fills differ so that a key byte one side leaves unwritten cannot match by chance.
      want.fill(0xA5);
      have.fill(0x5A);
      cursor.BuildKeyOf(block, records[r].data(), want.data());
      // Build is compared for indexes that are not direct as well.
      plan.Build(cursor, block, records[r].data(), have.data());
      EXPECT_EQ(std::memcmp(have.data(), want.data(), block.KeyLength), 0) << "record " << r;
    }
  }
}

}  // namespace
}  // namespace orvane::cursor_tests
