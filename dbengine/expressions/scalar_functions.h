// The built-in scalar functions of the expression language: text, number,
// date and time, text search, auto-increment values and current values.
//
// EvaluateScalarFunction computes one function node (kind 8) that is not an
// aggregate, a conditional function, CAST or a custom function.  It evaluates
// the node's arguments itself (EvaluateNode), in argument order unless a
// function says otherwise (REPLACE: text, new, old; TRIM: only the text;
// LASTAUTOINC and IDENT_CURRENT: none), and writes the result in the layout of
// the node's type.
//
// Conventions:
//   - "n as an integer" is NumericValueToInt, "x as a float"
//     NumericValueToFloat (expression_tree.h); their NULL flags are not read.
//   - SUBSTRING, REPLACE, LEFT, RIGHT, REPEAT and the trims give NULL for an
//     empty result; UPPER, LOWER and CONCAT keep an empty text non-NULL.
//   - LEFT and RIGHT never size their result beyond the text they cut from,
//     whatever the count; REPEAT and REPLACE compute their size in 64 bits and
//     raise engine error 11950 beyond kMaxTextResultSize.
//   - Number functions give NULL for a NULL argument (RAND: a NULL range is no
//     range).  ACOS, ASIN, COT, EXP, LOG and LOG10 turn a failed computation
//     into NULL; the others raise EFloatingPointError for an invalid operation
//     (the square root of a negative number, an infinite or NaN result, a
//     CEILING or FLOOR beyond the 64-bit range).
//   - TEXTSEARCH and TEXTOCCURS run on the cursor of the column's Source
//     (expression_sources.h); with none they give FALSE and 0.  LASTAUTOINC
//     and IDENT_CURRENT read the node's own Source; with none, 0.
//   - An unknown function code raises engine error 11950.
#pragma once

#include <stdexcept>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_evaluator.h"

namespace orvane {

// A floating-point failure of a number function that does not catch it.
class EFloatingPointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void EvaluateScalarFunction(TExpToken& Node, const TEvaluationContext& Context);

// The EXTRACT part Result.Operator (opExtractYear .. opExtractMSecond) of the
// date, time or timestamp Source, as a 32-bit integer in Result.  A NULL Source
// gives NULL; a part the source does not carry gives 0; a timestamp whose
// date is outside the calendar gives NULL.
void EvaluateDatePart(const TExpToken& Source, TExpToken& Result);

}  // namespace orvane
