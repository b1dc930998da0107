/*
 * Small string helpers that cut, pad, search and split. Lengths, counts and positions are ints,
 * checked for sign before they become unsigned sizes; positions are 1-based and 0 means "not
 * found". Most return a new string, but SplitFirst consumes its source in place, and SplitToList
 * repeats it on a copy until nothing is left.
 */
#include "dbengine/core/text_routines.h"

#include <cstddef>
#include <limits>
#include <stdexcept>

namespace orvane {

std::string PadLeft(std::string_view S, int Length, char Ch) {
  std::string result;
  if (Length > 0 && S.size() < static_cast<std::size_t>(Length)) {
    result.assign(static_cast<std::size_t>(Length) - S.size(), Ch);
  }
  result.append(S);
  return result;
}

std::string RepeatStr(std::string_view S, int Count) {
  std::string result;
  if (Count <= 0 || S.empty()) return result;
  const auto times = static_cast<std::size_t>(Count);
  // Dividing avoids the overflow that multiplying could cause before the check; times is at least
  // 1 here.
  if (S.size() > result.max_size() / times) {
    throw std::length_error("RepeatStr: result too long");
  }
  result.reserve(S.size() * times);
  for (std::size_t i = 0; i < times; ++i) result.append(S);
  return result;
}

std::string LeftSubStr(std::string_view S, int Count) {
  if (Count <= 0) return {};
  return std::string(S.substr(0, static_cast<std::size_t>(Count)));
}

std::string RightSubStr(std::string_view S, int Count) {
  if (Count <= 0) return {};
  const auto n = static_cast<std::size_t>(Count);
  // Without this the subtraction below would wrap around for a count larger than the text.
  if (n >= S.size()) return std::string(S);
  return std::string(S.substr(S.size() - n));
}

std::string SubStr(std::string_view S, int Start, int Count) {
  if (Count <= 0) return {};
  const std::size_t from = Start < 1 ? 0 : static_cast<std::size_t>(Start) - 1;
  // substr throws for an offset past the end; a start beyond the text should give an empty string
  // instead.
  if (from >= S.size()) return {};
  return std::string(S.substr(from, static_cast<std::size_t>(Count)));
}

namespace {

// Positions of system strings are ints; texts longer than INT_MAX report
// "absent" for matches whose position would not fit.
int ToPosition(std::size_t index) {
  // The last index that fits is INT_MAX - 1, since adding 1 to INT_MAX would overflow.
  if (index >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return 0;
  }
  return static_cast<int>(index) + 1;
}

}  // namespace

int StrPos(std::string_view SubStr, std::string_view S) {
  if (SubStr.empty()) return 0;
  const std::size_t at = S.find(SubStr);
  return at == std::string_view::npos ? 0 : ToPosition(at);
}

int LastPos(std::string_view SubStr, std::string_view S) {
  // rfind places an empty search text at the end, which would come out as position size + 1.
  if (SubStr.empty() || S.empty()) return 0;
  const std::size_t at = S.rfind(SubStr);
  return at == std::string_view::npos ? 0 : ToPosition(at);
}

std::string RemoveLineBreaks(std::string_view S) {
  std::string result;
  result.reserve(S.size());
  for (char c : S) {
    if (c != '\r' && c != '\n') result.push_back(c);
  }
  return result;
}

std::string RemoveQuotes(char QuoteChar, std::string_view S) {
  // Each flag is off only for the opposite quote, so any other character turns both on.
  const bool doubleQuotes = QuoteChar != '\'';
  const bool apostrophes = QuoteChar != '"';
  auto isQuote = [&](char c) {
    return (c == '"' && doubleQuotes) || (c == '\'' && apostrophes);
  };
  // Walk from the end, keeping characters in reverse, and drop the second of
  // every pair of equal quotes.
  std::string reversed;
  reversed.reserve(S.size());
  std::size_t i = S.size();
  while (i > 0) {
    const char c = S[i - 1];
    reversed.push_back(c);
    // The character is already kept, so stepping by two skips its twin. For three apostrophes, i
    // goes 3, 1, 0 and two are kept.
    if (i >= 2 && isQuote(c) && S[i - 2] == c) {
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

void SplitFirst(std::string& S, std::string_view Separator, std::string& Part) {
  const std::size_t at =
      Separator.empty() ? std::string::npos : S.find(Separator);
  if (at == std::string::npos) {
    Part = std::move(S);
    // A moved-from string has no guaranteed content, and SplitToList relies on an empty one to end
    // its loop.
    S.clear();
    return;
  }
  // Copied before the erase takes it away with the separator: "key=value" has at = 3, loses 4
  // characters and leaves "value".
  Part = S.substr(0, at);
  S.erase(0, at + Separator.size());
}

void SplitToList(std::string_view S, std::string_view Separator,
                 std::vector<std::string>& List) {
  List.clear();
  std::string rest(S);
  std::string part;
  // Each pass either removes a non-empty separator or empties rest, so the loop ends. After "a;"
  // nothing is left, hence no empty last entry.
  while (!rest.empty()) {
    SplitFirst(rest, Separator, part);
    List.push_back(part);
  }
}

}  // namespace orvane
