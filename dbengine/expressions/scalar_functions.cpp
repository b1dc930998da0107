/*
 * Computes the built-in scalar functions of an expression tree. EvaluateScalarFunction picks a
 * handler by the node's operator code; the handler evaluates the argument nodes it needs, reads
 * their typed value buffers and writes value, type, size and null flag into the function's own
 * node. Handlers that build text work out the size first and take the destination pointer only
 * after the node has been resized. EvaluateDatePart can also be called directly with a source that
 * is already evaluated. Calls share one random generator, which is guarded by a lock.
 */
#include "dbengine/expressions/scalar_functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <string_view>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/date_time_routines.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/number_routines.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/pchar_routines.h"
#include "dbengine/expressions/expression_operators.h"
#include "dbengine/expressions/expression_sources.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/type_families.h"

namespace orvane {

namespace {

// ---- Node access -----------------------------------------------------------

[[noreturn]] void RaiseFunctionError(const TExpToken& Node, const std::string& What) {
  const std::string text = What + " of \"" + Node.Text + "\"";
  TErrorTexts texts;
  texts.ErrorText = text;
  EngineErrors().RaiseError(ORVANE_SQLEXEC, texts, Node.Line, Node.Column);
}

// A missing argument raises an engine error here, so functions with an optional argument test
// GetArgument for nullptr first, as Substring does for its count.
TExpToken& Argument(const TExpToken& Node, std::size_t Index) {
  TExpToken* argument = Node.GetArgument(Index);
  if (argument == nullptr) RaiseFunctionError(Node, "Internal error: missing argument");
  return *argument;
}

// The result lands in the argument node itself. Its DataType, Size, IsNull and Value may therefore
// be read only after this call.
TExpToken& Evaluated(const TExpToken& Node, std::size_t Index, const TEvaluationContext& Context) {
  TExpToken& argument = Argument(Node, Index);
  EvaluateNode(argument, Context);
  return argument;
}

// The data size is taken from sizeof(T), so T must be the exact storage type of Type: a Boolean
// goes in as 16 bits, a dtFloat as a double. Load has to use the same pairing.
template <typename T>
void Store(TExpToken& Node, TDataType Type, T Value) {
  Node.DataType = Type;
  Node.SetDataSize(sizeof(T));
  std::memcpy(Node.Value(), &Value, sizeof(T));
  Node.IsNull = false;
}

// T must match the node's DataType. The bytes are copied out instead of being read through a cast
// pointer, so the buffer needs no particular alignment.
template <typename T>
T Load(const TExpToken& Node) {
  T value{};
  std::memcpy(&value, Node.Value(), sizeof(T));
  return value;
}

void StoreInteger(TExpToken& Node, std::int32_t Value) { Store(Node, dtInteger, Value); }
void StoreLargeInt(TExpToken& Node, std::int64_t Value) { Store(Node, dtLargeInt, Value); }
void StoreFloat(TExpToken& Node, double Value) { Store(Node, dtFloat, Value); }
void StoreBoolean(TExpToken& Node, bool Value) {
  Store(Node, dtBoolean, static_cast<std::uint16_t>(Value ? 1 : 0));
}

// Clears the value as well as setting the flag. The length is capped at the capacity so that a
// larger Size cannot write past the buffer; DataType and Size keep their values.
void SetNull(TExpToken& Node) {
  std::memset(Node.Value(), 0, std::min(Node.Size, Node.ValueCapacity()));
  Node.IsNull = true;
}

// The text in a node's buffer, guaranteed to end in a terminator inside it.
const char* Text(TExpToken& Node) {
  const std::uint32_t capacity = Node.ValueCapacity();
  const char* text = reinterpret_cast<const char*>(Node.Value());
  // A strnlen result equal to the capacity means no terminator was found. The buffer is then
  // enlarged by one byte and the pointer fetched again, because the old one belongs to the buffer
  // before the change.
  if (capacity == 0 || strnlen(text, capacity) == capacity) {
    Node.SetBufferSize(capacity + 1);
    text = reinterpret_cast<const char*>(Node.Value());
  }
  return text;
}

std::uint64_t TextLength(TExpToken& Node) { return std::strlen(Text(Node)); }

char* Destination(TExpToken& Node) { return reinterpret_cast<char*>(Node.Value()); }

// The characters a text value may hold by its declared size.
std::uint64_t DeclaredLength(const TExpToken& Node) { return Node.Size > 0 ? Node.Size - 1 : 0; }

// A text result: sized for Size bytes, then empty gives NULL.
void FinishText(TExpToken& Node) { Node.IsNull = Node.Value()[0] == 0; }

// ---- Text functions --------------------------------------------------------

void CaseFunction(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Evaluated(Node, 0, Context);
  Node.AssignValue(x);
  // The locale routines change the text in place. The const can be cast away because the pointer
  // leads into Node's own buffer, not into a constant.
  char* text = const_cast<char*>(Text(Node));
  if (Node.Operator == opUpper) {
    LocaleUpperCase(Context.Locale, text);
  } else {
    LocaleLowerCase(Context.Locale, text);
  }
}

// Positions start at 1, and a smaller start is raised to 1 without shortening the count. For
// "abcdef" with start 3 and count 2, four characters remain, the count caps them at 2 and the
// result is "cd". A start beyond the end leaves nothing to copy, and the empty result becomes
// NULL.
void Substring(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Evaluated(Node, 0, Context);
  TExpToken& s = Evaluated(Node, 1, Context);
  std::int64_t start = NumericValueToInt(s.DataType, s.Value());
  if (start < 1) start = 1;
  const std::int64_t length = static_cast<std::int64_t>(TextLength(x));
  std::int64_t count = length - start + 1;
  if (Node.GetArgument(2) != nullptr) {
    TExpToken& c = Evaluated(Node, 2, Context);
    count = std::min<std::int64_t>(count, NumericValueToInt(c.DataType, c.Value()));
  }
  if (count < 0) count = 0;
  Node.SetDataSize(static_cast<std::uint32_t>(count + 1));
  char* dest = Destination(Node);
  if (count > 0) std::memcpy(dest, Text(x) + (start - 1), static_cast<std::size_t>(count));
  dest[count] = 0;
  FinishText(Node);
}

// The arguments are stored as old text, replacement and searched text, so index 2 is the source.
// The result length is worked out before anything is written, and the terminator is added in 64
// bits so that the size check sees the true sum.
void Replace(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& text = Evaluated(Node, 2, Context);
  TExpToken& replacement = Evaluated(Node, 1, Context);
  TExpToken& old = Evaluated(Node, 0, Context);
  const std::uint64_t size =
      std::uint64_t{PCharReplacedLength(Text(old), Text(replacement), Text(text))} + 1;
  CheckTextResultSize(size, "REPLACE");
  Node.SetDataSize(static_cast<std::uint32_t>(size));
  PCharReplace(Text(old), Text(replacement), Text(text), Destination(Node), size);
  FinishText(Node);
}

void Position(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& sub = Evaluated(Node, 0, Context);
  TExpToken& text = Evaluated(Node, 1, Context);
  std::size_t result = 0;
  // A NULL text skips the search and leaves 0, so neither function returns NULL for it.
  if (!text.IsNull) {
    result = Node.Operator == opPosition ? PCharPos(Text(sub), Text(text))
                                         : PCharOccurs(Text(sub), Text(text));
  }
  StoreInteger(Node, static_cast<std::int32_t>(result));
}

void Trim(TExpToken& Node, const TEvaluationContext& Context) {
  const TExpToken* character = Node.GetArgument(0);
  // The character to trim is read without being evaluated here, so its value must already be in
  // the argument node. Just its first byte counts, and a space stands in when the argument is
  // absent.
  const char trimChar = character == nullptr ? ' ' : static_cast<char>(character->Value()[0]);
  TExpToken& x = Evaluated(Node, 1, Context);
  Node.AssignValue(x);
  char* text = const_cast<char*>(Text(Node));
  switch (Node.Operator) {
    case opTrimLeading: TrimLeftChar(text, trimChar); break;
    case opTrimTrailing: TrimRightChar(text, trimChar); break;
    default: TrimChar(text, trimChar); break;
  }
  // Text made up wholly of the trimmed character ends up empty and so becomes NULL.
  FinishText(Node);
}

void Length(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Evaluated(Node, 0, Context);
  // NULL counts as length 0, so the result is a non-null integer. The length is in bytes up to the
  // terminator, not in characters of a multi-byte encoding.
  StoreInteger(Node, x.IsNull ? 0 : static_cast<std::int32_t>(TextLength(x)));
}

void LeftOrRight(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Evaluated(Node, 0, Context);
  TExpToken& n = Evaluated(Node, 1, Context);
  const std::int64_t count = std::max<std::int64_t>(NumericValueToInt(n.DataType, n.Value()), 0);
  // The result never holds more than the text it is cut from, so a huge count
  // costs no more than the text itself.
  const std::uint64_t length = TextLength(x);
  // The declared length counts too, so the node's size can exceed the text it receives. With x
  // declared for 10 characters but holding "abc", a count of 5 gives limit 10 and size 6, while
  // only 3 characters are taken.
  const std::uint64_t limit = std::max(length, DeclaredLength(x));
  const std::uint64_t size = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), limit) + 1;
  Node.SetDataSize(static_cast<std::uint32_t>(size));
  char* dest = Destination(Node);
  // Terminating first means that a count of 0 still leaves a valid empty text for FinishText.
  dest[0] = 0;
  if (count > 0) {
    const int taken = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), length));
    if (Node.Operator == opLeft) {
      PCharLeft(Text(x), taken, dest, size);
    } else {
      PCharRight(Text(x), taken, dest, size);
    }
  }
  FinishText(Node);
}

