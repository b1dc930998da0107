/*
 * Evaluates the operators of an expression on typed values held in byte buffers and writes each
 * outcome into a result node. The evaluators test the operator first, then NULLs and type
 * families, and hand over to the helpers for comparison, text, date-time or number work. Operands
 * are widened into a common form, combined there, and stored through StoreValue, which converts
 * when the result node has another type. Failures such as division by zero or an overflowing BCD
 * result become NULL, not errors. Comparisons share one template, so nodes and plain value views
 * follow the same rules.
 */
#include "dbengine/expressions/expression_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/number_routines.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/value_conversion.h"

namespace orvane {
namespace {

// The readers below take a node or a TValueView alike.
template <class T, class TValue>
T Load(const TValue& Node) {
  // Starts from zero and copies no more than the buffer holds, so a short buffer leaves the
  // remaining bytes zero. memcpy also avoids any alignment demand on the buffer.
  T value{};
  std::memcpy(&value, Node.Value(), std::min<std::size_t>(sizeof value, Node.ValueCapacity()));
  return value;
}

// Only grows the buffer; a node that already has room keeps its buffer.
void EnsureCapacity(TExpToken& Node, std::uint32_t Bytes) {
  if (Node.ValueCapacity() < Bytes) Node.SetBufferSize(Bytes);
}

// The node's own bytes that hold its value: Size of them, within the buffer.
template <class TValue>
std::size_t ValueBytes(const TValue& Node) {
  return std::min<std::size_t>(Node.Size, Node.ValueCapacity());
}

// The text ends at the first zero byte, or at the end of the value bytes when there is none.
template <class TValue>
std::string_view TextOf(const TValue& Node) {
  const std::string_view all(reinterpret_cast<const char*>(Node.Value()), ValueBytes(Node));
  return all.substr(0, all.find('\0'));
}

// The bytes that hold a text and its terminator, unmeasured: comparisons stop
// at the terminator themselves, so a long text compared with a short one is
// never read to its end.
template <class TValue>
std::string_view TextArea(const TValue& Node) {
  return std::string_view(reinterpret_cast<const char*>(Node.Value()), ValueBytes(Node));
}

template <class TValue>
bool IsText(const TValue& Node) {
  return IsTextValue(Node.DataType, Node.SubType);
}

// Clears the bytes as well as setting the flag, because NOT, AND and OR read the stored word
// without looking at IsNull: a cleared boolean then counts as False.
void SetNull(TExpToken& Result) {
  Result.IsNull = true;
  std::memset(Result.Value(), 0, ValueBytes(Result));
}

// Booleans take two bytes. IsNull is left as it was, so a caller that reuses a result node must
// have reset it.
void SetBoolean(TExpToken& Result, bool Value) {
  EnsureCapacity(Result, 2);
  const std::uint16_t stored = Value ? 1 : 0;
  std::memcpy(Result.Value(), &stored, sizeof stored);
}

// Writes a value of type Type into Result; converted when Result has another
// type (a failure gives NULL).
template <class T>
void StoreValue(TExpToken& Result, TDataType Type, const T& Value) {
  // A result with DataType 0 takes the raw bytes and its DataType stays 0. The width written is
  // sizeof Value, so callers must pass exactly the C++ type that Type is stored as.
  if (Result.DataType == Type || Result.DataType == 0) {
    EnsureCapacity(Result, sizeof Value);
    std::memcpy(Result.Value(), &Value, sizeof Value);
    return;
  }
  // The conversion works in place, so it gets a buffer large enough for the target value, not just
  // for the source.
  std::uint8_t work[kConversionBufferSize] = {};
  std::memcpy(work, &Value, sizeof Value);
  if (!ConvertFieldValue(Type, sizeof Value, 0, Result.DataType, Result.Size, Result.Scale,
                         std::span<std::uint8_t>(work))) {
    SetNull(Result);
    return;
  }
  // Size may be smaller than the fixed width of the target type, so the larger of the two decides
  // how much is copied.
  const std::uint32_t size = std::max(Result.Size, FixedValueSize(Result.DataType));
  EnsureCapacity(Result, size);
  std::memcpy(Result.Value(), work, std::min<std::size_t>(size, sizeof work));
}

// Takes an optional so that the outcome of RoundedCount can be passed straight in: an empty count,
// or one that does not fit a BCD, gives NULL.
void StoreCount(TExpToken& Result, std::optional<Currency> Count, std::uint8_t Scale) {
  TBcd bcd{};
  if (!Count || !CurrencyToBcd(Scale, bcd, *Count)) {
    SetNull(Result);
    return;
  }
  StoreValue(Result, dtBcd, bcd);
}

// A number operand: integer-typed values as 64-bit integers, floats, or BCD
// currency counts.
struct TNumber {
  enum class TKind { Integer, LargeInt, Float, Bcd } Kind = TKind::Integer;
  std::int64_t Int = 0;
  long double Float = 0;
  Currency Count = 0;
  std::uint8_t Scale = 0;
  bool Valid = true;

