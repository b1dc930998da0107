// Grading of filter expressions, the index choice and the reordering of AND
// chains (contract in filtered_cursor.h).
//
// The cost model counts bytes read: an index answer reads the key bytes of
// its matching entries plus 40% (30% for a compressed index) of page
// overhead; scanning reads whole records of every slot.  With estimates an
// AND demotes its dearer side when reading the cheaper side's records costs
// less than the dearer side's index work, and the reordering brings the best
// condition of a chain to the left, where evaluation starts.
#include <algorithm>
#include <functional>

#include "dbengine/core/data_file.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_condition.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

// An AND keeps some index help as long as either side has any: levels 2 and 0 give 1, since the
// indexed side narrows the records before the other side is scanned.
std::uint8_t AndLevel(std::uint8_t A, std::uint8_t B) {
  if (A == 2 && B == 2) return 2;
  if (A == 0 && B == 0) return 0;
  return 1;
}

// One side without an index spoils the whole OR, so 2 and 0 give 0. Evaluation scans an OR of
// level 1 as a whole as well; only level 2 lets it take the sides one by one.
std::uint8_t OrLevel(std::uint8_t A, std::uint8_t B) {
  if (A == 2 && B == 2) return 2;
  if (A >= 1 && B >= 1) return 1;
  return 0;
}

void Annotate(TExpToken& Node, std::uint8_t Level, std::int64_t Count, std::int64_t Cost) {
  Node.OptimizeLevel = Level;
  // Raised to 0 before the cast, because a negative count would turn into a huge unsigned one.
  Node.OptimizeCount = static_cast<std::uint64_t>(std::max<std::int64_t>(Count, 0));
  Node.OptimizeCost = Cost;
}

std::int64_t CountOf(const TExpToken& Node) { return static_cast<std::int64_t>(Node.OptimizeCount); }

bool IsAnd(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekBinary && Node->Operator == opAnd;
}

// B is the better condition to start an AND chain with than A.
bool BetterTerm(const TExpToken& A, const TExpToken& B, bool Estimates) {
  // With estimates the cheaper term wins, except that a term without an index never beats one that
  // has some. Equal costs fall through to the comparison of levels. A full tie gives false, so the
  // callers leave the left term preferred.
  if (Estimates && A.OptimizeCost != B.OptimizeCost) {
    return B.OptimizeCost < A.OptimizeCost &&
           (B.OptimizeLevel > 0 || (A.OptimizeLevel == 0 && B.OptimizeLevel == 0));
  }
  return (A.OptimizeLevel == 0 && B.OptimizeLevel >= 1) ||
         (A.OptimizeLevel == 1 && B.OptimizeLevel == 2);
}

// The slot of the index SelectIndexForField makes current; -1: none.
int BestIndexForField(TSharedTable& Table, int FieldNo, bool CaseInsensitive, bool AnyCase) {
  const TFieldDescriptor* field = Table.FindFieldDef(FieldNo);
  if (field == nullptr) return -1;
  const bool text = field->DataType == dtString;
  const int secondaries = Table.GetIndexFile()->GetIndexCount();
  int best = -1;
  std::uint16_t bestLength = 0;
  // Number 0 is tried besides the counted secondaries, hence the inclusive bound. Only an index
  // whose first field is FieldNo qualifies.
  for (int number = 0; number <= secondaries && number < kTextIndexNumber; ++number) {
    const TIndexDescriptor* index = Table.GetIndexDescriptor(number);
    if (index == nullptr || index->FieldCount == 0 || index->FieldNumbers[0] != FieldNo) continue;
    if (text && !AnyCase && (index->CaseInsensitive != 0) != CaseInsensitive) continue;
    // The shortest key wins, as fewer bytes are read per entry; the strict comparison keeps the
    // lowest number on a tie.
    if (best < 0 || index->KeyLength < bestLength) {
      best = number;
      bestLength = index->KeyLength;
    }
  }
  return best;
}

}  // namespace