void Repeat(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Evaluated(Node, 0, Context);
  TExpToken& n = Evaluated(Node, 1, Context);
  const std::uint64_t count =
      static_cast<std::uint64_t>(std::max<std::int64_t>(NumericValueToInt(n.DataType, n.Value()), 0));
  const std::uint64_t length = TextLength(x);
  // Computed in 64 bits: a count near 2^31 cannot wrap into a small buffer.
  const std::uint64_t contentSize = count * length + 1;
  CheckTextResultSize(contentSize, "REPEAT");
  // The result is sized by the declared length where that fits. With x declared for 10 characters,
  // holding "abc" and repeated 3 times, the content needs 10 bytes and the declaration 31, so 31
  // is used. Past kMaxTextResultSize the size falls back to the content, which was checked above.
  const std::uint64_t declaredSize = count * DeclaredLength(x) + 1;
  const std::uint64_t size = declaredSize <= kMaxTextResultSize
                                 ? std::max(declaredSize, contentSize)
                                 : contentSize;
  Node.SetDataSize(static_cast<std::uint32_t>(size));
  char* dest = Destination(Node);
  dest[0] = 0;
  // For an empty text contentSize is 1 whatever the count, so the size check puts no bound on
  // count in that case. Skipping the copy avoids narrowing such a count to int, and the result
  // stays empty.
  if (count > 0 && length > 0) {
    PCharRepeat(Text(x), static_cast<int>(count), dest, size);
  }
  FinishText(Node);
}

