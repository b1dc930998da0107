// TExpressionParser: the engine's scanner and expression parser in one object.
//
// Every table cursor owns one for its filters; every SQL statement handle owns
// one, shared by its query and sub-queries, whose scanner the statement parser
// drives token by token before it hands expression positions to the grammar.
//
// A parse: the owner sets ErrorCode, DatabaseName, TableName, Context, Query
// (and Services), calls SetText, NextToken, then ParseExpression or another
// level.  A level stops at the first token that cannot continue it and leaves
// it current; checking what follows is the caller's duty.  The caller owns the
// returned tree.
//
// Errors: every syntax error raises EORVANEEngineError with ErrorCode, the
// message (at most 255 characters), the line and column (1-based), and
// DatabaseName and TableName:
//   "Missing <what> in <Context>"                       at the end of the text
//   "Expected <what> but instead found <token> in <Context>"
//   "Invalid expression <token> found  in <Context>"    (two blanks before "in")
//   "Expression nested too deeply at <token> in <Context>"
// The last one bounds the parser's recursion (kMaxParseDepth levels: each
// parenthesis, function call, unary sign, operand and sub-select counts) and
// the height of the trees it builds (kMaxExpressionHeight), so no text can
// exhaust the stack of the parser or of the routines that walk its trees.
// A level that fails frees what it has built; the parser keeps its text and
// positions, but a parse is not resumed.
//
// An IN list gathers its literals (constants written in the text, signed
// numbers) into one value list node (value_list.h) at the place of the first;
// its other items stay nodes.  A list of more than kMaxListItems items, or
// of more than kMaxListExpressionItems that stay nodes, raises 11951
// (statement_limits.h).
//
// Tokens (TokenType): 0 end of text; 1 identifier (letters, "_", codes 128 to
// 254, then also digits, "!", "$", "@"; keywords are identifiers); 2 [name];
// 3 'string' (doubled quote for one); 4 "name"; 5 #digits; 6 integer; 7 float;
// any other character is a token of its own code.  Blanks are codes 1 to 32;
// "--" comments run to the line end, "/* */" comments may span lines.  A CR,
// an LF or CR LF ends a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_object.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/parser_services.h"

namespace orvane {

// Token types.
inline constexpr std::uint8_t ttEnd = 0;
inline constexpr std::uint8_t ttIdentifier = 1;
inline constexpr std::uint8_t ttBracketName = 2;
inline constexpr std::uint8_t ttString = 3;
inline constexpr std::uint8_t ttQuotedName = 4;
inline constexpr std::uint8_t ttCharCode = 5;
inline constexpr std::uint8_t ttInteger = 6;
inline constexpr std::uint8_t ttFloat = 7;

// Parse flags: what the surrounding clause allows.
inline constexpr std::uint8_t pfAggregates = 1;      // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT
inline constexpr std::uint8_t pfStar = 2;            // "*" and table.* as first operand, COUNT(*)
inline constexpr std::uint8_t pfPredicates = 4;      // [NOT] BETWEEN, LIKE, IN; IS [NOT] NULL
inline constexpr std::uint8_t pfParameters = 8;      // "?"
inline constexpr std::uint8_t pfSubSelects = 16;     // IN (SELECT ...)
inline constexpr std::uint8_t pfQualifiedNames = 32; // table.column

// What a table filter parses with, and its error code and context.
inline constexpr std::uint8_t kFilterParseFlags = pfPredicates;

inline constexpr int kMaxParseDepth = 256;
inline constexpr std::uint32_t kMaxExpressionHeight = 4096;

class TExpressionParser {
 public:
  explicit TExpressionParser(TExpressionObject* AOwner);
  virtual ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TExpressionObject* Owner = nullptr;
  TParserServices* Services = nullptr;  // not owned; nullptr = the defaults
  std::uint16_t ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string Context;  // put after " in " in every message
  TExpressionObject* Query = nullptr;  // every new node takes it

