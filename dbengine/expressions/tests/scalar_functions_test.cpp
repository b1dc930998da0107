// The built-in scalar functions with their edge cases: texts (NULL for an
// empty result, sizes bounded whatever the count), numbers (NULL for the
// caught errors, the floating-point error for the others), dates and
// intervals, current values, text search and auto-increment values through
// the cursor.
#include "dbengine/expressions/scalar_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dbengine/core/calendar.h"
#include "dbengine/core/engine_error.h"
#include "evaluation_fixture.h"

namespace orvane {
namespace {

using testing_support::ParseVerified;
using testing_support::TextOf;
using testing_support::TFakeCursor;
using testing_support::ValueOf;
using std::nullopt;

// Gives each test its own cursor with three records: 0 holds ordinary values, 1 holds NULLs except
// in Times, and 2 holds empty but non-NULL texts. Eval parses and verifies a text against the
// cursor's fields and evaluates it at one record; Number and Integer build on it and read the
// result.
class ScalarFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fourth member is the size in bytes, which for a text includes the terminator: Notes with
    // 101 holds up to 100 characters.
    Cursor.Fields = {{"Name", dtString, 0, 31, 0},
                     {"Notes", dtString, 0, 101, 0},
                     {"Born", dtDate, 0, 4, 0},
                     {"Stamp", dtTimeStamp, 0, 8, 0},
                     {"Amount", dtBcd, 0, 34, 2},
                     {"Times", dtInteger, 0, 4, 0}};
    // The Times values are 2^31 - 1, 2^30 and 2^22. The last one times a four-character text gives
    // exactly 16777216 characters, the longest result that REPEAT accepts.
    Cursor.Records = {
        {"abc", "red green blue green", "2021-01-03", "2021-01-03 13:45:10.250", "-2.55", "2147483647"},
        {nullopt, nullopt, nullopt, nullopt, nullopt, "1073741824"},
        {"", "", nullopt, nullopt, nullopt, "4194304"}};
  }

  // The returned holder owns the tree and with it the value buffer, so a caller must keep the
  // holder while it reads through Value().
  TExpTokenHolder Eval(std::string_view Text, std::size_t Record = 0) {
    TExpTokenHolder tree = ParseVerified(Cursor, Text, false);
    testing_support::EvaluateAt(Cursor, *tree, Record);
    return tree;
  }
  // Widens whatever numeric type the function returned, so one table of cases can mix integer,
  // float and BCD results. It evaluates at record 0.
  long double Number(std::string_view Text) {
    TExpTokenHolder tree = Eval(Text);
    EXPECT_FALSE(tree->IsNull) << Text;
    return NumericValueToFloat(tree->DataType, tree->Value());
  }
  // The type is checked because ValueOf reads the raw bytes as 32 bits; a result of another type
  // would give a meaningless number instead of a clear failure.
  std::int32_t Integer(std::string_view Text, std::size_t Record = 0) {
    TExpTokenHolder tree = Eval(Text, Record);
    EXPECT_FALSE(tree->IsNull) << Text;
    EXPECT_EQ(tree->DataType, dtInteger) << Text;
    return ValueOf<std::int32_t>(*tree);
  }

  // GoogleTest creates a new fixture object for each test, so recorded search calls and
  // auto-increment settings don't carry over from one test to the next.
  TFakeCursor Cursor;
};

struct TTextCase {
  const char* Text;
  const char* Expected;  // nullptr: NULL
};

