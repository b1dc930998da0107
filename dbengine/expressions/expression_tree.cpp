/*
 * Copies, compares, prints and searches expression trees, and decodes numeric values from raw
 * buffers. The walks follow the links downwards by recursion and take a null link as an end, so a
 * missing operand needs no test by the caller. Printing runs through AppendText, which picks a
 * layout by node kind and is called again by the predicate and function printers for their
 * arguments. The searches hand back pointers into the caller's tree, which go on belonging to that
 * tree.
 */
#include "dbengine/expressions/expression_tree.h"

#include <cstring>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/sql_names.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/expressions/name_compare.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {

TExpTokenHolder CopyExpression(const TExpToken* Node) {
  if (Node == nullptr) return nullptr;
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(*Node);
  copy->Left = CopyExpression(Node->Left.get());
  copy->Right = CopyExpression(Node->Right.get());
  // The argument list keeps its length and its empty slots, because other code finds arguments by
  // position, as SetResultSize does with the length in slot 1 and the scale in slot 2.
  copy->Arguments.resize(Node->Arguments.size());
  for (std::size_t i = 0; i < Node->Arguments.size(); ++i) {
    copy->Arguments[i] = CopyExpression(Node->Arguments[i].get());
  }
  return copy;
}

bool SameExpression(const TExpToken* A, const TExpToken* B) {
  if (A == nullptr || B == nullptr) return A == B;
  if (!SameExpression(A->Left.get(), B->Left.get())) return false;
  if (!SameExpression(A->Right.get(), B->Right.get())) return false;
  if (A->Arguments.size() != B->Arguments.size()) return false;
  for (std::size_t i = 0; i < A->Arguments.size(); ++i) {
    if (!SameExpression(A->Arguments[i].get(), B->Arguments[i].get())) return false;
  }
  return SameNode(*A, *B);
}

// Text is left out of the comparison, so nodes spelled differently still match when their
// operators, names, types and values do.
bool SameNode(const TExpToken& A, const TExpToken& B) {
  if (A.Kind != B.Kind || A.Operator != B.Operator) return false;
  if (AnsiCompareTextShort(A.Name, B.Name) != 0) return false;
  if (AnsiCompareTextShort(A.TableName, B.TableName) != 0) return false;
  if (A.PrefixLength != B.PrefixLength || A.CaseInsensitive != B.CaseInsensitive) return false;
  if (A.DataType != B.DataType || A.SubType != B.SubType || A.Size != B.Size ||
      A.Scale != B.Scale) {
    return false;
  }
  if (A.Kind == ekValueList) return SameValueLists(A, B);
  if (A.Kind == ekConstant) {
    if (A.IsNull != B.IsNull) return false;
    // Size beyond a buffer compares only what both buffers hold.
    if (A.Size > A.ValueCapacity() || A.Size > B.ValueCapacity()) return false;
    // The sizes are equal by now, and a size above either buffer's capacity has already returned
    // false, so the read stays inside both buffers. Two NULL constants come through here as well
    // and must hold the same bytes.
    if (std::memcmp(A.Value(), B.Value(), A.Size) != 0) return false;
  }
  return true;
}

namespace {

const char* TrimWord(std::uint8_t Code) {
  switch (Code) {
    case opTrimLeading: return "LEADING";
    case opTrimTrailing: return "TRAILING";
    default: return "BOTH";
  }
}

// Indexed by the operator minus opExtractYear, so the entries must stay in the order of the
// extract codes: opExtractYear gives index 0 and "YEAR".
const char* const kExtractParts[] = {"YEAR",      "MONTH",  "WEEK",   "DAY",    "DAYOFWEEK",
                                     "DAYOFYEAR", "HOUR",   "MINUTE", "SECOND", "MSECOND"};

void AppendText(const TExpToken* Node, std::string& S);

void AppendPredicate(const TExpToken& Node, std::string& S) {
  AppendText(Node.GetArgument(0), S);
  S += ' ';
  S += Node.Text;
  const std::size_t count = Node.Arguments.size();
  switch (Node.Operator) {
    case opInList:
    case opNotInList:
      S += " (";
      for (std::size_t i = 1; i < count; ++i) {
        // Argument 0 is the tested value, so the first item is argument 1 and separators start at
        // argument 2. Items 1 and 2 print as "(1 , 2)", the same spacing a value list gives itself
        // in AppendText.
        if (i > 1) S += " , ";
        AppendText(Node.Arguments[i].get(), S);
      }
      S += ')';
      break;
    case opBetween:
    case opNotBetween:
      S += ' ';
      AppendText(Node.GetArgument(1), S);
      S += " AND ";
      AppendText(Node.GetArgument(2), S);
      break;
    default:  // LIKE, NOT LIKE and the sub-select forms of IN and NOT IN
      for (std::size_t i = 1; i < count; ++i) {
        S += ' ';
        AppendText(Node.Arguments[i].get(), S);
      }
      break;
  }
}

void AppendFunction(const TExpToken& Node, std::string& S) {
  S += Node.Text;
  S += '(';
  // The range test needs the code of opTrimTrailing to lie between those of opTrimLeading and
  // opTrimBoth; TrimWord then turns the code into the word before the first argument.
  if (Node.Operator >= opTrimLeading && Node.Operator <= opTrimBoth) {
    S += TrimWord(Node.Operator);
    S += ' ';
    AppendText(Node.GetArgument(0), S);
    S += ',';
    AppendText(Node.GetArgument(1), S);
  } else if (Node.Operator == opCast) {
    AppendText(Node.GetArgument(0), S);
    S += ',';
    S += SqlTypeText(Node.DataType, Node.SubType, static_cast<std::uint16_t>(Node.Size),
                     Node.Scale);
  } else if (Node.Operator >= opExtractYear && Node.Operator <= opExtractMSecond) {
    S += kExtractParts[Node.Operator - opExtractYear];
    S += ',';
    AppendText(Node.GetArgument(0), S);
  } else {
    for (std::size_t i = 0; i < Node.Arguments.size(); ++i) {
      if (i > 0) S += ',';
      AppendText(Node.Arguments[i].get(), S);
    }
  }
  S += ')';
}

void AppendText(const TExpToken* Node, std::string& S) {
  if (Node == nullptr) return;
  switch (Node->Kind) {
    case ekUnary:
      if (Node->Operator == opNot) {
        S += Node->Text;
        S += ' ';
        AppendText(Node->Left.get(), S);
      } else {
        S += Node->Text;  // the sign already followed by its operand as written
      }
      break;
    case ekBinary:
    case ekStringCompare:
      AppendText(Node->Left.get(), S);
      S += ' ';
      S += Node->Text;
      S += ' ';
      AppendText(Node->Right.get(), S);
      break;
    case ekPredicate:
      AppendPredicate(*Node, S);
      break;
    case ekFunction:
      AppendFunction(*Node, S);
      break;
    case ekValueList: {
      const TValueListView items(*Node);
      for (std::uint32_t i = 0; i < items.Count(); ++i) {
        if (i > 0) S += " , ";
        S += items.Text(i);
      }
      break;
    }
    default:
      S += Node->Text;
      break;
  }
}

bool IsLaterPlaced(const TExpToken* A, const TExpToken* B) {
  if (A->Line != B->Line) return A->Line > B->Line;
  return A->Column > B->Column;
}

}  // namespace

