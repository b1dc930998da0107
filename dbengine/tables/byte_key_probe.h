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
    // The first byte in the top byte, read within the Head_ bytes: Key may
    // end at Length bytes.  From four bytes on, two loads of four that
    // overlap below eight.
    if (Head_ == 8) {
      Head64_ = BigEndian(LoadUnaligned<std::uint64_t>(Key));
    } else if (Head_ >= 4) {
      const std::uint64_t first = BigEndian32(LoadUnaligned<std::uint32_t>(Key));
      const std::uint64_t last = BigEndian32(LoadUnaligned<std::uint32_t>(Key + Head_ - 4));
      Head64_ = first << 32 | last << (64 - 8 * Head_);
    } else {
      std::uint64_t head = 0;
      for (std::uint16_t i = 0; i < Head_; ++i) head = head << 8 | Key[i];
      Head64_ = head << (64 - 8 * Head_);
    }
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
  static std::uint32_t BigEndian32(std::uint32_t Value) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(Value);
    return Value;
  }

  const std::uint8_t* Key_;
  std::uint16_t Length_;
  std::uint16_t Head_;
  std::uint64_t Mask_ = 0;
  std::uint64_t Head64_ = 0;
};

}  // namespace orvane