void Concat(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Evaluated(Node, 0, Context);
  TExpToken& y = Evaluated(Node, 1, Context);
  // Both sizes include a terminator and the result needs just one: sizes 4 and 6 give 9. The lower
  // bound of 2 keeps room for a terminator even when both sizes are 0.
  const std::uint64_t size = std::max<std::uint64_t>(std::uint64_t{x.Size} + y.Size, 2) - 1;
  CheckTextResultSize(size, "CONCAT");
  Node.SetDataSize(static_cast<std::uint32_t>(size));
  Node.Scale = 0;
  // The joining is left to the addition operator, so CONCAT treats NULL arguments as that operator
  // does.
  EvaluateBinaryOperator(opAdd, x, y, Node, Context.Locale);
}

// ---- Number functions ------------------------------------------------------

long double FloatOf(const TExpToken& Node) { return NumericValueToFloat(Node.DataType, Node.Value()); }

[[noreturn]] void RaiseInvalidFloat() { throw EFloatingPointError("Invalid floating point operation"); }

// A result that must be a finite number, else the evaluation ends.
double Checked(long double Value) {
  // The conversion has to come before the test: where long double is wider than double, 1e400 is
  // still finite as a long double and becomes infinite only as a double.
  const double result = static_cast<double>(Value);
  if (!std::isfinite(result)) RaiseInvalidFloat();
  return result;
}

