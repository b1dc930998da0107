// The built-in scalar functions of the expression language as the grammar
// knows them: name, function code, the argument syntax accepted, and the type
// and size the parser gives the call (type 0: the verifier decides).
//
// Names compare ignoring case.  A built-in name is recognised whatever follows
// it, so a column of that name must be written as [name] or "name".
// Aggregates (SUM, COUNT, ...) are not in this table: see AggregateCode.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

// The argument syntax of a built-in function.
enum class TFunctionForm : std::uint8_t {
  OneArgument,         // (x)
  TwoWithFor,          // (x FOR n), (x, n)
  TwoWithWith,         // (x WITH y), (x, y)
  TwoWithIn,           // (x IN y), (x, y)
  TwoWithTo,           // (x TO y), (x, y)
  TwoWithComma,        // (x, y)
  Substring,           // (x FROM n [FOR m]), (x, n [, m])
  Replace,             // (x WITH y IN z), (x, y, z)
  Cast,                // (x AS type), (x, type)
  Trim,                // (LEADING|TRAILING|BOTH c FROM x), "," for FROM
  TrimBlanks,          // (x): trims blanks
  Extract,             // (part FROM x), (part, x)
  RoundTo,             // (x), (x TO n), (x, n); n a primary
  NoArguments,         // no parentheses, or ()
  Rand,                // no parentheses, (), (n), (RANGE n)
  If,                  // (c THEN a ELSE b), (c, a, b); predicates allowed
  IfNull,              // (x THEN a ELSE b), (x, a, b)
  NullIf,              // (x, y)
  Coalesce,            // (x [, y ...])
  Case,                // CASE [x] WHEN w THEN r ... [ELSE e] END
  TextSearch,          // (x IN y), (x, y); y a primary
  PrimaryArgument,     // (x); x a primary
};

struct TBuiltinFunction {
  std::string_view Name;
  std::uint8_t Code;
  TFunctionForm Form;
  std::uint8_t DataType;
  std::uint32_t Size;
};

// The built-in function of that name, or nullptr.
const TBuiltinFunction* FindBuiltinFunction(std::string_view Name);

// The EXTRACT part names in code order (YEAR = 51 ... MSECOND = 60).
inline constexpr std::string_view kExtractPartNames[] = {
    "YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND"};

}  // namespace orvane
