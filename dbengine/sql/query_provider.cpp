// The query component's provider operations: plain methods that no part of
// the program calls.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/index_defs.h"
#include "dbengine/sql/query_component.h"

namespace orvane {

namespace {

bool IsWordChar(char Ch) {
  const auto c = static_cast<unsigned char>(Ch);
  return std::isalnum(c) != 0 || c == '_' || c >= 128;
}

std::string UpperWord(std::string_view Word) {
  std::string upper(Word);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return upper;
}

// One piece of SQL text outside comments: a word, a quoted name ("x" or
// [x], without its quotes), a string literal, or one other character.
struct TSQLToken {
  enum TKind : std::uint8_t { Word, Name, Literal, Other } Kind;
  std::string Text;
};

std::vector<TSQLToken> Tokens(std::string_view Text) {
  std::vector<TSQLToken> tokens;
  std::size_t i = 0;
  while (i < Text.size()) {
    const char ch = Text[i];
    if (ch == '-' && i + 1 < Text.size() && Text[i + 1] == '-') {
      while (i < Text.size() && Text[i] != '\n') ++i;
    } else if (ch == '/' && i + 1 < Text.size() && Text[i + 1] == '*') {
      const std::size_t end = Text.find("*/", i + 2);
      i = end == std::string::npos ? Text.size() : end + 2;
    } else if (ch == '"' || ch == '[' || ch == '\'') {
      const char close = ch == '[' ? ']' : ch;
      const std::size_t end = std::min(Text.find(close, i + 1), Text.size());
      tokens.push_back({ch == '\'' ? TSQLToken::Literal : TSQLToken::Name, std::string(Text.substr(i + 1, end - i - 1))});
      i = end + 1;
    } else if (IsWordChar(ch)) {
      std::size_t end = i;
      while (end < Text.size() && IsWordChar(Text[end])) ++end;
      tokens.push_back({TSQLToken::Word, std::string(Text.substr(i, end - i))});
      i = end;
    } else {
      if (std::isspace(static_cast<unsigned char>(ch)) == 0) tokens.push_back({TSQLToken::Other, std::string(1, ch)});
      ++i;
    }
  }
  return tokens;
}

bool IsKeyword(const TSQLToken& Token, std::string_view Keyword) {
  return Token.Kind == TSQLToken::Word && UpperWord(Token.Text) == Keyword;
}

bool IsName(const TSQLToken& Token) {
  return Token.Kind == TSQLToken::Name ||
         (Token.Kind == TSQLToken::Word && std::isdigit(static_cast<unsigned char>(Token.Text[0])) == 0);
}

}  // namespace

// The first table the text names after FROM, INTO, UPDATE or TABLE.
std::string TORVANEQuery::PSGetTableName() const {
  const std::vector<TSQLToken> tokens = Tokens(SQL_);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const TSQLToken& token = tokens[i];
    if (IsKeyword(token, "FROM") || IsKeyword(token, "INTO") || IsKeyword(token, "UPDATE") ||
        IsKeyword(token, "TABLE")) {
      if (IsName(tokens[i + 1])) return tokens[i + 1].Text;
    }
  }
  return {};
}

// The columns of the text's last ORDER BY: names, optionally qualified
// ("t.Name" orders by Name), each with ASC or DESC.  An ORDER BY that names a
// column by its position or by an expression gives none.
std::unique_ptr<TIndexDef> TORVANEQuery::PSGetDefaultOrder() const {
  const std::vector<TSQLToken> tokens = Tokens(SQL_);
  std::size_t start = tokens.size();
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (IsKeyword(tokens[i], "ORDER") && IsKeyword(tokens[i + 1], "BY")) start = i + 2;
  }
  if (start >= tokens.size()) return nullptr;
  std::string fields;
  std::string descending;
  std::size_t i = start;
  for (;;) {
    if (i >= tokens.size() || !IsName(tokens[i])) return nullptr;
    std::string name = tokens[i++].Text;
    while (i + 1 < tokens.size() && tokens[i].Text == "." && IsName(tokens[i + 1])) {
      name = tokens[i + 1].Text;
      i += 2;
    }
    bool desc = false;
    if (i < tokens.size() && (IsKeyword(tokens[i], "ASC") || IsKeyword(tokens[i], "DESC"))) {
      desc = IsKeyword(tokens[i], "DESC");
      ++i;
    }
    fields += (fields.empty() ? "" : ";") + name;
    if (desc) descending += (descending.empty() ? "" : ";") + name;
    if (i < tokens.size() && tokens[i].Text == ",") {
      ++i;
      continue;
    }
    // The clause ends at the end of the statement or of an enclosing part.
    if (i < tokens.size() && tokens[i].Text != ";" && tokens[i].Text != ")") {
      return nullptr;
    }
    break;
  }
  auto order = std::make_unique<TIndexDef>(nullptr);
  order->SetFields(fields);
  order->SetDescFields(descending);
  return order;
}

void TORVANEQuery::PSSetCommandText(std::string_view Text) {
  if (!Text.empty()) SetSQL(Text);
}

const TORVANEParams& TORVANEQuery::PSGetParams() {
  ProviderParams_.Assign(Params_);
  return ProviderParams_;
}

void TORVANEQuery::PSSetParams(const TORVANEParams& Values) {
  if (Values.Count() > 0) Params_.AssignValues(Values);
  Close();
}

}  // namespace orvane
