#include "dbengine/sql/plan_text.h"

namespace orvane {

namespace {

bool IsBreakAfter(char C) { return C == ' ' || C == ',' || C == '-'; }

std::size_t SkipBlanks(std::string_view Text, std::size_t From) {
  while (From < Text.size() && Text[From] == ' ') ++From;
  return From;
}

}  // namespace

std::string WrapPlanLine(std::string_view Text, std::size_t MaxColumns) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::string result;
  std::size_t lineStart = 0;
  std::size_t cut = kNone;  // after the last break character of the line
  char quote = 0;
  std::size_t i = 0;
  // Ends the line before End and starts the next one at Next; when only
  // blanks follow, they are dropped instead and the text is done.
  const auto endLine = [&](std::size_t End, std::size_t Next) {
    if (Next >= Text.size()) {
      result.append(Text.substr(lineStart, End - lineStart));
      lineStart = Text.size();
      return false;
    }
    result.append(Text.substr(lineStart, End - lineStart)).append("\r\n");
    lineStart = Next;
    cut = kNone;
    return true;
  };
  while (i < Text.size()) {
    const char c = Text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\r' || c == '\n') {
      const std::size_t next = i + (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n' ? 2 : 1);
      result.append(Text.substr(lineStart, i - lineStart)).append("\r\n");
      lineStart = i = next;
      cut = kNone;
      continue;
    }
    if (quote == 0 && i - lineStart >= MaxColumns) {
      // C would be one character too many.
      if (c == ' ') {
        const std::size_t next = SkipBlanks(Text, i);
        if (!endLine(i, next)) break;
        i = next;
        continue;
      }
      if (cut != kNone && !endLine(cut, SkipBlanks(Text, cut))) break;
    }
    if (quote == 0 && IsBreakAfter(c)) cut = i + 1;
    ++i;
  }
  result.append(Text.substr(lineStart));
  return result;
}

}  // namespace orvane