Currency CountOf(const TExpToken& Node) {
  TBcd bcd{};
  std::memcpy(&bcd, Node.Value(), sizeof bcd);
  return BcdToCurrency(bcd);
}

// Writes the digits, the size and the null flag; DataType and Scale are the caller's task. A count
// that CurrencyToBcd cannot represent at this scale gives NULL instead of an error.
void StoreBcd(TExpToken& Node, int Scale, Currency Count) {
  TBcd bcd{};
  if (!CurrencyToBcd(Scale, bcd, Count)) {
    SetNull(Node);
    return;
  }
  Node.SetDataSize(sizeof bcd);
  std::memcpy(Node.Value(), &bcd, sizeof bcd);
  Node.IsNull = false;
}

void Abs(TExpToken& Node, const TExpToken& X) {
  const std::uint8_t scale = X.Scale;
  switch (X.DataType) {
    case dtSmallInt: {
      const auto v = Load<std::int16_t>(X);
      // For -5 the 16-bit pattern is 65531, which is negated as an int to -65531; narrowing that
      // back to 16 bits gives 5.
      Store(Node, dtSmallInt, static_cast<std::int16_t>(v < 0 ? -static_cast<std::uint16_t>(v) : v));
      break;
    }
    case dtInteger: {
      const auto v = Load<std::uint32_t>(X);
      // The subtraction is unsigned because the lowest 32-bit value has no positive counterpart.
      // Signed negation of it would be undefined, while here it wraps back to itself. The 64-bit
      // case works the same way.
      Store(Node, dtInteger, static_cast<std::int32_t>(static_cast<std::int32_t>(v) < 0 ? 0u - v : v));
      break;
    }
    case dtWord: Store(Node, dtWord, Load<std::uint16_t>(X)); break;
    case dtLargeInt: {
      const auto v = Load<std::uint64_t>(X);
      Store(Node, dtLargeInt, static_cast<std::int64_t>(static_cast<std::int64_t>(v) < 0 ? 0u - v : v));
      break;
    }
    case dtFloat: Store(Node, dtFloat, std::fabs(Load<double>(X))); break;
    case dtBcd: {
      const Currency count = CountOf(X);
      Node.DataType = dtBcd;
      Node.Scale = scale;
      StoreBcd(Node, scale, count < 0 ? -count : count);
      break;
    }
    default: break;
  }
  Node.SubType = X.SubType;
}

void RoundOrTruncate(TExpToken& Node, const TEvaluationContext& Context, const TExpToken& X) {
  int decimals = 0;
  if (Node.GetArgument(1) != nullptr) {
    TExpToken& d = Evaluated(Node, 1, Context);
    decimals = static_cast<std::uint8_t>(NumericValueToInt(d.DataType, d.Value()));
  }
  const bool round = Node.Operator == opRound;
  switch (X.DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt: {
      // Integers have no fraction, so both functions pass the bytes through with the argument's
      // own type and width, whatever the number of decimals.
      const std::uint32_t size = FixedValueSize(X.DataType);
      Node.DataType = X.DataType;
      Node.SetDataSize(size);
      std::memcpy(Node.Value(), X.Value(), size);
      break;
    }
    case dtFloat: {
      const double v = Load<double>(X);
      StoreFloat(Node, round ? RoundFloat(decimals, v) : TruncFloat(decimals, v));
      break;
    }
    case dtBcd: {
      const Currency count = CountOf(X);
      const Currency result = round ? RoundCurrency(decimals, count) : TruncCurrency(decimals, count);
      Node.DataType = dtBcd;
      // Truncation takes over the argument's scale. Rounding stores with the scale Node already
      // carries, so that must be set before the evaluation.
      if (!round) Node.Scale = X.Scale;
      StoreBcd(Node, Node.Scale, result);
      break;
    }
    default: break;
  }
}

