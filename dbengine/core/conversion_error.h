// The conversion error: raised by the routines that read values from texts
// (dates, times, booleans, numbers) when a text is not a valid value.
//
// The message names the offending text, as in "'31.02.2024' is not a valid date".
// Conversion errors are ordinary failures of user input, not engine faults: the
// validity tests and the in-place converters catch them and report false.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Message patterns; "%s" stands for the text that failed to convert.
inline constexpr std::string_view kInvalidDateMessage = "'%s' is not a valid date";
inline constexpr std::string_view kInvalidTimeMessage = "'%s' is not a valid time";
inline constexpr std::string_view kInvalidDateTimeMessage = "'%s' is not a valid date and time";
inline constexpr std::string_view kInvalidBooleanMessage = "'%s' is not a valid boolean";
inline constexpr std::string_view kInvalidFloatMessage = "'%s' is not a valid floating point value";
inline constexpr std::string_view kInvalidIntegerMessage = "'%s' is not a valid integer value";

// Throws EConvertError with Pattern's first "%s" replaced by Text.
[[noreturn]] void RaiseConvertError(std::string_view Pattern, std::string_view Text);

}  // namespace orvane
