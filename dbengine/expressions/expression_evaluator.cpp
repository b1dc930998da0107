/*
 * Computes a prepared expression tree by walking it recursively, each node's result being left in
 * that node's own value buffer. EvaluateExpression packs its arguments into a context and starts
 * the walk; EvaluateNode resets the node's flags, dispatches on its kind, and the helpers call
 * back into it for the operands they need before combining them. Columns come from the caller's
 * reader, while operators, scalar functions and custom functions are handed to their own modules.
 * Logical tests go through StoredValueIsTrue, so they look at stored bits and not at the NULL
 * flag. Because results live in the nodes, a value must be used before the tree is evaluated for
 * the next record.
 */
#include "dbengine/expressions/expression_evaluator.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/pattern_match.h"
#include "dbengine/expressions/custom_function_calls.h"
#include "dbengine/expressions/expression_operators.h"
#include "dbengine/expressions/expression_sources.h"
#include "dbengine/expressions/scalar_functions.h"
#include "dbengine/expressions/statement_limits.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {

namespace {

// Reached when the walk meets a column while the context has no reader. It is raised as a parse
// error at the column's place in the statement, unlike the execution error of RaiseMalformed.
[[noreturn]] void RaiseIllegalColumn(const TExpToken& Node) {
  const std::string text = "Internal error: Column \"" + Node.Name + "\" specified illegally";
  TErrorTexts texts;
  texts.ErrorText = text;
  EngineErrors().RaiseError(ORVANE_SQLPARSE, texts, Node.Line, Node.Column);
}

// Serves tree shapes that cannot be computed: a missing operand, an unknown predicate code, or a
// sub-select node without a usable query. It does not return, so callers may use the operand right
// after their check.
[[noreturn]] void RaiseMalformed(const TExpToken& Node, std::string_view What) {
  const std::string text = "Internal error: " + std::string(What) + " of \"" + Node.Text + "\"";
  TErrorTexts texts;
  texts.ErrorText = text;
  EngineErrors().RaiseError(ORVANE_SQLEXEC, texts, Node.Line, Node.Column);
}

// An operand or argument the node's kind requires.
TExpToken& Required(const TExpToken& Node, TExpToken* Operand) {
  if (Operand == nullptr) RaiseMalformed(Node, "missing operand");
  return *Operand;
}

// For arguments that must be there. Optional ones, such as the LIKE escape or the ELSE of a CASE,
// are fetched with GetArgument directly and tested for null by the caller.
TExpToken& Argument(const TExpToken& Node, std::size_t Index) {
  return Required(Node, Node.GetArgument(Index));
}

// A boolean is stored as 16 bits, 1 or 0, so the node's buffer must have room for two bytes.
// Clearing IsNull here is what keeps predicates from ever being NULL.
void WriteBoolean(TExpToken& Node, bool Value) {
  const std::uint16_t stored = Value ? 1 : 0;
  std::memcpy(Node.Value(), &stored, sizeof stored);
  Node.IsNull = false;
}

// Rewrites a comparison result as exactly 0 or 1 and flips it for the negated form. Going through
// WriteBoolean also clears a NULL flag the comparison may have set.
void NormalizeResult(TExpToken& Node, bool Negate) {
  std::uint16_t stored = 0;
  std::memcpy(&stored, Node.Value(), sizeof stored);
  bool value = NormalizeBoolean(stored) != 0;
  if (Negate) value = !value;
  WriteBoolean(Node, value);
}

// A NULL result: the value zero-filled over the node's size.
void SetNull(TExpToken& Node) {
  // The node's size can be larger than its buffer, so the smaller of the two bounds the fill.
  const std::uint32_t size = Node.Size < Node.ValueCapacity() ? Node.Size : Node.ValueCapacity();
  std::memset(Node.Value(), 0, size);
  Node.IsNull = true;
}

// The text in a node's buffer; a buffer without a terminator gets one beyond
// its end, so readers never run past it.
std::string_view NodeText(TExpToken& Node) {
  const std::uint32_t capacity = Node.ValueCapacity();
  const char* text = reinterpret_cast<const char*>(Node.Value());
  const std::size_t length = capacity == 0 ? 0 : strnlen(text, capacity);
  // No terminator was found within the buffer. With capacity 3 holding "abc" the length is 3 and
  // the buffer grows to 4; an empty buffer has 0 equal to 0 and grows to 1.
  if (length == capacity) {
    Node.SetBufferSize(capacity + 1);
    // Growing the buffer can move it, so the earlier pointer is not used again.
    text = reinterpret_cast<const char*>(Node.Value());
  }
  return std::string_view(text, length);
}

// A LIKE pattern compiled from a node's value, kept with the node: a
// constant pattern (a literal, a parameter) is compiled once for all the rows
// of a run, a computed one again for each value.
struct TKeptLikePattern final : TDerivedValue {
  explicit TKeptLikePattern(TLikePattern Compiled) : Pattern(std::move(Compiled)) {}
  TLikePattern Pattern;
};

// Returns the pattern kept with the node when locale and escape still agree, else compiles and
// keeps a new one. The text is not compared, so this relies on the node giving up its derived
// value whenever its own value changes.
const TLikePattern& CompiledPattern(const TExpToken& Pattern, std::uint32_t Locale, char Escape) {
  const auto* kept = dynamic_cast<const TKeptLikePattern*>(Pattern.Derived());
  if (kept != nullptr && kept->Pattern.Locale() == Locale && kept->Pattern.Escape() == Escape) return kept->Pattern;
  const char* text = reinterpret_cast<const char*>(Pattern.Value());
  const std::size_t length = strnlen(text, Pattern.ValueCapacity());
  // The length is tested before compiling; a pattern of exactly kMaxLikePatternSize characters is
  // still accepted.
  if (length > kMaxLikePatternSize) {
    RaiseStatementLimit("a LIKE pattern holds " + std::to_string(length) + " characters, more than " +
                            std::to_string(kMaxLikePatternSize),
                        Pattern.Line, Pattern.Column);
  }
  auto compiled = std::make_shared<const TKeptLikePattern>(TLikePattern(Locale, std::string_view(text, length), Escape));
  // Taken before the pointer is moved into the node. The compiled object itself stays where it is
  // on the heap, so the reference holds for as long as the node keeps it.
  const TLikePattern& result = compiled->Pattern;
  Pattern.KeepDerived(std::move(compiled));
  return result;
}

void EvaluateLike(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& value = Argument(Node, 0);
  TExpToken& pattern = Argument(Node, 1);
  EvaluateNode(value, Context);
  EvaluateNode(pattern, Context);
  char escape = 0;
  // Only the first byte of the stored escape counts; without an ESCAPE argument it stays 0.
  if (const TExpToken* escapeNode = Node.GetArgument(2)) {
    escape = static_cast<char>(escapeNode->Value()[0]);
  }
  bool matches = false;
  if (!value.IsNull && !pattern.IsNull) {
    matches = CompiledPattern(pattern, Context.Locale, escape).Matches(NodeText(value));
  }
  // A NULL value or pattern leaves matches false, so LIKE then gives false and NOT LIKE gives
  // true.
  WriteBoolean(Node, Node.Operator == opNotLike ? !matches : matches);
}

// Argument 0 is the tested value and the items start at 1. The search stops at the first match, so
// later items are neither evaluated nor able to raise an error.
void EvaluateInList(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& value = Argument(Node, 0);
  EvaluateNode(value, Context);
  bool found = false;
  for (std::size_t i = 1; i < Node.Arguments.size() && !found; ++i) {
    TExpToken& item = Argument(Node, i);
    // A value list answers for all its literals in one lookup and needs no evaluation of its own.
    if (item.Kind == ekValueList) {
      found = ValueListHolds(item, ViewOf(value), Context.Locale);
      continue;
    }
    EvaluateNode(item, Context);
    // Node doubles as the result buffer of each comparison, so what the previous item left there
    // is cleared first.
    WriteBoolean(Node, false);
    EvaluateBinaryOperator(opEqual, value, item, Node, Context.Locale);
    found = StoredValueIsTrue(Node);
  }
  WriteBoolean(Node, Node.Operator == opNotInList ? !found : found);
}

// The tested value is computed first; the sub-query reads it from argument 0.
void EvaluateInSubSelect(TExpToken& Node, const TEvaluationContext& Context) {
  EvaluateNode(Argument(Node, 0), Context);
  TExpToken& subSelect = Argument(Node, 1);
  // The cast gives null both for a missing query and for an object of another type, and either one
  // ends in the malformed-node error.
  auto* subQuery = dynamic_cast<TExpressionSubQuery*>(subSelect.Query);
  if (subQuery == nullptr) RaiseMalformed(Node, "sub-select without a query");
  subQuery->ApplySubQueryFilter(Node);
  TDataCursor* cursor = subQuery->GetResultCursor();
  // A query that yields no cursor counts as one without rows: IN gives false, NOT IN gives true.
  const bool found = cursor != nullptr && cursor->GetRecordCount() > 0;
  WriteBoolean(Node, Node.Operator == opNotInSubSelect ? !found : found);
}

// Tests value >= low and, only if that holds, value <= high, with Node as the buffer for both. For
// 5 BETWEEN 1 AND 3 the first test is true and the second false, so the result is 0, and NOT
// BETWEEN turns it into 1.
void EvaluateBetween(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& value = Argument(Node, 0);
  TExpToken& low = Argument(Node, 1);
  TExpToken& high = Argument(Node, 2);
  EvaluateNode(value, Context);
  EvaluateNode(low, Context);
  EvaluateNode(high, Context);
  WriteBoolean(Node, false);
  EvaluateBinaryOperator(opGreaterOrEqual, value, low, Node, Context.Locale);
  if (StoredValueIsTrue(Node)) {
    WriteBoolean(Node, false);
    EvaluateBinaryOperator(opLessOrEqual, value, high, Node, Context.Locale);
  }
  NormalizeResult(Node, Node.Operator == opNotBetween);
}

void EvaluatePredicate(TExpToken& Node, const TEvaluationContext& Context) {
  switch (Node.Operator) {
    case opLike:
    case opNotLike:
      EvaluateLike(Node, Context);
      return;
    case opInList:
    case opNotInList:
      EvaluateInList(Node, Context);
      return;
    case opInSubSelect:
    case opNotInSubSelect:
      EvaluateInSubSelect(Node, Context);
      return;
    case opBetween:
    case opNotBetween:
      EvaluateBetween(Node, Context);
      return;
    default:
      RaiseMalformed(Node, "unknown predicate");
  }
}

void EvaluateBinary(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& left = Required(Node, Node.Left.get());
  TExpToken& right = Required(Node, Node.Right.get());
  EvaluateNode(left, Context);
  if (Node.Operator == opAnd || Node.Operator == opOr) {
    // A false left side settles AND and a true one settles OR. For AND with left 0 this compares
    // false with false, so it is decided and false is written; with left 1 it compares true with
    // false, and the right side is needed. A decided right side is not evaluated at all.
    const bool decided = StoredValueIsTrue(left) == (Node.Operator == opOr);
    if (decided) {
      WriteBoolean(Node, Node.Operator == opOr);
      return;
    }
    EvaluateNode(right, Context);
    EvaluateBinaryOperator(Node.Operator, left, right, Node, Context.Locale);
    return;
  }
  EvaluateNode(right, Context);
  // A concatenation must have its buffer sized before the operator writes into it. "ab" (size 3)
  // and "cde" (size 4) need 3 + 4 - 1 = 6 bytes; two empty buffers give max(0, 2) - 1 = 1. The sum
  // is made in 64 bits so that it cannot wrap.
  if (Node.Operator == opAdd && IsTextValue(left.DataType, left.SubType) &&
      IsTextValue(right.DataType, right.SubType)) {
    // Each size counts its terminator; an empty buffer (size 0) counts as one.
    const std::uint64_t size = std::max<std::uint64_t>(std::uint64_t{left.Size} + right.Size, 2) - 1;
    // Must come before SetDataSize: an oversized result is refused without being allocated, and
    // the narrowing cast below then loses nothing.
    CheckTextResultSize(size, "concatenation");
    Node.SetDataSize(static_cast<std::uint32_t>(size));
    Node.Scale = 0;
  }
  EvaluateBinaryOperator(Node.Operator, left, right, Node, Context.Locale);
}

void EvaluateStringCompareNode(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& left = Required(Node, Node.Left.get());
  TExpToken& right = Required(Node, Node.Right.get());
  EvaluateNode(left, Context);
  EvaluateNode(right, Context);
  // The prefix length and case option apply to text only; when the left side is of another type
  // the node acts as an ordinary comparison.
  if (IsTextValue(left.DataType, left.SubType)) {
    EvaluateStringComparison(Node.Operator, Node.PrefixLength, Node.CaseInsensitive, left, right,
                             Node, Context.Locale);
  } else {
    EvaluateBinaryOperator(Node.Operator, left, right, Node, Context.Locale);
  }
}

// Gives Node the chosen argument's value converted to Node's type.
void AssignChosen(TExpToken& Node, TExpToken& Chosen, const TEvaluationContext& Context) {
  EvaluateNode(Chosen, Context);
  AssignConvertedValue(Node, Chosen);
}

// The comparison needs a boolean buffer of its own, since Node has the type of the result.
// Argument 2 serves when the tree carries one, else a local node does.
void EvaluateNullIf(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& x = Argument(Node, 0);
  TExpToken& y = Argument(Node, 1);
  EvaluateNode(x, Context);
  EvaluateNode(y, Context);
  TExpToken* scratch = Node.GetArgument(2);
  TExpToken local;
  if (scratch == nullptr) {
    local.DataType = dtBoolean;
    local.Size = 2;
    scratch = &local;
  }
  WriteBoolean(*scratch, false);
  EvaluateBinaryOperator(opEqual, x, y, *scratch, Context.Locale);
  if (StoredValueIsTrue(*scratch)) {
    SetNull(Node);
  } else {
    Node.AssignValue(x);
  }
}

// Argument 0 lists the conditions and argument 1 the results at the same indexes, with the ELSE
// result one past the last condition. With two WHENs the conditions are 0 and 1 and ELSE is result
// 2. Conditions after the first true one are not evaluated.
void EvaluateCase(TExpToken& Node, const TEvaluationContext& Context) {
  TExpToken& conditions = Argument(Node, 0);
  TExpToken& results = Argument(Node, 1);
  const std::size_t count = conditions.Arguments.size();
  for (std::size_t i = 0; i < count; ++i) {
    TExpToken& condition = Argument(conditions, i);
    EvaluateNode(condition, Context);
    if (StoredValueIsTrue(condition)) {
      AssignChosen(Node, Argument(results, i), Context);
      return;
    }
  }
  if (TExpToken* otherwise = results.GetArgument(count)) {
    AssignChosen(Node, *otherwise, Context);
  } else {
    SetNull(Node);
  }
}

void EvaluateFunction(TExpToken& Node, const TEvaluationContext& Context) {
  switch (Node.Operator) {
    case opSum:
    case opRunSum:
    case opCount:
    case opMin:
    case opMax:
    case opAvg:
    case opStdDev:
      // Nothing is accumulated here: an aggregate node just takes its argument's value for the
      // current record.
      if (TExpToken* argument = Node.GetArgument(0)) {
        EvaluateNode(*argument, Context);
        Node.AssignValue(*argument);
      }
      return;
    case opCast:
      AssignChosen(Node, Argument(Node, 0), Context);
      return;
    case opIf: {
      TExpToken& condition = Argument(Node, 0);
      EvaluateNode(condition, Context);
      // Only the chosen branch is evaluated, so an error in the other one cannot surface.
      AssignChosen(Node, Argument(Node, StoredValueIsTrue(condition) ? 1 : 2), Context);
      return;
    }
    case opIfNull: {
      TExpToken& tested = Argument(Node, 0);
      EvaluateNode(tested, Context);
      // Takes three arguments: the tested value, the result when it is NULL, and the result when
      // it is not.
      AssignChosen(Node, Argument(Node, tested.IsNull ? 1 : 2), Context);
      return;
    }
    case opNullIf:
      EvaluateNullIf(Node, Context);
      return;
    case opCoalesce:
      for (const TExpTokenHolder& argument : Node.Arguments) {
        if (argument == nullptr) continue;
        EvaluateNode(*argument, Context);
        if (!argument->IsNull) {
          AssignConvertedValue(Node, *argument);
          return;
        }
      }
      SetNull(Node);
      return;
    case opCase:
      EvaluateCase(Node, Context);
      return;
    // EvaluateCase reaches the members of these lists itself, so this runs only when a list node
    // is evaluated on its own.
    case opWhenList:
    case opThenList:
      for (const TExpTokenHolder& argument : Node.Arguments) {
        if (argument != nullptr) EvaluateNode(*argument, Context);
      }
      return;
    case opCustomFunction:
      EvaluateCustomFunction(Node, Context.RecordBuffer, Context.Owner, Context.ColumnReader,
                             Context.Locale);
      return;
    default:
      EvaluateScalarFunction(Node, Context);
      return;
  }
}

}  // namespace

