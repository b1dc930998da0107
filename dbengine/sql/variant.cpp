/*
 * Reads and compares the value held in a TVariant, switching on its kind. AsInteger narrows what
 * AsLargeInt gives, while AsCurrency and AsDateTime handle some kinds themselves and send the
 * remaining numbers through AsFloat. A kind that cannot be converted ends in CastError, whereas a
 * text that cannot be read ends in RaiseConvertError with that text. Nothing here changes the
 * stored value, so the calls need no particular order.
 */
#include "dbengine/sql/variant.h"

#include <cmath>
#include <limits>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/date_time_text.h"
#include "dbengine/core/format_settings.h"
#include "dbengine/core/number_text.h"

namespace orvane {
namespace {

// Folds only A to Z, independent of locale; any other byte must match exactly.
bool SameLetters(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(A[i]) != lower(B[i])) return false;
  }
  return true;
}

std::int64_t RoundToLargeInt(double Value, TVarType From) {
  // The limits are plus and minus 2^63. The upper one is excluded because the largest 64-bit
  // integer is 2^63 - 1, the lower one is itself a valid result. NaN and infinities must be
  // stopped here, since llround has no defined result for them.
  if (!std::isfinite(Value) || Value >= 9.2233720368547758e18 || Value < -9.2233720368547758e18) {
    throw EVariantTypeCastError("Could not convert variant of type (" +
                                std::string(TVariant::TypeName(From)) + ") into type (Integer)");
  }
  return static_cast<std::int64_t>(std::llround(Value));
}

std::string DateTimeText(TDateTime Value) {
  TTimeStamp stamp;
  // A value that has no time stamp is still given a text, as a plain number of days.
  if (!TryDateTimeToTimeStamp(Value, stamp)) return FloatToText(Value, '.');
  std::string text;
  TryFormatDate(stamp.Date, "yyyy-mm-dd", text);
  // Midnight yields the date alone, so a whole day number never shows a time.
  if (stamp.Time != 0) {
    std::string time;
    TryFormatTime(stamp.Time, "hh:mm:ss", time);
    text += " " + time;
  }
  return text;
}

}  // namespace

std::string_view TVariant::TypeName(TVarType Type) {
  switch (Type) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varInteger: return "Integer";
    case TVarType::varFloat: return "Double";
    case TVarType::varCurrency: return "Currency";
    case TVarType::varDate: return "Date";
    case TVarType::varString: return "String";
    case TVarType::varBytes: return "Bytes";
    case TVarType::varArray: return "Array";
  }
  return "Unknown";
}

// Never returns, which is why the conversions below can end a switch branch with it and have no
// return after it.
void TVariant::CastError(TVarType Target) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + std::string(TypeName(Type())) +
                              ") into type (" + std::string(TypeName(Target)) + ")");
}

// Date counts as a number here, which lets it convert to Currency and compare with the other
// numeric kinds. AsBoolean does not consult this and refuses a Date.
bool TVariant::IsNumber() const {
  switch (Type()) {
    case TVarType::varBoolean: case TVarType::varInteger: case TVarType::varFloat:
    case TVarType::varCurrency: case TVarType::varDate:
      return true;
    default:
      return false;
  }
}

bool TVariant::AsBoolean() const {
  switch (Type()) {
    case TVarType::varEmpty: return false;
    case TVarType::varBoolean: return std::get<bool>(Value_);
    case TVarType::varInteger: return std::get<std::int64_t>(Value_) != 0;
    case TVarType::varFloat: return std::get<double>(Value_) != 0;
    case TVarType::varCurrency: return std::get<TCurrency>(Value_).Value != 0;
    case TVarType::varString: {
      const std::string& text = std::get<std::string>(Value_);
      // The words are tried before the number, in any letter case: "TRUE" is true, "0" is false
      // and "2" is true.
      if (SameLetters(text, "true")) return true;
      if (SameLetters(text, "false")) return false;
      double number = 0;
      if (TryTextToFloat(text, '.', number)) return number != 0;
      RaiseConvertError(kInvalidBooleanMessage, text);
    }
    default:
      CastError(TVarType::varBoolean);
  }
}

