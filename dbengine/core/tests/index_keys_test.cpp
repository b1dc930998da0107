/*
 * Checks that key parts built by FieldToKey sort as the values they were made from, with NULL
 * first. KeyPart turns a value into a key through a zeroed record buffer, and ExpectMemcmpOrder
 * then compares the keys of all pairs of values by memcmp against an order taken from the values
 * themselves. Other tests pin exact key bytes, or call FieldToKey directly to see what it does to
 * the value buffer and to the bytes around the key. Polish texts do not sort bytewise, so their
 * keys go through CompareKeyEntries with a small cursor that compares by locale.
 */
#include "dbengine/core/index_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"

namespace orvane {
namespace {

using TKey = std::vector<std::uint8_t>;

// The type, subtype and declared size are set before CalcFieldPhysicalSize, which works the
// physical size out from them. KeyPart relies on that size for its record buffer, so a descriptor
// filled in by hand without this call would give wrong lengths.
TFieldDescriptor Field(TDataType type, std::uint16_t declared = 0, std::uint8_t subType = 0) {
  TFieldDescriptor field;
  field.DataType = type;
  field.SubType = subType;
  field.Size = declared;
  CalcFieldPhysicalSize(field);
  return field;
}

// A key part as the cursor builds it: the null byte, then the key form of the
// value (of the zeroed value area for NULL).
TKey KeyPart(const TFieldDescriptor& field, const void* value, bool isNull,
             std::uint32_t locale = 0, bool ignoreCase = false) {
  // The value is copied into a buffer of its own because FieldToKey may write to what it is given:
  // with ignoreCase it upper-cases the text in place. For NULL the copy is skipped, so value may
  // be nullptr; otherwise it must have PhysicalSize readable bytes.
  std::vector<std::uint8_t> record(field.PhysicalSize, 0);
  if (!isNull) std::memcpy(record.data(), value, field.PhysicalSize);
  // The 0xEE fill makes a key byte that FieldToKey leaves unwritten visible, both in comparisons
  // with expected bytes and in checks for zero padding.
  TKey key(1 + FieldKeySize(field), 0xEE);
  // 0 for NULL and 1 for a value: the first byte alone decides between the two, whatever the value
  // bytes are.
  key[0] = isNull ? 0 : 1;
  FieldToKey(field, record.data(), key.data(), locale, ignoreCase);
  return key;
}

// memcmp promises no more than the sign of its result, so it is reduced to -1, 0 or 1, which the
// tests compare for equality. Just the common length is compared; keys of one field have the same
// length.
int Memcmp(const TKey& a, const TKey& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// A value with its NULL flag and its key.
struct Entry {
  // For a NULL entry the index is a dummy 0, so the comparisons look at this flag before they use
  // the index to fetch a value.
  bool isNull;
  std::size_t index;  // into the caller's value table
  TKey key;
};

// For every pair of entries, the order of their keys by memcmp equals the
// order of their values by Less (NULL first).
template <class T, class Less>
void ExpectMemcmpOrder(const TFieldDescriptor& field, const std::vector<T>& values, Less less,
                       int nulls = 3) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < values.size(); ++i)
    entries.push_back({false, i, KeyPart(field, &values[i], false)});
  // More than one NULL is added so that NULL is also compared with NULL, where the keys must be
  // equal.
  for (int i = 0; i < nulls; ++i) entries.push_back({true, 0, KeyPart(field, nullptr, true)});
  // Builds a three-way result from less alone: two values are equal when neither is less. So 0.0
  // and -0.0 count as equal here, and their keys must be identical although their stored bits
  // differ.
  auto valueOrder = [&](const Entry& a, const Entry& b) {
    if (a.isNull || b.isNull) return a.isNull == b.isNull ? 0 : (a.isNull ? -1 : 1);
    if (less(values[a.index], values[b.index])) return -1;
    if (less(values[b.index], values[a.index])) return 1;
    return 0;
  };
  // Each pair is met in both directions and each entry also meets itself. With 155 integers and 3
  // NULLs that is 158 * 158 = 24964 comparisons.
  for (const auto& a : entries)
    for (const auto& b : entries)
      ASSERT_EQ(Memcmp(a.key, b.key), valueOrder(a, b))
          << "type " << int(field.DataType) << " entries " << a.index << (a.isNull ? "(null)" : "")
          << " / " << b.index << (b.isNull ? "(null)" : "");
}

template <class T>
std::vector<T> RandomIntegers(std::uint32_t seed, std::vector<T> fixed) {
  std::mt19937_64 random(seed);
  // Both distributions draw 64-bit integers and the result is cast to T, so one function serves
  // the 16, 32 and 64-bit types.
  std::uniform_int_distribution<std::int64_t> any(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  std::uniform_int_distribution<std::int64_t> near(-300, 300);
  // Odd rounds draw from the whole range and even rounds from -300 to 300, where sign changes and
  // carries between the low bytes are frequent. For an unsigned 16-bit T the negative draws wrap,
  // -1 to 65535, and so land near the upper end.
  for (int i = 0; i < 150; ++i) fixed.push_back(static_cast<T>(i % 2 ? any(random) : near(random)));
  return fixed;
}

TEST(IndexKeyOrderTest, IntegerTypes) {
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min(), i32max = std::numeric_limits<std::int32_t>::max();
  const auto ints = RandomIntegers<std::int32_t>(1, {i32min, i32max, -1, 0, 1});
  // These three types are checked with the same signed 32-bit values, including the extremes and
  // both sides of zero.
  for (TDataType type : {dtInteger, dtDate, dtTime})
    ExpectMemcmpOrder(Field(type), ints, std::less<>());
  ExpectMemcmpOrder(Field(dtSmallInt), RandomIntegers<std::int16_t>(2, {-32768, 32767, -1, 0, 1}), std::less<>());
  ExpectMemcmpOrder(Field(dtWord), RandomIntegers<std::uint16_t>(3, {0, 1, 65535}), std::less<>());
  ExpectMemcmpOrder(Field(dtBoolean), std::vector<std::uint16_t>{0, 1, 0, 1}, std::less<>());
  // Every stored true (1, or -1 as conversions produce it) gets the one key of true.
  const std::uint16_t trues[] = {1, 0xFFFF, 2};
  // The expected part is the null byte 1 followed by the 16-bit value 1 with its high byte first.
  // If 0xFFFF kept its own bytes, two true values would be different keys.
  for (const std::uint16_t value : trues) EXPECT_EQ(KeyPart(Field(dtBoolean), &value, false), (TKey{1, 0, 1}));
  ExpectMemcmpOrder(Field(dtLargeInt),
                    RandomIntegers<std::int64_t>(4, {std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max(), -1, 0, 1}),
                    std::less<>());
}

// The key form is the value with its sign bit flipped, high byte first: -1 is FF FF FF FF and
// becomes 7F FF FF FF, while 0 becomes 80 00 00 00. Without the flip, memcmp would place the
// negative numbers after the positive ones.
TEST(IndexKeyOrderTest, IntegerKeyBytes) {
  const TFieldDescriptor field = Field(dtInteger);
  const std::int32_t values[] = {-1, 0, 1};
  const TKey expected[] = {{1, 0x7F, 0xFF, 0xFF, 0xFF}, {1, 0x80, 0, 0, 0}, {1, 0x80, 0, 0, 1}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KeyPart(field, &values[i], false), expected[i]);
  // A NULL integer sorts before the smallest value.
  const std::int32_t smallest = std::numeric_limits<std::int32_t>::min();
  // The smallest integer has the value bytes 00 00 00 00, and nothing sorts below those, so it has
  // to be the null byte, 0 against 1, that puts NULL first.
  EXPECT_LT(Memcmp(KeyPart(field, nullptr, true), KeyPart(field, &smallest, false)), 0);
}

TEST(IndexKeyOrderTest, FloatsAndTimestamps) {
  // The edge values are both zeros, both infinities, the largest finite values and the denormals
  // next to zero. NaN is left out because std::less gives it no place in an order.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.5,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(), 1e-300, -1e-300};
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-300, 300);
  // Multiplying by a random power of ten spreads the values over the exponent range in both signs;
  // a plain uniform draw would give nearly equal exponents.
  for (int i = 0; i < 150; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  ExpectMemcmpOrder(Field(dtFloat), values, std::less<>());
  ExpectMemcmpOrder(Field(dtFloat, 0, stMoney), values, std::less<>());
  std::vector<double> stamps;
  std::uniform_int_distribution<std::int64_t> ms(86400000, 315537897599999);
  // The upper bound of the draw is below 2^53, so each whole number of milliseconds converts to
  // double exactly and distinct stamps stay distinct.
  for (int i = 0; i < 100; ++i) stamps.push_back(static_cast<double>(ms(random)));
  ExpectMemcmpOrder(Field(dtTimeStamp), stamps, std::less<>());
}

TEST(IndexKeyOrderTest, BcdByExactValue) {
  // Values exact at each scale, so that the generated currency is the order.
  struct Value {
    TBcd bcd;
    Currency exact;
  };
  std::vector<Value> values;
  std::mt19937_64 random(6);
  std::uniform_int_distribution<std::int64_t> units(-99999999999, 99999999999);
  for (int i = 0; i < 200; ++i) {
    const int scale = i % 5;  // 0..4 decimals
    std::int64_t step = 1;
    // The step is the distance between neighbouring amounts at this scale, in ten-thousandths:
    // 10000 for scale 0, 1000 for scale 1, down to 1 for scale 4.
    for (int k = scale; k < 4; ++k) step *= 10;
    // The first five rounds use the units -2 to 2, so zero and tiny amounts of both signs are
    // covered: round 0 gives -2 * 10000 and round 4 gives 2 * 1. The largest product stays below
    // 10^15 and fits 64 bits.
    const Currency exact = (i < 5 ? i - 2 : units(random)) * step;
    Value v{};
    v.exact = exact;
    ASSERT_TRUE(CurrencyToBcd(scale, v.bcd, exact));
    values.push_back(v);
  }
  const TFieldDescriptor field = Field(dtBcd);
  ASSERT_EQ(field.PhysicalSize, 34);
  // The key is much shorter than the 34-byte stored value, so buffers for keys must be sized by
  // FieldKeySize and not by PhysicalSize.
  ASSERT_EQ(FieldKeySize(field), 8);
  std::vector<TBcd> records;
  for (const auto& v : values) records.push_back(v.bcd);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < records.size(); ++i)
    entries.push_back({false, i, KeyPart(field, &records[i], false)});
  entries.push_back({true, 0, KeyPart(field, nullptr, true)});
  for (const auto& a : entries)
    for (const auto& b : entries) {
      // The comparison is written out instead of using ExpectMemcmpOrder because the keys come
      // from the BCD records while the expected order comes from the currency values beside them.
      int expected = 0;
      if (a.isNull || b.isNull)
        expected = a.isNull == b.isNull ? 0 : (a.isNull ? -1 : 1);
      else
        expected = values[a.index].exact < values[b.index].exact ? -1 : values[a.index].exact > values[b.index].exact;
      ASSERT_EQ(Memcmp(a.key, b.key), expected) << a.index << " / " << b.index;
    }
}

// 15000 ten-thousandths is 1.5, stored once with one decimal and once with two. Equal amounts need
// one key, or a search for 1.5 would miss the row stored as 1.50.
TEST(IndexKeyOrderTest, BcdKeyIgnoresTheScale) {
  TBcd oneAndHalf{}, oneAndHalfTwoPlaces{};
  ASSERT_TRUE(CurrencyToBcd(1, oneAndHalf, 15000));
  ASSERT_TRUE(CurrencyToBcd(2, oneAndHalfTwoPlaces, 15000));
  const TFieldDescriptor field = Field(dtBcd);
  EXPECT_EQ(KeyPart(field, &oneAndHalf, false), KeyPart(field, &oneAndHalfTwoPlaces, false));
}

TEST(IndexKeyOrderTest, BytesAndBlobReferencesAreCopied) {
  const TFieldDescriptor bytes = Field(dtBytes, 6);
  // The zeros and the 0xFF inside the value show that bytes are neither cut at a zero nor changed
  // by sign handling.
  const std::uint8_t value[6] = {0, 0xFF, 3, 0, 0, 9};
  const TKey key = KeyPart(bytes, value, false);
  EXPECT_EQ(key, (TKey{1, 0, 0xFF, 3, 0, 0, 9}));
  std::vector<std::array<std::uint8_t, 4>> raw;
  std::mt19937 random(8);
  // The second byte takes just the values 0, 1 and 2, so zeros inside a value are common and the
  // order must still depend on the bytes behind them.
  for (int i = 0; i < 80; ++i)
    raw.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() % 3),
                   static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
  ExpectMemcmpOrder(Field(dtVarBytes, 4), raw, std::less<>());
  const TFieldDescriptor blob = Field(dtBlob);
  const std::uint8_t reference[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(KeyPart(blob, reference, false), (TKey{1, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Texts as a string field of declared size 12 holds them (zero-terminated).
struct TText {
  std::array<char, 13> Bytes{};
  // At most 12 characters are copied into the 13 zeroed bytes, so the last byte stays zero and
  // View finds an end even for a text of full length.
  explicit TText(std::string_view s = {}) { std::memcpy(Bytes.data(), s.data(), std::min<std::size_t>(s.size(), 12)); }
  std::string_view View() const { return std::string_view(Bytes.data()); }
};

std::vector<TText> RandomTexts(std::uint32_t seed, std::string_view alphabet) {
  std::vector<TText> texts;
  // The fixed texts cover the empty text, texts that are prefixes of others, and capitals against
  // small letters.
  for (const char* s : {"", "a", "ab", "abc", "b", "A", "Z", "zz"}) texts.emplace_back(s);
  std::mt19937 random(seed);
  for (int i = 0; i < 200; ++i) {
    std::string s;
    // The length runs from 0 to 12, so some texts fill the field completely.
    const int length = static_cast<int>(random() % 13);
    for (int k = 0; k < length; ++k) s.push_back(alphabet[random() % alphabet.size()]);
    texts.emplace_back(s);
  }
  return texts;
}

TEST(IndexKeyOrderTest, TextsUnderTheByteOrderLocale) {
  const TFieldDescriptor field = Field(dtString, 12);
  ASSERT_EQ(FieldKeySize(field), 13);
  // The alphabet includes 0x01, 0x7F and bytes from 0x80 up. A comparison on signed characters
  // would put the high bytes before the letters and fail here.
  const auto texts = RandomTexts(9, std::string("abcAB\x01\x7F\x80\xB3\xFF", 10));
  ExpectMemcmpOrder(field, texts, [](const TText& a, const TText& b) {
    return LocaleCompareStr(0, a.View(), b.View(), false) < 0;
  });
  // The rest of the key part behind the terminator is zero, whatever was there.
  TText dirty("ab");
  // The buffer now holds "ab", zeros, and an 'x' at position 5. If that leftover reached the key,
  // two records with the same text would get different keys.
  dirty.Bytes[5] = 'x';
  const TKey key = KeyPart(field, &dirty, false);
  // The first three bytes are the null byte, 'a' and 'b'; the rest has to be zero.
  EXPECT_TRUE(std::all_of(key.begin() + 3, key.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(IndexKeyOrderTest, CaseInsensitiveKeysUpperCaseTheValueBuffer) {
  const TFieldDescriptor field = Field(dtString, 12);
  char value[13] = "Abc xyz";
  TKey key(14, 0);
  key[0] = 1;
  // With ignoreCase set, the upper-casing happens in the caller's value buffer as well as in the
  // key. A caller that still needs the original text must pass a copy, as KeyPart does.
  FieldToKey(field, value, key.data(), 0, true);
  EXPECT_STREQ(value, "ABC XYZ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data() + 1)), "ABC XYZ");
  const TText lower("abc"), upper("ABC");
  EXPECT_EQ(KeyPart(field, &lower, false, 0, true), KeyPart(field, &upper, false, 0, true));
  // Polish letters under the Polish locale: "łódź" and "ŁÓDŹ" (cp1250).
  const TText polishLower("\xB3\xF3\x64\x9F"), polishUpper("\xA3\xD3\x44\x8F");
  EXPECT_EQ(KeyPart(field, &polishLower, false, 1045, true), KeyPart(field, &polishUpper, false, 1045, true));
  // The same texts without ignoreCase must differ, which shows that the equality above comes from
  // the upper-casing and not from letters lost on the way.
  EXPECT_NE(KeyPart(field, &polishLower, false, 1045, false), KeyPart(field, &polishUpper, false, 1045, false));
}

TEST(IndexKeyOrderTest, WideTextsKeepEveryCodeUnit) {
  const TFieldDescriptor field = Field(dtString, 8, stWideString);
  ASSERT_GE(field.PhysicalSize, 10);
  // "Ab\u0105" in UTF-16LE: the zero high bytes must not end the text.
  std::vector<std::uint8_t> value(field.PhysicalSize, 0);
  const std::uint8_t text[] = {'A', 0, 'b', 0, 0x05, 0x01};
  std::memcpy(value.data(), text, sizeof text);
  // The key is filled with 0xEE so that the zeros checked behind the text must have been written
  // by FieldToKey.
  TKey key(1 + field.PhysicalSize, 0xEE);
  key[0] = 1;
  FieldToKey(field, value.data(), key.data(), 0, false);
  EXPECT_TRUE(std::equal(std::begin(text), std::end(text), key.begin() + 1));
  EXPECT_TRUE(std::all_of(key.begin() + 1 + sizeof text, key.end(), [](std::uint8_t b) { return b == 0; }));
  // Case-insensitive keys upper-case the letters; "ab" and "AB" give one key.
  std::vector<std::uint8_t> lower(field.PhysicalSize, 0), upper(field.PhysicalSize, 0);
  const std::uint8_t lowerText[] = {'a', 0, 'b', 0}, upperText[] = {'A', 0, 'B', 0};
  std::memcpy(lower.data(), lowerText, sizeof lowerText);
  std::memcpy(upper.data(), upperText, sizeof upperText);
  EXPECT_EQ(KeyPart(field, lower.data(), false, 0, true), KeyPart(field, upper.data(), false, 0, true));
  // Without ignoreCase the two texts keep separate keys.
  EXPECT_NE(KeyPart(field, lower.data(), false, 0, false), KeyPart(field, upper.data(), false, 0, false));
}

TEST(IndexKeyOrderTest, UnterminatedTextsStayInsideTheField) {
  TFieldDescriptor field = Field(dtString, 4);  // physical size 5
  // The field covers the first five bytes, and 'e' stands where the terminator belongs, so no zero
  // ends the text inside the field.
  char value[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
  // Two extra bytes follow the part of 1 + 5 bytes. They must still be 0xEE afterwards, or the key
  // was written past its end.
  TKey key(1 + 5 + 2, 0xEE);
  key[0] = 1;
  FieldToKey(field, value, key.data(), 0, true);
  EXPECT_EQ(key, (TKey{1, 'A', 'B', 'C', 'D', 'E', 0xEE, 0xEE}));
  EXPECT_EQ(std::string(value, 7), "ABCDEfg");  // nothing beyond the field changed
}

// A cursor over a one-part text index, comparing keys as the table layer does
// under a locale: the null byte bytewise, the text by the locale.
class TTextIndexCursor : public TDataCursor {
 public:
  TTextIndexCursor(std::uint32_t Locale, std::uint16_t TextSize) : Locale_(Locale), TextSize_(TextSize) {}

  int CompareKeys(const void* Key1, const void* Key2, std::uint16_t Length) override {
    // The length is kept so that a test can see which key length CompareKeyEntries passed in.
    LastLength = Length;
    const auto* k1 = static_cast<const std::uint8_t*>(Key1);
    const auto* k2 = static_cast<const std::uint8_t*>(Key2);
    // Differing null bytes settle the order before the texts are looked at.
    if (const int r = CompareBytes(k1, k2, 1, false); r != 0) return r;
    // Length includes the null byte, so it must be at least 1. For a text size of 13 and a Length
    // of 14, 13 characters are compared.
    const std::uint16_t chars = std::min<std::uint16_t>(TextSize_, static_cast<std::uint16_t>(Length - 1));
    return LocaleCompareStr(Locale_, std::string_view(reinterpret_cast<const char*>(k1 + 1), chars),
                            std::string_view(reinterpret_cast<const char*>(k2 + 1), chars), false, chars);
  }
  std::uint16_t GetKeyLength() override { return static_cast<std::uint16_t>(1 + TextSize_); }

  // The remaining overrides return fixed answers to complete the interface; the tests here look at
  // key comparison alone.
  TDataSession* GetSession() override { return nullptr; }
  bool CheckTableChanged() override { return false; }
  std::int32_t GetReadAheadCount(std::int32_t, int) override { return 1; }
  std::int32_t GetBlobReadAhead(std::int32_t Limit) override { return Limit; }
  void DoLog(std::string_view) override {}
  std::uint32_t GetRecordCount() override { return 0; }
  std::int32_t GetLastAutoIncValue() override { return 0; }
  bool TextSearch(std::uint16_t, std::string_view, std::uint32_t, const char*, std::uint32_t,
                  const char*) override { return false; }
  std::uint32_t TextOccurs(std::uint16_t, std::string_view, std::uint32_t, const char*, std::uint32_t,
                           const char*) override { return 0; }

  std::uint16_t LastLength = 0;

 private:
  std::uint32_t Locale_;
  std::uint16_t TextSize_;
};

// Under a locale, text keys are not ordered bytewise: they hold the text and the
// cursor compares them by the locale.  Saved keys sorted by CompareKeyEntries
// come out in the locale order of their texts, NULL first.
TEST(IndexKeyOrderTest, TextsUnderPolishSortByCompareKeyEntries) {
  const TFieldDescriptor field = Field(dtString, 12);
  // Polish letters and their capitals in cp1250, plus plain letters and digits.
  const std::string alphabet = "aAbBcCeEzZ1\xB9\xA5\xE6\xC6\xEA\xCA\xB3\xA3\xF1\xD1\xF3\xD3\x9C\x8C\x9F\x8F\xBF\xAF";
  // The cursor compares with case in both rounds. In the second round the keys already hold
  // upper-cased text, and that alone makes the order case-insensitive.
  for (bool ignoreCase : {false, true}) {
    const auto texts = RandomTexts(1045, alphabet);
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < texts.size(); ++i)
      entries.push_back({false, i, KeyPart(field, &texts[i], false, 1045, ignoreCase)});
    entries.push_back({true, 0, KeyPart(field, nullptr, true, 1045, ignoreCase)});
    TTextIndexCursor cursor(1045, field.PhysicalSize);
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      return CompareKeyEntries(cursor, a.key.data(), b.key.data()) < 0;
    });
    // The full key length was passed: the null byte plus 13 text bytes.
    EXPECT_EQ(cursor.LastLength, 1 + field.PhysicalSize);
    ASSERT_TRUE(entries.front().isNull);
    // Entry 0 is the NULL, which has no text, so the first pair compared is entries 1 and 2.
    for (std::size_t i = 2; i < entries.size(); ++i) {
      const auto& a = texts[entries[i - 1].index];
      const auto& b = texts[entries[i].index];
      ASSERT_LE(LocaleCompareStr(1045, a.View(), b.View(), ignoreCase), 0)
          << "'" << a.View() << "' before '" << b.View() << "'";
    }
  }
  // The Polish order is not the byte order: "ł" (B3) sorts between "l" and "m",
  // "ą" (B9) right after "a".
  const TText l("l"), lStroke("\xB3"), m("m"), aOgonek("\xB9"), b("b");
  TTextIndexCursor cursor(1045, field.PhysicalSize);
  auto order = [&](const TText& x, const TText& y) {
    // The temporary keys live until the end of the full expression, so the pointers taken from
    // them stay valid during the call.
    return CompareKeyEntries(cursor, KeyPart(field, &x, false, 1045).data(), KeyPart(field, &y, false, 1045).data());
  };
  EXPECT_EQ(order(l, lStroke), -1);
  EXPECT_EQ(order(lStroke, m), -1);
  EXPECT_EQ(order(aOgonek, b), -1);
  // Bytewise, 0xB3 is above 'm' (0x6D), so memcmp gives the opposite of the locale order checked
  // above.
  EXPECT_EQ(Memcmp(KeyPart(field, &lStroke, false, 1045), KeyPart(field, &m, false, 1045)), 1);
}

TEST(IndexKeyOrderTest, CompositeKeysConcatenateParts) {
  // (integer, float) keys: memcmp of the concatenation orders by the first
  // part, then the second.
  const TFieldDescriptor first = Field(dtInteger), second = Field(dtFloat);
  std::mt19937 random(11);
  struct Row {
    std::int32_t a;
    double b;
    TKey key;
  };
  std::vector<Row> rows;
  for (int i = 0; i < 150; ++i) {
    // There are 7 values for a and 11 for b, so 77 combinations for 150 rows: rows equal in the
    // first part, and fully equal rows, are certain to occur.
    Row row{static_cast<std::int32_t>(random() % 7) - 3, (static_cast<int>(random() % 11) - 5) * 0.5, {}};
    row.key = KeyPart(first, &row.a, false);
    const TKey tail = KeyPart(second, &row.b, false);
    // Each part brings its own null byte and the integer part has a fixed 5 bytes, so the second
    // part starts at the same offset in each key. Comparing the joined bytes depends on that.
    row.key.insert(row.key.end(), tail.begin(), tail.end());
    rows.push_back(row);
  }
  for (const auto& x : rows)
    for (const auto& y : rows) {
      const int expected = x.a != y.a ? (x.a < y.a ? -1 : 1) : (x.b < y.b ? -1 : x.b > y.b);
      ASSERT_EQ(Memcmp(x.key, y.key), expected);
    }
}

}  // namespace
}  // namespace orvane
