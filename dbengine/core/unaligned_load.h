// Reading a value of a fixed-size type from bytes that need not be aligned for it.
#pragma once

#include <cstddef>
#include <cstring>

namespace orvane {

// The T whose object representation starts at P (sizeof(T) bytes, any alignment).
template <class T>
T LoadUnaligned(const void* P) {
  T value;
  std::memcpy(&value, P, sizeof value);
  return value;
}

// Copies Size bytes from Src to Dest; the usual scalar widths (4 and 8
// bytes) as one fixed-size copy each, which compiles to a load and a store.
inline void CopyValueBytes(void* Dest, const void* Src, std::size_t Size) {
  switch (Size) {
    case 4: std::memcpy(Dest, Src, 4); break;
    case 8: std::memcpy(Dest, Src, 8); break;
    default: std::memcpy(Dest, Src, Size); break;
  }
}

}  // namespace orvane
