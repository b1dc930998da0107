/*
 * Builds from a parsed expression tree a second tree meant for repeated evaluation, leaving the
 * source unchanged. PrepareExpression walks the source through Prepare; Fold turns column-free
 * operands into constants shaped to the type of the value they meet, and comparisons with simple
 * text prefixes become string comparison nodes. A caller that collects the folded constants can
 * have RefoldConstants recompute them in place once the source's values change; those entries
 * point into both trees, so both must still be alive. The remaining routines rearrange comparisons
 * and AND chains, or search a tree for a kind of node.
 */
#include "dbengine/expressions/expression_preparation.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/core/bcd.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/prefix_pattern.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {

namespace {

// The settings of one preparation, handed unchanged through the whole recursion.
struct TPrepareOptions {
  TExpressionObject* Owner = nullptr;
  TColumnReader ColumnReader = nullptr;
  std::uint32_t Locale = 0;
  // Applies to = and <> against a string constant. LIKE does not consult it.
  bool CaseInsensitive = false;
  // Makes a trailing "*" in a string constant an ordinary character instead of a prefix mark.
  bool NoPartialCompare = false;
  // Not owned; null when the caller will not refold.
  std::vector<TFoldedConstant>* Folded = nullptr;
};

// A range test: the comparison codes must stay contiguous from opEqual to opLessOrEqual.
bool IsComparison(std::uint8_t Operator) { return Operator >= opEqual && Operator <= opLessOrEqual; }

// Also a range test, so a new aggregate code has to lie between opSum and opStdDev to be
// recognised.
bool IsAggregateCode(std::uint8_t Operator) { return Operator >= opSum && Operator <= opStdDev; }

// Calls Test on every link that Node's kind uses; true as soon as one answers.
template <typename TTest>
bool AnyOperand(const TExpToken& Node, TTest Test) {
  // Links are passed on even when null, so Test must accept null. Columns, constants and packed
  // value lists fall to the default and report no operands; a caller that cares about such a node
  // checks its Kind before coming here.
  switch (Node.Kind) {
    case ekUnary:
      return Test(Node.Left.get());
    case ekBinary:
    case ekStringCompare:
      return Test(Node.Left.get()) || Test(Node.Right.get());
    case ekPredicate:
    case ekFunction:
      for (const TExpTokenHolder& argument : Node.Arguments) {
        if (Test(argument.get())) return true;
      }
      return false;
    default:
      return false;
  }
}

// A copy of Node's own fields without its operands and arguments.
TExpTokenHolder BareCopy(const TExpToken& Node) {
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(Node);
  return copy;
}

// A boolean is stored as a 16-bit 0 or 1, hence the data size of 2.
TExpTokenHolder TrueConstant() {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = ekConstant;
  constant->Text = "TRUE";
  constant->DataType = dtBoolean;
  constant->SubType = 0;
  constant->SetDataSize(2);
  const std::uint16_t one = 1;
  std::memcpy(constant->Value(), &one, sizeof one);
  return constant;
}

// Makes Node (a comparison) always true for = and always false for <>.
void MakeConstantComparison(TExpToken& Node, std::uint8_t Operator) {
  Node.Kind = ekBinary;
  Node.Operator = Operator;
  Node.PrefixLength = 0;
  Node.Left = TrueConstant();
  Node.Right = TrueConstant();
  Node.Arguments.clear();
}

// Cuts a string constant to its first Length characters.
void CutText(TExpToken& Constant, std::size_t Length) {
  Constant.SetDataSize(static_cast<std::uint32_t>(Length + 1));
  Constant.Value()[Length] = 0;
}

// The text ends at the first zero byte, or at the buffer's capacity if there is none. The view
// points into the node's own value and must not be used after that value is rewritten.
std::string_view ConstantText(const TExpToken& Node) {
  const char* text = reinterpret_cast<const char*>(Node.Value());
  return std::string_view(text, strnlen(text, Node.ValueCapacity()));
}

bool IsStringConstant(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekConstant && Node->DataType == dtString;
}

// True for UPPER(Name) against UPPER('smith'), false against LOWER('smith') or a bare 'smith'.
// Only the first side has to be the function of a plain column; the other may have any argument.
bool SameCaseFunction(const TExpToken* Column, const TExpToken* Other) {
  return IsCaseFunctionOfColumn(Column) && IsCaseFunction(Other) &&
         Column->Operator == Other->Operator;
}

TExpTokenHolder Prepare(const TExpToken* Node, const TPrepareOptions& Options);

// Fold X for T: prepared when it holds a column, otherwise computed once.
TExpTokenHolder Fold(const TExpToken* X, const TExpToken* Target, const TPrepareOptions& Options) {
  if (X == nullptr) return nullptr;
  if (ContainsColumn(X)) return Prepare(X, Options);
  // Without a target the constant keeps the type X itself evaluates to.
  const TExpToken& target = Target != nullptr ? *Target : *X;
  TExpTokenHolder constant = EvaluateAsConstant(target, *X, Options.Owner, Options.ColumnReader, Options.Locale);
  // Source and Target are nodes of the source tree, Constant one of the new tree; RefoldConstants
  // reads the first two to rewrite the third.
  if (Options.Folded != nullptr) Options.Folded->push_back({constant.get(), X, &target});
  return constant;
}

void ShapeConstant(TExpToken& Constant, const TExpToken& Target, const TExpToken& Value, bool KeepChanged);

// A value list's items folded as Fold folds an item node of its own: each
// takes the type of Target, the tested value, as EvaluateAsConstant gives
// it to a constant, without the nodes it makes.  Its literals never change,
// so none is listed for refolding.
TExpTokenHolder FoldValueList(const TExpToken& List, const TExpToken& Target) {
  // Items are converted one by one, so the folded list can hold mixed types: for an integer value,
  // (1, 2.5) keeps 1 as an integer and 2.5 as a float, because LosesFraction refuses to cut it.
  const TValueListView items(List);
  TValueListBuilder folded;
  folded.Reserve(items.Count());
  TExpToken item;
  TExpToken constant;
  constant.Kind = ekConstant;
  for (std::uint32_t i = 0; i < items.Count(); ++i) {
    items.Load(i, item);
    ShapeConstant(constant, Target, item, false);
    folded.Add(constant);
  }
  // The list's own fields, without the items the folded ones replace.
  auto copy = std::make_unique<TExpToken>();
  copy->Query = List.Query;
  copy->Line = List.Line;
  copy->Column = List.Column;
  folded.StoreInto(*copy);
  return copy;
}

// Converts only the right side, to the left side's type. In "5 = Qty" the 5 therefore keeps its
// own type; ReverseComparison is the way to bring a constant to the right.
void PrepareComparison(const TExpToken& Node, TExpToken& Copy, const TPrepareOptions& Options) {
  Copy.CaseInsensitive = SameCaseFunction(Node.Left.get(), Node.Right.get());
  TExpTokenHolder left = Prepare(Node.Left.get(), Options);
  TExpTokenHolder right = Fold(Node.Right.get(), Node.Left.get(), Options);
  Copy.Left = std::move(left);
  Copy.Right = std::move(right);
  // Orderings stop here: in Name < 'Sm*' the star is compared as a character.
  if (Copy.Operator != opEqual && Copy.Operator != opNotEqual) return;
  if (!IsStringConstant(Copy.Right.get())) return;
  TExpToken& constant = *Copy.Right;
  const std::string_view text = ConstantText(constant);
  const bool prefix = IsPrefixPattern(text, '*', 0);
  // With neither a prefix pattern nor the case option there is nothing special to do, and the node
  // stays a plain binary comparison.
  if (!prefix && !Options.CaseInsensitive) return;
  Copy.Kind = ekStringCompare;
  // Replaces the flag derived from UPPER or LOWER above: for a string comparison node made here
  // the option alone decides.
  Copy.CaseInsensitive = Options.CaseInsensitive;
  Copy.PrefixLength = 0;
  // PrefixLength 0 means whole texts are compared, so under NoPartialCompare 'Sm*' matches only a
  // text that really ends in the star.
  if (!prefix || Options.NoPartialCompare) return;
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == '*') --length;
  // A pattern of stars alone, such as '*', matches whatever the left side holds. The left operand
  // is dropped with it, so a NULL there gives the same answer.
  if (length == 0) {
    MakeConstantComparison(Copy, Copy.Operator);
    return;
  }
  // 'Sm*' has length 2 once the star is gone: PrefixLength becomes 2 and the constant is cut to
  // "Sm" plus its closing zero.
  Copy.PrefixLength = static_cast<std::uint32_t>(length);
  CutText(constant, length);
}

