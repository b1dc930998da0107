// ExpressionToText: the one-line plan text of parsed expressions.
#include <gtest/gtest.h>

#include "dbengine/expressions/tests/parse_helpers.h"
#include "dbengine/testing/case_names.h"

namespace orvane {
namespace {

using testing::CaseNamesFrom;

// One row of the table: the text to parse, the parse flags to use, and the exact plan text
// expected, blanks included.
struct TTextCase {
  const char* Source;
  std::uint8_t Flags;
  const char* PlanText;
};

class PlanTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(PlanTextTest, RendersTheParsedTree) {
  const TTextCase& c = GetParam();
  // The holder owns the tree for the whole test, and the renderer just gets a raw pointer to it.
  TExpTokenHolder tree = testing::ParseFilter(c.Source, c.Flags);
  EXPECT_EQ(ExpressionToText(tree.get()), c.PlanText) << c.Source;
}

// The aggregate row passes pfAggregates in place of this set.
constexpr std::uint8_t kAll = testing::kSqlFlags;

// The plan text shows the parsed tree, not the source, so forms the parser rewrites look different
// here. LTRIM(x) gains LEADING and an unquoted blank, the FROM, FOR, TO and THEN separators all
// become commas, and a CASE turns into a list of conditions and a list of results, with NULL
// standing for the absent ELSE. The text can't be parsed back reliably: "(a OR b) AND c" loses its
// grouping and, under the usual SQL precedence, would then read as a OR (b AND c). The source
// doubles as the test name.
INSTANTIATE_TEST_SUITE_P(
    Forms, PlanTextTest,
    ::testing::Values(
        // Functions: the name as written, arguments separated by ","
        TTextCase{"EXTRACT(MONTH FROM d)", kAll, "EXTRACT(MONTH,d)"},
        TTextCase{"extract(dayofweek, d)", kAll, "extract(DAYOFWEEK,d)"},
        TTextCase{"TRIM(BOTH ' ' FROM x)", kAll, "TRIM(BOTH ' ',x)"},
        TTextCase{"TRIM(LEADING '0', x)", kAll, "TRIM(LEADING '0',x)"},
        TTextCase{"LTRIM(x)", kAll, "LTRIM(LEADING  ,x)"},
        TTextCase{"CAST(x AS VARCHAR(20))", kAll, "CAST(x,VARCHAR(20))"},
        TTextCase{"CAST(x, CHAR(30))", kAll, "CAST(x,CHAR(30))"},
        TTextCase{"CAST(x AS DECIMAL(10, 2))", kAll, "CAST(x,DECIMAL(0,2))"},
        TTextCase{"cast(d as date)", kAll, "cast(d,DATE)"},
        TTextCase{"CAST(n AS INTEGER)", kAll, "CAST(n,INTEGER)"},
        TTextCase{"SUBSTRING(name FROM 2 FOR 3)", kAll, "SUBSTRING(name,2,3)"},
        TTextCase{"ROUND(x TO 2)", kAll, "ROUND(x,2)"},
        TTextCase{"PI", kAll, "PI()"},
        TTextCase{"CURRENT_DATE()", kAll, "CURRENT_DATE()"},
        TTextCase{"IF(a > 1 THEN 'x' ELSE 'y')", kAll, "IF(a > 1,'x','y')"},
        TTextCase{"COUNT(*)", pfAggregates, "COUNT(*)"},
        TTextCase{"upper(Name) = 'X'", kAll, "upper(Name) = 'X'"},
        TTextCase{"CASE a WHEN 1 THEN 'x' END", kAll, "CASE(CASE a(a = 1),CASE a('x',NULL))"},
        // Predicates
        TTextCase{"x IN (1, 2)", kAll, "x IN (1 , 2)"},
        TTextCase{"x NOT IN ('a','b')", kAll, "x NOT IN ('a' , 'b')"},
        TTextCase{"a LIKE 'x%' ESCAPE '!'", kAll, "a LIKE 'x%' '!'"},
        TTextCase{"x NOT BETWEEN 1 AND 10", kAll, "x NOT BETWEEN 1 AND 10"},
        TTextCase{"a IS NULL", kAll, "a IS NULL "},
        TTextCase{"a IS NOT NULL", kAll, "a IS NOT NULL "},
        // Operators: the texts as written, no parentheses
        TTextCase{"NOT a = 1", kAll, "NOT a = 1"},
        TTextCase{"-a * b", kAll, "-a * b"},
        TTextCase{"a = -(b + 1)", kAll, "a = -(b + 1)"},
        TTextCase{"a || b", kAll, "a | b"},
        TTextCase{"a >< b", kAll, "a >< b"},
        TTextCase{"(a OR b) AND c", kAll, "a OR b AND c"},
        TTextCase{"t.a = 1 -- note", kAll, "t.a = 1"},
        TTextCase{"[Order Date] >= '2024-01-01'", kAll, "[Order Date] >= '2024-01-01'"},
        TTextCase{"a\n  AND  b", kAll, "a AND b"}),
    CaseNamesFrom(&TTextCase::Source));

TEST(ExpressionText, NothingRendersAsEmptyAndTheOutputIsReplaced) {
  EXPECT_EQ(ExpressionToText(nullptr), "");
  // The string starts filled so that an overload which appended, or returned early on a null tree
  // without clearing, would fail. The last call repeats the check with a real tree.
  std::string text = "old";
  ExpressionToText(nullptr, text);
  EXPECT_EQ(text, "");
  TExpTokenHolder tree = testing::ParseFilter("a = 1");
  ExpressionToText(tree.get(), text);
  EXPECT_EQ(text, "a = 1");
}

}  // namespace
}  // namespace orvane
