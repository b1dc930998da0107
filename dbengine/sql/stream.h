// TStream: the engine's byte stream (memory, file or BLOB value), and
// TMemoryStream over a byte vector.
//
// Contract: Read answers the bytes read (fewer at the end); Write answers the
// bytes written; Seek answers the new position.  ReadBuffer and WriteBuffer
// move exactly Count bytes or raise EStreamError.  CopyFrom copies Count bytes
// from Source's position, or Source's whole value from position 0 when Count
// is 0.  A memory stream refuses a negative position for reading, writing and
// sizing with EStreamError and never grows by more than a write asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orvane {

enum class TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  virtual ~TStream() = default;

  virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
  virtual std::size_t Write(const void* Buffer, std::size_t Count) = 0;
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(std::int64_t NewSize) = 0;
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t Position) { Seek(Position, TSeekOrigin::soBeginning); }
  void ReadBuffer(void* Buffer, std::size_t Count);
  void WriteBuffer(const void* Buffer, std::size_t Count);
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> Data) : Data_(std::move(Data)) {}

  std::size_t Read(void* Buffer, std::size_t Count) override;
  std::size_t Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(Data_.size()); }

  const std::vector<std::uint8_t>& Bytes() const { return Data_; }
  std::vector<std::uint8_t> TakeBytes() { return std::move(Data_); }

 private:
  std::vector<std::uint8_t> Data_;
  std::int64_t Position_ = 0;
};

}  // namespace orvane