TEST_F(ScalarFunctionsTest, TextFunctions) {
  // A start of 0 counts as 1 without shortening the length, so FROM 0 FOR 2 gives two characters.
  // Counts beyond the text stop at its end, and zero or negative counts give NULL. CONCAT differs
  // from the others: two empty texts give an empty text rather than NULL, and a NULL operand adds
  // nothing.
  const TTextCase cases[] = {
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
      {"SUBSTRING('abc' FROM 5)", nullptr},
      {"SUBSTRING('abcdef', 3)", "cdef"},
      {"SUBSTRING('abcdef', 2, -1)", nullptr},
      {"SUBSTRING(Name FROM 2 FOR 100)", "bc"},
      {"LEFT('abc', 0)", nullptr},
      {"RIGHT('abc', -1)", nullptr},
      {"LEFT('abc', 10)", "abc"},
      {"RIGHT('abcdef', 2)", "ef"},
      {"LEFT(Name, 2147483647)", "abc"},
      {"RIGHT(Name, 2147483647)", "abc"},
      {"REPEAT('ab', 3)", "ababab"},
      {"REPEAT('ab', 0)", nullptr},
      {"REPEAT('ab', -5)", nullptr},
      {"REPEAT(Name, 2)", "abcabc"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "xxa"},
      {"ALLTRIM('   ')", nullptr},
      {"LTRIM('  a ')", "a "},
      {"RTRIM('  a ')", "  a"},
      {"UPPER('aBc')", "ABC"},
      {"LOWER('aBc')", "abc"},
      {"REPLACE('a' WITH 'xy' IN 'banana')", "bxynxynxy"},
      {"REPLACE('banana' WITH '' IN 'banana')", nullptr},
      {"REPLACE('q' WITH 'z' IN Name)", "abc"},
      {"CONCAT('ab', 'cd')", "abcd"},
      {"CONCAT('', '')", ""},
      {"CONCAT(NULL, 'ab')", "ab"},
  };
  for (const TTextCase& test : cases) {
    SCOPED_TRACE(test.Text);
    TExpTokenHolder tree = Eval(test.Text);
    if (test.Expected == nullptr) {
      EXPECT_TRUE(tree->IsNull);
    } else {
      EXPECT_FALSE(tree->IsNull);
      EXPECT_EQ(TextOf(*tree), test.Expected);
      // The node's size has to cover the text and its terminator; it may be larger, since it can
      // come from a declared size.
      EXPECT_GE(tree->Size, std::string_view(test.Expected).size() + 1);
    }
  }
}

TEST_F(ScalarFunctionsTest, HugeCountsNeverSizeBeyondTheResult) {
  // The count's size must be computed without 32-bit wrap-around and capped.
  // Times is 2^31 - 1 in record 0 and 2^30 in record 1: the counts reach the
  // evaluator, which a constant count would not (the verifier refuses those).
  TExpTokenHolder left = Eval("LEFT(Name, Times)");
  EXPECT_EQ(TextOf(*left), "abc");
  EXPECT_LE(left->Size, 31u);
  TExpTokenHolder right = Eval("RIGHT('abc' + Name, Times)");
  EXPECT_EQ(TextOf(*right), "abcabc");
  EXPECT_LE(right->Size, 34u);  // the declared size of the text it cuts
  // The second member is the record that supplies Times. With 2^22 from record 2, 'abcde' would
  // need 5 x 4194304 = 20971520 characters, while 'abcd' lands exactly on the limit, so one more
  // 'x' or a second repetition goes over it. REPLACE puts five such texts in place of the five
  // letters.
  const std::pair<const char*, std::size_t> tooLong[] = {
      {"REPEAT('ab', Times)", 0}, {"REPEAT('x' + Notes, Times)", 1},
      {"REPEAT('abcde', Times)", 2}, {"REPEAT(REPEAT('abcd', Times), 2)", 2},
      {"REPEAT('abcd', Times) + 'x'", 2}, {"CONCAT(REPEAT('abcd', Times), 'x')", 2},
      {"REPLACE('a' WITH REPEAT('b', Times) IN 'aaaaa')", 2}};
  for (const auto& [text, record] : tooLong) {
    SCOPED_TRACE(text);
    try {
      Eval(text, record);
      // Reached only when no error was raised. FAIL also returns from the test, so the remaining
      // cases are then not run.
      FAIL() << "no error";
    } catch (const EORVANEEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), 11950);
    }
  }
  // Up to the limit the text is computed.
  TExpTokenHolder large = Eval("REPEAT('abcd', Times)", 2);
  // 4 x 4194304 = 16777216. strlen also proves that the terminator is in its place at the largest
  // size.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(large->Value())), 16777216u);
}

TEST_F(ScalarFunctionsTest, ConcatenationOfTwoNullsIsNotTooLong) {
  // Two untyped NULLs have size 0: the result size must not wrap around.
  TExpTokenHolder tree;
  ASSERT_NO_THROW(tree = Eval("CONCAT(NULL, NULL)"));
  EXPECT_EQ(TextOf(*tree), "");
  // At most the terminator. An unsigned 0 + 0 - 1 would come out as 4294967295 instead.
  EXPECT_LE(tree->Size, 1u);
}

