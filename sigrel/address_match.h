// Whether an OpenPGP user id belongs to an e-mail address.
//
// It does when the whole user id is the address, or when it ends with the
// address in angle brackets ("Jan <jan@example.pl>"); letters compare in any
// case.  "evil <jan@example.pl>x" and "<xjan@example.pl>" do not belong to
// jan@example.pl, and an empty address belongs to no user id.  GnuPG's own
// "<address>" search is looser than this, so every key it finds is checked
// here before it is used.
#pragma once

#include <string_view>

namespace sigrel {

bool UserIdNamesAddress(std::string_view userId, std::string_view address);

// Equal but for the case of ASCII letters (user ids are UTF-8; GnuPG folds
// only those too).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// Two addresses are the same when they are equal but for letter case.
inline bool SameAddress(std::string_view a, std::string_view b) {
  return EqualIgnoringAsciiCase(a, b);
}

}  // namespace sigrel