// The literal prefix of a LIKE pattern made of literal characters and a
// trailing run of "%": escaped characters unescaped, up to the first
// unescaped "%".
std::string LikePrefix(std::string_view Pattern, char Escape) {
  std::string prefix;
  for (std::size_t i = 0; i < Pattern.size(); ++i) {
    const char ch = Pattern[i];
    // With "!" as escape, 'a!%b%' gives "a%b": the escaped "%" is taken as a character and the
    // last one ends the prefix. An escape that is the last character has nothing to escape and is
    // kept as a literal.
    if (Escape != 0 && ch == Escape && i + 1 < Pattern.size()) {
      prefix += Pattern[++i];
      continue;
    }
    if (ch == '%') break;
    prefix += ch;
  }
  return prefix;
}

// Rewrites LIKE as = and NOT LIKE as <> on a text prefix when the folded pattern allows it;
// otherwise the copy remains a predicate with prepared arguments. The case flag comes only from
// matching UPPER or LOWER calls on both sides.
void PrepareLike(const TExpToken& Node, TExpToken& Copy, const TPrepareOptions& Options) {
  const TExpToken* value = Node.GetArgument(0);
  const TExpToken* pattern = Node.GetArgument(1);
  Copy.CaseInsensitive = SameCaseFunction(value, pattern);
  Copy.SetArgument(0, Prepare(value, Options));
  Copy.SetArgument(1, Fold(pattern, value, Options));
  char escape = 0;
  if (const TExpToken* escapeNode = Node.GetArgument(2)) {
    TExpTokenHolder preparedEscape = Prepare(escapeNode, Options);
    if (preparedEscape) escape = static_cast<char>(preparedEscape->Value()[0]);
    Copy.SetArgument(2, std::move(preparedEscape));
  }
  TExpToken* preparedPattern = Copy.GetArgument(1);
  if (!IsStringConstant(preparedPattern)) return;
  const std::string_view text = ConstantText(*preparedPattern);
  // A "_" anywhere, even an escaped one, leaves the node a LIKE predicate, since a prefix
  // comparison has no single-character wildcard.
  if (text.find('_') != std::string_view::npos || !IsPrefixPattern(text, '%', escape)) return;

  const std::uint8_t comparison = Node.Operator == opLike ? opEqual : opNotEqual;
  // Taken as a separate string because the pattern's buffer, which text points into, is
  // overwritten below.
  const std::string prefix = LikePrefix(text, escape);
  Copy.Kind = ekStringCompare;
  Copy.Operator = comparison;
  // Only the holders move; the nodes stay where they are, so preparedPattern now points to the
  // node held by Copy.Right.
  Copy.Left = std::move(Copy.Arguments[0]);
  Copy.Right = std::move(Copy.Arguments[1]);
  // The escape argument goes too. It is no longer needed, as prefix already has its escapes
  // resolved.
  Copy.Arguments.clear();
  if (prefix.empty()) {
    MakeConstantComparison(Copy, comparison);
    return;
  }
  Copy.PrefixLength = static_cast<std::uint32_t>(prefix.size());
  CutText(*preparedPattern, prefix.size());
  // Cutting alone is not enough when characters were escaped: 'a!%b%' cut to 3 would leave "a!%",
  // so the unescaped "a%b" is written over it.
  std::memcpy(preparedPattern->Value(), prefix.data(), prefix.size());
}

