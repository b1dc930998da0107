// The expression grammar: precedence, predicates, literals, names, flags, the
// owner's error code and the exact error texts with their positions.
#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/tests/parse_helpers.h"
#include "dbengine/testing/case_names.h"

namespace orvane {
namespace {

using testing::CaseNamesFrom;

using testing::Dump;
using testing::FilterErrorOf;
using testing::kSqlFlags;
using testing::ParseAll;
using testing::ParseErrorOf;
using testing::ParseFilter;

// One source text with its parse flags and the tree expected from it. Text also supplies the name
// of the generated test, through CaseNamesFrom. Flag value 4 admits predicates such as LIKE and IS
// NULL; the error table further down shows both refused with 0.
struct TGroupingCase {
  const char* Text;
  std::uint8_t Flags;
  const char* Expected;
};

class GroupingTest : public ::testing::TestWithParam<TGroupingCase> {};

// The tree is compared in its dumped form, operator first and then the operands, so (a + b) * c
// becomes (* (+ a b) c) and the grouping can be read from the brackets.
TEST_P(GroupingTest, BuildsTheTreeOfThePrecedenceLevels) {
  const TGroupingCase& c = GetParam();
  TExpTokenHolder tree = ParseFilter(c.Text, c.Flags);
  EXPECT_EQ(Dump(tree.get()), c.Expected) << c.Text;
}

// AND binds tighter than OR, and NOT tighter than AND. Operators of equal rank group to the left:
// a - b - c is (a - b) - c. The first AND after BETWEEN separates its bounds, and the next one is
// the logical operator. Bracketed and double-quoted names lose their delimiters, and the bracketed
// one also its outer blanks. In NOT NOT the second word is taken as the operand.
INSTANTIATE_TEST_SUITE_P(
    Precedence, GroupingTest,
    ::testing::Values(
        TGroupingCase{"a = 1 OR b = 2 AND c = 3", 4, "(OR (= a i1) (AND (= b i2) (= c i3)))"},
        TGroupingCase{"NOT a = 1 AND b = 2", 4, "(AND (NOT (= a i1)) (= b i2))"},
        TGroupingCase{"-a * b", 4, "(* (neg a) b)"},
        TGroupingCase{"a + b * c - d / e", 4, "(- (+ a (* b c)) (/ d e))"},
        TGroupingCase{"a - b - c", 4, "(- (- a b) c)"},
        TGroupingCase{"a MOD b + 1", 4, "(+ (MOD a b) i1)"},
        TGroupingCase{"(a + b) * c", 4, "(* (+ a b) c)"},
        TGroupingCase{"a || 'x'", 4, "(| a 'x')"},
        TGroupingCase{"x BETWEEN 1 AND 10 AND y = 2", 4,
                      "(AND (BETWEEN x i1 i10) (= y i2))"},
        TGroupingCase{"x NOT BETWEEN 1 AND 2", 4, "(NOT BETWEEN x i1 i2)"},
        TGroupingCase{"a LIKE 'x%' ESCAPE '\\'", 4, "(LIKE a 'x%' '\\')"},
        TGroupingCase{"a NOT LIKE 'x%'", 4, "(NOT LIKE a 'x%')"},
        TGroupingCase{"x IN (1, 2, 3)", 4, "(IN x i1 i2 i3)"},
        TGroupingCase{"x NOT IN ('a')", 4, "(NOT IN x 'a')"},
        TGroupingCase{"a IS NULL", 4, "(IS NULL a null)"},
        TGroupingCase{"a is  not null", 4, "(is  not null a null)"},
        TGroupingCase{"a <> b", 0, "(<> a b)"},
        TGroupingCase{"a >< b", 0, "(>< a b)"},
        TGroupingCase{"a <= b", 0, "(<= a b)"},
        TGroupingCase{"a >= b", 0, "(>= a b)"},
        TGroupingCase{"a < b", 0, "(< a b)"},
        TGroupingCase{"a > b", 0, "(> a b)"},
        TGroupingCase{"a = 1", 0, "(= a i1)"},
        TGroupingCase{"TRUE OR FALSE", 0, "(OR true false)"},
        TGroupingCase{"[Order Date] = \"My Col\"", 0, "(= Order Date My Col)"},
        TGroupingCase{"[ padded ] = 1", 0, "(= padded i1)"},
        TGroupingCase{"NOT NOT", 0, "(NOT NOT)"}),
    CaseNamesFrom(&TGroupingCase::Text));

TEST(ExpressionGrammar, OperatorCodesAndKinds) {
  struct TCase {
    const char* Text;
    std::uint8_t Kind;
    std::uint8_t Operator;
  };
  // Several spellings share one code: >< is the same as <>, and || the same as +. IS NULL and IS
  // NOT NULL become ordinary comparisons with a NULL operand, so their kind is binary, whereas
  // LIKE, IN and BETWEEN are predicates.
  const TCase cases[] = {
      {"a = b", ekBinary, opEqual},          {"a <> b", ekBinary, opNotEqual},
      {"a >< b", ekBinary, opNotEqual},      {"a > b", ekBinary, opGreater},
      {"a < b", ekBinary, opLess},           {"a >= b", ekBinary, opGreaterOrEqual},
      {"a <= b", ekBinary, opLessOrEqual},   {"NOT a", ekUnary, opNot},
      {"a AND b", ekBinary, opAnd},          {"a OR b", ekBinary, opOr},
      {"-a", ekUnary, opNegate},             {"+a", ekUnary, opPlusSign},
      {"a + b", ekBinary, opAdd},            {"a || b", ekBinary, opAdd},
      {"a - b", ekBinary, opSubtract},       {"a * b", ekBinary, opMultiply},
      {"a / b", ekBinary, opDivide},         {"a MOD b", ekBinary, opMod},
      {"a LIKE b", ekPredicate, opLike},     {"a NOT LIKE b", ekPredicate, opNotLike},
      {"a IN (b)", ekPredicate, opInList},   {"a NOT IN (b)", ekPredicate, opNotInList},
      {"a BETWEEN b AND c", ekPredicate, opBetween},
      {"a NOT BETWEEN b AND c", ekPredicate, opNotBetween},
      {"a IS NULL", ekBinary, opEqual},      {"a IS NOT NULL", ekBinary, opNotEqual},
  };
  for (const TCase& c : cases) {
    TExpTokenHolder tree = ParseFilter(c.Text);
    // Stops this test on a null tree, as the next lines dereference it.
    ASSERT_NE(tree, nullptr) << c.Text;
    EXPECT_EQ(tree->Kind, c.Kind) << c.Text;
    EXPECT_EQ(tree->Operator, c.Operator) << c.Text;
  }
}

TEST(ExpressionGrammar, ComparisonsAndLogicAreBooleanAndArithmeticTakesTheLeftType) {
  EXPECT_EQ(ParseFilter("a = 1")->DataType, dtBoolean);
  EXPECT_EQ(ParseFilter("x IN (1)")->DataType, dtBoolean);
  EXPECT_EQ(ParseFilter("NOT a")->DataType, dtBoolean);
  // The left operand is an integer literal, so the sum starts out as an integer although the type
  // of the column is still unknown.
  EXPECT_EQ(ParseFilter("1 + a")->DataType, dtInteger);
  EXPECT_EQ(ParseFilter("1.5 * a")->DataType, dtFloat);
  EXPECT_EQ(ParseFilter("-2")->DataType, dtInteger);
  // A column has no type until it is resolved, so with the column on the left the sum has type 0
  // as well.
  EXPECT_EQ(ParseFilter("a + 1")->DataType, 0);
}

TEST(ExpressionGrammar, NodeTextsArePiecesOfTheSourceAsWritten) {
  TExpTokenHolder tree = ParseFilter("a NOT  between 1 AND 2");
  // Operators of more than one word keep their case and inner blanks, as the text is cut out of
  // the source.
  EXPECT_EQ(tree->Text, "NOT  between");
  tree = ParseFilter("a <  > b");
  EXPECT_EQ(tree->Text, "<  >");
  tree = ParseFilter("a || b");
  // The node of || carries a single bar as its text, which is also what the dump of a || 'x'
  // shows.
  EXPECT_EQ(tree->Text, "|");
  tree = ParseFilter("- x");
  // The text of a sign is put together from the sign and its operand, so the blank between them is
  // gone.
  EXPECT_EQ(tree->Text, "-x");
  // A sign over a parenthesised operand keeps the operand as written.
  tree = ParseFilter("-(a + b) * 2");
  EXPECT_EQ(tree->Left->Text, "-(a + b)");
  EXPECT_EQ(tree->Left->Left->Text, "+");
}

TEST(ExpressionGrammar, NodesCarryTheirSourcePositionAndTheParsersQuery) {
  // An empty owner object is enough here: the test compares addresses and does not look inside the
  // query.
  struct TQuery : TExpressionObject {} query;
  TExpressionParser parser(nullptr);
  testing::SetUpAsFilter(parser);
  parser.Query = &query;
  TExpTokenHolder tree = ParseAll(parser, "a = 1 AND\n  bb LIKE 'x'", 4);
  EXPECT_EQ(tree->Line, 1u);
  // An operator's position is that of its own first character, not of its left operand: in a = 1
  // AND the word AND starts at column 7.
  EXPECT_EQ(tree->Column, 7u);
  const TExpToken* like = tree->Right.get();
  EXPECT_EQ(like->Line, 2u);
  // The second line starts with two blanks, so bb is at column 3 and LIKE at column 6.
  EXPECT_EQ(like->Column, 6u);
  EXPECT_EQ(like->GetArgument(0)->Column, 3u);
  EXPECT_EQ(like->Query, &query);
  EXPECT_EQ(tree->Left->Left->Query, &query);
}

TEST(ExpressionGrammar, StatementOffsetsMoveTheFirstLineOnly) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsSql(parser);
  parser.SetText("x = 1 AND\ny = 2", 3, 10);
  parser.NextToken();
  TExpTokenHolder tree(parser.ParseExpression(kSqlFlags));
  EXPECT_EQ(tree->Left->Line, 3u);
  EXPECT_EQ(tree->Left->Column, 12u);
  EXPECT_EQ(tree->Right->Line, 4u);
  EXPECT_EQ(tree->Right->Column, 3u);
}

TEST(ExpressionGrammar, LiteralsGetTheirTypesAndValues) {
  struct TCase {
    const char* Text;
    const char* Expected;
    std::uint8_t DataType;
    std::uint32_t Size;
  };
  // An integer literal takes the smallest type that holds it: 2147483647 is the largest 32-bit
  // value, one more needs 64 bits, and a number beyond the signed 64-bit range becomes a float,
  // whose dumped digits show the nearest double. String sizes include the terminator, so It's
  // takes 5 bytes and the single character of #65 takes 2.
  const TCase cases[] = {
      {"2147483647", "i2147483647", dtInteger, 4},
      {"2147483648", "l2147483648", dtLargeInt, 8},
      {"12345678901234567890", "f12345678901234567168.000000", dtFloat, 8},
      {"1.5", "f1.500000", dtFloat, 8},
      {".5", "f0.500000", dtFloat, 8},
      {"1E+2", "f100.000000", dtFloat, 8},
      {"'It''s'", "'It's'", dtString, 5},
      {"#65", "'A'", dtString, 2},
      {"TRUE", "true", dtBoolean, 2},
      {"false", "false", dtBoolean, 2},
  };
  for (const TCase& c : cases) {
    TExpTokenHolder tree = ParseFilter(c.Text);
    EXPECT_EQ(Dump(tree.get()), c.Expected) << c.Text;
    EXPECT_EQ(tree->Kind, ekConstant) << c.Text;
    EXPECT_EQ(tree->DataType, c.DataType) << c.Text;
    EXPECT_EQ(tree->Size, c.Size) << c.Text;
    EXPECT_FALSE(tree->IsNull) << c.Text;
  }
}

TEST(ExpressionGrammar, NullFormsAreNullConstants) {
  TExpTokenHolder empty = ParseFilter("''");
  // An empty literal is a NULL constant, not a string of length zero.
  EXPECT_TRUE(empty->IsNull);
  EXPECT_EQ(empty->Kind, ekConstant);
  TExpTokenHolder null = ParseFilter("NULL");
  EXPECT_TRUE(null->IsNull);
  // The word NULL has no type of its own, hence 0.
  EXPECT_EQ(null->DataType, 0);
  // #0 is an empty string that is not NULL.
  TExpTokenHolder zero = ParseFilter("#0");
  EXPECT_FALSE(zero->IsNull);
  // The zero character counts as one character, followed by the terminator.
  EXPECT_EQ(zero->Size, 2u);
  EXPECT_EQ(zero->Value()[0], 0);
}

TEST(ExpressionGrammar, ALongStringLiteralGrowsItsBuffer) {
  // Long enough to go far beyond a short default buffer. Reading the value back as a terminated
  // string checks that nothing was cut and that the terminator is in place.
  const std::string value(3000, 'x');
  TExpTokenHolder tree = ParseFilter("'" + value + "'");
  EXPECT_EQ(tree->Size, 3001u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tree->Value())), value);
}

