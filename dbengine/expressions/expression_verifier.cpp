/*
 * Checks an expression tree from the leaves up and gives its nodes their result type, subtype,
 * size and scale, raising a positioned engine error for an operand that does not fit. Verify
 * starts the walk; VerifyNode sets the parent link and routes by kind to the binary, predicate and
 * function methods, which verify the operands first and then check and type from what those
 * became. The tree is rewritten in place on the way: text constants beside dates turn into date
 * constants, and bare boolean or integer operands in a boolean context turn into comparisons with
 * TRUE. Errors take their code, context and table names from the verifier's fields, so these have
 * to be set before the walk.
 */
#include "dbengine/expressions/expression_verifier.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/short_string.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {
namespace {

// Folds the listed type codes into one bit mask; being constexpr, it lets the check sets below be
// built at compile time.
constexpr TTypeSet Types(std::initializer_list<TDataType> List) {
  TTypeSet set = 0;
  for (TDataType t : List) set |= TypeBit(t);
  return set;
}
constexpr TSubTypeSet SubTypes(std::initializer_list<std::uint8_t> List) {
  TSubTypeSet set = 0;
  for (std::uint8_t s : List) set |= SubTypeBit(s);
  return set;
}

// The type families as check sets.
constexpr TTypeSet kIntegerTypes = Types({dtSmallInt, dtInteger, dtWord, dtLargeInt});
constexpr TTypeSet kNumericTypes = kIntegerTypes | Types({dtFloat, dtBcd});
constexpr TTypeSet kDateTimeTypes = Types({dtDate, dtTime, dtTimeStamp});
constexpr TTypeSet kBytesTypes = Types({dtBytes, dtVarBytes});
constexpr TTypeSet kAllTypes = Types({dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger,
                                      dtFloat, dtBcd, dtBytes, dtTime, dtTimeStamp, dtWord,
                                      dtVarBytes, dtLargeInt});

constexpr TSubTypeSet kPlain = SubTypes({stNone});
constexpr TSubTypeSet kStringSubTypes = SubTypes({stNone, stFixedString, stGuid});
constexpr TSubTypeSet kIntegerSubTypes = SubTypes({stNone, stAutoInc});
constexpr TSubTypeSet kNumericSubTypes = SubTypes({stNone, stMoney, stAutoInc});
// Every subtype but the wide string.
constexpr TSubTypeSet kAnySubType =
    SubTypes({stNone, stMoney, stMemo, stGraphic, stAutoInc, stFixedString, stGuid});

// The two masks are tested separately, so a set cannot tie a subtype to one type. kOrderableSet
// holds both dtString and stMoney, for example, and so also admits a dtString node marked stMoney.
struct TCheckSet {
  TTypeSet Types;
  TSubTypeSet SubTypes;
};

constexpr TCheckSet kStringOrMemoSet{Types({dtString, dtBlob}), kStringSubTypes | SubTypeBit(stMemo)};
constexpr TCheckSet kMemoSet{TypeBit(dtBlob), SubTypeBit(stMemo)};
constexpr TCheckSet kBlobSet{TypeBit(dtBlob), SubTypes({stNone, stMemo, stGraphic})};
constexpr TCheckSet kOrderableSet{TypeBit(dtString) | kDateTimeTypes | kNumericTypes,
                                  kStringSubTypes | kNumericSubTypes};
constexpr TCheckSet kBooleanSet{TypeBit(dtBoolean), kPlain};
constexpr TCheckSet kBooleanOrIntegerSet{TypeBit(dtBoolean) | kIntegerTypes, kIntegerSubTypes};
constexpr TCheckSet kBooleanOrNumericSet{TypeBit(dtBoolean) | kNumericTypes, kNumericSubTypes};
constexpr TCheckSet kNumericSet{kNumericTypes, kNumericSubTypes};
constexpr TCheckSet kNumericOrDateSet{kNumericTypes | kDateTimeTypes, kNumericSubTypes};
constexpr TCheckSet kIntegerSet{kIntegerTypes, kIntegerSubTypes};
constexpr TCheckSet kDateTimeSet{kDateTimeTypes, kPlain};
constexpr TCheckSet kDateOrTimeStampSet{Types({dtDate, dtTimeStamp}), kPlain};
constexpr TCheckSet kTimeSet{TypeBit(dtTime), kPlain};
constexpr TCheckSet kBytesSet{kBytesTypes, kPlain};
// Matches no typed node. Used for a right operand, it leaves an untyped NULL as the one thing that
// can pass, and that only when AllowNull is set.
constexpr TCheckSet kNothing{0, 0};
constexpr TCheckSet kAnyFamily{kAllTypes, kAnySubType};
// A BLOB without a subtype passes as the left side here, but CheckBinaryOperands then holds its
// right side to kNothing.
constexpr TCheckSet kOrderedLeftSet{kAllTypes & ~TypeBit(dtBoolean), kAnySubType & ~SubTypeBit(stGraphic)};
constexpr TCheckSet kAddLeftSet{TypeBit(dtString) | TypeBit(dtDate) | TypeBit(dtBlob) | kNumericTypes |
                                    Types({dtTime, dtTimeStamp}),
                                kStringSubTypes | kNumericSubTypes | SubTypeBit(stMemo)};
constexpr TCheckSet kSubtractLeftSet{kNumericTypes | kDateTimeTypes, kNumericSubTypes};

bool IsTypedAs(const TExpToken& Node, const TCheckSet& Set) {
  return (Set.Types & TypeBit(Node.DataType)) != 0 && Node.DataType < 32 &&
         Node.SubType < 64 && (Set.SubTypes & SubTypeBit(Node.SubType)) != 0;
}

bool IsStringNode(const TExpToken& Node) { return IsStringFamily(Node.DataType, Node.SubType); }
bool IsNullConstant(const TExpToken& Node) { return Node.Kind == ekConstant && Node.IsNull; }

// Sets a node's size unless it is 0 (an untyped result keeps its own buffer).
void SetSize(TExpToken& Node, std::uint32_t Size) {
  if (Size != 0) Node.SetDataSize(Size);
}

// Subtype and scale are cleared along with the type, so a result never keeps, say, the money
// subtype or the scale the node had before.
void SetType(TExpToken& Node, TDataType Type, std::uint32_t Size) {
  Node.DataType = Type;
  Node.SubType = 0;
  Node.Scale = 0;
  SetSize(Node, Size);
}

// Node takes From's type, subtype, size and scale; an untyped From leaves
// Node's own.
void TakeTypeOf(TExpToken& Node, const TExpToken& From) {
  if (From.DataType == 0) return;
  Node.DataType = From.DataType;
  Node.SubType = From.SubType;
  Node.Scale = From.Scale;
  SetSize(Node, From.Size);
}

// The size of a value of a binary result type (strings: the larger operand).
std::uint32_t ResultSizeOf(TDataType Type, const TExpToken& Left, const TExpToken& Right) {
  switch (Type) {
    case dtString: return std::max(Left.Size, Right.Size);
    case dtBlob: return 8;
    default: return FixedValueSize(Type);
  }
}

// On false, Value is left as it was. Callers therefore set it to 0 first, which makes a length
// that is not a constant fail the range test in SetResultSize.
bool ConstantInteger(const TExpToken* Node, std::int64_t& Value) {
  if (Node == nullptr || Node->Kind != ekConstant || Node->IsNull || !IsIntegerFamily(Node->DataType)) {
    return false;
  }
  switch (Node->DataType) {
    // Read at full width, because NumericValueToInt keeps only the low 32 bits and would turn
    // 4294967297 into 1.
    case dtLargeInt: std::memcpy(&Value, Node->Value(), sizeof Value); break;
    default: Value = NumericValueToInt(Node->DataType, Node->Value()); break;
  }
  return true;
}

std::string ConstantText(const TExpToken& Node) {
  // The text ends at the first zero byte, or at the smaller of Size and the buffer's capacity when
  // there is none, so no terminator is required.
  const std::size_t size = std::min<std::size_t>(Node.Size, Node.ValueCapacity());
  const char* text = reinterpret_cast<const char*>(Node.Value());
  return std::string(text, strnlen(text, size));
}

// A numeric pair as "+", "-" and "*" type it.
TDataType NumericPairType(TDataType L, TDataType R) {
  // Covers one order of the operands only and gives 0 for the rest. dtInteger with dtBcd finds no
  // rule here, but BinaryResultType asks again with the sides swapped, and dtBcd with dtInteger
  // gives dtBcd.
  if (IsSmallIntegerType(L) && IsSmallIntegerType(R)) return dtInteger;
  if (IsIntegerFamily(L) && R == dtLargeInt) return dtLargeInt;
  if (L == dtFloat && IsNumericFamily(R)) return dtFloat;
  if (L == dtBcd && (IsIntegerFamily(R) || R == dtBcd)) return dtBcd;
  if (L == dtBcd && R == dtFloat) return dtFloat;
  return 0;
}

TDataType OrderedResultType(std::uint8_t Op, TDataType L, TDataType R) {
  // The answer 0 means that there is no rule for the operands in this order, not that they are
  // wrong; refusing operands is the work of CheckBinaryOperands.
  switch (Op) {
    case opAdd:
      if (L == dtString && R == dtString) return dtString;
      if ((L == dtString || L == dtBlob) && (R == dtString || R == dtBlob)) return dtBlob;
      if ((L == dtDate || L == dtTime || L == dtTimeStamp) && IsIntegerFamily(R)) return L;
      return NumericPairType(L, R);
    case opSubtract:
      // The difference of two dates or of two times is an integer, while anything from the date
      // and time family taken from a timestamp gives a float. Subtracting an integer keeps the
      // type of the left side.
      if (L == dtDate && R == dtDate) return dtInteger;
      if ((L == dtDate || L == dtTime || L == dtTimeStamp) && IsIntegerFamily(R)) return L;
      if (L == dtTime && R == dtTime) return dtInteger;
      if (L == dtTimeStamp && IsDateTimeFamily(R)) return dtFloat;
      return NumericPairType(L, R);
    case opMultiply: return NumericPairType(L, R);
    case opDivide:
      // Dividing two integers gives a float, so 7 / 2 is typed dtFloat and can keep its fraction.
      if (IsIntegerFamily(L) && (IsIntegerFamily(R) || R == dtFloat)) return dtFloat;
      if (IsIntegerFamily(L) && R == dtBcd) return dtBcd;
      if (L == dtFloat && IsNumericFamily(R)) return dtFloat;
      if (L == dtBcd && (IsIntegerFamily(R) || R == dtBcd)) return dtBcd;
      if (L == dtBcd && R == dtFloat) return dtFloat;
      return 0;
    case opMod:
      if (IsSmallIntegerType(L) && IsSmallIntegerType(R)) return dtInteger;
      if ((IsIntegerFamily(L) && R == dtLargeInt) || (L == dtLargeInt && IsIntegerFamily(R))) {
        return dtLargeInt;
      }
      return 0;
    default: return 0;
  }
}

struct TTypeName {
  TDataType Type;
  std::uint8_t SubType;
  std::string_view Name;
};

// TypeListText walks this table from top to bottom, so the row order is the order of the names in
// error messages. A row is listed only when both its type and its subtype are in the set being
// reported.
constexpr TTypeName kTypeNames[] = {
    {dtString, stFixedString, "FixedChar"}, {dtString, stGuid, "GUID"},
    {dtString, stNone, "String"},           {dtBytes, stNone, "Bytes"},
    {dtVarBytes, stNone, "VarBytes"},       {dtBoolean, stNone, "Boolean"},
    {dtSmallInt, stNone, "SmallInt"},       {dtWord, stNone, "Word"},
    {dtInteger, stAutoInc, "AutoInc"},      {dtInteger, stNone, "Integer"},
    {dtLargeInt, stNone, "LargeInt"},       {dtFloat, stMoney, "Currency"},
    {dtFloat, stNone, "Float"},             {dtBcd, stNone, "BCD"},
    {dtDate, stNone, "Date"},               {dtTime, stNone, "Time"},
    {dtTimeStamp, stNone, "Timestamp"},     {dtBlob, stMemo, "Memo"},
    {dtBlob, stGraphic, "Graphic"},         {dtBlob, stNone, "BLOB"},
};

struct TKindName {
  std::uint16_t Kind;
  std::string_view Name;
};

constexpr TKindName kKindNames[] = {
    {ekUnaryOperator, "unary operator"},   {ekBinaryOperator, "binary operator"},
    {ekCompareOperator, "compare operator"}, {ekExtendedBinaryOperator, "extended binary operator"},
    {ekColumnName, "column name"},         {ekConstantValue, "constant value"},
    {ekFunctionName, "function name"},
};

}  // namespace

