/*
 * Maps a name written in an expression to the fixed description of a built-in function. All the
 * data sits in one constant table built at compile time, and the single lookup scans it and hands
 * out a pointer into it. An entry gives the argument syntax to read, together with the starting
 * code, type and size for the resulting call. Nothing here changes at run time, so lookups need no
 * set-up and share no mutable state.
 */
#include "dbengine/expressions/builtin_functions.h"

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/name_compare.h"

namespace orvane {

namespace {

using F = TFunctionForm;

// Entries are positional: name, code, form, type, size. Code and type are both 8-bit, so swapping
// them still compiles. Aliases such as LOWER and LCASE share a code, while TRIM and ALLTRIM share
// opTrimBoth but differ in the syntax accepted. EXTRACT carries the code of its first part; DAY,
// at index 3 of kExtractPartNames, corresponds to 51 + 3 = 54, opExtractDay. The size 39 of
// CURRENT_GUID counts the terminator, leaving 38 characters of text.
constexpr TBuiltinFunction kFunctions[] = {
    {"LOWER", opLower, F::OneArgument, dtString, 0},
    {"LCASE", opLower, F::OneArgument, dtString, 0},
    {"UPPER", opUpper, F::OneArgument, dtString, 0},
    {"UCASE", opUpper, F::OneArgument, dtString, 0},
    {"LEFT", opLeft, F::TwoWithFor, dtString, 0},
    {"RIGHT", opRight, F::TwoWithFor, dtString, 0},
    {"REPEAT", opRepeat, F::TwoWithFor, dtString, 0},
    {"CONCAT", opConcat, F::TwoWithWith, dtString, 0},
    {"LENGTH", opLength, F::OneArgument, dtInteger, 4},
    {"SUBSTRING", opSubstring, F::Substring, dtString, 0},
    {"REPLACE", opReplace, F::Replace, dtString, 0},
    {"POS", opPosition, F::TwoWithIn, dtInteger, 4},
    {"POSITION", opPosition, F::TwoWithIn, dtInteger, 4},
    {"OCCURS", opOccurs, F::TwoWithIn, dtInteger, 4},
    {"CAST", opCast, F::Cast, 0, 0},
    {"TRIM", opTrimBoth, F::Trim, dtString, 0},
    {"LTRIM", opTrimLeading, F::TrimBlanks, dtString, 0},
    {"RTRIM", opTrimTrailing, F::TrimBlanks, dtString, 0},
    {"ALLTRIM", opTrimBoth, F::TrimBlanks, dtString, 0},
    {"EXTRACT", opExtractYear, F::Extract, dtInteger, 4},
    {"YEARSFROMMSECS", opYearsFromMSecs, F::OneArgument, dtInteger, 4},
    {"DAYSFROMMSECS", opDaysFromMSecs, F::OneArgument, dtInteger, 4},
    {"HOURSFROMMSECS", opHoursFromMSecs, F::OneArgument, dtInteger, 4},
    {"MINSFROMMSECS", opMinsFromMSecs, F::OneArgument, dtInteger, 4},
    {"SECSFROMMSECS", opSecsFromMSecs, F::OneArgument, dtInteger, 4},
    {"MSECSFROMMSECS", opMSecsFromMSecs, F::OneArgument, dtInteger, 4},
    {"ABS", opAbs, F::OneArgument, 0, 0},
    {"ROUND", opRound, F::RoundTo, 0, 0},
    {"MOD", opMod, F::TwoWithComma, 0, 0},
    {"ACOS", opAcos, F::OneArgument, dtFloat, 8},
    {"ASIN", opAsin, F::OneArgument, dtFloat, 8},
    {"ATAN", opAtan, F::OneArgument, dtFloat, 8},
    {"ATAN2", opAtan2, F::TwoWithComma, dtFloat, 8},
    {"CEILING", opCeiling, F::OneArgument, dtLargeInt, 8},
    {"CEIL", opCeiling, F::OneArgument, dtLargeInt, 8},
    {"COS", opCos, F::OneArgument, dtFloat, 8},
    {"COT", opCot, F::OneArgument, dtFloat, 8},
    {"DEGREES", opDegrees, F::OneArgument, dtFloat, 8},
    {"EXP", opExp, F::OneArgument, dtFloat, 8},
    {"FLOOR", opFloor, F::OneArgument, dtLargeInt, 8},
    {"LOG", opLog, F::OneArgument, dtFloat, 8},
    {"LOG10", opLog10, F::OneArgument, dtFloat, 8},
    {"PI", opPi, F::NoArguments, dtFloat, 8},
    {"POWER", opPower, F::TwoWithTo, dtFloat, 8},
    {"RADIANS", opRadians, F::OneArgument, dtFloat, 8},
    {"RAND", opRand, F::Rand, dtFloat, 8},
    {"SIGN", opSign, F::OneArgument, dtInteger, 4},
    {"SIN", opSin, F::OneArgument, dtFloat, 8},
    {"SQRT", opSqrt, F::OneArgument, dtFloat, 8},
    {"TAN", opTan, F::OneArgument, dtFloat, 8},
    {"TRUNCATE", opTruncate, F::RoundTo, 0, 0},
    {"TRUNC", opTruncate, F::RoundTo, 0, 0},
    {"IF", opIf, F::If, 0, 0},
    {"IFNULL", opIfNull, F::IfNull, 0, 0},
    {"NULLIF", opNullIf, F::NullIf, 0, 0},
    {"COALESCE", opCoalesce, F::Coalesce, 0, 0},
    {"CASE", opCase, F::Case, 0, 0},
    {"TEXTSEARCH", opTextSearch, F::TextSearch, dtBoolean, 0},
    {"TEXTOCCURS", opTextOccurs, F::TextSearch, dtWord, 0},
    {"LASTAUTOINC", opLastAutoInc, F::PrimaryArgument, dtInteger, 4},
    {"IDENT_CURRENT", opIdentCurrent, F::PrimaryArgument, dtInteger, 4},
    {"CURRENT_DATE", opCurrentDate, F::NoArguments, dtDate, 4},
    {"CURRENT_TIME", opCurrentTime, F::NoArguments, dtTime, 4},
    {"CURRENT_TIMESTAMP", opCurrentTimestamp, F::NoArguments, dtTimeStamp, 8},
    {"CURRENT_GUID", opCurrentGuid, F::NoArguments, dtString, 39},
};

}  // namespace

// Walks the table from the top and stops at the first match. The names in the table are distinct,
// so the order of entries does not affect the result. The pointer refers to static storage:
// callers may keep it and must not free it.
const TBuiltinFunction* FindBuiltinFunction(std::string_view Name) {
  // The loop variable has to be a reference: the address returned below must be that of the table
  // entry, not of a copy that ends with the loop.
  for (const TBuiltinFunction& function : kFunctions) {
    if (SameNameIgnoringCase(Name, function.Name)) return &function;
  }
  // Aggregates such as SUM also end here, so a null result does not by itself mean that the name
  // is no function.
  return nullptr;
}

}  // namespace orvane
