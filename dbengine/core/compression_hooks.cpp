/*
 * Compresses and decompresses buffers, either through the caller's hooks or with zlib when no hook
 * is set. Compress and Decompress are the outer layer: they choose the route, and on any exception
 * they empty the output and raise the engine's own error code. The zlib routines below them feed
 * the stream in parts and grow the output until zlib reports the end of the stream.
 */
#include "compression_hooks.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "engine_error.h"
#include "engine_error_codes.h"

namespace orvane {
namespace {

constexpr std::size_t kGrowStep = 256;
// zlib counts its input and output in 32-bit units; larger buffers are fed in parts.
constexpr std::size_t kMaxZlibPart = 1u << 30;

// Zero is raised to a full step, so the result is never an empty buffer: with step 256, 0 gives
// 256 and 257 gives 512.
std::size_t RoundUp(std::size_t Value, std::size_t Step) {
  const std::size_t Rounded = (Value + Step - 1) / Step * Step;
  return Rounded == 0 ? Step : Rounded;
}

uInt PartOf(std::size_t Remaining) {
  return static_cast<uInt>(std::min(Remaining, kMaxZlibPart));
}

// Ends a zlib stream on every way out of a scope.
template <int (*End)(z_streamp)>
struct TStreamGuard {
  // Create the guard only after the matching init call has succeeded; the stream must outlive it.
  z_stream& Stream;
  ~TStreamGuard() { End(&Stream); }
};

}  // namespace

void ZlibCompress(const std::uint8_t* Buffer, std::size_t Size, int Level,
                  std::vector<std::uint8_t>& OutBuffer) {
  OutBuffer.clear();
  z_stream Stream{};
  if (deflateInit(&Stream, Level) != Z_OK) throw std::runtime_error("deflateInit failed");
  TStreamGuard<deflateEnd> Guard{Stream};

  // First guess with room for data that does not shrink: 1000 bytes give 1112, rounded up to 1280.
  // The loop grows the buffer if that is too little.
  OutBuffer.resize(RoundUp(Size + Size / 10 + 12, kGrowStep));
  std::size_t InDone = 0;
  std::size_t OutDone = 0;
  for (;;) {
    if (OutDone == OutBuffer.size()) OutBuffer.resize(OutBuffer.size() + kGrowStep);
    // The pointers are set again on each pass because a resize may have moved the output buffer.
    Stream.next_in = const_cast<Bytef*>(Buffer + InDone);
    Stream.avail_in = PartOf(Size - InDone);
    Stream.next_out = OutBuffer.data() + OutDone;
    Stream.avail_out = PartOf(OutBuffer.size() - OutDone);
    const uInt InBefore = Stream.avail_in;
    const uInt OutBefore = Stream.avail_out;
    // Z_FINISH must wait until the remaining input fits in one part. InDone only grows, so once
    // this is true it stays true, as zlib requires after the first Z_FINISH.
    const bool LastPart = Size - InDone <= kMaxZlibPart;
    const int Result = deflate(&Stream, LastPart ? Z_FINISH : Z_NO_FLUSH);
    InDone += InBefore - Stream.avail_in;
    OutDone += OutBefore - Stream.avail_out;
    if (Result == Z_STREAM_END) break;
    // Z_BUF_ERROR means that no progress was possible, not that the stream is broken; the next
    // pass supplies more room.
    if (Result != Z_OK && Result != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
  }
  OutBuffer.resize(OutDone);
  OutBuffer.shrink_to_fit();
}

void ZlibDecompress(const std::uint8_t* Buffer, std::size_t Size,
                    std::vector<std::uint8_t>& OutBuffer, std::size_t MaxOutSize) {
  OutBuffer.clear();
  z_stream Stream{};
  if (inflateInit(&Stream) != Z_OK) throw std::runtime_error("inflateInit failed");
  TStreamGuard<inflateEnd> Guard{Stream};

  // The growth step follows the input size, so large inputs need fewer resizes: 1000 bytes start
  // with 1024, or with MaxOutSize if that is smaller.
  const std::size_t Step = RoundUp(Size, kGrowStep);
  OutBuffer.resize(std::min(Step, MaxOutSize));
  std::size_t InDone = 0;
  std::size_t OutDone = 0;
  for (;;) {
    if (OutDone == OutBuffer.size()) {
      // The stream is not finished: grow, or fail at the bound (allowing one
      // byte beyond it so that an exact fit still reaches the stream's end).
      if (OutBuffer.size() > MaxOutSize) throw std::runtime_error("inflated data too long");
      const std::size_t Room = MaxOutSize - OutBuffer.size();
      // With MaxOutSize 1000 and a full buffer of 1000, Room is 0 and one extra byte is added. If
      // that byte is filled as well, the data is too long.
      OutBuffer.resize(OutBuffer.size() + (Room == 0 ? 1 : std::min(Step, Room)));
    }
    Stream.next_in = const_cast<Bytef*>(Buffer + InDone);
    Stream.avail_in = PartOf(Size - InDone);
    Stream.next_out = OutBuffer.data() + OutDone;
    Stream.avail_out = PartOf(OutBuffer.size() - OutDone);
    const uInt InBefore = Stream.avail_in;
    const uInt OutBefore = Stream.avail_out;
    const int Result = inflate(&Stream, Z_NO_FLUSH);
    InDone += InBefore - Stream.avail_in;
    OutDone += OutBefore - Stream.avail_out;
    if (Result == Z_STREAM_END) break;
    if (Result == Z_OK) continue;
    // Z_BUF_ERROR with output room left means the input ended first.
    if (Result == Z_BUF_ERROR && OutDone == OutBuffer.size()) continue;
    throw std::runtime_error("damaged zlib stream");
  }
  // Catches a stream that ends exactly in the extra byte, which the test inside the loop does not
  // see.
  if (OutDone > MaxOutSize) throw std::runtime_error("inflated data too long");
  OutBuffer.resize(OutDone);
  OutBuffer.shrink_to_fit();
}

// Exceptions of any type, from the hook or from zlib, end in the one error code. Swapping with an
// empty vector also releases the memory, which clear() would keep.
void Compress(const TEngineHooks& Hooks, const std::uint8_t* Buffer, std::size_t Size,
              std::vector<std::uint8_t>& OutBuffer, int Level) {
  try {
    if (Hooks.OnCompress) {
      OutBuffer.clear();
      Hooks.OnCompress(Buffer, Size, Level, OutBuffer);
    } else {
      ZlibCompress(Buffer, Size, Level, OutBuffer);
    }
  } catch (...) {
    std::vector<std::uint8_t>().swap(OutBuffer);
    EngineErrors().RaiseError(ORVANE_COMPRESS);
  }
}

void Decompress(const TEngineHooks& Hooks, const std::uint8_t* Buffer, std::size_t Size,
                std::vector<std::uint8_t>& OutBuffer, std::size_t MaxOutSize) {
  try {
    if (Hooks.OnDecompress) {
      OutBuffer.clear();
      Hooks.OnDecompress(Buffer, Size, OutBuffer);
      // A hook is not passed MaxOutSize, so the limit is applied to its finished output.
      if (OutBuffer.size() > MaxOutSize) throw std::runtime_error("inflated data too long");
    } else {
      ZlibDecompress(Buffer, Size, OutBuffer, MaxOutSize);
    }
  } catch (...) {
    std::vector<std::uint8_t>().swap(OutBuffer);
    EngineErrors().RaiseError(ORVANE_UNCOMPRESS);
  }
}

}  // namespace orvane
