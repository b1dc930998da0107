// EvaluateExpression: computes a prepared expression tree for one record.
//
// The single evaluator of the engine: table filters call it for every
// candidate record, the SQL executor for every row, preparation once to fold
// column-free parts into constants.  It owns no state: every node keeps its
// own result in its value buffer, so after a call the root holds the value
// of the expression and each inner node the value of its subtree.
//
// Contract:
//   - Node is verified (types and sizes set) and usually prepared; nullptr
//     does nothing.  The result is read from Node's Value and IsNull.
//   - RecordBuffer and Owner are handed unchanged to ColumnReader, which fills
//     a column node's Value, IsNull and (when it changes) Size from the current
//     record or row.  ColumnReader may be null when the tree holds no column;
//     a column met without one raises engine error 11949.
//   - Locale (0: byte order) serves every text comparison, LIKE, UPPER, LOWER.
//   - Every node's Clamped is cleared on entry; every node but a constant has
//     IsNull cleared before it is computed.
//   - AND, OR, IF, CASE, COALESCE and IN lists evaluate only what they need;
//     their tests read the stored value of the condition (nonzero is true),
//     never its NULL flag.  Predicates are never NULL.
//   - Errors (of the column reader, a sub-query, a function that does not
//     catch, a computed text beyond kMaxTextResultSize) are raised as
//     exceptions; the tree is then partly evaluated and a later call
//     evaluates it afresh.
//   - One tree must not be evaluated by two threads at once.
#pragma once

#include <cstdint>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_object.h"

namespace orvane {

// Fills Node (a column reference) from the current record or row.
using TColumnReader = void (*)(TExpressionObject* Owner, const std::uint8_t* RecordBuffer,
                               TExpToken& Node);

// The inputs of one evaluation, handed down the tree unchanged.
struct TEvaluationContext {
  const std::uint8_t* RecordBuffer = nullptr;
  TExpressionObject* Owner = nullptr;
  TColumnReader ColumnReader = nullptr;
  std::uint32_t Locale = 0;
};

// The largest text (terminator included) that a concatenation, REPEAT or
// REPLACE may compute; a longer result raises engine error 11950 instead of
// allocating it.
inline constexpr std::uint64_t kMaxTextResultSize = 16u * 1024u * 1024u + 1u;

void EvaluateExpression(TExpToken* Node, const std::uint8_t* RecordBuffer,
                        TExpressionObject* Owner, TColumnReader ColumnReader,
                        std::uint32_t Locale);

// The same walk with the inputs gathered in one record.
void EvaluateNode(TExpToken& Node, const TEvaluationContext& Context);

// True when the node's stored value is nonzero: the 16-bit value of a boolean,
// smallint or word, the 32-bit value of an integer, date or time, the 64-bit
// value of a largeint.  The NULL flag is not consulted.
bool StoredValueIsTrue(const TExpToken& Node);

// Raises engine error 11950 when a computed text of Size bytes (terminator
// included) would exceed kMaxTextResultSize; What names the operation.
void CheckTextResultSize(std::uint64_t Size, const char* What);

}  // namespace orvane
