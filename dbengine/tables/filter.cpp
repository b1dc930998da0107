// The filter object (contract in filter.h).
#include "dbengine/tables/filter.h"

#include <unordered_map>
#include <utility>

#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {
namespace {

// Every node of the tree, parents before children, through the links each
// kind uses.
template <typename F>
void ForEachNode(TExpToken* Node, F&& Visit) {
  if (Node == nullptr) return;
  Visit(*Node);
  ForEachNode(Node->Left.get(), Visit);
  ForEachNode(Node->Right.get(), Visit);
  for (const TExpTokenHolder& argument : Node->Arguments) ForEachNode(argument.get(), Visit);
}

}  // namespace

TFilter::TFilter(TFilteredCursor& Cursor, TExpToken* Expression, TExpTokenHolder Owned,
                 bool Chained)
    : Cursor_(&Cursor), Expression_(Expression), Owned_(std::move(Owned)), Chained_(Chained) {}

TFilter::TFilter(TFilteredCursor& Cursor, TRecordFilterCallback Callback, std::uintptr_t UserData,
                 bool Chained)
    : Cursor_(&Cursor),
      IsCallback_(true),
      Chained_(Chained),
      Callback_(std::move(Callback)),
      CallbackData_(UserData) {}

TFilter::~TFilter() = default;

bool TFilter::Accepts(const std::uint8_t* Buffer, std::int32_t RecNo) {
  if (IsCallback_) return Callback_(CallbackData_, Cursor_->GetRecordSize(), Buffer, RecNo);
  EvaluateExpression(Expression_, Buffer, Cursor_, &TTableCursor::ReadColumnForExpression,
                     Cursor_->GetLocaleID());
  return !Expression_->IsNull && StoredValueIsTrue(*Expression_);
}

namespace {

bool IsRebound(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekConstant && Node->SourceExpression != nullptr;
}

bool IsComparisonNode(const TExpToken& Node) {
  return (Node.Kind == ekBinary || Node.Kind == ekStringCompare) && Node.Operator >= opEqual &&
         Node.Operator <= opLessOrEqual;
}

// Each outside constant takes the type of what it is compared with: the
// other operand of a comparison, the tested value of a predicate.
// Work holds, per rebound constant, the copy of its outer expression that is
// evaluated for each new value, made the first time.  An outer expression
// that reads no column holds a value its owner sets from outside (the row of
// a sub-query): it is copied afresh each time, as the copy keeps the value.
void RebindNode(TExpToken* Node, const TExpToken* ComparedWith, TExpressionObject* Owner,
                TColumnReader Reader, std::uint32_t Locale,
                std::unordered_map<const TExpToken*, TExpTokenHolder>& Work) {
  if (Node == nullptr) return;
  if (IsRebound(Node)) {
    const TExpToken& target = ComparedWith != nullptr && ComparedWith->DataType != 0 ? *ComparedWith : *Node;
    const TExpToken* source = Node->SourceExpression;
    auto found = Work.find(Node);
    if (found == Work.end()) {
      found = Work.emplace(Node, ContainsColumn(source) ? CopyExpression(source) : nullptr).first;
    }
    if (found->second != nullptr) {
      RebindExactConstant(*Node, target, *found->second, Owner, Reader, Locale);
    } else {
      TExpTokenHolder fresh = CopyExpression(source);
      RebindExactConstant(*Node, target, *fresh, Owner, Reader, Locale);
    }
    return;
  }
  if (IsComparisonNode(*Node)) {
    RebindNode(Node->Left.get(), Node->Right.get(), Owner, Reader, Locale, Work);
    RebindNode(Node->Right.get(), Node->Left.get(), Owner, Reader, Locale, Work);
  } else {
    RebindNode(Node->Left.get(), nullptr, Owner, Reader, Locale, Work);
    RebindNode(Node->Right.get(), nullptr, Owner, Reader, Locale, Work);
  }
  const TExpToken* tested = Node->Kind == ekPredicate ? Node->GetArgument(0) : nullptr;
  for (std::size_t i = 0; i < Node->Arguments.size(); ++i) {
    RebindNode(Node->Arguments[i].get(), i == 0 ? nullptr : tested, Owner, Reader, Locale, Work);
  }
}

}  // namespace

void TFilter::RebindConstants(TExpressionObject* ValueOwner, TColumnReader ValueReader,
                              std::uint32_t Locale) {
  RebindNode(Expression_, nullptr, ValueOwner, ValueReader, Locale, RebindWork_);
}

}  // namespace orvane
