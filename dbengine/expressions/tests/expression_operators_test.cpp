// Operators of the expression language: two-valued NULL logic, comparisons of
// every comparable pair, arithmetic with its edge cases (division by zero,
// overflow, BCD scales, dates and times), string comparison nodes and the
// prefix-pattern test.
#include "dbengine/expressions/expression_operators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/prefix_pattern.h"

namespace orvane {
namespace {

using TNode = std::unique_ptr<TExpToken>;

// The C++ type of V fixes how many bytes the node gets, so it has to match the width of the data
// type. Small passes an int16_t and gets 2 bytes, Big an int64_t and gets 8. The size is set
// before the copy, which writes into the node's own buffer.
template <class T>
TNode Value(TDataType Type, const T& V, std::uint8_t Scale = 0) {
  auto node = std::make_unique<TExpToken>();
  node->DataType = Type;
  node->SetDataSize(sizeof V);
  node->Scale = Scale;
  std::memcpy(node->Value(), &V, sizeof V);
  return node;
}
TNode Int(std::int32_t V) { return Value(dtInteger, V); }
TNode Small(std::int16_t V) { return Value(dtSmallInt, V); }
TNode Word(std::uint16_t V) { return Value(dtWord, V); }
TNode Big(std::int64_t V) { return Value(dtLargeInt, V); }
TNode Flt(double V) { return Value(dtFloat, V); }
// The template argument is spelled out because the conditional expression is an int, and deduction
// would make a 4-byte boolean instead of a 2-byte one.
TNode Bool(bool V) { return Value<std::uint16_t>(dtBoolean, V ? 1 : 0); }
// Count is in ten-thousandths whatever the scale is, so Bcd(15000, 2) is 1.50 and Bcd(1250, 3) is
// 0.125. The scale goes both into the BCD conversion and onto the node.
TNode Bcd(Currency Count, std::uint8_t Scale) {
  TBcd bcd{};
  EXPECT_TRUE(CurrencyToBcd(Scale, bcd, Count));
  return Value(dtBcd, bcd, Scale);
}
// EXPECT is used because ASSERT needs a function returning void. A date that fails to encode is
// reported, but the calling test runs on with whatever is in day.
std::int32_t DayOf(int Y, int M, int D) {
  std::int32_t day = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, D, day));
  return day;
}
TNode Date(int Y, int M, int D) { return Value(dtDate, DayOf(Y, M, D)); }
TNode Time(std::int32_t MSecs) { return Value(dtTime, MSecs); }
// Timestamps are doubles counting milliseconds on the same day numbering as DayOf, so midnight of
// a date is its day number times 86,400,000.
TNode Stamp(double MSecs) { return Value(dtTimeStamp, MSecs); }
// The data size counts the terminating zero: "abc" takes 4 bytes. TextOf depends on that zero to
// find the end of the text.
TNode Str(const std::string& S, std::uint8_t SubType = stNone) {
  auto node = std::make_unique<TExpToken>();
  node->DataType = dtString;
  node->SubType = SubType;
  node->SetDataSize(static_cast<std::uint32_t>(S.size() + 1));
  std::memcpy(node->Value(), S.c_str(), S.size() + 1);
  return node;
}
TNode Memo(const std::string& S) {
  TNode node = Str(S);
  node->DataType = dtBlob;
  node->SubType = stMemo;
  return node;
}
// Raw bytes carry no terminator, so the data size alone tells where the value ends.
TNode Bytes(std::initializer_list<std::uint8_t> B) {
  auto node = std::make_unique<TExpToken>();
  node->DataType = dtBytes;
  node->SetDataSize(static_cast<std::uint32_t>(B.size()));
  std::copy(B.begin(), B.end(), node->Value());
  return node;
}
// A NULL of a type, its buffer holding the type's zero value.
TNode Null(TDataType Type, std::uint32_t Size = 4) {
  auto node = std::make_unique<TExpToken>();
  node->DataType = Type;
  node->SetDataSize(Size);
  node->IsNull = true;
  return node;
}
// Size is what the node starts with; a routine may enlarge it, as the concatenation test expects.
// A 2-byte boolean that is never written reads back as 0x5A5A, which fails the 0 or 1 check in
// Compare.
TNode Result(TDataType Type, std::uint32_t Size, std::uint8_t Scale = 0) {
  auto node = std::make_unique<TExpToken>();
  node->DataType = Type;
  node->SetDataSize(Size);
  node->Scale = Scale;
  std::memset(node->Value(), 0x5A, Size);  // stale bytes the routine must replace
  return node;
}