TExpressionVerifier::TExpressionVerifier(TExpressionObject* AOwner) : Owner(AOwner) {}

// ---------------------------------------------------------------------------
// Errors.

std::string TExpressionVerifier::TypeListText(TTypeSet TypeSet, TSubTypeSet SubTypeSet) {
  // NULL leads every list, also when the failed check did not allow it.
  std::string text = "NULL";
  int appended = 0;
  for (const TTypeName& name : kTypeNames) {
    if ((TypeSet & TypeBit(name.Type)) != 0 && (SubTypeSet & SubTypeBit(name.SubType)) != 0) {
      text += ", ";
      text += name.Name;
      ++appended;
    }
  }
  // The last space is the one before the last name, which holds only while no name in kTypeNames
  // contains a space. The date and time set gives "NULL, Date, Time, or Timestamp expression"; a
  // single name stays "NULL, Boolean expression".
  if (appended > 1) text.replace(text.rfind(' '), 1, " or ");
  return text + " expression";
}

std::string TExpressionVerifier::KindListText(std::uint16_t Kinds) {
  std::string text;
  int count = 0;
  std::size_t lastSeparator = std::string::npos;
  for (const TKindName& kind : kKindNames) {
    if ((Kinds & kind.Kind) == 0) continue;
    if (count > 0) {
      // The names here contain spaces themselves, so the place for "or " is remembered rather than
      // searched for. Column and constant together give "column name, or constant value".
      text += ", ";
      lastSeparator = text.size();
    }
    text += kind.Name;
    ++count;
  }
  if (count > 1) text.insert(lastSeparator, "or ");
  return text;
}

void TExpressionVerifier::RaiseErrorAt(std::uint32_t Line, std::uint32_t Column,
                                       std::string_view Message) {
  // Context is appended to the message, so it has to be set to wording that reads well after "in".
  // Callers carry on after a raise as if it did not return: SetResultSize, for one, would
  // otherwise go on to store the length it has just refused.
  const std::string text = ToShortString(std::string(Message) + " in " + Context);
  EngineErrors().RaiseError(
      ErrorCode, TErrorTexts{.DatabaseName = DatabaseName, .TableName = TableName, .ErrorText = text},
      Line, Column);
}

void TExpressionVerifier::RaiseError(TExpToken* Node, std::string_view Message) {
  // Placed at the operand that stands last in the source, whereas RaiseExpected uses the node's
  // own position. Node must not be null, as the result is read without a test.
  const TExpToken* at = LastPlacedOperand(Node);
  RaiseErrorAt(at->Line, at->Column, Message);
}

