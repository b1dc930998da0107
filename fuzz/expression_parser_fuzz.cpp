// Fuzzes the expression parser (table filters and SQL expressions, with
// sub-selects read through a miniature statement layer), the SQL type-name
// reader and the import line parser.  Every input must either parse or raise
// the engine error; a parsed tree must copy to an equal tree, render, and free
// without leaks.
//
// Input: the first byte selects the mode (bits 6-7) and the parse flags (bits
// 0-5); for the import parser the second byte is the delimiter.  The rest is
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/import_parser.h"

using namespace orvane;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct TStatement : TExpressionObject {
  std::vector<std::unique_ptr<TExpressionObject>> SubQueries;
  std::string SqlText;
};

// Reads "SELECT <expr> FROM <token> [WHERE <expr>]" with the same parser, as
// the statement layer does, and keeps the trees it reads.
class TStatementServices : public TParserServices {
 public:
  explicit TStatementServices(TExpressionParser& Parser) : Parser_(Parser) {}
  bool SupportsSubQueries() const override { return true; }
  std::unique_ptr<TExpressionObject> CreateSubQuery(TExpressionObject*) override {
    return std::make_unique<TStatement>();
  }
  TExpressionObject* AddSubQuery(TExpressionObject* Query,
                                 std::unique_ptr<TExpressionObject> SubQuery) override {
    auto* owner = dynamic_cast<TStatement*>(Query);
    if (owner == nullptr) return nullptr;
    owner->SubQueries.push_back(std::move(SubQuery));
    return owner->SubQueries.back().get();
  }
  void ParseSubQuery(TExpressionObject* SubQuery, TExpressionObject*) override {
    constexpr std::uint8_t kFlags = 0x3D;  // everything but "*"
    Parser_.MarkRawStart();
    Parser_.NextToken();
    Trees_.push_back(Parser_.ParseExpression(kFlags));
    Parser_.ExpectKeyword("FROM");
    Parser_.NextToken();
    Parser_.NextToken();
    if (Parser_.IsKeyword("WHERE")) {
      Parser_.NextToken();
      Trees_.push_back(Parser_.ParseExpression(kFlags));
    }
    Parser_.GetRawText(static_cast<TStatement*>(SubQuery)->SqlText);
  }
  std::string SubQueryText(TExpressionObject* SubQuery) override {
    return static_cast<TStatement*>(SubQuery)->SqlText;
  }

 private:
  TExpressionParser& Parser_;
  std::vector<TExpTokenHolder> Trees_;
};

void WalkTree(TExpToken* tree) {
  TExpTokenHolder copy = CopyExpression(tree);
  Check(SameExpression(tree, copy.get()));
  Check(ExpressionToText(tree) == ExpressionToText(copy.get()));
  FindFirstColumn(tree);
  LastPlacedOperand(tree);
}

void ParseExpressionText(std::string_view text, std::uint8_t flags, bool asFilter) {
  TExpressionParser parser(nullptr);
  TStatementServices services(parser);
  TStatement statement;
  if (asFilter) {
    parser.ErrorCode = ORVANE_INVALIDFILTER;
    parser.Context = "filter expression";
    flags = kFilterParseFlags;
  } else {
    parser.ErrorCode = ORVANE_SQLPARSE;
    parser.Context = "WHERE clause";
    parser.Services = &services;
  }
  parser.Query = &statement;
  try {
    parser.SetText(text, 1, 1);
    parser.NextToken();
    TExpTokenHolder tree(parser.ParseExpression(flags));
    Check(tree != nullptr);
    Check(parser.Query == &statement);
    WalkTree(tree.get());
  } catch (const EORVANEEngineError& error) {
    Check(error.ErrorCode() == parser.ErrorCode);
    Check(error.Context().Line >= 1 && error.Context().Column >= 1);
    Check(parser.Query == &statement);
  }
}

void ParseTypeText(std::string_view text, std::uint8_t flags) {
  TExpressionParser parser(nullptr);
  parser.ErrorCode = ORVANE_SQLPARSE;
  auto column = std::make_unique<TExpToken>();
  try {
    parser.SetText(text, 1, 1);
    parser.NextToken();
    parser.ParseDataType(*column, flags, (flags & 1) != 0);
  } catch (const EORVANEEngineError& error) {
    Check(error.ErrorCode() == ORVANE_SQLPARSE);
  }
}

void ParseImportText(std::string_view text, char delimiter) {
  const std::string buffer(text);  // zero-terminated
  TImportParser parser(nullptr);
  parser.ErrorCode = ORVANE_IMPORTERROR;
  parser.Context = "import data";
  parser.Delimiter = delimiter;
  try {
    parser.SetLine(buffer.c_str());
    std::size_t tokens = 0;
    while (parser.NextToken() != itEnd) {
      Check(++tokens <= buffer.size());
      std::string value;
      parser.GetTokenValue(value);
      if (parser.IsToken(itLineFeed)) parser.NextLine();
    }
  } catch (const EORVANEEngineError& error) {
    Check(error.ErrorCode() == ORVANE_IMPORTERROR);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0] >> 6;
  const std::uint8_t flags = data[0] & 0x3F;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode) {
    case 0: ParseExpressionText(text, flags, true); break;
    case 1: ParseExpressionText(text, flags, false); break;
    case 2: ParseTypeText(text, flags); break;
    default:
      if (!text.empty()) ParseImportText(text.substr(1), text[0]);
      break;
  }
  return 0;
}
