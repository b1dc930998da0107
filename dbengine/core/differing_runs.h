// The runs of bytes in which two images of one unit differ: what a change
// of the unit touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace differing_runs_detail {
inline std::uint64_t Load64(const std::uint8_t* Bytes) {
  std::uint64_t value = 0;
  std::memcpy(&value, Bytes, sizeof(value));
  return value;
}
}  // namespace differing_runs_detail

// Hands each run of bytes in which Old and New (Size bytes each) differ to
// Keep(From, To), ascending, To past the run's last differing byte.  A run
// ends where 8 bytes in a row agree, or at the end; runs closer than that
// may come separately.
template <typename TKeep>
void ForEachDifferingRun(const std::uint8_t* Old, const std::uint8_t* New, std::size_t Size, TKeep&& Keep) {
  using differing_runs_detail::Load64;
  std::size_t at = 0;
  while (at < Size) {
    while (at + 8 <= Size && Load64(Old + at) == Load64(New + at)) at += 8;
    while (at < Size && Old[at] == New[at]) ++at;
    if (at == Size) return;
    std::size_t last = at;  // the run's last differing byte so far
    std::size_t next = at;
    for (; next + 8 <= Size && Load64(Old + next) != Load64(New + next); next += 8) {
      for (std::size_t i = 8; i-- > 0;) {
        if (Old[next + i] != New[next + i]) {
          last = next + i;
          break;
        }
      }
    }
    // Fewer than 8 bytes left: each of them may still differ.
    if (next + 8 > Size) {
      for (; next < Size; ++next) {
        if (Old[next] != New[next]) last = next;
      }
    }
    Keep(at, last + 1);
    at = last + 1;
  }
}

}  // namespace orvane