void TExpressionVerifier::RaiseExpected(TExpToken* Node, std::string_view What) {
  RaiseErrorAt(Node->Line, Node->Column,
               "Expected " + std::string(What) + " but instead found " + Node->Text);
}

void TExpressionVerifier::RaiseTypeExpected(TExpToken* Node, TTypeSet TypeSet, TSubTypeSet SubTypeSet) {
  RaiseExpected(Node, TypeListText(TypeSet, SubTypeSet));
}

void TExpressionVerifier::RaiseExpectedKind(TExpToken* Node, std::uint16_t Kinds) {
  RaiseExpected(Node, KindListText(Kinds));
}

// ---------------------------------------------------------------------------
// Checks.

void TExpressionVerifier::CheckType(TExpToken* Node, TTypeSet TypeSet, bool AllowNull,
                                    TSubTypeSet SubTypeSet) {
  // A missing operand passes, so these checks do not report an incomplete expression. With
  // AllowNull an untyped node (type 0) passes too; a node that has a type must fit the set even if
  // its value is NULL.
  if (Node == nullptr) return;
  if (AllowNull && Node->DataType == 0) return;
  if (IsTypedAs(*Node, TCheckSet{TypeSet, SubTypeSet})) return;
  RaiseTypeExpected(Node, TypeSet, SubTypeSet);
}

namespace {
// CheckType with a named set.
void Check(TExpressionVerifier& Verifier, TExpToken* Node, const TCheckSet& Set, bool AllowNull) {
  Verifier.CheckType(Node, Set.Types, AllowNull, Set.SubTypes);
}
}  // namespace

void TExpressionVerifier::CheckStringOrMemo(TExpToken* Node, bool AllowNull) {
  Check(*this, Node, kStringOrMemoSet, AllowNull);
}
void TExpressionVerifier::CheckBlob(TExpToken* Node, bool AllowNull) { Check(*this, Node, kBlobSet, AllowNull); }
void TExpressionVerifier::CheckOrderable(TExpToken* Node, bool AllowNull) {
  Check(*this, Node, kOrderableSet, AllowNull);
}
void TExpressionVerifier::CheckBooleanOrInteger(TExpToken* Node, bool AllowNull) {
  Check(*this, Node, kBooleanOrIntegerSet, AllowNull);
}
void TExpressionVerifier::CheckNumeric(TExpToken* Node, bool AllowNull) {
  Check(*this, Node, kNumericSet, AllowNull);
}
void TExpressionVerifier::CheckNumericOrDate(TExpToken* Node, bool AllowNull) {
  Check(*this, Node, kNumericOrDateSet, AllowNull);
}
void TExpressionVerifier::CheckInteger(TExpToken* Node, bool AllowNull) {
  Check(*this, Node, kIntegerSet, AllowNull);
}
void TExpressionVerifier::CheckDateTime(TExpToken* Node, bool AllowNull) {
  Check(*this, Node, kDateTimeSet, AllowNull);
}
// NOT needs a boolean operand and the other unary operators a numeric one. An integer under NOT
// gets through in a boolean context because VerifyNode has by then turned it into a comparison,
// which is boolean.
void TExpressionVerifier::CheckUnaryOperand(TExpToken* Node, bool AllowNull) {
  // Node is the unary operator; its operand is checked.
  if (Node->Operator == opNot) {
    Check(*this, Node->Left.get(), kBooleanSet, AllowNull);
  } else {
    CheckNumeric(Node->Left.get(), AllowNull);
  }
}

// The left side decides what the right side may be; the left side itself needs only a known type.
// Strings and memos accept each other, as do dates and timestamps. If the left side is an untyped
// NULL that AllowNull let through, no branch applies and the right side is not checked.
void TExpressionVerifier::CheckComparable(TExpToken* Left, TExpToken* Right, bool AllowNull) {
  if (Left == nullptr || Right == nullptr) return;
  Check(*this, Left, kAnyFamily, AllowNull);
  const TDataType type = Left->DataType;
  if (IsStringNode(*Left)) {
    CheckStringOrMemo(Right, AllowNull);
  } else if (type == dtDate || type == dtTimeStamp) {
    Check(*this, Right, kDateOrTimeStampSet, AllowNull);
  } else if (type == dtBlob && Left->SubType == stMemo) {
    if (!IsStringNode(*Right)) Check(*this, Right, kMemoSet, AllowNull);
  } else if (type == dtBlob) {
    CheckBlob(Right, AllowNull);
  } else if (type == dtBoolean) {
    CheckBooleanOrInteger(Right, AllowNull);
  } else if (IsIntegerFamily(type)) {
    // Integers and booleans compare in both directions, but a float or BCD on the left takes no
    // boolean.
    Check(*this, Right, kBooleanOrNumericSet, AllowNull);
  } else if (type == dtFloat || type == dtBcd) {
    CheckNumeric(Right, AllowNull);
  } else if (IsBytesFamily(type)) {
    Check(*this, Right, kBytesSet, AllowNull);
  } else if (type == dtTime) {
    Check(*this, Right, kTimeSet, AllowNull);
  }
}

void TExpressionVerifier::CheckColumnName(TExpToken* Node) {
  // ekColumn is the kind a node carries, while ekColumnName is the bit KindListText turns into
  // words; the two sets of codes must not be mixed.
  if (Node != nullptr && Node->Kind != ekColumn) RaiseExpectedKind(Node, ekColumnName);
}
void TExpressionVerifier::CheckConstant(TExpToken* Node) {
  if (Node != nullptr && Node->Kind != ekConstant) RaiseExpectedKind(Node, ekConstantValue);
}
void TExpressionVerifier::CheckColumnOrConstant(TExpToken* Node) {
  if (Node != nullptr && Node->Kind != ekColumn && Node->Kind != ekConstant) {
    RaiseExpectedKind(Node, ekColumnName | ekConstantValue);
  }
}

