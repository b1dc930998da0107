// Numbers to and from text with an explicit decimal separator.
//
// Integer texts are read by TryTextToInteger / TryTextToLargeInt
// (number_routines.h).  Accepted text forms here (leading and trailing blanks
// allowed):
//   float:    [sign] digits [sep digits] [(E|e) [sign] digits]  -- at least one
//             mantissa digit; "1." and ".5" are numbers
//   currency: the float form, rounded to four decimals (half to even) and kept
//             as a 64-bit count of ten-thousandths
// The Try* readers answer false for any other text, for values out of range and
// for floats that overflow a double (underflow gives 0); they never throw.
// Nothing here depends on process-wide locale state.
//
// Texts written:
//   FloatToText: the general format with 15 significant digits: no trailing
//     zeros; scientific ("1.5E20", "1E-5") when the decimal exponent is above 15
//     or the value is below 0.0001; "NAN", "INF", "-INF" for the non-finite values.
//   CurrencyToText: the general currency form: at most four decimals, no
//     trailing zeros, never an exponent ("-12.5", "7").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/number_routines.h"

namespace orvane {

bool TryTextToFloat(std::string_view S, char DecimalSeparator, double& Value);
// TryTextToFloat's forms, and the texts FloatToText writes for the
// non-finite values: "NAN", "INF", "-INF" (also "+INF", in any letter case,
// blanks around allowed), so that every written float reads back.
bool TryTextToAnyFloat(std::string_view S, char DecimalSeparator, double& Value);
// Value is the currency count of ten-thousandths.
bool TryTextToCurrency(std::string_view S, char DecimalSeparator, Currency& Value);

std::string FloatToText(double Value, char DecimalSeparator);
std::string CurrencyToText(Currency Value, char DecimalSeparator);

}  // namespace orvane