void PrepareListOrRange(const TExpToken& Node, TExpToken& Copy, const TPrepareOptions& Options) {
  const TExpToken* value = Node.GetArgument(0);
  // The flag survives only if each item is the same case function as the tested value, as in
  // UPPER(Name) IN (UPPER('a'), UPPER('b')). One bare literal or a packed value list clears it,
  // and a predicate with a single argument never gets it.
  bool caseInsensitive = Node.Arguments.size() > 1 && IsCaseFunctionOfColumn(value);
  for (std::size_t i = 1; i < Node.Arguments.size() && caseInsensitive; ++i) {
    caseInsensitive = SameCaseFunction(value, Node.Arguments[i].get());
  }
  Copy.CaseInsensitive = caseInsensitive;
  Copy.SetArgument(0, Prepare(value, Options));
  for (std::size_t i = 1; i < Node.Arguments.size(); ++i) {
    const TExpToken* item = Node.Arguments[i].get();
    // Items are shaped to the type of the source's tested value. A packed list has to be caught
    // here, because Prepare would copy it without converting its items.
    Copy.SetArgument(i, item != nullptr && item->Kind == ekValueList ? FoldValueList(*item, *value)
                                                                     : Fold(item, value, Options));
  }
}

// Returns a new tree, or null for null and for a kind not listed. Column-free operands are folded
// by the parent, which knows the type they should take; a binary node is not folded by its own
// visit. So 1 + 2 on its own stays an addition of two constants, while in Qty = 1 + 2 the right
// side becomes 3.
TExpTokenHolder Prepare(const TExpToken* Node, const TPrepareOptions& Options) {
  if (Node == nullptr) return nullptr;
  switch (Node->Kind) {
    case ekUnary: {
      // Cannot loop back into Prepare: Fold looks for columns through the same operand, finds none
      // and evaluates the node.
      if (!ContainsColumn(Node->Left.get())) return Fold(Node, Node, Options);
      TExpTokenHolder copy = BareCopy(*Node);
      copy->Left = Prepare(Node->Left.get(), Options);
      return copy;
    }
    case ekBinary:
    case ekStringCompare: {
      TExpTokenHolder copy = BareCopy(*Node);
      if (IsComparison(Node->Operator)) {
        PrepareComparison(*Node, *copy, Options);
      } else {
        // Arithmetic, AND and OR fold each side to its own type, so Qty * (2 + 3) becomes Qty * 5.
        copy->Left = Fold(Node->Left.get(), Node->Left.get(), Options);
        copy->Right = Fold(Node->Right.get(), Node->Right.get(), Options);
      }
      return copy;
    }
    case ekPredicate: {
      TExpTokenHolder copy = BareCopy(*Node);
      switch (Node->Operator) {
        case opLike:
        case opNotLike:
          PrepareLike(*Node, *copy, Options);
          break;
        case opInSubSelect:
        case opNotInSubSelect:
          // These arguments are only prepared, not shaped to the type of the tested value.
          for (std::size_t i = 0; i < Node->Arguments.size(); ++i) {
            copy->SetArgument(i, Prepare(Node->Arguments[i].get(), Options));
          }
          break;
        default:
          PrepareListOrRange(*Node, *copy, Options);
          break;
      }
      return copy;
    }
    case ekColumn:
    case ekConstant:
    case ekValueList:
      return BareCopy(*Node);
    case ekFunction: {
      TExpTokenHolder copy = BareCopy(*Node);
      const bool caseLists = Node->Operator == opCase;
      for (std::size_t i = 0; i < Node->Arguments.size(); ++i) {
        const TExpToken* argument = Node->Arguments[i].get();
        // The WHEN and THEN lists of a CASE stay lists: a list holds no value
        // of its own to fold.
        TExpTokenHolder prepared = caseLists && argument != nullptr ? Prepare(argument, Options)
                                                                    : Fold(argument, argument, Options);
        copy->SetArgument(i, std::move(prepared));
      }
      // Keeps the argument count equal to the source's even when the last arguments are null, so
      // that positions and counts still agree.
      if (Node->Arguments.size() > copy->Arguments.size()) copy->Arguments.resize(Node->Arguments.size());
      return copy;
    }
    default:
      return nullptr;
  }
}