  // --- Text ---
  // Keeps a private copy of Text (scanning stops at a zero byte) and starts
  // before its first token; Line and Column are the position of its first
  // character in the whole statement (a filter passes 1, 1).
  void SetText(std::string_view Text, std::uint32_t Line = 1, std::uint32_t Column = 1);
  void ClearText();
  void GetText(std::string& S) const;

  // --- Scanning ---
  std::uint8_t NextToken();
  void NextChar();
  char SkipBlanks();
  void SkipBlanksAndComments();
  std::uint8_t TokenType() const { return TokenType_; }
  void GetTokenText(std::string& S) const;
  std::string TokenText() const;
  // Delimited tokens without their delimiters; doubled quotes reduced to one
  // (a string: only "''"; everything else: both kinds).
  void GetTokenValue(std::string& S) const;
  std::string TokenValue() const;
  bool IsToken(std::uint8_t Type) const { return TokenType_ == Type; }
  bool IsName() const;
  bool IsString() const { return TokenType_ == ttString; }
  // An identifier (never a [name] or "name") equal to Word ignoring case.
  bool IsKeyword(std::string_view Word) const;
  void CheckToken(std::uint8_t Type);
  void SkipToken(std::uint8_t Type);
  bool SkipTokenIf(std::uint8_t Type);
  void ExpectKeyword(std::string_view Word);

  // --- Marks and spans ---
  void MarkToken();
  // A new node: Text from the marked token to the scan position, the marked
  // position, and the parser's Query.
  TExpTokenHolder NewNode();
  void GetMarkedText(std::string& S) const;
  // Positions: the current token's line and column; the marked token's line
  // and column (counted with the column base of the marked token's own line).
  std::uint32_t CurrentLine() const { return Line_; }
  std::uint32_t CurrentColumn() const;
  std::uint32_t MarkedLine() const { return MarkedLine_; }
  std::uint32_t MarkedColumn() const;
  // Spans from the token current at the mark to the end of the last token
  // read, as written (raw) or without CR and LF (source).
  void MarkRawStart();
  void GetRawText(std::string& S) const;
  void MarkSourceStart();
  void GetSourceText(std::string& S) const;
  // The same spans for nested readers (a statement and its sub-selects): the
  // current token's offset in the text, and the raw text from such an offset
  // to the end of the last token read.
  std::size_t TokenOffset() const { return TokenStart_; }
  void GetRawTextFrom(std::size_t Offset, std::string& S) const {
    S.assign(Text_, Offset, PrevEnd_ > Offset ? PrevEnd_ - Offset : 0);
  }

  // --- Errors ---
  [[noreturn]] void RaiseExpectedChar(char Ch);
  [[noreturn]] void RaiseExpected(std::string_view What, bool AtMark = false);
  [[noreturn]] void RaiseInvalidExpression(bool AtMark = false);
  [[noreturn]] void RaiseTooDeep();

  // --- Grammar ---
  TExpTokenHolder ParseExpression(std::uint8_t Flags);
  TExpTokenHolder ParseAnd(std::uint8_t Flags);
  TExpTokenHolder ParseNot(std::uint8_t Flags);
  TExpTokenHolder ParseComparison(std::uint8_t Flags);
  TExpTokenHolder ParseAdditive(std::uint8_t Flags);
  TExpTokenHolder ParseMultiplicative(std::uint8_t Flags);
  TExpTokenHolder ParseUnary(std::uint8_t Flags);
  TExpTokenHolder ParsePrimary(std::uint8_t Flags);
  // Reads an SQL type name into Node's DataType and SubType, its length or
  // precision and scale into arguments 1 and 2.  With Optional, a name that is
  // no type returns false and consumes nothing.
  bool ParseDataType(TExpToken& Node, std::uint8_t Flags, bool Optional);
  // Raises the invalid-expression error at the mark when Node is the column "*".
  void CheckNotStar(const TExpToken* Node);

