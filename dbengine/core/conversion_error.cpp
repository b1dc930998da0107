/*
 * Builds a conversion error's message and throws it; a pattern without "%s" is thrown unchanged.
 */
#include "dbengine/core/conversion_error.h"

namespace orvane {

void RaiseConvertError(std::string_view Pattern, std::string_view Text) {
  std::string message(Pattern);
  if (const auto at = message.find("%s"); at != std::string::npos)
    message.replace(at, 2, Text);
  throw EConvertError(message);
}

}  // namespace orvane
