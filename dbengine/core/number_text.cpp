/*
 * Reads floats and currency amounts from text and writes them back with a separator chosen by the
 * caller. ScanDecimal settles the syntax for both number readers and hands on a digit string with
 * a power of ten. The float reader respells that for std::from_chars, while the currency reader
 * builds its integer digit by digit, so no binary rounding enters. The readers store into Value
 * only when they return true.
 */
#include "dbengine/core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// A decimal number split into its parts: Negative, the significant digits
// without leading zeros, and Exponent such that |value| = Digits x 10^Exponent.
struct TDecimalText {
  bool Negative = false;
  std::string Digits;
  std::int64_t Exponent = 0;
};

// Expects a freshly constructed out, since digits are appended and the sign is set only when one
// is present. "-0.0250E3" gives Negative, Digits "250" and Exponent 3 - 4 = -1, which is -25.
bool ScanDecimal(std::string_view s, char separator, TDecimalText& out) {
  s = TrimBlanks(s);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.Negative = s[i++] == '-';
  bool anyDigit = false;
  std::int64_t fractionDigits = 0;
  bool inFraction = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigitChar(c)) {
      anyDigit = true;
      // Leading zeros are dropped even after the separator, but they still count as fraction
      // digits below: "0.05" yields "5" with an exponent of -2.
      if (!(out.Digits.empty() && c == '0')) {
        if (out.Digits.size() > 4000) return false;  // absurdly long: refuse
        out.Digits.push_back(c);
      }
      if (inFraction) ++fractionDigits;
    } else if (c == separator && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  // Refuses texts without a mantissa digit, such as ".", "E5" or blanks alone.
  if (!anyDigit) return false;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    if (i >= s.size() || !IsDigitChar(s[i])) return false;
    for (; i < s.size() && IsDigitChar(s[i]); ++i) {
      // Further exponent digits are consumed but no longer added once the value reaches 100000, so
      // it stays at or below 999999 and cannot overflow.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  // Anything left over makes the text invalid, including a second separator as in "1.2.3".
  if (i != s.size()) return false;
  out.Exponent = exponent - fractionDigits;
  return true;
}

}  // namespace

bool TryTextToFloat(std::string_view S, char DecimalSeparator, double& Value) {
  TDecimalText number;
  if (!ScanDecimal(S, DecimalSeparator, number)) return false;
  // Zero is settled here whatever its exponent, because an empty digit string would give
  // std::from_chars nothing to parse. The sign survives as -0.0.
  if (number.Digits.empty()) {
    Value = number.Negative ? -0.0 : 0.0;
    return true;
  }
  // The value lies below 10^magnitude and at or above 10^(magnitude - 1). Doubles span roughly
  // 1E-324 to 1E308, so the cut-offs at 400 never misjudge a representable number.
  const std::int64_t magnitude = number.Exponent + static_cast<std::int64_t>(number.Digits.size());
  if (magnitude > 400) return false;  // far beyond the double range
  if (magnitude < -400) {
    Value = number.Negative ? -0.0 : 0.0;
    return true;
  }
  // The respelled text has no separator at all: "12.5" becomes "125e-1".
  std::string normal = number.Digits + "e" + std::to_string(number.Exponent);
  double parsed = 0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), parsed,
                                      std::chars_format::scientific);
  // std::from_chars reports overflow and underflow with the same error, so the sign of magnitude
  // tells them apart.
  if (result.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return false;  // overflow
    parsed = 0;                      // underflow
  } else if (result.ec != std::errc() || !std::isfinite(parsed)) {
    return false;
  }
  Value = number.Negative ? -parsed : parsed;
  return true;
}

bool TryTextToAnyFloat(std::string_view S, char DecimalSeparator, double& Value) {
  if (TryTextToFloat(S, DecimalSeparator, Value)) return true;
  std::string_view text = TrimBlanks(S);
  const auto is = [](std::string_view Text, std::string_view Word) {
    if (Text.size() != Word.size()) return false;
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const char c = Text[i] >= 'a' && Text[i] <= 'z' ? static_cast<char>(Text[i] - 'a' + 'A') : Text[i];
      if (c != Word[i]) return false;
    }
    return true;
  };
  if (is(text, "NAN")) {
    Value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // The sign is taken off only after the NAN test, so "-NAN" is refused while "-INF" and "+inf"
  // are read.
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (!is(text, "INF")) return false;
  Value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return true;
}

