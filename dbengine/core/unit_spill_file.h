// TUnitSpillFile: the spill file of one table file's cache (buffered_file.h),
// where a transaction's cache puts the file images of modified units it has
// no room for.  Private to the cache and its tests.
//
// Contract:
// - Create makes the file in the given folder (the engine's temporary folder
//   when empty) by an exclusive create of mode 0600; the destructor closes
//   and deletes it.
// - Write and Read move unit images at byte offsets; End is where the next
//   new image goes, moved by Grow.  Images appended at End are gathered in
//   memory and written kSpillRunBytes at once; a read takes gathered images
//   from memory.  Once units went back and forth (NoteRoundTrip) as often as
//   the file holds units, and at least kSpillRoundTripsBeforeMapping times,
//   the file is mapped into memory (spill_mapping.h) and a write or read
//   there is a copy; bytes the mapping could not reach go by positioned
//   reads and writes.  Write and Read answer false on a short transfer (a
//   failed write keeps its gathered images for the next one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/os_files.h"
#include "dbengine/core/spill_mapping.h"

namespace orvane {

class TDataEngine;

// Spill images are gathered and written up to this many bytes at once.
inline constexpr std::int64_t kSpillRunBytes = 64 * 1024;
// The spill file is mapped into memory once units went back and forth (read
// back, or written again) as often as it holds units, and at least this
// often.
inline constexpr std::int64_t kSpillRoundTripsBeforeMapping = 64;

class TUnitSpillFile {
 public:
  // UnitSize: the bytes of one unit image (the mapping grows by 64 units).
  explicit TUnitSpillFile(std::uint32_t UnitSize) : UnitSize_(UnitSize) {}
  ~TUnitSpillFile();
  TUnitSpillFile(const TUnitSpillFile&) = delete;
  TUnitSpillFile& operator=(const TUnitSpillFile&) = delete;

  bool Create(TDataEngine& Engine, const std::string& Folder);

  const std::string& Name() const { return Name_; }
  std::int64_t End() const { return End_; }
  void Grow(std::int64_t Bytes) { End_ += Bytes; }
  void NoteRoundTrip() { ++RoundTrips_; }
  std::size_t MappedBytes() const { return Map_.MappedBytes(); }
  // Whether the bytes up to End are all mapped.
  bool MapsWhole() const { return Map_.Holds(0, static_cast<std::size_t>(End_)); }

  bool Write(std::int64_t Offset, const std::uint8_t* Image, std::size_t Size);
  bool Read(std::int64_t Offset, std::uint8_t* Image, std::size_t Size) const;
  // Reads Size bytes at Offset into an area kept for the next read back, and
  // answers it (nullptr when the read fails).
  std::uint8_t* ReadBack(std::int64_t Offset, std::size_t Size);

 private:
  // Keeps Size bytes for Offset in Pending_ when they lie in it or continue
  // it and it stays within kSpillRunBytes, or starts a gathering at End;
  // false otherwise.
  bool Gather(std::int64_t Offset, const std::uint8_t* Image, std::size_t Size);
  // Writes Pending_ in one write and empties it; on a failure it keeps the
  // images.
  bool WritePending();

  std::uint32_t UnitSize_;
  std::string Name_;
  TOSHandle Handle_ = -1;
  // The front of the file in memory; released before the file closes.
  TSpillMapping Map_;
  std::int64_t RoundTrips_ = 0;
  std::int64_t End_ = 0;
  // Images not written yet, for the file's bytes from PendingStart_ on (the
  // last ones it holds).
  std::vector<std::uint8_t> Pending_;
  std::int64_t PendingStart_ = 0;
  std::vector<std::uint8_t> ReadImage_;
};

}  // namespace orvane
