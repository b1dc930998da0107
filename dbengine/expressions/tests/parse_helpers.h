// Shared helpers of the expression tests: parsing a text the way a table filter
// or an SQL clause does, catching the parser's error, and a structural dump of
// a tree that shows its grouping.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/value_list.h"

namespace orvane::testing {

inline constexpr std::uint8_t kSqlFlags = pfAggregates | pfPredicates | pfParameters |
                                          pfSubSelects | pfQualifiedNames;

// A parser set up as a table cursor sets up its filter parser.
inline void SetUpAsFilter(TExpressionParser& Parser) {
  Parser.ErrorCode = ORVANE_INVALIDFILTER;
  Parser.TableName = "customers";
  Parser.Context = "filter expression";
}

// A parser set up as an SQL statement sets up its own.
inline void SetUpAsSql(TExpressionParser& Parser) {
  Parser.ErrorCode = ORVANE_SQLPARSE;
  Parser.Context = "WHERE clause";
}

// The whole text as one expression; the text must end after it.
inline TExpTokenHolder ParseAll(TExpressionParser& Parser, std::string_view Text,
                                std::uint8_t Flags) {
  Parser.SetText(Text, 1, 1);
  Parser.NextToken();
  TExpTokenHolder tree(Parser.ParseExpression(Flags));
  EXPECT_TRUE(Parser.IsToken(ttEnd)) << "parse of '" << Text << "' stopped at '"
                                     << Parser.TokenText() << "'";
  return tree;
}

// An owner of expressions that only names their engine.
class TEngineOwner : public TExpressionObject {
 public:
  explicit TEngineOwner(TDataEngine* Engine) : Engine_(Engine) {}
  TDataEngine* ExpressionEngine() const override { return Engine_; }

 private:
  TDataEngine* Engine_;
};

// Owner: whose engine's custom functions and extension the parse knows
// (nullptr: none).
inline TExpTokenHolder ParseFilter(std::string_view Text, std::uint8_t Flags = kFilterParseFlags,
                                   TExpressionObject* Owner = nullptr) {
  TExpressionParser parser(Owner);
  SetUpAsFilter(parser);
  return ParseAll(parser, Text, Flags);
}

// The error a parse raises; nullopt when it raises none.
inline std::optional<TErrorContext> ParseErrorOf(TExpressionParser& Parser, std::string_view Text,
                                                 std::uint8_t Flags) {
  try {
    Parser.SetText(Text, 1, 1);
    Parser.NextToken();
    TExpTokenHolder tree(Parser.ParseExpression(Flags));
    return std::nullopt;
  } catch (const EORVANEEngineError& error) {
    return error.Context();
  }
}

inline std::optional<TErrorContext> FilterErrorOf(std::string_view Text,
                                                  std::uint8_t Flags = kFilterParseFlags) {
  TExpressionParser parser(nullptr);
  SetUpAsFilter(parser);
  return ParseErrorOf(parser, Text, Flags);
}

inline std::string OperatorName(const TExpToken& Node) {
  switch (Node.Operator) {
    case opNegate: return "neg";
    case opPlusSign: return "pos";
    default: return Node.Text;
  }
}

inline std::string ConstantText(const TExpToken& Node) {
  if (Node.IsNull) return "null";
  switch (Node.DataType) {
    case dtString: return "'" + std::string(reinterpret_cast<const char*>(Node.Value())) + "'";
    case dtInteger: {
      std::int32_t v;
      std::memcpy(&v, Node.Value(), 4);
      return "i" + std::to_string(v);
    }
    case dtLargeInt: {
      std::int64_t v;
      std::memcpy(&v, Node.Value(), 8);
      return "l" + std::to_string(v);
    }
    case dtFloat: {
      double v;
      std::memcpy(&v, Node.Value(), 8);
      return "f" + std::to_string(v);
    }
    case dtBoolean: {
      std::uint16_t v;
      std::memcpy(&v, Node.Value(), 2);
      return v != 0 ? "true" : "false";
    }
    default: return "?" + Node.Text;
  }
}

// A dump that shows grouping: (op left right), (NOT x), (neg x), (LIKE a b),
// (#code args...) for functions, table.column for columns, typed constants.
inline std::string Dump(const TExpToken* Node) {
  if (Node == nullptr) return "_";
  switch (Node->Kind) {
    case ekUnary: return "(" + OperatorName(*Node) + " " + Dump(Node->Left.get()) + ")";
    case ekBinary: return "(" + Node->Text + " " + Dump(Node->Left.get()) + " " + Dump(Node->Right.get()) + ")";
    case ekPredicate:
    case ekFunction: {
      std::string s = "(" + (Node->Kind == ekFunction ? "#" + std::to_string(Node->Operator)
                                                      : Node->Text);
      for (const TExpTokenHolder& argument : Node->Arguments) s += " " + Dump(argument.get());
      return s + ")";
    }
    case ekColumn: return Node->TableName.empty() ? Node->Name : Node->TableName + "." + Node->Name;
    case ekConstant: return ConstantText(*Node);
    case ekValueList: {
      // The literals of an IN list, one by one as constants.
      const TValueListView items(*Node);
      std::string s;
      TExpToken item;
      for (std::uint32_t i = 0; i < items.Count(); ++i) {
        items.Load(i, item);
        s += (i > 0 ? " " : "") + ConstantText(item);
      }
      return s;
    }
    default: return "?";
  }
}

}  // namespace orvane::testing