// Copies sizeof(T) bytes without looking at the node's type or size, so T must be the type that
// was stored. The memcpy avoids alignment and aliasing trouble with the byte buffer.
template <class T>
T As(const TExpToken& Node) {
  T v{};
  std::memcpy(&v, Node.Value(), sizeof v);
  return v;
}
std::string TextOf(const TExpToken& Node) { return reinterpret_cast<const char*>(Node.Value()); }

// The stored boolean of L op R (also checked to be 0 or 1 and never NULL).
int Compare(std::uint8_t Op, const TNode& L, const TNode& R) {
  // Each call starts with a new stale result, so an answer left over from an earlier comparison
  // cannot make a check pass.
  TNode result = Result(dtBoolean, 2);
  EvaluateBinaryOperator(Op, *L, *R, *result, 0);
  const std::uint16_t stored = As<std::uint16_t>(*result);
  EXPECT_LE(stored, 1) << "a boolean is stored as 0 or 1";
  EXPECT_FALSE(result->IsNull);
  return stored;
}

// Hands back the whole node so that a test can look at the NULL flag and the size as well as the
// value. Type and Size describe the result node and must suit the type later read with As.
TNode Compute(std::uint8_t Op, const TNode& L, const TNode& R, TDataType Type, std::uint32_t Size,
              std::uint8_t Scale = 0) {
  TNode result = Result(Type, Size, Scale);
  EvaluateBinaryOperator(Op, *L, *R, *result, 0);
  return result;
}

// ---------------------------------------------------------------------------
// NULL logic.

TEST(NullLogic, EqualityIsTwoValued) {
  EXPECT_EQ(Compare(opEqual, Null(dtInteger), Null(dtInteger)), 1);
  EXPECT_EQ(Compare(opEqual, Int(1), Null(dtInteger)), 0);
  // This NULL has neither a type nor any data bytes, so the answer has to come from the NULL flag.
  EXPECT_EQ(Compare(opEqual, Null(0, 0), Int(1)), 0);
  EXPECT_EQ(Compare(opNotEqual, Int(1), Null(dtInteger)), 1);
  EXPECT_EQ(Compare(opNotEqual, Null(dtInteger), Null(dtInteger)), 0);
  // Two NULL texts with different stale bytes are still equal.
  TNode a = Str("x");
  a->IsNull = true;
  EXPECT_EQ(Compare(opEqual, a, Null(dtString, 2)), 1);
}

TEST(NullLogic, OrderingWithANullIsFalse) {
  // The operators that include equality are held to the same rule: NULL >= NULL is 0 although NULL
  // = NULL is 1. Greater-or-equal therefore cannot be built as "greater or equal to" from the
  // other two.
  for (std::uint8_t op : {opGreater, opLess, opGreaterOrEqual, opLessOrEqual}) {
    EXPECT_EQ(Compare(op, Int(1), Null(dtInteger)), 0) << int(op);
    EXPECT_EQ(Compare(op, Null(dtInteger), Int(1)), 0) << int(op);
    EXPECT_EQ(Compare(op, Null(dtInteger), Null(dtInteger)), 0) << int(op);
    EXPECT_EQ(Compare(op, Null(dtDate), Date(2024, 1, 1)), 0) << int(op);
  }
}

TEST(NullLogic, NullTextsOrderAsTheTextTheyHold) {
  // Texts are the exception to the rule in the test above. This NULL holds an empty text, so it
  // sorts before "a" and is less than or equal to "".
  TNode empty = Null(dtString, 2);
  EXPECT_EQ(Compare(opGreater, empty, Str("a")), 0);
  EXPECT_EQ(Compare(opLess, empty, Str("a")), 1);
  EXPECT_EQ(Compare(opLessOrEqual, empty, Str("")), 1);
}

