/*
 * Reports a failed check on standard error, flushes it because abort need not, and ends the
 * process.
 */
#include "dbengine/core/engine_checks.h"

#include <cstdio>
#include <cstdlib>

namespace orvane {

void EngineCheckFailed(const char* Condition, const char* What, const char* File, int Line) {
  std::fprintf(stderr, "%s:%d: engine check failed: %s (%s)\n", File, Line, What, Condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvane
