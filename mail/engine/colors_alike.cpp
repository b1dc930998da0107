/*
 * Compares two colours channel by channel after bringing each to plain RGB through its HTML
 * notation.
 */
#include "mail/engine/colors_alike.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/html_routines.h"

namespace vl {
namespace {

// The colour as plain red, green and blue bytes (system colours resolved).
std::uint32_t PlainRGB(std::int32_t color) { return static_cast<std::uint32_t>(HTMLColorToColor(ColorToHTML(color))); }

int Component(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

}  // namespace

bool ColorsAlike(std::int32_t color1, std::int32_t color2, double percent) {
  const double scaled = std::round(percent * 255.0 / 100.0);
  // NaN is replaced first because clamp would let it through to the cast. 10 percent gives
  // round(25.5) = 26, so differences up to 25 pass; a threshold of 0 rejects even equal colours.
  const int threshold = static_cast<int>(std::clamp(std::isnan(scaled) ? 0.0 : scaled, 0.0, 255.0));
  const std::uint32_t a = PlainRGB(color1);
  const std::uint32_t b = PlainRGB(color2);
  for (int shift : {0, 8, 16}) {
    if (std::abs(Component(a, shift) - Component(b, shift)) >= threshold) return false;
  }
  return true;
}

}  // namespace vl