TEST(NullLogic, NotAndOrReadTheStoredValues) {
  TNode result = Result(dtBoolean, 2);
  // The flag is set beforehand to show that NOT clears it: a NULL boolean holding 0 counts as
  // false, and its negation is a plain 1.
  result->IsNull = true;
  EvaluateUnaryOperator(opNot, *Null(dtBoolean, 2), *result);
  EXPECT_EQ(As<std::uint16_t>(*result), 1);
  EXPECT_FALSE(result->IsNull);
  // A stored 0xFFFF is as true as a stored 1, so its negation is 0, and AND with it below yields
  // 1.
  EvaluateUnaryOperator(opNot, *Value<std::uint16_t>(dtBoolean, 0xFFFF), *result);
  EXPECT_EQ(As<std::uint16_t>(*result), 0);
  EXPECT_EQ(Compare(opAnd, Bool(true), Value<std::uint16_t>(dtBoolean, 0xFFFF)), 1);
  EXPECT_EQ(Compare(opAnd, Bool(true), Null(dtBoolean, 2)), 0);
  // The NULL side is read as the 0 it holds, so OR is decided by the true side and the result is
  // not NULL.
  EXPECT_EQ(Compare(opOr, Null(dtBoolean, 2), Bool(true)), 1);
  EXPECT_EQ(Compare(opOr, Bool(false), Bool(false)), 0);
}

TEST(NullLogic, ArithmeticWithANullIsNull) {
  for (std::uint8_t op : {opAdd, opSubtract, opMultiply, opDivide, opMod}) {
    TNode r = Compute(op, Int(6), Null(dtInteger), dtInteger, 4);
    EXPECT_TRUE(r->IsNull) << int(op);
    // The result buffer began as 0x5A bytes, so reading 0 proves the value was cleared along with
    // setting the flag.
    EXPECT_EQ(As<std::int32_t>(*r), 0) << "a NULL result is zeroed";
  }
  TNode r = Result(dtInteger, 4);
  EvaluateUnaryOperator(opNegate, *Null(dtInteger), *r);
  EXPECT_TRUE(r->IsNull);
  // Concatenation does not look at NULL flags.
  TNode empty = Null(dtString, 1);
  // The size of 3 is two characters and the terminator; the NULL operand adds the empty text it
  // holds.
  TNode joined = Compute(opAdd, Str("ab"), empty, dtString, 3);
  EXPECT_FALSE(joined->IsNull);
  EXPECT_EQ(TextOf(*joined), "ab");
}

TEST(NullLogic, AnUntypedValueIsUnequalToEverything) {
  // The node is not NULL and its bytes equal those of Int(0). The missing type alone makes the two
  // unequal, on whichever side it stands.
  TNode untyped = Int(0);
  untyped->DataType = 0;
  EXPECT_EQ(Compare(opEqual, untyped, Int(0)), 0);
  EXPECT_EQ(Compare(opNotEqual, untyped, Int(0)), 1);
  EXPECT_EQ(Compare(opEqual, Int(0), untyped), 0);
}

// ---------------------------------------------------------------------------
// Comparisons.