TEST(ExpressionGrammar, QualifiedNamesNeedTheirFlagAndLoseFolderAndExtension) {
  // Folder and extension are taken off for the table name, with either slash as separator and
  // without regard to the case of .DAT. Text still holds the name as written, so it can be shown
  // to the user.
  TExpTokenHolder tree = ParseFilter("[c:\\data\\customers.dat].id", pfQualifiedNames);
  EXPECT_EQ(tree->TableName, "customers");
  EXPECT_EQ(tree->Name, "id");
  EXPECT_EQ(tree->Text, "[c:\\data\\customers.dat].id");
  tree = ParseFilter("[/home/u/orders.DAT]. [ Order No ]", pfQualifiedNames);
  EXPECT_EQ(tree->TableName, "orders");
  EXPECT_EQ(tree->Name, "Order No");

  // A star after a table name needs both flags; the last check of the star test below uses
  // pfQualifiedNames alone and is refused.
  tree = ParseFilter("t.*", pfQualifiedNames | pfStar);
  EXPECT_EQ(tree->Name, "*");
  EXPECT_EQ(tree->TableName, "t");
}

TEST(ExpressionGrammar, AFilterStopsAtTheFirstTokenThatCannotContinue) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsFilter(parser);
  parser.SetText("a = 1 b", 1, 1);
  parser.NextToken();
  TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
  // The parser returns a valid tree and leaves b as the current token. It is up to the caller to
  // check for the end of the text and to refuse what is left.
  EXPECT_EQ(Dump(tree.get()), "(= a i1)");
  EXPECT_EQ(parser.TokenText(), "b");

  // SetText starts the same parser on a new text. Comparisons do not chain: after a < b the second
  // < is left unread, whereas a - b - c is parsed whole.
  parser.SetText("a < b < c", 1, 1);
  parser.NextToken();
  tree = parser.ParseExpression(kFilterParseFlags);
  EXPECT_EQ(Dump(tree.get()), "(< a b)");
  EXPECT_TRUE(parser.IsToken('<'));
}

