// Every built-in function with its argument forms, the types the parser gives
// the calls, the separators' error texts, and the SQL type names.
#include <gtest/gtest.h>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/builtin_functions.h"
#include "dbengine/expressions/tests/parse_helpers.h"
#include "dbengine/testing/case_names.h"

namespace orvane {
namespace {

using testing::CaseNamesFrom;

using testing::Dump;
using testing::kSqlFlags;
using testing::ParseFilter;

// Flags wide enough for the aggregate calls below, such as SUM(x * 2). Some error cases pass less
// on purpose: with pfPredicates alone SUM(x) is refused.
constexpr std::uint8_t kAll = kSqlFlags;

// One call and the node it must become. No table stands behind the names, so the expected type and
// size are what parsing alone can settle.
struct TCallCase {
  const char* Text;
  // In this notation #46 is the function code, followed by the arguments in order: x is a name, i2
  // the integer literal 2, 'a' a text literal and (+ n i1) a nested operator. A call without
  // arguments is just its code, as in (#85).
  const char* Tree;  // Dump of the call
  // 0 where parsing leaves the type open, as for ABS, COALESCE and SUM.
  std::uint8_t DataType;
  // Bytes of the result, such as 4 for dtInteger and 8 for dtFloat. It can be 0 beside a known
  // type: LOWER is dtString, but its length is still open after parsing.
  std::uint32_t Size;
};

class FunctionFormTest : public ::testing::TestWithParam<TCallCase> {};

// Dump shows the code and the arguments but not the result type, so DataType and Size of the top
// node are compared separately.
TEST_P(FunctionFormTest, ParsesIntoItsCodeArgumentsAndType) {
  const TCallCase& c = GetParam();
  TExpTokenHolder tree = ParseFilter(c.Text, kAll);
  // Must be an ASSERT, since the lines below dereference the tree.
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Kind, ekFunction) << c.Text;
  EXPECT_EQ(Dump(tree.get()), c.Tree) << c.Text;
  EXPECT_EQ(tree->DataType, c.DataType) << c.Text;
  EXPECT_EQ(tree->Size, c.Size) << c.Text;
}

// The keyword and the comma forms must give one tree: LEFT(x FOR 2) and LEFT(x, 2) are both (#46 x
// i2), and SUBSTRING may mix them. A length left out is not filled in, so SUBSTRING(name, 2) keeps
// two arguments. The trims put the character to cut before the text, and LTRIM, RTRIM and ALLTRIM
// supply a blank there: LTRIM(x) becomes code 42 with ' ' and x, the same code as TRIM(LEADING
// ...). The codes are written as plain numbers, so renumbering a function fails here.
INSTANTIATE_TEST_SUITE_P(
    Strings, FunctionFormTest,
    ::testing::Values(
        TCallCase{"LOWER(x)", "(#32 x)", dtString, 0},
        TCallCase{"lcase(x)", "(#32 x)", dtString, 0},
        TCallCase{"UPPER(x || 'a')", "(#31 (| x 'a'))", dtString, 0},
        TCallCase{"UCASE(x)", "(#31 x)", dtString, 0},
        TCallCase{"LEFT(x FOR 2)", "(#46 x i2)", dtString, 0},
        TCallCase{"LEFT(x, 2)", "(#46 x i2)", dtString, 0},
        TCallCase{"RIGHT(x for n + 1)", "(#47 x (+ n i1))", dtString, 0},
        TCallCase{"REPEAT(x, 3)", "(#48 x i3)", dtString, 0},
        TCallCase{"CONCAT(x WITH y)", "(#49 x y)", dtString, 0},
        TCallCase{"CONCAT(x, y)", "(#49 x y)", dtString, 0},
        TCallCase{"LENGTH(x)", "(#45 x)", dtInteger, 4},
        TCallCase{"SUBSTRING(name FROM 2 FOR 3)", "(#38 name i2 i3)", dtString, 0},
        TCallCase{"SUBSTRING(name, 2, 3)", "(#38 name i2 i3)", dtString, 0},
        TCallCase{"SUBSTRING(name FROM 2, 3)", "(#38 name i2 i3)", dtString, 0},
        TCallCase{"SUBSTRING(name, 2)", "(#38 name i2)", dtString, 0},
        TCallCase{"REPLACE(x WITH y IN z)", "(#39 x y z)", dtString, 0},
        TCallCase{"REPLACE(x, y, z)", "(#39 x y z)", dtString, 0},
        TCallCase{"POS('a' IN y)", "(#40 'a' y)", dtInteger, 4},
        TCallCase{"POSITION('a', y)", "(#40 'a' y)", dtInteger, 4},
        TCallCase{"OCCURS('a' IN y)", "(#41 'a' y)", dtInteger, 4},
        TCallCase{"TRIM(LEADING '0' FROM x)", "(#42 '0' x)", dtString, 0},
        TCallCase{"TRIM(TRAILING ' ', x)", "(#43 ' ' x)", dtString, 0},
        TCallCase{"TRIM(BOTH '*' FROM x)", "(#44 '*' x)", dtString, 0},
        TCallCase{"LTRIM(x)", "(#42 ' ' x)", dtString, 0},
        TCallCase{"RTRIM(x)", "(#43 ' ' x)", dtString, 0},
        TCallCase{"ALLTRIM(x)", "(#44 ' ' x)", dtString, 0},
        TCallCase{"CURRENT_GUID", "(#102)", dtString, 39},
        TCallCase{"CAST(a = b AS BOOLEAN)", "(#50 (= a b))", dtBoolean, 2}),
    CaseNamesFrom(&TCallCase::Text));

// EXTRACT folds the part into the function code, from 51 for YEAR to 60 for MSECOND, and keeps
// only the date as argument. Names without arguments parse with or without empty parentheses, as
// PI and PI() show. Optional arguments stay absent instead of getting a default: ROUND(x) has one
// argument, ROUND(x, 2) two. CEILING and FLOOR are typed dtLargeInt at once, while ABS, ROUND, MOD
// and TRUNCATE stay open.
INSTANTIATE_TEST_SUITE_P(
    DatesAndNumbers, FunctionFormTest,
    ::testing::Values(
        TCallCase{"EXTRACT(YEAR FROM d)", "(#51 d)", dtInteger, 4},
        TCallCase{"EXTRACT(MONTH, d)", "(#52 d)", dtInteger, 4},
        TCallCase{"EXTRACT(WEEK FROM d)", "(#53 d)", dtInteger, 4},
        TCallCase{"EXTRACT(DAY FROM d)", "(#54 d)", dtInteger, 4},
        TCallCase{"EXTRACT(DAYOFWEEK FROM d)", "(#55 d)", dtInteger, 4},
        TCallCase{"EXTRACT(DAYOFYEAR FROM d)", "(#56 d)", dtInteger, 4},
        TCallCase{"EXTRACT(HOUR FROM d)", "(#57 d)", dtInteger, 4},
        TCallCase{"EXTRACT(minute FROM d)", "(#58 d)", dtInteger, 4},
        TCallCase{"EXTRACT(SECOND FROM d)", "(#59 d)", dtInteger, 4},
        TCallCase{"EXTRACT(MSECOND FROM d)", "(#60 d)", dtInteger, 4},
        TCallCase{"YEARSFROMMSECS(m)", "(#61 m)", dtInteger, 4},
        TCallCase{"DAYSFROMMSECS(m)", "(#62 m)", dtInteger, 4},
        TCallCase{"HOURSFROMMSECS(m)", "(#63 m)", dtInteger, 4},
        TCallCase{"MINSFROMMSECS(m)", "(#64 m)", dtInteger, 4},
        TCallCase{"SECSFROMMSECS(m)", "(#65 m)", dtInteger, 4},
        TCallCase{"MSECSFROMMSECS(m)", "(#66 m)", dtInteger, 4},
        TCallCase{"CURRENT_DATE", "(#99)", dtDate, 4},
        TCallCase{"CURRENT_TIME()", "(#100)", dtTime, 4},
        TCallCase{"CURRENT_TIMESTAMP", "(#101)", dtTimeStamp, 8},
        TCallCase{"ABS(-x)", "(#70 (neg x))", 0, 0},
        TCallCase{"ROUND(x)", "(#71 x)", 0, 0},
        TCallCase{"ROUND(x TO 2)", "(#71 x i2)", 0, 0},
        TCallCase{"ROUND(x, 2)", "(#71 x i2)", 0, 0},
        TCallCase{"MOD(x, 3)", "(#72 x i3)", 0, 0},
        TCallCase{"ACOS(x)", "(#73 x)", dtFloat, 8},
        TCallCase{"ASIN(x)", "(#74 x)", dtFloat, 8},
        TCallCase{"ATAN(x)", "(#75 x)", dtFloat, 8},
        TCallCase{"ATAN2(y, x)", "(#76 y x)", dtFloat, 8},
        TCallCase{"CEILING(x)", "(#77 x)", dtLargeInt, 8},
        TCallCase{"CEIL(x)", "(#77 x)", dtLargeInt, 8},
        TCallCase{"COS(x)", "(#78 x)", dtFloat, 8},
        TCallCase{"COT(x)", "(#79 x)", dtFloat, 8},
        TCallCase{"DEGREES(x)", "(#80 x)", dtFloat, 8},
        TCallCase{"EXP(x)", "(#81 x)", dtFloat, 8},
        TCallCase{"FLOOR(x)", "(#82 x)", dtLargeInt, 8},
        TCallCase{"LOG(x)", "(#83 x)", dtFloat, 8},
        TCallCase{"LOG10(x)", "(#84 x)", dtFloat, 8},
        TCallCase{"PI", "(#85)", dtFloat, 8},
        TCallCase{"PI()", "(#85)", dtFloat, 8},
        TCallCase{"POWER(x TO 2)", "(#86 x i2)", dtFloat, 8},
        TCallCase{"POWER(x, 2)", "(#86 x i2)", dtFloat, 8},
        TCallCase{"RADIANS(x)", "(#87 x)", dtFloat, 8},
        TCallCase{"RAND", "(#88)", dtFloat, 8},
        TCallCase{"RAND()", "(#88)", dtFloat, 8},
        TCallCase{"RAND(10)", "(#88 i10)", dtFloat, 8},
        TCallCase{"RAND(RANGE 10)", "(#88 i10)", dtFloat, 8},
        TCallCase{"SIGN(x)", "(#89 x)", dtInteger, 4},
        TCallCase{"SIN(x)", "(#90 x)", dtFloat, 8},
        TCallCase{"SQRT(x)", "(#91 x)", dtFloat, 8},
        TCallCase{"TAN(x)", "(#92 x)", dtFloat, 8},
        TCallCase{"TRUNCATE(x TO 1)", "(#93 x i1)", 0, 0},
        TCallCase{"TRUNC(x)", "(#93 x)", 0, 0}),
    CaseNamesFrom(&TCallCase::Text));

// CASE becomes code 106 with exactly two arguments: a list of conditions (107) and a list of
// results (108), matched by position. In the form with a selector, each WHEN value turns into a
// comparison, so CASE a WHEN 1 gives (= a i1). The result list has one item more than the
// conditions, the ELSE value or null when there is no ELSE. NULLIF takes a whole OR expression as
// its second argument, and COALESCE accepts a single one.
INSTANTIATE_TEST_SUITE_P(
    ConditionsAndTables, FunctionFormTest,
    ::testing::Values(
        TCallCase{"IF(a > 1 THEN 'x' ELSE 'y')", "(#67 (> a i1) 'x' 'y')", 0, 0},
        TCallCase{"IF(a, b, c)", "(#67 a b c)", 0, 0},
        TCallCase{"IFNULL(a THEN 0 ELSE a)", "(#69 a i0 a)", 0, 0},
        TCallCase{"IFNULL(a, 0, a)", "(#69 a i0 a)", 0, 0},
        TCallCase{"NULLIF(a, b OR c)", "(#105 a (OR b c))", 0, 0},
        TCallCase{"COALESCE(a)", "(#68 a)", 0, 0},
        TCallCase{"COALESCE(a, b = 1, 'z')", "(#68 a (= b i1) 'z')", 0, 0},
        TCallCase{"CASE a WHEN 1 THEN 'x' END", "(#106 (#107 (= a i1)) (#108 'x' null))", 0, 0},
        TCallCase{"CASE WHEN a > 1 THEN 'x' WHEN b THEN 'y' ELSE 'z' END",
                  "(#106 (#107 (> a i1) b) (#108 'x' 'y' 'z'))", 0, 0},
        TCallCase{"TEXTSEARCH('word' IN body)", "(#94 'word' body)", dtBoolean, 0},
        TCallCase{"TEXTSEARCH('word', body)", "(#94 'word' body)", dtBoolean, 0},
        TCallCase{"TEXTOCCURS('word' IN body)", "(#95 'word' body)", dtWord, 0},
        TCallCase{"LASTAUTOINC('orders')", "(#96 'orders')", dtInteger, 4},
        TCallCase{"IDENT_CURRENT('orders')", "(#97 'orders')", dtInteger, 4},
        TCallCase{"SUM(x * 2)", "(#21 (* x i2))", 0, 0},
        TCallCase{"RUNSUM(x)", "(#22 x)", 0, 0},
        TCallCase{"COUNT(*)", "(#23 *)", 0, 0},
        TCallCase{"COUNT(x)", "(#23 x)", 0, 0},
        TCallCase{"MIN(x)", "(#24 x)", 0, 0},
        TCallCase{"MAX(x)", "(#25 x)", 0, 0},
        TCallCase{"AVG(x)", "(#26 x)", 0, 0},
        TCallCase{"STDDEV(x)", "(#27 x)", 0, 0}),
    CaseNamesFrom(&TCallCase::Text));

// The names are listed by hand, so a function added to the table is not covered until its name is
// put here too. Aggregates such as SUM are not in the list; the parsed calls above cover them.
TEST(BuiltinFunctions, EveryTableEntryIsReachable) {
  for (const char* name :
       {"LOWER", "LCASE", "UPPER", "UCASE", "LEFT", "RIGHT", "REPEAT", "CONCAT", "LENGTH",
        "SUBSTRING", "REPLACE", "POS", "POSITION", "OCCURS", "CAST", "TRIM", "LTRIM", "RTRIM",
        "ALLTRIM", "EXTRACT", "YEARSFROMMSECS", "DAYSFROMMSECS", "HOURSFROMMSECS",
        "MINSFROMMSECS", "SECSFROMMSECS", "MSECSFROMMSECS", "ABS", "ROUND", "MOD", "ACOS",
        "ASIN", "ATAN", "ATAN2", "CEILING", "CEIL", "COS", "COT", "DEGREES", "EXP", "FLOOR",
        "LOG", "LOG10", "PI", "POWER", "RADIANS", "RAND", "SIGN", "SIN", "SQRT", "TAN",
        "TRUNCATE", "TRUNC", "IF", "IFNULL", "NULLIF", "COALESCE", "CASE", "TEXTSEARCH",
        "TEXTOCCURS", "LASTAUTOINC", "IDENT_CURRENT", "CURRENT_DATE", "CURRENT_TIME",
        "CURRENT_TIMESTAMP", "CURRENT_GUID"}) {
    // Stops at the first name not found and prints it.
    ASSERT_NE(FindBuiltinFunction(name), nullptr) << name;
  }
  // Lookup wants the full name: a shortened form gives nullptr, not the nearest match.
  EXPECT_EQ(FindBuiltinFunction("substr"), nullptr);
  // The list above is in upper case, so this lower-case name shows that lookup ignores case.
  EXPECT_EQ(FindBuiltinFunction("upper")->Code, opUpper);
}

// A bare function name is read as the start of a call whatever token comes next. A column of the
// same name has to be written in brackets or double quotes.
TEST(BuiltinFunctions, NamesAreRecognisedWhateverFollows) {
  // LEFT is taken as the function before its parenthesis is looked for, so the complaint is about
  // the = sign and not about an unknown column.
  const auto error = testing::FilterErrorOf("left = 1");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorText(), "Expected ( but instead found = in filter expression");
  EXPECT_EQ(Dump(ParseFilter("[left] = 1").get()), "(= left i1)");
  // The quoted name stays a column with its case kept, while the bare PI next to it becomes the
  // function with code 85.
  EXPECT_EQ(Dump(ParseFilter("\"Pi\" + PI").get()), "(+ Pi (#85))");
}

