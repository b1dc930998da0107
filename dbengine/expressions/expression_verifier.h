// TExpressionVerifier: types a parsed expression tree and binds its columns.
//
// One bottom-up walk over the tree: every node gets its Parent, every column
// is bound through the owner's TColumnResolver, the operand types of every
// operator, predicate and function are checked, and every node receives its
// result DataType, SubType, Size and Scale.  Date and time literals written as
// strings become values of the type they are compared with.  In a boolean
// context a bare boolean or integer operand of NOT, AND, OR (or a whole tree
// that is one) becomes a comparison with TRUE: the filter "Active" is verified
// as "Active = TRUE".  The tree may be changed in place (those rewrites, the
// literals, the scratch argument added to NULLIF); the caller keeps owning it.
//
// Errors raise EORVANEEngineError with ErrorCode, the message (cut to 255
// characters) and the line and column of the offending node, with DatabaseName
// and TableName:
//   "Expected <types> expression but instead found <text> in <Context>"
//       <types> starts with "NULL" and lists the accepted type names (FixedChar,
//       GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc,
//       Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo,
//       Graphic, BLOB) joined by ", ", the last one after ", or "
//   "Expected <kinds> but instead found <text> in <Context>"
//       e.g. "column name" for a column the resolver does not know
//   "<message> in <Context>"  at the last-placed operand of the node
// A failing verification leaves the types set so far; nothing is resumed.
//
// Type sets are bit sets of type codes (TypeBit) and of subtype codes
// (SubTypeBit); a typed node passes a check when its type is in the type set
// and its subtype in the subtype set.  With AllowNull an untyped node (a bare
// NULL, a "?" parameter) passes every check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dbengine/core/engine_hooks.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/column_resolver.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_object.h"

namespace orvane {

using TTypeSet = std::uint32_t;
using TSubTypeSet = std::uint64_t;

constexpr TTypeSet TypeBit(TDataType Type) { return TTypeSet{1} << Type; }
constexpr TSubTypeSet SubTypeBit(std::uint8_t SubType) { return TSubTypeSet{1} << SubType; }

// Expected-kind bits of RaiseExpectedKind.
inline constexpr std::uint16_t ekUnaryOperator = 2;
inline constexpr std::uint16_t ekBinaryOperator = 4;
inline constexpr std::uint16_t ekCompareOperator = 8;
inline constexpr std::uint16_t ekExtendedBinaryOperator = 16;
inline constexpr std::uint16_t ekColumnName = 32;
inline constexpr std::uint16_t ekConstantValue = 64;
inline constexpr std::uint16_t ekFunctionName = 256;

// The largest value REPEAT may be typed to produce (bytes).
inline constexpr std::uint64_t kMaxRepeatResultSize = 1 << 24;

class TExpressionVerifier {
 public:
  explicit TExpressionVerifier(TExpressionObject* AOwner);
  virtual ~TExpressionVerifier() = default;
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  TExpressionObject* Owner = nullptr;
  std::uint16_t ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string Context;  // put after " in " in every message

  // The custom functions registered in the engine; when empty, the owner's
  // engine (TExpressionObject::ExpressionEngine) is asked.  False when there
  // is no such function.
  std::function<bool(std::string_view Name, TCustomFunctionDescription& Function)> FindCustomFunction;

  // Not owned.  Without a resolver columns stay unbound and unchecked.
  void SetColumnResolver(TColumnResolver* Resolver) { Resolver_ = Resolver; }
  TColumnResolver* ColumnResolver() const { return Resolver_; }

  // Verifies a whole tree from its root (nullptr does nothing).  A table
  // filter passes BooleanContext and AllowNull true.
  void Verify(TExpToken* Node, bool BooleanContext, bool AllowNull);
  // The recursive worker: sets Node's Parent, verifies its operands, then
  // checks and types Node.
  void VerifyNode(TExpToken* Node, TExpToken* Parent, bool BooleanContext, bool AllowNull);

