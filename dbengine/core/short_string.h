// Short texts: the engine keeps names, paths, literal texts and small messages as
// texts of at most 255 single-byte characters (a length byte on disk).  In memory
// they are plain std::string values; ToShortString cuts a longer value at 255.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::size_t kShortStringMax = 255;

inline std::string ToShortString(std::string_view s) {
  return std::string(s.substr(0, kShortStringMax));
}

}  // namespace orvane