// Although lookup ignores case, the node keeps the spelling of the statement in both Text and
// Name. Column counts from 1.
TEST(BuiltinFunctions, FunctionNodesKeepTheNameAsWritten) {
  TExpTokenHolder tree = ParseFilter("uPPer(x)");
  EXPECT_EQ(tree->Text, "uPPer");
  EXPECT_EQ(tree->Name, "uPPer");
  EXPECT_EQ(tree->Column, 1u);
}

// Both calls pass 0 as flags, so the caller allows no predicates. IF accepts them in its arguments
// all the same, whereas IFNULL leaves them refused.
TEST(BuiltinFunctions, IfAllowsPredicatesInItsArgumentsIfNullDoesNot) {
  // A different predicate sits in each of the three positions, so the test fails if IF stops
  // allowing them in just one of them.
  EXPECT_EQ(Dump(ParseFilter("IF(a LIKE 'x' THEN b IS NULL ELSE c IN (1))", 0).get()),
            "(#67 (LIKE a 'x') (IS NULL b null) (IN c i1))");
  const auto error = testing::FilterErrorOf("IFNULL(a LIKE 'x' THEN 1 ELSE 2)", 0);
  ASSERT_TRUE(error.has_value());
  // The message is compared whole, and the two blanks after "found" are part of it.
  EXPECT_EQ(error->ErrorText(), "Invalid expression LIKE found  in filter expression");
}

