// The query component's provider operations: plain methods that no part of
// the program calls.
#include <cctype>
#include <string>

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

}  // namespace

// The first table the text names after FROM, INTO, UPDATE or TABLE, outside
// quotes and comments; quoted names lose their quotes.
std::string TORVANEQuery::PSGetTableName() const {
  const std::string& text = SQL_;
  bool takeNext = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (ch == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (ch == '"' || ch == '[' || ch == '\'') {
      const char close = ch == '[' ? ']' : ch;
      const std::size_t end = text.find(close, i + 1);
      const std::string name = text.substr(i + 1, (end == std::string::npos ? text.size() : end) - i - 1);
      if (takeNext && ch != '\'') return name;
      takeNext = false;
      i = end == std::string::npos ? text.size() : end + 1;
    } else if (IsWordChar(ch)) {
      std::size_t end = i;
      while (end < text.size() && IsWordChar(text[end])) ++end;
      const std::string word = text.substr(i, end - i);
      if (takeNext) return word;
      const std::string upper = UpperWord(word);
      takeNext = upper == "FROM" || upper == "INTO" || upper == "UPDATE" || upper == "TABLE";
      i = end;
    } else {
      ++i;
    }
  }
  return {};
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
