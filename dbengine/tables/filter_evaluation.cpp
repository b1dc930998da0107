// Evaluation of a graded filter expression into a record bitmap (contract in
// filtered_cursor.h).
//
// Every node narrows the candidates it is given to the ones it accepts:
// conditions an index answers AND their key runs into the candidates, AND
// passes the survivors of one side to the other, OR adds to the left side's
// records what the right side accepts of the rest, NOT takes out what its
// operand accepts, and every part no index answers is scanned over the
// records still in question.  Candidates of a full evaluation begin as every
// slot, deleted ones included; the deleted slots are taken out at the end
// when no scan or key run did it on the way.
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_condition.h"
#include "dbengine/tables/index_keeper.h"

namespace orvane {
void TFilteredCursor::EvaluateFilter(TFilter& Filter, TRecordsBitmap& Bits, bool Restricted) {
  if (Bits.RecordCount() == 0) return;
  TIndexKeeper keep(*this);
  TExpToken* root = Filter.Expression();
  if (!Restricted && root != nullptr && IsIndexCondition(*root)) {
    // One condition over every slot: its key runs are the records.
    IndexConditionBitmap(*root, Bits, true);
    return;
  }
  if (!Restricted) Bits.SetAll();
  if (Filter.IsCallback()) {
    ScanFilter(Bits, {}, &Filter);
    return;
  }
  bool mayHoldDeleted = !Restricted;
  EvaluateNode(*root, Bits, mayHoldDeleted);
  if (mayHoldDeleted) AndLiveRecords(Bits);
}

namespace {

bool IsJunction(const TExpToken& Node, std::uint8_t Operator) {
  return Node.Kind == ekBinary && Node.Operator == Operator && Node.Left != nullptr &&
         Node.Right != nullptr;
}

// Scanned as a whole: no index answers it, or it is an OR that indexes do
// not answer on both sides.
bool IsScanned(const TExpToken& Node) {
  return Node.OptimizeLevel == 0 || (IsJunction(Node, opOr) && Node.OptimizeLevel < 2);
}

// The terms of an AND chain in order; an AND that is scanned as a whole is
// one term.
void CollectAndTerms(TExpToken& Node, std::vector<TExpToken*>& Terms) {
  if (IsJunction(Node, opAnd) && !IsScanned(Node)) {
    CollectAndTerms(*Node.Left, Terms);
    CollectAndTerms(*Node.Right, Terms);
    return;
  }
  Terms.push_back(&Node);
}

}  // namespace

void TFilteredCursor::EvaluateNode(TExpToken& Node, TRecordsBitmap& Bits, bool& MayHoldDeleted) {
  if (!ContainsColumn(&Node)) {
    // One answer for every record.
    EvaluateExpression(&Node, nullptr, this, &TTableCursor::ReadColumnForExpression,
                       GetLocaleID());
    if (Node.IsNull || !StoredValueIsTrue(Node)) {
      Bits.ClearAll();
      MayHoldDeleted = false;
    }
    return;
  }
  const bool junction = Node.Kind == ekBinary && (Node.Operator == opAnd || Node.Operator == opOr);
  if (IsScanned(Node)) {
    TExpToken* scanned[] = {&Node};
    ScanFilter(Bits, scanned, nullptr);
    MayHoldDeleted = false;
    return;
  }
  if (Node.Kind == ekUnary && Node.Left != nullptr) {
    if (Node.Operator != opNot) {
      EvaluateNode(*Node.Left, Bits, MayHoldDeleted);
      return;
    }
    TRecordsBitmap accepted;
    accepted.Assign(Bits);
    bool operandMayHoldDeleted = MayHoldDeleted;
    EvaluateNode(*Node.Left, accepted, operandMayHoldDeleted);
    accepted.Invert();
    Bits.AndBitmap(accepted);
    return;
  }
  if (junction && Node.Left != nullptr && Node.Right != nullptr) {
    if (Node.Operator == opAnd) {
      // The terms indexes answer go first, in the chain's order; then one
      // scan tests every other term on the records they left.
      std::vector<TExpToken*> terms;
      CollectAndTerms(Node, terms);
      std::vector<TExpToken*> scannedTerms;
      for (TExpToken* term : terms) {
        if (IsScanned(*term)) {
          scannedTerms.push_back(term);
        } else {
          EvaluateNode(*term, Bits, MayHoldDeleted);
        }
      }
      if (!scannedTerms.empty()) {
        ScanFilter(Bits, scannedTerms, nullptr);
        MayHoldDeleted = false;
      }
      return;
    }
    TRecordsBitmap left;
    left.Assign(Bits);
    bool leftMayHoldDeleted = MayHoldDeleted;
    EvaluateNode(*Node.Left, left, leftMayHoldDeleted);
    TRecordsBitmap rest;
    rest.Assign(left);
    rest.Invert();
    rest.AndBitmap(Bits);
    bool restMayHoldDeleted = MayHoldDeleted;
    EvaluateNode(*Node.Right, rest, restMayHoldDeleted);
    Bits.Assign(left);
    Bits.OrBitmap(rest);
    MayHoldDeleted = leftMayHoldDeleted || restMayHoldDeleted;
    return;
  }
  IndexConditionBitmap(Node, Bits, false);
  MayHoldDeleted = false;
}

bool TFilteredCursor::IsIndexCondition(const TExpToken& Node) const {
  return Node.OptimizeLevel > 0 && ContainsColumn(&Node) &&
         (Node.Kind == ekStringCompare || Node.Kind == ekPredicate ||
          (Node.Kind == ekBinary && Node.Operator >= opEqual && Node.Operator <= opLessOrEqual));
}

void TFilteredCursor::IndexConditionBitmap(TExpToken& Node, TRecordsBitmap& Bits, bool Replace) {
  TTextSearchCondition text;
  if (AnalyseTextSearchCondition(Node, text) && TextIndexAnswers(text)) {
    TextSearchConditionBitmap(text, Bits, Replace);
    return;
  }
  TIndexCondition condition;
  if (!AnalyseIndexCondition(Node, condition) || !SelectIndexFor(condition)) {
    if (Replace) Bits.SetAll();
    TExpToken* scanned[] = {&Node};
    ScanFilter(Bits, scanned, nullptr);
    return;
  }
  // Replace: the runs' records are the answer, written into Bits itself.
  TRecordsBitmap& found = Replace ? Bits : WorkBits_;
  const std::int32_t slots = Bits.RecordCount();
  for (int attempt = 0; attempt < kKeyRunRetries; ++attempt) {
    found.SetSize(0);
    found.SetSize(slots);
    if (RunsToBitmap(IndexConditionRuns(condition), found)) {
      if (!Replace) Bits.AndBitmap(found);
      return;
    }
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

}  // namespace orvane
