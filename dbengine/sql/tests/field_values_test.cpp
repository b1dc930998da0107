// Every field type through its As… accessors, texts and NULL, on an engine
// table and on a memory dataset of the same columns; Windows-1250 texts;
// refused values; lookup fields.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/memory_dataset.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane::dataset_tests {
namespace {

// "Zażółć gęślą jaźń" and "Źdźbło" in Windows-1250.
const std::string kPolish = "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1";
// The literal is cut after the first two escapes because a hex escape takes in every hex digit
// that follows: the letters d and b would otherwise become part of the escaped number.
const std::string kShortPolish = "\x8F" "d\x9F" "b\xB3o";

// One column described twice: Type and Size define it in the memory dataset, Engine defines it in
// the engine table. Both halves must describe the same column, since one test body checks both
// datasets.
struct TColumn {
  const char* Name;
  TFieldType Type;
  int Size;
  TFieldDescriptor Engine;
};

// ID has to stay first, because SetUp builds the primary index on field number 1. The decimals of
// BC are given as Scale in the engine descriptor and as size 2 in the memory definition, so both
// keep two places.
std::vector<TColumn> Columns() {
  TFieldDescriptor bcd = Column("BC", dtBcd);
  bcd.Scale = 2;
  return {
      {"ID", TFieldType::ftAutoInc, 0, Column("ID", dtInteger, 0, stAutoInc)},
      {"S", TFieldType::ftString, 20, Column("S", dtString, 20)},
      {"F", TFieldType::ftFixedChar, 10, Column("F", dtString, 10, stFixedString)},
      {"W", TFieldType::ftWideString, 10, Column("W", dtString, 10, stWideString)},
      {"G", TFieldType::ftGuid, 38, Column("G", dtString, 38, stGuid)},
      {"D", TFieldType::ftDate, 0, Column("D", dtDate)},
      {"M", TFieldType::ftMemo, 0, Column("M", dtBlob, 0, stMemo)},
      {"P", TFieldType::ftGraphic, 0, Column("P", dtBlob, 0, stGraphic)},
      {"B", TFieldType::ftBlob, 0, Column("B", dtBlob)},
      {"L", TFieldType::ftBoolean, 0, Column("L", dtBoolean)},
      {"SI", TFieldType::ftSmallint, 0, Column("SI", dtSmallInt)},
      {"I", TFieldType::ftInteger, 0, Column("I", dtInteger)},
      {"FL", TFieldType::ftFloat, 0, Column("FL", dtFloat)},
      {"MO", TFieldType::ftCurrency, 0, Column("MO", dtFloat, 0, stMoney)},
      {"BC", TFieldType::ftBCD, 2, bcd},
      {"BY", TFieldType::ftBytes, 4, Column("BY", dtBytes, 4)},
      {"T", TFieldType::ftTime, 0, Column("T", dtTime)},
      {"TS", TFieldType::ftDateTime, 0, Column("TS", dtTimeStamp)},
      {"WO", TFieldType::ftWord, 0, Column("WO", dtWord)},
      {"VB", TFieldType::ftVarBytes, 6, Column("VB", dtVarBytes, 6)},
      {"LI", TFieldType::ftLargeint, 0, Column("LI", dtLargeInt)},
  };
}

TDateTime DateTimeOf(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0) {
  TDateTime value = 0;
  // A date that cannot be encoded fails the running test here, but the function still returns, so
  // the caller's comparison runs as well.
  EXPECT_TRUE(TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0, value));
  return value;
}

enum class TKind { Engine, Memory };

// Each TEST_P body runs once per TKind, on an open dataset without records. Folder stays null for
// TKind::Memory, so test bodies work through Data and ask GetParam() where the two kinds differ.
class FieldValuesTest : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    if (GetParam() == TKind::Engine) {
      std::vector<TFieldDescriptor> engine;
      for (const TColumn& column : Columns()) engine.push_back(column.Engine);
      // The table and its index are both made from the descriptors LayOut returns, so this has to
      // come before CreateTable.
      engine = LayOut(engine);
      Folder = std::make_unique<TEngineFolder>();
      Folder->CreateTable("types", engine, {IndexOn(engine, "", {1}, true)});
      Data = std::make_unique<TTableDataSet>(Folder->DirA, "types");
    } else {
      auto memory = std::make_unique<TMemoryDataSet>();
      for (const TColumn& column : Columns()) memory->FieldDefs().Add(column.Name, column.Type, column.Size);
      Data = std::move(memory);
    }
    Data->Open();
  }
  void TearDown() override {
    // The table dataset was made on a directory of Folder, so it goes before the folder does. The
    // members are declared in the order that gives the same sequence if they are destroyed without
    // this call.
    Data.reset();
    Folder.reset();
  }

  // Looks the field up by name at each call, so no reference is carried across the Close and Open
  // of the round-trip test.
  TField& F(const char* Name) { return Data->FieldByName(Name); }

  std::unique_ptr<TEngineFolder> Folder;
  std::unique_ptr<TDataSet> Data;
};