// Checks only and leaves the nodes as they are. The left side picks the rule for the right one, so
// the same two types can pass in one order and fail in the other. Date literals must have been
// through NormalizeDateLiteral beforehand, or a text beside a date is refused.
void TExpressionVerifier::CheckBinaryOperands(std::uint8_t Operator, TExpToken* Left, bool AllowNull,
                                              TExpToken* Right) {
  if (Left == nullptr || Right == nullptr) return;
  const TDataType type = Left->DataType;
  const bool textLeft = IsStringNode(*Left) || (type == dtBlob && Left->SubType == stMemo);
  const bool plainOrGraphicBlob = type == dtBlob && !textLeft;
  switch (Operator) {
    case opEqual: case opNotEqual:
    case opGreater: case opLess: case opGreaterOrEqual: case opLessOrEqual: {
      const bool ordered = Operator != opEqual && Operator != opNotEqual;
      if (ordered) {
        Check(*this, Left, kOrderedLeftSet, AllowNull);
      } else {
        Check(*this, Left, kAnyFamily, AllowNull);
      }
      if (textLeft) {
        if (!IsStringNode(*Right)) CheckStringOrMemo(Right, AllowNull);
      } else if (plainOrGraphicBlob) {
        // A plain or graphic BLOB has no typed partner it can be compared with, not even another
        // BLOB; only an untyped NULL gets past this.
        Check(*this, Right, kNothing, AllowNull);
      } else if (type == dtDate || type == dtTimeStamp) {
        Check(*this, Right, kDateOrTimeStampSet, AllowNull);
      } else if (type == dtBoolean) {
        CheckBooleanOrInteger(Right, AllowNull);
      } else if (IsIntegerFamily(type)) {
        // A boolean on the right is accepted for = and <> but not for the ordering operators, in
        // line with kOrderedLeftSet, which has no boolean either.
        if (ordered) {
          CheckNumeric(Right, AllowNull);
        } else {
          Check(*this, Right, kBooleanOrNumericSet, AllowNull);
        }
      } else if (type == dtFloat || type == dtBcd) {
        CheckNumeric(Right, AllowNull);
      } else if (IsBytesFamily(type)) {
        if (!ordered) Check(*this, Right, kBytesSet, AllowNull);
      } else if (type == dtTime) {
        Check(*this, Right, kTimeSet, AllowNull);
      }
      return;
    }
    case opAnd: case opOr:
      Check(*this, Left, kBooleanSet, AllowNull);
      Check(*this, Right, kBooleanSet, AllowNull);
      return;
    case opAdd:
      Check(*this, Left, kAddLeftSet, AllowNull);
      if (IsDateTimeFamily(type)) {
        // Two dates cannot be added; the only partner for a date, time or timestamp is an integer.
        CheckInteger(Right, AllowNull);
      } else if (textLeft) {
        if (!IsStringNode(*Right)) CheckStringOrMemo(Right, AllowNull);
      } else if (plainOrGraphicBlob) {
        Check(*this, Right, kNothing, AllowNull);
      } else if (IsIntegerFamily(type)) {
        // The mirror of the date case: an integer on the left may be followed by a date, while a
        // float or BCD takes numbers only.
        CheckNumericOrDate(Right, AllowNull);
      } else if (type == dtFloat || type == dtBcd) {
        CheckNumeric(Right, AllowNull);
      }
      return;
    case opSubtract:
      Check(*this, Left, kSubtractLeftSet, AllowNull);
      // A date, time or timestamp may lose an integer or a value of a fitting date or time type,
      // but a number on the left admits only numbers. An integer minus a date is therefore refused
      // here, although BinaryResultType would find a type for it.
      if (type == dtDate) {
        CheckType(Right, TypeBit(dtDate) | kIntegerTypes, AllowNull, kIntegerSubTypes);
      } else if (IsNumericFamily(type)) {
        CheckNumeric(Right, AllowNull);
      } else if (type == dtTime) {
        CheckType(Right, TypeBit(dtTime) | kIntegerTypes, AllowNull, kIntegerSubTypes);
      } else if (type == dtTimeStamp) {
        CheckType(Right, kDateTimeTypes | kIntegerTypes, AllowNull, kIntegerSubTypes);
      }
      return;
    case opMultiply: case opDivide:
      CheckNumeric(Left, AllowNull);
      CheckNumeric(Right, AllowNull);
      return;
    case opMod:
      CheckInteger(Left, AllowNull);
      CheckInteger(Right, AllowNull);
      return;
    default:
      return;
  }
}

// Node is the CAST itself and its DataType already holds the target type, which is why the target
// is checked with AllowNull false: it must be a known type. The source in argument 0 is then held
// to what that target accepts.
void TExpressionVerifier::CheckCastSource(TExpToken* Node, bool AllowNull) {
  TExpToken* source = Node->GetArgument(0);
  Check(*this, Node, kAnyFamily, false);
  if (source == nullptr) return;
  // Without stGuid in this mask, a GUID string is refused as the source for the date, time,
  // numeric and boolean targets below.
  constexpr TSubTypeSet kPlainOrFixed = SubTypes({stNone, stFixedString});
  switch (Node->DataType) {
    case dtDate:
      CheckType(source, Types({dtString, dtDate, dtBytes, dtTimeStamp, dtVarBytes}), AllowNull, kPlainOrFixed);
      return;
    case dtSmallInt: case dtInteger: case dtWord: case dtLargeInt: case dtFloat: case dtBcd: case dtBoolean:
      // Dates, times and BLOBs are left out, so a cast from them to a number or a boolean is
      // refused.
      CheckType(source, TypeBit(dtString) | TypeBit(dtBoolean) | kNumericTypes | kBytesTypes, AllowNull,
                kPlainOrFixed | kNumericSubTypes);
      return;
    case dtTime:
      CheckType(source, Types({dtString, dtBytes, dtTime, dtTimeStamp, dtVarBytes}), AllowNull, kPlainOrFixed);
      return;
    case dtTimeStamp:
      CheckType(source, Types({dtString, dtDate, dtBytes, dtTime, dtTimeStamp, dtVarBytes}), AllowNull,
                kPlainOrFixed);
      return;
    default:
      return;  // strings, BLOBs, bytes and varbytes take anything
  }
}

// ---------------------------------------------------------------------------
// Typing.

TDataType TExpressionVerifier::BinaryResultType(std::uint8_t Operator, TDataType LeftType,
                                                TDataType RightType) {
  switch (Operator) {
    case opEqual: case opNotEqual: case opGreater: case opLess: case opGreaterOrEqual:
    case opLessOrEqual: case opAnd: case opOr:
      return dtBoolean;
    default: break;
  }
  const TDataType type = OrderedResultType(Operator, LeftType, RightType);
  // The swap is tried for every operator, also where order matters, because operands that cannot
  // stand in that order were refused earlier by the checks. If neither order has a rule, as with
  // an untyped NULL operand, the result is untyped.
  return type != 0 ? type : OrderedResultType(Operator, RightType, LeftType);
}

std::uint8_t TExpressionVerifier::BinaryResultSubType(std::uint8_t Operator, const TExpToken& Left,
                                                      const TExpToken& Right) {
  // Text joined with a BLOB on either side gives a memo. Two strings fall through to 0, so a fixed
  // or GUID subtype does not pass on to the joined text.
  if (Operator == opAdd &&
      ((Left.DataType == dtString && Right.DataType == dtBlob) || Left.DataType == dtBlob)) {
    return stMemo;
  }
  if (Operator == opAdd || Operator == opSubtract || Operator == opMultiply || Operator == opDivide) {
    // Money on either side makes the result money as long as the other side is numeric: a money
    // value times a plain integer stays money. The auto-increment subtype is not passed on.
    if ((Left.SubType == stMoney && IsNumericFamily(Right.DataType)) ||
        (Right.SubType == stMoney && IsNumericFamily(Left.DataType))) {
      return stMoney;
    }
  }
  return 0;
}

