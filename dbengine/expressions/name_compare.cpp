/*
 * Compares two names byte by byte after folding ASCII lower case to upper; lengths must agree, so
 * "ab" differs from "abc".
 */
#include "dbengine/expressions/name_compare.h"

namespace orvane {

namespace {

char FoldAscii(char Ch) { return Ch >= 'a' && Ch <= 'z' ? static_cast<char>(Ch - 'a' + 'A') : Ch; }

}  // namespace

bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (FoldAscii(A[i]) != FoldAscii(B[i])) return false;
  }
  return true;
}

}  // namespace orvane
