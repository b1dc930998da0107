// Comparing index entries with one searched key as unsigned bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "dbengine/core/unaligned_load.h"

namespace orvane {

// Keys compared as unsigned bytes over Length bytes: the first (up to) eight
// as one big-endian integer, so that most probes of a search decide without
// a call; the rest, when those are equal, with memcmp.  Key is read, not
// copied: it must outlive the probe.
class TByteKeyProbe {
 public:
  TByteKeyProbe(const std::uint8_t* Key, std::uint16_t Length)
      : Key_(Key), Length_(Length), Head_(std::min<std::uint16_t>(Length, 8)) {
    if (Head_ == 0) return;
    Mask_ = ~std::uint64_t{0} << (64 - 8 * Head_);
    std::uint64_t head = 0;
    std::memcpy(&head, Key, Head_);
    Head64_ = BigEndian(head) & Mask_;
  }
  // Compares an entry slot's key with the searched key.  A slot holds the
  // key length + 10 bytes, so eight bytes can always be read from it.
  int operator()(const std::uint8_t* Entry) const {
    const std::uint64_t head = BigEndian(LoadUnaligned<std::uint64_t>(Entry)) & Mask_;
    if (head != Head64_) return head < Head64_ ? -1 : 1;
    if (Length_ <= 8) return 0;
    const int rest = std::memcmp(Entry + 8, Key_ + 8, Length_ - 8u);
    return (rest > 0) - (rest < 0);
  }

 private:
  static std::uint64_t BigEndian(std::uint64_t Value) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(Value);
    return Value;
  }

  const std::uint8_t* Key_;
  std::uint16_t Length_;
  std::uint16_t Head_;
  std::uint64_t Mask_ = 0;
  std::uint64_t Head64_ = 0;
};

}  // namespace orvane
