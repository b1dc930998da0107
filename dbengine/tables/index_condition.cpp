// Which filter nodes an index answers (contract in index_condition.h).
#include "dbengine/tables/index_condition.h"

#include <cstring>
#include <memory>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {
namespace {

bool IsComparison(std::uint8_t Operator) {
  return Operator >= opEqual && Operator <= opLessOrEqual;
}

// The column a tested value stands for: a bound column, or with the node's
// case flag UPPER or LOWER of one (CaseFunction receives which).
const TExpToken* TestedColumn(const TExpToken* Tested, bool CaseFlag, std::uint8_t& CaseFunction) {
  CaseFunction = 0;
  if (Tested == nullptr) return nullptr;
  if (Tested->Kind == ekColumn) return Tested->FieldNo != 0 ? Tested : nullptr;
  if (!CaseFlag || !IsCaseFunctionOfColumn(Tested)) return nullptr;
  const TExpToken* column = Tested->GetArgument(0);
  if (column->FieldNo == 0 || column->DataType != dtString) return nullptr;
  CaseFunction = Tested->Operator;
  return column;
}

// Field types whose keys order and equal exactly as the evaluator compares.
bool KeyedLikeEvaluated(const TExpToken& Column) {
  switch (Column.DataType) {
    case dtString:
      return Column.SubType != stWideString && Column.Size > 0;
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtTime:
    case dtTimeStamp:
    case dtWord:
    case dtLargeInt:
      return true;
    default:
      return false;
  }
}

// A constant the column's keys can be compared with: NULL, or a value of the
// column's own type.
bool FitsColumn(const TExpToken* Value, const TExpToken& Column) {
  return Value != nullptr && Value->Kind == ekConstant &&
         (Value->IsNull || Value->DataType == Column.DataType);
}

// The items of a value list as FitsColumn takes constants, in a list short
// enough to be sought item by item.
bool ListFitsColumn(const TExpToken& List, const TExpToken& Column) {
  const TValueListView items(List);
  if (items.Count() > kMaxIndexedListItems) return false;
  for (std::uint32_t i = 0; i < items.Count(); ++i) {
    const TValueView value = items.Value(i);
    if (!value.IsNull && value.DataType != Column.DataType) return false;
  }
  return true;
}

bool Start(const TExpToken* Column, std::uint8_t CaseFunction, TIndexCondition& Condition) {
  if (Column == nullptr || !KeyedLikeEvaluated(*Column)) return false;
  Condition.Column = Column;
  Condition.CaseInsensitiveIndex = CaseFunction != 0;
  Condition.Conditions.clear();
  Condition.ListItems.clear();
  return true;
}

bool AnalyseComparison(const TExpToken& Node, TIndexCondition& Condition) {
  std::uint8_t caseFunction = 0;
  const TExpToken* column = TestedColumn(Node.Left.get(), Node.CaseInsensitive, caseFunction);
  if (!Start(column, caseFunction, Condition) || !FitsColumn(Node.Right.get(), *column)) return false;
  const bool ordering = Node.Operator != opEqual && Node.Operator != opNotEqual;
  // Upper-cased keys tell LOWER's equal texts apart as they are, but not
  // its order.
  if (caseFunction == opLower && ordering) return false;
  // UPPER of a column is what the keys of a case-insensitive index hold:
  // the constant is compared as it is.  LOWER's constant is upper-cased.
  Condition.Shape = TIndexCondition::TShape::Single;
  Condition.Conditions.push_back(
      {Node.Operator, Node.Right.get(), 0, caseFunction == opLower});
  return true;
}

bool AnalyseStringComparison(const TExpToken& Node, TIndexCondition& Condition) {
  if (Node.Operator != opEqual && Node.Operator != opNotEqual) return false;
  std::uint8_t caseFunction = 0;
  const TExpToken* column = TestedColumn(Node.Left.get(), Node.CaseInsensitive, caseFunction);
  if (!Start(column, caseFunction, Condition) || !FitsColumn(Node.Right.get(), *column)) return false;
  Condition.Shape = TIndexCondition::TShape::Single;
  if (column->DataType != dtString) {
    // Compared as values, like a plain comparison.
    Condition.Conditions.push_back({Node.Operator, Node.Right.get(), 0, false});
    return true;
  }
  // A prefix longer than the field's text can never match; the keys hold no
  // more than the field.
  if (Node.PrefixLength > column->Size) return false;
  Condition.CaseInsensitiveIndex = Node.CaseInsensitive;
  Condition.Conditions.push_back(
      {Node.Operator, Node.Right.get(), Node.PrefixLength, Node.CaseInsensitive});
  return true;
}

bool AnalysePredicate(const TExpToken& Node, TIndexCondition& Condition) {
  const bool list = Node.Operator == opInList || Node.Operator == opNotInList;
  const bool between = Node.Operator == opBetween || Node.Operator == opNotBetween;
  if (!list && !between) return false;
  if (Node.Arguments.size() < 2) return false;
  std::uint8_t caseFunction = 0;
  const TExpToken* column = TestedColumn(Node.GetArgument(0), Node.CaseInsensitive, caseFunction);
  if (!Start(column, caseFunction, Condition)) return false;
  for (std::size_t i = 1; i < Node.Arguments.size(); ++i) {
    const TExpToken* item = Node.GetArgument(i);
    if (list && item != nullptr && item->Kind == ekValueList) {
      if (!ListFitsColumn(*item, *column)) return false;
    } else if (!FitsColumn(item, *column)) {
      return false;
    }
  }
  if (list) {
    Condition.Shape = Node.Operator == opInList ? TIndexCondition::TShape::AnyOf
                                                : TIndexCondition::TShape::NoneOf;
    for (std::size_t i = 1; i < Node.Arguments.size(); ++i) {
      const TExpToken* item = Node.GetArgument(i);
      if (item->Kind != ekValueList) {
        Condition.Conditions.push_back({opEqual, item, 0, caseFunction == opLower});
        continue;
      }
      const TValueListView items(*item);
      for (std::uint32_t j = 0; j < items.Count(); ++j) {
        auto constant = std::make_shared<TExpToken>();
        items.Load(j, *constant);
        Condition.Conditions.push_back({opEqual, constant.get(), 0, caseFunction == opLower});
        Condition.ListItems.push_back(std::move(constant));
      }
    }
    return true;
  }
  if (Node.Arguments.size() != 3 || caseFunction == opLower) return false;
  Condition.Shape = Node.Operator == opBetween ? TIndexCondition::TShape::Between
                                               : TIndexCondition::TShape::NotBetween;
  Condition.Conditions.push_back({opGreaterOrEqual, Node.GetArgument(1), 0, false});
  Condition.Conditions.push_back({opLessOrEqual, Node.GetArgument(2), 0, false});
  return true;
}

}  // namespace