// --- Errors ---

struct TErrorCase {
  const char* Text;
  std::uint8_t Flags;
  // Compared as a whole, so each blank counts, including the double one before in where the
  // pattern has an empty part.
  const char* Message;
  std::uint32_t Line;
  std::uint32_t Column;
};

// Runs each text as a filter and checks the error's code, message, position and table name, so a
// change in wording or in the place of a token shows up by case.
class FilterErrorTest : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(FilterErrorTest, RaisesThePositionedErrorWithTheFilterCode) {
  const TErrorCase& c = GetParam();
  const auto error = FilterErrorOf(c.Text, c.Flags);
  // An empty result means that the text was parsed without an error; the checks below need the
  // value.
  ASSERT_TRUE(error.has_value()) << c.Text;
  EXPECT_EQ(error->Code, ORVANE_INVALIDFILTER);
  EXPECT_EQ(error->ErrorText(), c.Message) << c.Text;
  EXPECT_EQ(error->Line, c.Line) << c.Text;
  EXPECT_EQ(error->Column, c.Column) << c.Text;
  EXPECT_EQ(error->TableName(), "customers");
}

// At the end of the text the position is one past its last character: a = has three characters and
// reports column 4. An unterminated literal or name is shown without its last character, so 'abc
// appears as 'ab. #256 is one above the largest byte value, and 1e400 exceeds the range of a
// double. Constructs that the flags do not admit are reported at the construct itself, with the
// words NOT LIKE or IS NULL together.
INSTANTIATE_TEST_SUITE_P(
    Messages, FilterErrorTest,
    ::testing::Values(
        TErrorCase{"- -a", 4, "Expected expression but instead found - in filter expression", 1, 3},
        TErrorCase{"a =", 4, "Missing expression in filter expression", 1, 4},
        TErrorCase{"", 4, "Missing expression in filter expression", 1, 1},
        TErrorCase{"a LIKE 'x%'", 0, "Invalid expression LIKE found  in filter expression", 1, 3},
        TErrorCase{"a NOT LIKE 'x%'", 0,
                   "Invalid expression NOT LIKE found  in filter expression", 1, 3},
        TErrorCase{"a IS NULL", 0, "Invalid expression IS NULL found  in filter expression", 1, 3},
        TErrorCase{"a NOT b", 4, "Expected expression but instead found b in filter expression",
                   1, 7},
        TErrorCase{"a IS 1", 4, "Expected NULL or NOT but instead found 1 in filter expression",
                   1, 6},
        TErrorCase{"a IS NOT 1", 4, "Expected NULL but instead found 1 in filter expression", 1,
                   10},
        TErrorCase{"x BETWEEN 1 OR 2", 4,
                   "Expected AND but instead found OR in filter expression", 1, 13},
        TErrorCase{"x IN 1", 4, "Expected ( but instead found 1 in filter expression", 1, 6},
        TErrorCase{"x IN (1, 2", 4, "Missing ) in filter expression", 1, 11},
        TErrorCase{"(a = 1", 4, "Missing ) in filter expression", 1, 7},
        TErrorCase{"#256", 4,
                   "Expected character constant but instead found #256 in filter expression", 1,
                   1},
        TErrorCase{"# = 1", 4,
                   "Expected character constant but instead found # in filter expression", 1, 1},
        TErrorCase{"1.2.3", 4,
                   "Expected numeric expression but instead found 1.2.3 in filter expression", 1,
                   1},
        TErrorCase{"1e400", 4,
                   "Expected numeric expression but instead found 1e400 in filter expression", 1,
                   1},
        TErrorCase{"t.a = 1", 4, "Invalid expression . found  in filter expression", 1, 2},
        TErrorCase{"SUM(a) > 1", 4, "Invalid expression SUM found  in filter expression", 1, 1},
        TErrorCase{"* = 1", 4, "Invalid expression * found  in filter expression", 1, 1},
        TErrorCase{"a = ?", 4, "Invalid expression ? found  in filter expression", 1, 5},
        TErrorCase{"x IN (SELECT a FROM t)", 4,
                   "Invalid expression SELECT found  in filter expression", 1, 7},
        TErrorCase{"a = 'abc", 4, "Expected ' but instead found 'ab in filter expression", 1, 5},
        TErrorCase{"a = [abc", 4, "Expected ] but instead found [ab in filter expression", 1, 5},
        TErrorCase{"a = \"abc\nb", 4,
                   "Expected \" but instead found \"ab in filter expression", 1, 5},
        TErrorCase{"a = 1 /* open", 4, "Missing / in filter expression", 1, 14},
        TErrorCase{"a = 1 AND\n  b = ", 4, "Missing expression in filter expression", 2, 7},
        TErrorCase{"a | b", 4, "Expected | but instead found b in filter expression", 1, 5}),
    CaseNamesFrom(&TErrorCase::Text));