// The selector is written once but compared in every WHEN. With a + 1 as selector and the values 1
// and 2, the conditions become a + 1 = 1 and a + 1 = 2.
TEST(BuiltinFunctions, CaseCopiesTheSelectorIntoEveryWhen) {
  TExpTokenHolder tree = ParseFilter("CASE a + 1 WHEN 1 THEN 'x' WHEN 2 THEN 'y' END");
  const TExpToken* whens = tree->GetArgument(0);
  ASSERT_EQ(whens->Arguments.size(), 2u);
  EXPECT_EQ(Dump(whens), "(#107 (= (+ a i1) i1) (= (+ a i1) i2))");
  // A node shared by both comparisons would dump the same way, so the pointers are compared to
  // prove that each WHEN has a copy of its own.
  EXPECT_NE(whens->Arguments[0]->Left.get(), whens->Arguments[1]->Left.get());
  // The statement contains no = sign; the parser gives the comparison it builds this text itself.
  EXPECT_EQ(whens->Arguments[0]->Text, "=");
  // Only the first token of the selector goes into the text, "CASE a" and not "CASE a + 1".
  EXPECT_EQ(whens->Text, "CASE a");
  const TExpToken* thens = tree->GetArgument(1);
  // Two WHENs give three results. The extra one at the end is the value when no condition holds,
  // here a NULL since the text has no ELSE.
  EXPECT_EQ(thens->Arguments.size(), whens->Arguments.size() + 1);
  EXPECT_EQ(thens->Arguments.back()->Text, "NULL");
}