  long double AsFloat() const {
    switch (Kind) {
      case TKind::Float: return Float;
      case TKind::Bcd: return static_cast<long double>(Count) / kCurrencyScale;
      default: return static_cast<long double>(Int);
    }
  }
  // The value in ten-thousandths, exactly for integers and BCD.
  long double AsCount() const {
    switch (Kind) {
      case TKind::Float: return Float * kCurrencyScale;
      case TKind::Bcd: return static_cast<long double>(Count);
      default: return static_cast<long double>(Int) * kCurrencyScale;
    }
  }
};

// Widens each integer type with its own signedness: a dtWord of 65535 stays 65535, while the same
// bits in a dtSmallInt give -1. Other types give 0, so callers check the type family first.
template <class TValue>
std::int64_t IntegerValue(const TValue& Node) {
  switch (Node.DataType) {
    case dtSmallInt: return Load<std::int16_t>(Node);
    case dtWord: return Load<std::uint16_t>(Node);
    case dtInteger: return Load<std::int32_t>(Node);
    case dtLargeInt: return Load<std::int64_t>(Node);
    case dtBoolean: return Load<std::uint16_t>(Node);
    default: return 0;
  }
}

// Valid turns false only when a BCD does not fit a currency count; callers must test it before
// using the number. Types without a case of their own stay at Kind Integer.
template <class TValue>
TNumber NumberOf(const TValue& Node) {
  TNumber n;
  switch (Node.DataType) {
    case dtFloat:
      n.Kind = TNumber::TKind::Float;
      n.Float = Load<double>(Node);
      break;
    case dtBcd:
      n.Kind = TNumber::TKind::Bcd;
      n.Valid = BcdToCurrency(Load<TBcd>(Node), n.Count);
      n.Scale = Node.Scale;
      break;
    case dtLargeInt:
      n.Kind = TNumber::TKind::LargeInt;
      n.Int = IntegerValue(Node);
      break;
    default:
      n.Int = IntegerValue(Node);
      break;
  }
  return n;
}

int Sign(long double Difference) { return Difference < 0 ? -1 : (Difference > 0 ? 1 : 0); }
template <class T>
int Order(T A, T B) { return A < B ? -1 : (A > B ? 1 : 0); }

// Gives an empty result when the two types have no common ground. NULL flags are not looked at
// here; EvaluateComparison deals with them beforehand.
template <class TValue>
std::optional<TValueComparison> CompareValuesOf(const TValue& L, const TValue& R, std::uint32_t Locale) {
  if (IsText(L) && IsText(R)) return TValueComparison{LocaleCompareStr(Locale, TextArea(L), TextArea(R), false)};
  const TDataType lt = L.DataType;
  const TDataType rt = R.DataType;
  if (lt == dtDate && rt == dtDate) return TValueComparison{Order(Load<std::int32_t>(L), Load<std::int32_t>(R))};
  if (lt == dtDate && rt == dtTimeStamp) {
    // Dates count days and timestamps milliseconds, so the date is scaled up to its midnight: day
    // 2 becomes 172800000.
    return TValueComparison{Order(static_cast<double>(Load<std::int32_t>(L)) * kMSecsPerDay, Load<double>(R))};
  }
  if (lt == dtTimeStamp && rt == dtDate) {
    return TValueComparison{Order(Load<double>(L), static_cast<double>(Load<std::int32_t>(R)) * kMSecsPerDay)};
  }
  if (lt == dtTimeStamp && rt == dtTimeStamp) return TValueComparison{Order(Load<double>(L), Load<double>(R))};
  if (lt == dtTime && rt == dtTime) return TValueComparison{Order(Load<std::int32_t>(L), Load<std::int32_t>(R))};
  // Only truth is compared, so True equals both 1 and 5. The result is marked as not orderable,
  // which makes EvaluateComparison answer False to greater or less.
  if ((lt == dtBoolean && (rt == dtBoolean || IsIntegerFamily(rt))) ||
      (rt == dtBoolean && IsIntegerFamily(lt))) {
    const bool a = IntegerValue(L) != 0;
    const bool b = IntegerValue(R) != 0;
    return TValueComparison{a == b ? 0 : 1, false};
  }
  if (IsNumericFamily(lt) && IsNumericFamily(rt)) {
    const TNumber a = NumberOf(L);
    const TNumber b = NumberOf(R);
    if (!a.Valid || !b.Valid) return std::nullopt;
    using K = TNumber::TKind;
    // BCD goes before float here, so both sides are compared in ten-thousandths: 3 against 2.5
    // becomes 30000 against 25000.
    if (a.Kind == K::Bcd || b.Kind == K::Bcd) return TValueComparison{Sign(a.AsCount() - b.AsCount())};
    if (a.Kind == K::Float || b.Kind == K::Float) return TValueComparison{Sign(a.AsFloat() - b.AsFloat())};
    // Both sides are 64-bit by now, so integer types of different widths compare without loss.
    return TValueComparison{Order(a.Int, b.Int)};
  }
  if (IsBytesFamily(lt) && IsBytesFamily(rt)) {
    const std::size_t length = ValueBytes(L);
    const std::size_t rightLength = ValueBytes(R);
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t a = L.Value()[i];
      // A right value that runs out is read as zeros, so the bytes 1, 0 equal a lone 1.
      const std::uint8_t b = i < rightLength ? R.Value()[i] : 0;
      if (a != b) return TValueComparison{a < b ? -1 : 1, false};
    }
    return TValueComparison{0, false};
  }
  return std::nullopt;
}

// Relies on the six comparison codes being contiguous, from opEqual to opLessOrEqual; renumbering
// them breaks this test.
bool IsComparison(std::uint8_t Op) { return Op >= opEqual && Op <= opLessOrEqual; }

bool Decide(std::uint8_t Op, int Cmp) {
  switch (Op) {
    case opEqual: return Cmp == 0;
    case opNotEqual: return Cmp != 0;
    case opGreater: return Cmp > 0;
    case opLess: return Cmp < 0;
    case opGreaterOrEqual: return Cmp >= 0;
    case opLessOrEqual: return Cmp <= 0;
    default: return false;
  }
}

template <class TValue>
bool EvaluateComparison(std::uint8_t Op, const TValue& L, const TValue& R, std::uint32_t Locale) {
  const bool equality = Op == opEqual || Op == opNotEqual;
  if (equality) {
    // Two NULLs are equal to each other, and a NULL differs from every other value. With one NULL
    // the left part is false, so equal gives False and not equal gives True.
    if (L.IsNull || R.IsNull) return (L.IsNull && R.IsNull) == (Op == opEqual);
    if (L.DataType == 0 || R.DataType == 0) return Op == opNotEqual;
  } else if (!(IsText(L) && IsText(R)) && (L.IsNull || R.IsNull)) {
    return false;
  }
  const auto cmp = CompareValuesOf(L, R, Locale);
  // Values that cannot be compared count as different: not equal is True, every other operator
  // False.
  if (!cmp || (!equality && !cmp->Orderable)) return Op == opNotEqual;
  return Decide(Op, cmp->Result);
}

// Result must not be one of the operands: the two views point into their buffers, which are still
// read after Result has been resized and cleared.
void Concatenate(const TExpToken& L, const TExpToken& R, TExpToken& Result) {
  const std::string_view a = TextOf(L);
  const std::string_view b = TextOf(R);
  // One byte more for the terminator: "ab" and "cde" need 6. The clearing below writes that
  // terminator.
  const std::uint32_t needed = static_cast<std::uint32_t>(a.size() + b.size() + 1);
  if (Result.Size < needed) Result.SetDataSize(needed);
  EnsureCapacity(Result, Result.Size);
  std::memset(Result.Value(), 0, Result.Size);
  std::memcpy(Result.Value(), a.data(), a.size());
  std::memcpy(Result.Value() + a.size(), b.data(), b.size());
  Result.IsNull = false;
}

// Keeps the low 32 bits, going through unsigned types so that overflow wraps: 2147483648 becomes
// -2147483648.
std::int32_t Wrap32(std::int64_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(Value)));
}

