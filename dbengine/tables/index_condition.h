// Which nodes of a prepared filter expression an index can answer, and as
// what key conditions (key_runs.h).
//
// A node qualifies when its key runs would hold exactly the records that
// evaluating it record by record accepts:
// - a comparison (=, <>, >, <, >=, <=) of a column with a constant; with the
//   node's case-insensitive flag (both sides UPPER or both LOWER) also of
//   UPPER or LOWER of a column, through a case-insensitive index;
// - a string comparison (a prefix, or a comparison ignoring case) of a
//   column, or with the flag of UPPER or LOWER of one, with a constant;
// - IN and NOT IN with a list of constants, BETWEEN and NOT BETWEEN with
//   constant bounds, of such a tested value.  The items of a value list
//   (value_list.h) become constant nodes the condition holds itself, for a
//   list of at most kMaxIndexedListItems items; a longer one is scanned (a
//   row costs a binary search in it).
// It does not qualify when a constant is not of the column's type (a value
// the optimiser could not convert), the column is a wide text, BCD, BLOB or
// byte field, a prefix is longer than the field, the ordering is that of
// LOWER of a column (a case-insensitive index holds upper-cased texts, and
// the characters between the two cases order otherwise), or it is a
// TEXTSEARCH, LIKE or any other node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/tables/key_runs.h"

namespace orvane {

inline constexpr std::uint32_t kMaxIndexedListItems = 4096;

struct TIndexCondition {
  enum class TShape : std::uint8_t {
    Single,      // Conditions[0]
    AnyOf,       // the union of Conditions (IN)
    NoneOf,      // outside the union of Conditions (NOT IN)
    Between,     // Conditions[0] (>= lower) and Conditions[1] (<= upper)
    NotBetween,  // outside Between
  };
  // The column node (the cursor's field number in FieldNo).
  const TExpToken* Column = nullptr;
  // For a text column: the index must be case-insensitive (UPPER, LOWER or a
  // comparison that ignores case) or must not be.
  bool CaseInsensitiveIndex = false;
  TShape Shape = TShape::Single;
  std::vector<TKeyCondition> Conditions;
  // The constants of a value list's items that Conditions point to.
  std::vector<std::shared_ptr<const TExpToken>> ListItems;
};

// Fills Condition when an index on the node's column could answer Node
// exactly; false when Node must be scanned.
bool AnalyseIndexCondition(const TExpToken& Node, TIndexCondition& Condition);

// TEXTSEARCH(words IN column) compared with a boolean constant, where the
// words are a constant text: = TRUE and <> FALSE accept the records that hold
// every word, = FALSE and <> TRUE the others (Inverse).  Any other operator,
// a NULL or non-boolean constant, or words that are not a constant text are
// no text-index condition.
struct TTextSearchCondition {
  const TExpToken* Column = nullptr;
  std::string Words;
  bool Inverse = false;
};
bool AnalyseTextSearchCondition(const TExpToken& Node, TTextSearchCondition& Condition);

}  // namespace orvane
