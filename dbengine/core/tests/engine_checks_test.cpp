// The engine's invariant checks: on in the test command's builds, where a
// failed one stops the process with the place and what was broken.
#include "dbengine/core/engine_checks.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(EngineChecks, AFailedCheckStopsTheProcessNamingWhatBroke) {
  if (!kEngineChecks) GTEST_SKIP() << "engine checks are off in this build";
  int evaluated = 0;
  ORVANE_CHECK(++evaluated == 1, "a passing check goes on");
  EXPECT_EQ(evaluated, 1);
  EXPECT_DEATH(ORVANE_CHECK(evaluated == 2, "the count is two"),
               "engine check failed: the count is two \\(evaluated == 2\\)");
}

}  // namespace
}  // namespace orvane