// Rounds halves away from zero. Infinities, NaN and anything outside 64 bits give an empty count,
// which StoreCount turns into NULL.
std::optional<Currency> RoundedCount(long double Count) {
  if (!std::isfinite(Count)) return std::nullopt;
  const long double r = std::round(Count);
  // The upper bound is excluded because 2^63 itself does not fit a signed 64-bit integer, while
  // -2^63 does.
  if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) return std::nullopt;
  return static_cast<Currency>(r);
}

// An integer operand counts in the unit of the other side: days for a date, milliseconds for a
// time or timestamp. The caller has ruled out NULLs and made sure that at least one side is a
// date-time. Combinations without a case, such as date plus date, give NULL.
void DateTimeArithmetic(std::uint8_t Op, const TExpToken& L, const TExpToken& R, TExpToken& Result) {
  const TDataType lt = L.DataType;
  const TDataType rt = R.DataType;
  const bool add = Op == opAdd;
  if (lt == dtDate || lt == dtTime) {
    const std::int64_t base = Load<std::int32_t>(L);
    if (IsIntegerFamily(rt)) {
      const std::int32_t n = Wrap32(IntegerValue(R));
      // The sum is formed in 64 bits and then wrapped, so it cannot overflow on the way.
      StoreValue(Result, lt, Wrap32(add ? base + n : base - n));
    } else if (!add && rt == lt) {
      // The difference of two dates is a plain number of days, and that of two times a number of
      // milliseconds.
      StoreValue(Result, dtInteger, Wrap32(base - Load<std::int32_t>(R)));
    } else {
      SetNull(Result);
    }
    return;
  }
  if (lt == dtTimeStamp) {
    const double base = Load<double>(L);
    if (IsIntegerFamily(rt)) {
      const double n = static_cast<double>(IntegerValue(R));
      StoreValue(Result, dtTimeStamp, add ? base + n : base - n);
    } else if (!add && rt == dtDate) {
      // Differences from a timestamp are floats in milliseconds, so the date is first turned into
      // milliseconds too.
      StoreValue(Result, dtFloat, base - static_cast<double>(Load<std::int32_t>(R)) * kMSecsPerDay);
    } else if (!add && rt == dtTime) {
      StoreValue(Result, dtFloat, base - Load<std::int32_t>(R));
    } else if (!add && rt == dtTimeStamp) {
      StoreValue(Result, dtFloat, base - Load<double>(R));
    } else {
      SetNull(Result);
    }
    return;
  }
  // n + date, time or timestamp.
  if (add && IsIntegerFamily(lt)) {
    if (rt == dtTimeStamp) {
      StoreValue(Result, dtTimeStamp, Load<double>(R) + static_cast<double>(IntegerValue(L)));
    } else {
      StoreValue(Result, rt, Wrap32(static_cast<std::int64_t>(Load<std::int32_t>(R)) +
                                    Wrap32(IntegerValue(L))));
    }
    return;
  }
  SetNull(Result);
}

