// The expression scanner: token types and texts, values of delimited tokens,
// comments, line and column counting, spans.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbengine/expressions/tests/parse_helpers.h"

namespace orvane {
namespace {

// "type:text" for every token up to the end of the text.
std::vector<std::string> Tokens(std::string_view Text) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsFilter(parser);
  parser.SetText(Text, 1, 1);
  std::vector<std::string> tokens;
  while (parser.NextToken() != ttEnd) {
    const std::uint8_t type = parser.TokenType();
    // Types up to ttFloat print as their number. A higher type is the character itself, so "12+3"
    // yields "6:12", "+:+" and "6:3".
    const std::string name = type <= ttFloat ? std::to_string(type) : std::string(1, static_cast<char>(type));
    tokens.push_back(name + ":" + parser.TokenText());
  }
  // Reading past the end keeps giving the end.
  EXPECT_EQ(parser.NextToken(), ttEnd);
  return tokens;
}

using TTokens = std::vector<std::string>;

TEST(ExpressionScanner, TokenTypesAndTexts) {
  // The first "]" closes a bracketed name, so "[a]]" leaves a separate "]" token. Two adjacent
  // dashes start a comment that swallows the b in "a--b", while "- -" is two minus tokens. A
  // number that starts with a digit takes in later dots, so "1.2.3" is one token, but one that
  // starts with a dot stops at the next, so ".5.5" is two. Byte 0x01 separates tokens like a
  // blank, and its literal is split before "c" because the hex escape would otherwise absorb that
  // letter.
  const std::pair<const char*, TTokens> cases[] = {
      {"[Order Date]", {"2:[Order Date]"}},
      {"[a]]", {"2:[a]", "]:]"}},
      {"'It''s'", {"3:'It''s'"}},
      {"\"a\"\"b\"", {"4:\"a\"\"b\""}},
      {"#65 # #", {"5:#65", "5:#", "5:#"}},
      {"a--b", {"1:a"}},
      {"a - -b", {"1:a", "-:-", "-:-", "1:b"}},
      {"x/*c*/y", {"1:x", "1:y"}},
      {"1e5 1.5 .5 1E+2 1.", {"7:1e5", "7:1.5", "7:.5", "7:1E+2", "7:1."}},
      {"12abc", {"6:12", "1:abc"}},
      {"12+3", {"6:12", "+:+", "6:3"}},
      {"1e-2-3", {"7:1e-2", "-:-", "6:3"}},
      {"1.2.3", {"7:1.2.3"}},
      {".5.5", {"7:.5", "7:.5"}},
      {". 5", {".:.", "6:5"}},
      {"my$name x@1 a!b _u", {"1:my$name", "1:x@1", "1:a!b", "1:_u"}},
      {"\xE9t\xE9", {"1:\xE9t\xE9"}},
      {"\xFF", {"\xFF:\xFF"}},
      {"a\tb\x01" "c", {"1:a", "1:b", "1:c"}},
      {"<>", {"<:<", ">:>"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Tokens(text), expected) << text;
  }
}

TEST(ExpressionScanner, AZeroByteEndsTheText) {
  // The explicit length is needed: a string_view built from the literal alone would stop at the
  // zero byte and the scanner would never meet it.
  EXPECT_EQ(Tokens(std::string_view("a\0b", 3)), TTokens{"1:a"});
  TExpressionParser parser(nullptr);
  // The 13 bytes are "x = 1" (5), the zero (1) and "garbage" (7). GetText also stops at the zero,
  // so the stored text itself is cut, not just the scan.
  parser.SetText(std::string_view("x = 1\0garbage", 13), 1, 1);
  std::string text;
  parser.GetText(text);
  EXPECT_EQ(text, "x = 1");
}

TEST(ExpressionScanner, TokenValuesDropDelimitersAndReduceDoubledQuotes) {
  // Which doubled quotes are reduced depends on the delimiter. Strings and double-quoted names
  // reduce just their own quote, while a bracketed name reduces both kinds: "[a''b\"\"c]" becomes
  // a'b"c.
  const std::pair<const char*, const char*> cases[] = {
      {"[Order Date]", "Order Date"},
      {"'It''s'", "It's"},
      {"'say \"\"hi\"\"'", "say \"\"hi\"\""},  // a string reduces only its own quote
      {"\"a\"\"b\"", "a\"b"},
      {"\"it''s\"", "it's"},
      {"[a''b\"\"c]", "a'b\"c"},
      {"abc", "abc"},
      {"''", ""},
  };
  for (const auto& [text, value] : cases) {
    TExpressionParser parser(nullptr);
    parser.SetText(text, 1, 1);
    parser.NextToken();
    EXPECT_EQ(parser.TokenValue(), value) << text;
  }
}

TEST(ExpressionScanner, KeywordsAreIdentifiersOnly) {
  TExpressionParser parser(nullptr);
  // The bare "and" matches in spite of its case. The bracketed and the quoted AND are still names
  // but no longer keywords, which lets a column carry a reserved word as its name. ANDY shows that
  // the whole token is compared, not a prefix.
  parser.SetText("and [AND] \"AND\" ANDY", 1, 1);
  parser.NextToken();
  EXPECT_TRUE(parser.IsKeyword("AND"));
  EXPECT_TRUE(parser.IsName());
  parser.NextToken();
  EXPECT_FALSE(parser.IsKeyword("AND"));
  EXPECT_TRUE(parser.IsName());
  parser.NextToken();
  EXPECT_FALSE(parser.IsKeyword("AND"));
  EXPECT_TRUE(parser.IsName());
  parser.NextToken();
  EXPECT_FALSE(parser.IsKeyword("AND"));
  parser.SetText("'AND' 5", 1, 1);
  parser.NextToken();
  EXPECT_TRUE(parser.IsString());
  EXPECT_FALSE(parser.IsName());
  parser.NextToken();
  EXPECT_FALSE(parser.IsName());
}

TEST(ExpressionScanner, LinesAndColumnsCountFromTheGivenStart) {
  TExpressionParser parser(nullptr);
  parser.SetText("ab\ncd\r\nef\rgh /* x\n y */ ij", 3, 10);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {3, 10}, {4, 1}, {5, 1}, {6, 1}, {7, 7}};
  for (const auto& [line, column] : expected) {
    parser.NextToken();
    EXPECT_EQ(parser.CurrentLine(), line) << parser.TokenText();
    EXPECT_EQ(parser.CurrentColumn(), column) << parser.TokenText();
  }
}

TEST(ExpressionScanner, MarksSpanSeveralTokens) {
  TExpressionParser parser(nullptr);
  parser.SetText("  NOT   BETWEEN x", 1, 1);
  parser.NextToken();
  // The mark stays on NOT while the parser moves on to BETWEEN, so the marked text runs from the
  // start of the marked token to the end of the current one, with the inner blanks kept. NewNode
  // takes its text and position from the same mark, hence column 3 after two leading blanks.
  parser.MarkToken();
  parser.NextToken();
  std::string marked;
  parser.GetMarkedText(marked);
  EXPECT_EQ(marked, "NOT   BETWEEN");
  TExpTokenHolder node(parser.NewNode());
  EXPECT_EQ(node->Text, "NOT   BETWEEN");
  EXPECT_EQ(node->Line, 1u);
  EXPECT_EQ(node->Column, 3u);
}

TEST(ExpressionScanner, RawAndSourceSpansEndAtTheLastTokenRead) {
  TExpressionParser parser(nullptr);
  parser.SetText("SELECT a,\r\n  b  FROM t", 1, 1);
  parser.NextToken();
  parser.NextToken();  // a
  // Both marks are set while a is the current token, so both spans begin with it.
  parser.MarkRawStart();
  parser.MarkSourceStart();
  parser.NextToken();  // ,
  parser.NextToken();  // b
  // FROM is now the current token and stays out of both spans, which end after b. The raw span
  // keeps the line break; the source span drops "\r\n" but keeps the two blanks after it.
  parser.NextToken();  // FROM
  std::string raw;
  std::string source;
  parser.GetRawText(raw);
  parser.GetSourceText(source);
  EXPECT_EQ(raw, "a,\r\n  b");
  EXPECT_EQ(source, "a,  b");
}

TEST(ExpressionScanner, CheckAndSkipHelpers) {
  TExpressionParser parser(nullptr);
  testing::SetUpAsFilter(parser);
  parser.SetText("( x", 1, 1);
  parser.NextToken();
  // A mismatch returns false and leaves the token in place, which is why the next call can still
  // match "(".
  EXPECT_FALSE(parser.SkipTokenIf(')'));
  EXPECT_TRUE(parser.SkipTokenIf('('));
  EXPECT_EQ(parser.TokenText(), "x");
  try {
    // SkipToken throws where SkipTokenIf would return false. The error carries the position of the
    // offending token: x is the third character of "( x".
    parser.SkipToken(',');
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().ErrorText(), "Expected , but instead found x in filter expression");
    EXPECT_EQ(error.Context().Column, 3u);
  }
  // The failed check did not advance.
  EXPECT_EQ(parser.TokenText(), "x");
  try {
    parser.ExpectKeyword("FROM");
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().ErrorText(), "Expected FROM but instead found x in filter expression");
  }
}

TEST(ExpressionScanner, ClearTextForgetsEverything) {
  TExpressionParser parser(nullptr);
  parser.SetText("abc def", 2, 2);
  parser.NextToken();
  parser.ClearText();
  std::string text;
  parser.GetText(text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(parser.CurrentLine(), 0u);
  EXPECT_EQ(parser.NextToken(), ttEnd);
}

}  // namespace
}  // namespace orvane