TEST(ExpressionGrammar, SqlErrorsCarryTheStatementsCodeAndContext) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsSql(parser);
  parser.DatabaseName = "main";
  // The second equals sign stands where an operand is due, at column 5. The code and the words
  // WHERE clause come from the SQL set-up of the parser, not from the text.
  const auto error = ParseErrorOf(parser, "a = = 1", kSqlFlags);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Code, ORVANE_SQLPARSE);
  EXPECT_EQ(error->ErrorText(), "Expected expression but instead found = in WHERE clause");
  EXPECT_EQ(error->DatabaseName(), "main");
  EXPECT_EQ(error->Column, 5u);
}

TEST(ExpressionGrammar, TheEngineMessageShowsTheFilterErrorWithItsPosition) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsFilter(parser);
  try {
    // The trailing blank counts: the text has four characters, so the operand is reported at
    // column 5.
    parser.SetText("a = ", 1, 1);
    parser.NextToken();
    TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_STREQ(error.what(),
                 "ORVANE Engine Error # 10051 Filter error for the table 'customers' - Missing "
                 "expression in filter expression at line 1, column 5");
  }
}

TEST(ExpressionGrammar, ErrorTextsAreCutAt255Characters) {
  // The literal has no closing quote, so the message would quote about 400 characters. The limit
  // applies to the whole message, and the fixed words at its start are kept.
  const std::string longText(400, 'n');
  const auto cut = FilterErrorOf("a = '" + longText, 4);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->ErrorText().size(), 255u);
  EXPECT_EQ(cut->ErrorText().substr(0, 30), "Expected ' but instead found '");
}