// Lists the conversions ShapeConstant may attempt; a pair without a rule leaves the constant in
// its own type. Booleans convert to no other type, and texts and times are never a target.
bool HasCoercionRule(TDataType Source, TDataType Target) {
  if (Source == dtBoolean) return Target == dtBoolean;
  switch (Target) {
    case dtBoolean: return IsIntegerFamily(Source);
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt: return IsNumericFamily(Source);
    case dtFloat: return IsIntegerFamily(Source) || Source == dtBcd;
    case dtBcd: return IsIntegerFamily(Source) || Source == dtFloat;
    case dtDate: return Source == dtTimeStamp;
    case dtTimeStamp: return Source == dtDate;
    default: return false;
  }
}

// A float or BCD value with a fraction compared with an integer type: cutting
// it to an integer would change what the comparison answers.
bool LosesFraction(const TExpToken& Value, TDataType Target) {
  if (!IsIntegerFamily(Target)) return false;
  if (Value.DataType == dtFloat) {
    double v = 0;
    std::memcpy(&v, Value.Value(), sizeof v);
    // 3.0 passes and becomes 3, but 3.5 stays a float, so that Qty = 3.5 is not answered as Qty =
    // 3. Infinities and NaN are not counted as a loss.
    return std::isfinite(v) && v != std::trunc(v);
  }
  if (Value.DataType == dtBcd) {
    TBcd bcd{};
    std::memcpy(&bcd, Value.Value(), sizeof bcd);
    // The currency count holds four decimals: 2.5 is 25,000, which leaves 5,000 after division by
    // 10,000 and so has a fraction.
    return BcdToCurrency(bcd) % kCurrencyScale != 0;
  }
  return false;
}

