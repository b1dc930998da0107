// The limits the engine holds every statement and filter to, however valid
// its text: each bounds the memory and time one statement can claim, so that
// hostile input fails at once with a clear error instead of exhausting the
// process.  Past a limit the statement raises engine error 11951 "SQL limit
// exceeded - %s", the text naming the limit and, for a place in the text, its
// line and column.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbengine/expressions/expression_evaluator.h"

namespace orvane {

// Members of one chain of UNION, INTERSECT and EXCEPT, the first query
// included.
inline constexpr std::uint32_t kMaxSetMembers = 1000;
// Items of one IN list.
inline constexpr std::uint32_t kMaxListItems = 1000000;
// Items of one IN list that are not literals (columns, parameters,
// expressions): each stays a node of its own, of a kilobyte or more.
inline constexpr std::uint32_t kMaxListExpressionItems = 65536;
// Bytes of one parameter value (a memo's terminator not counted).
inline constexpr std::uint64_t kMaxParamSize = 256u << 20;
// Bytes of a LIKE pattern: the longest text an expression may compute.
inline constexpr std::uint64_t kMaxLikePatternSize = kMaxTextResultSize - 1;

// Raises 11951 with What ("an IN list holds more than 1000000 items"),
// followed by " at line L, column C" when Line is not 0.
[[noreturn]] void RaiseStatementLimit(std::string_view What, std::uint32_t Line = 0, std::uint32_t Column = 0);

}  // namespace orvane
