// A row condition decided on the source tables' record images in place.
//
// The general evaluator copies every column it reads out of the record into
// its token and dispatches on the value's type per node.  For the common
// shape of a single-table WHERE part, an AND/OR tree of comparisons between
// an integer column of a source table and an integer constant, this reads
// the column straight from the table's record buffer and compares it with
// the constant's current value, deciding exactly as the general evaluator
// does: "=" and "<>" take a NULL as equal only to a NULL, an ordering
// comparison with a NULL is false.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane {

class TExpToken;
class TSourceTable;

class TRowImageCondition {
 public:
  // Takes the prepared Condition when every node fits the shape above and
  // answers whether it did; the tree and the tables must outlive this.
  bool Take(const TExpToken* Condition);
  void Clear() { Nodes_.clear(); }
  bool Taken() const { return !Nodes_.empty(); }
  // The outcome for the tables' current records; nothing when a constant no
  // longer holds an integer (re-bound parameters), left to the evaluator.
  std::optional<bool> Holds() const;
  // True when every column compared is one of Table's.
  bool ReadsOnly(const TSourceTable& Table) const;
  // The outcome with Table's columns read from Image, a record image of
  // that table, instead of its record buffer (ReadsOnly(Table) must hold).
  std::optional<bool> HoldsOn(const std::uint8_t* Image) const;

 private:
  enum class TKind : std::uint8_t { And, Or, Compare };
  struct TNode {
    TKind Kind = TKind::Compare;
    std::uint8_t Operator = 0;      // comparison, with the column on the left
    std::uint8_t ColumnType = 0;    // the field's stored integer type
    std::uint32_t Offset = 0;       // of the field's NULL flag in the record
    const TSourceTable* Table = nullptr;
    const TExpToken* Constant = nullptr;
    std::size_t Right = 0;  // And/Or: index of the right operand (the left follows)
  };

  bool Add(const TExpToken& Node);
  // Image: where the columns are read, nullptr for the tables' record buffers.
  std::optional<bool> Decide(std::size_t At, const std::uint8_t* Image) const;

  std::vector<TNode> Nodes_;
};

}  // namespace orvane