// Sizes the result of a CAST from its target type. Argument 0 is the source, argument 1 the length
// and argument 2 the scale, and the last two may be missing. It has to run before
// ExpandBooleanOperand, which turns the node into a comparison and moves these arguments down a
// level.
void TExpressionVerifier::SetResultSize(TExpToken* Node) {
  TExpToken* argument0 = Node->GetArgument(0);
  TExpToken* length = Node->GetArgument(1);
  static constexpr std::string_view kLengthMessage =
      "Length argument must be greater than 0 and less than or equal to 512";
  const auto sizeOfArgument0 = [argument0](std::uint32_t Default) {
    return argument0 != nullptr ? argument0->Size : Default;
  };
  switch (Node->DataType) {
    case dtString: {
      if (Node->SubType == stGuid) {
        Node->SetDataSize(39);
        return;
      }
      if (length == nullptr) {
        // Without a length the string takes the size of the source, or 10 if there is no source; a
        // source of size 0 leaves the node's size alone.
        SetSize(*Node, sizeOfArgument0(10));
        return;
      }
      CheckInteger(length, false);
      std::int64_t n = 0;
      ConstantInteger(length, n);
      // A wide string counts two for each character against the limit, so a length of 300 counts
      // as 600 and exceeds the 512 the message names. A length that is not a constant leaves n at
      // 0 and is refused here as well.
      const std::int64_t counted = Node->SubType == stWideString ? n * 2 : n;
      if (counted < 1 || counted > kMaxFieldSize) RaiseError(Node, kLengthMessage);
      // The stored size is one more than the length, so a length of 20 gives 21. VerifyBinary
      // counts on this extra place when it adds the sizes of joined texts.
      Node->SetDataSize(static_cast<std::uint32_t>(n + 1));
      return;
    }
    case dtBlob:
      if (argument0 != nullptr) SetSize(*Node, argument0->Size);
      return;
    case dtBcd: {
      Node->SetDataSize(kBcdValueSize);
      TExpToken* scale = Node->GetArgument(2);
      // The scale is read only when a length comes with it; otherwise the node keeps the scale it
      // has.
      if (length != nullptr && scale != nullptr) {
        CheckInteger(scale, false);
        std::int64_t s = 0;
        ConstantInteger(scale, s);
        // The narrowed test alone is not enough: 260 becomes 4 as a byte and would pass, so the
        // full value is also held to 0 through 255.
        if (static_cast<std::uint8_t>(s) > 4 || s < 0 || s > 255) {
          RaiseError(scale, "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
        }
        Node->Scale = static_cast<std::uint8_t>(s);
      }
      return;
    }
    case dtBytes: case dtVarBytes: {
      // Bytes have no extra place for a terminator, so a length of 20 gives a size of 20. The
      // range test also covers a size taken over from the source.
      std::int64_t n = sizeOfArgument0(10);
      if (length != nullptr) {
        CheckInteger(length, false);
        n = 0;
        ConstantInteger(length, n);
      }
      if (n < 1 || n > kMaxFieldSize) RaiseError(Node, kLengthMessage);
      Node->SetDataSize(static_cast<std::uint32_t>(n));
      return;
    }
    default:
      SetSize(*Node, FixedValueSize(Node->DataType));
      return;
  }
}

// Turns a text constant into a value of the date, time or timestamp type of the operand it stands
// beside. Callers run it in both orders because either side can be the literal; the call that does
// not apply returns at once. A non-null text that cannot be converted is reported here, ahead of
// the general operand check.
void TExpressionVerifier::NormalizeDateLiteral(TExpToken* Typed, TExpToken* Other) {
  if (Typed == nullptr || Other == nullptr) return;
  if (!IsDateTimeFamily(Typed->DataType)) return;
  if (Other->Kind != ekConstant || Other->DataType != dtString || Other->IsNull) return;
  // The conversion works within this buffer, so it has to hold the longer of the text and the
  // converted value, at least 8 bytes, and a closing zero byte.
  std::vector<std::uint8_t> work(std::max<std::size_t>(Other->Size, 8) + 1, 0);
  std::memcpy(work.data(), Other->Value(), std::min<std::size_t>(Other->Size, Other->ValueCapacity()));
  const std::uint32_t size = FixedValueSize(Typed->DataType);
  if (!ConvertFieldValue(dtString, Other->Size, 0, Typed->DataType, size, 0, std::span(work))) {
    RaiseTypeExpected(Other, kDateTimeSet.Types, kDateTimeSet.SubTypes);
  }
  Other->DataType = Typed->DataType;
  Other->SubType = 0;
  Other->Scale = Typed->Scale;
  // The node is resized before the copy because the value is written into its own buffer. Text is
  // not touched, so plans and messages still show the literal as written.
  Other->SetDataSize(size);
  std::memcpy(Other->Value(), work.data(), size);
}

// Rewrites a bare operand B as B = TRUE so that it becomes a real comparison. Node stays the same
// object and becomes the "=", with its old content moved to a new left child; pointers to it held
// by the parent or by callers therefore remain valid, but now lead to the comparison.
void TExpressionVerifier::ExpandBooleanOperand(TExpToken* Node, bool BooleanContext) {
  if (!BooleanContext || Node == nullptr) return;
  if (Node->DataType != dtBoolean && !IsIntegerFamily(Node->DataType)) return;
  // Only the root or a direct operand of NOT, AND or OR stands for a truth value. In A AND B = 1,
  // A becomes A = TRUE while B, an operand of "=", is left alone. The test reads Parent, which
  // VerifyNode must have set.
  if (Node->Parent != nullptr) {
    const std::uint8_t op = Node->Parent->Operator;
    const bool logical = (Node->Parent->Kind == ekUnary && op == opNot) ||
                         (Node->Parent->Kind == ekBinary && (op == opAnd || op == opOr));
    if (!logical) return;
  }
  // The node's own content moves one level down, its operands with it.
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(*Node);
  copy->Left = std::move(Node->Left);
  copy->Right = std::move(Node->Right);
  copy->Arguments = std::move(Node->Arguments);
  copy->Line = Node->Line;
  copy->Column = Node->Column;
  copy->Parent = Node;
  // The moved operands still name Node as their parent, which is now one level too high, so their
  // links are turned to the copy.
  for (const TExpTokenHolder& argument : copy->Arguments) {
    if (argument != nullptr) argument->Parent = copy.get();
  }
  if (copy->Left != nullptr) copy->Left->Parent = copy.get();
  if (copy->Right != nullptr) copy->Right->Parent = copy.get();

  auto truth = std::make_unique<TExpToken>();
  truth->Kind = ekConstant;
  truth->Text = "TRUE";
  truth->DataType = dtBoolean;
  // A boolean value takes 2 bytes in its node, with 1 as true.
  truth->SetDataSize(2);
  const std::uint16_t one = 1;
  std::memcpy(truth->Value(), &one, sizeof one);
  truth->Line = Node->Line;
  truth->Column = Node->Column;
  truth->Parent = Node;
  truth->Query = Node->Query;

  // The copy must be complete by now: from here on the fields that tied Node to a column, function
  // or constant are overwritten, and only the copy still has them.
  Node->Kind = ekBinary;
  Node->Operator = opEqual;
  Node->Text = "=";
  Node->Name.clear();
  Node->TableName.clear();
  Node->FieldNo = 0;
  Node->Source = nullptr;
  Node->IsNull = false;
  // A vector that has been moved from has no guaranteed content, so it is emptied explicitly.
  Node->Arguments.clear();
  Node->DataType = dtBoolean;
  Node->SubType = 0;
  Node->Scale = 0;
  Node->SetDataSize(2);
  std::memset(Node->Value(), 0, 2);
  Node->Left = std::move(copy);
  Node->Right = std::move(truth);
}

// Shared by the functions that return one of several arguments. It looks at the arguments from
// First on, requires neighbours to be comparable and gives Node the type of one of them. Name
// serves only the error text.
void TExpressionVerifier::CheckArgumentsNotAllNull(std::string_view Name, std::size_t First,
                                                   bool AllowNull, bool BooleanContext,
                                                   TExpToken* Node) {
  std::vector<TExpToken*> arguments;
  for (std::size_t i = First; i < Node->Arguments.size(); ++i) {
    if (Node->Arguments[i] != nullptr) arguments.push_back(Node->Arguments[i].get());
  }
  // With no arguments there is nothing to type from, and front() below needs at least one.
  if (arguments.empty()) return;
  if (std::all_of(arguments.begin(), arguments.end(), [](const TExpToken* a) { return a->IsNull; })) {
    RaiseError(arguments.front(), "At least one of the " + std::string(Name) +
                                      " expression arguments must be a non-NULL value");
  }
  // Pairs run from left to right, so a date type can spread: with a date followed by two text
  // literals, the first pair converts the first text, and the second pair then converts the next
  // one against it.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    NormalizeDateLiteral(arguments[i], arguments[i + 1]);
    NormalizeDateLiteral(arguments[i + 1], arguments[i]);
    CheckComparable(arguments[i], arguments[i + 1], AllowNull);
  }
  const TExpToken* widest = arguments.front();
  for (const TExpToken* argument : arguments) {
    // A larger size wins; failing that, a larger scale wins, even over a wider argument. On a full
    // tie the earlier argument stays. For sizes 4, 8 and 8 with equal scales, the second argument
    // gives the type.
    if (argument->Size > widest->Size || (argument->Size <= widest->Size && argument->Scale > widest->Scale)) {
      widest = argument;
    }
  }
  Node->DataType = widest->DataType;
  Node->SubType = widest->SubType;
  Node->Scale = widest->Scale;
  SetSize(*Node, widest->Size);
  // Must come last, since it reads the type just set and may turn Node into a comparison.
  ExpandBooleanOperand(Node, BooleanContext);
}