TEST(ExpressionGrammar, ErrorsAtTheMarkUseTheMarkedLinesColumnBase) {
  // The invalid LIKE stands on the first line of a clause that starts at
  // column 20; the error is raised after a later line was reached.
  TExpressionParser parser(nullptr);
  testing::SetUpAsSql(parser);
  const auto error = [&]() -> std::optional<TErrorContext> {
    try {
      parser.SetText("a NOT\nLIKE 'x'", 5, 20);
      parser.NextToken();
      TExpTokenHolder tree(parser.ParseExpression(0));
      return std::nullopt;
    } catch (const EORVANEEngineError& e) {
      return e.Context();
    }
  }();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Line, 5u);
  EXPECT_EQ(error->Column, 22u);
}

TEST(ExpressionGrammar, StarIsAnOperandOnlyFirstAndNeverBeforeAnOperator) {
  EXPECT_EQ(Dump(ParseFilter("*", pfStar).get()), "*");
  const auto right = FilterErrorOf("1 + *", pfStar);
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->ErrorText(), "Invalid expression * found  in filter expression");
  // When an operator follows the star, the message quotes both the star and that operator.
  const auto left = FilterErrorOf("* + 1", pfStar);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->ErrorText(), "Invalid expression * + found  in filter expression");
  const auto inParens = FilterErrorOf("(*)", pfStar);
  // Here the error as such is checked and its wording is left open.
  ASSERT_TRUE(inParens.has_value());
  const auto qualified = FilterErrorOf("t.*", pfQualifiedNames);
  ASSERT_TRUE(qualified.has_value());
  EXPECT_EQ(qualified->ErrorText(), "Invalid expression * found  in filter expression");
}

