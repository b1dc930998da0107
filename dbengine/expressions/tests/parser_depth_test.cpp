// Nesting limits: no text, however deep, exhausts the stack of the parser or of
// the routines that walk its trees; too deep a text gets the parser's
// positioned error.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/expressions/tests/parse_helpers.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {
namespace {

using testing::FilterErrorOf;

constexpr const char* kTooDeep = "Expression nested too deeply at ";

// The full length is reserved up front, so the texts of several megabytes below are built without
// repeated reallocation.
std::string Repeat(std::string_view Piece, std::size_t Count) {
  std::string text;
  text.reserve(Piece.size() * Count);
  for (std::size_t i = 0; i < Count; ++i) text += Piece;
  return text;
}

TEST(ParserDepth, AMegabyteOfOpeningParenthesesGivesThePositionedError) {
  const std::string text(1 << 20, '(');
  const auto error = FilterErrorOf(text);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Code, ORVANE_INVALIDFILTER);
  EXPECT_EQ(error->ErrorText(), "Expression nested too deeply at ( in filter expression");
  EXPECT_EQ(error->Line, 1u);
  // Each parenthesis takes one column and one level, so the first one past the limit stands at
  // column kMaxParseDepth + 1. A later column would mean that the parser went deeper before it
  // checked.
  EXPECT_EQ(error->Column, static_cast<std::uint32_t>(kMaxParseDepth) + 1);
}

TEST(ParserDepth, TheLimitIsExactForParentheses) {
  const int levels = kMaxParseDepth - 1;  // the innermost operand is a level too
  const std::string fits = Repeat("(", levels) + "a" + Repeat(")", levels);
  TExpTokenHolder tree = testing::ParseFilter(fits);
  // Parentheses leave no node in the tree, so all the levels collapse to the bare column.
  EXPECT_EQ(ExpressionToText(tree.get()), "a");
  const std::string deeper = Repeat("(", levels + 1) + "a" + Repeat(")", levels + 1);
  EXPECT_TRUE(FilterErrorOf(deeper).has_value());
}

TEST(ParserDepth, EveryRecursiveFormCounts) {
  const std::size_t count = 300000;
  // None of these texts closes what it opens. A parser that reached the end would report some
  // other error, so the depth error has to come first.
  const std::pair<std::string, std::string> cases[] = {
      {"unary signs", Repeat("-(", count)},
      {"NOT", Repeat("NOT (", count)},
      {"functions", Repeat("UPPER(", count)},
      {"function arguments", Repeat("COALESCE(a, ", count)},
      {"CASE", Repeat("CASE WHEN ", count)},
      {"IF", Repeat("IF(", count)},
      {"BETWEEN bounds", Repeat("a BETWEEN (", count)},
      {"IN lists", Repeat("a IN (1, (", count)},
      {"CAST", Repeat("CAST(", count)},
  };
  for (const auto& [name, text] : cases) {
    const auto error = FilterErrorOf(text);
    ASSERT_TRUE(error.has_value()) << name;
    // rfind with position 0 matches at the start only, which makes this a prefix check; the token
    // named after it differs from form to form.
    EXPECT_EQ(error->ErrorText().rfind(kTooDeep, 0), 0u) << name << ": " << error->ErrorText();
    EXPECT_GT(error->Column, 1u) << name;
  }
}

TEST(ParserDepth, LongOperatorChainsAreBoundedByTreeHeight) {
  // Chains are loops in the parser but build trees as high as they are long.
  const std::string chain = "a" + Repeat(" + a", 100000);
  const auto error = FilterErrorOf(chain);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorText(), "Expression nested too deeply at + in filter expression");

  const std::string orChain = "a = 0" + Repeat(" OR a = 1", 100000);
  ASSERT_TRUE(FilterErrorOf(orChain).has_value());
}

TEST(ParserDepth, ChainsWithinTheLimitParseAndWalk) {
  std::string text = "a = 0";
  // Gives 2000 comparisons joined by 1999 ORs, a tree high enough to exercise the recursive walks
  // below.
  for (int i = 1; i < 2000; ++i) text += " OR a = " + std::to_string(i);
  TExpTokenHolder tree = testing::ParseFilter(text);
  TExpTokenHolder copy(CopyExpression(tree.get()));
  EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
  EXPECT_EQ(ExpressionToText(copy.get()), text);
  // OR groups to the left, so the root's right child is the last comparison, a = 1999, and its
  // right operand is the constant 1999.
  EXPECT_EQ(LastPlacedOperand(tree.get()), tree->Right->Right.get());
}

TEST(ParserDepth, ManyArgumentsAreNotNesting) {
  const std::string names = "x IN (a0" + Repeat(", a1", 20000) + ")";
  // The tested value x is argument 0, followed by a0 and 20000 times a1: 1 + 1 + 20000 = 20002.
  EXPECT_EQ(testing::ParseFilter(names)->Arguments.size(), 20002u);
  // Literals gather in one list.
  const std::string list = "x IN (0" + Repeat(", 1", 20000) + ")";
  TExpTokenHolder tree = testing::ParseFilter(list);
  // Here the arguments are x and one value list. The list keeps duplicates: the 0 and 20000 ones
  // make 20001 items.
  ASSERT_EQ(tree->Arguments.size(), 2u);
  EXPECT_EQ(TValueListView(*tree->GetArgument(1)).Count(), 20001u);
}

TEST(ParserDepth, TheParserIsUsableAfterADepthError) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsFilter(parser);
  // The same parser object is used for both parses. Levels still counted from the failed one would
  // use up the limit before the 200 valid levels below are read.
  ASSERT_TRUE(testing::ParseErrorOf(parser, std::string(5000, '('), kFilterParseFlags).has_value());
  const std::string fits = Repeat("(", 200) + "a" + Repeat(")", 200);
  TExpTokenHolder tree = testing::ParseAll(parser, fits, kFilterParseFlags);
  EXPECT_EQ(tree->Name, "a");
}

}  // namespace
}  // namespace orvane
