// Whole files as bytes, for tests that compare table files or damage them
// by hand while the table is closed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvane::testing {

using TBytes = std::vector<std::uint8_t>;

// Empty when the file does not exist.
inline TBytes FileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

inline void PutBytes(const std::string& Path, const TBytes& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// The offset of the first byte where A and B differ, -1 when they are equal.
inline std::int64_t FirstDifference(const TBytes& A, const TBytes& B) {
  const auto [a, b] = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
  if (a == A.end() && b == B.end()) return -1;
  return static_cast<std::int64_t>(a - A.begin());
}

}  // namespace orvane::testing
