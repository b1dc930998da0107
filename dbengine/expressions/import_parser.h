// TImportParser: splits delimited text into values for a table import.
//
// The parser works on the caller's zero-terminated buffer (which must outlive
// the scan) and returns one token at a time:
//   0            end of the buffer (the terminating zero; the position stays)
//   1            bare value: from the first non-space character up to, not
//                including, the next zero, CR, LF or delimiter; trailing spaces
//                and quote characters inside belong to the value
//   3, 4         value in single or double quotes; a doubled quote stands for one
//   10, 13       a line feed or a carriage return, one character each
//   Delimiter    the delimiter, one character
// Only spaces (code 32) are skipped before a token; a tab is part of a value.
// Two delimiters in a row yield no value token between them.
//
// Errors raise EORVANEEngineError with ErrorCode, the message (at most 255
// characters), the current line and column, DatabaseName and TableName:
//   "Missing <ch> in <Context>" / "Expected <ch> but instead found <token> in <Context>"
//   "Invalid expression <token> found  in <Context>"
//   "<message> in <Context>"
// An unterminated quoted value raises the expected-character error for its
// quote, positioned at the opening quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/expressions/expression_object.h"

namespace orvane {

inline constexpr std::uint8_t itEnd = 0;
inline constexpr std::uint8_t itValue = 1;
inline constexpr std::uint8_t itSingleQuoted = 3;
inline constexpr std::uint8_t itDoubleQuoted = 4;
inline constexpr std::uint8_t itLineFeed = 10;
inline constexpr std::uint8_t itCarriageReturn = 13;

class TImportParser {
 public:
  explicit TImportParser(TExpressionObject* Cursor);
  virtual ~TImportParser();
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  TExpressionObject* Owner = nullptr;  // the importing cursor
  char Delimiter = ',';
  std::uint16_t ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string Context;

  // Starts scanning Buffer (zero-terminated, owned by the caller) at line 1.
  void SetLine(const char* Buffer);
  // After the caller has consumed a line end: the next line starts here.
  void NextLine();
  void SkipSpaces();
  std::uint8_t NextToken();
  std::uint8_t TokenType() const { return TokenType_; }
  bool IsToken(std::uint8_t Type) const { return TokenType_ == Type; }
  void GetTokenText(std::string& S) const;
  std::string TokenText() const;
  // A quoted value without its quotes, doubled quotes of its kind reduced;
  // any other token with doubled "'" and doubled '"' both reduced.
  void GetTokenValue(std::string& S) const;
  std::string TokenValue() const;
  std::uint32_t CurrentLine() const { return Line_; }
  std::uint32_t CurrentColumn() const;

  [[noreturn]] void RaiseExpectedChar(char Ch);
  [[noreturn]] void RaiseInvalidValue();
  [[noreturn]] void RaiseError(std::string_view Message);

 private:
  void ScanQuoted(char Quote, std::uint8_t Type);
  [[noreturn]] void Raise(const std::string& Message);

  const char* Buffer_ = nullptr;
  const char* Pos_ = nullptr;
  const char* TokenStart_ = nullptr;
  const char* TokenEnd_ = nullptr;
  const char* LineStart_ = nullptr;
  std::uint8_t TokenType_ = itEnd;
  std::uint32_t Line_ = 0;
};

}  // namespace orvane