std::mutex& RandomLock() {
  static std::mutex lock;
  return lock;
}

double RandomFraction() {
  // The generator is seeded once, on the first call. The language guards this initialization
  // against concurrent callers but not the later draws, which change the generator's state and
  // therefore need the lock.
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(RandomLock());
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

void Rand(TExpToken& Node, const TEvaluationContext& Context) {
  const double fraction = RandomFraction();
  if (Node.GetArgument(0) == nullptr) {
    StoreFloat(Node, fraction);
    return;
  }
  TExpToken& n = Evaluated(Node, 0, Context);
  // A NULL range is treated like an absent one: the result is the plain fraction, not NULL.
  if (n.IsNull) {
    StoreFloat(Node, fraction);
    return;
  }
  const std::int32_t range = NumericValueToInt(n.DataType, n.Value());
  // An empty range [0, n) for n <= 0 gives 0.
  const double value = range <= 0 ? 0.0 : std::floor(fraction * range);
  // With fraction 0.75 and range 10 the floor of 7.5 gives 7. The upper bound of range - 1 holds
  // even if rounding brings the product up to range itself.
  StoreFloat(Node, std::min(value, static_cast<double>(range > 0 ? range - 1 : 0)));
}

std::int64_t ToLargeInt(double Value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The test is written as a negation so that NaN, which fails both comparisons, is refused too.
  // The lower limit is a valid 64-bit value and the upper one is not; converting a double outside
  // this span would be undefined.
  if (!(Value >= -kLimit && Value < kLimit)) RaiseInvalidFloat();
  return static_cast<std::int64_t>(Value);
}

// PI, RAND and MOD return before the shared evaluation of argument 0, because they take no
// argument, an optional one, or leave the work to the binary operator. The cases after that can
// rely on x being evaluated and not NULL, with v as its floating-point value.
void NumberFunction(TExpToken& Node, const TEvaluationContext& Context) {
  if (Node.Operator == opPi) {
    StoreFloat(Node, std::numbers::pi);
    return;
  }
  if (Node.Operator == opRand) {
    Rand(Node, Context);
    return;
  }
  if (Node.Operator == opMod) {
    TExpToken& x = Evaluated(Node, 0, Context);
    TExpToken& y = Evaluated(Node, 1, Context);
    EvaluateBinaryOperator(opMod, x, y, Node, Context.Locale);
    return;
  }
  TExpToken& x = Evaluated(Node, 0, Context);
  if (x.IsNull) {
    SetNull(Node);
    return;
  }
  const long double v = FloatOf(x);
  switch (Node.Operator) {
    case opAbs: Abs(Node, x); return;
    case opRound:
    case opTruncate: RoundOrTruncate(Node, Context, x); return;
    case opAcos:
    case opAsin: {
      // NaN fails this range test as well. A value outside the domain gives NULL here, whereas the
      // square root of a negative number raises an error.
      if (!(v >= -1.0L && v <= 1.0L)) {
        SetNull(Node);
        return;
      }
      StoreFloat(Node, static_cast<double>(Node.Operator == opAcos ? std::acos(v) : std::asin(v)));
      return;
    }
    case opAtan: StoreFloat(Node, Checked(std::atan2(v, 1.0L))); return;
    case opAtan2: {
      TExpToken& other = Evaluated(Node, 1, Context);
      if (other.IsNull) {
        SetNull(Node);
        return;
      }
      StoreFloat(Node, Checked(std::atan2(v, FloatOf(other))));
      return;
    }
    // The result is a 64-bit integer, so an argument such as 1e19 raises the floating-point error
    // in ToLargeInt.
    case opCeiling: StoreLargeInt(Node, ToLargeInt(static_cast<double>(std::ceil(v)))); return;
    case opFloor: StoreLargeInt(Node, ToLargeInt(static_cast<double>(std::floor(v)))); return;
    case opCos: StoreFloat(Node, Checked(std::cos(v))); return;
    case opSin: StoreFloat(Node, Checked(std::sin(v))); return;
    case opTan: StoreFloat(Node, Checked(std::tan(v))); return;
    case opCot: {
      const long double tangent = std::tan(v);
      const double result = static_cast<double>(1.0L / tangent);
      // COT(0) divides by a zero tangent, which IEEE arithmetic turns into infinity without
      // stopping, so testing after the division is enough to return NULL.
      if (tangent == 0.0L || !std::isfinite(result)) {
        SetNull(Node);
        return;
      }
      StoreFloat(Node, result);
      return;
    }
    case opDegrees: StoreFloat(Node, Checked(v * 180.0L / std::numbers::pi_v<long double>)); return;
    case opRadians: StoreFloat(Node, Checked(v * std::numbers::pi_v<long double> / 180.0L)); return;
    case opExp: {
      const double result = static_cast<double>(std::exp(v));
      // Overflow gives NULL, so EXP(1000) does not end the evaluation. POWER differs: it goes
      // through Checked and raises.
      if (!std::isfinite(result)) {
        SetNull(Node);
        return;
      }
      StoreFloat(Node, result);
      return;
    }
    case opLog:
    case opLog10: {
      // The first test catches zero, negative values and NaN; the second catches infinity and
      // values too large for a double.
      if (!(v > 0.0L) || !std::isfinite(static_cast<double>(v))) {
        SetNull(Node);
        return;
      }
      StoreFloat(Node, static_cast<double>(Node.Operator == opLog ? std::log(v) : std::log10(v)));
      return;
    }
    case opPower: {
      TExpToken& y = Evaluated(Node, 1, Context);
      if (y.IsNull) {
        SetNull(Node);
        return;
      }
      // Both overflow and an undefined result raise here: -8 to the power 0.5 has no real value,
      // so pow returns NaN and Checked rejects it.
      StoreFloat(Node, Checked(std::pow(v, FloatOf(y))));
      return;
    }
    case opSign: StoreInteger(Node, v < 0 ? -1 : (v > 0 ? 1 : 0)); return;
    case opSqrt: {
      if (v < 0.0L) RaiseInvalidFloat();
      StoreFloat(Node, Checked(std::sqrt(v)));
      return;
    }
    default: RaiseFunctionError(Node, "Internal error: unknown function");
  }
}

// ---- Date and time functions ----------------------------------------------

void Interval(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Evaluated(Node, 0, Context);
  if (x.IsNull) {
    SetNull(Node);
    return;
  }
  // Going through ToLargeInt drops any fraction toward zero, so 1500.9 counts as 1500
  // milliseconds, and a value beyond 64 bits raises an error.
  const std::int64_t msecs = ToLargeInt(static_cast<double>(FloatOf(x)));
  std::int64_t part = 0;
  switch (Node.Operator) {
    case opYearsFromMSecs: part = YearsFromMSecs(msecs); break;
    case opDaysFromMSecs: part = DaysFromMSecs(msecs); break;
    case opHoursFromMSecs: part = HoursFromMSecs(msecs); break;
    case opMinsFromMSecs: part = MinutesFromMSecs(msecs); break;
    case opSecsFromMSecs: part = SecondsFromMSecs(msecs); break;
    default: part = MSecsFromMSecs(msecs); break;
  }
  StoreInteger(Node, static_cast<std::int32_t>(static_cast<std::uint32_t>(part)));
}

bool NowStamp(TTimeStamp& Stamp) { return TryDateTimeToTimeStamp(Now(), Stamp); }

void CurrentValue(TExpToken& Node) {
  if (Node.Operator == opCurrentGuid) {
    const std::string guid = NewGuidStr();
    Node.DataType = dtString;
    // The extra byte is the terminator, which c_str supplies and the copy below includes.
    Node.SetDataSize(static_cast<std::uint32_t>(guid.size() + 1));
    std::memcpy(Node.Value(), guid.c_str(), guid.size() + 1);
    Node.IsNull = false;
    return;
  }
  TTimeStamp stamp;
  // The clock is read anew at each evaluation of a node, so two nodes in one expression can hold
  // slightly different times. A reading that cannot be converted gives NULL.
  if (!NowStamp(stamp)) {
    SetNull(Node);
    return;
  }
  switch (Node.Operator) {
    case opCurrentDate: Store(Node, dtDate, stamp.Date); return;
    case opCurrentTime: Store(Node, dtTime, stamp.Time); return;
    // A timestamp is kept as a single count of milliseconds, days included; EvaluateDatePart
    // splits the same form back into day and time.
    default: Store(Node, dtTimeStamp, TimeStampToMSecs(stamp)); return;
  }
}

// ---- Text search and auto-increment values --------------------------------

TDataCursor* CursorOf(TExpressionObject* Source) {
  // The cast yields nullptr for a null Source as well as for a source that is not a table, so
  // callers need just one test.
  auto* table = dynamic_cast<TExpressionSourceTable*>(Source);
  return table == nullptr ? nullptr : table->GetSourceCursor();
}

void TextSearch(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& words = Evaluated(Node, 0, Context);
  TExpToken& column = Evaluated(Node, 1, Context);
  // The cursor is found through the column node's Source, and FieldNo and Name are read from that
  // node too, so argument 1 has to be a column reference to give a real search.
  TDataCursor* cursor = CursorOf(column.Source);
  const bool search = Node.Operator == opTextSearch;
  if (cursor == nullptr) {
    if (search) {
      StoreBoolean(Node, false);
    } else {
      StoreInteger(Node, 0);
    }
    return;
  }
  const char* fieldText = Text(column);
  const char* searchText = Text(words);
  const auto searchLength = static_cast<std::uint32_t>(std::strlen(searchText));
  if (search) {
    // The two cursor calls take different lengths for the field: the search gets the column's
    // declared length, the count below gets the actual length of the text.
    const bool found = cursor->TextSearch(column.FieldNo, column.Name, static_cast<std::uint32_t>(DeclaredLength(column)),
                                          fieldText, searchLength, searchText);
    StoreBoolean(Node, found);
  } else {
    const std::uint32_t count =
        cursor->TextOccurs(column.FieldNo, column.Name, static_cast<std::uint32_t>(std::strlen(fieldText)),
                           fieldText, searchLength, searchText);
    StoreInteger(Node, static_cast<std::int32_t>(count));
  }
}

void LastAutoInc(TExpToken& Node) {
  // Nothing is evaluated here: the table is taken from the function node's own Source. Without a
  // cursor the result is 0, not NULL.
  TDataCursor* cursor = CursorOf(Node.Source);
  StoreInteger(Node, cursor == nullptr ? 0 : cursor->GetLastAutoIncValue());
}

}  // namespace