// The width read must match the stored type. An integer of 65536 has its low 16 bits all zero, so
// a 16-bit read on a little-endian machine would call it false.
bool StoredValueIsTrue(const TExpToken& Node) {
  const std::uint8_t* value = Node.Value();
  switch (Node.DataType) {
    case dtInteger:
    case dtDate:
    case dtTime: {
      std::uint32_t stored = 0;
      std::memcpy(&stored, value, sizeof stored);
      return stored != 0;
    }
    case dtLargeInt: {
      std::uint64_t stored = 0;
      std::memcpy(&stored, value, sizeof stored);
      return stored != 0;
    }
    default: {
      std::uint16_t stored = 0;
      std::memcpy(&stored, value, sizeof stored);
      return stored != 0;
    }
  }
}

// Size counts the terminator, hence the message names one less: 16777217 bytes are allowed, which
// is 16777216 characters.
void CheckTextResultSize(std::uint64_t Size, const char* What) {
  if (Size <= kMaxTextResultSize) return;
  const std::string text = std::string("The result of ") + What + " would be longer than " +
                           std::to_string(kMaxTextResultSize - 1) + " characters";
  TErrorTexts texts;
  texts.ErrorText = text;
  EngineErrors().RaiseError(ORVANE_SQLEXEC, texts);
}