// On success the cursor's current index has changed, which IndexCost relies on. On false it is
// left as it was.
bool TFilteredCursor::SelectIndexForField(int FieldNo, bool CaseInsensitive, bool AnyCase) {
  TSharedTable& table = *GetTable();
  const TDataFile& data = *table.GetDataFile();
  const TIndexFile& indexes = *table.GetIndexFile();
  // Headers changed but not counted yet are read again.
  const bool counted = data.Opened && indexes.Opened && !data.HeaderModified() && !indexes.HeaderModified() &&
                       !indexes.DescriptorsModified();
  const TIndexChoice::TAsked asked{&table,   FieldNo, CaseInsensitive, AnyCase, data.GetChangeCount(),
                                   indexes.GetChangeCount()};
  TIndexChoice& kept = IndexChoice_;
  // The kept choice holds only for the same question at the same change counts. A result of -1 is
  // kept too, so a field without an index is not searched for again each time.
  if (!counted || !(kept.Asked == asked)) {
    kept.Asked = asked;
    kept.Index = BestIndexForField(table, FieldNo, CaseInsensitive, AnyCase);
    // A choice made over uncounted headers is never asked again.
    if (!counted) kept.Asked.Table = nullptr;
  }
  if (kept.Index < 0) return false;
  SetCurrentIndex(kept.Index);
  return true;
}

// Translates the cursor's column number to the table's field number, the one index descriptors
// use; 0 means that no index can apply.
int TFilteredCursor::TableFieldOf(const TExpToken& Column) const {
  if (Column.Kind != ekColumn || Column.FieldNo == 0) return 0;
  const TCursorFieldDef* def = FindColumnField(Column.FieldNo);
  // A computed field of a result cursor is in no index.
  if (def == nullptr || def->Expression != nullptr) return 0;
  return def->Field.FieldNo;
}

bool TFilteredCursor::SelectIndexFor(const TIndexCondition& Condition) {
  const int field = TableFieldOf(*Condition.Column);
  return field > 0 && SelectIndexForField(field, Condition.CaseInsensitiveIndex, false);
}

// Reads the key length and compression of the current index, so the condition's index must be
// selected first. 100 entries with 20-byte keys are 2000 bytes, costing 2800, or 2600 when
// compressed.
std::int64_t TFilteredCursor::IndexCost(std::int64_t Count) {
  const TCurrentIndexBlock& index = CurrentIndex();
  const std::int64_t bytes = Count * index.KeyLength;
  const double overhead = index.Compression != icNone ? 0.3 : 0.4;
  return bytes + static_cast<std::int64_t>(static_cast<double>(bytes) * overhead);
}

std::uint8_t TFilteredCursor::GetFilterOptimizeLevel(TExpToken& Node, bool EstimateCosts) {
  TIndexKeeper keep(*this);
  return GradeNode(Node, EstimateCosts);
}

std::uint8_t TFilteredCursor::GradeNode(TExpToken& Node, bool Estimates) {
  const std::int64_t slots = GetRecordSlotCount();
  const std::int64_t scanCost = slots * GetRecordSize();
  // Without a column the node has one value for every record, which evaluation computes once
  // without a scan. It counts as fully answered, yet narrows nothing in the estimate: the count
  // stays at all slots.
  if (!ContainsColumn(&Node)) {
    Annotate(Node, 2, slots, scanCost);
    return 2;
  }
  // Starts as a full scan, so each return of 0 below leaves valid annotations. 1000 slots of 200
  // bytes cost 200000.
  Annotate(Node, 0, slots, scanCost);
  switch (Node.Kind) {
    case ekUnary: {
      if (Node.Left == nullptr) return 0;
      TExpToken& operand = *Node.Left;
      const std::uint8_t level = GradeNode(operand, Estimates);
      if (Node.Operator == opNot) {
        // NOT is at most partial, even over a fully answered operand. With 100 records of 200
        // bytes and an operand cost of 2800, it costs 22800.
        if (level > 0) {
          Annotate(Node, 1, CountOf(operand),
                   operand.OptimizeCost + CountOf(operand) * GetRecordSize());
        }
      } else {
        Annotate(Node, level, CountOf(operand), operand.OptimizeCost);
      }
      return Node.OptimizeLevel;
    }
    case ekBinary:
      if (Node.Operator == opAnd || Node.Operator == opOr) {
        if (Node.Left == nullptr || Node.Right == nullptr) return 0;
        return GradeJunction(Node, Estimates);
      }
      {
        TTextSearchCondition text;
        // A text search that the text index cannot answer is graded 0 here and does not go on to
        // the ordinary index conditions.
        if (AnalyseTextSearchCondition(Node, text)) {
          return TextIndexAnswers(text) ? GradeTextSearch(Node, text, Estimates) : 0;
        }
      }
      return GradeIndexCondition(Node, Estimates);
    case ekStringCompare:
    case ekPredicate:
      return GradeIndexCondition(Node, Estimates);
    default:
      return 0;
  }
}

