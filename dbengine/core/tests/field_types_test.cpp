/*
 * Holds the engine's field types to fixed tables: how many bytes a field takes in the record, how
 * large its value is, which type codes are known and which texts pass as a value. The size and
 * text tests run their rows through the function under test and print the type of a failing row,
 * so one bad row does not hide the next. Expected results are written out instead of computed,
 * which makes the tables the reference for a change.
 */
#include "dbengine/core/field_types.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// The declared size goes into the field's Size, and CalcFieldPhysicalSize must turn it into the
// physical one. DataTypeSize is asked with type and subtype alone, so valueSize cannot depend on
// the declared size.
struct SizeCase {
  TDataType type;
  std::uint8_t subType;
  std::uint16_t declared;
  std::uint16_t physical;
  std::uint16_t valueSize;
};

// Strings need one byte beyond their characters: a declared 20 gives 21, and a wide 20 gives 2 *
// 20 + 1 = 41. Byte fields keep the declared size, and dtDate takes 4 bytes although 0 is
// declared. The unknown codes 13 and 0 copy the declared size and have a value size of 0.
TEST(FieldSizeTest, PhysicalAndValueSizesByType) {
  const SizeCase cases[] = {
      {dtString, stNone, 20, 21, 513},       {dtString, stWideString, 20, 41, 256},
      {dtString, stFixedString, 30, 31, 513}, {dtString, stGuid, 38, 39, 39},
      {dtString, stNone, 512, 513, 513},     {dtString, stWideString, 256, 513, 256},
      {dtDate, stNone, 0, 4, 4},             {dtBlob, stMemo, 0, 8, 513},
      {dtBlob, stGraphic, 0, 8, 513},        {dtBoolean, stNone, 0, 2, 2},
      {dtSmallInt, stNone, 0, 2, 2},         {dtInteger, stAutoInc, 0, 4, 4},
      {dtFloat, stMoney, 0, 8, 8},           {dtBcd, stNone, 0, 34, 34},
      {dtBytes, stNone, 16, 16, 513},        {dtTime, stNone, 0, 4, 4},
      {dtTimeStamp, stNone, 0, 8, 8},        {dtWord, stNone, 0, 2, 2},
      {dtVarBytes, stNone, 100, 100, 513},   {dtLargeInt, stNone, 0, 8, 8},
      {13, stNone, 7, 7, 0},                 {0, stNone, 3, 3, 0},
  };
  for (const auto& c : cases) {
    TFieldDescriptor field;
    field.DataType = c.type;
    field.SubType = c.subType;
    field.Size = c.declared;
    // No row expects this number, so a type for which nothing is stored fails here.
    field.PhysicalSize = 9999;
    CalcFieldPhysicalSize(field);
    EXPECT_EQ(field.PhysicalSize, c.physical) << int(c.type) << "/" << int(c.subType);
    EXPECT_EQ(DataTypeSize(c.type, c.subType), c.valueSize) << int(c.type) << "/" << int(c.subType);
  }
}

TEST(FieldSizeTest, PhysicalScaleCopiesTheDeclaredScale) {
  TFieldDescriptor field;
  field.DataType = dtBcd;
  field.Scale = 4;
  SetFieldPhysicalScale(field);
  EXPECT_EQ(field.PhysicalScale, 4);
}

TEST(FieldTypeTest, KnownCodesAreTheFileFormatOnes) {
  int known = 0;
  // Trying all 256 codes makes the count fail when an unlisted code becomes known.
  for (int code = 0; code < 256; ++code) known += IsKnownDataType(static_cast<TDataType>(code)) ? 1 : 0;
  EXPECT_EQ(known, 14);
  EXPECT_FALSE(IsKnownDataType(13));
  EXPECT_FALSE(IsKnownDataType(16));
  EXPECT_TRUE(IsKnownDataType(18));
}

struct ValueTextCase {
  const char* text;
  TDataType type;
  bool valid;
};

TEST(ValueTextTest, DefaultAndLimitTexts) {
  // Rows in pairs straddle a limit: 65535 is the last dtWord, 65536 is refused. The large BCD row
  // is 2^63 - 1 with four decimals, so 922337203685478 is already too much.
  const ValueTextCase cases[] = {
      // strings, bytes and varbytes accept anything
      {"whatever", dtString, true},  {"\x01\x02", dtBytes, true}, {"", dtVarBytes, true},
      // an empty text suits every type; BLOBs accept nothing else
      {"", dtBlob, true},            {"x", dtBlob, false},        {"", dtDate, true},
      {"", dtInteger, true},
      // dates
      {"current_date", dtDate, true}, {"CURRENT_DATE", dtDate, true}, {"2024-03-07", dtDate, true},
      {"2024-02-30", dtDate, false},  {"CURRENT_TIME", dtDate, false}, {"07.03.2024", dtDate, false},
      // times
      {"CURRENT_TIME", dtTime, true}, {"current_time", dtTime, true}, {"10:30", dtTime, true},
      {"10:30 PM", dtTime, true},     {"CURRENT_TIMESTAMP", dtTime, false}, {"10", dtTime, false},
      // timestamps
      {"CURRENT_TIMESTAMP", dtTimeStamp, true}, {"Current_Date", dtTimeStamp, true},
      {"current_time", dtTimeStamp, true},      {"2024-03-07", dtTimeStamp, true},
      {"2024-03-07 10:30:15.5", dtTimeStamp, true}, {"10:30", dtTimeStamp, true},
      {"2024-03-07 25:00", dtTimeStamp, false}, {"tomorrow", dtTimeStamp, false},
      // booleans
      {"TRUE", dtBoolean, true},     {"false", dtBoolean, true},   {"1", dtBoolean, false},
      // integers by range
      {"-32768", dtSmallInt, true},  {"-32769", dtSmallInt, false}, {"32767", dtSmallInt, true},
      {"32768", dtSmallInt, false},  {"65535", dtWord, true},        {"65536", dtWord, false},
      {"-1", dtWord, false},         {"2147483647", dtInteger, true}, {"2147483648", dtInteger, false},
      {"1.5", dtInteger, false},     {"9223372036854775807", dtLargeInt, true},
      {"9223372036854775808", dtLargeInt, false}, {"12 ", dtInteger, false},
      // floats and BCD with "." only
      {"1.5", dtFloat, true},        {"-1e300", dtFloat, true},    {"1,5", dtFloat, false},
      {"1.2345", dtBcd, true},       {"922337203685477.5807", dtBcd, true},
      {"922337203685478", dtBcd, false}, {"1,5", dtBcd, false},
      // unknown types accept anything
      {"x", 13, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidValueText(c.text, c.type), c.valid) << "'" << c.text << "' type " << int(c.type);
}

}  // namespace
}  // namespace orvane
