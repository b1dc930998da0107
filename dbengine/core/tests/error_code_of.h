// Tests' view of engine errors: the code an action raises.
#pragma once

#include <cstdint>
#include <functional>

#include "dbengine/core/engine_error.h"

namespace orvane::testing {

// The code of the engine error Action raises, 0 when it raises none.
inline std::uint16_t CodeOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EORVANEEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace orvane::testing
