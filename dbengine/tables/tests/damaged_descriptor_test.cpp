// Damaged field descriptors: a table with a field of every type, whose data
// file carries a one-bit or a one-byte damage at one byte of one field
// descriptor, every byte of every descriptor in turn.  Each such table is
// refused when it opens (8961, or another engine error its damage calls
// for), or it is read, changed and appended to without any access outside a
// record: engine errors are fine, a stray copy is not (the test build runs
// with engine checks, and a build with the address sanitizer sees it).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/engine_fixture.h"
#include "dbengine/testing/memory_file_bytes.h"
#include "dbengine/testing/table_layout.h"

namespace orvane {
namespace {

using TBytes = std::vector<std::uint8_t>;
constexpr const char* kTable = "Uszkodzona";

// One field of every type and subtype, and indexes over a few of them.
std::vector<TFieldDescriptor> EveryTypeFields() {
  using testing::Field;
  std::vector<TFieldDescriptor> fields = {
      Field("ID", dtInteger, 0, stAutoInc), Field("Tekst", dtString, 12),
      Field("Szeroki", dtString, 8, stWideString), Field("Staly", dtString, 6, stFixedString),
      Field("Guid", dtString, 38, stGuid), Field("Dzien", dtDate),
      Field("Notatka", dtBlob, 0, stMemo), Field("Obraz", dtBlob, 0, stGraphic),
      Field("Tak", dtBoolean), Field("Maly", dtSmallInt), Field("Liczba", dtInteger),
      Field("Ulamek", dtFloat), Field("Kwota", dtFloat, 0, stMoney), Field("Dziesietny", dtBcd),
      Field("Bajty", dtBytes, 6), Field("Czas", dtTime), Field("Chwila", dtTimeStamp),
      Field("Slowo", dtWord), Field("Zmienne", dtVarBytes, 10), Field("Duzy", dtLargeInt)};
  fields[13].Scale = 2;
  fields[10].DefaultValue = "7";
  fields[10].MinValue = "-1000";
  fields[10].MaxValue = "100000";
  fields[1].Required = true;
  return testing::LayOut(fields);
}



class DamagedDescriptorTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Memory = Session->OpenDirectory("Memory", "", false, false);
    Fields = EveryTypeFields();
    TTableHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = 64;
    {
      TSharedTable table(Memory);
      table.SetTableName(kTable);
      table.CreateFiles(settings, Fields,
                        {testing::MakeIndex(Fields, "", {{1}}, true), testing::MakeIndex(Fields, "ByTekst", {{2}}, false),
                         testing::MakeIndex(Fields, "ByKwota", {{13}, {14}}, false)},
                        nullptr);
      table.Close({});
    }
    {
      TFilteredCursor cursor(Memory);
      cursor.SetTableName(kTable);
      cursor.Exclusive = true;
      cursor.OpenCursor();
      for (std::int32_t n = 1; n <= 3; ++n) Append(cursor, n);
      cursor.CloseCursor(false);
    }
    for (int f = 0; f < 3; ++f) Pristine[f] = testing::MemoryFileBytes(Engine, FileName(f));
  }

  static std::string FileName(int File) {
    static const char* const extensions[3] = {".dat", ".idx", ".blb"};
    return std::string(kTable) + extensions[File];
  }

  // A record whose every field holds a value made from N.
  static void FillRecord(TFilteredCursor& Cursor, std::uint8_t* Record, std::int32_t N) {
    const std::string text = "t" + std::to_string(N);
    const std::uint16_t flag = N % 2;
    const std::int16_t small = static_cast<std::int16_t>(-N);
    const double fraction = N + 0.25;
    TBcd bcd{};
    CurrencyToBcd(2, bcd, static_cast<Currency>(N) * 10000);
    const std::array<std::uint8_t, 6> bytes = {1, 2, 3, 4, 5, static_cast<std::uint8_t>(N)};
    std::array<std::uint8_t, 12> varBytes{};
    varBytes[0] = 3;
    varBytes[2] = static_cast<std::uint8_t>(N);
    const std::int32_t day = 730000 + N;
    const std::int32_t msecs = 1000 * N;
    const double stamp = 86400000.0 * day;
    const std::uint16_t word = static_cast<std::uint16_t>(N);
    const std::int64_t large = std::int64_t{N} << 40;
    Cursor.PutField(2, Record, false, true, text.c_str());
    Cursor.PutField(3, Record, false, true, text.c_str());
    Cursor.PutField(4, Record, false, true, text.c_str());
    Cursor.PutField(5, Record, false, true, "{00000000-0000-0000-0000-000000000001}");
    Cursor.PutField(6, Record, false, true, &day);
    Cursor.PutField(9, Record, false, true, &flag);
    Cursor.PutField(10, Record, false, true, &small);
    Cursor.PutField(11, Record, false, true, &N);
    Cursor.PutField(12, Record, false, true, &fraction);
    Cursor.PutField(13, Record, false, true, &fraction);
    Cursor.PutField(14, Record, false, true, &bcd);
    Cursor.PutField(15, Record, false, true, bytes.data());
    Cursor.PutField(16, Record, false, true, &msecs);
    Cursor.PutField(17, Record, false, true, &stamp);
    Cursor.PutField(18, Record, false, true, &word);
    Cursor.PutField(19, Record, false, true, varBytes.data());
    Cursor.PutField(20, Record, false, true, &large);
  }