TEST_F(ScalarFunctionsTest, CaseOfAnEmptyTextStaysNonNull) {
  // Record 2 holds an empty Name. A change of case keeps it as it is, unlike LEFT or REPEAT, whose
  // empty results become NULL.
  for (const char* text : {"UPPER(Name)", "LOWER(Name)"}) {
    TExpTokenHolder tree = Eval(text, 2);
    EXPECT_FALSE(tree->IsNull) << text;
    EXPECT_EQ(TextOf(*tree), "") << text;
  }
}

// Name is NULL in record 1, yet the measures return the non-NULL number 0; Integer fails the test
// on a NULL result.
TEST_F(ScalarFunctionsTest, TextMeasuresOfNullAreZero) {
  EXPECT_EQ(Integer("LENGTH(Name)", 1), 0);
  EXPECT_EQ(Integer("LENGTH('abcd')"), 4);
  EXPECT_EQ(Integer("POSITION('b' IN Name)", 1), 0);
  EXPECT_EQ(Integer("POSITION('c' IN 'abc')"), 3);
  EXPECT_EQ(Integer("POSITION('x' IN 'abc')"), 0);
  EXPECT_EQ(Integer("OCCURS('ab' IN 'ababab')"), 3);
  // Matches don't overlap: the search goes on after the first 'aa', so 'aaaa' counts 2 and not 3.
  EXPECT_EQ(Integer("OCCURS('aa' IN 'aaaa')"), 2);
}