  // --- Checks (raise on failure) ---
  void CheckType(TExpToken* Node, TTypeSet Types, bool AllowNull, TSubTypeSet SubTypes);
  void CheckStringOrMemo(TExpToken* Node, bool AllowNull);
  void CheckBlob(TExpToken* Node, bool AllowNull);
  void CheckOrderable(TExpToken* Node, bool AllowNull);
  void CheckBooleanOrInteger(TExpToken* Node, bool AllowNull);
  void CheckNumeric(TExpToken* Node, bool AllowNull);
  void CheckNumericOrDate(TExpToken* Node, bool AllowNull);
  void CheckInteger(TExpToken* Node, bool AllowNull);
  void CheckDateTime(TExpToken* Node, bool AllowNull);
  void CheckUnaryOperand(TExpToken* Node, bool AllowNull);
  // Right against the set that Left's type admits for "=" and "<>".
  void CheckComparable(TExpToken* Left, TExpToken* Right, bool AllowNull);
  void CheckColumnName(TExpToken* Node);
  void CheckConstant(TExpToken* Node);
  void CheckColumnOrConstant(TExpToken* Node);
  // The operands of a binary operator: Left against the operator's set, then
  // Right against the set chosen by Left's type.
  void CheckBinaryOperands(std::uint8_t Operator, TExpToken* Left, bool AllowNull, TExpToken* Right);
  // The source of a CAST against the node's own (target) type.
  void CheckCastSource(TExpToken* Node, bool AllowNull);

  // --- Typing ---
  // The result type of a binary operator for two operand types; 0 when the
  // pair has none.  Comparisons, AND and OR give boolean.
  static TDataType BinaryResultType(std::uint8_t Operator, TDataType LeftType, TDataType RightType);
  // Memo (22) for "+" of a string and a BLOB or with a BLOB on the left; money
  // (21) for + - * / when an operand is money and the other numeric; else 0.
  static std::uint8_t BinaryResultSubType(std::uint8_t Operator, const TExpToken& Left,
                                          const TExpToken& Right);
  // Sizes a CAST or typed node (also a column definition's name node) from
  // its own type and its length (argument 1) or precision and scale
  // (arguments 1 and 2).
  void SetResultSize(TExpToken* Node);
  // When Typed is a date, time or timestamp and Other a string constant,
  // converts Other's text in place to Typed's type.
  void NormalizeDateLiteral(TExpToken* Typed, TExpToken* Other);
  // The rewriting of a bare boolean or integer operand into "= TRUE".
  void ExpandBooleanOperand(TExpToken* Node, bool BooleanContext);
  // At least one non-NULL argument from First on, neighbours comparable; Node
  // takes the widest argument's type.
  void CheckArgumentsNotAllNull(std::string_view Name, std::size_t First, bool AllowNull,
                                bool BooleanContext, TExpToken* Node);

  // --- Errors ---
  static std::string TypeListText(TTypeSet Types, TSubTypeSet SubTypes);
  static std::string KindListText(std::uint16_t Kinds);
  [[noreturn]] void RaiseTypeExpected(TExpToken* Node, TTypeSet Types, TSubTypeSet SubTypes);
  [[noreturn]] void RaiseExpectedKind(TExpToken* Node, std::uint16_t Kinds);
  [[noreturn]] void RaiseExpected(TExpToken* Node, std::string_view What);
  [[noreturn]] void RaiseError(TExpToken* Node, std::string_view Message);
  [[noreturn]] void RaiseErrorAt(std::uint32_t Line, std::uint32_t Column, std::string_view Message);

 private:
  void VerifyFunction(TExpToken* Node, bool BooleanContext, bool AllowNull);
  void VerifyPredicate(TExpToken* Node, bool BooleanContext, bool AllowNull);
  // The items of an IN list's value list (value_list.h), each checked as
  // an item node of its own would be against the tested Value.
  void VerifyValueList(TExpToken* Value, TExpToken& List, TExpToken* Node, bool BooleanContext, bool AllowNull);
  void VerifyBinary(TExpToken* Node, bool BooleanContext, bool AllowNull);
  void VerifyCustomFunction(TExpToken* Node, bool AllowNull);
  void VerifyExtractSource(TExpToken* Argument);
  bool LookUpCustomFunction(std::string_view Name, TCustomFunctionDescription& Function);

  TColumnResolver* Resolver_ = nullptr;
};

}  // namespace orvane
