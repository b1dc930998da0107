/*
 * Matches an address against a whole user id first and then against its bracketed tail, both
 * through one comparison that folds only A to Z.
 */
#include "sigrel/address_match.h"

namespace sigrel {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool UserIdNamesAddress(std::string_view userId, std::string_view address) {
  if (address.empty() || address.find_first_of("<>") != std::string_view::npos) {
    return false;
  }
  if (SameAddress(userId, address)) {
    return true;
  }
  const size_t bracketed = address.size() + 2;
  if (userId.size() < bracketed || userId.back() != '>') {
    return false;
  }
  const std::string_view tail = userId.substr(userId.size() - bracketed);
  return tail.front() == '<' && EqualIgnoringAsciiCase(tail.substr(1, address.size()), address);
}

}  // namespace sigrel
