// Conversions between the program's windows-1250 texts and GnuPG's UTF-8
// (user ids, error texts).  A character that windows-1250 cannot hold becomes
// "?"; a byte that is not valid UTF-8 becomes "?" too.
#pragma once

#include <string>
#include <string_view>

namespace sigrel {

std::string Cp1250ToUtf8(std::string_view text);
std::string Utf8ToCp1250(std::string_view text);

}  // namespace sigrel
