// Names of the cases of a parameterised engine test: stable from one run to
// the next (a case's name never holds the bytes of its parameter, which
// differ with every process) and readable in CTest's list.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::testing {

// "<Index>_<Text>": each run of characters of Text other than ASCII letters
// and digits becomes one "_"; the text part is cut to 48 characters.
inline std::string CaseName(std::size_t Index, std::string_view Text) {
  std::string name = std::to_string(Index);
  bool gap = true;
  std::size_t kept = 0;
  for (const char c : Text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) {
      gap = true;
      continue;
    }
    if (kept >= 48) break;
    if (gap) name += '_';
    gap = false;
    name += c;
    ++kept;
  }
  return name;
}

// The name generator of a case table whose cases carry their text in Member.
template <typename TCase, typename TText>
auto CaseNamesFrom(TText TCase::*Member) {
  return [Member](const ::testing::TestParamInfo<TCase>& Info) {
    return CaseName(Info.index, std::string_view(Info.param.*Member));
  };
}

}  // namespace orvane::testing
