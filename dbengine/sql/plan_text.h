// Wrapping of query-plan lines.
//
// WrapPlanLine cuts Text into lines of at most MaxColumns characters where it
// can: a line ends after the last blank, comma or hyphen within the limit, or
// before a blank that would be one character too many; the blanks at the cut
// are dropped from the start of the next line.  Line ends in the text (CR, LF
// or CR LF) always end a line.  Nothing is cut inside single or double
// quotation marks, and a line without a place to cut runs on to the first
// one.  The lines are joined with CR LF; blanks at the end of the text that
// pass the limit are dropped rather than starting an empty line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::size_t kPlanLineWidth = 80;

std::string WrapPlanLine(std::string_view Text, std::size_t MaxColumns = kPlanLineWidth);

}  // namespace orvane