 private:
  // A parsed subtree and its height (1 for a leaf).
  struct TSubtree {
    TExpTokenHolder Node;
    std::uint32_t Height = 0;
  };
  class TDepthGuard;

  TParserServices& ActiveServices();
  char Ch(std::size_t Index) const { return Text_[Index]; }
  bool AtLineEnd(std::size_t Index) const;
  void ScanDelimited(char Close, std::uint8_t Type);
  void ScanNumber();
  [[noreturn]] void RaiseParseError(const std::string& Message, bool AtMark);
  std::string FoundText(bool AtMark) const;

  // Grammar levels.
  using TLevel = TSubtree (TExpressionParser::*)(std::uint8_t Flags);
  // Operands of level Next joined by Keyword into boolean Operator nodes.
  TSubtree DoBooleanChain(std::uint8_t Flags, std::string_view Keyword, std::uint8_t Operator, TLevel Next);
  TSubtree DoExpression(std::uint8_t Flags);
  TSubtree DoAnd(std::uint8_t Flags);
  TSubtree DoNot(std::uint8_t Flags);
  TSubtree DoComparison(std::uint8_t Flags);
  TSubtree DoAdditive(std::uint8_t Flags);
  TSubtree DoMultiplicative(std::uint8_t Flags);
  TSubtree DoUnary(std::uint8_t Flags);
  TSubtree DoPrimary(std::uint8_t Flags);
  TSubtree Binary(TSubtree Left, TExpTokenHolder Op, TSubtree Right);
  void AddArgument(TSubtree& Node, TSubtree Argument, std::size_t Index);
  void AppendArgument(TSubtree& Node, TSubtree Argument);
  TSubtree DoPredicate(TSubtree Left, std::uint8_t Flags, bool Negated);
  TSubtree DoSubSelect(std::uint8_t Flags);
  TSubtree DoIdentifier(std::uint8_t Flags);
  TSubtree DoColumn(std::uint8_t Flags);
  TSubtree DoNumber();
  TSubtree DoFunction(std::uint8_t Flags, std::uint8_t Code);
  TSubtree DoAggregate(std::uint8_t Flags, std::uint8_t Code);
  TSubtree DoCustomFunction(std::uint8_t Flags, const TCustomFunctionInfo& Info);
  TSubtree DoCase(std::uint8_t Flags);
  TSubtree DoTrim(TSubtree Node, std::uint8_t Flags);
  TSubtree DoExtract(TSubtree Node, std::uint8_t Flags);
  TSubtree DoCast(TSubtree Node, std::uint8_t Flags);
  void SkipSeparator(std::string_view Keyword);
  bool SkipSeparatorIf(std::string_view Keyword);
  bool ReadDataType(TExpToken& Node, std::uint8_t Flags, bool Optional, std::uint32_t& Height);
  TExpTokenHolder NewConstant();
  void CheckHeight(std::uint32_t Height);

  std::string Text_;        // private copy; empty = no text
  bool HasText_ = false;
  std::size_t Pos_ = 0;     // next character to scan
  std::size_t TokenStart_ = 0;
  std::size_t TokenEnd_ = 0;  // after the closing delimiter of a delimited token
  std::size_t MarkStart_ = 0;
  std::uint8_t TokenType_ = ttEnd;
  std::size_t RawMark_ = 0;
  std::size_t SourceMark_ = 0;
  std::size_t PrevEnd_ = 0;
  std::uint32_t Line_ = 0;
  std::size_t LineStart_ = 0;
  std::uint32_t MarkedLine_ = 0;
  std::size_t MarkedLineStart_ = 0;
  std::uint32_t ColumnBase_ = 1;
  std::uint32_t MarkedColumnBase_ = 1;
  int ParseDepth_ = 0;
  // The defaults, with the owner's engine, while Services is nullptr.
  TParserServices DefaultServices_;
};

}  // namespace orvane