// A malformed call, the flags to parse it with and the complete message it must raise.
struct TFormErrorCase {
  const char* Text;
  // Decides which refusal is reached: SUM(*) is parsed with pfAggregates so that the * is refused
  // and not SUM itself.
  std::uint8_t Flags;
  const char* Message;
};

class FunctionErrorTest : public ::testing::TestWithParam<TFormErrorCase> {};

TEST_P(FunctionErrorTest, NamesWhatWasExpected) {
  const TFormErrorCase& c = GetParam();
  const auto error = testing::FilterErrorOf(c.Text, c.Flags);
  // Ends the test before an empty optional is dereferenced, which is what a text that parsed
  // without an error would leave.
  ASSERT_TRUE(error.has_value()) << c.Text;
  EXPECT_EQ(error->ErrorText(), c.Message) << c.Text;
}

// Where a keyword and a comma are both possible the message names both; MOD, ATAN2 and NULLIF take
// only the comma. IFNULL(c, a) fails at its closing parenthesis because the third argument is
// required. A text that ends too early gives "Missing )" or "Missing END", while a wrong token
// gives "Expected ... but instead found". Some arguments take no operators: after ROUND(x TO 1 the
// + is already unexpected, and the column of TEXTSEARCH cannot be a concatenation, which is
// reported by its first bar only.
INSTANTIATE_TEST_SUITE_P(
    Forms, FunctionErrorTest,
    ::testing::Values(
        TFormErrorCase{"LEFT(x 2)", kAll, "Expected FOR or , but instead found 2 in filter expression"},
        TFormErrorCase{"CONCAT(x y)", kAll,
                       "Expected WITH or , but instead found y in filter expression"},
        TFormErrorCase{"SUBSTRING(x 2)", kAll,
                       "Expected FROM or , but instead found 2 in filter expression"},
        TFormErrorCase{"SUBSTRING(x FROM 2 3)", kAll,
                       "Expected ) but instead found 3 in filter expression"},
        TFormErrorCase{"REPLACE(x WITH y z)", kAll,
                       "Expected IN or , but instead found z in filter expression"},
        TFormErrorCase{"POS(x y)", kAll, "Expected IN or , but instead found y in filter expression"},
        TFormErrorCase{"CAST(x INTEGER)", kAll,
                       "Expected AS or , but instead found INTEGER in filter expression"},
        TFormErrorCase{"POWER(x y)", kAll, "Expected TO or , but instead found y in filter expression"},
        TFormErrorCase{"IF(c a", kAll, "Expected THEN or , but instead found a in filter expression"},
        TFormErrorCase{"IF(c THEN a)", kAll,
                       "Expected ELSE or , but instead found ) in filter expression"},
        TFormErrorCase{"IFNULL(c, a)", kAll,
                       "Expected ELSE or , but instead found ) in filter expression"},
        TFormErrorCase{"TRIM(' ' FROM x)", kAll,
                       "Expected LEADING, TRAILING, or BOTH but instead found ' ' in filter "
                       "expression"},
        TFormErrorCase{"EXTRACT(CENTURY FROM d)", kAll,
                       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, "
                       "SECOND, or MSECOND but instead found CENTURY in filter expression"},
        TFormErrorCase{"MOD(x)", kAll, "Expected , but instead found ) in filter expression"},
        TFormErrorCase{"ATAN2(x TO y)", kAll, "Expected , but instead found TO in filter expression"},
        TFormErrorCase{"NULLIF(x)", kAll, "Expected , but instead found ) in filter expression"},
        TFormErrorCase{"UPPER x", kAll, "Expected ( but instead found x in filter expression"},
        TFormErrorCase{"UPPER(x", kAll, "Missing ) in filter expression"},
        TFormErrorCase{"UPPER(a = b)", kAll, "Expected ) but instead found = in filter expression"},
        TFormErrorCase{"ROUND(x TO 1 + 1)", kAll, "Expected ) but instead found + in filter expression"},
        TFormErrorCase{"TEXTSEARCH('a' IN b || c)", kAll,
                       "Expected ) but instead found | in filter expression"},
        TFormErrorCase{"COALESCE()", kAll, "Expected expression but instead found ) in filter expression"},
        TFormErrorCase{"CASE a THEN 1 END", kAll,
                       "Expected WHEN but instead found THEN in filter expression"},
        TFormErrorCase{"CASE WHEN a 1 END", kAll,
                       "Expected THEN but instead found 1 in filter expression"},
        TFormErrorCase{"CASE WHEN a THEN 1", kAll, "Missing END in filter expression"},
        TFormErrorCase{"CAST(x AS TEXT)", kAll,
                       "Expected SQL data type but instead found TEXT in filter expression"},
        TFormErrorCase{"CAST(x AS CHAR)", kAll, "Expected ( but instead found ) in filter expression"},
        TFormErrorCase{"CAST(x AS DECIMAL(10))", kAll,
                       "Expected , but instead found ) in filter expression"},
        TFormErrorCase{"SUM(x)", pfPredicates, "Invalid expression SUM found  in filter expression"},
        TFormErrorCase{"SUM(*)", pfAggregates, "Invalid expression * found  in filter expression"},
        TFormErrorCase{"COUNT(*)", pfPredicates,
                       "Invalid expression COUNT found  in filter expression"}),
    CaseNamesFrom(&TFormErrorCase::Text));