std::uint8_t TFilteredCursor::GradeJunction(TExpToken& Node, bool Estimates) {
  TExpToken& left = *Node.Left;
  TExpToken& right = *Node.Right;
  const std::uint8_t leftLevel = GradeNode(left, Estimates);
  const std::uint8_t rightLevel = GradeNode(right, Estimates);
  if (Node.Operator == opOr) {
    const std::uint8_t level = OrLevel(leftLevel, rightLevel);
    // Without estimates only the level is written; count and cost keep the scan figures GradeNode
    // set. The sums below count a record matching both sides twice.
    if (!Estimates || level == 0) {
      Node.OptimizeLevel = level;
    } else {
      Annotate(Node, level, CountOf(left) + CountOf(right), left.OptimizeCost + right.OptimizeCost);
    }
    return level;
  }
  if (!Estimates) {
    Node.OptimizeLevel = AndLevel(leftLevel, rightLevel);
    return Node.OptimizeLevel;
  }
  // Equal costs demote neither side and are charged once, which fits two unindexed sides: one scan
  // tests both.
  if (left.OptimizeCost == right.OptimizeCost) {
    Annotate(Node, AndLevel(leftLevel, rightLevel), std::min(CountOf(left), CountOf(right)),
             left.OptimizeCost);
    return Node.OptimizeLevel;
  }
  TExpToken& cheaper = left.OptimizeCost < right.OptimizeCost ? left : right;
  TExpToken& dearer = &cheaper == &left ? right : left;
  // If the cheaper side finds 10 records of 200 bytes, reading them costs 2000. A dearer side
  // costing 2800 is then demoted to level 0 and tested by scanning those survivors.
  const std::int64_t readCheaper = CountOf(cheaper) * GetRecordSize();
  if (readCheaper < dearer.OptimizeCost) {
    // Reading the cheaper side's records beats the dearer side's index work.
    Annotate(dearer, 0, CountOf(cheaper), readCheaper);
  }
  // The levels are read from the nodes again, since a demotion may have changed them: two sides of
  // level 2 then give 1, not 2.
  Annotate(Node, AndLevel(left.OptimizeLevel, right.OptimizeLevel),
           std::min(CountOf(cheaper), CountOf(dearer)), cheaper.OptimizeCost + dearer.OptimizeCost);
  return Node.OptimizeLevel;
}

std::uint8_t TFilteredCursor::GradeIndexCondition(TExpToken& Node, bool Estimates) {
  TIndexCondition condition;
  // Returning 0 leaves the scan annotation from GradeNode in place. The index selected here is the
  // one IndexCost measures below.
  if (!AnalyseIndexCondition(Node, condition) || !SelectIndexFor(condition)) return 0;
  // The records outside a prefix are counted as read: a partial answer.
  const bool partial = Node.Kind == ekStringCompare && Node.Operator == opNotEqual &&
                       Node.PrefixLength > 0 && condition.Column->DataType == dtString;
  const std::uint8_t level = partial ? 1 : 2;
  if (!Estimates) {
    Node.OptimizeLevel = level;
    return level;
  }
  // The key runs are worked out only when estimates are wanted; the level alone does not need
  // them.
  const std::int64_t count = IndexConditionRuns(condition).Count();
  std::int64_t cost = IndexCost(count);
  if (partial) cost += count * GetRecordSize();
  Annotate(Node, level, count, cost);
  return level;
}