TEST(Comparisons, EveryComparablePair) {
  // Several rows hold values that would compare differently if narrowed or misread. The low 32
  // bits of 5,000,000,000 are exactly 705,032,704, and the word 65535 has the same 16 bits as the
  // smallint -1. The BCD counts 15000 at scales 1 and 4 are both 1.5. Bytes {1, 2} equal {1, 2, 0}
  // but {1, 2, 3} differ from {1, 2}, so comparing just the common length would not do.
  const struct {
    const char* Name;
    TNode L, R;
    int Cmp;         // -1, 0 or 1
    // False for pairs that can be tested for equality alone. The four ordering operators must then
    // answer 0, so TRUE >= 2 is 0 although TRUE = 2 is 1.
    bool Orderable;
  } cases[] = {
      {"texts", Str("abc"), Str("abd"), -1, true},
      {"texts differ in case", Str("a"), Str("A"), 1, true},
      {"memo and string", Memo("zz"), Str("zz"), 0, true},
      {"dates", Date(2024, 3, 1), Date(2024, 2, 28), 1, true},
      {"date and timestamp", Date(2024, 3, 1), Stamp(DayOf(2024, 3, 1) * 86400000.0), 0, true},
      {"timestamp and date", Stamp(DayOf(2024, 3, 1) * 86400000.0 + 1), Date(2024, 3, 1), 1, true},
      {"timestamps", Stamp(5), Stamp(7), -1, true},
      {"times", Time(1000), Time(999), 1, true},
      {"word is unsigned", Word(65535), Small(-1), 1, true},
      {"smallint and largeint", Small(-5), Big(-5), 0, true},
      {"largeint beyond 32 bits", Big(5'000'000'000), Int(705'032'704), 1, true},
      {"float and integer", Flt(2.5), Int(2), 1, true},
      {"BCD and integer", Bcd(20000, 2), Int(2), 0, true},
      {"BCD and float", Bcd(12500, 2), Flt(1.25), 0, true},
      {"BCDs of other scales", Bcd(15000, 1), Bcd(15000, 4), 0, true},
      {"booleans", Bool(true), Value<std::uint16_t>(dtBoolean, 7), 0, false},
      {"boolean and integer", Bool(true), Int(2), 0, false},
      {"integer and boolean", Int(0), Bool(true), 1, false},
      {"bytes", Bytes({1, 2}), Bytes({1, 2, 0}), 0, false},
      {"bytes, right shorter", Bytes({1, 2, 3}), Bytes({1, 2}), 1, false},
  };
  // One sign per row gives the expected answer of all six operators, which also keeps those
  // answers consistent with each other.
  for (const auto& c : cases) {
    EXPECT_EQ(Compare(opEqual, c.L, c.R), c.Cmp == 0) << c.Name;
    EXPECT_EQ(Compare(opNotEqual, c.L, c.R), c.Cmp != 0) << c.Name;
    EXPECT_EQ(Compare(opGreater, c.L, c.R), c.Orderable && c.Cmp > 0) << c.Name;
    EXPECT_EQ(Compare(opLess, c.L, c.R), c.Orderable && c.Cmp < 0) << c.Name;
    EXPECT_EQ(Compare(opGreaterOrEqual, c.L, c.R), c.Orderable && c.Cmp >= 0) << c.Name;
    EXPECT_EQ(Compare(opLessOrEqual, c.L, c.R), c.Orderable && c.Cmp <= 0) << c.Name;
  }
}

TEST(Comparisons, OnlyTheLowSevenBitsOfTheOperatorCount) {
  // With the high bit set the operator byte is a different number, yet it must still be evaluated
  // as opEqual.
  EXPECT_EQ(Compare(opEqual | 0x80, Int(3), Int(3)), 1);
}

// ---------------------------------------------------------------------------
// Arithmetic.

TEST(Arithmetic, DivisionByZeroIsNullWithoutAnError) {
  EXPECT_TRUE(Compute(opDivide, Int(5), Int(0), dtFloat, 8)->IsNull);
  EXPECT_TRUE(Compute(opMod, Int(5), Int(0), dtInteger, 4)->IsNull);
  EXPECT_TRUE(Compute(opMod, Big(5), Big(0), dtLargeInt, 8)->IsNull);
  // Plain floating-point division would give infinity here, so the zero divisor has to be noticed
  // before the division.
  EXPECT_TRUE(Compute(opDivide, Flt(5), Flt(0), dtFloat, 8)->IsNull);
  EXPECT_TRUE(Compute(opDivide, Bcd(50000, 2), Int(0), dtBcd, 34, 2)->IsNull);
  // The zero may come as a BCD under an integer dividend; the check has to work on the converted
  // divisor too.
  EXPECT_TRUE(Compute(opDivide, Int(5), Bcd(0, 2), dtBcd, 34, 2)->IsNull);
}

TEST(Arithmetic, IntegersWrapOnOverflow) {
  // Signed overflow is undefined in C++, so the wrapped result is something the operator must
  // produce deliberately and not leave to a plain signed addition.
  EXPECT_EQ(As<std::int32_t>(*Compute(opAdd, Int(2147483647), Int(1), dtInteger, 4)),
            std::numeric_limits<std::int32_t>::min());
  // 65536 * 65536 is 2^32, whose low 32 bits are all zero.
  EXPECT_EQ(As<std::int32_t>(*Compute(opMultiply, Int(65536), Int(65536), dtInteger, 4)), 0);
  EXPECT_EQ(As<std::int64_t>(*Compute(opAdd, Big(std::numeric_limits<std::int64_t>::max()), Int(1),
                                      dtLargeInt, 8)),
            std::numeric_limits<std::int64_t>::min());
  // Two smallints give an integer: no 16-bit wrap.
  EXPECT_EQ(As<std::int32_t>(*Compute(opAdd, Small(32767), Small(1), dtInteger, 4)), 32768);
  // The word is widened as unsigned. Taken as signed, 65535 would be -1 and the sum 0.
  EXPECT_EQ(As<std::int32_t>(*Compute(opAdd, Word(65535), Small(1), dtInteger, 4)), 65536);
  // The positive 32768 does not fit in 16 bits, so the negation wraps back to -32768.
  TNode r = Result(dtSmallInt, 2);
  EvaluateUnaryOperator(opNegate, *Small(-32768), *r);
  EXPECT_EQ(As<std::int16_t>(*r), -32768);
  // The remainder is 0, but the quotient would be 2^31, which overflows. C++ leaves the % of this
  // pair undefined and x86 processors trap on it, so the divisor -1 cannot simply be passed on.
  EXPECT_EQ(As<std::int32_t>(*Compute(opMod, Int(std::numeric_limits<std::int32_t>::min()), Int(-1),
                                      dtInteger, 4)),
            0);
  EXPECT_EQ(As<std::int64_t>(*Compute(opMod, Big(std::numeric_limits<std::int64_t>::min()), Big(-1),
                                      dtLargeInt, 8)),
            0);
}

TEST(Arithmetic, DivisionAndRemainder) {
  // Two integers divide as floating point when the result is a float: 3.5, not 3.
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opDivide, Int(7), Int(2), dtFloat, 8)), 3.5);
  // The remainder takes the sign of the left operand, as % does in C++: 7 MOD -2 is 1, while -7
  // MOD 2 is -1.
  EXPECT_EQ(As<std::int32_t>(*Compute(opMod, Int(7), Int(-2), dtInteger, 4)), 1);
  EXPECT_EQ(As<std::int32_t>(*Compute(opMod, Int(-7), Int(2), dtInteger, 4)), -1);
  // Cut to 32 bits, the left operand would be 1,589,934,591 and the remainder +1, so the sign
  // shows that all 64 bits were used.
  EXPECT_EQ(As<std::int64_t>(*Compute(opMod, Big(-7'000'000'001), Int(2), dtLargeInt, 8)), -1);
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opMultiply, Flt(1.5), Int(3), dtFloat, 8)), 4.5);
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opSubtract, Flt(1.0), Bcd(2500, 2), dtFloat, 8)), 0.75);
}

