#include "dbengine/sql/plan_text.h"

namespace orvane {

namespace {

bool IsBreakAfter(char C) { return C == ' ' || C == ',' || C == '-'; }

}  // namespace

std::string WrapPlanLine(std::string_view Text, std::size_t MaxColumns) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::string result;
  std::size_t lineStart = 0;
  std::size_t cut = kNone;  // after the last break character of the line
  char quote = 0;
  std::size_t i = 0;
  while (i < Text.size()) {
    const char c = Text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\r' || c == '\n') {
      result.append(Text.substr(lineStart, i - lineStart)).append("\r\n");
      i += c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n' ? 2 : 1;
      lineStart = i;
      cut = kNone;
      continue;
    } else if (IsBreakAfter(c)) {
      cut = i + 1;
    }
    ++i;
    if (quote == 0 && i - lineStart > MaxColumns && cut != kNone) {
      std::size_t next = cut;
      while (next < Text.size() && Text[next] == ' ') ++next;
      if (next == Text.size()) break;  // only blanks follow: no empty last line
      result.append(Text.substr(lineStart, cut - lineStart)).append("\r\n");
      lineStart = next;
      if (i < next) i = next;
      cut = kNone;
    }
  }
  result.append(Text.substr(lineStart));
  return result;
}

}  // namespace orvane
