// TSpillMapping: the front of a cache's spill file mapped into memory, so
// that writing a unit to the spill file or reading it back is a copy in
// memory rather than a system call.  The spill file is temporary and never
// forced; its pages live in the system's file cache either way.
//
// Contract:
// - Reach(Handle, Name, End, Step) answers whether the first End bytes of
//   the file are mapped, growing the mapping when they are not: to at least
//   End, Step (rounded up to whole pages) and twice what was mapped, at most
//   kSpillMappingMaxGrowth more than that.  The room is reserved on the
//   device before it is mapped (OSReserveFileSpace), so a full device fails
//   the growth, never a later copy.  Each growth first asks the file fault
//   hook (file_fault_shim.h) for a Write of Name.
// - A failed growth (refused, no room, a file system that cannot promise
//   the room, no mapping) keeps what is mapped and stops further growth:
//   the caller moves bytes beyond the mapping with positioned reads and
//   writes, which see the same file.
// - Holds(Offset, Size) answers whether those bytes are mapped; At(Offset)
//   is their address.  An address is good until the next Reach or Release.
// - Release unmaps (the file may then be closed and deleted) and allows
//   growth again; the destructor releases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbengine/core/os_files.h"

namespace orvane {

// The most one growth adds beyond what the write needs.
inline constexpr std::size_t kSpillMappingMaxGrowth = 16 * 1024 * 1024;

class TSpillMapping {
 public:
  TSpillMapping() = default;
  ~TSpillMapping() { Release(); }
  TSpillMapping(const TSpillMapping&) = delete;
  TSpillMapping& operator=(const TSpillMapping&) = delete;

  bool Reach(TOSHandle Handle, std::string_view Name, std::int64_t End, std::int64_t Step) {
    return (End >= 0 && static_cast<std::uint64_t>(End) <= Bytes_) || Grow(Handle, Name, End, Step);
  }
  bool Holds(std::int64_t Offset, std::size_t Size) const {
    return Offset >= 0 && static_cast<std::uint64_t>(Offset) + Size <= Bytes_;
  }
  std::uint8_t* At(std::int64_t Offset) const { return Start_ + Offset; }
  std::size_t MappedBytes() const { return Bytes_; }
  void Release();

 private:
  bool Grow(TOSHandle Handle, std::string_view Name, std::int64_t End, std::int64_t Step);

  std::uint8_t* Start_ = nullptr;
  std::size_t Bytes_ = 0;
  bool Stopped_ = false;
};

}  // namespace orvane
