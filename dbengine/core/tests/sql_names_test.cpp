/*
 * Checks the fixed words for plan codes and field types, and the conversion between text and a set
 * of character codes. Codes without a word must give empty text rather than an error. The
 * character set is checked through its written form and through its stored bits.
 */
#include "dbengine/core/sql_names.h"

#include <gtest/gtest.h>

#include "dbengine/core/char_set.h"

namespace orvane {
namespace {

TEST(PlanWordsTest, KnownCodesAndEmptyForOthers) {
  EXPECT_EQ(OptimizationLevelText(0), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizationLevelText(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizationLevelText(2), "OPTIMIZED");
  EXPECT_EQ(OptimizationLevelText(3), "");
  EXPECT_EQ(OptimizationLevelText(-1), "");
  EXPECT_EQ(JoinKindText(0), "CARTESIAN JOIN");
  EXPECT_EQ(JoinKindText(1), "INNER JOIN");
  EXPECT_EQ(JoinKindText(2), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinKindText(3), "");
  // The index is the code; 0 and 7 lie just outside the known codes 1 to 6.
  const char* setOps[] = {"", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL", ""};
  for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(SetOperationText(kind), setOps[kind]) << kind;
}

// One field description and the SQL type expected for it; an empty text stands for a type code
// that has no name.
struct TypeTextCase {
  TDataType type;
  std::uint8_t subType;
  std::uint16_t size;
  std::uint8_t scale;
  const char* text;
};

TEST(SqlTypeTextTest, EveryFieldType) {
  // A string's size counts one more than its characters, so 31 gives CHAR(30), while size 0 stays
  // 0 instead of going below. Byte fields show their size unchanged. An unknown string subtype
  // such as 7 falls back to VARCHAR.
  const TypeTextCase cases[] = {
      {dtString, stFixedString, 31, 0, "CHAR(30)"},
      {dtString, stWideString, 11, 0, "WIDECHAR(10)"},
      {dtString, stGuid, 39, 0, "GUID"},
      {dtString, stNone, 21, 0, "VARCHAR(20)"},
      {dtString, 7, 2, 0, "VARCHAR(1)"},
      {dtString, stNone, 0, 0, "VARCHAR(0)"},
      {dtDate, 0, 4, 0, "DATE"},
      {dtBlob, stMemo, 8, 0, "MEMO"},
      {dtBlob, stGraphic, 8, 0, "GRAPHIC"},
      {dtBlob, stNone, 8, 0, "BLOB"},
      {dtBoolean, 0, 2, 0, "BOOLEAN"},
      {dtSmallInt, 0, 2, 0, "SMALLINT"},
      {dtInteger, stAutoInc, 4, 0, "AUTOINC"},
      {dtInteger, stNone, 4, 0, "INTEGER"},
      {dtFloat, stMoney, 8, 0, "MONEY"},
      {dtFloat, stNone, 8, 0, "FLOAT"},
      {dtBcd, 0, 34, 2, "DECIMAL(0,2)"},
      {dtBcd, 0, 34, 0, "DECIMAL(0,0)"},
      {dtBytes, 0, 16, 0, "BYTES(16)"},
      {dtTime, 0, 4, 0, "TIME"},
      {dtTimeStamp, 0, 8, 0, "TIMESTAMP"},
      {dtWord, 0, 2, 0, "WORD"},
      {dtVarBytes, 0, 100, 0, "VARBYTES(100)"},
      {dtLargeInt, 0, 8, 0, "LARGEINT"},
      {13, 0, 8, 0, ""},
      {0, 0, 0, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SqlTypeText(c.type, c.subType, c.size, c.scale), c.text) << int(c.type) << "/" << int(c.subType);
}

TEST(CharSetTest, CharsToSetAndBack) {
  const TCharSet set = CharsToSet("hello, world");
  // Repeated letters merge and the result follows code order, so the space comes first.
  EXPECT_EQ(SetToChars(set), " ,dehlorw");
  EXPECT_TRUE(set.Contains('h'));
  EXPECT_FALSE(set.Contains('H'));
  EXPECT_EQ(SetToChars(CharsToSet("")), "");
  // Code 0 is never written; every other code is, in code order.
  std::string all;
  // Adds the codes from 255 down to 0, so ascending output cannot come from the input order.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(255 - c));
  const std::string chars = SetToChars(CharsToSet(all));
  ASSERT_EQ(chars.size(), 255u);
  // With code 0 left out, code c stands at position c - 1.
  for (int c = 1; c < 256; ++c) EXPECT_EQ(static_cast<unsigned char>(chars[c - 1]), c);
  // Bit n of the 32 bytes is code n.
  const TCharSet single = CharsToSet("\x09");
  // Code 9 is byte 9 / 8 = 1, bit 9 % 8 = 1, hence 0x02.
  EXPECT_EQ(single.Bits[1], 0x02);
  EXPECT_EQ(CharsToSet(SetToChars(set)), set);
}

}  // namespace
}  // namespace orvane
