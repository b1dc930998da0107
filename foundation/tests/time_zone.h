// Test helper: the local time zone of a test executable, for cases of
// daylight saving time.  Set it before any test runs, at namespace scope:
//   const bool kInWarsaw = vl::test::UseTimeZone("Europe/Warsaw");
#pragma once

#include <stdlib.h>
#include <time.h>

namespace vl::test {

inline bool UseTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
  return true;
}

}  // namespace vl::test