// The constant of Node for Target; with KeepChanged, a value the conversion
// would change stays in its own type.
// Gives Constant the value of the evaluated Value, converted to Target's
// type where a rule allows (KeepChanged: only where the conversion keeps the
// value).  Target may be Constant itself: its type is read first.
void ShapeConstant(TExpToken& Constant, const TExpToken& Target, const TExpToken& Value, bool KeepChanged) {
  const TDataType targetType = Target.DataType;
  const std::uint8_t targetSubType = Target.SubType;
  const auto targetScale = Target.Scale;
  const std::uint32_t targetSize = Target.Size;
  Constant.AssignValue(Value);
  // Texts are never converted, whatever the target; a target without a type asks for nothing.
  if (Constant.DataType == dtString || Constant.DataType == targetType || targetType == 0) return;
  // A NULL needs no coercion rule: it takes the target's type outright, with zeroed bytes.
  if (Constant.IsNull) {
    Constant.DataType = targetType;
    Constant.SubType = targetSubType;
    Constant.Scale = targetScale;
    Constant.SetDataSize(targetSize);
    std::memset(Constant.Value(), 0, std::min(Constant.Size, Constant.ValueCapacity()));
    return;
  }
  if (!HasCoercionRule(Constant.DataType, targetType) || LosesFraction(Constant, targetType)) return;
  // Must be large enough for any target HasCoercionRule accepts, since FixedValueSize bytes are
  // copied out of it below. A rule for a larger type needs a larger buffer.
  std::array<std::uint8_t, kBcdValueSize> converted{};
  bool clamped = false;
  CoerceConstantValue(Constant.DataType, Constant.Value(), targetType, targetScale, converted.data(), clamped);
  const std::uint32_t size = FixedValueSize(targetType);
  Constant.DataType = targetType;
  Constant.SubType = targetSubType;
  Constant.Scale = targetScale;
  Constant.SetDataSize(size);
  std::memcpy(Constant.Value(), converted.data(), size);
  // Kept on the constant so that later readers can tell a clamped value from an exact one.
  Constant.Clamped = clamped;
  if (KeepChanged) {
    // Converted back, the value must be the one computed.
    std::array<std::uint8_t, kBcdValueSize> back{};
    bool backClamped = false;
    const TDataType sourceType = Value.DataType;
    CoerceConstantValue(targetType, converted.data(), sourceType, Value.Scale, back.data(), backClamped);
    const std::uint32_t sourceSize = FixedValueSize(sourceType);
    // Example: the largeint 9007199254740993 becomes 9007199254740992 as a double; converted back,
    // its bytes differ from the original, so the constant returns to largeint. A source type
    // without a fixed size cannot be checked this way and is also left unconverted.
    if (clamped || backClamped || sourceSize == 0 || sourceSize > back.size() ||
        std::memcmp(back.data(), Value.Value(), sourceSize) != 0) {
      Constant.AssignValue(Value);
      Constant.Clamped = false;
    }
  }
}

TExpTokenHolder MakeConstant(const TExpToken& Target, const TExpToken& Node, TExpressionObject* Owner,
                             TColumnReader ColumnReader, std::uint32_t Locale, bool KeepChanged) {
  // Evaluation writes results into the nodes it visits, so it runs on a copy and Node stays as it
  // was.
  TExpTokenHolder work = CopyExpression(&Node);
  EvaluateExpression(work.get(), nullptr, Owner, ColumnReader, Locale);
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = ekConstant;
  constant->Query = Node.Query;
  ShapeConstant(*constant, Target, *work, KeepChanged);
  return constant;
}

}  // namespace

