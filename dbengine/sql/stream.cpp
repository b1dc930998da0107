/*
 * Builds sizing, exact-count transfers and copying on top of the virtual Read, Write and Seek, and
 * implements a stream held in a byte vector. ReadBuffer and WriteBuffer turn a short transfer into
 * EStreamError; CopyFrom goes through them, so a copy that fails midway raises but may leave
 * earlier chunks written. The memory stream accepts whatever position Seek computes and refuses a
 * negative one when bytes are to be moved.
 */
#include "dbengine/sql/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvane {

// Measures by seeking to the end and then puts the position back, so CopyFrom can size its source
// after rewinding it.
std::int64_t TStream::Size() {
  const std::int64_t position = Position();
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, std::size_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::size_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EStreamError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::array<std::uint8_t, 65536> chunk{};
  std::int64_t left = Count;
  while (left > 0) {
    // A copy of 150000 bytes moves as 65536, 65536 and 18928.
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk.size()));
    Source.ReadBuffer(chunk.data(), part);
    WriteBuffer(chunk.data(), part);
    left -= static_cast<std::int64_t>(part);
  }
  return Count;
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) {
  if (Position_ < 0) throw EStreamError("Stream read error");
  const auto size = static_cast<std::int64_t>(Data_.size());
  if (Position_ >= size || Count == 0) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(Count), size - Position_));
  std::memcpy(Buffer, Data_.data() + Position_, n);
  Position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count) {
  if (Position_ < 0) throw EStreamError("Stream write error");
  if (Count == 0) return 0;
  const auto end = static_cast<std::size_t>(Position_) + Count;
  // Writing 2 bytes at position 10 of a 4-byte stream gives end 12; resize fills the gap, bytes 4
  // to 9, with zeros.
  if (end > Data_.size()) Data_.resize(end);
  std::memcpy(Data_.data() + Position_, Buffer, Count);
  Position_ = static_cast<std::int64_t>(end);
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case TSeekOrigin::soBeginning: Position_ = Offset; break;
    case TSeekOrigin::soCurrent: Position_ += Offset; break;
    case TSeekOrigin::soEnd: Position_ = static_cast<std::int64_t>(Data_.size()) + Offset; break;
  }
  return Position_;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Stream size error");
  Data_.resize(static_cast<std::size_t>(NewSize));
  if (Position_ > NewSize) Position_ = NewSize;
}

}  // namespace orvane