void EvaluateNode(TExpToken& Node, const TEvaluationContext& Context) {
  Node.Clamped = false;
  // For a constant the flag is part of its value and must survive; for other kinds it is left over
  // from the previous record.
  if (Node.Kind != ekConstant) Node.IsNull = false;
  switch (Node.Kind) {
    case ekUnary: {
      TExpToken& operand = Required(Node, Node.Left.get());
      EvaluateNode(operand, Context);
      EvaluateUnaryOperator(Node.Operator, operand, Node);
      return;
    }
    case ekBinary:
      EvaluateBinary(Node, Context);
      return;
    case ekStringCompare:
      EvaluateStringCompareNode(Node, Context);
      return;
    case ekPredicate:
      EvaluatePredicate(Node, Context);
      return;
    case ekColumn:
      if (Context.ColumnReader == nullptr) RaiseIllegalColumn(Node);
      Context.ColumnReader(Context.Owner, Context.RecordBuffer, Node);
      return;
    case ekFunction:
      EvaluateFunction(Node, Context);
      return;
    // Constants and value lists already hold what they stand for.
    default:
      return;
  }
}

void EvaluateExpression(TExpToken* Node, const std::uint8_t* RecordBuffer,
                        TExpressionObject* Owner, TColumnReader ColumnReader,
                        std::uint32_t Locale) {
  if (Node == nullptr) return;
  TEvaluationContext context;
  context.RecordBuffer = RecordBuffer;
  context.Owner = Owner;
  context.ColumnReader = ColumnReader;
  context.Locale = Locale;
  EvaluateNode(*Node, context);
}

}  // namespace orvane