// NumberArithmetic sends floats elsewhere, so one side is BCD and the other BCD or an integer. The
// result takes the left scale if the left is BCD, otherwise the right one.
void BcdArithmetic(std::uint8_t Op, const TNumber& A, const TNumber& B, TExpToken& Result) {
  using K = TNumber::TKind;
  const bool leftBcd = A.Kind == K::Bcd;
  const bool rightBcd = B.Kind == K::Bcd;
  const std::uint8_t scale = leftBcd ? A.Scale : B.Scale;
  const long double a = A.AsCount();
  const long double b = B.AsCount();
  switch (Op) {
    case opAdd: StoreCount(Result, RoundedCount(a + b), scale); return;
    case opSubtract: StoreCount(Result, RoundedCount(a - b), scale); return;
    case opMultiply:
      // Both factors carry the factor 10000, so one is divided out: 2.5 * 3 is 25000 * 30000 /
      // 10000 = 75000, or 7.5.
      StoreCount(Result, RoundedCount(a * b / kCurrencyScale), scale);
      return;
    case opDivide:
      if (b == 0) {
        SetNull(Result);
        return;
      }
      if (leftBcd && rightBcd) {
        // The scales cancel in the quotient and are put back: 7.5 / 2.5 is 75000 / 25000 * 10000 =
        // 30000, or 3.
        StoreCount(Result, RoundedCount(a / b * kCurrencyScale), scale);
      } else if (leftBcd) {
        // The divisor is unscaled, so the quotient is already a count: 7.5 / 3 is 75000 / 3 =
        // 25000.
        StoreCount(Result, RoundedCount(a / B.AsFloat()), scale);
      } else {
        // Only the divisor is scaled, so the factor is needed twice, once to cancel it and once
        // for the count: 10 / 2.5 is 10 / 25000 * 100000000 = 40000, or 4.
        StoreCount(Result, RoundedCount(A.AsFloat() / b * 100000000.0L), scale);
      }
      return;
    default: SetNull(Result); return;
  }
}

