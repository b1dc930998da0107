// TScanPredicate: filter conditions compiled to a direct test of a record's
// bytes, for scans that test many records against the same conditions.
//
// Contract:
// - Compile takes conditions that all must hold; it answers false, and the
//   caller evaluates the trees instead, unless every node is a comparison
//   of a column with a constant of the column's own type (or NULL), or NOT,
//   AND or OR of such; columns must be smallint, word, integer, largeint,
//   date, time or boolean (= and <> only) fields at their record offsets.
// - Accepts answers exactly as EvaluateExpression on the same trees, the
//   root's NULL counting as false: NULL equals NULL, <> holds between NULL
//   and a value, an ordering fails on NULL, booleans are equal when both are
//   zero or both not zero.
// - Compiling copies what it needs: the trees may change or go afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/expressions/exp_token.h"

namespace orvane {

class TScanPredicate {
 public:
  // FieldOf: the record layout of a column node's field, nullptr when the
  // column is not a field of the record as stored.
  using TFieldOf = std::function<const TFieldDescriptor*(const TExpToken& Column)>;

  bool Compile(std::span<TExpToken* const> Conditions, const TFieldOf& FieldOf);
  bool Accepts(const std::uint8_t* Record) const;

 private:
  enum class TKind : std::uint8_t { Compare, And, Or, Not };
  struct TTerm {
    TKind Kind = TKind::Compare;
    std::uint8_t Operator = 0;
    std::uint8_t DataType = 0;
    std::uint16_t Offset = 0;  // the field's null byte
    bool ConstantNull = false;
    std::int64_t Constant = 0;
    std::int32_t Left = -1;
    std::int32_t Right = -1;
  };

  // The index of the compiled node, or -1.
  std::int32_t Add(const TExpToken& Node, const TFieldOf& FieldOf);
  bool Test(std::int32_t Index, const std::uint8_t* Record) const;

  std::vector<TTerm> Terms_;
  std::vector<std::int32_t> Roots_;
};

}  // namespace orvane