TEST_F(ScalarFunctionsTest, NumberFunctions) {
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. TRUNCATE cuts toward zero, and MOD
  // takes the sign of the dividend. Amount is -2.55 in record 0, so one decimal gives -2.6 rounded
  // and -2.5 truncated.
  const std::pair<const char*, long double> cases[] = {
      {"ABS(-5)", 5},           {"ABS(-2.5)", 2.5},         {"ROUND(2.5)", 3},
      {"ROUND(-2.5)", -3},      {"ROUND(7)", 7},            {"ROUND(2.345, 2)", 2.35},
      {"TRUNCATE(2.567, 2)", 2.56}, {"TRUNCATE(-2.567, 1)", -2.5}, {"CEILING(2.1)", 3},
      {"FLOOR(-2.1)", -3},      {"MOD(7, -2)", 1},          {"MOD(-7, 2)", -1},
      {"POWER(2, 10)", 1024},   {"SIGN(-3.5)", -1},         {"SIGN(0)", 0},
      {"SQRT(16)", 4},          {"DEGREES(PI)", 180},       {"EXP(0)", 1},
      {"LOG10(1000)", 3},       {"ACOS(1)", 0},             {"ABS(Amount)", 2.55},
      {"ROUND(Amount, 1)", -2.6}, {"TRUNCATE(Amount, 1)", -2.5},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_NEAR(static_cast<double>(Number(text)), static_cast<double>(expected), 1e-9) << text;
  }
  EXPECT_EQ(Eval("CEILING(2.1)")->DataType, dtLargeInt);
  EXPECT_EQ(Eval("FLOOR(-2.1)")->DataType, dtLargeInt);
  EXPECT_DOUBLE_EQ(ValueOf<double>(*Eval("ATAN2(1, 0)")), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(ValueOf<double>(*Eval("ATAN(1)")), std::numbers::pi / 4);
  EXPECT_DOUBLE_EQ(ValueOf<double>(*Eval("PI")), 3.141592653589793);
}

TEST_F(ScalarFunctionsTest, CaughtErrorsGiveNullOthersEndTheEvaluation) {
  for (const char* text : {"LOG(0)", "LOG(-1)", "LOG10(0)", "COT(0)", "ACOS(2)", "ASIN(-1.5)",
                           "EXP(100000)", "ABS(NULL + 1)", "ROUND(Amount)", "ATAN2(1, Amount)",
                           "POWER(2, Amount)"}) {
    // Amount is NULL in record 1, so the texts that name it test a NULL argument; the others run
    // at record 0 and test a value outside the function's domain or range.
    const std::size_t record = std::string_view(text).find("Amount") != std::string_view::npos ? 1 : 0;
    EXPECT_TRUE(Eval(text, record)->IsNull) << text;
  }
  // These raise instead of giving NULL. CEILING returns a 64-bit integer, which can't hold 1e300,
  // and 10^400 exceeds the largest double. EXP(100000) above overflows too, but belongs to the
  // caught group.
  for (const char* text : {"SQRT(-1)", "POWER(-8, 0.5)", "CEILING(1e300)", "POWER(10, 400)"}) {
    EXPECT_THROW(Eval(text), EFloatingPointError) << text;
  }
}

TEST_F(ScalarFunctionsTest, RandStaysInItsRange) {
  // The results are random, so 200 rounds check the bounds rather than values: RAND lies in [0,
  // 1), and RAND(10) is a whole number from 0 to 9, returned as a float.
  for (int i = 0; i < 200; ++i) {
    const double fraction = ValueOf<double>(*Eval("RAND"));
    EXPECT_GE(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
    const double whole = ValueOf<double>(*Eval("RAND(10)"));
    EXPECT_GE(whole, 0.0);
    EXPECT_LT(whole, 10.0);
    EXPECT_EQ(whole, std::floor(whole));
  }
}

TEST_F(ScalarFunctionsTest, DateParts) {
  EXPECT_EQ(Integer("EXTRACT(DAYOFWEEK FROM Born)"), 7);  // 2021-01-03 is a Sunday
  // Weeks follow ISO 8601: they start on Monday, and week 1 is the one with the year's first
  // Thursday. Sunday 2021-01-03 therefore still belongs to week 53 of 2020, and the next day opens
  // week 1.
  EXPECT_EQ(Integer("EXTRACT(WEEK FROM Born)"), 53);
  EXPECT_EQ(Integer("EXTRACT(WEEK FROM '2021-01-04')"), 1);
  EXPECT_EQ(Integer("EXTRACT(DAYOFYEAR FROM '2020-12-31')"), 366);
  // A part that the type doesn't hold reads as 0, such as the hour of a date here or the year of a
  // time below. Only a NULL source gives NULL.
  EXPECT_EQ(Integer("EXTRACT(HOUR FROM Born)"), 0);
  EXPECT_EQ(Integer("EXTRACT(YEAR FROM Stamp)"), 2021);
  EXPECT_EQ(Integer("EXTRACT(MONTH FROM Stamp)"), 1);
  EXPECT_EQ(Integer("EXTRACT(DAY FROM Stamp)"), 3);
  EXPECT_EQ(Integer("EXTRACT(HOUR FROM Stamp)"), 13);
  EXPECT_EQ(Integer("EXTRACT(MINUTE FROM Stamp)"), 45);
  EXPECT_EQ(Integer("EXTRACT(SECOND FROM Stamp)"), 10);
  EXPECT_EQ(Integer("EXTRACT(MSECOND FROM Stamp)"), 250);
  EXPECT_EQ(Integer("EXTRACT(YEAR FROM '10:20:30')"), 0);
  EXPECT_EQ(Integer("EXTRACT(MINUTE FROM '10:20:30')"), 20);
  EXPECT_TRUE(Eval("EXTRACT(YEAR FROM Born)", 1)->IsNull);
}

TEST_F(ScalarFunctionsTest, IntervalParts) {
  // 90000000 ms are 25 hours, that is 1 day and 1 hour. Each function returns the remainder within
  // the next larger unit, so the hours are 1 and not 25. 90061000 adds 1 minute and 1 second.
  EXPECT_EQ(Integer("DAYSFROMMSECS(90000000)"), 1);
  EXPECT_EQ(Integer("HOURSFROMMSECS(90000000)"), 1);
  EXPECT_EQ(Integer("MINSFROMMSECS(90061000)"), 1);
  EXPECT_EQ(Integer("SECSFROMMSECS(90061000)"), 1);
  EXPECT_EQ(Integer("MSECSFROMMSECS(90061007)"), 7);
  // A year counts as 365 days: 63072000000 / 86400000 = 730 days, or 2 years.
  EXPECT_EQ(Integer("YEARSFROMMSECS(63072000000)"), 2);
  EXPECT_EQ(Integer("DAYSFROMMSECS(Stamp - Stamp)"), 0);
  EXPECT_TRUE(Eval("DAYSFROMMSECS(Stamp - Stamp)", 1)->IsNull);
}

TEST_F(ScalarFunctionsTest, CurrentValues) {
  TTimeStamp before;
  ASSERT_TRUE(TryDateTimeToTimeStamp(Now(), before));
  const std::int32_t date = ValueOf<std::int32_t>(*Eval("CURRENT_DATE"));
  const double stamp = ValueOf<double>(*Eval("CURRENT_TIMESTAMP"));
  TTimeStamp after;
  ASSERT_TRUE(TryDateTimeToTimeStamp(Now(), after));
  // The clock is read before and after the evaluations, so the values have to lie between the two
  // readings; this also holds when midnight passes in between.
  EXPECT_GE(date, before.Date);
  EXPECT_LE(date, after.Date);
  EXPECT_GE(stamp, TimeStampToMSecs(before));
  EXPECT_LE(stamp, TimeStampToMSecs(after));
  // The time of day has only its range checked, because comparing it with the earlier readings
  // would fail across midnight.
  const std::int32_t time = ValueOf<std::int32_t>(*Eval("CURRENT_TIME"));
  EXPECT_GE(time, 0);
  EXPECT_LT(time, kMSecsPerDay);

  const std::string first = TextOf(*Eval("CURRENT_GUID"));
  const std::string second = TextOf(*Eval("CURRENT_GUID"));
  // 32 hexadecimal digits, 4 hyphens and the 2 braces make 38 characters.
  EXPECT_EQ(first.size(), 38u);
  EXPECT_EQ(first.front(), '{');
  EXPECT_EQ(first.back(), '}');
  EXPECT_NE(first, second);
}

TEST_F(ScalarFunctionsTest, TextSearchRunsOnTheColumnsCursor) {
  TExpTokenHolder search = Eval("TEXTSEARCH('green blu*' IN Notes)");
  EXPECT_EQ(ValueOf<std::uint16_t>(*search), 1);
  ASSERT_EQ(Cursor.TextSearchCalls.size(), 1u);
  const auto& call = Cursor.TextSearchCalls[0];
  // Field numbers start at 1, so Notes, the second field, is number 2.
  EXPECT_EQ(call.FieldNo, 2);
  EXPECT_EQ(call.FieldName, "Notes");
  EXPECT_EQ(call.Length, 100u);  // the column's size - 1
  EXPECT_EQ(call.FieldText, "red green blue green");
  EXPECT_EQ(call.SearchText, "green blu*");

  EXPECT_EQ(ValueOf<std::uint16_t>(*Eval("TEXTSEARCH('green purple' IN Notes)")), 0);
  // In record 0, 'green' occurs twice and 'red' once, and the counts of the words are added: 2 + 1
  // = 3.
  EXPECT_EQ(Integer("TEXTOCCURS('green red' IN Notes)"), 3);
  EXPECT_EQ(Cursor.TextSearchCalls.back().Length, 20u);  // the current text's length

  // A column bound to no table: FALSE and 0, the cursor is not asked.
  for (const char* text : {"TEXTSEARCH('green' IN Notes)", "TEXTOCCURS('green' IN Notes)"}) {
    TExpTokenHolder tree = ParseVerified(Cursor, text, false);
    // The source has to be cleared between verifying and evaluating, which is why this loop
    // doesn't use Eval.
    tree->Arguments[1]->Source = nullptr;
    const std::size_t calls = Cursor.TextSearchCalls.size();
    testing_support::EvaluateAt(Cursor, *tree, 0);
    // One check serves both result types. A boolean fills 2 bytes, so the mask keeps the low 16
    // bits; for the integer the mask -1 keeps all 32.
    EXPECT_EQ(ValueOf<std::int32_t>(*tree) & (tree->DataType == dtBoolean ? 0xFFFF : -1), 0);
    EXPECT_EQ(Cursor.TextSearchCalls.size(), calls);
  }
}

TEST_F(ScalarFunctionsTest, AutoIncValuesComeFromTheBoundTable) {
  Cursor.LastAutoInc = 41;
  EXPECT_EQ(Integer("LASTAUTOINC('Contacts')"), 0);  // bound to nothing
  // Each Integer call builds a new tree, so the source set here takes effect in the calls that
  // follow.
  Cursor.AutoIncSource = &Cursor;
  EXPECT_EQ(Integer("LASTAUTOINC('Contacts')"), 41);
  EXPECT_EQ(Integer("IDENT_CURRENT('Contacts')"), 41);
}

}  // namespace
}  // namespace orvane