// --- SQL type names ---

struct TTypeCase {
  // The type name with its sizes, as it stands after AS in the CAST.
  const char* Text;
  std::uint8_t DataType;
  std::uint8_t SubType;
  // Character types add one byte to the declared length, so VARCHAR(20) gives 21. Byte types do
  // not: BYTES(8) stays 8.
  std::uint32_t CastSize;  // the Size a CAST to this type gets
  // How many numbers the text gives in parentheses, 2 for DECIMAL(10, 2).
  int SizeArguments;
};

class SqlTypeNameTest : public ::testing::TestWithParam<TTypeCase> {};

TEST_P(SqlTypeNameTest, CastTakesTheTypeAndItsSizes) {
  const TTypeCase& c = GetParam();
  // The type is parsed through a whole CAST, so a name that leaves tokens unread would break on
  // the closing parenthesis.
  TExpTokenHolder tree = ParseFilter(std::string("CAST(x AS ") + c.Text + ")", kAll);
  EXPECT_EQ(tree->Operator, opCast);
  EXPECT_EQ(tree->DataType, c.DataType) << c.Text;
  EXPECT_EQ(tree->SubType, c.SubType) << c.Text;
  EXPECT_EQ(tree->Size, c.CastSize) << c.Text;
  // Argument 0 is the value to convert and the sizes follow it: VARCHAR(20) gives two arguments,
  // DECIMAL(10, 2) three.
  EXPECT_EQ(tree->Arguments.size(), 1u + c.SizeArguments) << c.Text;
}