// --- Parameters, custom functions and sub-selects through the owner ---

struct TFakeQuery : TExpressionObject {
  bool IsSubQuery = false;
  std::uint8_t SubQueryKind = 0;
  TExpressionObject* Parent = nullptr;
  // Filled by ParseSubQuery with the source of the sub-select and handed back by SubQueryText.
  std::string SqlText;
  // Owns the registered sub-queries. Their addresses stay the same when the vector grows, so nodes
  // may keep plain pointers to them.
  std::vector<std::unique_ptr<TExpressionObject>> SubQueries;
  // Plain pointers; the trees belong to the Owned_ list of the services object.
  std::vector<TExpToken*> Conditions;
};

// A statement layer in miniature: reads "SELECT <expr> FROM <name> [WHERE
// <expr>]" with the same parser, as the SQL layer does.
class TFakeServices : public TParserServices {
 public:
  explicit TFakeServices(TExpressionParser& Parser) : Parser_(Parser) {}

  // Points into the parsed tree, so the entries are usable as long as the tree exists.
  std::vector<TExpToken*> Parameters;
  int ParseCalls = 0;

  // Info is filled in when the name is known, and the parser then has the result type and the
  // number of arguments to demand. The comparison ignores case.
  bool FindCustomFunction(std::string_view Name, TCustomFunctionInfo& Info) override {
    if (!SameText(Name, "MYFUNC")) return false;
    Info.ResultType = dtString;
    Info.ResultSubType = 0;
    Info.ArgumentCount = 2;
    return true;
  }
  std::string TableDataExtension() override { return ".tbl"; }
  void AddParameter(TExpToken* Node) override { Parameters.push_back(Node); }
  bool SupportsSubQueries() const override { return true; }
  // The new query has no owner in the statement yet; AddSubQuery puts it there. The kind 2 is a
  // marker that the sub-select test looks for afterwards.
  std::unique_ptr<TExpressionObject> CreateSubQuery(TExpressionObject*) override {
    auto query = std::make_unique<TFakeQuery>();
    query->IsSubQuery = true;
    query->SubQueryKind = 2;
    return query;
  }
  TExpressionObject* AddSubQuery(TExpressionObject* Query,
                                 std::unique_ptr<TExpressionObject> SubQuery) override {
    auto* owner = dynamic_cast<TFakeQuery*>(Query);
    // SubQuery was passed by value, so it is freed on this return and nothing is leaked when Query
    // is not of the expected type.
    if (owner == nullptr) return nullptr;
    owner->SubQueries.push_back(std::move(SubQuery));
    return owner->SubQueries.back().get();
  }
  // Entered with SELECT as the current token and with the parser's Query already switched to the
  // sub-query, so that the nodes created here belong to it. It stops at the closing parenthesis
  // and leaves that to the caller.
  void ParseSubQuery(TExpressionObject* SubQuery, TExpressionObject* Parent) override {
    ++ParseCalls;
    auto* query = static_cast<TFakeQuery*>(SubQuery);
    query->Parent = Parent;
    EXPECT_EQ(Parser_.Query, SubQuery);
    // The mark has to be set before moving on, or the stored text would start after SELECT.
    Parser_.MarkRawStart();
    Parser_.NextToken();  // SELECT
    // The column expression is not needed later, but its tree must have an owner.
    Owned_.push_back(Parser_.ParseExpression(kSqlFlags));
    Parser_.ExpectKeyword("FROM");
    // ExpectKeyword leaves FROM as the current token, so two steps are needed: one past FROM and
    // one past the table name.
    Parser_.NextToken();
    Parser_.NextToken();  // the table name
    if (Parser_.IsKeyword("WHERE")) {
      Parser_.NextToken();
      Owned_.push_back(Parser_.ParseExpression(kSqlFlags));
      // The plain pointer stays good when Owned_ grows, because moving a holder does not move its
      // tree.
      query->Conditions.push_back(Owned_.back().get());
    }
    Parser_.GetRawText(query->SqlText);
  }
  std::string SubQueryText(TExpressionObject* SubQuery) override {
    return static_cast<TFakeQuery*>(SubQuery)->SqlText;
  }

