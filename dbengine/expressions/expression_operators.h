// The operators of the expression language: what one node computes from its
// already evaluated operands.
//
// The verifier (expression_verifier.h) has rejected every operand pair these
// routines do not list and has set the result node's DataType, Size and Scale;
// the routines read the operands' Value, IsNull, DataType, SubType and Scale
// and write the result's Value and IsNull.  The caller clears the result's
// IsNull first.  Values are in the layout of value_conversion.h.  A boolean
// result is always stored as 0 or 1.  Nothing is thrown: bad values give NULL.
//
// NULL logic is two-valued:
//   =        both NULL: TRUE; one NULL: FALSE
//   <>       the reverse
//   <, >, <=, >=   FALSE when either side is NULL, except between two texts,
//            which compare as stored (a NULL text normally holds the empty
//            text, which sorts first)
//   AND, OR  on the stored values (nonzero is TRUE); NULL flags not consulted
//   NOT      TRUE exactly when the stored 16-bit value is 0; never NULL
//   + of texts   concatenation, NULL flags not consulted
//   other arithmetic, unary minus and plus: NULL when an operand is NULL, the
//            result's value zeroed
// A division or MOD by zero gives NULL.  An operand of no type that is not NULL
// is unequal to everything.
//
// Comparable pairs (ordering too unless marked "equality only"): texts (string
// or memo) by LocaleCompareStr under Locale, case-sensitive; dates; dates with
// timestamps (the date at midnight); timestamps; times; numbers by value (word
// unsigned; a float makes it a float comparison; a BCD compares currency
// counts); boolean with boolean or an integer type (both zero or both nonzero;
// equality only); bytes with bytes over the left's size, the right's missing
// bytes counting as zero (equality only).  Other pairs are unequal: = and the
// orderings give FALSE, <> TRUE.
//
// Arithmetic:
//   integers (smallint, integer, word)  32-bit, wrapping on overflow;
//             with a largeint 64-bit, wrapping
//   /        of two integer types: exact float division (7 / 2 = 3.5)
//   MOD      remainder of the truncating division, sign of the dividend
//   float    in extended precision, stored as a double (a BCD as its count /
//            10,000)
//   BCD      through currency counts, rounded to a whole count, with the scale
//            of the BCD operand (of two, the left one's); a result beyond the
//            currency range gives NULL
//   date ± n days, time ± n and timestamp ± n milliseconds (time not wrapped
//   at midnight); date - date days; time - time milliseconds; timestamp -
//   date, time or timestamp milliseconds as a float
// The value is written in the result node's type; when that differs from the
// type the operands give, it is converted (ConvertFieldValue) and a failed
// conversion gives NULL.  A concatenation grows the result to fit.
#pragma once

#include <cstdint>
#include <optional>

#include "dbengine/expressions/exp_token.h"

namespace orvane {

// A value as a node holds it, read apart from any node (an item of an IN
// list kept packed): its fields, and Capacity bytes readable at Bytes.
struct TValueView {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint8_t Scale = 0;
  bool IsNull = false;
  std::uint32_t Size = 0;
  const std::uint8_t* Bytes = nullptr;
  std::uint32_t Capacity = 0;
  const std::uint8_t* Value() const { return Bytes; }
  std::uint32_t ValueCapacity() const { return Capacity; }
};
TValueView ViewOf(const TExpToken& Node);

// How two non-NULL, typed values compare: Result -1, 0 or 1, and whether the
// pair orders (else only its equality counts); nothing for a pair that does
// not compare (unequal).  Which of these a pair gives follows from the two
// types alone, but for a BCD value that is no valid number.
struct TValueComparison {
  int Result = 0;
  bool Orderable = true;
};
std::optional<TValueComparison> CompareValues(const TValueView& Left, const TValueView& Right, std::uint32_t Locale);

// What "=" answers for two values, NULL logic included.
bool ValuesEqual(const TValueView& Left, const TValueView& Right, std::uint32_t Locale);

// NOT, unary minus, unary plus.  Minus negates with wrap-around (-(-32768) as
// smallint is -32768); plus copies; a BCD is rebuilt with the operand's scale.
void EvaluateUnaryOperator(std::uint8_t Operator, const TExpToken& Operand, TExpToken& Result);

// Comparisons, AND, OR, +, -, *, /, MOD.  Only the low 7 bits of Operator
// count.  Locale is the engine locale of texts (0: byte order).
void EvaluateBinaryOperator(std::uint8_t Operator, const TExpToken& Left, const TExpToken& Right,
                            TExpToken& Result, std::uint32_t Locale);

// = and <> of a string comparison node: both NULL equal, one NULL unequal, an
// untyped side unequal; texts compared by LocaleCompareStr with CaseInsensitive
// over the first PrefixLength characters (0: whole texts).  Other operators
// write nothing.
void EvaluateStringComparison(std::uint8_t Operator, std::uint32_t PrefixLength,
                              bool CaseInsensitive, const TExpToken& Left, const TExpToken& Right,
                              TExpToken& Result, std::uint32_t Locale);

}  // namespace orvane
