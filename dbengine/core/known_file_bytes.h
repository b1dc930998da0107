// TKnownFileBytes: stretches of a file's bytes as the file holds them now,
// kept by a reader that has just read them, so that a later reader of the
// same stretches need not read them again.
//
// A commit reads the old bytes around every unit it is about to overwrite
// for its journal; the flush that follows writes spans of units and must
// first read the units between the modified ones.  Those are the bytes the
// journal has just read: the flush takes them from here.
//
// Contract:
// - A span holds at most kMaxKnownSpanBytes.  Its memory comes from blocks
//   of that size that go back, when the known bytes go, to spares kept for
//   the process (at most kKnownSpareBytes): a commit's reads land in memory
//   already mapped instead of faulting in fresh pages.
// - Spans are appended in ascending order and never overlap; Append refuses
//   (nullptr) a span that would start before the end of the last one or
//   take more bytes than the budget has left (a budget may be shared by the
//   known bytes of several files), and the caller then reads into a buffer
//   of its own.
// - The bytes stay true only while nobody writes the file: the holder drops
//   them before the file's first write it does not make from them (the
//   flush takes them and drops them when it ends).
// - Fill answers every byte of a stretch: the known ones copied, the others
//   through the caller's reader.  With engine checks on, it reads the known
//   ones too and checks that the file still holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvane {

inline constexpr std::size_t kMaxKnownSpanBytes = 256 * 1024;
inline constexpr std::size_t kKnownSpareBytes = 64u << 20;

class TKnownFileBytes {
 public:
  // Reads Size bytes at Offset of the file into Dest, zeroing what lies past
  // its end.
  using TReader = std::function<void(std::int64_t Offset, std::size_t Size, std::uint8_t* Dest)>;

  // Budget: the bytes still to be kept, taken from by every Append.
  explicit TKnownFileBytes(std::shared_ptr<std::int64_t> Budget) : Budget_(std::move(Budget)) {}
  ~TKnownFileBytes();
  TKnownFileBytes(const TKnownFileBytes&) = delete;
  TKnownFileBytes& operator=(const TKnownFileBytes&) = delete;

  // Room for Size bytes at Offset, to be filled by the caller; nullptr when
  // refused (see the contract).
  std::uint8_t* Append(std::int64_t Offset, std::size_t Size);
  // The last span keeps only its first Size bytes (a short read).
  void ShortenLast(std::size_t Size);

  void Fill(std::int64_t Offset, std::size_t Size, std::uint8_t* Dest, const TReader& ReadUnknown) const;

  bool Empty() const { return Spans_.empty(); }

 private:
  struct TSpan {
    std::int64_t Offset = 0;
    std::size_t Size = 0;
    std::unique_ptr<std::uint8_t[]> Bytes;
  };

  std::shared_ptr<std::int64_t> Budget_;
  std::vector<TSpan> Spans_;
};

}  // namespace orvane
