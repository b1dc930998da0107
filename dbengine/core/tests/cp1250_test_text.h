// Test helper: UTF-8 source text to cp1250 bytes, for the letters the locale
// tests use.  An unknown character fails loudly.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::testing_cp1250 {

// Copies ASCII bytes unchanged and turns two-byte UTF-8 sequences into one byte through the map.
// Anything else throws invalid_argument, so a test never runs on silently altered text.
inline std::string Cp1250(std::string_view Utf8) {
  static constexpr std::pair<char32_t, unsigned char> kMap[] = {
      {U'ą', 0xB9}, {U'Ą', 0xA5}, {U'ć', 0xE6}, {U'Ć', 0xC6}, {U'ę', 0xEA}, {U'Ę', 0xCA},
      {U'ł', 0xB3}, {U'Ł', 0xA3}, {U'ń', 0xF1}, {U'Ń', 0xD1}, {U'ó', 0xF3}, {U'Ó', 0xD3},
      {U'ś', 0x9C}, {U'Ś', 0x8C}, {U'ź', 0x9F}, {U'Ź', 0x8F}, {U'ż', 0xBF}, {U'Ż', 0xAF},
      {U'á', 0xE1}, {U'Á', 0xC1}, {U'ä', 0xE4}, {U'é', 0xE9}, {U'č', 0xE8}, {U'Č', 0xC8},
      {U'ř', 0xF8}, {U'š', 0x9A}, {U'ß', 0xDF}, {U'ö', 0xF6}, {U'ü', 0xFC}, {U'đ', 0xF0},
  };
  std::string Out;
  for (std::size_t I = 0; I < Utf8.size();) {
    const auto B = static_cast<unsigned char>(Utf8[I]);
    if (B < 0x80) {
      Out += static_cast<char>(B);
      ++I;
      continue;
    }
    // Only a lead byte of the form 110xxxxx is accepted, and the length check keeps the read of
    // the second byte inside the text.
    if ((B & 0xE0) != 0xC0 || I + 1 >= Utf8.size()) throw std::invalid_argument("unsupported text");
    // Joins five bits of the lead byte with six of the next. For 'ą', 0xC4 0x85 gives 0x100 | 0x05
    // = 0x105, which the map turns into 0xB9.
    const char32_t Code = (static_cast<char32_t>(B & 0x1F) << 6) |
                          (static_cast<unsigned char>(Utf8[I + 1]) & 0x3F);
    I += 2;
    bool Found = false;
    for (const auto& [From, To] : kMap) {
      if (From == Code) {
        Out += static_cast<char>(To);
        Found = true;
        break;
      }
    }
    if (!Found) throw std::invalid_argument("character without a cp1250 entry in the test map");
  }
  return Out;
}

}  // namespace orvane::testing_cp1250
