// Compiled scan conditions (contract in scan_predicate.h).
#include "dbengine/tables/scan_predicate.h"

#include <cstring>

#include "dbengine/core/field_types.h"
#include "dbengine/core/unaligned_load.h"

namespace orvane {
namespace {

// The value of a fixed-size field or constant of Type as a 64-bit integer.
std::int64_t IntegerOf(std::uint8_t Type, const std::uint8_t* Bytes) {
  // Widening depends on the type: the bytes FF FF give -1 as a smallint but 65535 as a word. The
  // default reads four bytes, so Compiles must keep out types of other sizes.
  switch (Type) {
    case dtSmallInt:
      return LoadUnaligned<std::int16_t>(Bytes);
    case dtWord:
    case dtBoolean:
      return LoadUnaligned<std::uint16_t>(Bytes);
    case dtLargeInt:
      return LoadUnaligned<std::int64_t>(Bytes);
    default:  // integer, date, time
      return LoadUnaligned<std::int32_t>(Bytes);
  }
}

bool Compiles(std::uint8_t Type, std::uint8_t Operator) {
  switch (Type) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
    case dtDate:
    case dtTime:
      return true;
    case dtBoolean:
      return Operator == opEqual || Operator == opNotEqual;
    default:
      return false;
  }
}

}  // namespace

// On false, Roots_ may hold just the conditions before the failing one, so Accepts must not be
// relied on then. An empty list also gives false.
bool TScanPredicate::Compile(std::span<TExpToken* const> Conditions, const TFieldOf& FieldOf) {
  Terms_.clear();
  Roots_.clear();
  for (const TExpToken* condition : Conditions) {
    const std::int32_t root = condition != nullptr ? Add(*condition, FieldOf) : -1;
    if (root < 0) return false;
    Roots_.push_back(root);
  }
  return !Roots_.empty();
}

// Children are stored before their parent and linked by index, which stays valid when Terms_
// reallocates. For a = 1 AND b < 5 the comparisons become terms 0 and 1, and the AND becomes term
// 2 with Left 0 and Right 1.
std::int32_t TScanPredicate::Add(const TExpToken& Node, const TFieldOf& FieldOf) {
  TTerm term;
  if (Node.Kind == ekUnary && Node.Operator == opNot && Node.Left != nullptr) {
    term.Kind = TKind::Not;
    term.Left = Add(*Node.Left, FieldOf);
    if (term.Left < 0) return -1;
  } else if (Node.Kind == ekBinary && (Node.Operator == opAnd || Node.Operator == opOr) &&
             Node.Left != nullptr && Node.Right != nullptr) {
    term.Kind = Node.Operator == opAnd ? TKind::And : TKind::Or;
    term.Left = Add(*Node.Left, FieldOf);
    term.Right = Add(*Node.Right, FieldOf);
    if (term.Left < 0 || term.Right < 0) return -1;
  } else if (Node.Kind == ekBinary && Node.Operator >= opEqual && Node.Operator <= opLessOrEqual &&
             Node.Left != nullptr && Node.Right != nullptr && Node.Left->Kind == ekColumn &&
             Node.Right->Kind == ekConstant) {
    const TExpToken& column = *Node.Left;
    const TExpToken& constant = *Node.Right;
    const TFieldDescriptor* field = FieldOf(column);
    // Equal types let Test compare both sides as plain integers. A NULL constant is exempt because
    // its value is never read.
    if (field == nullptr || field->DataType != column.DataType ||
        !Compiles(column.DataType, Node.Operator) ||
        (!constant.IsNull && constant.DataType != column.DataType)) {
      return -1;
    }
    term.Operator = Node.Operator;
    term.DataType = column.DataType;
    term.Offset = field->Offset;
    term.ConstantNull = constant.IsNull;
    if (!constant.IsNull) term.Constant = IntegerOf(constant.DataType, constant.Value());
  } else {
    return -1;
  }
  Terms_.push_back(term);
  return static_cast<std::int32_t>(Terms_.size() - 1);
}

bool TScanPredicate::Accepts(const std::uint8_t* Record) const {
  for (const std::int32_t root : Roots_) {
    if (!Test(root, Record)) return false;
  }
  return true;
}

// Recursion ends at a Compare term; AND and OR skip the right side once the left decides.
bool TScanPredicate::Test(std::int32_t Index, const std::uint8_t* Record) const {
  const TTerm& term = Terms_[static_cast<std::size_t>(Index)];
  switch (term.Kind) {
    case TKind::Not:
      return !Test(term.Left, Record);
    case TKind::And:
      return Test(term.Left, Record) && Test(term.Right, Record);
    case TKind::Or:
      return Test(term.Left, Record) || Test(term.Right, Record);
    case TKind::Compare:
      break;
  }
  const bool isNull = Record[term.Offset] == 0;
  const bool equality = term.Operator == opEqual || term.Operator == opNotEqual;
  // With both sides NULL, = gives true and <> false; with one NULL, = gives false and <> true.
  if (isNull || term.ConstantNull) {
    if (!equality) return false;
    return (isNull && term.ConstantNull) == (term.Operator == opEqual);
  }
  // The value starts one byte after the null byte.
  const std::int64_t value = IntegerOf(term.DataType, Record + term.Offset + 1);
  int order = 0;
  if (term.DataType == dtBoolean) {
    // Booleans 1 and 2 count as equal. An order of 1 means only "different", which is enough
    // because Compiles admits just = and <> here.
    order = (value != 0) == (term.Constant != 0) ? 0 : 1;
  } else {
    // Comparing instead of subtracting avoids overflow at the ends of the 64-bit range.
    order = value < term.Constant ? -1 : (value > term.Constant ? 1 : 0);
  }
  switch (term.Operator) {
    case opEqual:
      return order == 0;
    case opNotEqual:
      return order != 0;
    case opGreater:
      return order > 0;
    case opLess:
      return order < 0;
    case opGreaterOrEqual:
      return order >= 0;
    // Handles opLessOrEqual, the upper end of the operator range Add accepts.
    default:
      return order <= 0;
  }
}

}  // namespace orvane