// ---------------------------------------------------------------------------
// The walk.

void TExpressionVerifier::Verify(TExpToken* Node, bool BooleanContext, bool AllowNull) {
  // The root gets a null parent, which ExpandBooleanOperand takes as a boolean position.
  VerifyNode(Node, nullptr, BooleanContext, AllowNull);
}

void TExpressionVerifier::VerifyNode(TExpToken* Node, TExpToken* Parent, bool BooleanContext,
                                     bool AllowNull) {
  if (Node == nullptr) return;
  // Set before anything else, because the expansion of the node itself depends on what stands
  // above it.
  Node->Parent = Parent;
  switch (Node->Kind) {
    case ekUnary: {
      // The context is passed down for signs too, but their operand is not expanded, since only
      // NOT, AND and OR count as logical parents.
      VerifyNode(Node->Left.get(), Node, BooleanContext, AllowNull);
      CheckUnaryOperand(Node, AllowNull);
      const TExpToken* operand = Node->Left.get();
      if (operand == nullptr) return;
      if (Node->Operator == opNot) {
        Node->DataType = dtBoolean;
        Node->SubType = 0;
      } else {
        Node->DataType = operand->DataType;
        Node->SubType = operand->SubType;
      }
      Node->Scale = operand->Scale;
      // A NOT result is a 2-byte boolean; the other unary operators keep the size of their
      // operand.
      SetSize(*Node, Node->Operator == opNot ? 2 : operand->Size);
      return;
    }
    case ekBinary:
    case ekStringCompare:
      VerifyBinary(Node, BooleanContext, AllowNull);
      return;
    case ekPredicate:
      VerifyPredicate(Node, BooleanContext, AllowNull);
      return;
    case ekColumn:
      // A "*" is not looked up, and without a resolver columns keep the type they came with.
      if (Node->Name != "*" && Resolver_ != nullptr && !Resolver_->ResolveColumn(*Node)) {
        RaiseExpectedKind(Node, ekColumnName);
      }
      // Follows the lookup because it tests the column's data type, which the resolver may only
      // just have supplied.
      ExpandBooleanOperand(Node, BooleanContext);
      return;
    case ekConstant:
      ExpandBooleanOperand(Node, BooleanContext);
      return;
    case ekFunction:
      VerifyFunction(Node, BooleanContext, AllowNull);
      return;
    default:
      return;
  }
}

// Order matters here: both operands are verified, then literals are converted, then the pair is
// checked, and only then is the result typed from what the operands have become.
void TExpressionVerifier::VerifyBinary(TExpToken* Node, bool BooleanContext, bool AllowNull) {
  VerifyNode(Node->Left.get(), Node, BooleanContext, AllowNull);
  VerifyNode(Node->Right.get(), Node, BooleanContext, AllowNull);
  TExpToken* left = Node->Left.get();
  TExpToken* right = Node->Right.get();
  if (left == nullptr || right == nullptr) return;
  NormalizeDateLiteral(left, right);
  NormalizeDateLiteral(right, left);
  CheckBinaryOperands(Node->Operator, left, AllowNull, right);
  Node->DataType = BinaryResultType(Node->Operator, left->DataType, right->DataType);
  Node->SubType = BinaryResultSubType(Node->Operator, *left, *right);
  Node->Scale = 0;
  const bool joinsTexts = (left->DataType == dtString || left->DataType == dtBlob) &&
                          (right->DataType == dtString || right->DataType == dtBlob);
  if (Node->Operator == opAdd && joinsTexts) {
    // Each text size counts one place beyond its characters, and the joined text needs only one of
    // the two: sizes 11 and 21 give 31. The guard keeps the unsigned subtraction from yielding 0
    // or wrapping.
    if (left->Size + right->Size > 1) SetSize(*Node, left->Size + right->Size - 1);
    return;
  }
  SetSize(*Node, ResultSizeOf(Node->DataType, *left, *right));
  // Of the result types, only BCD carries a scale; it takes the larger of its operands' scales.
  if (Node->DataType == dtBcd) Node->Scale = std::max(left->Scale, right->Scale);
}

void TExpressionVerifier::VerifyPredicate(TExpToken* Node, bool BooleanContext, bool AllowNull) {
  TExpToken* value = Node->GetArgument(0);
  switch (Node->Operator) {
    // All operands of LIKE must be text, so no date literal is converted here.
    case opLike: case opNotLike:
      for (std::size_t i = 0; i < Node->Arguments.size() && i < 3; ++i) {
        VerifyNode(Node->Arguments[i].get(), Node, BooleanContext, AllowNull);
        CheckStringOrMemo(Node->Arguments[i].get(), AllowNull);
      }
      break;
    // Each further argument is checked as if it stood in "value = item", which covers BETWEEN
    // bounds and IN items alike. The value itself can change on the way: a text constant becomes a
    // date at the first date item, and later items are checked against that date.
    default:
      VerifyNode(value, Node, BooleanContext, AllowNull);
      for (std::size_t i = 1; i < Node->Arguments.size(); ++i) {
        TExpToken* item = Node->Arguments[i].get();
        if (item == nullptr) continue;
        if (item->Kind == ekValueList) {
          // Lists do not go through VerifyNode, so the parent link is set here.
          item->Parent = Node;
          VerifyValueList(value, *item, Node, BooleanContext, AllowNull);
          continue;
        }
        VerifyNode(item, Node, BooleanContext, AllowNull);
        NormalizeDateLiteral(value, item);
        NormalizeDateLiteral(item, value);
        CheckBinaryOperands(opEqual, value, AllowNull, item);
      }
      break;
  }
  SetType(*Node, dtBoolean, 2);
}