  // Writes a memo and a picture into the record's BLOB fields.
  static void FillBlobs(TFilteredCursor& Cursor, std::uint8_t* Record, std::int32_t N) {
    for (const int field : {7, 8}) {
      const std::string value(static_cast<std::size_t>(50 * N), static_cast<char>('a' + N));
      Cursor.OpenBlob(field, Record, kBlobModeWrite, false, false);
      Cursor.PutBlob(field, Record, 0, value.data(), static_cast<std::uint32_t>(value.size()), false);
    }
  }

  static void Append(TFilteredCursor& Cursor, std::int32_t N) {
    TBytes record(Cursor.GetRecordSize(), 0);
    Cursor.InitRecord(record.data());
    FillRecord(Cursor, record.data(), N);
    FillBlobs(Cursor, record.data(), N);
    Cursor.AppendRecord(record.data(), {.Reposition = true});
  }

  // Opens the table as its data file stands, reads every field of every
  // record, changes each record and appends one.
  void OpenReadChangeAppend() {
    TFilteredCursor cursor(Memory);
    cursor.SetTableName(kTable);
    cursor.Exclusive = true;
    cursor.OpenCursor();
    TBytes record(cursor.GetRecordSize(), 0);
    // Room for any value a field of the table may give.
    TBytes value(4 * kMaxValueSize, 0);
    cursor.SetToBegin();
    std::int32_t n = 0;
    while (cursor.GetNextRecord(record.data()) == 0) {
      for (int field = 1; field <= cursor.GetFieldCount(); ++field) {
        bool isNull = false;
        if (cursor.GetFieldDef(field).DataType == dtBlob) {
          const std::uint32_t size = cursor.OpenBlob(field, record.data(), kBlobModeRead, false, false);
          cursor.GetBlob(field, record.data(), 0, value.data(), std::min<std::uint32_t>(size, 256), false);
          cursor.FreeBlob(field, record.data(), false);
        } else {
          cursor.GetField(field, record.data(), isNull, value.data());
        }
      }
      ASSERT_EQ(cursor.StartEdit(record.data()), 0);
      FillRecord(cursor, record.data(), 10 + ++n);
      if (n == 1) FillBlobs(cursor, record.data(), 4);
      cursor.ModifyRecord(record.data());
    }
    Append(cursor, 20);
    cursor.CloseCursor(false);
  }

  TDataDirectory* Memory = nullptr;
  std::vector<TFieldDescriptor> Fields;
  TBytes Pristine[3];
};

// The damages of the byte at At of a descriptor image: each bit flipped, then
// the byte set to 0x00 and to 0xFF, where the loader reads the byte as a
// number, a flag, a text's length or a character of a text; elsewhere (the
// rest of a text's room, the bytes behind the stored values) one bit flipped.
std::vector<std::uint8_t> DamagesOf(const std::uint8_t* Image, std::size_t At) {
  using namespace field_desc;
  const std::uint8_t byte = Image[At];
  bool read = At < Name || (At >= DataType && At < MinValue) || At == Compression || At == Calculated || At == Hidden;
  for (const std::size_t text : {Name, Description, MinValue, MaxValue, DefaultValue}) {
    read = read || (At >= text && At <= text + Image[text]);
  }
  std::vector<std::uint8_t> damages;
  for (int bit = 0; bit < (read ? 8 : 1); ++bit) damages.push_back(static_cast<std::uint8_t>(byte ^ (1u << bit)));
  if (!read) return damages;
  for (const std::uint8_t whole : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    if (whole != byte) damages.push_back(whole);
  }
  return damages;
}

TEST_F(DamagedDescriptorTest, ADamagedDescriptorIsRefusedOrTheTableWorksWithinItsRecords) {
  // The pristine table itself works.
  ASSERT_NO_THROW(OpenReadChangeAppend());
  int refused = 0;
  int opened = 0;
  for (std::size_t field = 0; field < Fields.size(); ++field) {
    for (std::size_t at = 0; at < kFieldDescriptorSize; ++at) {
      const std::size_t image = kDataHeaderSize + field * kFieldDescriptorSize;
      const std::size_t offset = image + at;
      for (const std::uint8_t damage : DamagesOf(Pristine[0].data() + image, at)) {
        TBytes data = Pristine[0];
        data[offset] = damage;
        testing::PutMemoryFileBytes(Engine, FileName(0), data);
        for (int f = 1; f < 3; ++f) testing::PutMemoryFileBytes(Engine, FileName(f), Pristine[f]);
        try {
          OpenReadChangeAppend();
          ++opened;
        } catch (const EORVANEEngineError& error) {
          ++refused;
          if (error.ErrorCode() == 0) ADD_FAILURE() << "no code";
        }
        if (HasFatalFailure()) {
          ADD_FAILURE() << "field " << Fields[field].Name << " byte " << at << " value " << int{damage};
          return;
        }
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

// The damage the engine once took without a word: bit 15 of a BLOB field's
// stored physical size (8 becomes 32776).  The header check refuses it.
TEST_F(DamagedDescriptorTest, APhysicalSizeThatTypeAndSizeDoNotGiveIsRefused) {
  for (const int blob : {6, 7}) {
    TBytes data = Pristine[0];
    const std::size_t at = kDataHeaderSize + static_cast<std::size_t>(blob) * kFieldDescriptorSize +
                           field_desc::PhysicalSize + 1;
    data[at] ^= 0x80;
    testing::PutMemoryFileBytes(Engine, FileName(0), data);
    try {
      OpenReadChangeAppend();
      ADD_FAILURE() << "opened";
    } catch (const EORVANEEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), ORVANE_HEADERCORRUPT);
    }
  }
}

}  // namespace
}  // namespace orvane
