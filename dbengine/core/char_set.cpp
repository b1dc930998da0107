/*
 * Converts character sets to texts and back; repeated characters collapse into one bit, so a round
 * trip gives them sorted and unique.
 */
#include "dbengine/core/char_set.h"

namespace orvane {

std::string SetToChars(const TCharSet& CharSet) {
  std::string s;
  for (int code = 1; code <= 255; ++code)
    if (CharSet.Contains(static_cast<unsigned char>(code))) s.push_back(static_cast<char>(code));
  return s;
}

TCharSet CharsToSet(std::string_view S) {
  TCharSet set;
  for (const char c : S) set.Include(static_cast<unsigned char>(c));
  return set;
}

}  // namespace orvane