// S is emptied before the walk, so it must not be a string held by the tree itself.
void ExpressionToText(const TExpToken* Node, std::string& S) {
  S.clear();
  AppendText(Node, S);
}

std::string ExpressionToText(const TExpToken* Node) {
  std::string text;
  AppendText(Node, text);
  return text;
}

TExpToken* FindFirstColumn(TExpToken* Node) {
  if (Node == nullptr) return nullptr;
  switch (Node->Kind) {
    case ekColumn:
      return Node;
    case ekUnary:
      return FindFirstColumn(Node->Left.get());
    case ekBinary:
    case ekStringCompare:
      // Left is searched to its full depth before Right is looked at, so a deeply nested column on
      // the left wins over a direct one on the right.
      if (TExpToken* found = FindFirstColumn(Node->Left.get())) return found;
      return FindFirstColumn(Node->Right.get());
    case ekPredicate:
    case ekFunction:
      for (const TExpTokenHolder& argument : Node->Arguments) {
        if (TExpToken* found = FindFirstColumn(argument.get())) return found;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// A non-null node always gets a non-null answer, which RaiseError in the verifier relies on when
// it reads the position.
TExpToken* LastPlacedOperand(TExpToken* Node) {
  if (Node == nullptr) return nullptr;
  switch (Node->Kind) {
    case ekUnary:
      return Node->Left != nullptr ? LastPlacedOperand(Node->Left.get()) : Node;
    case ekBinary:
    case ekStringCompare: {
      TExpToken* left = LastPlacedOperand(Node->Left.get());
      TExpToken* right = LastPlacedOperand(Node->Right.get());
      if (left == nullptr) return right != nullptr ? right : Node;
      if (right == nullptr) return left;
      return IsLaterPlaced(left, right) ? left : right;
    }
    default:
      return Node;
  }
}

std::uint8_t AggregateCode(std::string_view Name) {
  struct TAggregate {
    const char* Name;
    std::uint8_t Code;
  };
  static constexpr TAggregate kAggregates[] = {
      {"SUM", opSum}, {"RUNSUM", opRunSum}, {"AVG", opAvg},    {"STDDEV", opStdDev},
      {"MIN", opMin}, {"MAX", opMax},       {"COUNT", opCount}};
  // 0 is the answer for a name that is not in the table, so no aggregate may have the code 0.
  for (const TAggregate& aggregate : kAggregates) {
    if (SameNameIgnoringCase(Name, aggregate.Name)) return aggregate.Code;
  }
  return 0;
}

long double NumericValueToFloat(std::uint8_t DataType, const void* Buffer) {
  switch (DataType) {
    case dtSmallInt: return LoadUnaligned<std::int16_t>(Buffer);
    case dtInteger: return LoadUnaligned<std::int32_t>(Buffer);
    case dtFloat: return LoadUnaligned<double>(Buffer);
    case dtBcd:
      // The cast precedes the division, which is therefore done in floating point and keeps the
      // fraction.
      return static_cast<long double>(BcdToCurrency(LoadUnaligned<TBcd>(Buffer))) / kCurrencyScale;
    case dtWord: return LoadUnaligned<std::uint16_t>(Buffer);
    case dtLargeInt: return static_cast<long double>(LoadUnaligned<std::int64_t>(Buffer));
    default: return 0;
  }
}

std::int32_t NumericValueToInt(std::uint8_t DataType, const void* Buffer) {
  switch (DataType) {
    case dtSmallInt: return LoadUnaligned<std::int16_t>(Buffer);
    case dtInteger: return LoadUnaligned<std::int32_t>(Buffer);
    case dtWord: return LoadUnaligned<std::uint16_t>(Buffer);
    case dtLargeInt:
      // A value of 4294967297 (0x100000001) comes out as 1 and 4294967295 as -1, so a caller that
      // needs the full range has to read the eight bytes itself, as ConstantInteger does.
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(LoadUnaligned<std::int64_t>(Buffer) & 0xFFFFFFFF));
    default: return 0;
  }
}

}  // namespace orvane
