// Tests' view of engine errors: the code an action raises.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dbengine/core/engine_error.h"

namespace orvane::testing {

// The code of the engine error Action raises, 0 when it raises none; with
// TableName, the table name of the error's context too.
inline std::uint16_t CodeOf(const std::function<void()>& Action, std::string* TableName = nullptr) {
  try {
    Action();
  } catch (const EORVANEEngineError& e) {
    if (TableName != nullptr) *TableName = e.Context().TableName();
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace orvane::testing