// Accepts a conversion that clamps the value and marks it with Clamped; EvaluateAsExactConstant
// instead falls back to the value's own type.
TExpTokenHolder EvaluateAsConstant(const TExpToken& Target, const TExpToken& Node,
                                   TExpressionObject* Owner, TColumnReader ColumnReader,
                                   std::uint32_t Locale) {
  return MakeConstant(Target, Node, Owner, ColumnReader, Locale, false);
}

TExpTokenHolder EvaluateAsExactConstant(const TExpToken& Target, const TExpToken& Node,
                                        TExpressionObject* Owner, TColumnReader ColumnReader,
                                        std::uint32_t Locale) {
  return MakeConstant(Target, Node, Owner, ColumnReader, Locale, true);
}

// Evaluates Work itself, without the copy MakeConstant makes, so Work has to be a tree whose node
// values may be overwritten. Constant is rewritten in place and pointers to it stay good.
void RebindExactConstant(TExpToken& Constant, const TExpToken& Target, TExpToken& Work,
                         TExpressionObject* Owner, TColumnReader ColumnReader, std::uint32_t Locale) {
  EvaluateExpression(&Work, nullptr, Owner, ColumnReader, Locale);
  ShapeConstant(Constant, Target, Work, true);
}

// The source is only read and the caller owns the result. Folded, when given, is appended to and
// not cleared.
TExpTokenHolder PrepareExpression(const TExpToken* Node, TExpressionObject* Owner,
                                  TColumnReader ColumnReader, std::uint32_t Locale,
                                  bool CaseInsensitive, bool NoPartialCompare,
                                  std::vector<TFoldedConstant>* Folded) {
  TPrepareOptions options;
  options.Folded = Folded;
  options.Owner = Owner;
  options.ColumnReader = ColumnReader;
  options.Locale = Locale;
  options.CaseInsensitive = CaseInsensitive;
  options.NoPartialCompare = NoPartialCompare;
  return Prepare(Node, options);
}

// Returns false when a string constant is involved: its text may have decided the node's kind and
// prefix length, so a new value calls for a new preparation. Entries ahead of that one have
// already been rewritten by then.
bool RefoldConstants(const std::vector<TFoldedConstant>& Folded, TExpressionObject* Owner,
                     TColumnReader ColumnReader, std::uint32_t Locale) {
  for (const TFoldedConstant& folded : Folded) {
    if (folded.Constant->DataType == dtString) return false;
    // A lone constant (a parameter) is its own value; one of the target's
    // type, or for a target of none, is copied as it is.
    if (folded.Source->Kind == ekConstant) {
      const TExpToken& value = *folded.Source;
      const TDataType targetType = folded.Target->DataType;
      // The same three cases in which ShapeConstant stops after copying the value.
      if (value.DataType == dtString || value.DataType == targetType || targetType == 0) {
        folded.Constant->AssignValue(value);
      } else {
        ShapeConstant(*folded.Constant, *folded.Target, value, false);
      }
    } else {
      TExpTokenHolder work = CopyExpression(folded.Source);
      EvaluateExpression(work.get(), nullptr, Owner, ColumnReader, Locale);
      ShapeConstant(*folded.Constant, *folded.Target, *work, false);
    }
    // Checked again because the source may now yield a text where it gave another type before.
    if (folded.Constant->DataType == dtString) return false;
  }
  return true;
}

// Changes the operator alone, which by itself alters the meaning; ReverseComparison pairs it with
// SwapOperands. = and <> read the same both ways and are left as they are.
void MirrorComparison(TExpToken& Node) {
  const auto mirror = [&Node](std::uint8_t To, const char* Written, const char* Mirrored) {
    Node.Operator = To;
    // The written operator follows, so that the text shows the comparison.
    if (Node.Text == Written) Node.Text = Mirrored;
  };
  switch (Node.Operator) {
    case opGreater: mirror(opLess, ">", "<"); break;
    case opLess: mirror(opGreater, "<", ">"); break;
    case opGreaterOrEqual: mirror(opLessOrEqual, ">=", "<="); break;
    case opLessOrEqual: mirror(opGreaterOrEqual, "<=", ">="); break;
    default: break;
  }
}

TExpToken& SwapOperands(TExpToken& Node) {
  std::swap(Node.Left, Node.Right);
  return Node;
}

// Keeps the meaning while changing sides: 5 < Qty becomes Qty > 5.
void ReverseComparison(TExpToken& Node) {
  MirrorComparison(Node);
  SwapOperands(Node);
}

