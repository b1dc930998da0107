// Character sets: 256 bits, bit n standing for the character with code n
// (byte n / 8, bit n % 8).  The engine keeps its text-search character sets as
// texts of their characters and converts them with these two routines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

struct TCharSet {
  std::array<std::uint8_t, 32> Bits{};

  bool Contains(unsigned char Ch) const { return (Bits[Ch >> 3] >> (Ch & 7)) & 1; }
  void Include(unsigned char Ch) { Bits[Ch >> 3] = static_cast<std::uint8_t>(Bits[Ch >> 3] | (1 << (Ch & 7))); }
  bool operator==(const TCharSet&) const = default;
};

// The characters 1 to 255 that the set holds, in code order (code 0 is never
// written, so the text is at most 255 characters).
std::string SetToChars(const TCharSet& CharSet);

// The set of the characters of S.
TCharSet CharsToSet(std::string_view S);

}  // namespace orvane