// Reduces Source to a day number, a time in milliseconds, or both, then picks the part named by
// Result.Operator. Source must already be evaluated. A part its type does not have gives 0, not
// NULL: the hour of a date and the year of a time are both 0.
void EvaluateDatePart(const TExpToken& Source, TExpToken& Result) {
  if (Source.IsNull) {
    SetNull(Result);
    return;
  }
  bool hasDate = false;
  bool hasTime = false;
  std::int32_t date = 0;
  std::int64_t time = 0;
  switch (Source.DataType) {
    case dtDate:
      hasDate = true;
      date = Load<std::int32_t>(Source);
      break;
    case dtTime:
      hasTime = true;
      time = Load<std::int32_t>(Source);
      break;
    case dtTimeStamp: {
      const double msecs = std::round(Load<double>(Source));
      constexpr double kLimit = 9.0e18;
      // The limit lies just below 2^63, so the conversion to 64 bits fits, and the negated form
      // sends NaN to NULL as well.
      if (!(msecs > -kLimit && msecs < kLimit)) {
        SetNull(Result);
        return;
      }
      const auto whole = static_cast<std::int64_t>(msecs);
      std::int64_t day = whole / kMSecsPerDay;
      std::int64_t rest = whole % kMSecsPerDay;
      // Division truncates toward zero, so a negative count leaves a negative rest. For -1 the day
      // is 0 and the rest -1; the correction makes that day -1 and the last millisecond of the
      // day.
      if (rest < 0) {
        rest += kMSecsPerDay;
        --day;
      }
      // Must stay ahead of the narrowing to 32 bits below, which could otherwise turn a huge day
      // into a plausible one.
      if (day < 1 || day > kMaxDayNumber) {
        SetNull(Result);
        return;
      }
      hasDate = hasTime = true;
      date = static_cast<std::int32_t>(day);
      time = rest;
      break;
    }
    default:
      break;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  if (hasDate && !TryDecodeDate(date, year, month, day)) {
    SetNull(Result);
    return;
  }
  std::int32_t part = 0;
  switch (Result.Operator) {
    case opExtractYear: part = year; break;
    case opExtractMonth: part = month; break;
    case opExtractDay: part = day; break;
    case opExtractWeek: part = hasDate ? IsoWeekNumber(date) : 0; break;
    case opExtractDayOfWeek: part = hasDate ? IsoDayOfWeek(date) : 0; break;
    case opExtractDayOfYear: part = hasDate ? DayOfYear(date) : 0; break;
    // For 3723004 milliseconds the hour is 1, the minute 62 % 60 = 2, the second 3723 % 60 = 3 and
    // the millisecond 4. The hour needs no remainder because a timestamp's time is less than a
    // day.
    case opExtractHour: part = hasTime ? static_cast<std::int32_t>(time / kMSecsPerHour) : 0; break;
    case opExtractMinute:
      part = hasTime ? static_cast<std::int32_t>(time / kMSecsPerMinute % 60) : 0;
      break;
    case opExtractSecond:
      part = hasTime ? static_cast<std::int32_t>(time / kMSecsPerSecond % 60) : 0;
      break;
    default: part = hasTime ? static_cast<std::int32_t>(time % kMSecsPerSecond) : 0; break;
  }
  StoreInteger(Result, part);
}

void EvaluateScalarFunction(TExpToken& Node, const TEvaluationContext& Context) {
  const std::uint8_t code = Node.Operator;
  switch (code) {
    case opUpper:
    case opLower: CaseFunction(Node, Context); return;
    case opSubstring: Substring(Node, Context); return;
    case opReplace: Replace(Node, Context); return;
    case opPosition:
    case opOccurs: Position(Node, Context); return;
    case opTrimLeading:
    case opTrimTrailing:
    case opTrimBoth: Trim(Node, Context); return;
    case opLength: Length(Node, Context); return;
    case opLeft:
    case opRight: LeftOrRight(Node, Context); return;
    case opRepeat: Repeat(Node, Context); return;
    case opConcat: Concat(Node, Context); return;
    case opTextSearch:
    case opTextOccurs: TextSearch(Node, Context); return;
    case opLastAutoInc:
    case opIdentCurrent: LastAutoInc(Node); return;
    case opCurrentDate:
    case opCurrentTime:
    case opCurrentTimestamp:
    case opCurrentGuid: CurrentValue(Node); return;
    default: break;
  }
  // This test and the two below rely on the numeric order of the operator codes, so a code added
  // inside one of these ranges is routed to that range's handler.
  if (code >= opExtractYear && code <= opExtractMSecond) {
    TExpToken& x = Evaluated(Node, 0, Context);
    EvaluateDatePart(x, Node);
    return;
  }
  // Interval treats a code it does not name as the millisecond part, so the range must not admit
  // unrelated codes.
  if (code >= opYearsFromMSecs && code <= opMSecsFromMSecs) {
    Interval(Node, Context);
    return;
  }
  // ABS, ROUND and MOD are listed singly because they are not covered by the range. A code in the
  // range that NumberFunction has no case for ends in its own internal error, unless a NULL
  // argument returns first.
  if (code == opAbs || code == opRound || code == opMod || (code >= opAcos && code <= opTruncate)) {
    NumberFunction(Node, Context);
    return;
  }
  RaiseFunctionError(Node, "Internal error: unknown function");
}

}  // namespace orvane
