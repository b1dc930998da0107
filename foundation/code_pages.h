// The two single-byte code pages the program knows by heart: Windows-1250 (the
// program's own text) and ISO-8859-2.
//
// Decoding maps every byte to one UTF-16 unit; the five bytes that Windows-1250
// leaves unassigned (81, 83, 88, 90, 98) decode to the C1 control of the same
// value, so every byte string survives a decode/encode round trip.  Encoding
// answers false for a character the code page cannot hold.
//
// IsoToWin1250Byte / Win1250ToIsoByte swap only the six Polish letters whose
// codes differ between the two pages (Ą Ś Ź ą ś ź); every other byte maps to
// itself, including bytes that only one of the two pages assigns to a letter.
#pragma once

#include <cstdint>

namespace vl {

char16_t Cp1250ToUnicode(std::uint8_t byte) noexcept;
bool UnicodeToCp1250(char16_t ch, std::uint8_t& byte) noexcept;

char16_t Iso88592ToUnicode(std::uint8_t byte) noexcept;
bool UnicodeToIso88592(char16_t ch, std::uint8_t& byte) noexcept;

std::uint8_t IsoToWin1250Byte(std::uint8_t byte) noexcept;
std::uint8_t Win1250ToIsoByte(std::uint8_t byte) noexcept;

}  // namespace vl