// Picks the widest kind present: float first, then BCD, 64-bit and finally 32-bit integers. Unlike
// in comparisons, a float wins over a BCD here.
void NumberArithmetic(std::uint8_t Op, const TExpToken& L, const TExpToken& R, TExpToken& Result) {
  const TNumber a = NumberOf(L);
  const TNumber b = NumberOf(R);
  if (!a.Valid || !b.Valid) {
    SetNull(Result);
    return;
  }
  using K = TNumber::TKind;
  // Dividing two integers also goes through floats, so 7 / 2 gives 3.5 and the integer branches
  // below never see a division.
  if (a.Kind == K::Float || b.Kind == K::Float || (Op == opDivide && a.Kind != K::Bcd && b.Kind != K::Bcd)) {
    const long double x = a.AsFloat();
    const long double y = b.AsFloat();
    long double r = 0;
    switch (Op) {
      case opAdd: r = x + y; break;
      case opSubtract: r = x - y; break;
      case opMultiply: r = x * y; break;
      case opDivide:
        if (y == 0) {
          SetNull(Result);
          return;
        }
        r = x / y;
        break;
      default: SetNull(Result); return;
    }
    StoreValue(Result, dtFloat, static_cast<double>(r));
    return;
  }
  if (a.Kind == K::Bcd || b.Kind == K::Bcd) {
    BcdArithmetic(Op, a, b, Result);
    return;
  }
  if (a.Kind == K::LargeInt || b.Kind == K::LargeInt) {
    // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined.
    const std::uint64_t x = static_cast<std::uint64_t>(a.Int);
    const std::uint64_t y = static_cast<std::uint64_t>(b.Int);
    std::int64_t r = 0;
    switch (Op) {
      case opAdd: r = static_cast<std::int64_t>(x + y); break;
      case opSubtract: r = static_cast<std::int64_t>(x - y); break;
      case opMultiply: r = static_cast<std::int64_t>(x * y); break;
      case opMod:
        if (b.Int == 0) {
          SetNull(Result);
          return;
        }
        // The smallest 64-bit value modulo -1 overflows in C++, and the remainder by -1 is 0 in
        // any case. Otherwise the remainder has the sign of the left operand: -7 mod 3 is -1.
        r = b.Int == -1 ? 0 : a.Int % b.Int;
        break;
      default: SetNull(Result); return;
    }
    StoreValue(Result, dtLargeInt, r);
    return;
  }
  // Small integers and words end up here too, so their results are 32-bit dtInteger values.
  const std::int32_t x = Wrap32(a.Int);
  const std::int32_t y = Wrap32(b.Int);
  const std::uint32_t ux = static_cast<std::uint32_t>(x);
  const std::uint32_t uy = static_cast<std::uint32_t>(y);
  std::int32_t r = 0;
  switch (Op) {
    case opAdd: r = static_cast<std::int32_t>(ux + uy); break;
    case opSubtract: r = static_cast<std::int32_t>(ux - uy); break;
    case opMultiply: r = static_cast<std::int32_t>(ux * uy); break;
    case opMod:
      if (y == 0) {
        SetNull(Result);
        return;
      }
      // Widening to 64 bits keeps the smallest 32-bit value modulo -1 from overflowing.
      r = static_cast<std::int32_t>(static_cast<std::int64_t>(x) % y);
      break;
    default: SetNull(Result); return;
  }
  StoreValue(Result, dtInteger, r);
}

}  // namespace

