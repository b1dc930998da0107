// Finding the OpenPGP block of a message text.
#pragma once

#include <string_view>

namespace sigrel {

inline constexpr std::string_view kMessageHeader = "-----BEGIN PGP MESSAGE-----";
inline constexpr std::string_view kSignedMessageHeader = "-----BEGIN PGP SIGNED MESSAGE-----";

// True when the text holds either armour header anywhere.
bool ContainsArmorHeader(std::string_view text);

// The text split around its first armour block: the block starts with a
// header at the start of a line and runs through the end line of its kind
// ("-----END PGP MESSAGE-----", or "-----END PGP SIGNATURE-----" for a
// clear-signed message) and that line's break, or to the end of the text.
// Without a header at a line start the whole text is the block.
struct ArmorBlock {
  std::string_view before;
  std::string_view block;
  std::string_view after;
  bool clearSigned = false;
};
ArmorBlock FindFirstArmorBlock(std::string_view text);

}  // namespace sigrel
