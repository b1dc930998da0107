// Routines over whole expression trees.
//
// A tree is a root node and everything reachable through Left, Right and
// Arguments; its holder owns it (exp_token.h).  CopyExpression and
// SameExpression follow all three links of every node; FindFirstColumn,
// LastPlacedOperand and ExpressionToText follow only the links the node's
// kind uses (unary: Left; binary and string comparison: Left and Right;
// predicates and functions: Arguments).
//
// Freeing a tree never recurses.  The walks here do; the parser bounds the
// height of every tree it builds (kMaxExpressionHeight in
// expression_parser.h), so trees built from text never exhaust the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/expressions/exp_token.h"

namespace orvane {

// A deep copy (nullptr gives nullptr): each node copied by Assign, then its
// operands and non-empty arguments replaced by their own copies.  Parent links
// are those of the source; the copies carry no source position.
TExpTokenHolder CopyExpression(const TExpToken* Node);

// True when both trees are absent, or match position by position: operands
// both absent or the same tree, equal argument counts with entries both empty
// or the same tree, and SameNode at every position.
bool SameExpression(const TExpToken* A, const TExpToken* B);

// Same kind and operator, names and table names equal ignoring case, same
// prefix length, case option, type, subtype, size and scale; constants also the
// same IsNull and the same value bytes over Size bytes, value lists the same
// values (SameValueLists).
bool SameNode(const TExpToken& A, const TExpToken& B);

// One line of SQL-like text for query plans; nullptr renders as "".
void ExpressionToText(const TExpToken* Node, std::string& S);
std::string ExpressionToText(const TExpToken* Node);

// The first column reference in the order operand, left, right, arguments;
// nullptr when there is none.
TExpToken* FindFirstColumn(TExpToken* Node);

// Where to place an error about Node: for a unary node the answer for its
// operand; for a binary or string comparison the later in the source of the
// answers for its operands (line, then column; a tie goes right); otherwise
// the node itself.
TExpToken* LastPlacedOperand(TExpToken* Node);

// The aggregate code of a function name, ignoring case: SUM 21, RUNSUM 22,
// COUNT 23, MIN 24, MAX 25, AVG 26, STDDEV 27; 0 for any other name.
std::uint8_t AggregateCode(std::string_view Name);

// A numeric value (smallint, integer, float, BCD, word, largeint) as an
// extended float; 0 for any other type.
long double NumericValueToFloat(std::uint8_t DataType, const void* Buffer);

// A numeric value as a 32-bit integer: smallint sign-extended, integer, word
// zero-extended, largeint its low 32 bits; 0 for any other type.
std::int32_t NumericValueToInt(std::uint8_t DataType, const void* Buffer);

}  // namespace orvane
