// The units of a table file that a walk over it may visit: the count its
// header gives, but never more than the file holds, so that a damaged header
// can't make a check allocate or read for units that do not exist.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dbengine/core/buffered_file.h"

namespace orvane {

inline std::int64_t UnitsOnDisk(TBufferedFile& File) {
  const std::int64_t size = File.GetSize() - File.GetFirstUnitOffset();
  const std::int64_t whole = File.GetUnitSize() == 0 || size <= 0 ? 0 : size / File.GetUnitSize();
  return std::clamp<std::int64_t>(File.GetUnitCount(), 0, whole);
}

}  // namespace orvane