std::int64_t TVariant::AsLargeInt() const {
  switch (Type()) {
    case TVarType::varEmpty: return 0;
    case TVarType::varBoolean: return std::get<bool>(Value_) ? 1 : 0;
    case TVarType::varInteger: return std::get<std::int64_t>(Value_);
    case TVarType::varFloat: return RoundToLargeInt(std::get<double>(Value_), Type());
    case TVarType::varDate: return RoundToLargeInt(std::get<TDate>(Value_).Value, Type());
    case TVarType::varCurrency: {
      const Currency value = std::get<TCurrency>(Value_).Value;
      // Stays in integers so that large amounts lose no digits to a double. Division truncates
      // toward zero and the remainder keeps the sign: 25000 (2.5) gives whole 2 and rest 5000,
      // hence 3; -25000 gives -2 and -5000, hence -3.
      const Currency whole = value / kCurrencyScale;
      const Currency rest = value % kCurrencyScale;
      if (rest >= kCurrencyScale / 2) return whole + 1;
      if (rest <= -kCurrencyScale / 2) return whole - 1;
      return whole;
    }
    case TVarType::varString: {
      const std::string& text = std::get<std::string>(Value_);
      std::int64_t value = 0;
      // Trailing blanks are dropped for the integer reading only; the number reading and the error
      // text below use the full text.
      std::string_view trimmed = text;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
      // Tried first because a double holds only 53 significant bits and would alter long integers.
      if (TryTextToLargeInt(trimmed, value)) return value;
      double number = 0;
      // Accepts texts with a fraction, such as "2.5", which becomes 3. The bound lies just below
      // 2^63, so llround cannot overflow.
      if (TryTextToFloat(text, '.', number) && std::isfinite(number) &&
          std::fabs(number) < 9.2e18) {
        return std::llround(number);
      }
      RaiseConvertError(kInvalidIntegerMessage, text);
    }
    default:
      CastError(TVarType::varInteger);
  }
}

std::int32_t TVariant::AsInteger() const {
  // An integer is read without AsLargeInt's switch.
  const auto* held = std::get_if<std::int64_t>(&Value_);
  // Other kinds take their rounding and their errors from AsLargeInt; the range check then applies
  // to both paths, so 2147483648 raises instead of wrapping.
  const std::int64_t value = held != nullptr ? *held : AsLargeInt();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw EVariantTypeCastError("Variant value " + std::to_string(value) +
                                " is out of range for type (Integer)");
  }
  return static_cast<std::int32_t>(value);
}

double TVariant::AsFloat() const {
  switch (Type()) {
    case TVarType::varEmpty: return 0;
    case TVarType::varBoolean: return std::get<bool>(Value_) ? 1 : 0;
    case TVarType::varInteger: return static_cast<double>(std::get<std::int64_t>(Value_));
    case TVarType::varFloat: return std::get<double>(Value_);
    case TVarType::varDate: return std::get<TDate>(Value_).Value;
    case TVarType::varCurrency:
      // The stored count is divided by the scale: 12345 becomes 1.2345.
      return static_cast<double>(std::get<TCurrency>(Value_).Value) / kCurrencyScale;
    case TVarType::varString: {
      const std::string& text = std::get<std::string>(Value_);
      double value = 0;
      if (TryTextToFloat(text, '.', value)) return value;
      RaiseConvertError(kInvalidFloatMessage, text);
    }
    default:
      CastError(TVarType::varFloat);
  }
}

// The result is a count of ten-thousandths, not whole units. Texts and integers are scaled without
// passing through a double here.
Currency TVariant::AsCurrency() const {
  switch (Type()) {
    case TVarType::varCurrency: return std::get<TCurrency>(Value_).Value;
    case TVarType::varString: {
      const std::string& text = std::get<std::string>(Value_);
      Currency value = 0;
      if (TryTextToCurrency(text, '.', value)) return value;
      RaiseConvertError(kInvalidFloatMessage, text);
    }
    case TVarType::varInteger: {
      const std::int64_t value = std::get<std::int64_t>(Value_);
      // Checked before multiplying, because signed overflow is undefined. The largest integer
      // accepted is 922337203685477.
      if (value > std::numeric_limits<Currency>::max() / kCurrencyScale ||
          value < std::numeric_limits<Currency>::min() / kCurrencyScale) {
        CastError(TVarType::varCurrency);
      }
      return value * kCurrencyScale;
    }
    default: {
      // Null, Bytes and Array stop here; Empty goes on and becomes 0.
      if (!IsNumber() && !IsEmpty()) CastError(TVarType::varCurrency);
      // Boolean, Float and Date arrive here: 1.5 is scaled to 15000. The range is tested after
      // scaling, as that is the value that must fit 64 bits.
      const double scaled = AsFloat() * kCurrencyScale;
      if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) CastError(TVarType::varCurrency);
      return static_cast<Currency>(std::llround(scaled));
    }
  }
}