bool TryTextToCurrency(std::string_view S, char DecimalSeparator, Currency& Value) {
  TDecimalText number;
  if (!ScanDecimal(S, DecimalSeparator, number)) return false;
  if (number.Digits.empty()) {  // zero, whatever its exponent
    Value = 0;
    return true;
  }
  // Scaled = Digits x 10^(Exponent + 4), rounded half to even.
  const std::int64_t shift = number.Exponent + 4;
  // Number of leading digits that make up the scaled count. "1.23456" has digits 123456 and shift
  // -1, so 5 are kept: 12345, which the dropped 6 rounds up to 12346.
  const std::int64_t kept =
      static_cast<std::int64_t>(number.Digits.size()) + (shift < 0 ? shift : 0);
  // The first digit is never 0, so more than 20 digits cannot fit. This also bounds the
  // zero-appending loop when the exponent is huge.
  if (shift > 0 && static_cast<std::int64_t>(number.Digits.size()) + shift > 20) return false;
  std::uint64_t scaled = 0;
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max();
  auto appendDigit = [&](std::uint64_t digit) {
    if (scaled > (kLimit - digit) / 10) return false;
    scaled = scaled * 10 + digit;
    return true;
  };
  for (std::int64_t i = 0; i < kept; ++i)
    if (!appendDigit(static_cast<std::uint64_t>(number.Digits[static_cast<std::size_t>(i)] - '0')))
      return false;
  for (std::int64_t i = 0; i < shift; ++i)
    if (!appendDigit(0)) return false;
  if (shift < 0 && kept >= 0 && static_cast<std::size_t>(kept) < number.Digits.size()) {
    // Round half to even on the dropped digits.  When kept < 0 every digit lies
    // more than one place below the last kept one and the value rounds to 0.
    const auto first = static_cast<std::size_t>(kept);
    const int roundDigit = number.Digits[first] - '0';
    bool restNonZero = false;
    for (std::size_t i = first + 1; i < number.Digits.size(); ++i)
      if (number.Digits[i] != '0') restNonZero = true;
    // A lone 5 goes to the even neighbour: "0.00005" rounds to 0 and "0.00015" to 0.0002. A
    // non-zero digit after the 5 always rounds up.
    const bool up = roundDigit > 5 || (roundDigit == 5 && (restNonZero || (scaled & 1) != 0));
    if (up) {
      if (scaled == kLimit) return false;
      ++scaled;
    }
  }
  constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive, and that last magnitude, 2^63,
  // cannot be negated as a signed value, so it is mapped directly.
  if (number.Negative) {
    if (scaled > kMaxPositive + 1) return false;
    Value = scaled == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(scaled);
  } else {
    if (scaled > kMaxPositive) return false;
    Value = static_cast<std::int64_t>(scaled);
  }
  return true;
}

std::string FloatToText(double Value, char DecimalSeparator) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  // Also catches -0.0, which is written without its sign.
  if (Value == 0) return "0";
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(Value), std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // text is "d.ddddddddddddddde[+-]XX"
  const auto ePos = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, ePos))
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent10 = 0;
  // std::from_chars accepts a minus but not a plus, so a plus is skipped.
  std::from_chars(text.data() + ePos + (text[ePos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent10);
  const int exponent = exponent10 + 1;  // value = 0.digits x 10^exponent
  std::string out = Value < 0 ? "-" : "";
  // 0.0001 has exponent -3 and is still written in full, while 0.00001 becomes "1E-5"; 1E14 is
  // written in full and 1E15 is not.
  if (exponent > 15 || exponent < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += DecimalSeparator;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent10);
    return out;
  }
  if (exponent <= 0) {
    out += '0';
    out += DecimalSeparator;
    out.append(static_cast<std::size_t>(-exponent), '0');
    out += digits;
    return out;
  }
  // For 123.5 the digits are "1235" and 3 of them precede the separator; 1500 has only "15" and is
  // filled up with two zeros.
  const auto integerDigits = static_cast<std::size_t>(exponent);
  if (digits.size() <= integerDigits) {
    out += digits;
    out.append(integerDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, integerDigits);
    out += DecimalSeparator;
    out.append(digits, integerDigits, std::string::npos);
  }
  return out;
}

std::string CurrencyToText(Currency Value, char DecimalSeparator) {
  const bool negative = Value < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  // The sign is written on its own because the whole part of an amount such as -0.5 is 0 and would
  // lose it.
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Padding to four places keeps the zeros after the separator: 10500 has fraction 500, which
    // becomes "0500" and then "05", giving "1.05".
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    out += DecimalSeparator;
    out += digits;
  }
  return out;
}

}  // namespace orvane
