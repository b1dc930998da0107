/*
 * Decides a condition straight from record bytes when it is built only of AND, OR and comparisons
 * of an integer column with a constant. Take flattens the expression tree into Nodes_ or refuses
 * it whole, TakeAgain rereads the constants, and Holds and Decide walk the nodes, with nullopt
 * meaning undecided rather than false. The nodes keep pointers to tokens and source tables, which
 * must outlive them.
 */
#include "dbengine/sql/row_image_condition.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "dbengine/core/field_types.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

// The integer of Type in Bytes, of which Available are there (a shorter
// value reads as its bytes followed by zeros, as the evaluator loads it).
std::int64_t LoadInteger(TDataType Type, const std::uint8_t* Bytes, std::size_t Available) {
  std::uint8_t raw[8] = {};
  CopyValueBytes(raw, Bytes, std::min<std::size_t>({FixedValueSize(Type), Available, sizeof raw}));
  return TRowImageCondition::LoadColumn(Type, raw);
}

// Lets the column stand on the left: 5 < column becomes column > 5. Equality reads the same both
// ways and is returned as given.
std::uint8_t Mirrored(std::uint8_t Op) {
  switch (Op) {
    case opGreater: return opLess;
    case opLess: return opGreater;
    case opGreaterOrEqual: return opLessOrEqual;
    case opLessOrEqual: return opGreaterOrEqual;
    default: return Op;
  }
}

}  // namespace

// A refused condition may have left some nodes behind, so they are cleared. TakenRoot_ stays null
// then, which makes the next TakeAgain start over.
bool TRowImageCondition::Take(const TExpToken* Condition) {
  Nodes_.clear();
  TakenRoot_ = nullptr;
  if (Condition == nullptr || !Add(*Condition)) {
    Nodes_.clear();
    return false;
  }
  TakenRoot_ = Condition;
  return true;
}

// The same root is taken to mean the same shape: operators, columns and offsets are not checked
// again, so a tree changed in more than its constants needs Take.
bool TRowImageCondition::TakeAgain(const TExpToken* Condition) {
  if (Condition == nullptr || Condition != TakenRoot_) return Take(Condition);
  for (TNode& node : Nodes_) {
    if (node.Kind == TKind::Compare) ReadConstant(*node.ConstantToken, node);
  }
  return true;
}

// Null is tested before the type because a null constant can still carry an integer type. Value
// counts only for Integer.
void TRowImageCondition::ReadConstant(const TExpToken& Constant, TNode& Compare) {
  Compare.Constant = TConstant::Other;
  Compare.Value = 0;
  if (Constant.IsNull) {
    Compare.Constant = TConstant::Null;
  } else if (IsIntegerFamily(Constant.DataType)) {
    Compare.Constant = TConstant::Integer;
    Compare.Value = LoadInteger(Constant.DataType, Constant.Value(), Constant.ValueCapacity());
  }
}

bool TRowImageCondition::Add(const TExpToken& Node) {
  if (Node.Kind == ekBinary && (Node.Operator == opAnd || Node.Operator == opOr)) {
    if (Node.Left == nullptr || Node.Right == nullptr) return false;
    // Nodes lie in preorder, so a left operand is at its parent's index plus one and only Right is
    // stored. (a=1 AND b=2) OR c=3 gives Or 0, And 1, a 2, b 3, c 4, with Right 4 for Or and 3 for
    // And. An index is kept because push_back may move the nodes.
    const std::size_t at = Nodes_.size();
    Nodes_.push_back({.Kind = Node.Operator == opAnd ? TKind::And : TKind::Or});
    if (!Add(*Node.Left)) return false;
    Nodes_[at].Right = Nodes_.size();
    return Add(*Node.Right);
  }
  if (Node.Kind != ekBinary && Node.Kind != ekStringCompare) return false;
  const std::uint8_t op = Node.Operator & 0x7F;
  if (op < opEqual || op > opLessOrEqual || Node.Left == nullptr || Node.Right == nullptr) return false;
  const bool columnLeft = Node.Left->Kind == ekColumn;
  const TExpToken& column = columnLeft ? *Node.Left : *Node.Right;
  const TExpToken& constant = columnLeft ? *Node.Right : *Node.Left;
  if (column.Kind != ekColumn || constant.Kind != ekConstant || column.Source == nullptr) return false;
  // A constant recomputed while rows are read is not kept.
  if (constant.SourceExpression != nullptr) return false;
  // Only a plain column of a source table with its cursor, read as stored.
  if (typeid(*column.Source) != typeid(TSourceTable)) return false;
  const auto* table = static_cast<const TSourceTable*>(column.Source);
  if (table->Cursor == nullptr || column.FieldNo == 0) return false;
  const TFieldDescriptor& field = table->Cursor->GetFieldDef(column.FieldNo);
  if (!IsIntegerFamily(field.DataType) || column.DataType != field.DataType) return false;
  // The field needs one byte beyond its value: at offset 10, a four-byte value needs a buffer of
  // at least 15 bytes.
  if (field.Offset + 1u + FixedValueSize(field.DataType) > table->RecordBuffer.size()) return false;
  TNode compare{.Kind = TKind::Compare,
                .Operator = columnLeft ? op : Mirrored(op),
                .ColumnType = field.DataType,
                .Offset = field.Offset,
                .Table = table,
                .ConstantToken = &constant};
  ReadConstant(constant, compare);
  Nodes_.push_back(compare);
  return true;
}

std::optional<bool> TRowImageCondition::Holds() const {
  if (Nodes_.size() == 1) return Compare(Nodes_.front(), Nodes_.front().Table->RecordBuffer.data());
  if (Nodes_.empty()) return std::nullopt;
  return Decide(0, nullptr);
}

// Decide reads one passed image for every comparison, whatever its table, so this tells whether a
// single table's image is enough. No nodes gives false.
bool TRowImageCondition::ReadsOnly(const TSourceTable& Table) const {
  return !Nodes_.empty() && std::all_of(Nodes_.begin(), Nodes_.end(), [&](const TNode& Node) {
    return Node.Kind != TKind::Compare || Node.Table == &Table;
  });
}

std::optional<bool> TRowImageCondition::Decide(std::size_t At, const std::uint8_t* Image) const {
  const TNode& node = Nodes_[At];
  if (node.Kind != TKind::Compare) {
    const std::optional<bool> left = Decide(At + 1, Image);
    if (!left) return std::nullopt;
    // The evaluator decides AND / OR from the left operand alone when it can.
    if (*left == (node.Kind == TKind::Or)) return *left;
    // The left operand was true under AND or false under OR, so the right one alone is the answer.
    return Decide(node.Right, Image);
  }
  return Compare(node, Image != nullptr ? Image : node.Table->RecordBuffer.data());
}

}  // namespace orvane