// One record is filled through setters, posted and read back, often through another accessor than
// the one that wrote it, to check the conversions as well as the storage. Most values return as
// written; VB comes back padded.
TEST_P(FieldValuesTest, EveryTypeRoundTripsThroughItsAccessors) {
  // The zero bytes inside the picture would cut it short if a blob were handled as zero-terminated
  // text.
  const TBytes picture = {0xFF, 0xD8, 0x00, 0x10, 0x00, 0xFF, 0xD9};
  Data->Append();
  F("S").SetAsString(kPolish);
  F("F").SetAsString("abc");
  F("W").SetAsString("szeroki");
  F("G").SetAsString("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  F("D").SetAsDateTime(DateTimeOf(2024, 2, 29));
  F("M").SetAsString(kPolish + "\r\n" + kShortPolish);
  F("P").SetAsVariant(TVariant(picture));
  F("B").SetAsVariant(TVariant(TBytes{1, 0, 2}));
  F("L").SetAsBoolean(true);
  F("SI").SetAsInteger(-1234);
  F("I").SetAsLargeInt(2147483647);
  F("FL").SetAsFloat(3.25);
  F("MO").SetAsFloat(12.5);
  // AsCurrency counts in ten-thousandths: 1234500 is 123.45, the text expected below.
  F("BC").SetAsCurrency(1234500);
  F("BY").SetAsVariant(TVariant(TBytes{1, 2, 3, 4}));
  F("T").SetAsString("13:45:30");
  F("TS").SetAsDateTime(DateTimeOf(2024, 2, 29, 13, 45, 30));
  // The largest unsigned 16-bit value; read as a signed one it would come back as -1.
  F("WO").SetAsInteger(65535);
  F("VB").SetAsVariant(TVariant(TBytes{9, 8, 7}));
  // This is 2 to the 53rd power plus 1, which a double cannot hold. A detour through floating
  // point would return a number ending in 992.
  F("LI").SetAsLargeInt(9007199254740993LL);
  Data->Post();
  // The engine reads the record back from its files; a memory dataset's
  // records live only while it is open.
  if (GetParam() == TKind::Engine) {
    Data->Close();
    Data->Open();
  }

  // kPolish is 17 bytes long in Windows-1250, one per letter, so it fits the 20 of the field and
  // the substr is the whole text.
  EXPECT_EQ(F("S").AsString(), kPolish.substr(0, 17));
  EXPECT_EQ(F("F").AsString(), "abc");
  EXPECT_EQ(F("W").AsString(), "szeroki");
  EXPECT_EQ(F("G").AsString(), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  EXPECT_EQ(F("D").AsDateTime(), DateTimeOf(2024, 2, 29));
  EXPECT_EQ(F("D").DisplayText(), "2024-02-29");
  EXPECT_EQ(F("M").AsString(), kPolish + "\r\n" + kShortPolish);
  EXPECT_EQ(F("M").DisplayText(), "(MEMO)");
  EXPECT_EQ(F("P").AsVariant().AsBytes(), picture);
  EXPECT_EQ(F("P").DisplayText(), "(GRAPHIC)");
  // The cast holds because B is a ftBlob column. The size of 3 counts the zero byte in the middle.
  EXPECT_EQ(static_cast<TBlobField&>(F("B")).BlobSize(), 3);
  EXPECT_TRUE(F("L").AsBoolean());
  EXPECT_EQ(F("L").AsString(), "True");
  EXPECT_EQ(F("L").AsInteger(), 1);
  EXPECT_EQ(F("SI").AsInteger(), -1234);
  EXPECT_EQ(F("SI").AsString(), "-1234");
  EXPECT_EQ(F("I").AsLargeInt(), 2147483647);
  EXPECT_EQ(F("FL").AsString(), "3.25");
  EXPECT_EQ(F("FL").AsInteger(), 3);
  EXPECT_EQ(F("MO").AsFloat(), 12.5);
  // DisplayText always shows two decimals for this field, while Text gives the plain number.
  EXPECT_EQ(F("MO").DisplayText(), "12.50");
  EXPECT_EQ(F("MO").Text(), "12.5");
  EXPECT_EQ(F("BC").AsCurrency(), 1234500);
  EXPECT_EQ(F("BC").AsString(), "123.45");
  EXPECT_EQ(F("BY").AsVariant().AsBytes(), (TBytes{1, 2, 3, 4}));
  EXPECT_EQ(F("T").DisplayText(), "13:45:30");
  // A time is a fraction of a day: 13:45:30 is 49530 seconds, and 49530 / 86400 is about 0.5733.
  // The tolerance allows for rounding in the conversion.
  EXPECT_NEAR(F("T").AsDateTime(), (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);
  EXPECT_EQ(F("TS").DisplayText(), "2024-02-29 13:45:30");
  EXPECT_EQ(F("WO").AsInteger(), 65535);
  // Three bytes were written to a field of size 6; the value is read at its full size, with zeros
  // behind the bytes that were set.
  EXPECT_EQ(F("VB").AsVariant().AsBytes(), (TBytes{9, 8, 7, 0, 0, 0}));
  EXPECT_EQ(F("LI").AsLargeInt(), 9007199254740993LL);
  EXPECT_EQ(F("LI").AsString(), "9007199254740993");

  // A date-time at midnight shows its date only; texts set values too.
  Data->Edit();
  F("TS").SetAsString("2023-12-31");
  F("D").SetAsString("2023-01-02");
  F("L").SetAsString("false");
  F("I").SetAsString("-17");
  F("FL").SetAsString("0.5");
  Data->Post();
  EXPECT_EQ(F("TS").DisplayText(), "2023-12-31");
  EXPECT_EQ(F("D").AsDateTime(), DateTimeOf(2023, 1, 2));
  EXPECT_FALSE(F("L").AsBoolean());
  EXPECT_EQ(F("L").DisplayText(), "False");
  EXPECT_EQ(F("I").AsInteger(), -17);
  EXPECT_EQ(F("FL").AsFloat(), 0.5);
}

// The record is posted without setting a field, so each accessor must turn NULL into its own empty
// value: an empty text, 0 or false.
TEST_P(FieldValuesTest, NullReadsAsEmptyValues) {
  Data->Append();
  Data->Post();
  for (const TColumn& column : Columns()) {
    SCOPED_TRACE(column.Name);
    TField& field = F(column.Name);
    // The engine numbers this field when the record is posted. In the memory dataset it stays NULL
    // and goes through the checks below like the others.
    if (column.Type == TFieldType::ftAutoInc && GetParam() == TKind::Engine) {
      EXPECT_FALSE(field.IsNull());
      continue;
    }
    EXPECT_TRUE(field.IsNull());
    EXPECT_TRUE(field.AsVariant().IsNull());
    EXPECT_EQ(field.AsString(), "");
    EXPECT_EQ(field.AsInteger(), 0);
    EXPECT_EQ(field.AsFloat(), 0);
    EXPECT_FALSE(field.AsBoolean());
    // A blob field shows a placeholder even when it is NULL, so the empty text is required of the
    // other types only; the placeholders of M and B are checked after the loop.
    EXPECT_EQ(field.DisplayText(), field.IsBlob() ? field.DisplayText() : "");
  }
  // Letter case tells the two states apart: a NULL memo shows (Memo), one with content shows
  // (MEMO), as in the round-trip test.
  EXPECT_EQ(F("M").DisplayText(), "(Memo)");
  EXPECT_EQ(F("B").DisplayText(), "(Blob)");

  // Setting a value and clearing it again, and an empty text, give NULL.
  Data->Edit();
  F("I").SetAsInteger(5);
  F("I").Clear();
  F("D").SetAsString("");
  F("S").SetAsString("");
  Data->Post();
  EXPECT_TRUE(F("I").IsNull());
  EXPECT_TRUE(F("D").IsNull());
  EXPECT_EQ(F("S").AsString(), "");
}

// A refused assignment has to leave the field as it was: SI is set to 7 first and must still read
// 7 after 40000 was turned down.
TEST_P(FieldValuesTest, ValuesTheFieldCannotHoldAreRefused) {
  Data->Append();
  F("SI").SetAsInteger(7);
  EXPECT_EQ(MessageOf([&] { F("SI").SetAsInteger(40000); }),
            "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
  EXPECT_EQ(MessageOf([&] { F("WO").SetAsInteger(-1); }),
            "-1 is not a valid value for field 'WO'. The allowed range is 0 to 65535");
  EXPECT_EQ(MessageOf([&] { F("I").SetAsString("abc"); }), "'abc' is not a valid integer value");
  EXPECT_EQ(MessageOf([&] { F("L").SetAsString("maybe"); }),
            "'maybe' is not a valid boolean value for field 'L'");
  EXPECT_EQ(MessageOf([&] { F("D").SetAsString("31.02.2024"); }), "'31.02.2024' is not a valid date");
  // A decimal comma is refused; the round-trip test sets the same kind of field from a text with a
  // point.
  EXPECT_THROW(F("FL").SetAsString("1,5"), EConvertError);
  EXPECT_EQ(F("SI").AsInteger(), 7);
  // Drops the appended record, so nothing from this test is posted.
  Data->Cancel();
}

TEST_P(FieldValuesTest, ValidateSeesTheNewValueAndChangeFollows) {
  std::vector<std::string> seen;
  F("I").OnValidate = [&](TField& Field) {
    // Field already reads as the new value here, before it is accepted, so the refused -3 is
    // logged too.
    seen.push_back("validate " + Field.AsString());
    if (Field.AsInteger() < 0) throw EDatabaseError("negative");
  };
  F("I").OnChange = [&](TField& Field) { seen.push_back("change " + Field.AsString()); };
  // Display is true when DisplayText asks and false when Text asks. AsString does not pass through
  // the handler, which is why it can be called inside.
  F("S").OnGetText = [](TField& Field, std::string& Text, bool Display) {
    Text = (Display ? "<" : "[") + Field.AsString() + (Display ? ">" : "]");
  };
  // Stores through SetAsString, which does not come back to this handler as SetText would.
  F("S").OnSetText = [](TField& Field, std::string_view Text) { Field.SetAsString("set:" + std::string(Text)); };
  Data->Append();
  F("I").SetAsInteger(3);
  // The exception from OnValidate passes out of the setter, the old value 3 stays, and OnChange is
  // not called: the log ends with validate -3.
  EXPECT_THROW(F("I").SetAsInteger(-3), EDatabaseError);
  EXPECT_EQ(F("I").AsInteger(), 3);
  F("S").SetText("x");
  EXPECT_EQ(F("S").AsString(), "set:x");
  EXPECT_EQ(F("S").DisplayText(), "<set:x>");
  EXPECT_EQ(F("S").Text(), "[set:x]");
  Data->Post();
  EXPECT_EQ(seen, (std::vector<std::string>{"validate 3", "change 3", "validate -3"}));
}

TEST_P(FieldValuesTest, AShorterValueKeepsNoByteOfTheLongerOne) {
  struct TCase {
    const char* Field;
    std::string Long;
    std::string Short;
  };
  // Each long text fills its field completely, 20 characters for S and 10 for F and W, so any byte
  // left behind by the short one would show.
  const TCase cases[] = {{"S", "abcdefghijklmnopqrst", "ab"}, {"F", "abcdefghij", "a"}, {"W", "szerokisze", "sz"}};
  Data->Append();
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Field);
    TField& field = F(item.Field);
    field.SetAsString(item.Long);
    field.SetAsString(item.Short);
    // The native value: the short text, then zeros up to the field's size.
    std::string native(field.DataSize(), '\xFF');
    ASSERT_TRUE(field.GetData(native.data()));
    std::string expected(field.DataSize(), '\0');
    expected.replace(0, item.Short.size(), item.Short);
    EXPECT_EQ(native, expected);
  }
  Data->Cancel();
}

// AsInteger is checked at the limits of each type. A Value of 0 clears the field, so the rows with
// 0 test NULL and not a stored zero, and they follow a set value where there is one.
TEST_P(FieldValuesTest, AsIntegerOfEveryIntegerTypeIsItsValuesInteger) {
  struct TCase {
    const char* Field;
    std::int64_t Value;  // 0: NULL
    std::int32_t Expected;
  };
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // before the minus sign is applied.
  const TCase cases[] = {
      {"I", 0, 0},          {"I", -2147483647 - 1, -2147483647 - 1}, {"I", 2147483647, 2147483647},
      {"SI", -32768, -32768}, {"SI", 0, 0},                          {"WO", 65535, 65535},
      {"LI", -5, -5},       {"LI", 0, 0},
  };
  Data->Append();
  for (const TCase& item : cases) {
    SCOPED_TRACE(std::string(item.Field) + " " + std::to_string(item.Value));
    TField& field = F(item.Field);
    if (item.Value == 0) {
      field.Clear();
    } else {
      field.SetAsLargeInt(item.Value);
    }
    EXPECT_EQ(field.AsInteger(), item.Expected);
  }
  // An auto-increment field (numbered by the engine, NULL in memory) reads as its variant.
  Data->Post();
  const TVariant number = F("ID").AsVariant();
  EXPECT_EQ(F("ID").AsInteger(), number.IsNull() ? 0 : number.AsInteger());
}

// Supplies the two values that GetParam() returns, so each TEST_P above runs on both kinds of
// dataset.
INSTANTIATE_TEST_SUITE_P(EngineAndMemory, FieldValuesTest,
                         ::testing::Values(TKind::Engine, TKind::Memory));

// The largest size accepted is one below kMaxNativeFieldSize. A refused SetSize, whether too big
// or negative, gives the same message, and the size set before stays.
TEST(FieldSizeTest, AFieldLargerThanAValueBufferIsRefused) {
  TStringField largest(nullptr);
  largest.SetFieldName("S");
  largest.SetSize(static_cast<int>(kMaxNativeFieldSize) - 1);
  EXPECT_EQ(MessageOf([&] { largest.SetSize(static_cast<int>(kMaxNativeFieldSize)); }), "Field 'S' is too large");
  EXPECT_EQ(largest.Size(), static_cast<int>(kMaxNativeFieldSize) - 1);
  EXPECT_EQ(MessageOf([&] { largest.SetSize(-1); }), "Field 'S' is too large");

  TMemoryDataSet data;
  // Adding the definition does not check its size; the refusal comes when Open is called, and the
  // dataset must then stay closed.
  data.FieldDefs().Add("Subject", TFieldType::ftString, 1200);
  EXPECT_EQ(MessageOf([&] { data.Open(); }), "Field 'Subject' is too large");
  EXPECT_FALSE(data.Active());
}

// Region is no column of the people table: its value is found by taking the City of the current
// person, searching cities for it and reading Region there. The test covers a match, a missing
// match, a NULL key and a key changed during an edit.
TEST(LookupFieldTest, LookupFieldsFollowTheirKeys) {
  TEngineFolder folder;
  CreatePeople(folder);
  TMemoryDataSet cities;
  cities.FieldDefs().Add("City", TFieldType::ftString, 30);
  cities.FieldDefs().Add("Region", TFieldType::ftString, 30);
  cities.Open();
  cities.AppendRecord({TVariant("Opole"), TVariant("opolskie")});
  cities.AppendRecord({TVariant("Krak\xF3w"), TVariant("ma\xB3opolskie")});

  TTableDataSet people(folder.DirA, "people");
  // Opening fills the field definitions from the table. They remain after Close, and the loop
  // below makes one field from each while the dataset is closed.
  people.Open();
  people.Close();
  for (int i = 0; i < people.FieldDefs().Count(); ++i) {
    // The field gets people as its owner, so the unique_ptr gives it up; otherwise it would be
    // destroyed at the end of each pass while still in use.
    TField* field = NewFieldOfType(people.FieldDefs()[i].DataType(), &people).release();
    field->SetFieldName(people.FieldDefs()[i].Name());
    field->SetDataSet(&people);
  }
  // Owned by people like the fields above, so it is not deleted here, and the pointer still serves
  // after Open.
  auto* region = new TStringField(&people);
  region->SetFieldName("Region");
  region->SetSize(30);
  region->SetFieldKind(TFieldKind::fkLookup);
  region->SetKeyFields("City");
  region->SetLookupDataSet(&cities);
  region->SetLookupKeyFields("City");
  region->SetLookupResultField("Region");
  // Joins the dataset last, once its kind, keys and result field are set.
  region->SetDataSet(&people);
  people.Open();
  people.AppendRecord({TVariant(), TVariant("Anna"), TVariant("Krak\xF3w")});
  people.AppendRecord({TVariant(), TVariant("Bogdan"), TVariant("Gdynia")});
  people.AppendRecord({TVariant(), TVariant("Celina")});

  people.First();
  EXPECT_EQ(region->AsString(), "ma\xB3opolskie");
  people.Next();
  // Gdynia is not among the cities, and the next person has no city at all; both give NULL and no
  // error.
  EXPECT_TRUE(region->IsNull());
  people.Next();
  EXPECT_TRUE(region->IsNull());
  people.Edit();
  people.FieldByName("City").SetAsString("Opole");
  // The lookup follows the edited key at once, before Post.
  EXPECT_EQ(region->AsString(), "opolskie");
  people.Post();
  // A lookup field can itself be the result of a search: Celina is found by name and Region is
  // worked out from the city just posted for her.
  EXPECT_EQ(people.Lookup("Name", TVariant("Celina"), "Region").AsString(), "opolskie");
  // Looking up never moves the dictionary.
  EXPECT_EQ(cities.RecNo(), 2);
  EXPECT_EQ(cities.FieldByName("City").AsString(), "Krak\xF3w");
  people.Close();
}

}  // namespace
}  // namespace orvane::dataset_tests