TEST(Arithmetic, BcdThroughCurrencyCounts) {
  // 1.50 + 0.125 is the count 16,250 built with the left operand's scale.
  TNode sum = Compute(opAdd, Bcd(15000, 2), Bcd(1250, 3), dtBcd, 34, 3);
  TBcd expected{};
  // The expected bytes are built with scale 2 although the result node has scale 3, and the whole
  // structure is compared, not just the numeric value.
  ASSERT_TRUE(CurrencyToBcd(2, expected, 16250));
  EXPECT_EQ(std::memcmp(sum->Value(), &expected, sizeof expected), 0);
  // 10.00 / 4 is 2.50, the count 25,000. The next two quotients are 1 / 3, cut to four places as
  // 3,333.
  EXPECT_EQ(BcdToCurrency(As<TBcd>(*Compute(opDivide, Bcd(100000, 2), Int(4), dtBcd, 34, 2))), 25000);
  EXPECT_EQ(BcdToCurrency(As<TBcd>(*Compute(opDivide, Int(1), Bcd(30000, 4), dtBcd, 34, 4))), 3333);
  EXPECT_EQ(BcdToCurrency(As<TBcd>(*Compute(opDivide, Bcd(10000, 4), Bcd(30000, 4), dtBcd, 34, 4))),
            3333);
  // 1.5 * 1.5 is 2.25. The product of the two counts is 225,000,000 and carries the factor 10,000
  // twice, so it must be divided out once to give 22,500.
  EXPECT_EQ(BcdToCurrency(As<TBcd>(*Compute(opMultiply, Bcd(15000, 4), Bcd(15000, 4), dtBcd, 34, 4))),
            22500);
  EXPECT_EQ(BcdToCurrency(As<TBcd>(*Compute(opMultiply, Bcd(15000, 4), Int(3), dtBcd, 34, 4))), 45000);
  // The integer has to be brought to the same unit first: 30,000 - 15,000 leaves 15,000, which is
  // 1.5.
  EXPECT_EQ(BcdToCurrency(As<TBcd>(*Compute(opSubtract, Int(3), Bcd(15000, 4), dtBcd, 34, 4))), 15000);
  // Beyond the currency range: NULL.
  EXPECT_TRUE(Compute(opMultiply, Bcd(900'000'000'000'0000, 0), Int(10000), dtBcd, 34)->IsNull);
  TNode negated = Result(dtBcd, 34, 2);
  EvaluateUnaryOperator(opNegate, *Bcd(12345, 2), *negated);
  EXPECT_EQ(BcdToCurrency(As<TBcd>(*negated)), -12300);  // rebuilt with two places
}

