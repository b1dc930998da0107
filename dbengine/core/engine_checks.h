// Engine self-checks: invariants that the engine states in its contracts,
// checked while it runs in builds configured with RADEVADIV_ENGINE_CHECKS=ON
// (the test command's builds), and compiled away in every other build.
//
// Contract:
// - ORVANE_CHECK(Condition, What) evaluates Condition only in a checking
//   build; when it is false the process prints the condition, What and the
//   place to standard error and aborts.  A failed check is a fault of the
//   engine, never of its input: bad files and bad calls raise engine errors.
// - kEngineChecks tells code whether to gather what a check compares (a copy
//   taken before an operation), so that other builds pay nothing for it.
#pragma once

namespace orvane {

#if defined(ORVANE_ENGINE_CHECKS) && ORVANE_ENGINE_CHECKS
inline constexpr bool kEngineChecks = true;
#else
inline constexpr bool kEngineChecks = false;
#endif

[[noreturn]] void EngineCheckFailed(const char* Condition, const char* What, const char* File, int Line);

}  // namespace orvane

#define ORVANE_CHECK(Condition, What)                                                  \
  do {                                                                                 \
    if constexpr (::orvane::kEngineChecks) {                                           \
      if (!(Condition)) ::orvane::EngineCheckFailed(#Condition, What, __FILE__, __LINE__); \
    }                                                                                  \
  } while (false)
