// Reading a value of a fixed-size type from bytes that need not be aligned for it.
#pragma once

#include <cstring>

namespace orvane {

// The T whose object representation starts at P (sizeof(T) bytes, any alignment).
template <class T>
T LoadUnaligned(const void* P) {
  T value;
  std::memcpy(&value, P, sizeof value);
  return value;
}

}  // namespace orvane