// Unknown operators, and a sign on a type without a case, leave Result untouched.
void EvaluateUnaryOperator(std::uint8_t Operator, const TExpToken& Operand, TExpToken& Result) {
  // Comes before the NULL test because NOT always yields a non-NULL boolean: a NULL operand whose
  // bytes are zero gives True.
  if (Operator == opNot) {
    Result.IsNull = false;
    SetBoolean(Result, Load<std::uint16_t>(Operand) == 0);
    return;
  }
  if (Operator != opNegate && Operator != opPlusSign) return;
  if (Operand.IsNull) {
    SetNull(Result);
    return;
  }
  const bool negate = Operator == opNegate;
  switch (Operand.DataType) {
    case dtDate: case dtInteger: case dtTime: {
      const std::uint32_t v = Load<std::uint32_t>(Operand);
      // Negating as unsigned wraps, so the smallest value stays itself instead of overflowing.
      StoreValue(Result, Operand.DataType, static_cast<std::int32_t>(negate ? 0u - v : v));
      break;
    }
    // Signed and unsigned 16-bit values share one path because their negated bit patterns are the
    // same: 1 becomes 0xFFFF, read as -1 or as 65535.
    case dtSmallInt: case dtWord: {
      const std::uint16_t v = Load<std::uint16_t>(Operand);
      StoreValue(Result, Operand.DataType, static_cast<std::uint16_t>(negate ? 0u - v : v));
      break;
    }
    case dtFloat: case dtTimeStamp: {
      const double v = Load<double>(Operand);
      StoreValue(Result, Operand.DataType, negate ? -v : v);
      break;
    }
    case dtLargeInt: {
      const std::uint64_t v = Load<std::uint64_t>(Operand);
      StoreValue(Result, dtLargeInt, static_cast<std::int64_t>(negate ? 0u - v : v));
      break;
    }
    case dtBcd: {
      Currency count = 0;
      if (!BcdToCurrency(Load<TBcd>(Operand), count)) {
        SetNull(Result);
        break;
      }
      // The sign is changed on the count, and the operand's scale is kept for the result.
      StoreCount(Result, negate ? static_cast<Currency>(0u - static_cast<std::uint64_t>(count)) : count,
                 Operand.Scale);
      break;
    }
    default: break;
  }
}

