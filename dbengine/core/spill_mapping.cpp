/*
 * Grows one writable mapping over the front of a file and drops it again. A growth asks the fault
 * hook, then reserves device space, then maps; address and length change only once all three
 * succeed.
 */
#include "dbengine/core/spill_mapping.h"

#include <unistd.h>

#include <algorithm>

#include "dbengine/core/file_fault_shim.h"

namespace orvane {

void TSpillMapping::Release() {
  OSUnmapFile(Start_, Bytes_);
  Start_ = nullptr;
  Bytes_ = 0;
  Stopped_ = false;
}

bool TSpillMapping::Grow(TOSHandle Handle, std::string_view Name, std::int64_t End, std::int64_t Step) {
  if (Stopped_ || End <= 0) return false;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Small mappings double and large ones add 16 MiB: 4 MiB mapped asks for 8, 40 asks for 56,
  // unless End or Step is larger.
  std::size_t bytes = std::max({static_cast<std::size_t>(End), static_cast<std::size_t>(std::max<std::int64_t>(Step, 0)),
                                std::min(2 * Bytes_, Bytes_ + kSpillMappingMaxGrowth)});
  bytes = (bytes + page - 1) / page * page;
  void* start = nullptr;
  if (FileOperationAllowed(TFileOperation::Write, Name) &&
      OSReserveFileSpace(Handle, static_cast<std::int64_t>(bytes))) {
    start = Start_ == nullptr ? OSMapFileForWriting(Handle, bytes) : OSGrowFileMapping(Start_, Bytes_, bytes);
  }
  if (start == nullptr) {
    Stopped_ = true;
    return false;
  }
  Start_ = static_cast<std::uint8_t*>(start);
  Bytes_ = bytes;
  return true;
}

}  // namespace orvane