// Checks the items of a packed list one at a time through a single reused token, since they are
// not nodes of their own. The list is rewritten only if a check changed an item; otherwise it
// stays as it was.
void TExpressionVerifier::VerifyValueList(TExpToken* Value, TExpToken& List, TExpToken* Node, bool BooleanContext,
                                          bool AllowNull) {
  const TValueListView items(List);
  // Made from the first item the checks change on (a text that becomes a
  // date): the items before it go in as they were.
  std::optional<TValueListBuilder> checked;
  TExpToken item;
  for (std::uint32_t i = 0; i < items.Count(); ++i) {
    items.Load(i, item);
    // The parent passed is the predicate, which is not a logical operator, so an integer item is
    // not expanded into a comparison even in a boolean context.
    VerifyNode(&item, Node, BooleanContext, AllowNull);
    NormalizeDateLiteral(Value, &item);
    NormalizeDateLiteral(&item, Value);
    CheckBinaryOperands(opEqual, Value, AllowNull, &item);
    const TValueView was = items.Value(i);
    // Type, size and null flag are compared first, then the bytes that both buffers hold, so a
    // conversion is noticed even if only the value differs.
    const bool changed = item.DataType != was.DataType || item.Size != was.Size || item.IsNull != was.IsNull ||
                         std::memcmp(item.Value(), was.Bytes, std::min(was.Capacity, item.ValueCapacity())) != 0;
    if (changed && !checked.has_value()) {
      checked.emplace();
      checked->Reserve(items.Count());
      TExpToken before;
      // Earlier items were not collected while nothing had changed, so they are now loaded again
      // and put in ahead of the current one. If item 0 is NULL and item 1 is a text that becomes a
      // date, item 0 goes in here and item 1 through the Add below.
      for (std::uint32_t j = 0; j < i; ++j) {
        items.Load(j, before);
        checked->Add(before);
      }
    }
    if (checked.has_value()) checked->Add(item);
  }
  // Stored only after the loop, because items reads from List until then.
  if (checked.has_value()) checked->StoreInto(List);
}

bool TExpressionVerifier::LookUpCustomFunction(std::string_view Name,
                                               TCustomFunctionDescription& Function) {
  // If the callback is set, its answer is final: the engine is not asked, even when the callback
  // does not know the name.
  if (FindCustomFunction) return FindCustomFunction(Name, Function);
  const TDataEngine* engine = Owner != nullptr ? Owner->ExpressionEngine() : nullptr;
  if (engine == nullptr) return false;
  const TCustomFunctionDescription* found = engine->FindCustomFunction(Name);
  if (found == nullptr) return false;
  Function = *found;
  return true;
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken* Node, bool AllowNull) {
  TCustomFunctionDescription function;
  // A function that is not found raises no error here; its arguments are verified by then but not
  // compared with any declared types.
  if (!LookUpCustomFunction(Node->Text, function)) return;
  // Bounded by both the declared count and the array, so a count above the array's length cannot
  // lead past its end.
  const std::size_t count = std::min<std::size_t>(function.ArgumentCount, function.Arguments.size());
  for (std::size_t i = 0; i < count; ++i) {
    TExpToken* argument = Node->GetArgument(i);
    if (argument == nullptr) continue;
    // The probe stands for the declared parameter and goes in as the left side, so the declared
    // type decides what the argument may be. It borrows the argument's text and position so that
    // an error about the declared type still points at the call.
    TExpToken probe;
    probe.Kind = ekConstant;
    probe.Text = argument->Text;
    probe.DataType = function.Arguments[i].DataType;
    probe.SubType = function.Arguments[i].SubType;
    probe.Line = argument->Line;
    probe.Column = argument->Column;
    CheckComparable(&probe, argument, AllowNull);
  }
}

// EXTRACT has no second operand to tell what a text literal is meant to be, so the types are tried
// in turn and the first that converts wins. Anything but a non-null text constant is left to the
// CheckDateTime that follows.
void TExpressionVerifier::VerifyExtractSource(TExpToken* Argument) {
  if (Argument == nullptr || Argument->Kind != ekConstant || Argument->DataType != dtString ||
      Argument->IsNull) {
    return;
  }
  for (TDataType type : {dtDate, dtTime, dtTimeStamp}) {
    const std::uint32_t size = FixedValueSize(type);
    // A fresh copy of the text for each attempt, because the conversion works in the buffer and a
    // failed one may leave it altered.
    std::vector<std::uint8_t> work(std::max<std::size_t>(Argument->Size, 8) + 1, 0);
    std::memcpy(work.data(), Argument->Value(),
                std::min<std::size_t>(Argument->Size, Argument->ValueCapacity()));
    if (ConvertFieldValue(dtString, Argument->Size, 0, type, size, 0, std::span(work))) {
      // Sets the size before the copy so that the node's buffer fits the converted value.
      SetType(*Argument, type, size);
      std::memcpy(Argument->Value(), work.data(), size);
      return;
    }
  }
  RaiseTypeExpected(Argument, kDateTimeSet.Types, kDateTimeSet.SubTypes);
}

