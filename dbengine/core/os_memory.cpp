/*
 * Resizes a caller-held buffer through its pointer and size, and rounds sizes up to a multiple;
 * the two functions share no state.
 */
#include "dbengine/core/os_memory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dbengine/core/os_files.h"

namespace orvane {

bool ResizeBuffer(std::int32_t NewSize, void*& Buffer, std::int32_t& Size, bool AllowShrink) {
  if (NewSize <= 0) {
    if (Size > 0) {
      std::free(Buffer);
      Buffer = nullptr;
      Size = 0;
    }
    return true;
  }
  if (NewSize == Size || (NewSize < Size && !AllowShrink)) return true;
  const auto newBytes = static_cast<std::size_t>(NewSize);
  // With Size at 0 the old Buffer value is never read. A failed realloc leaves the old block
  // valid, so Buffer is assigned only after the null check.
  void* resized = Size <= 0 ? std::calloc(newBytes, 1) : std::realloc(Buffer, newBytes);
  if (resized == nullptr) {
    OSSetLastError(ENOMEM);
    return false;
  }
  if (Size > 0 && NewSize > Size) {
    std::memset(static_cast<char*>(resized) + Size, 0, newBytes - static_cast<std::size_t>(Size));
  }
  Buffer = resized;
  Size = NewSize;
  return true;
}

std::int32_t RoundUpToMultiple(std::int32_t Value, std::int32_t Unit) {
  if (Value < 0 || Unit <= 0) return -1;
  const std::int64_t remainder = Value % Unit;
  if (remainder == 0) return Value;
  // Computed in 64 bits so the sum can't overflow: 13 with Unit 8 gives 13 - 5 + 8 = 16.
  const std::int64_t rounded = static_cast<std::int64_t>(Value) - remainder + Unit;
  if (rounded > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(rounded);
}

}  // namespace orvane