TEST(Arithmetic, DatesTimesAndTimestamps) {
  // 2024 is a leap year, so two days after 28 February is 1 March. The integer may stand on either
  // side of the plus.
  EXPECT_EQ(As<std::int32_t>(*Compute(opAdd, Date(2024, 2, 28), Int(2), dtDate, 4)), DayOf(2024, 3, 1));
  EXPECT_EQ(As<std::int32_t>(*Compute(opAdd, Int(2), Date(2024, 2, 28), dtDate, 4)), DayOf(2024, 3, 1));
  EXPECT_EQ(As<std::int32_t>(*Compute(opSubtract, Date(2024, 3, 1), Small(1), dtDate, 4)),
            DayOf(2024, 2, 29));
  // The difference of two dates is a plain number of days, not a date.
  EXPECT_EQ(As<std::int32_t>(*Compute(opSubtract, Date(2024, 3, 1), Date(2024, 2, 28), dtInteger, 4)), 2);
  // A time is not wrapped at midnight.
  EXPECT_EQ(As<std::int32_t>(*Compute(opAdd, Time(23 * 3600000), Int(7200000), dtTime, 4)), 90000000);
  EXPECT_EQ(As<std::int32_t>(*Compute(opSubtract, Time(5000), Time(7000), dtInteger, 4)), -2000);
  // The product is formed in double because 25 days of milliseconds already exceed a 32-bit
  // integer.
  const double midnight = DayOf(2024, 3, 1) * 86400000.0;
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opAdd, Stamp(midnight), Big(1500), dtTimeStamp, 8)),
                   midnight + 1500);
  // A date is raised to its midnight in milliseconds before subtracting, leaving 60,000. A time is
  // already in milliseconds, so the next check takes off just 1,000.
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opSubtract, Stamp(midnight + 60000), Date(2024, 3, 1), dtFloat, 8)),
                   60000);
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opSubtract, Stamp(midnight + 60000), Time(1000), dtFloat, 8)),
                   midnight + 59000);
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opSubtract, Stamp(10), Stamp(25), dtFloat, 8)), -15);
}

TEST(Arithmetic, ConcatenationFitsItsResult) {
  TNode r = Compute(opAdd, Str("ab"), Str("cd"), dtString, 5);
  EXPECT_EQ(TextOf(*r), "abcd");
  EXPECT_EQ(r->Size, 5u);
  // A result sized too small grows rather than overflowing.
  TNode small = Compute(opAdd, Memo(std::string(600, 'x')), Str("yz"), dtBlob, 3);
  EXPECT_EQ(TextOf(*small), std::string(600, 'x') + "yz");
  // 600 + 2 characters and the terminator need 603 bytes, far above the 3 that were given. The
  // final size may be larger than that.
  EXPECT_GE(small->Size, 603u);
}

TEST(Arithmetic, UnaryPlusCopiesAndMinusNegates) {
  TNode r = Result(dtFloat, 8);
  EvaluateUnaryOperator(opNegate, *Flt(2.5), *r);
  EXPECT_DOUBLE_EQ(As<double>(*r), -2.5);
  TNode w = Result(dtWord, 2);
  EvaluateUnaryOperator(opPlusSign, *Word(65535), *w);
  EXPECT_EQ(As<std::uint16_t>(*w), 65535);
  TNode big = Result(dtLargeInt, 8);
  // The positive counterpart is one above the largest 64-bit value, so this negation wraps to
  // itself as the smallint one does.
  EvaluateUnaryOperator(opNegate, *Big(std::numeric_limits<std::int64_t>::min()), *big);
  EXPECT_EQ(As<std::int64_t>(*big), std::numeric_limits<std::int64_t>::min());
}