// Several names share a data type and differ only in SubType: MONEY is a dtFloat, MEMO a dtBlob,
// and INTEGER IDENTITY gives the same result as AUTOINC. Precision and scale are kept as arguments
// but leave Size alone, so DECIMAL and DECIMAL(10, 2) both have 34. VARCHAR(0) does not follow the
// rule of length plus one; it gets 513, the size of the blob types.
INSTANTIATE_TEST_SUITE_P(
    Names, SqlTypeNameTest,
    ::testing::Values(
        TTypeCase{"SMALLINT", dtSmallInt, 0, 2, 0}, TTypeCase{"WORD", dtWord, 0, 2, 0},
        TTypeCase{"INTEGER", dtInteger, 0, 4, 0}, TTypeCase{"int", dtInteger, 0, 4, 0},
        TTypeCase{"INTEGER IDENTITY", dtInteger, stAutoInc, 4, 0},
        TTypeCase{"LARGEINT", dtLargeInt, 0, 8, 0},
        TTypeCase{"AUTOINC", dtInteger, stAutoInc, 4, 0},
        TTypeCase{"DECIMAL", dtBcd, 0, 34, 0}, TTypeCase{"DECIMAL(10, 2)", dtBcd, 0, 34, 2},
        TTypeCase{"NUMERIC(8,4)", dtBcd, 0, 34, 2}, TTypeCase{"FLOAT", dtFloat, 0, 8, 0},
        TTypeCase{"FLOAT(15, 2)", dtFloat, 0, 8, 2}, TTypeCase{"MONEY", dtFloat, stMoney, 8, 0},
        TTypeCase{"CHARACTER(10)", dtString, stFixedString, 11, 1},
        TTypeCase{"CHAR(30)", dtString, stFixedString, 31, 1},
        TTypeCase{"VARCHAR(20)", dtString, 0, 21, 1},
        TTypeCase{"VARCHAR(0)", dtString, 0, 513, 1},
        TTypeCase{"WIDECHAR(10)", dtString, stWideString, 11, 1},
        TTypeCase{"GUID", dtString, stGuid, 39, 0}, TTypeCase{"BYTES(8)", dtBytes, 0, 8, 1},
        TTypeCase{"BINARY(4)", dtBytes, 0, 4, 1}, TTypeCase{"VARBYTES(16)", dtVarBytes, 0, 16, 1},
        TTypeCase{"VARBINARY(2)", dtVarBytes, 0, 2, 1}, TTypeCase{"DATE", dtDate, 0, 4, 0},
        TTypeCase{"TIME", dtTime, 0, 4, 0}, TTypeCase{"TIMESTAMP", dtTimeStamp, 0, 8, 0},
        TTypeCase{"BOOLEAN", dtBoolean, 0, 2, 0}, TTypeCase{"BOOL", dtBoolean, 0, 2, 0},
        TTypeCase{"BIT", dtBoolean, 0, 2, 0}, TTypeCase{"BLOB", dtBlob, 0, 513, 0},
        TTypeCase{"LONGVARBINARY", dtBlob, 0, 513, 0},
        TTypeCase{"LONGVARCHAR", dtBlob, stMemo, 513, 0},
        TTypeCase{"MEMO", dtBlob, stMemo, 513, 0},
        TTypeCase{"GRAPHIC", dtBlob, stGraphic, 513, 0}),
    CaseNamesFrom(&TTypeCase::Text));

