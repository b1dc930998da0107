// A row condition decided on the source tables' record images in place.
//
// The general evaluator copies every column it reads out of the record into
// its token and dispatches on the value's type per node.  For the common
// shape of a single-table WHERE part, an AND/OR tree of comparisons between
// an integer column of a source table and an integer constant, this reads
// the column straight from the table's record buffer and compares it with
// the constant's current value, deciding exactly as the general evaluator
// does: "=" and "<>" take a NULL as equal only to a NULL, an ordering
// comparison with a NULL is false.  The constants are read when the
// condition is taken: a constant the executor recomputes from another
// expression (SourceExpression) is not taken.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/expressions/exp_token.h"

namespace orvane {

class TSourceTable;

class TRowImageCondition {
 public:
  // Takes the prepared Condition when every node fits the shape above and
  // answers whether it did; the tree and the tables must outlive this, and
  // its constants keep the values they hold now while it is used.
  bool Take(const TExpToken* Condition);
  // Take for a tree whose constants were computed again in place: when
  // Condition is the root the last Take took, its nodes stand and only the
  // constants' current values are read.  The caller clears this (Clear)
  // before a tree it took is freed, so that a root is never taken for a new
  // tree at the same address.
  bool TakeAgain(const TExpToken* Condition);
  void Clear() {
    Nodes_.clear();
    TakenRoot_ = nullptr;
  }
  bool Taken() const { return !Nodes_.empty(); }
  // The outcome for the tables' current records; nothing when a constant
  // held no integer when taken (re-bound parameters), left to the evaluator.
  std::optional<bool> Holds() const;
  // True when every column compared is one of Table's.
  bool ReadsOnly(const TSourceTable& Table) const;
  // The outcome with Table's columns read from Image, a record image of
  // that table, instead of its record buffer (ReadsOnly(Table) must hold).
  std::optional<bool> HoldsOn(const std::uint8_t* Image) const {
    if (Nodes_.size() == 1) return Compare(Nodes_.front(), Image);
    if (Nodes_.empty()) return std::nullopt;
    return Decide(0, Image);
  }
  // The stored integer of Type (of the integer family) at Bytes.
  static std::int64_t LoadColumn(std::uint8_t Type, const std::uint8_t* Bytes) {
    switch (Type) {
      case dtSmallInt: return LoadUnaligned<std::int16_t>(Bytes);
      case dtWord: return LoadUnaligned<std::uint16_t>(Bytes);
      case dtInteger: return LoadUnaligned<std::int32_t>(Bytes);
      default: return LoadUnaligned<std::int64_t>(Bytes);
    }
  }

 private:
  enum class TKind : std::uint8_t { And, Or, Compare };
  // What a compared constant held when taken.
  enum class TConstant : std::uint8_t { Integer, Null, Other };
  struct TNode {
    TKind Kind = TKind::Compare;
    std::uint8_t Operator = 0;      // comparison, with the column on the left
    std::uint8_t ColumnType = 0;    // the field's stored integer type
    TConstant Constant = TConstant::Other;
    std::uint32_t Offset = 0;       // of the field's NULL flag in the record
    const TSourceTable* Table = nullptr;
    std::int64_t Value = 0;         // the constant, when an integer
    std::size_t Right = 0;  // And/Or: index of the right operand (the left follows)
    const TExpToken* ConstantToken = nullptr;  // Compare: where Constant and Value are read
  };

  bool Add(const TExpToken& Node);
  // Constant and Value of Compare from the constant's current value.
  static void ReadConstant(const TExpToken& Constant, TNode& Compare);
  // Image: where the columns are read, nullptr for the tables' record buffers.
  std::optional<bool> Decide(std::size_t At, const std::uint8_t* Image) const;
  // A comparison on Record, a record image of the node's table.
  static std::optional<bool> Compare(const TNode& Node, const std::uint8_t* Record) {
    const std::uint8_t* field = Record + Node.Offset;
    const bool columnNull = field[0] == 0;
    const bool equality = Node.Operator == opEqual || Node.Operator == opNotEqual;
    if (columnNull || Node.Constant == TConstant::Null) {
      if (!equality) return false;
      return (columnNull && Node.Constant == TConstant::Null) == (Node.Operator == opEqual);
    }
    if (Node.Constant != TConstant::Integer) return std::nullopt;
    const std::int64_t value = LoadColumn(Node.ColumnType, field + 1);
    switch (Node.Operator) {
      case opEqual: return value == Node.Value;
      case opNotEqual: return value != Node.Value;
      case opGreater: return value > Node.Value;
      case opLess: return value < Node.Value;
      case opGreaterOrEqual: return value >= Node.Value;
      default: return value <= Node.Value;
    }
  }

  std::vector<TNode> Nodes_;
  const TExpToken* TakenRoot_ = nullptr;  // the tree the nodes were taken from
};

}  // namespace orvane