 private:
  static bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
      // The cast is required: passing a negative char to std::toupper is undefined behaviour.
      if (std::toupper(static_cast<unsigned char>(A[i])) !=
          std::toupper(static_cast<unsigned char>(B[i]))) {
        return false;
      }
    }
    return true;
  }

  // The same parser object that is reading the outer expression, so the sub-select continues at
  // the current token and shares its position and depth.
  TExpressionParser& Parser_;
  std::vector<TExpTokenHolder> Owned_;
};

// Connects the parser and the services in both directions: the services hold a reference to the
// parser, and the parser calls back through its Services pointer. Statement is the outer query to
// which parameters and sub-selects are expected to belong.
class OwnerServicesTest : public ::testing::Test {
 protected:
  // Parser is declared before Services, so it already exists when Services takes a reference to
  // it.
  OwnerServicesTest() : Parser(nullptr), Services(Parser) {
    testing::SetUpAsSql(Parser);
    Parser.Services = &Services;
    Parser.Query = &Statement;
  }
  TExpressionParser Parser;
  TFakeServices Services;
  TFakeQuery Statement;
};

TEST_F(OwnerServicesTest, ParametersReachTheStatementInTextOrder) {
  TExpTokenHolder tree = ParseAll(Parser, "a = ? AND b BETWEEN ? AND ?", kSqlFlags);
  ASSERT_EQ(Services.Parameters.size(), 3u);
  // The pointers are compared, not the contents: the statement must receive the very nodes of the
  // tree, so that a value set later shows up in it. Argument 0 of BETWEEN is the tested column, so
  // its bounds are arguments 1 and 2.
  EXPECT_EQ(Services.Parameters[0], tree->Left->Right.get());
  EXPECT_EQ(Services.Parameters[1], tree->Right->GetArgument(1));
  EXPECT_EQ(Services.Parameters[2], tree->Right->GetArgument(2));
  // A parameter starts as a NULL without a type, as nothing is bound to it at parse time.
  EXPECT_TRUE(Services.Parameters[0]->IsNull);
  EXPECT_EQ(Services.Parameters[0]->DataType, 0);
}

TEST_F(OwnerServicesTest, CustomFunctionsTakeExactlyTheirDeclaredArguments) {
  // An argument may be a whole comparison, not just a name or a literal.
  TExpTokenHolder tree = ParseAll(Parser, "myfunc(a = 1, b)", kSqlFlags);
  EXPECT_EQ(tree->Kind, ekFunction);
  EXPECT_EQ(tree->Operator, opCustomFunction);
  EXPECT_EQ(tree->DataType, dtString);
  EXPECT_EQ(tree->Size, DataTypeSize(dtString, 0));
  EXPECT_EQ(Dump(tree.get()), "(#98 (= a i1) b)");
  // Two arguments are declared, so a comma is demanded after the first and a closing parenthesis
  // after the second. A wrong count therefore shows up as a syntax error at the token where the
  // list departs from this.
  const auto tooFew = ParseErrorOf(Parser, "myfunc(a)", kSqlFlags);
  ASSERT_TRUE(tooFew.has_value());
  EXPECT_EQ(tooFew->ErrorText(), "Expected , but instead found ) in WHERE clause");
  const auto tooMany = ParseErrorOf(Parser, "myfunc(a, b, c)", kSqlFlags);
  ASSERT_TRUE(tooMany.has_value());
  EXPECT_EQ(tooMany->ErrorText(), "Expected ) but instead found , in WHERE clause");
}

