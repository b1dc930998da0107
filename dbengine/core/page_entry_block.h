// The entry block of an index page in memory.
//
// Contract:
// - PageEntryBlockBytes is the block a page of PageSize bytes reserves for
//   keys of KeyLength bytes: a full uncompressed leaf and the entry that
//   overflows it, so that inserting keys does not grow the block; 0 for no
//   keys or a page with no room past its header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/core/index_file_format.h"
#include "dbengine/core/index_pages.h"

namespace orvane {

inline std::size_t PageEntryBlockBytes(std::uint32_t PageSize, std::size_t KeyLength) {
  if (KeyLength == 0 || PageSize <= kPageHeaderSize) return 0;
  const std::size_t leafKeys = (PageSize - kPageHeaderSize) / (KeyLength + 4u);
  return (leafKeys + 1) * (KeyLength + kPageEntryExtra);
}

}  // namespace orvane
