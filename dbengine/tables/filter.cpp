// The filter object (contract in filter.h).
#include "dbengine/tables/filter.h"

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

void TFilter::RebindConstants(TExpressionObject* ValueOwner, TColumnReader ValueReader,
                              std::uint32_t Locale) {
  ForEachNode(Expression_, [&](TExpToken& Node) {
    if (Node.Kind != ekConstant || Node.SourceExpression == nullptr) return;
    TExpTokenHolder value(
        EvaluateAsConstant(Node, *Node.SourceExpression, ValueOwner, ValueReader, Locale));
    Node.AssignValue(*value);
  });
}

}  // namespace orvane
