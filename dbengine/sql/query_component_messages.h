// The fixed English texts of the query component's and the parameters'
// database errors; "%s" stands for the name or number the message quotes.
#pragma once

#include <string_view>

namespace orvane {

// Keeps the error patterns as compile-time string views, so the code that raises an error picks a
// pattern here and passes the values for its marks alongside. The marks are filled in the order of
// the arguments, so wording that swaps two marks needs the same swap at the call.
inline constexpr std::string_view kNoSQLStatement = "No SQL statement available";
inline constexpr std::string_view kParamNotFound = "Parameter '%s' not found";
inline constexpr std::string_view kNoParamType = "No parameter type for parameter '%s'";
inline constexpr std::string_view kUnsupportedFieldType = "Field '%s' is of an unsupported type";
inline constexpr std::string_view kInvalidParamValueSize = "Invalid value size for parameter '%s'";
// BuildBuffers passes the count first and kMaxQueryParams second, so 1024 parameters read as "A
// statement with 1024 parameters cannot run".
inline constexpr std::string_view kTooManyParams =
    "A statement with %s parameters cannot run: at most %s are allowed";
// Has no mark to fill, so it goes through DatabaseError.
inline constexpr std::string_view kParamValuesTooLarge =
    "The parameter values of the statement are larger than 4 GB";
inline constexpr std::string_view kDamagedParamData = "Damaged parameter data: %s";
inline constexpr std::string_view kFunctionNotFound = "Function '%s' not found";
inline constexpr std::string_view kNoFunctionResultType = "No function result type for function '%s'";
inline constexpr std::string_view kFunctionParamTypeMissing =
    "Function parameter data type missing for function '%s'";
inline constexpr std::string_view kTooManyFunctions =
    "%s custom functions are declared: the engine takes at most %s";
inline constexpr std::string_view kTooManyFunctionArguments =
    "Function '%s' declares %s parameters: at most %s are allowed";

}  // namespace orvane