// Callers must sort out NULLs themselves and check Orderable before using the result for ordering.
std::optional<TValueComparison> CompareValues(const TValueView& Left, const TValueView& Right, std::uint32_t Locale) {
  return CompareValuesOf(Left, Right, Locale);
}

// Follows the equality operator, so two NULLs are equal and incomparable types are not.
bool ValuesEqual(const TValueView& Left, const TValueView& Right, std::uint32_t Locale) {
  return EvaluateComparison(opEqual, Left, Right, Locale);
}

TValueView ViewOf(const TExpToken& Node) {
  return {Node.DataType, Node.SubType, Node.Scale, Node.IsNull, Node.Size, Node.Value(), Node.ValueCapacity()};
}

void EvaluateBinaryOperator(std::uint8_t Operator, const TExpToken& Left, const TExpToken& Right,
                            TExpToken& Result, std::uint32_t Locale) {
  // The top bit of the code is dropped before dispatch, so 0x83 is handled as 0x03.
  const std::uint8_t op = Operator & 0x7F;
  if (IsComparison(op)) {
    SetBoolean(Result, EvaluateComparison(op, Left, Right, Locale));
    return;
  }
  // Works on the stored words alone, without a NULL test, so a NULL side with cleared bytes acts
  // as False.
  if (op == opAnd || op == opOr) {
    const bool a = Load<std::uint16_t>(Left) != 0;
    const bool b = Load<std::uint16_t>(Right) != 0;
    SetBoolean(Result, op == opAnd ? (a && b) : (a || b));
    return;
  }
  if (op != opAdd && op != opSubtract && op != opMultiply && op != opDivide && op != opMod) return;
  // Must stay ahead of the NULL test: a cleared NULL text then joins as an empty string instead of
  // making the whole result NULL.
  if (op == opAdd && (IsText(Left) || IsText(Right))) {
    Concatenate(Left, Right, Result);
    return;
  }
  if (Left.IsNull || Right.IsNull) {
    SetNull(Result);
    return;
  }
  // Tested before the numeric case because one side of a date calculation may be a plain integer.
  if (IsDateTimeFamily(Left.DataType) || IsDateTimeFamily(Right.DataType)) {
    DateTimeArithmetic(op, Left, Right, Result);
    return;
  }
  if (IsNumericFamily(Left.DataType) && IsNumericFamily(Right.DataType)) {
    NumberArithmetic(op, Left, Right, Result);
    return;
  }
  SetNull(Result);
}

// Handles only equal and not equal, with the operator code taken unmasked. Two NULLs are equal,
// and a pair that is not both text counts as different.
void EvaluateStringComparison(std::uint8_t Operator, std::uint32_t PrefixLength,
                              bool CaseInsensitive, const TExpToken& Left, const TExpToken& Right,
                              TExpToken& Result, std::uint32_t Locale) {
  if (Operator != opEqual && Operator != opNotEqual) return;
  bool equal = false;
  if (Left.IsNull || Right.IsNull) {
    equal = Left.IsNull && Right.IsNull;
  } else if (Left.DataType == 0 || Right.DataType == 0) {
    equal = false;
  } else if (IsText(Left) && IsText(Right)) {
    // Capped before narrowing to 16 bits; a plain cast would turn a prefix of 65536 into 0.
    const std::uint16_t length =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(PrefixLength, 0xFFFF));
    equal = LocaleCompareStr(Locale, TextArea(Left), TextArea(Right), CaseInsensitive, length) == 0;
  }
  SetBoolean(Result, Operator == opEqual ? equal : !equal);
}

}  // namespace orvane
