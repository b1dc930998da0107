/*
 * Shares one immutable default record, built on first use.
 */
#include "dbengine/core/format_settings.h"

namespace orvane {

const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings kDefault{};
  return kDefault;
}

}  // namespace orvane
