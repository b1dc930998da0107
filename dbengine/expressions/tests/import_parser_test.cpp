// The import line parser: tokens, quoting rules, lines and columns, errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/expressions/import_parser.h"

namespace orvane {
namespace {

class ImportParserTest : public ::testing::Test {
 protected:
  // As in the verifier's tests, the values set here reappear in the errors: the table name in the
  // full message, the context as its ending.
  ImportParserTest() : Parser(nullptr) {
    Parser.ErrorCode = ORVANE_IMPORTERROR;
    Parser.TableName = "contacts";
    Parser.Context = "import data";
  }

  // "type:value" of every token up to the end; line ends advance the line.
  std::vector<std::string> Tokens(const std::string& Text, char Delimiter) {
    // The parser is given a bare character pointer, so the text is kept in a member that outlives
    // this call.
    Buffer = Text;
    Parser.Delimiter = Delimiter;
    Parser.SetLine(Buffer.c_str());
    std::vector<std::string> tokens;
    while (Parser.NextToken() != itEnd) {
      // The number tells how a value was written: 1 bare, 3 in single quotes, 4 in double quotes.
      // Delimiters and line ends carry their character code, such as 44 for a comma.
      tokens.push_back(std::to_string(Parser.TokenType()) + ":" + Parser.TokenValue());
      // The parser does not advance the line by itself. Doing it on the line feed and not on the
      // carriage return counts "\r\n" once.
      if (Parser.IsToken(itLineFeed)) Parser.NextLine();
    }
    EXPECT_EQ(Parser.NextToken(), itEnd);  // the end stays the end
    return tokens;
  }

  std::optional<TErrorContext> ErrorOf(const std::string& Text, char Delimiter) {
    try {
      Tokens(Text, Delimiter);
      return std::nullopt;
    } catch (const EORVANEEngineError& error) {
      return error.Context();
    }
  }

  TImportParser Parser;
  std::string Buffer;
};

using TTokens = std::vector<std::string>;

TEST_F(ImportParserTest, QuotedBareAndEmptyFields) {
  // Blanks around a quoted value are skipped, and a comma inside the quotes is data. An empty
  // field yields no token of its own: it shows as two delimiters in a row.
  EXPECT_EQ(Tokens("  'a,b' ,c,,\"x\"\"y\"", ','),
            (TTokens{"3:a,b", "44:,", "1:c", "44:,", "44:,", "4:x\"y"}));
}

TEST_F(ImportParserTest, TrailingBlanksBelongToABareValue) {
  EXPECT_EQ(Tokens("abc ;def", ';'), (TTokens{"1:abc ", "59:;", "1:def"}));
}

TEST_F(ImportParserTest, LineEndsAreTokensOfTheirOwn) {
  EXPECT_EQ(Tokens("a\r\nb\nc", ','), (TTokens{"1:a", "13:\r", "10:\n", "1:b", "10:\n", "1:c"}));
}

TEST_F(ImportParserTest, TabsAndQuotesInsideBareValuesAreKept) {
  // A leading tab is data, unlike a leading blank. In a bare value doubled quotes of both kinds
  // shrink to one, while the single one in "it's" stays.
  EXPECT_EQ(Tokens("\tx|O''Brien|say \"\"hi\"\"|it's", '|'),
            (TTokens{"1:\tx", "124:|", "1:O'Brien", "124:|", "1:say \"hi\"", "124:|", "1:it's"}));
  Buffer = "\tx ";
  Parser.SetLine(Buffer.c_str());
  Parser.NextToken();
  EXPECT_EQ(Parser.TokenText(), "\tx ");
}

TEST_F(ImportParserTest, QuotedValuesReduceOnlyTheirOwnQuote) {
  EXPECT_EQ(Tokens("'it''s \"\"so\"\"',\"a''b\"", ','),
            (TTokens{"3:it's \"\"so\"\"", "44:,", "4:a''b"}));
  Buffer = "'it''s' ";
  Parser.SetLine(Buffer.c_str());
  Parser.NextToken();
  // TokenText is the value as written, with its quotes still doubled and without the blank after
  // the closing quote.
  EXPECT_EQ(Parser.TokenText(), "'it''s'");
}

TEST_F(ImportParserTest, ColumnsCountFromTheLineStart) {
  Buffer = "a,bb\n  ccc";
  Parser.Delimiter = ',';
  Parser.SetLine(Buffer.c_str());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;
  while (Parser.NextToken() != itEnd) {
    positions.emplace_back(Parser.CurrentLine(), Parser.CurrentColumn());
    if (Parser.IsToken(itLineFeed)) Parser.NextLine();
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {1, 1}, {1, 2}, {1, 3}, {1, 5}, {2, 3}};
  EXPECT_EQ(positions, expected);
}

TEST_F(ImportParserTest, AnUnterminatedQuoteIsReportedAtTheOpeningQuote) {
  // The quoted value does not run on into the next line, so the 2 there is not part of the
  // message.
  const auto error = ErrorOf("x\n1,'abc\n2", ',');
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Code, ORVANE_IMPORTERROR);
  EXPECT_EQ(error->ErrorText(), "Expected ' but instead found 'ab in import data");
  EXPECT_EQ(error->Line, 2u);
  EXPECT_EQ(error->Column, 3u);
  EXPECT_EQ(error->TableName(), "contacts");

  // The final pair counts as one quote inside the value, which leaves the value without a closing
  // quote.
  const auto doubled = ErrorOf("\"a\"\"", ',');
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(doubled->ErrorText(), "Expected \" but instead found \"a\" in import data");
}

TEST_F(ImportParserTest, TheImportsOwnErrors) {
  Buffer = "12,abc";
  Parser.Delimiter = ',';
  Parser.SetLine(Buffer.c_str());
  // Three calls step over "12" and the comma to "abc", the current token the error names, at
  // column 4.
  Parser.NextToken();
  Parser.NextToken();
  Parser.NextToken();
  try {
    Parser.RaiseInvalidValue();
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().ErrorText(), "Invalid expression abc found  in import data");
    EXPECT_EQ(error.Context().Column, 4u);
    EXPECT_STREQ(error.what(),
                 "ORVANE Engine Error # 11309 An error occurred during the import into the table "
                 "'contacts' - Invalid expression abc found  in import data");
  }
  try {
    Parser.RaiseError("Invalid number of fields");
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().ErrorText(), "Invalid number of fields in import data");
  }
  // At the end there is no token to quote, so the message becomes "Missing ," without a "but
  // instead found" part.
  Parser.NextToken();  // the end
  try {
    Parser.RaiseExpectedChar(',');
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().ErrorText(), "Missing , in import data");
  }
}

TEST_F(ImportParserTest, MessagesAreCutAt255Characters) {
  const auto error = ErrorOf("'" + std::string(1000, 'q'), ',');
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorText().size(), 255u);
}

TEST_F(ImportParserTest, AParserWithoutABufferReportsTheEnd) {
  // SetLine has not been called here, so the parser must cope with having no text at all.
  EXPECT_EQ(Parser.NextToken(), itEnd);
  EXPECT_EQ(Parser.TokenText(), "");
}

}  // namespace
}  // namespace orvane
