// IsPrefixPattern: whether a pattern matches exactly the texts that begin with
// its literal part, so that a comparison with it can become a prefix
// comparison.
//
// Pattern is read up to its end or its first zero byte.  A wildcard is
// escaped when it is not the first character and the character before it is
// Escape (0: nothing escapes).  The answer:
//   - an empty pattern: false;
//   - a pattern that starts with the wildcard (and Escape is not the wildcard):
//     true exactly when it is wildcards only;
//   - otherwise: true when the pattern ends in an unescaped wildcard and every
//     earlier wildcard is either escaped or directly followed by another
//     wildcard ("ab%%", "a\%b%"); false when there is no wildcard, the last one
//     is escaped ("abc\%"), or a wildcard stands alone inside ("a%b%").
#pragma once

#include <string_view>

namespace orvane {

bool IsPrefixPattern(std::string_view Pattern, char Wildcard, char Escape);

}  // namespace orvane
