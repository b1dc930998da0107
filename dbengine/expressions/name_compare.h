// Case-insensitive equality of keywords and names in expressions.
//
// Keywords, function names and type names are ASCII, so SameNameIgnoringCase
// folds only "a".."z"; bytes of 128 and above must match exactly.
#pragma once

#include <string_view>

namespace orvane {

bool SameNameIgnoringCase(std::string_view A, std::string_view B);

}  // namespace orvane