// A column definition uses the same type parser as CAST but has no value to convert. The sizes
// still start at argument 1, so code reading them works for both.
TEST(SqlTypeNames, ParseDataTypeForAColumnDefinition) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsSql(parser);
  parser.SetText("VARCHAR(40) NOT NULL", 1, 1);
  // ParseDataType starts from the current token, so the first one has to be fetched after SetText.
  parser.NextToken();
  TExpToken column;
  ASSERT_TRUE(parser.ParseDataType(column, 0, false));
  EXPECT_EQ(column.DataType, dtString);
  // One size was written, yet there are two arguments: the empty slot for the value and the
  // length.
  ASSERT_EQ(column.Arguments.size(), 2u);
  EXPECT_EQ(column.GetArgument(0), nullptr);  // no value: argument 0 stays empty
  EXPECT_EQ(Dump(column.GetArgument(1)), "i40");
  // The parser stops on the first token after the type, which leaves NOT NULL to the caller.
  EXPECT_TRUE(parser.IsKeyword("NOT"));
}

// The last parameter says whether the type may be missing. With true the call returns false and
// leaves the token and the node alone; with false the same text raises an error.
TEST(SqlTypeNames, AnOptionalTypeConsumesNothingWhenAbsent) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsSql(parser);
  parser.SetText("PRIMARY KEY", 1, 1);
  parser.NextToken();
  TExpToken column;
  EXPECT_FALSE(parser.ParseDataType(column, 0, true));
  EXPECT_TRUE(parser.IsKeyword("PRIMARY"));
  EXPECT_EQ(column.DataType, 0);
  // PRIMARY is still the current token, so the required form can be tried at the same place. FAIL
  // is reached only if nothing was thrown.
  try {
    parser.ParseDataType(column, 0, false);
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    // This parser was set up as SQL, so the message ends in "WHERE clause" where the filter tests
    // above have "filter expression".
    EXPECT_EQ(error.Context().ErrorText(),
              "Expected SQL data type but instead found PRIMARY in WHERE clause");
  }
}

}  // namespace
}  // namespace orvane
