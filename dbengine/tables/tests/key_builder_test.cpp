// Index keys: the byte order of built keys against the order of the values
// they come from, under the byte-order locale 0 and the Polish locale 1045,
// with descending fields, case-insensitive indexes, partial keys and their
// lower and upper bounds; and the longest key any index can have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "dbengine/core/bcd.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/tables/tests/cursor_fixture.h"

namespace orvane::cursor_tests {
namespace {

// Builds index keys from records held in memory and checks that comparing the keys gives the same
// order as comparing the field values. The parameterized suite draws random records, computes the
// expected order independently in ValueOrder and sets it against CompareKeys, for whole keys,
// prefixes and padded bounds. The second suite pins single cases with fixed records and fixed
// results. Keys depend on the cursor's current index, so an index has to be selected before any
// key is built, and keys from different indexes must not be mixed.
enum : std::int16_t { kName = 1, kCount, kAmount, kSmall, kLarge, kWord, kDate, kMoney, kFlag, kStamp };

// The order of this list has to match the enum above. Field numbers count from 1 while the vector
// counts from 0, hence the - 1 when a field is changed afterwards.
std::vector<TFieldDescriptor> KeyFields() {
  auto fields = LayOut({Field("Nazwa", dtString, 10), Field("Ile", dtInteger), Field("Kwota", dtFloat),
                        Field("Maly", dtSmallInt), Field("Duzy", dtLargeInt), Field("Slowo", dtWord),
                        Field("Data", dtDate), Field("Pieniadze", dtBcd), Field("Flaga", dtBoolean),
                        Field("Czas", dtTimeStamp)});
  fields[kMoney - 1].Scale = 2;
  fields[kMoney - 1].PhysicalScale = 2;
  return fields;
}

// Index 1: name, count descending, amount; non-unique.
// Index 2: name descending, small; case-insensitive, non-unique.
// Index 3: large, word descending, date, money, flag, stamp; unique.
std::vector<TIndexDescriptor> KeyIndexes(const std::vector<TFieldDescriptor>& Fields) {
  // Index 0 is unique over the count alone. Records with equal counts still do no harm in these
  // tests, because they are only turned into keys and never appended to the table.
  return {MakeIndex(Fields, "", {{kCount}}, true),
          MakeIndex(Fields, "NazwaIle", {{kName}, {kCount, true}, {kAmount}}, false),
          MakeIndex(Fields, "NazwaCI", {{kName, true}, {kSmall}}, false, true),
          MakeIndex(Fields, "Mieszany",
                    {{kLarge}, {kWord, true}, {kDate}, {kMoney}, {kFlag}, {kStamp}}, true)};
}

// Needs only operator<, so it serves numbers, bools and strings alike. It returns exactly -1, 0 or
// 1, and -0.0 against 0.0 gives 0.
template <typename T>
int Sign(T A, T B) {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Reduces a comparison result of any size to -1, 0 or 1, so that it can be tested for equality
// with what CompareKeys returns.
int Sign(int Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

class KeyOrderTest : public CursorTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Fields = KeyFields();
    TTableHeaderSettings settings;
    settings.LocaleID = GetParam();
    settings.IndexPageSize = 4096;
    CreateTable("klucze", Fields, KeyIndexes(Fields), settings);
    Cursor = &OpenCursor(DirA, "klucze");
    Locale = GetParam();
  }

  std::string RandomText(std::mt19937& Random) {
    // Plain and Polish letters of both cases (cp1250), digits and blanks.
    static const std::string alphabet =
        "abcdzABCDZ09 \xB9\xA5\xE6\xC6\xEA\xCA\xB3\xA3\xF1\xD1\xF3\xD3\x9C\x8C\x9F\x8F\xBF\xAF";
    // The pool is static and filled on the first call, so later tests in the same process reuse
    // its 17 texts and skip those random draws. A locale run alone can therefore see other data
    // than one run after the other locale.
    static std::vector<std::string> pool;
    if (pool.empty()) {
      for (int i = 0; i < 14; ++i) {
        std::string text;
        // Lengths run from 0 to 10, the size of the name field, so empty texts and full ones both
        // occur.
        const int length = static_cast<int>(Random() % 11);
        for (int c = 0; c < length; ++c) text += alphabet[Random() % alphabet.size()];
        pool.push_back(text);
      }
      // These two differ only in case, which makes them a tie in the case-insensitive index and
      // different keys in the others that hold the name.
      pool.push_back("Kowalski");
      pool.push_back("KOWALSKI");
      pool.push_back("kowalska");
    }
    return pool[Random() % pool.size()];
  }

  // A record of few distinct values, so that ties reach the later fields.
  std::vector<std::uint8_t> RandomRecord(std::mt19937& Random, std::int32_t RecordID) {
    std::vector<std::uint8_t> record(Cursor->GetRecordSize(), 0);
    Cursor->InitRecord(record.data());
    TTableCursor::SetRecordID(record.data(), RecordID);
    // About one value in seven is stored as null, in whichever field, so nulls meet nulls as well
    // as values in the comparisons.
    const auto put = [&](int FieldNo, const void* Value) {
      Cursor->PutField(FieldNo, record.data(), false, false, Random() % 7 == 0 ? nullptr : Value);
    };
    const std::string text = RandomText(Random);
    put(kName, text.c_str());
    const std::int32_t counts[] = {INT32_MIN, -1, 0, 1, 7, INT32_MAX};
    put(kCount, &counts[Random() % 6]);
    // Both zeros are listed on purpose: they compare equal as numbers, so their keys have to be
    // equal too although their bit patterns differ.
    const double amounts[] = {-1e300, -2.5, -0.5, -0.0, 0.0, 2.5, 1e300};
    put(kAmount, &amounts[Random() % 7]);
    const std::int16_t smalls[] = {INT16_MIN, -1, 0, 1, INT16_MAX};
    put(kSmall, &smalls[Random() % 5]);
    const std::int64_t larges[] = {INT64_MIN, -1, 0, 1, INT64_MAX};
    put(kLarge, &larges[Random() % 5]);
    // 32767 and 32768 lie on either side of the top bit; a key that treated the word as signed
    // would put them the wrong way round.
    const std::uint16_t words[] = {0, 1, 32767, 32768, 65535};
    put(kWord, &words[Random() % 5]);
    const std::int32_t dates[] = {1, 693594, 739000, 3652059};
    put(kDate, &dates[Random() % 4]);
    const Currency monies[] = {-123456789, -1, 0, 1, 50000, 922337203685477};
    TBcd bcd{};
    // The integer division clears the last two digits, so the amount fits the field's scale of 2:
    // -123456789 becomes -123456700, while -1 and 1 both become 0.
    CurrencyToBcd(2, bcd, monies[Random() % 6] / 100 * 100);
    put(kMoney, &bcd);
    // 1 and 2 both count as true, so their keys have to tie; CompareValues tests for non-zero for
    // the same reason.
    const std::uint16_t flags[] = {0, 1, 2};
    put(kFlag, &flags[Random() % 3]);
    const double stamps[] = {0.0, 86400000.0, 6.3e13, 6.4e13};
    put(kStamp, &stamps[Random() % 4]);
    return record;
  }

  // The order of two records by the values of the current index's first
  // Fields fields and Characters leading characters of the next (text) field;
  // whole keys of a non-unique index go on to the RecordID.
  int ValueOrder(const std::vector<std::uint8_t>& R1, const std::vector<std::uint8_t>& R2,
                 int WholeFields, int Characters) {
    const TCurrentIndexBlock& index = Cursor->CurrentIndex();
    // A partial text adds one field after the whole ones, and the cap keeps whole-key calls inside
    // the index. With WholeFields 0 and Characters 3 only the first field is looked at, by its
    // first three letters.
    const int count = std::min<int>(index.FieldCount, WholeFields + (Characters > 0 ? 1 : 0));
    for (int k = 0; k < count; ++k) {
      const bool partial = k == WholeFields;
      const int fieldNo = index.FieldNumbers[static_cast<std::size_t>(k)];
      const bool descending = index.FieldDescending[static_cast<std::size_t>(k)] != 0;
      std::vector<std::uint8_t> v1(64), v2(64);
      bool null1 = false;
      bool null2 = false;
      Cursor->GetField(fieldNo, R1.data(), null1, v1.data());
      Cursor->GetField(fieldNo, R2.data(), null2, v2.data());
      int order = 0;
      if (null1 || null2) {
        // Two nulls tie and a null comes before any value. The flip for descending fields below
        // applies to this result as well, which puts nulls last there.
        order = null1 == null2 ? 0 : (null1 ? -1 : 1);
      } else {
        order = CompareValues(fieldNo, v1.data(), v2.data(), index.CaseInsensitive,
                              partial ? Characters : 0);
      }
      if (order != 0) return descending ? -order : order;
    }
    // The RecordID counts only when all fields tied, the whole key is compared and the index is
    // not unique. It is ascending even if the fields are descending, since the flip above is not
    // applied to it.
    if (WholeFields >= index.FieldCount && !index.Unique) {
      return Sign(TTableCursor::GetRecordID(R1.data()), TTableCursor::GetRecordID(R2.data()));
    }
    return 0;
  }

  int CompareValues(int FieldNo, const std::uint8_t* P1, const std::uint8_t* P2, bool CaseInsensitive,
                    int Characters) {
    // The value sits in a plain byte buffer, so it is copied out instead of read through a cast
    // pointer. Zero only tells the lambda which type to load.
    const auto load = [](const std::uint8_t* P, auto Zero) {
      decltype(Zero) value;
      std::memcpy(&value, P, sizeof value);
      return value;
    };
    switch (FieldNo) {
      case kName: {
        std::string s1(reinterpret_cast<const char*>(P1));
        std::string s2(reinterpret_cast<const char*>(P2));
        if (CaseInsensitive) {
          LocaleUpperCase(Locale, s1);
          LocaleUpperCase(Locale, s2);
        }
        if (Characters > 0) {
          // substr accepts a count beyond the end, so a text shorter than the prefix is compared
          // as it is.
          s1 = s1.substr(0, static_cast<std::size_t>(Characters));
          s2 = s2.substr(0, static_cast<std::size_t>(Characters));
        }
        if (Locale == 0) {
          // Compares by unsigned byte value: the Polish letter \xB9 (185) comes after 'z' (122),
          // where a signed char would put it before every plain letter.
          return Sign(std::basic_string<unsigned char>(s1.begin(), s1.end()),
                      std::basic_string<unsigned char>(s2.begin(), s2.end()));
        }
        return Sign(LocaleCompareStr(Locale, s1, s2, false));
      }
      case kCount: case kDate: return Sign(load(P1, std::int32_t{}), load(P2, std::int32_t{}));
      case kAmount: case kStamp: return Sign(load(P1, double{}), load(P2, double{}));
      case kSmall: return Sign(load(P1, std::int16_t{}), load(P2, std::int16_t{}));
      case kLarge: return Sign(load(P1, std::int64_t{}), load(P2, std::int64_t{}));
      case kWord: return Sign(load(P1, std::uint16_t{}), load(P2, std::uint16_t{}));
      case kFlag: return Sign(load(P1, std::uint16_t{}) != 0, load(P2, std::uint16_t{}) != 0);
      case kMoney: return Sign(BcdToCurrency(load(P1, TBcd{})), BcdToCurrency(load(P2, TBcd{})));
      // The cases above cover the whole enum. A field added there without a case here would count
      // as equal to everything and make the expected order wrong.
      default: return 0;
    }
  }

  // The key follows the index selected at the time of the call; after SetCurrentIndex it has to be
  // built again.
  TKeyBuffer KeyOf(const std::vector<std::uint8_t>& Record) {
    TKeyBuffer key{};
    Cursor->BuildKey(Record.data(), key.data());
    return key;
  }

  std::vector<TFieldDescriptor> Fields;
  TTableCursor* Cursor = nullptr;
  std::uint32_t Locale = 0;
};

TEST_P(KeyOrderTest, KeyOrderIsValueOrderForWholeAndPartialKeys) {
  // A fixed seed for each locale keeps the drawn sequence repeatable; a failure message's record
  // numbers can then be found again in an identical run.
  std::mt19937 random(GetParam() + 12345);
  // The primary index (one ascending integer) compares as plain bytes, the
  // others not: switching back and forth shows that what one index worked
  // out about its comparisons never carries over to the next.
  for (const int indexNo : {1, 0, 2, 0, 3}) {
    Cursor->SetCurrentIndex(indexNo);
    const TCurrentIndexBlock& index = Cursor->CurrentIndex();
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<TKeyBuffer> keys;
    for (int i = 0; i < 200; ++i) {
      // RecordIDs lie between 1 and 100000 and may repeat, so now and then even the tail of a
      // non-unique key can tie.
      records.push_back(RandomRecord(random, static_cast<std::int32_t>(random() % 100000) + 1));
      keys.push_back(KeyOf(records.back()));
    }
    for (int pair = 0; pair < 4000; ++pair) {
      const std::size_t a = random() % records.size();
      const std::size_t b = random() % records.size();
      // Whole keys, then a prefix of n whole fields and p characters of a text.
      const int whole = pair % 2 == 0 ? index.FieldCount : static_cast<int>(random() % index.FieldCount);
      const bool textNext = whole < index.FieldCount &&
                            index.FieldNumbers[static_cast<std::size_t>(whole)] == kName;
      const int characters = textNext ? static_cast<int>(random() % 11) : 0;
      // A whole key needs KeyLength, because that includes the RecordID tail of a non-unique
      // index; this matches ValueOrder, which looks at the RecordID in just that case.
      const std::uint16_t length = whole >= index.FieldCount
                                       ? index.KeyLength
                                       : Cursor->PartialKeyLength(whole, static_cast<std::uint16_t>(characters));
      const int expected = ValueOrder(records[a], records[b], whole, characters);
      const int actual = Cursor->CompareKeys(keys[a].data(), keys[b].data(), length);
      // Checks for equality, not just for the same sign, so CompareKeys has to return -1, 0 or 1.
      ASSERT_EQ(actual, expected) << "index " << indexNo << " records " << a << ", " << b
                                  << " fields " << whole << " characters " << characters;
    }
    // Padded bounds of a partial key enclose exactly the keys that match it.
    for (int trial = 0; trial < 40; ++trial) {
      const std::size_t probe = random() % records.size();
      const int whole = static_cast<int>(random() % index.FieldCount);
      const bool textNext = index.FieldNumbers[static_cast<std::size_t>(whole)] == kName;
      const int characters = textNext ? static_cast<int>(random() % 6) : 0;
      const std::uint16_t length = Cursor->PartialKeyLength(whole, static_cast<std::uint16_t>(characters));
      // Both bounds start as the probe's own key, and padding then replaces what follows the first
      // length bytes, with the lowest filling for one and the highest for the other.
      TKeyBuffer lower = keys[probe];
      TKeyBuffer upper = keys[probe];
      Cursor->PadPartialKey(lower.data(), length, false);
      Cursor->PadPartialKey(upper.data(), length, true);
      for (std::size_t r = 0; r < records.size(); ++r) {
        const int order = ValueOrder(records[r], records[probe], whole, characters);
        // Compares over the full KeyLength so that the padding takes part; over the prefix alone,
        // both bounds would equal each other. For "Kowalski" cut to three letters in the binary
        // locale, index 1 must put "KOWALSKI" below the lower bound, as 'O' (79) comes before 'o'
        // (111).
        const int toLower = Cursor->CompareKeys(keys[r].data(), lower.data(), index.KeyLength);
        const int toUpper = Cursor->CompareKeys(keys[r].data(), upper.data(), index.KeyLength);
        if (order < 0) {
          ASSERT_LT(toLower, 0) << "index " << indexNo << " record " << r;
        }
        if (order > 0) {
          ASSERT_GT(toUpper, 0) << "index " << indexNo << " record " << r;
        }
        if (order == 0) {
          ASSERT_GE(toLower, 0) << "index " << indexNo << " record " << r << " fields " << whole;
          ASSERT_LE(toUpper, 0) << "index " << indexNo << " record " << r << " fields " << whole;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, KeyOrderTest, ::testing::Values(0u, 1045u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& Case) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, which "Binary" and "Locale1045" satisfy.
                           return Case.param == 0 ? std::string("Binary") : "Locale" + std::to_string(Case.param);
                         });

class KeyCasesTest : public CursorTest {
 protected:
  TTableCursor& Open(std::uint32_t Locale) {
    Fields = KeyFields();
    TTableHeaderSettings settings;
    settings.LocaleID = Locale;
    const std::string name = "k" + std::to_string(Locale);
    // A test may open the same locale several times, so the table is created on the first call and
    // reused afterwards. Each locale has its own table, k0 or k1045.
    if (!std::filesystem::exists(Folder + name + ".dat")) {
      CreateTable(name, Fields, KeyIndexes(Fields), settings);
    }
    return OpenCursor(DirA, name);
  }

  // Sets only the name and the count and leaves the other fields as InitRecord made them, so two
  // such records can differ only in name, count and RecordID. A null Count pointer stores a null.
  std::vector<std::uint8_t> Record(TTableCursor& Cursor, const char* Name, const std::int32_t* Count,
                                   std::int32_t RecordID) {
    std::vector<std::uint8_t> record(Cursor.GetRecordSize(), 0);
    Cursor.InitRecord(record.data());
    Cursor.PutField(kName, record.data(), false, false, Name);
    Cursor.PutField(kCount, record.data(), false, false, Count);
    TTableCursor::SetRecordID(record.data(), RecordID);
    return record;
  }

  // Builds both keys in the cursor's current index. Length 0 stands for the whole key, so an empty
  // prefix cannot be asked for here.
  int Compare(TTableCursor& Cursor, const std::vector<std::uint8_t>& R1,
              const std::vector<std::uint8_t>& R2, std::uint16_t Length = 0) {
    TKeyBuffer k1{};
    TKeyBuffer k2{};
    Cursor.BuildKey(R1.data(), k1.data());
    Cursor.BuildKey(R2.data(), k2.data());
    return Cursor.CompareKeys(k1.data(), k2.data(), Length == 0 ? Cursor.GetKeyLength() : Length);
  }

  std::vector<TFieldDescriptor> Fields;
};

TEST_F(KeyCasesTest, NullsLettersCaseAndRecordIDs) {
  struct TCase {
    std::uint32_t Locale;
    int Index;
    const char* Name1;
    const char* Name2;
    int Expected;
  };
  // Expected is the exact result. In bytes 'a' (97) follows 'Z' (90), giving 1; \xB3 (179) would
  // follow 'm' (109) in bytes too, so its -1 can only come from the collation.
  const TCase cases[] = {
      {0, 1, "a", "Z", 1},          // byte order: lower case after every upper case
      {1045, 1, "a", "B", -1},      // collation order
      {1045, 1, "\xB3" "a", "ma", -1},  // ła before ma
      {0, 1, "b", "a", 1},
      {0, 2, "b", "a", -1},         // descending text field
      {1045, 2, "Kowalski", "KOWALSKI", 0},  // case-insensitive: one key (then RecordID)
  };
  for (const TCase& c : cases) {
    TTableCursor& cursor = Open(c.Locale);
    cursor.SetCurrentIndex(c.Index);
    const std::int32_t one = 1;
    // Equal RecordIDs leave the decision to the fields.
    EXPECT_EQ(Compare(cursor, Record(cursor, c.Name1, &one, 5), Record(cursor, c.Name2, &one, 5)),
              c.Expected)
        << c.Name1 << " / " << c.Name2 << " locale " << c.Locale << " index " << c.Index;
    cursor.CloseCursor(false);
  }
}

TEST_F(KeyCasesTest, NullSortsFirstAscendingAndLastDescending) {
  TTableCursor& cursor = Open(0);
  const std::int32_t lowest = INT32_MIN;
  const std::int32_t highest = INT32_MAX;
  cursor.SetCurrentIndex(0);  // the count ascending
  // A null has to stay below even INT32_MIN, so the key cannot stand for it by the smallest value.
  EXPECT_LT(Compare(cursor, Record(cursor, "a", nullptr, 1), Record(cursor, "a", &lowest, 1)), 0);
  cursor.SetCurrentIndex(1);  // name, then the count descending
  EXPECT_GT(Compare(cursor, Record(cursor, "a", nullptr, 1), Record(cursor, "a", &highest, 1)), 0);
  // Equal fields in a non-unique index: ordered by RecordID.
  EXPECT_LT(Compare(cursor, Record(cursor, "a", &lowest, 1), Record(cursor, "a", &lowest, 2)), 0);
  EXPECT_EQ(Compare(cursor, Record(cursor, "a", &lowest, 2), Record(cursor, "a", &lowest, 2)), 0);
  // Equal fields in a unique index: equal keys whatever the RecordIDs.
  cursor.SetCurrentIndex(0);
  // The key of index 0 holds the count alone, so neither the different names nor RecordIDs 1 and 2
  // may show up in the result.
  EXPECT_EQ(Compare(cursor, Record(cursor, "a", &lowest, 1), Record(cursor, "b", &lowest, 2)), 0);
}

TEST_F(KeyCasesTest, PartialKeyOfThreeLettersMatchesTheWholeName) {
  for (const std::uint32_t locale : {0u, 1045u}) {
    TTableCursor& cursor = Open(locale);
    cursor.SetCurrentIndex(1);
    const std::int32_t one = 1;
    const std::int32_t two = 2;
    const std::uint16_t length = cursor.PartialKeyLength(0, 3);
    // One byte stands ahead of the text in the key, then come three characters: 1 + 3 = 4, in both
    // locales.
    EXPECT_EQ(length, 4);
    // Counts and RecordIDs differ as well, but they lie behind the four compared bytes and must
    // not matter.
    EXPECT_EQ(Compare(cursor, Record(cursor, "Kowalski", &one, 1), Record(cursor, "Kow", &two, 2), length), 0);
    EXPECT_NE(Compare(cursor, Record(cursor, "Kowalski", &one, 1), Record(cursor, "Kox", &two, 2), length), 0);
    TKeyBuffer key{};
    cursor.BuildKey(Record(cursor, "Kow", &one, 1).data(), key.data());
    // Replaces the cursor's current record directly, without moving the cursor, because
    // CurrentKeyEquals is asked about that record. "Kowalczyk" matches "Kow" over three letters
    // but not over the whole name field, as the two checks show.
    std::memcpy(cursor.CurrentRecord(), Record(cursor, "Kowalczyk", &two, 9).data(), cursor.GetRecordSize());
    EXPECT_TRUE(cursor.CurrentKeyEquals(key.data(), length));
    EXPECT_FALSE(cursor.CurrentKeyEquals(key.data(), cursor.PartialKeyLength(1, 0)));
    cursor.CloseCursor(false);
  }
}

// The longest key: 4,106 bytes of key fields and the 4-byte RecordID tail.
TEST_F(KeyCasesTest, TheLongestNonUniqueKeyFitsTheKeyBuffers) {
  static_assert(sizeof(TKeyBuffer) >= kMaxKeyLength);
  std::vector<TFieldDescriptor> fields;
  // Each text takes 512 bytes in the key and each of the two integers 5: 8 x 512 + 2 x 5 = 4106.
  for (int i = 0; i < 8; ++i) fields.push_back(Field("Tekst" + std::to_string(i), dtString, 510));
  fields.push_back(Field("A", dtInteger));
  fields.push_back(Field("B", dtInteger));
  fields = LayOut(fields);
  std::vector<TKeyField> keyFields;
  for (std::int16_t f = 1; f <= 10; ++f) keyFields.push_back({f});
  const TIndexDescriptor longest = MakeIndex(fields, "Najdluzszy", keyFields, false);
  ASSERT_EQ(longest.KeyLength, kMaxKeyLength);
  TTableHeaderSettings settings;
  // One key with its tail takes 4110 bytes, more than a whole page of the 4096 bytes used by the
  // other suite.
  settings.IndexPageSize = 16384;
  CreateTable("dlugi", fields, {MakeIndex(fields, "", {{9}}, true), longest}, settings);
  TTableCursor& cursor = OpenCursor(DirA, "dlugi");
  cursor.SetCurrentIndex(1);
  ASSERT_EQ(cursor.GetKeyLength(), kMaxKeyLength);
  std::vector<std::uint8_t> first(cursor.GetRecordSize(), 0);
  cursor.InitRecord(first.data());
  const std::string text(509, 'q');
  for (int f = 1; f <= 8; ++f) cursor.PutField(f, first.data(), false, false, text.c_str());
  // Copied before the RecordIDs are set, so the two keys can differ only in their last four bytes.
  std::vector<std::uint8_t> second = first;
  TTableCursor::SetRecordID(first.data(), 0x10203040);
  TTableCursor::SetRecordID(second.data(), 0x10203041);
  // Uses the cursor's own key buffers instead of local ones, so these too are shown to hold a key
  // of full length.
  std::uint8_t* key1 = cursor.KeyBuffer(0);
  std::uint8_t* key2 = cursor.KeyBuffer(1);
  cursor.BuildKey(first.data(), key1);
  cursor.BuildKey(second.data(), key2);
  std::uint8_t tail[4];
  IntToKeyBytes(0x10203040, tail);
  EXPECT_EQ(std::memcmp(key1 + kMaxKeySize, tail, 4), 0);
  EXPECT_EQ(key1[7 * 512 + 1], 'q');  // the last text's characters reach the key
  // The RecordIDs differ by one in the last byte of the key. The full length has to see it, while
  // the comparison over kMaxKeySize below stops just before the tail and finds a tie.
  EXPECT_LT(cursor.CompareKeys(key1, key2, kMaxKeyLength), 0);
  EXPECT_EQ(cursor.CompareKeys(key1, key2, kMaxKeySize), 0);
}

TEST_F(KeyCasesTest, IndexWhoseKeyLengthDisagreesWithItsFieldsIsRefused) {
  Fields = KeyFields();
  TIndexDescriptor wrong = MakeIndex(Fields, "Zly", {{kCount}}, false);
  // Only the stored length is changed; the field list stays valid, so the mismatch can be found
  // only by working the length out again from the fields.
  wrong.KeyLength = static_cast<std::uint16_t>(wrong.KeyLength + 40);
  CreateTable("zly", Fields, {MakeIndex(Fields, "", {{kCount}}, true), wrong});
  // The header check at open refuses it; without the check (as restructuring
  // and repair open) the cursor refuses to build keys with it.
  TTableCursor& checked = NewCursor(DirA, "zly");
  EXPECT_EQ(CodeOf([&] { checked.OpenCursor(); }), ORVANE_HEADERCORRUPT);
  TTableCursor& cursor = NewCursor(DirA, "zly");
  cursor.NoHeaderCheck = true;
  cursor.OpenCursor();
  EXPECT_EQ(CodeOf([&] { cursor.SetCurrentIndex(1); }), ORVANE_INDEXCORRUPT);
  EXPECT_EQ(cursor.CurrentIndex().Number, 0);  // the previous index stays
  // The table has just indexes 0 and 1; a number beyond them gives the same error code as a
  // damaged descriptor.
  EXPECT_EQ(CodeOf([&] { cursor.SetCurrentIndex(40); }), ORVANE_INDEXCORRUPT);
}

}  // namespace
}  // namespace orvane::cursor_tests