// Swaps two subtrees between their parents, and does nothing if either has no parent. Both must
// hang on a Left or Right link, not in Arguments, and neither may contain the other, or the swap
// would make a node own itself.
void ExchangeNodes(TExpToken& A, TExpToken& B) {
  TExpToken* parentA = A.Parent;
  TExpToken* parentB = B.Parent;
  if (parentA == nullptr || parentB == nullptr) return;
  TExpTokenHolder& slotA = parentA->Left.get() == &A ? parentA->Left : parentA->Right;
  TExpTokenHolder& slotB = parentB->Left.get() == &B ? parentB->Left : parentB->Right;
  std::swap(slotA, slotB);
  // Swapping the holders does not touch the Parent links, so they are set by hand.
  A.Parent = parentB;
  B.Parent = parentA;
}

// Appends the terms from left to right: (a AND b) AND (c OR d) gives a, b and the whole OR. The
// pointers are borrowed from the tree, and Terms is not cleared first.
void AndTermsOf(TExpToken& Node, std::vector<TExpToken*>& Terms) {
  if (Node.Kind == ekBinary && Node.Operator == opAnd && Node.Left != nullptr && Node.Right != nullptr) {
    AndTermsOf(*Node.Left, Terms);
    AndTermsOf(*Node.Right, Terms);
    return;
  }
  Terms.push_back(&Node);
}

// Takes ownership of Condition. The old root becomes the left side, so AndTermsOf lists the added
// condition last.
void AddAndCondition(TExpTokenHolder& Root, TExpTokenHolder Condition) {
  if (Root == nullptr) {
    Root = std::move(Condition);
    return;
  }
  auto node = std::make_unique<TExpToken>();
  node->Kind = ekBinary;
  node->Operator = opAnd;
  node->Text = "AND";
  node->DataType = dtBoolean;
  node->SetDataSize(2);
  node->Left = std::move(Root);
  node->Right = std::move(Condition);
  Root = std::move(node);
}

bool ContainsColumn(const TExpToken* Node) {
  if (Node == nullptr) return false;
  if (Node->Kind == ekColumn) return true;
  return AnyOperand(*Node, ContainsColumn);
}

bool ContainsConstant(const TExpToken* Node) {
  if (Node == nullptr) return false;
  if (Node->Kind == ekConstant) return true;
  return AnyOperand(*Node, ContainsConstant);
}

// The search ends at the first unary node on a path: a minus answers false without its operand
// being examined. NOT LIKE and similar predicates carry their own operators and do not count.
bool ContainsNot(const TExpToken* Node) {
  if (Node == nullptr) return false;
  if (Node->Kind == ekUnary) return Node->Operator == opNot;
  return AnyOperand(*Node, ContainsNot);
}

// Does not look inside aggregates: SUM(a) answers false, SUM(a) + b answers true because of b.
bool ContainsUnaggregatedColumn(const TExpToken* Node) {
  if (Node == nullptr) return false;
  if (Node->Kind == ekColumn) return true;
  if (Node->Kind == ekFunction && IsAggregateCode(Node->Operator)) return false;
  return AnyOperand(*Node, ContainsUnaggregatedColumn);
}

bool ContainsAggregate(const TExpToken* Node) {
  // A string comparison node answers false at once, without its operands being searched.
  if (Node == nullptr || Node->Kind == ekStringCompare) return false;
  if (Node->Kind == ekFunction && IsAggregateCode(Node->Operator)) return true;
  return AnyOperand(*Node, ContainsAggregate);
}

bool ContainsTextSearch(const TExpToken* Node) {
  if (Node == nullptr) return false;
  if (IsTextSearch(Node)) return true;
  return AnyOperand(*Node, ContainsTextSearch);
}

bool IsCaseFunction(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekFunction &&
         (Node->Operator == opUpper || Node->Operator == opLower);
}

// Requires the column itself as the only argument; UPPER(a + b) does not qualify.
bool IsCaseFunctionOfColumn(const TExpToken* Node) {
  return IsCaseFunction(Node) && Node->Arguments.size() == 1 && Node->Arguments[0] != nullptr &&
         Node->Arguments[0]->Kind == ekColumn;
}

bool IsTextSearch(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekFunction && Node->Operator == opTextSearch;
}

}  // namespace orvane