bool AnalyseIndexCondition(const TExpToken& Node, TIndexCondition& Condition) {
  switch (Node.Kind) {
    case ekBinary:
      return IsComparison(Node.Operator) && AnalyseComparison(Node, Condition);
    case ekStringCompare:
      return AnalyseStringComparison(Node, Condition);
    case ekPredicate:
      return AnalysePredicate(Node, Condition);
    default:
      return false;
  }
}

bool AnalyseTextSearchCondition(const TExpToken& Node, TTextSearchCondition& Condition) {
  if (Node.Kind != ekBinary || (Node.Operator != opEqual && Node.Operator != opNotEqual)) {
    return false;
  }
  const TExpToken* search = Node.Left.get();
  const TExpToken* truth = Node.Right.get();
  if (!IsTextSearch(search) || truth == nullptr || truth->Kind != ekConstant || truth->IsNull ||
      truth->DataType != dtBoolean) {
    return false;
  }
  const TExpToken* words = search->GetArgument(0);
  const TExpToken* column = search->GetArgument(1);
  if (words == nullptr || words->Kind != ekConstant || words->IsNull ||
      (words->DataType != dtString && words->DataType != dtBlob) || column == nullptr ||
      column->Kind != ekColumn || column->FieldNo == 0) {
    return false;
  }
  const auto* text = reinterpret_cast<const char*>(words->Value());
  Condition.Column = column;
  Condition.Words.assign(text, text == nullptr ? 0 : ::strnlen(text, words->ValueCapacity()));
  // = FALSE and <> TRUE take the records without the words.
  Condition.Inverse = (Node.Operator == opEqual) != StoredValueIsTrue(*truth);
  return true;
}

}  // namespace orvane
