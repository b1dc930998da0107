// Field types to engine types and back, the size rules and decoded field
// descriptors, as tables.
#include <gtest/gtest.h>

#include "dbengine/core/database_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/field_type_mapping.h"

namespace orvane {
namespace {

using enum TFieldType;

// The expected type and subtype are written as plain numbers, so each row pins both halves of the
// mapping. Several dataset types share one pair and cannot be told apart afterwards: ftMemo and
// ftFmtMemo both give 3/22, and ftBlob, ftParadoxOle and ftOraClob all give 3/0. ftUnknown,
// ftVariant and ftInterface give 0/0.
TEST(FieldTypeMappingTest, DatasetTypesMapToEngineTypes) {
  struct TCase {
    TFieldType Type;
    std::uint8_t EngineType;
    std::uint8_t SubType;
  };
  const TCase cases[] = {
      {ftString, 1, 0},       {ftFixedChar, 1, 31}, {ftWideString, 1, 32}, {ftGuid, 1, 50},
      {ftDate, 2, 0},         {ftBlob, 3, 0},       {ftMemo, 3, 22},       {ftGraphic, 3, 26},
      {ftFmtMemo, 3, 22},     {ftParadoxOle, 3, 0}, {ftDBaseOle, 3, 0},    {ftTypedBinary, 3, 0},
      {ftOraBlob, 3, 0},      {ftOraClob, 3, 0},    {ftBoolean, 4, 0},     {ftSmallint, 5, 0},
      {ftInteger, 6, 0},      {ftAutoInc, 6, 29},   {ftFloat, 7, 0},       {ftCurrency, 7, 21},
      {ftBCD, 8, 0},          {ftBytes, 9, 0},      {ftTime, 10, 0},       {ftDateTime, 11, 0},
      {ftWord, 12, 0},        {ftVarBytes, 15, 0},  {ftCursor, 17, 0},     {ftLargeint, 18, 0},
      {ftADT, 20, 0},         {ftArray, 21, 0},     {ftReference, 22, 0},  {ftDataSet, 23, 0},
      {ftUnknown, 0, 0},      {ftVariant, 0, 0},    {ftInterface, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.Type));
    EXPECT_EQ(EngineTypeOf(c.Type), c.EngineType);
    EXPECT_EQ(EngineSubTypeOf(c.Type), c.SubType);
  }
}

// The way back is not the exact inverse. ftCursor gives 17, yet 17 reads as ftUnknown, and 13 and
// 19 read as integers although no dataset type above gives them. A subtype counts only with the
// engine type it refines: 1/31 is ftFixedChar, but 9/31 stays ftBytes. A blob subtype with no type
// of its own, such as 3/99, falls back to ftBlob.
TEST(FieldTypeMappingTest, EngineTypesMapToDatasetTypes) {
  struct TCase {
    std::uint8_t EngineType;
    std::uint8_t SubType;
    TFieldType Type;
  };
  const TCase cases[] = {
      {0, 0, ftUnknown},    {14, 0, ftUnknown},   {16, 0, ftUnknown},  {17, 0, ftUnknown},
      {24, 0, ftUnknown},   {200, 0, ftUnknown},  {1, 0, ftString},    {1, 31, ftFixedChar},
      {1, 32, ftWideString}, {1, 50, ftGuid},     {2, 0, ftDate},      {3, 0, ftBlob},
      {3, 22, ftMemo},      {3, 24, ftMemo},      {3, 33, ftMemo},     {3, 26, ftGraphic},
      {3, 23, ftBlob},      {3, 36, ftBlob},      {3, 99, ftBlob},     {4, 0, ftBoolean},
      {5, 0, ftSmallint},   {6, 0, ftInteger},    {6, 29, ftAutoInc},  {7, 0, ftFloat},
      {7, 21, ftCurrency},  {8, 0, ftBCD},        {9, 0, ftBytes},     {9, 31, ftBytes},
      {10, 0, ftTime},      {11, 0, ftDateTime},  {12, 0, ftWord},     {13, 0, ftInteger},
      {15, 0, ftVarBytes},  {18, 0, ftLargeint},  {19, 0, ftLargeint}, {20, 0, ftADT},
      {21, 0, ftArray},     {22, 0, ftReference}, {23, 0, ftDataSet},
  };
  for (const TCase& c : cases) {
    // std::to_string promotes the bytes to int, so the trace shows 3/99 and not two characters.
    SCOPED_TRACE(std::to_string(c.EngineType) + "/" + std::to_string(c.SubType));
    EXPECT_EQ(FieldTypeOf(c.EngineType, c.SubType), c.Type);
  }
}

// A string needs a size from 1 to 512, while ftBCD takes 0 up to 32. ftInteger and ftMemo take 0,
// and a size of 4 for an integer is refused even though it is the width of the value.
TEST(FieldTypeMappingTest, SizesFollowTheType) {
  struct TCase {
    TFieldType Type;
    int Size;
    bool Valid;
  };
  const TCase cases[] = {
      {ftString, 0, false},  {ftString, 513, false}, {ftString, 512, true},  {ftString, 1, true},
      {ftGuid, 38, true},    {ftVarBytes, 600, false}, {ftBCD, 32, true},    {ftBCD, 33, false},
      {ftBCD, 0, true},      {ftInteger, 4, false},  {ftInteger, 0, true},   {ftMemo, 1, false},
      {ftMemo, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(FieldTypeName(c.Type)) + " " + std::to_string(c.Size));
    if (c.Valid) {
      EXPECT_NO_THROW(CheckFieldSize(c.Type, c.Size));
    } else {
      try {
        CheckFieldSize(c.Type, c.Size);
        // Reached only when CheckFieldSize returns normally. The failure is not fatal, so the
        // remaining rows still run.
        ADD_FAILURE() << "accepted";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Invalid field size");
      }
    }
  }
}

// The decoded size has two sources: a string or bytes field takes Size, while a BCD field takes
// Scale, so Size 0 with Scale 4 decodes to 4. The subtype can also change the type: dtBytes with
// stFixedString becomes ftFixedChar and dtVarBytes with stGuid becomes ftGuid, while 29 on
// dtSmallInt changes nothing.
TEST(FieldTypeMappingTest, DescriptorsDecodeIntoDefinitionValues) {
  struct TCase {
    std::uint8_t EngineType;
    std::uint8_t SubType;
    std::uint16_t Size;
    std::uint8_t Scale;
    TFieldType Type;
    int DecodedSize;
  };
  const TCase cases[] = {
      {dtString, 0, 70, 0, ftString, 70},     {dtString, stGuid, 38, 0, ftGuid, 38},
      {dtBlob, 26, 0, 0, ftGraphic, 0},       {dtBlob, 99, 0, 0, ftBlob, 0},
      {dtFloat, stMoney, 0, 0, ftCurrency, 0}, {dtInteger, stAutoInc, 0, 0, ftAutoInc, 0},
      {dtBcd, 0, 0, 4, ftBCD, 4},             {dtBytes, 0, 16, 0, ftBytes, 16},
      {dtBytes, stFixedString, 16, 0, ftFixedChar, 16}, {dtVarBytes, stGuid, 8, 0, ftGuid, 8},
      {dtSmallInt, 29, 0, 0, ftSmallint, 0},  {dtTimeStamp, 0, 0, 0, ftDateTime, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.EngineType) + "/" + std::to_string(c.SubType));
    // Everything but type, subtype, size and scale is the same for each row, so the name, limits,
    // default and other attributes must come through unchanged whichever type is decoded.
    TFieldDescriptor descriptor;
    descriptor.FieldNo = 7;
    descriptor.Name = "Kolumna";
    descriptor.DataType = c.EngineType;
    descriptor.SubType = c.SubType;
    descriptor.Size = c.Size;
    descriptor.Scale = c.Scale;
    descriptor.Required = true;
    descriptor.DefaultValue = "1";
    descriptor.MinValue = "0";
    descriptor.MaxValue = "9";
    descriptor.Description = "Opis";
    descriptor.CharCase = TFieldCharCase::fcUpperCase;
    descriptor.Compression = 6;
    const TDecodedFieldDef def = DecodeFieldDescriptor(descriptor);
    EXPECT_EQ(def.FieldNo, 7);
    EXPECT_EQ(def.Name, "Kolumna");
    EXPECT_EQ(def.DataType, c.Type);
    EXPECT_EQ(def.Size, c.DecodedSize);
    EXPECT_TRUE(def.Required);
    EXPECT_EQ(def.DefaultValue, "1");
    EXPECT_EQ(def.MinValue, "0");
    EXPECT_EQ(def.MaxValue, "9");
    EXPECT_EQ(def.Description, "Opis");
    EXPECT_EQ(def.CharCase, TFieldCharCase::fcUpperCase);
    EXPECT_EQ(def.Compression, 6);
  }
}

}  // namespace
}  // namespace orvane