// All arguments are verified before the switch, whatever the function, so each case can rely on
// their types being final. Cases that call ExpandBooleanOperand or CheckArgumentsNotAllNull may
// leave Node as a comparison with the function below it.
void TExpressionVerifier::VerifyFunction(TExpToken* Node, bool BooleanContext, bool AllowNull) {
  const std::uint8_t op = Node->Operator;
  TExpToken* a0 = Node->GetArgument(0);
  TExpToken* a1 = Node->GetArgument(1);
  TExpToken* a2 = Node->GetArgument(2);
  std::vector<TExpToken*> arguments;
  for (const TExpTokenHolder& argument : Node->Arguments) arguments.push_back(argument.get());
  for (TExpToken* argument : arguments) VerifyNode(argument, Node, BooleanContext, AllowNull);
  // The arguments may have been rewritten in place; the pointers stay valid.
  switch (op) {
    case opCount:
      SetType(*Node, dtInteger, 4);
      return;
    case opMin: case opMax:
      CheckOrderable(a0, AllowNull);
      // With no typed argument to follow, the result falls back to a float; SUM and AVG do the
      // same.
      if (a0 == nullptr || a0->DataType == 0) {
        SetType(*Node, dtFloat, 8);
      } else {
        TakeTypeOf(*Node, *a0);
        // The smallest or largest of a set of auto-increment values is an ordinary integer.
        if (Node->SubType == stAutoInc) Node->SubType = 0;
      }
      return;
    case opSum: case opRunSum: case opAvg:
      if (op == opAvg) {
        CheckNumericOrDate(a0, AllowNull);
      } else {
        CheckNumeric(a0, AllowNull);
      }
      if (a0 == nullptr || a0->DataType == 0) {
        SetType(*Node, dtFloat, 8);
      } else if (a0->DataType == dtSmallInt || a0->DataType == dtWord) {
        SetType(*Node, dtInteger, 4);
      } else if (a0->DataType == dtInteger) {
        SetType(*Node, dtLargeInt, 8);
      } else {
        TakeTypeOf(*Node, *a0);
      }
      return;
    case opStdDev:
      CheckNumeric(a0, AllowNull);
      SetType(*Node, dtFloat, 8);
      return;
    case opUpper: case opLower:
      CheckStringOrMemo(a0, AllowNull);
      if (a0 != nullptr && a0->DataType != 0) {
        Node->DataType = a0->DataType;
        // A BLOB that passed the text check is treated as a memo whatever subtype it came with.
        Node->SubType = a0->DataType == dtBlob ? stMemo : a0->SubType;
        SetSize(*Node, a0->Size);
      }
      return;
    case opSubstring: case opLeft: case opRight: case opRepeat:
      CheckStringOrMemo(a0, AllowNull);
      CheckInteger(a1, AllowNull);
      if (op == opSubstring) CheckInteger(a2, AllowNull);
      if (a0 == nullptr) return;
      TakeTypeOf(*Node, *a0);
      if (op == opRepeat) {
        std::int64_t n = 0;
        // Only a constant count can be worked out ahead; otherwise the result keeps the size of
        // the text. A size of 6 repeated 3 times gives 5 * 3 + 1 = 16, and a negative count is
        // taken as 0, which gives 1.
        if (a0->Size > 0 && ConstantInteger(a1, n)) {
          const std::uint64_t size =
              static_cast<std::uint64_t>(a0->Size - 1) * static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)) + 1;
          if (size > kMaxRepeatResultSize) RaiseError(a1, "Repeat count is too large");
          Node->SetDataSize(static_cast<std::uint32_t>(size));
        }
      }
      return;
    case opReplace:
      CheckStringOrMemo(a0, AllowNull);
      CheckStringOrMemo(a1, AllowNull);
      CheckStringOrMemo(a2, AllowNull);
      // The type and size come from the third argument, not from the first.
      if (a2 != nullptr) TakeTypeOf(*Node, *a2);
      return;
    case opPosition: case opOccurs:
      CheckStringOrMemo(a0, AllowNull);
      CheckStringOrMemo(a1, AllowNull);
      SetType(*Node, dtInteger, 4);
      return;
    case opLength:
      CheckStringOrMemo(a0, AllowNull);
      SetType(*Node, dtInteger, 4);
      return;
    case opTrimLeading: case opTrimTrailing: case opTrimBoth:
      CheckStringOrMemo(a0, AllowNull);
      CheckStringOrMemo(a1, AllowNull);
      // The text is argument 1 here; argument 0 is what stands between the trim word and the comma
      // when the call is printed.
      if (a1 != nullptr) TakeTypeOf(*Node, *a1);
      return;
    case opConcat:
      CheckStringOrMemo(a0, AllowNull);
      CheckStringOrMemo(a1, AllowNull);
      if (a0 == nullptr || a1 == nullptr) return;
      // Typed and sized by the same rules as "+" on two texts in VerifyBinary.
      Node->DataType = BinaryResultType(opAdd, a0->DataType, a1->DataType);
      Node->SubType = BinaryResultSubType(opAdd, *a0, *a1);
      Node->Scale = 0;
      if (a0->Size + a1->Size > 1) SetSize(*Node, a0->Size + a1->Size - 1);
      return;
    case opCast:
      // A NULL constant may be cast to any type, so its source check is skipped; the length and
      // scale are still checked by SetResultSize.
      if (a0 == nullptr || !IsNullConstant(*a0)) CheckCastSource(Node, AllowNull);
      SetResultSize(Node);
      ExpandBooleanOperand(Node, BooleanContext);
      return;
    case opExtractYear: case opExtractMonth: case opExtractWeek: case opExtractDay:
    case opExtractDayOfWeek: case opExtractDayOfYear: case opExtractHour: case opExtractMinute:
    case opExtractSecond: case opExtractMSecond:
      // Runs ahead of the check, which would refuse a date that is still written as text.
      VerifyExtractSource(a0);
      CheckDateTime(a0, AllowNull);
      SetType(*Node, dtInteger, 4);
      return;
    case opYearsFromMSecs: case opDaysFromMSecs: case opHoursFromMSecs: case opMinsFromMSecs:
    case opSecsFromMSecs: case opMSecsFromMSecs: case opSign:
      CheckNumeric(a0, AllowNull);
      SetType(*Node, dtInteger, 4);
      return;
    case opAbs:
      CheckNumeric(a0, AllowNull);
      if (a0 != nullptr) TakeTypeOf(*Node, *a0);
      return;
    case opRound: case opTruncate:
      CheckNumeric(a0, AllowNull);
      CheckInteger(a1, AllowNull);
      if (a0 != nullptr) TakeTypeOf(*Node, *a0);
      return;
    case opMod:
      CheckInteger(a0, AllowNull);
      CheckInteger(a1, AllowNull);
      if (a0 == nullptr || a1 == nullptr) return;
      Node->DataType = BinaryResultType(opMod, a0->DataType, a1->DataType);
      Node->SubType = BinaryResultSubType(opMod, *a0, *a1);
      Node->Scale = 0;
      SetSize(*Node, FixedValueSize(Node->DataType));
      return;
    case opAcos: case opAsin: case opAtan: case opCos: case opCot: case opDegrees: case opExp:
    case opLog: case opLog10: case opRadians: case opSin: case opSqrt: case opTan:
      CheckNumeric(a0, AllowNull);
      SetType(*Node, dtFloat, 8);
      return;
    case opAtan2: case opPower:
      CheckNumeric(a0, AllowNull);
      CheckNumeric(a1, AllowNull);
      SetType(*Node, dtFloat, 8);
      return;
    case opCeiling: case opFloor:
      CheckNumeric(a0, AllowNull);
      SetType(*Node, dtLargeInt, 8);
      return;
    case opPi:
      SetType(*Node, dtFloat, 8);
      return;
    case opRand:
      CheckInteger(a0, AllowNull);
      SetType(*Node, dtFloat, 8);
      return;
    case opIf:
      // Argument 0 is the condition, so the shared check starts at 1 and the condition has no
      // influence on the result type.
      CheckBooleanOrInteger(a0, AllowNull);
      CheckArgumentsNotAllNull("IF", 1, AllowNull, BooleanContext, Node);
      return;
    case opIfNull:
      CheckArgumentsNotAllNull("IFNULL", 1, AllowNull, BooleanContext, Node);
      return;
    case opCoalesce:
      CheckArgumentsNotAllNull("COALESCE", 0, AllowNull, BooleanContext, Node);
      return;
    case opNullIf:
      CheckArgumentsNotAllNull("NULLIF", 0, AllowNull, BooleanContext, Node);
      // The added third argument is a 2-byte boolean owned by the node. It is put in after the
      // shared check, so on the pass that adds it the result type comes from the two written
      // arguments alone.
      if (Node->Arguments.size() < 3) {
        auto scratch = std::make_unique<TExpToken>();
        scratch->DataType = dtBoolean;
        scratch->SetDataSize(2);
        scratch->Parent = Node;
        scratch->Query = Node->Query;
        Node->SetArgument(2, std::move(scratch));
      }
      return;
    case opCase:
      // Argument 1 has been verified already and carries the type that the opThenList case found
      // for the results.
      if (const TExpToken* results = a1) TakeTypeOf(*Node, *results);
      return;
    case opWhenList:
      for (const TExpTokenHolder& condition : Node->Arguments) {
        CheckBooleanOrInteger(condition.get(), AllowNull);
      }
      return;
    case opThenList:
      // An empty ELSE or THEN slot is skipped by the shared check, so a missing result does not
      // count as a NULL one.
      CheckArgumentsNotAllNull("CASE..THEN", 0, AllowNull, BooleanContext, Node);
      return;
    case opTextSearch: case opTextOccurs:
      CheckStringOrMemo(a0, AllowNull);
      CheckStringOrMemo(a1, AllowNull);
      // Being text is not enough for the second argument: it has to be a column reference, so a
      // literal or a computed text is refused.
      CheckColumnName(a1);
      if (op == opTextSearch) {
        SetType(*Node, dtBoolean, 2);
        ExpandBooleanOperand(Node, BooleanContext);
      } else {
        SetType(*Node, dtInteger, 4);
      }
      return;
    case opLastAutoInc: case opIdentCurrent:
      CheckStringOrMemo(a0, AllowNull);
      // Comes before ConstantText, which reads the argument's value buffer as the name.
      CheckConstant(a0);
      // A source that is already set is kept, so verifying the same node again does not register a
      // second one.
      if (Node->Source == nullptr && Resolver_ != nullptr && a0 != nullptr) {
        Node->Source = Resolver_->AddAutoIncSource(ConstantText(*a0));
      }
      SetType(*Node, dtInteger, 4);
      return;
    case opCustomFunction:
      VerifyCustomFunction(Node, AllowNull);
      // The type tested here is the one the node already had, as VerifyCustomFunction checks
      // arguments but sets no result type.
      ExpandBooleanOperand(Node, BooleanContext);
      return;
    default:
      return;  // CURRENT_DATE and the like keep the parser's type
  }
}

}  // namespace orvane