// ---- reordering ---------------------------------------------------------------------------------

TExpToken* TFilteredCursor::FindBestTerm(TExpToken& Node, TExpToken& Parent, bool Estimates) {
  // Parent.Depth must already be set, as depths are counted down from it. An OR or any other node
  // that is not an AND is one term, and its inside is not searched.
  Node.Parent = &Parent;
  Node.Depth = Parent.Depth + 1;
  if (!IsAnd(&Node) || Node.Left == nullptr || Node.Right == nullptr) return &Node;
  TExpToken* left = FindBestTerm(*Node.Left, Node, Estimates);
  TExpToken* right = FindBestTerm(*Node.Right, Node, Estimates);
  return BetterTerm(*left, *right, Estimates) ? right : left;
}

bool TFilteredCursor::ReorderAndTerms(TExpToken& Node, bool EstimateCosts) {
  // Depths are relative to this node during the search; ReorderFrom puts the real ones back for a
  // nested chain.
  Node.Depth = 1;
  if (!IsAnd(&Node) || Node.Left == nullptr || Node.Right == nullptr) return false;
  TExpToken* bestLeft = FindBestTerm(*Node.Left, Node, EstimateCosts);
  TExpToken* bestRight = FindBestTerm(*Node.Right, Node, EstimateCosts);
  bool moved = false;
  if (BetterTerm(*bestLeft, *bestRight, EstimateCosts)) {
    // In a AND (b AND c) with c best, a and c trade places. In (a AND b) AND c, c is already the
    // shallower, so swapping the two sides brings it to the left.
    if (bestRight->Depth > bestLeft->Depth) {
      ExchangeNodes(*bestLeft, *bestRight);
    } else {
      SwapOperands(Node);
    }
    moved = true;
  } else if (bestLeft->Depth > bestRight->Depth) {
    // The best condition moves up to the shallower place, on the left.
    ExchangeNodes(*bestLeft, *bestRight);
    // With a best in (a AND b) AND c, the exchange gives (c AND b) AND a, and this swap a AND (c
    // AND b).
    SwapOperands(Node);
    moved = true;
  }
  // The operands are fetched anew, as the moves above may have replaced them. Both results are
  // stored first, because || on the calls themselves could skip the right side.
  const bool leftMoved = ReorderFrom(*Node.Left, Node, EstimateCosts);
  const bool rightMoved = ReorderFrom(*Node.Right, Node, EstimateCosts);
  return moved || leftMoved || rightMoved;
}

bool TFilteredCursor::ReorderFrom(TExpToken& Node, TExpToken& Parent, bool EstimateCosts) {
  // An operand keeps its place in the whole chain: its parent's depth + 1.
  Node.Parent = &Parent;
  const std::uint32_t depth = Parent.Depth + 1;
  const bool moved = ReorderAndTerms(Node, EstimateCosts);
  // ReorderAndTerms has numbered this subtree from 1, so the depths are rewritten after it
  // returns. Nested calls do the same on provisional depths, and the outermost pass, running last,
  // sets the final ones.
  std::function<void(TExpToken&, std::uint32_t)> deepen = [&](TExpToken& Part, std::uint32_t Depth) {
    Part.Depth = Depth;
    if (!IsAnd(&Part)) return;
    if (Part.Left != nullptr) deepen(*Part.Left, Depth + 1);
    if (Part.Right != nullptr) deepen(*Part.Right, Depth + 1);
  };
  deepen(Node, depth);
  return moved;
}

}  // namespace orvane
