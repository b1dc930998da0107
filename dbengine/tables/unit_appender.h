// Units appended to a table file after its last one, written past the cache
// in large sequential writes: the work table of a streamed optimisation and
// the runs of records a bulk append writes.
//
// Contract:
// - Append hands out a zeroed unit image (valid until the next call) for the
//   unit after the file's last one: the file's header counts it at once (its
//   growth checked first) and Number becomes its number.  The caller fills
//   the image as the file stores it in the clear.
// - Units go to the file in writes of at most RunBytes (and at least one
//   unit), enciphered first as the file's cache would encipher them; Flush
//   writes what is pending.  Every write marks the table as written.
// - The file's cache must hold no unit past the file's last one when the
//   appends start; the units written are not cached.  Until the header is
//   written the units lie past the end the file records, so a failure (or a
//   rollback that reads the headers again) leaves nothing the table shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

class TBufferedFile;

class TUnitAppender {
 public:
  TUnitAppender(TBufferedFile& File, std::size_t RunBytes);

  std::uint8_t* Append(std::int32_t& Number);
  void Flush();

 private:
  TBufferedFile& File_;
  std::size_t UnitSize_;
  std::size_t RunBytes_;
  std::vector<std::uint8_t> Pending_;
  std::int32_t FirstPending_ = 0;
};

}  // namespace orvane
