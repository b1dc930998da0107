// Preparation of verified trees for evaluation, and the small tree tests and
// rewrites that the table filter optimiser and the SQL layer apply.
//
// PrepareExpression makes a new tree (Node itself is left untouched and stays
// the caller's):
//   - every subtree without a column (or sub-select) is computed once and
//     replaced by a constant; on the compared side of a comparison, LIKE, IN
//     or BETWEEN the constant takes the type of the tested side, so a constant
//     compared with a column carries the column's type (Clamped when it had to
//     be clamped to that type's limit); so does each item of a value list;
//   - col = 'text' and col <> 'text' become string comparison nodes (kind 3)
//     when the text ends in "*" (a prefix, unless NoPartialCompare) or the
//     CaseInsensitive option is set; a text of "*" only makes the comparison
//     always true (=) or always false (<>);
//   - col LIKE 'abc%' (only trailing "%", no "_") becomes a prefix comparison
//     with the literal prefix (escaped characters unescaped), NOT LIKE its
//     negation; a pattern of "%" only is always true / always false;
//   - comparisons of UPPER or LOWER of a column with calls of the same
//     function are marked CaseInsensitive.
// Functions without arguments (CURRENT_DATE, RAND, ...) stay calls unless they
// stand on the compared side of a comparison.  The WHEN and THEN lists of a
// CASE are kept as lists with their entries prepared.  Errors of the folding
// (a conversion, a function computed once) pass to the caller and the partly
// built tree is freed.  The returned tree is the caller's.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_evaluator.h"

namespace orvane {

// A constant of a prepared tree folded from a subtree without a column:
// Source is that subtree and Target the node whose type the constant takes,
// both in the tree that was prepared.
struct TFoldedConstant {
  TExpToken* Constant = nullptr;
  const TExpToken* Source = nullptr;
  const TExpToken* Target = nullptr;
};

// With Folded, every constant folded from a subtree is listed there.
TExpTokenHolder PrepareExpression(const TExpToken* Node, TExpressionObject* Owner,
                                  TColumnReader ColumnReader, std::uint32_t Locale,
                                  bool CaseInsensitive, bool NoPartialCompare,
                                  std::vector<TFoldedConstant>* Folded = nullptr);

// Computes the listed constants again in place from their sources, as
// preparation would with the values the sources hold now (new parameter
// values).  Preparation treats a string constant by its value (prefixes,
// patterns): false, with the constants as they then stand, as soon as one
// is or becomes a string, and the tree must be prepared anew.  Errors of the
// computation pass to the caller.
bool RefoldConstants(const std::vector<TFoldedConstant>& Folded, TExpressionObject* Owner,
                     TColumnReader ColumnReader, std::uint32_t Locale);

// Evaluates Node once (without a record) and returns a new constant (kind 6,
// empty text) with its value.  A string value, or one already of Target's
// type, is returned as it is.  Otherwise the constant is converted to
// Target's type and scale (CoerceConstantValue) and takes Target's type,
// subtype, size and scale, with Clamped when the value was clamped; a NULL
// value takes Target's type with a zero value.  The value keeps its own type
// when no conversion applies: a boolean compared with a number (the operator
// compares them as zero / nonzero), a fractional float or BCD compared with
// an integer type (which would change the comparison's result), or a pair
// without a conversion rule.  Node is evaluated on a copy and left untouched.
TExpTokenHolder EvaluateAsConstant(const TExpToken& Target, const TExpToken& Node,
                                   TExpressionObject* Owner, TColumnReader ColumnReader,
                                   std::uint32_t Locale);

// > and < exchange, >= and <= exchange (a Text that is the operator's symbol
// with them); every other code stays.
// As EvaluateAsConstant, but a value that the conversion to Target's type
// would change (clamped to the type's limits, cut to a whole number or to a
// date without its time of day) keeps its own type, so that a comparison
// with it keeps its true outcome ("=" finds nothing, "<" and ">" keep their
// bound).  The join and IN sub-query filters take outer values this way.
TExpTokenHolder EvaluateAsExactConstant(const TExpToken& Target, const TExpToken& Node,
                                        TExpressionObject* Owner, TColumnReader ColumnReader,
                                        std::uint32_t Locale);
// The same value given to an existing Constant in place: Work, a copy of the
// outer expression made once (CopyExpression), is evaluated again.  Target
// may be Constant itself (its type as it stands).
void RebindExactConstant(TExpToken& Constant, const TExpToken& Target, TExpToken& Work,
                         TExpressionObject* Owner, TColumnReader ColumnReader, std::uint32_t Locale);

void MirrorComparison(TExpToken& Node);
// Exchanges Left and Right; returns Node.
TExpToken& SwapOperands(TExpToken& Node);
// MirrorComparison, then SwapOperands: 5 < col reads col > 5.
void ReverseComparison(TExpToken& Node);
// Exchanges the places of A and B, which both have parents: each parent gets
// the other node in the operand slot (left or right) where its own stood, and
// the Parent links are exchanged.
void ExchangeNodes(TExpToken& A, TExpToken& B);
// Root := Condition when Root is empty, else a new AND of Root and Condition.
void AddAndCondition(TExpTokenHolder& Root, TExpTokenHolder Condition);
// Appends the terms of the AND chain at Node to Terms in order (Node itself
// when it is no AND).
void AndTermsOf(TExpToken& Node, std::vector<TExpToken*>& Terms);

// Tests over the links each kind uses (unary: Left; binary and string
// comparison: Left, Right; predicates and functions: Arguments).
bool ContainsColumn(const TExpToken* Node);
bool ContainsConstant(const TExpToken* Node);
// A unary node answers by its own operator without looking further.
bool ContainsNot(const TExpToken* Node);
// A column outside every aggregate call.
bool ContainsUnaggregatedColumn(const TExpToken* Node);
// A string comparison node is not looked into.
bool ContainsAggregate(const TExpToken* Node);
bool ContainsTextSearch(const TExpToken* Node);
bool IsCaseFunction(const TExpToken* Node);
bool IsCaseFunctionOfColumn(const TExpToken* Node);
bool IsTextSearch(const TExpToken* Node);

}  // namespace orvane