TDateTime TVariant::AsDateTime() const {
  switch (Type()) {
    case TVarType::varDate: return std::get<TDate>(Value_).Value;
    case TVarType::varString: {
      const std::string& text = std::get<std::string>(Value_);
      TDateTime value = 0;
      if (TryStrToDateTime(text, DefaultFormatSettings(), value)) return value;
      RaiseConvertError(kInvalidDateTimeMessage, text);
    }
    default:
      if (!IsNumber() && !IsEmpty()) CastError(TVarType::varDate);
      // A number is taken as a count of days, so Integer 2 means 1900-01-01 and Empty means day 0,
      // 1899-12-30.
      return AsFloat();
  }
}

// Null gives an empty text where the numeric conversions raise, so a caller that must tell Null
// from "" has to test IsNull first.
std::string TVariant::AsString() const {
  switch (Type()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
      return {};
    case TVarType::varBoolean: return std::get<bool>(Value_) ? "True" : "False";
    case TVarType::varInteger: return std::to_string(std::get<std::int64_t>(Value_));
    case TVarType::varFloat: return FloatToText(std::get<double>(Value_), '.');
    case TVarType::varCurrency: return CurrencyToText(std::get<TCurrency>(Value_).Value, '.');
    case TVarType::varDate: return DateTimeText(std::get<TDate>(Value_).Value);
    case TVarType::varString: return std::get<std::string>(Value_);
    case TVarType::varBytes: {
      const TBytes& bytes = std::get<TBytes>(Value_);
      // Bytes are copied one for one, zero bytes included, and AsBytes turns such a text back into
      // the same bytes.
      return std::string(bytes.begin(), bytes.end());
    }
    case TVarType::varArray:
      CastError(TVarType::varString);
  }
  return {};
}

// Only Bytes, String and Empty convert; numbers and also Null raise.
TBytes TVariant::AsBytes() const {
  switch (Type()) {
    case TVarType::varEmpty: return {};
    case TVarType::varBytes: return std::get<TBytes>(Value_);
    case TVarType::varString: {
      const std::string& text = std::get<std::string>(Value_);
      return TBytes(text.begin(), text.end());
    }
    default:
      CastError(TVarType::varBytes);
  }
}

// Returns copies. A single value, even Null or Empty, becomes a list of one item.
std::vector<TVariant> TVariant::AsArray() const {
  if (IsArray()) return std::get<TArray>(Value_).Items;
  return {*this};
}

// Agrees with Item: valid indexes run from 0 to ArrayCount() - 1. An array without items counts 0,
// while Null or Empty counts 1.
std::size_t TVariant::ArrayCount() const {
  return IsArray() ? std::get<TArray>(Value_).Items.size() : 1;
}

// The reference points into this variant, so it must not outlive it or be kept across an
// assignment to it. A bad index raises std::out_of_range for arrays and single values alike.
const TVariant& TVariant::Item(std::size_t Index) const {
  if (!IsArray()) {
    if (Index != 0) throw std::out_of_range("variant array index out of range");
    return *this;
  }
  return std::get<TArray>(Value_).Items.at(Index);
}

// Compares length, then items in order, through TVariant's own comparison, so an array holding
// Integer 1 equals one holding Float 1.0.
bool TVariant::TArray::operator==(const TArray& Other) const { return Items == Other.Items; }

bool TVariant::operator==(const TVariant& Other) const {
  // Two Nulls are equal, as are two Empties, but Null and Empty differ from each other.
  if (Type() == Other.Type()) return Value_ == Other.Value_;
  if (IsNumber() && Other.IsNumber()) {
    // A Boolean equals only another Boolean: true does not match Integer 1, although AsFloat would
    // give 1 for both.
    if (Type() == TVarType::varBoolean || Other.Type() == TVarType::varBoolean) return false;
    // Mixed numeric kinds meet as doubles, so Integer 2 equals a Currency count of 20000. No text
    // is parsed: String "2" does not equal Integer 2.
    return AsFloat() == Other.AsFloat();
  }
  return false;
}

}  // namespace orvane
