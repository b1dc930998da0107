// Conditions on the first key field of an index, answered as runs of
// sequence numbers of that index (positions in key order, from 1).
//
// A condition compares the first key field with a constant the way the
// expression evaluator compares the column with it, so that the records of
// its runs are exactly the records a scan accepts:
// - = and <> follow the NULL rules (NULL equals NULL; <> keeps the NULL
//   records against a value); a prefix compares the leading characters of a
//   text; FoldCase compares upper-cased texts (the keys of a case-insensitive
//   index), so it stands for a comparison that ignores case.
// - Ordering comparisons never hold for a NULL value of a non-text field;
//   a NULL text compares as the empty text, below every other text.
// - A descending first key field reverses the key order; the runs follow it.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/expressions/exp_token.h"

namespace orvane {

// How often the key runs of a condition are computed again when the index
// changed under the walk before the index counts as damaged.
inline constexpr int kKeyRunRetries = 16;

// Positions First..Last of the current index's keys, both included.
struct TSeqRun {
  std::int64_t First = 1;
  std::int64_t Last = 0;
  std::int64_t Count() const { return Last >= First ? Last - First + 1 : 0; }
};

// A set of positions as sorted runs that neither overlap nor touch.
class TSeqRuns {
 public:
  static TSeqRuns Of(TSeqRun Run);
  const std::vector<TSeqRun>& Runs() const { return Runs_; }
  std::int64_t Count() const;
  void Add(TSeqRun Run);
  void Add(const TSeqRuns& Other);
  TSeqRuns Intersect(const TSeqRuns& Other) const;
  // The positions 1..Total outside the set.
  TSeqRuns Complement(std::int64_t Total) const;

 private:
  std::vector<TSeqRun> Runs_;
};

struct TKeyCondition {
  std::uint8_t Operator = opEqual;  // =, <>, >, <, >=, <=
  // The constant, of the field's type; nullptr or a NULL constant is NULL.
  const TExpToken* Value = nullptr;
  // Characters of a text compared (0: the whole text); = and <> only.
  std::uint32_t PrefixLength = 0;
  bool FoldCase = false;
};

}  // namespace orvane
