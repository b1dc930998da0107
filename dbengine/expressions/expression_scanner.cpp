// The scanner half of TExpressionParser: text, tokens, marks, spans and errors.
#include <algorithm>
#include <memory>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/short_string.h"
#include "dbengine/core/text_routines.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/name_compare.h"

namespace orvane {

namespace {

// Zero is not a blank: SkipBlanks stops there, and since NextChar never moves past a zero byte,
// counting it as blank would loop forever. Tabs and line ends do count.
bool IsBlank(char Ch) {
  const auto code = static_cast<unsigned char>(Ch);
  return code >= 1 && code <= 32;
}

bool IsExponentChar(char Ch) { return Ch == 'E' || Ch == 'e'; }

bool IsSignChar(char Ch) { return Ch == '+' || Ch == '-'; }

}  // namespace

TExpressionParser::TExpressionParser(TExpressionObject* AOwner) : Owner(AOwner) {}

TExpressionParser::~TExpressionParser() { ClearText(); }

// Line and Column give the place of the text's first character, so errors can refer to a larger
// text around it. No token is read here: the type stays ttEnd until the first NextToken call.
// Column applies to the first line only; NextChar resets the base to 1 after a line end.
void TExpressionParser::SetText(std::string_view Text, std::uint32_t Line, std::uint32_t Column) {
  ClearText();
  Text_.assign(Text.begin(), Text.end());
  HasText_ = true;
  Pos_ = TokenStart_ = TokenEnd_ = LineStart_ = 0;
  MarkStart_ = 0;
  TokenType_ = ttEnd;
  RawMark_ = SourceMark_ = PrevEnd_ = 0;
  MarkedLineStart_ = 0;
  Line_ = MarkedLine_ = Line;
  ColumnBase_ = MarkedColumnBase_ = Column;
}

void TExpressionParser::ClearText() {
  if (!HasText_) return;
  // Swapping with an empty string gives the buffer back, which clear() need not do.
  std::string().swap(Text_);
  HasText_ = false;
  Pos_ = TokenStart_ = TokenEnd_ = MarkStart_ = 0;
  RawMark_ = SourceMark_ = PrevEnd_ = 0;
  LineStart_ = MarkedLineStart_ = 0;
  TokenType_ = ttEnd;
  Line_ = MarkedLine_ = 0;
  ColumnBase_ = MarkedColumnBase_ = 1;
}

void TExpressionParser::GetText(std::string& S) const {
  // Scanning ends at the first zero byte; so does the text.
  S.assign(Text_.c_str());
}

bool TExpressionParser::AtLineEnd(std::size_t Index) const {
  const char c = Ch(Index);
  return c == '\0' || c == '\r' || c == '\n';
}

// Steps over one character and keeps Line_, LineStart_ and ColumnBase_ right, so code that can
// cross a line end must move through here rather than raise Pos_ itself. At the zero byte it stays
// put.
void TExpressionParser::NextChar() {
  const char c = Ch(Pos_);
  if (c == '\0') return;
  if (c == '\r' || c == '\n') {
    ++Pos_;
    // CR LF is one line end: "a\r\nb" raises Line_ by one, not two.
    if (c == '\r' && Ch(Pos_) == '\n') ++Pos_;
    ++Line_;
    ColumnBase_ = 1;
    LineStart_ = Pos_;
    return;
  }
  ++Pos_;
}

char TExpressionParser::SkipBlanks() {
  while (IsBlank(Ch(Pos_))) NextChar();
  return Ch(Pos_);
}

void TExpressionParser::SkipBlanksAndComments() {
  for (;;) {
    const char c = SkipBlanks();
    if (c == '-' && Ch(Pos_ + 1) == '-') {
      // The line end itself is left to the blank skipping.
      while (!AtLineEnd(Pos_)) ++Pos_;
      continue;
    }
    if (c == '/' && Ch(Pos_ + 1) == '*') {
      Pos_ += 2;
      for (;;) {
        const char inside = Ch(Pos_);
        if (inside == '\0') {
          // The comment runs to the end of the text: report it there.
          TokenStart_ = TokenEnd_ = Pos_;
          TokenType_ = ttEnd;
          RaiseExpectedChar('/');
        }
        if (inside == '*' && Ch(Pos_ + 1) == '/') {
          Pos_ += 2;
          break;
        }
        // A block comment may span lines, and NextChar keeps the line count.
        NextChar();
      }
      continue;
    }
    return;
  }
}

// Expects Pos_ on the opening character. No line end is accepted inside, so a finished token lies
// on one line and Pos_ can jump to its end without line counting.
void TExpressionParser::ScanDelimited(char Close, std::uint8_t Type) {
  TokenType_ = Type;
  std::size_t p = Pos_ + 1;
  for (;;) {
    const char c = Ch(p);
    if (c == '\0' || c == '\r' || c == '\n') {
      // Unterminated: the scan position stays on the last character before
      // the line end, so the found text lacks that character.
      Pos_ = p - 1;
      TokenEnd_ = Pos_;
      RaiseExpectedChar(Close);
    }
    if (c == Close) {
      // A doubled quote is content: in 'it''s' the pair is stepped over and the last apostrophe
      // closes. Brackets have no such escape, so the first "]" ends the name.
      if (Close != ']' && Ch(p + 1) == Close) {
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

void TExpressionParser::ScanNumber() {
  TokenType_ = ttInteger;
  if (Ch(Pos_) == '.') {
    // ".5" form: no second "." may follow.
    TokenType_ = ttFloat;
    ++Pos_;
    for (;;) {
      const char c = Ch(Pos_);
      if (IsDigit(c)) {
        ++Pos_;
      } else if (IsExponentChar(c)) {
        ++Pos_;
        if (IsSignChar(Ch(Pos_))) ++Pos_;
      } else {
        break;
      }
    }
    return;
  }
  while (IsDigit(Ch(Pos_))) ++Pos_;
  const char next = Ch(Pos_);
  // "12" stops here as ttInteger, while "1.5e-3" goes on as ttFloat.
  if (next != '.' && !IsExponentChar(next)) return;
  TokenType_ = ttFloat;
  for (;;) {
    const char c = Ch(Pos_);
    if (IsDigit(c) || c == '.') {
      ++Pos_;
    } else if (IsExponentChar(c)) {
      ++Pos_;
      // A sign belongs to the number only directly after the exponent letter, so "1.5-2" ends
      // before the minus.
      if (IsSignChar(Ch(Pos_))) ++Pos_;
    } else {
      break;
    }
  }
}

std::uint8_t TExpressionParser::NextToken() {
  // Taken before blanks and comments are skipped, so PrevEnd_ is the end of the token before the
  // new one; GetRawText and GetSourceText end their spans there.
  PrevEnd_ = Pos_;
  SkipBlanksAndComments();
  TokenStart_ = TokenEnd_ = Pos_;
  const char c = Ch(Pos_);
  if (c == '\0') {
    TokenType_ = ttEnd;
  } else if (IsIdentStartChar(c)) {
    ++Pos_;
    while (IsIdentChar(Ch(Pos_)) || IsNameSymbolChar(Ch(Pos_))) ++Pos_;
    TokenType_ = ttIdentifier;
  } else if (c == '[') {
    ScanDelimited(']', ttBracketName);
  } else if (c == '\'') {
    ScanDelimited('\'', ttString);
  } else if (c == '"') {
    ScanDelimited('"', ttQuotedName);
  } else if (c == '#') {
    ++Pos_;
    while (IsDigit(Ch(Pos_))) ++Pos_;
    // The digits are optional here, and the "#" stays part of the token text.
    TokenType_ = ttCharCode;
  } else if (IsDigit(c) || (c == '.' && IsDigit(Ch(Pos_ + 1)))) {
    ScanNumber();
  } else {
    ++Pos_;
    // Any other character is its own token type, which lets CheckToken turn the type back into the
    // character for its message.
    TokenType_ = static_cast<std::uint8_t>(c);
  }
  return TokenType_;
}

void TExpressionParser::GetTokenText(std::string& S) const {
  S.assign(Text_, TokenStart_, Pos_ > TokenStart_ ? Pos_ - TokenStart_ : 0);
}

std::string TExpressionParser::TokenText() const {
  std::string text;
  GetTokenText(text);
  return text;
}

void TExpressionParser::GetTokenValue(std::string& S) const {
  std::string raw;
  if (TokenType_ == ttBracketName || TokenType_ == ttString || TokenType_ == ttQuotedName) {
    // Leaves out the two delimiters: 'ab' starting at 10 has TokenEnd_ 14, giving length 2 from
    // position 11.
    const std::size_t length = TokenEnd_ >= TokenStart_ + 2 ? TokenEnd_ - TokenStart_ - 2 : 0;
    raw.assign(Text_, TokenStart_ + 1, length);
  } else {
    GetTokenText(raw);
  }
  // A string reduces only doubled apostrophes, everything else both kinds.
  S = RemoveQuotes(TokenType_ == ttString ? '\'' : ' ', raw);
}

std::string TExpressionParser::TokenValue() const {
  std::string value;
  GetTokenValue(value);
  return value;
}

bool TExpressionParser::IsName() const {
  return TokenType_ == ttIdentifier || TokenType_ == ttBracketName ||
         TokenType_ == ttQuotedName;
}

// Only a plain identifier can be a keyword, so a quoted or bracketed name spelled like one remains
// a name.
bool TExpressionParser::IsKeyword(std::string_view Word) const {
  if (TokenType_ != ttIdentifier) return false;
  return SameNameIgnoringCase(std::string_view(Text_).substr(TokenStart_, Pos_ - TokenStart_),
                              Word);
}

void TExpressionParser::CheckToken(std::uint8_t Type) {
  if (!IsToken(Type)) RaiseExpectedChar(static_cast<char>(Type));
}

void TExpressionParser::SkipToken(std::uint8_t Type) {
  CheckToken(Type);
  NextToken();
}

bool TExpressionParser::SkipTokenIf(std::uint8_t Type) {
  if (!IsToken(Type)) return false;
  NextToken();
  return true;
}

void TExpressionParser::ExpectKeyword(std::string_view Word) {
  if (!IsKeyword(Word)) RaiseExpected(Word);
}

// Saves the line data along with the position, because scanning on may move Line_, LineStart_ and
// ColumnBase_ to a later line before the mark is used.
void TExpressionParser::MarkToken() {
  MarkStart_ = TokenStart_;
  MarkedLine_ = Line_;
  MarkedLineStart_ = LineStart_;
  MarkedColumnBase_ = ColumnBase_;
}

// Needs an earlier MarkToken. The node's text runs from the mark through the current token, while
// its line and column are those of the mark: for "a + b" marked at a, with b current, the text is
// "a + b".
TExpTokenHolder TExpressionParser::NewNode() {
  auto node = std::make_unique<TExpToken>();
  GetMarkedText(node->Text);
  node->Line = MarkedLine_;
  node->Column = MarkedColumn();
  node->Query = Query;
  return node;
}

void TExpressionParser::GetMarkedText(std::string& S) const {
  S.assign(Text_, MarkStart_, Pos_ > MarkStart_ ? Pos_ - MarkStart_ : 0);
}

// Counts bytes from the line start: a token at offset 3 of the first line with base 8 is in column
// 11.
std::uint32_t TExpressionParser::CurrentColumn() const {
  const std::size_t offset = TokenStart_ > LineStart_ ? TokenStart_ - LineStart_ : 0;
  return static_cast<std::uint32_t>(offset) + ColumnBase_;
}

std::uint32_t TExpressionParser::MarkedColumn() const {
  // The column base is the one of the marked token's own line.
  const std::size_t offset = MarkStart_ > MarkedLineStart_ ? MarkStart_ - MarkedLineStart_ : 0;
  return static_cast<std::uint32_t>(offset) + MarkedColumnBase_;
}

// There is one slot, so a second call replaces the first mark. It is separate from the marks of
// MarkToken and MarkSourceStart, which can be set without disturbing it.
void TExpressionParser::MarkRawStart() { RawMark_ = TokenStart_; }

// Unlike GetMarkedText, this leaves out the current token: in "a + b )" marked at a, with ")"
// current, it gives "a + b".
void TExpressionParser::GetRawText(std::string& S) const {
  S.assign(Text_, RawMark_, PrevEnd_ > RawMark_ ? PrevEnd_ - RawMark_ : 0);
}

void TExpressionParser::MarkSourceStart() { SourceMark_ = TokenStart_; }

void TExpressionParser::GetSourceText(std::string& S) const {
  const std::string_view span =
      std::string_view(Text_).substr(SourceMark_, PrevEnd_ > SourceMark_ ? PrevEnd_ - SourceMark_ : 0);
  S = RemoveLineBreaks(span);
}

std::string TExpressionParser::FoundText(bool AtMark) const {
  std::string found;
  if (AtMark) {
    GetMarkedText(found);
  } else {
    GetTokenText(found);
  }
  return found;
}

void TExpressionParser::RaiseParseError(const std::string& Message, bool AtMark) {
  const std::uint32_t line = AtMark ? MarkedLine_ : Line_;
  const std::uint32_t column = AtMark ? MarkedColumn() : CurrentColumn();
  const std::string text = ToShortString(Message);
  EngineErrors().RaiseError(
      ErrorCode, TErrorTexts{.DatabaseName = DatabaseName, .TableName = TableName, .ErrorText = text},
      line, column);
}

// There is no return after the first raise, so this relies on RaiseParseError not coming back. A
// token start at a line end or the end of the text reads as "Missing", since there is no text to
// quote.
void TExpressionParser::RaiseExpectedChar(char Expected) {
  const std::string what(1, Expected);
  if (AtLineEnd(TokenStart_)) RaiseParseError("Missing " + what + " in " + Context, false);
  RaiseParseError("Expected " + what + " but instead found " + FoundText(false) + " in " + Context,
                  false);
}

// AtMark moves the end test, the quoted text and the reported position together from the current
// token to the marked one.
void TExpressionParser::RaiseExpected(std::string_view What, bool AtMark) {
  const std::size_t start = AtMark ? MarkStart_ : TokenStart_;
  if (Ch(start) == '\0') {
    RaiseParseError("Missing " + std::string(What) + " in " + Context, AtMark);
  }
  RaiseParseError("Expected " + std::string(What) + " but instead found " + FoundText(AtMark) +
                      " in " + Context,
                  AtMark);
}

void TExpressionParser::RaiseInvalidExpression(bool AtMark) {
  RaiseParseError("Invalid expression " + FoundText(AtMark) + " found " + " in " + Context, AtMark);
}

void TExpressionParser::RaiseTooDeep() {
  RaiseParseError("Expression nested too deeply at " + FoundText(false) + " in " + Context, false);
}

}  // namespace orvane