TEST(Arithmetic, AResultOfAnotherTypeIsConverted) {
  // A verifier may type smallint MOD smallint as integer; a float result node
  // receives integer arithmetic converted.
  EXPECT_DOUBLE_EQ(As<double>(*Compute(opAdd, Int(2), Int(3), dtFloat, 8)), 5.0);
}

// ---------------------------------------------------------------------------
// String comparison nodes.

TEST(StringComparison, PrefixAndCaseOptions) {
  // Unlike Compare, this helper returns the stored value without checking its range or the NULL
  // flag.
  const auto eval = [](std::uint8_t Op, std::uint32_t Prefix, bool NoCase, const TNode& L,
                       const TNode& R) {
    TNode result = Result(dtBoolean, 2);
    EvaluateStringComparison(Op, Prefix, NoCase, *L, *R, *result, 0);
    return As<std::uint16_t>(*result);
  };
  // With a prefix of 3 just the first three characters are compared, so "abcdef" equals "abc". A
  // prefix of 0 means whole texts, and the same pair differs.
  EXPECT_EQ(eval(opEqual, 3, false, Str("abcdef"), Str("abc")), 1);
  EXPECT_EQ(eval(opEqual, 0, false, Str("abcdef"), Str("abc")), 0);
  EXPECT_EQ(eval(opEqual, 0, true, Str("ABC"), Str("abc")), 1);
  EXPECT_EQ(eval(opEqual, 0, false, Str("ABC"), Str("abc")), 0);
  EXPECT_EQ(eval(opNotEqual, 3, false, Str("abcdef"), Str("abc")), 0);
  EXPECT_EQ(eval(opEqual, 0, false, Null(dtString, 2), Null(dtString, 2)), 1);
  // An empty text is not a NULL here, though both hold the same bytes; the flags are compared
  // before the characters.
  EXPECT_EQ(eval(opEqual, 0, false, Str(""), Null(dtString, 2)), 0);
  EXPECT_EQ(eval(opNotEqual, 0, false, Str(""), Null(dtString, 2)), 1);
  TNode untyped = Str("abc");
  untyped->DataType = 0;
  EXPECT_EQ(eval(opEqual, 0, false, untyped, Str("abc")), 0);
  // Other operators write nothing.
  TNode result = Result(dtBoolean, 2);
  EvaluateStringComparison(opLess, 0, false, *Str("a"), *Str("b"), *result, 0);
  // Both stale bytes are still there, so a caller passing an ordering operator gets no answer in
  // the result.
  EXPECT_EQ(As<std::uint16_t>(*result), 0x5A5A);
}

// ---------------------------------------------------------------------------

TEST(IsPrefixPattern, Vectors) {
  // A pattern qualifies when it ends in an unescaped wildcard and has no other unescaped wildcard
  // before that trailing run. In C++ quoting "a\\%b%" is a\%b%: the first % is escaped, so it
  // passes, while a%b% fails. An escape of 0 means there is none, so a\* counts as ending in a
  // wildcard.
  const struct {
    const char* Pattern;
    char Wildcard;
    char Escape;
    bool Expected;
  } cases[] = {
      {"abc%", '%', '\\', true},   {"abc\\%", '%', '\\', false}, {"a%b%", '%', '\\', false},
      {"%%%", '%', '\\', true},    {"ab%%", '%', '\\', true},    {"x%", '%', '\\', true},
      {"\\%", '%', '\\', false},   {"a\\%b%", '%', '\\', true},  {"", '%', '\\', false},
      {"abc", '%', '\\', false},   {"%a", '%', '\\', false},     {"%", '%', 0, true},
      {"ab*", '*', 0, true},       {"a*b", '*', 0, false},       {"a**b*", '*', 0, false},
      {"a\\*", '*', 0, true},      {"ab%", '%', '%', true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPrefixPattern(c.Pattern, c.Wildcard, c.Escape), c.Expected)
        << "'" << c.Pattern << "' with " << c.Wildcard;
  }
}

}  // namespace
}  // namespace orvane
