// Whether two colours look alike (hidden text in the colour of its page).
#pragma once

#include <cstdint>

namespace vl {

// With t := round(percent * 255 / 100), kept within 0..255: true when the
// red, green and blue differences are each below t.  Colours are the
// program's colour values (html_routines.h); system colours are resolved.
bool ColorsAlike(std::int32_t color1, std::int32_t color2, double percent);

}  // namespace vl