TEST_F(OwnerServicesTest, TheOwnersTableExtensionIsRemoved) {
  // The extension .tbl comes from the services object, just as the engine test gets .tab from its
  // engine.
  TExpTokenHolder tree = ParseAll(Parser, "[orders.tbl].id = 1", kSqlFlags);
  EXPECT_EQ(tree->Left->TableName, "orders");
}

TEST_F(OwnerServicesTest, SubSelectsAreParsedIntoANewRegisteredQuery) {
  TExpTokenHolder tree =
      ParseAll(Parser, "x NOT IN (SELECT id FROM t WHERE id > 5) AND y = 1", kSqlFlags);
  // The sub-query is fetched by index below, so the test must stop if none was registered.
  ASSERT_EQ(Statement.SubQueries.size(), 1u);
  auto* sub = static_cast<TFakeQuery*>(Statement.SubQueries[0].get());
  EXPECT_TRUE(sub->IsSubQuery);
  EXPECT_EQ(sub->SubQueryKind, 2);
  EXPECT_EQ(sub->Parent, &Statement);
  const TExpToken* predicate = tree->Left.get();
  EXPECT_EQ(predicate->Operator, opNotInSubSelect);
  const TExpToken* node = predicate->GetArgument(1);
  EXPECT_EQ(node->Kind, ekColumn);
  EXPECT_EQ(node->Query, sub);
  // The raw text runs from SELECT to the last token before the closing parenthesis, and
  // ExpressionToText prints it without parentheses too.
  EXPECT_EQ(node->Text, "SELECT id FROM t WHERE id > 5");
  EXPECT_EQ(ExpressionToText(predicate), "x NOT IN SELECT id FROM t WHERE id > 5");
  // The sub-select's own nodes belong to it; the outer ones to the statement.
  EXPECT_EQ(sub->Conditions.at(0)->Query, sub);
  EXPECT_EQ(tree->Right->Query, &Statement);
  // After the closing parenthesis the parser is back on the outer statement, which is why y = 1
  // belongs to it.
  EXPECT_EQ(Parser.Query, &Statement);
}

TEST_F(OwnerServicesTest, AFailingSubSelectRestoresTheQueryAndFreesThePredicate) {
  // The error arises inside the sub-select, while the parser's Query points at the inner query.
  // The last check shows that the exception has put it back to the statement, so the parser can be
  // used again.
  const auto error = ParseErrorOf(Parser, "x IN (SELECT id FROM t WHERE id >)", kSqlFlags);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorText(), "Expected expression but instead found ) in WHERE clause");
  EXPECT_EQ(Parser.Query, &Statement);
}

TEST_F(OwnerServicesTest, SubSelectsNeedTheirFlag) {
  // pfPredicates admits IN but not the sub-select in it. ParseCalls of 0 confirms that the refusal
  // comes before ParseSubQuery is called.
  const auto error = ParseErrorOf(Parser, "x IN (SELECT id FROM t)", pfPredicates);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorText(), "Invalid expression SELECT found  in WHERE clause");
  EXPECT_EQ(Services.ParseCalls, 0);
}

TEST_F(OwnerServicesTest, NestedSubSelectsCountTowardsTheDepthLimit) {
  std::string text;
  // Each level goes through ParseSubQuery, which calls ParseExpression anew. The limit can be
  // reached in this way because the depth is counted across those calls and not from zero in each.
  for (int i = 0; i < 300; ++i) text += "x IN (SELECT a FROM t WHERE ";
  text += "a = 1";
  for (int i = 0; i < 300; ++i) text += ")";
  const auto error = ParseErrorOf(Parser, text, kSqlFlags);
  ASSERT_TRUE(error.has_value());
  // The message is searched for its fixed part, as the place named after it depends on the limit.
  EXPECT_NE(error->ErrorText().find("Expression nested too deeply at"), std::string::npos)
      << error->ErrorText();
  // The exception has passed through many open sub-selects, and each has to restore the query it
  // replaced for the outermost one to be back here.
  EXPECT_EQ(Parser.Query, &Statement);
}

}  // namespace
}  // namespace orvane
