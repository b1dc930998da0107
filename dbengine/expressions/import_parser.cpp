/*
 * Splits delimited import text into tokens one call at a time, directly over the caller's buffer.
 * SetLine points every cursor at the text; each NextToken then moves the position past one value,
 * quoted string, delimiter or line-end character. The text and value getters cut their results out
 * of the buffer between the token marks, so it must stay alive and unchanged while tokens are
 * read. Errors take their line and column from the same marks.
 */
#include "dbengine/expressions/import_parser.h"

#include "dbengine/core/engine_error.h"
#include "dbengine/core/short_string.h"
#include "dbengine/core/text_routines.h"

namespace orvane {

namespace {

bool IsLineEnd(char Ch) { return Ch == '\0' || Ch == '\r' || Ch == '\n'; }

}  // namespace

TImportParser::TImportParser(TExpressionObject* Cursor) : Owner(Cursor) {}

TImportParser::~TImportParser() {
  Buffer_ = Pos_ = TokenStart_ = TokenEnd_ = LineStart_ = nullptr;
}

void TImportParser::SetLine(const char* Buffer) {
  Buffer_ = Pos_ = TokenStart_ = TokenEnd_ = LineStart_ = Buffer;
  TokenType_ = itEnd;
  Line_ = 1;
}

// Call this after the line-end token has been consumed, because the new line starts at the current
// position. NextToken doesn't count lines itself, and it returns CR and LF as two separate tokens.
void TImportParser::NextLine() {
  ++Line_;
  LineStart_ = Pos_;
}

void TImportParser::SkipSpaces() {
  if (Pos_ == nullptr) return;
  while (*Pos_ == ' ') ++Pos_;
}

void TImportParser::ScanQuoted(char Quote, std::uint8_t Type) {
  TokenType_ = Type;
  const char* p = Pos_ + 1;
  for (;;) {
    if (IsLineEnd(*p)) {
      // Unterminated: the position stays on the character before the line end.
      Pos_ = TokenEnd_ = p - 1;
      RaiseExpectedChar(Quote);
    }
    if (*p == Quote) {
      // A doubled quote is data, so 'it''s' is one token of seven characters.
      if (p[1] == Quote) {
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    ++p;
  }
  Pos_ = TokenEnd_ = p;
}

std::uint8_t TImportParser::NextToken() {
  if (Pos_ == nullptr) {
    TokenType_ = itEnd;
    return TokenType_;
  }
  SkipSpaces();
  TokenStart_ = TokenEnd_ = Pos_;
  const char c = *Pos_;
  // The position stays on the terminator, so further calls keep returning itEnd.
  if (c == '\0') {
    TokenType_ = itEnd;
  } else if (c == '\n' || c == '\r') {
    ++Pos_;
    TokenType_ = static_cast<std::uint8_t>(c);
  } else if (c == Delimiter) {
    ++Pos_;
    TokenType_ = static_cast<std::uint8_t>(c);
  } else if (c == '\'') {
    ScanQuoted('\'', itSingleQuoted);
  } else if (c == '"') {
    ScanQuoted('"', itDoubleQuoted);
  } else {
    while (!IsLineEnd(*Pos_) && *Pos_ != Delimiter) ++Pos_;
    TokenType_ = itValue;
  }
  return TokenType_;
}

void TImportParser::GetTokenText(std::string& S) const {
  if (TokenStart_ == nullptr || Pos_ <= TokenStart_) {
    S.clear();
    return;
  }
  S.assign(TokenStart_, Pos_);
}

std::string TImportParser::TokenText() const {
  std::string text;
  GetTokenText(text);
  return text;
}

void TImportParser::GetTokenValue(std::string& S) const {
  if (TokenType_ == itSingleQuoted || TokenType_ == itDoubleQuoted) {
    std::string inner;
    // TokenEnd_ is past the closing quote, so 'it''s' yields it''s here, with the inner pair still
    // doubled. The length test keeps the range from running backwards.
    if (TokenStart_ != nullptr && TokenEnd_ >= TokenStart_ + 2) inner.assign(TokenStart_ + 1, TokenEnd_ - 1);
    S = RemoveQuotes(TokenType_ == itSingleQuoted ? '\'' : '"', inner);
    return;
  }
  std::string text;
  GetTokenText(text);
  S = RemoveQuotes(' ', text);
}

std::string TImportParser::TokenValue() const {
  std::string value;
  GetTokenValue(value);
  return value;
}

// One-based, counted in bytes. Right after NextLine the last token still lies before LineStart_,
// which gives 1.
std::uint32_t TImportParser::CurrentColumn() const {
  if (TokenStart_ == nullptr || TokenStart_ < LineStart_) return 1;
  return static_cast<std::uint32_t>(TokenStart_ - LineStart_) + 1;
}

void TImportParser::Raise(const std::string& Message) {
  const std::string text = ToShortString(Message);
  EngineErrors().RaiseError(
      ErrorCode, TErrorTexts{.DatabaseName = DatabaseName, .TableName = TableName, .ErrorText = text},
      Line_, CurrentColumn());
}

void TImportParser::RaiseExpectedChar(char Ch) {
  const std::string what(1, Ch);
  if (TokenStart_ == nullptr || IsLineEnd(*TokenStart_)) Raise("Missing " + what + " in " + Context);
  Raise("Expected " + what + " but instead found " + TokenText() + " in " + Context);
}

void TImportParser::RaiseInvalidValue() {
  Raise("Invalid expression " + TokenText() + " found " + " in " + Context);
}

void TImportParser::RaiseError(std::string_view Message) {
  Raise(std::string(Message) + " in " + Context);
}

}  // namespace orvane
