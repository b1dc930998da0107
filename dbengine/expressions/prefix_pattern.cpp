/*
 * Walks the wildcards from left to right to decide whether a pattern is a plain prefix test.
 */
#include "dbengine/expressions/prefix_pattern.h"

#include <algorithm>

namespace orvane {

bool IsPrefixPattern(std::string_view Pattern, char Wildcard, char Escape) {
  const std::string_view p = Pattern.substr(0, Pattern.find('\0'));
  const std::size_t length = p.size();
  if (length == 0) return false;
  if (p[0] == Wildcard && Escape != Wildcard) {
    return std::all_of(p.begin(), p.end(), [Wildcard](char c) { return c == Wildcard; });
  }
  const auto escaped = [&p, Escape](std::size_t i) { return i > 0 && p[i - 1] == Escape; };
  std::size_t i = p.find(Wildcard);
  while (i != std::string_view::npos) {
    if (i == length - 1) return !escaped(i);
    // In "ab%%" the first wildcard passes because another follows, and the last one then decides;
    // "a%b%" stops here at index 1.
    if (p[i + 1] != Wildcard && !escaped(i)) return false;
    i = p.find(Wildcard, i + 1);
  }
  return false;
}

}  // namespace orvane
