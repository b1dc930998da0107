// Field values in record buffers: the text rules, booleans, BLOB references,
// field numbers, defaults of new records and the required, minimum and
// maximum checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/conversion_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/tables/tests/cursor_fixture.h"

namespace orvane::cursor_tests {
namespace {

// Checks how a table cursor writes field values into a raw record buffer and reads them back. Each
// test creates a table on disk through Open, then mostly takes a buffer from BuildRecord, fills it
// with InitRecord, changes it with PutField and reads it through Text or Value. A field occupies a
// null byte at its Offset, followed by PhysicalSize value bytes, and several tests look at those
// bytes directly. Field numbers count from 1, while the vectors of definitions count from 0, so
// defs[2] belongs to field 3.
class FieldAccessTest : public CursorTest {
 protected:
  // Definitions pass through LayOut before the table is created, so tests take Offset and
  // PhysicalSize from the opened cursor rather than from the descriptors they passed in. The
  // locale goes into the table header and decides how non-ASCII letters are recased.
  TTableCursor& Open(const std::string& Name, std::vector<TFieldDescriptor> Fields,
                     std::uint32_t Locale = 1045) {
    TTableHeaderSettings settings;
    settings.LocaleID = Locale;
    CreateTable(Name, LayOut(std::move(Fields)), {}, settings);
    return OpenCursor(DirA, Name);
  }

  // The buffer starts zeroed, so the string ends correctly even where GetField writes nothing for
  // a NULL. A stored text must stay below 600 bytes, terminator included.
  static std::string Text(TTableCursor& Cursor, int FieldNo, const std::uint8_t* Record, bool& IsNull) {
    std::vector<char> value(600, 0);
    Cursor.GetField(FieldNo, Record, IsNull, value.data());
    return std::string(value.data());
  }

  // T must be trivially copyable and no larger than the 64-byte buffer. It must also match the
  // stored width: a boolean is read as 16 bits, a date as 32, a timestamp as a double.
  template <typename T>
  static T Value(TTableCursor& Cursor, int FieldNo, const std::uint8_t* Record, bool& IsNull) {
    std::vector<std::uint8_t> bytes(64, 0);
    Cursor.GetField(FieldNo, Record, IsNull, bytes.data());
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }

  // A failed encoding is not reported, so pass only real calendar dates.
  static std::int32_t DayNumber(int Year, int Month, int Day) {
    std::int32_t day = 0;
    TryEncodeDate(Year, Month, Day, day);
    return day;
  }
};

TEST_F(FieldAccessTest, TextIsCutTrimmedCasedAndEmptyMeansNull) {
  TTableCursor& cursor = Open("teksty", {Field("Zwykly", dtString, 8), Field("Staly", dtString, 8, stFixedString),
                                         Field("Duze", dtString, 8), Field("Male", dtString, 8)});
  // Eight characters plus the terminating zero. The fill below relies on this 9.
  ASSERT_EQ(cursor.GetFieldDef(1).PhysicalSize, 9);
  // The case options come from the definitions; set them on the cursor's copies.
  std::vector<TCursorFieldDef> defs;
  for (int i = 1; i <= 4; ++i) defs.push_back(cursor.GetCursorFieldDef(i));
  defs[2].Field.CharCase = TFieldCharCase::fcUpperCase;
  defs[3].Field.CharCase = TFieldCharCase::fcLowerCase;
  // Recasing follows the cursor's own definitions, so they must be replaced before the first
  // PutField.
  cursor.SetFieldDefs(defs);
  struct TCase {
    int FieldNo;
    const char* Written;
    const char* Stored;  // nullptr: NULL
  };
  // Cutting comes before trimming: "abcdefg  xyz" is cut to eight characters, "abcdefg " with one
  // blank, and then loses that blank. Trimming first would leave the blank at the end of the
  // stored text.
  const TCase cases[] = {
      {1, "Kowalski", "Kowalski"},
      {1, "Kowalskiego", "Kowalski"},      // size - 1 characters
      {1, "abcdefg  xyz", "abcdefg"},      // cut, then trimmed
      {1, "ab cd   ", "ab cd"},
      {1, "   ", nullptr},                 // only blanks: NULL
      {1, "", nullptr},
      {2, "abc   ", "abc   "},             // fixed-length keeps its blanks
      {2, "   ", "   "},
      {3, "\xBF\xF3\xB3w", "\xAF\xD3\xA3W"},  // żółw -> ŻÓŁW under the table's locale
      {4, "AB \xA3\xD3" "Dka", "ab \xB3\xF3" "dka"},
      {4, "  ", nullptr},
  };
  for (const TCase& c : cases) {
    std::uint8_t* record = cursor.BuildRecord();
    cursor.InitRecord(record);
    // Fills the whole value area, Offset + 1 to Offset + 9, and leaves the null byte alone.
    // Without this fill, leftovers of an earlier value could not be told from bytes that were zero
    // all along.
    std::memset(record + cursor.GetFieldDef(c.FieldNo).Offset + 1, 'z', 9);  // old bytes
    cursor.PutField(c.FieldNo, record, false, false, c.Written);
    bool isNull = false;
    const std::string stored = Text(cursor, c.FieldNo, record, isNull);
    if (c.Stored == nullptr) {
      EXPECT_TRUE(isNull) << c.Written;
      EXPECT_EQ(stored, "") << c.Written;
    } else {
      EXPECT_FALSE(isNull) << c.Written;
      EXPECT_EQ(stored, c.Stored) << c.Written;
    }
    // Behind the text the value area is zero: nothing of the old value stays.
    const TFieldDescriptor& field = cursor.GetFieldDef(c.FieldNo);
    // With the null byte in front, Offset + PhysicalSize is the last byte of the value area, here
    // Offset + 9. For an eight-character text it is the terminator; for a shorter one it would
    // still be 'z' had PutField not cleared the rest.
    EXPECT_EQ(record[field.Offset + field.PhysicalSize], 0) << c.Written;
  }
}

TEST_F(FieldAccessTest, TextWrittenFromItsOwnAreaKeepsItsValue) {
  TTableCursor& cursor = Open("wlasne", {Field("Zwykly", dtString, 8)});
  struct TCase {
    std::size_t From;  // where in the stored value the written text starts
    const char* Stored;
  };
  for (const TCase& c : {TCase{0, "Kowalski"}, TCase{3, "alski"}, TCase{7, "i"}}) {
    std::uint8_t* record = cursor.BuildRecord();
    cursor.InitRecord(record);
    cursor.PutField(1, record, false, false, "Kowalski");
    const std::uint8_t* value = record + cursor.GetFieldDef(1).Offset + 1;
    // Source and target overlap here. A PutField that cleared the area or wrote its start before
    // it had finished with the source would lose characters; from offset 3 of "Kowalski" the
    // result must be "alski".
    cursor.PutField(1, record, false, false, value + c.From);
    bool isNull = true;
    EXPECT_EQ(Text(cursor, 1, record, isNull), c.Stored) << c.From;
    EXPECT_FALSE(isNull) << c.From;
  }
}

TEST_F(FieldAccessTest, BooleansAndBlobReferences) {
  TTableCursor& cursor = Open("inne", {Field("Tak", dtBoolean), Field("Dane", dtBlob, 0, stMemo)});
  std::uint8_t* record = cursor.BuildRecord();
  cursor.InitRecord(record);
  bool isNull = true;
  // Any nonzero word is stored as 1, so readers may compare with 1 instead of testing for nonzero.
  for (const std::uint16_t written : {0, 1, 2, 0xFFFF}) {
    cursor.PutField(1, record, false, false, &written);
    EXPECT_EQ(Value<std::uint16_t>(cursor, 1, record, isNull), written == 0 ? 0 : 1);
    EXPECT_FALSE(isNull);
  }
  struct TCase {
    std::int32_t Reference;
    bool BlobEmpty;
    bool Null;
  };
  // A positive reference is a value whatever BlobEmpty says, and 0 is NULL even with BlobEmpty
  // false. A negative one depends on the flag: -3 is NULL with BlobEmpty true and a value with it
  // false. The reference itself is stored unchanged in each case, also when the field answers
  // NULL.
  for (const TCase& c : {TCase{12, false, false}, TCase{12, true, false}, TCase{0, false, true},
                         TCase{-3, true, true}, TCase{-3, false, false}}) {
    cursor.PutField(2, record, c.BlobEmpty, false, &c.Reference);
    EXPECT_EQ(Value<std::int32_t>(cursor, 2, record, isNull), c.Reference);
    EXPECT_EQ(isNull, c.Null) << c.Reference << " " << c.BlobEmpty;
  }
  // The stamp is kept in the record beside the reference. It is set before the NULL is written, so
  // that clearing too much would show as a lost 99.
  cursor.SetBlobStamp(2, record, false, 99);
  cursor.PutField(2, record, false, false, nullptr);
  // The comma runs GetField first and then yields the flag it set. A null value pointer asks for
  // the NULL state alone.
  EXPECT_TRUE((cursor.GetField(2, record, isNull, nullptr), isNull));
  EXPECT_EQ(Value<std::int32_t>(cursor, 2, record, isNull), 0);
  EXPECT_EQ(cursor.GetBlobStamp(2, record, false), 99);  // only the reference is cleared
}

// A copy of a stored value into a field that takes plain stored bytes
// writes the same record bytes as PutField with that value, NULL included
// and whatever the target held before; texts, booleans and BLOBs are never
// such fields.
TEST_F(FieldAccessTest, APlainStoredCopyWritesWhatPutFieldWrites) {
  TTableCursor& cursor = Open(
      "kopie", {Field("Mala", dtSmallInt), Field("Liczba", dtInteger), Field("Licznik", dtInteger, 0, stAutoInc),
                Field("Slowo", dtWord), Field("Duza", dtLargeInt), Field("Ulamek", dtFloat),
                Field("Kwota", dtFloat, 0, stMoney), Field("Bcd", dtBcd), Field("Data", dtDate),
                Field("Czas", dtTime), Field("Chwila", dtTimeStamp), Field("Bajty", dtBytes, 6),
                Field("Zmienne", dtVarBytes, 9), Field("Tekst", dtString, 10), Field("Tak", dtBoolean),
                Field("Dane", dtBlob, 0, stMemo)});
  // The plain fields come first in the list above, up to "Zmienne"; the text, boolean and BLOB
  // follow. A new plain field must go before "Tekst" and raise this number.
  const int plainCount = 13;
  const std::size_t size = cursor.GetRecordSize();
  std::vector<std::uint8_t> source(size, 0);
  for (int no = 1; no <= cursor.GetFieldCount(); ++no) {
    SCOPED_TRACE(cursor.GetFieldDef(no).Name);
    const TFieldDescriptor* plain = cursor.PlainStoredField(no);
    ASSERT_EQ(plain != nullptr, no <= plainCount);
    if (plain == nullptr) continue;
    std::uint8_t* area = source.data() + plain->Offset;
    // A value, a value under a null byte other than 1, and NULL.
    for (const std::uint8_t nullByte : {1, 7, 0}) {
      // The value bytes are nonzero even under null byte 0: they run 1, 2, 3 there and 113, 114,
      // 115 under 7. A copy that carried them along for a NULL would therefore differ from
      // PutField, which gets nullptr.
      for (std::uint16_t i = 0; i < plain->PhysicalSize; ++i) area[1 + i] = static_cast<std::uint8_t>(nullByte * 16 + i + 1);
      area[0] = nullByte;
      // Both targets start with the same filler and are compared over the whole record, so a write
      // outside the field shows up as well as a wrong byte inside it.
      std::vector<std::uint8_t> put(size, 0xEE);
      std::vector<std::uint8_t> copied(size, 0xEE);
      cursor.PutField(no, put.data(), true, true, area[0] == 0 ? nullptr : area + 1);
      // The copy takes the area from its null byte on, while PutField takes only the value behind
      // it. PutField never sees the 7, so the copy has to write the null byte PutField would
      // choose.
      TTableCursor::PutStoredPlain(*plain, copied.data(), area);
      EXPECT_EQ(copied, put) << "null byte " << int{nullByte};
    }
  }
  EXPECT_EQ(cursor.PlainStoredField(cursor.GetFieldCount() + 1), nullptr);
}

// A field put by its own rules alone is put as PutField puts it: texts cut,
// trimmed and recased, booleans made 0 or 1, BLOB references by BlobEmpty,
// NULL; a number out of range answers nullptr.
TEST_F(FieldAccessTest, ADirectPutWritesWhatPutFieldWrites) {
  TTableCursor& cursor =
      Open("wprost", {Field("Tekst", dtString, 6), Field("Duze", dtString, 8), Field("Tak", dtBoolean),
                      Field("Dane", dtBlob, 0, stMemo), Field("Liczba", dtInteger)});
  std::vector<TCursorFieldDef> defs;
  for (int i = 1; i <= cursor.GetFieldCount(); ++i) defs.push_back(cursor.GetCursorFieldDef(i));
  defs[1].Field.CharCase = TFieldCharCase::fcUpperCase;
  cursor.SetFieldDefs(defs);
  const std::size_t size = cursor.GetRecordSize();
  const std::uint16_t yes = 7;
  const std::int32_t reference = -4;
  const std::int32_t number = 12;
  struct TCase {
    int FieldNo;
    const void* Value;
    bool BlobEmpty;
  };
  // The value -4 is put with both settings of BlobEmpty because a negative reference is NULL under
  // one and a value under the other. "mixed Case" is both cut and recased, giving "MIXED CA".
  for (const TCase& c : {TCase{1, "abcdefghij", true}, TCase{1, "ab  ", true}, TCase{1, nullptr, true},
                         TCase{2, "mixed Case", true}, TCase{3, &yes, true}, TCase{4, &reference, true},
                         TCase{4, &reference, false}, TCase{5, &number, true}, TCase{5, nullptr, false}}) {
    // Unlike PlainStoredField, this accepts texts, booleans and BLOBs too. The descriptor is
    // fetched after SetFieldDefs, so the upper-case option set above is in force.
    const TFieldDescriptor* field = cursor.DirectlyPutField(c.FieldNo);
    ASSERT_NE(field, nullptr) << c.FieldNo;
    std::vector<std::uint8_t> put(size, 0xEE);
    std::vector<std::uint8_t> direct(size, 0xEE);
    cursor.PutField(c.FieldNo, put.data(), c.BlobEmpty, true, c.Value);
    cursor.PutDirectly(*field, direct.data(), c.BlobEmpty, c.Value);
    EXPECT_EQ(direct, put) << c.FieldNo << " " << c.BlobEmpty;
  }
  EXPECT_EQ(cursor.DirectlyPutField(cursor.GetFieldCount() + 1), nullptr);
}

TEST_F(FieldAccessTest, FieldNumbersAndPseudoFields) {
  TTableCursor& cursor = Open("numery", {Field("Nazwa", dtString, 10), Field("Ile", dtInteger)});
  // Two fields exist, so 3 is the first number past the end. No negative number given here is a
  // valid pseudo field.
  for (const int number : {0, 3, -3, 1025}) {
    try {
      cursor.GetFieldDef(number);
      ADD_FAILURE() << number;
    } catch (const EORVANEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), ORVANE_OUTOFRANGE);
      // The apostrophes are part of the search, so a message about '-3' cannot pass for one about
      // '3'.
      EXPECT_NE(e.Message().find("'" + std::to_string(number) + "'"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("numery"), std::string::npos);
    }
  }
  std::uint8_t* record = cursor.BuildRecord();
  cursor.InitRecord(record);
  TTableCursor::SetRecordID(record, 4321);
  bool isNull = true;
  std::int32_t id = 0;
  cursor.GetPhysicalField(kRecordIDFieldNo, record, isNull, &id);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(id, 4321);
  const std::int32_t other = 5;
  // The record ID can be read as a pseudo field, but a put to it is ignored without an error; only
  // SetRecordID changes it.
  cursor.PutPhysicalField(kRecordIDFieldNo, record, false, &other);  // never written
  EXPECT_EQ(TTableCursor::GetRecordID(record), 4321);
  // Names match without regard to case, and the pointer comparison requires the table's own
  // definition, not a copy.
  EXPECT_EQ(cursor.FindSourceFieldDef("ILE"), cursor.GetTable()->FindFieldDef(2));
  EXPECT_EQ(CodeOf([&] { cursor.FindSourceFieldDef("Brak"); }), ORVANE_OUTOFRANGE);
}

TEST_F(FieldAccessTest, NewRecordsTakeTheDefaults) {
  std::vector<TFieldDescriptor> fields = {
      Field("Tekst", dtString, 12), Field("Guid", dtString, 38), Field("Data", dtDate),
      Field("Dzis", dtDate), Field("Czas", dtTime), Field("Chwila", dtTimeStamp),
      Field("Polnoc", dtTimeStamp), Field("Pora", dtTimeStamp), Field("Tak", dtBoolean),
      Field("Maly", dtSmallInt), Field("Slowo", dtWord), Field("Ile", dtInteger),
      Field("Duzy", dtLargeInt), Field("Kwota", dtFloat), Field("Pieniadze", dtBcd),
      Field("Dane", dtBlob), Field("Bez", dtInteger), Field("Duze", dtString, 5)};
  const char* defaults[] = {"  Domy\x9Clny  ", "current_guid", "2024-03-07", "CURRENT_DATE", "12:30:15",
                            "2024-03-07 12:00:00", "Current_Date", "CURRENT_TIME", "true", "-12",
                            "65535", "-2147483648", "9223372036854775807", "2.5", "12.34", "",
                            "", "abc"};
  // Defaults pair with fields by position, so both lists must change together.
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i].DefaultValue = defaults[i];
  fields[14].Scale = 2;
  fields[17].CharCase = TFieldCharCase::fcUpperCase;
  // The date is taken before and after InitRecord, because midnight may pass between them; isToday
  // accepts either day.
  const TDateTime before = Today();
  TTableCursor& cursor = Open("domyslne", fields);
  std::uint8_t* record = cursor.BuildRecord();
  // Filler bytes make anything InitRecord leaves unwritten visible.
  std::memset(record, 0x77, cursor.GetRecordSize());
  cursor.InitRecord(record);
  const TDateTime after = Today();
  const auto isToday = [&](std::int32_t Day) {
    TTimeStamp b;
    TTimeStamp a;
    TryDateTimeToTimeStamp(before, b);
    TryDateTimeToTimeStamp(after, a);
    return Day == b.Date || Day == a.Date;
  };
  bool isNull = true;
  // Only trailing blanks are trimmed; the two leading ones belong to the text.
  EXPECT_EQ(Text(cursor, 1, record, isNull), "  Domy\x9Clny");
  const std::string guid = Text(cursor, 2, record, isNull);
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  EXPECT_EQ(Value<std::int32_t>(cursor, 3, record, isNull), DayNumber(2024, 3, 7));
  EXPECT_TRUE(isToday(Value<std::int32_t>(cursor, 4, record, isNull)));
  EXPECT_EQ(Value<std::int32_t>(cursor, 5, record, isNull), (12 * 3600 + 30 * 60 + 15) * 1000);
  // A timestamp is a double counting milliseconds: day number times 86400000 plus the time of day,
  // here 43200000 for noon.
  EXPECT_EQ(Value<double>(cursor, 6, record, isNull),
            TimeStampToMSecs({12 * 3600 * 1000, DayNumber(2024, 3, 7)}));
  const double midnight = Value<double>(cursor, 7, record, isNull);
  EXPECT_EQ(std::fmod(midnight, 86400000.0), 0.0);
  EXPECT_TRUE(isToday(static_cast<std::int32_t>(midnight / 86400000.0)));
  const double timeOnly = Value<double>(cursor, 8, record, isNull);
  EXPECT_EQ(static_cast<std::int32_t>(timeOnly / 86400000.0), kDateDelta);  // 30 December 1899
  EXPECT_EQ(Value<std::uint16_t>(cursor, 9, record, isNull), 1);
  EXPECT_EQ(Value<std::int16_t>(cursor, 10, record, isNull), -12);
  EXPECT_EQ(Value<std::uint16_t>(cursor, 11, record, isNull), 65535);
  // The magnitude 2147483648 does not fit a positive 32-bit integer, so reading the digits first
  // and negating afterwards in that type would fail.
  EXPECT_EQ(Value<std::int32_t>(cursor, 12, record, isNull), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(Value<std::int64_t>(cursor, 13, record, isNull), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(Value<double>(cursor, 14, record, isNull), 2.5);
  // Currency is an integer in ten-thousandths, so 12.34 becomes 123400.
  EXPECT_EQ(BcdToCurrency(Value<TBcd>(cursor, 15, record, isNull)), 123400);
  EXPECT_FALSE(isNull);
  cursor.GetField(16, record, isNull, nullptr);
  EXPECT_TRUE(isNull);
  cursor.GetField(17, record, isNull, nullptr);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(Value<std::int32_t>(cursor, 17, record, isNull), 0);  // cleared, not the old bytes
  EXPECT_EQ(Text(cursor, 18, record, isNull), "ABC");
}

TEST_F(FieldAccessTest, UnreadableDefaultRaisesItsConversionError) {
  std::vector<TFieldDescriptor> fields = {Field("Tak", dtBoolean)};
  fields[0].DefaultValue = "moze";
  // The table definition check refuses it; a damaged definition read without
  // that check must still fail cleanly.
  CreateTable("zle", LayOut(fields));
  TTableCursor& checked = NewCursor(DirA, "zle");
  EXPECT_EQ(CodeOf([&] { checked.OpenCursor(); }), ORVANE_HEADERCORRUPT);
  TTableCursor& cursor = NewCursor(DirA, "zle");
  // Must be set before OpenCursor, which is where the definition check runs. The bad default then
  // surfaces only when InitRecord converts it.
  cursor.NoHeaderCheck = true;
  cursor.OpenCursor();
  EXPECT_THROW(cursor.InitRecord(cursor.BuildRecord()), EConvertError);
}

TEST_F(FieldAccessTest, ConstraintsNameTheFirstFailingField) {
  std::vector<TFieldDescriptor> fields = {
      Field("Wymagany", dtString, 10), Field("OdB", dtString, 10), Field("Ile", dtInteger),
      Field("Tak", dtBoolean), Field("Nie", dtBoolean), Field("Kwota", dtFloat),
      Field("Data", dtDate), Field("Slowo", dtWord)};
  fields[0].Required = true;
  fields[1].MinValue = "b";
  // Equal limits leave 10 as the one accepted number, which shows that both bounds are inclusive.
  fields[2].MinValue = "10";
  fields[2].MaxValue = "10";
  fields[3].MinValue = "FALSE";  // TRUE ranks below FALSE here
  fields[4].MaxValue = "TRUE";
  fields[5].MinValue = "0";
  fields[6].MinValue = "2020-01-01";
  fields[7].MaxValue = "40000";
  TTableCursor& cursor = Open("warunki", fields);
  ASSERT_TRUE(cursor.HasConstraints());
  const std::int32_t ten = 10;
  const std::uint16_t no = 0;
  const std::uint16_t yes = 1;
  const double half = 0.5;
  const std::int32_t newYear = DayNumber(2020, 1, 1);
  const std::uint16_t small = 40000;
  // Gives every field a passing value, several of them exactly on their limit. Each case starts
  // from this record and changes one field, so an error can only come from that field.
  const auto valid = [&](std::uint8_t* Record) {
    cursor.InitRecord(Record);
    cursor.PutField(1, Record, false, false, "x");
    cursor.PutField(2, Record, false, false, "b");
    cursor.PutField(3, Record, false, false, &ten);
    cursor.PutField(4, Record, false, false, &no);
    cursor.PutField(5, Record, false, false, &yes);
    cursor.PutField(6, Record, false, false, &half);
    cursor.PutField(7, Record, false, false, &newYear);
    cursor.PutField(8, Record, false, false, &small);
  };
  const std::int32_t nine = 9;
  const std::int32_t eleven = 11;
  const std::int32_t lastYear = newYear - 1;
  // Every ordered comparison with NaN is false, so a test of the form "value < minimum" would let
  // it through. It has to count as below the minimum.
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  const std::uint16_t big = 40001;
  struct TCase {
    int FieldNo;
    const void* Value;  // nullptr: NULL
    std::uint16_t Code;
    const char* Field;
  };
  const TCase cases[] = {
      {1, "", ORVANE_REQDERR, "Wymagany"},   // the empty text is NULL
      {1, "  ", ORVANE_REQDERR, "Wymagany"},
      {2, nullptr, ORVANE_MINVALERR, "OdB"},  // a NULL text compares as the empty text
      {2, "a", ORVANE_MINVALERR, "OdB"},
      {2, "ba", 0, nullptr},
      {3, &nine, ORVANE_MINVALERR, "Ile"},
      {3, &eleven, ORVANE_MAXVALERR, "Ile"},
      {3, nullptr, 0, nullptr},               // a NULL number is not compared
      {4, &yes, ORVANE_MINVALERR, "Tak"},
      {5, &no, ORVANE_MAXVALERR, "Nie"},
      {6, &notANumber, ORVANE_MINVALERR, "Kwota"},
      {7, &lastYear, ORVANE_MINVALERR, "Data"},
      {8, &big, ORVANE_MAXVALERR, "Slowo"},  // unsigned: 40001 above 40000
  };
  std::uint8_t* record = cursor.BuildRecord();
  valid(record);
  EXPECT_NO_THROW(cursor.CheckConstraints(record));
  for (const TCase& c : cases) {
    valid(record);
    cursor.PutField(c.FieldNo, record, false, false, c.Value);
    try {
      cursor.CheckConstraints(record);
      // Reached only when nothing was thrown, which is right just for the cases with code 0. Where
      // an error is expected, the handler below compares its code and field.
      EXPECT_EQ(c.Code, 0) << "field " << c.FieldNo;
    } catch (const EORVANEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << "field " << c.FieldNo;
      EXPECT_EQ(e.Context().FieldName(), c.Field != nullptr ? c.Field : "");
      EXPECT_EQ(e.Context().TableName(), "warunki");
    }
  }
  // Two failing fields: the first in table order is named.
  valid(record);
  // Field 3 is spoiled before field 1, so the answer cannot follow the order of the writes.
  cursor.PutField(3, record, false, false, &nine);
  cursor.PutField(1, record, false, false, nullptr);
  try {
    cursor.CheckConstraints(record);
    ADD_FAILURE();
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_REQDERR);
    EXPECT_EQ(e.Context().FieldName(), "Wymagany");
  }
}

}  // namespace
}  // namespace orvane::cursor_tests
