// Splitting the caller's ";"-separated recipient list.
//
// Each separator that is not the first character of what is left ends one
// address, trimmed of blanks (so a part of blanks only gives an empty address);
// a separator in the first position adds nothing; a non-empty rest after the
// last separator is the last address, trimmed.  "a;;b" gives a and b, " ;b"
// gives "" and b.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sigrel {

std::vector<std::string> SplitRecipients(std::string_view recipients);

// The text without leading and trailing blanks (spaces and control characters).
std::string_view TrimBlanks(std::string_view text);

}  // namespace sigrel
