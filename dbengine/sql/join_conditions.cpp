// Which tables a condition reads, and the split of a join's condition into
// the part that drives the joined table's filter, the part that belongs in
// WHERE and the part tested record by record.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/core/locale_compare.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/source_alias_list.h"

namespace orvane {

namespace {

// The range test relies on the comparison operators standing together in the enumeration, from
// opEqual to opLessOrEqual.
bool IsComparison(const TExpToken& Node) {
  return (Node.Kind == ekBinary || Node.Kind == ekStringCompare) && Node.Operator >= opEqual &&
         Node.Operator <= opLessOrEqual;
}

bool IsJunction(const TExpToken& Node) {
  return Node.Kind == ekBinary && (Node.Operator == opAnd || Node.Operator == opOr);
}

// Sorting and dupIgnore are set before the first Add, so a repeated name counts once and the
// counts compared in MergeTableNames are counts of distinct tables. Empty pieces are skipped:
// "A;;B" gives A and B.
TSourceAliasStringList SortedNames(const std::string& Names) {
  TSourceAliasStringList list;
  list.SetSorted(true);
  list.SetDuplicates(TDuplicates::dupIgnore);
  std::size_t start = 0;
  while (start <= Names.size()) {
    const std::size_t end = std::min(Names.find(';', start), Names.size());
    if (end > start) list.Add(std::string_view(Names).substr(start, end - start));
    start = end + 1;
  }
  return list;
}

bool ContainsAll(const TSourceAliasStringList& Many, const TSourceAliasStringList& Few) {
  int index = 0;
  for (int i = 0; i < Few.Count(); ++i) {
    if (!Many.Find(Few.Strings(i), index)) return false;
  }
  return true;
}

std::string Cut(std::string Text, std::size_t MaxLength) {
  if (Text.size() > MaxLength) Text.resize(MaxLength);
  return Text;
}

}  // namespace

// Answers true when the two lists are mixed, that is, when neither contains the other. "A;B" with
// "B" gives "A;B" and false; "A" with "B" gives "A;B" and true; "A;B" with "C" gives true and
// leaves Result empty. An empty side never makes a mix.
bool TDataQuery::MergeTableNames(const std::string& A, const std::string& B, std::size_t MaxLength,
                                 std::string& Result) {
  // Result is emptied before A and B are read, so neither of them may be the same string as
  // Result.
  Result.clear();
  if (A.empty() && B.empty()) return false;
  if (A.empty() || B.empty()) {
    Result = A.empty() ? B : A;
    return false;
  }
  if (A.find(';') == std::string::npos && B.find(';') == std::string::npos) {
    if (TSourceAliasStringList::Compare(A, B) == 0) {
      Result = A;
      return false;
    }
    Result = Cut(A + ";" + B, MaxLength);
    return true;
  }
  const TSourceAliasStringList a = SortedNames(A);
  const TSourceAliasStringList b = SortedNames(B);
  if (a.Count() == b.Count()) {
    // With equal counts of distinct names, containment one way already means the lists are the
    // same.
    if (!ContainsAll(a, b)) return true;
    Result = A;
    return false;
  }
  const bool aLarger = a.Count() > b.Count();
  if (!ContainsAll(aLarger ? a : b, aLarger ? b : a)) return true;
  Result = aLarger ? A : B;
  return false;
}

// Answers true when parts of the condition read different tables, in which case Names may be empty
// or incomplete; callers that get true should rely on the answer alone. On false, Names holds the
// tables read, or is empty when there are none.
bool TDataQuery::TablesOfCondition(TExpToken* Node, std::string& Names, std::size_t MaxLength) {
  Names.clear();
  if (Node == nullptr) return false;
  switch (Node->Kind) {
    case ekUnary:
      return TablesOfCondition(Node->Left.get(), Names, MaxLength);
    case ekBinary:
    case ekStringCompare: {
      std::string left;
      std::string right;
      const bool leftMixed = TablesOfCondition(Node->Left.get(), left, MaxLength);
      const bool rightMixed = TablesOfCondition(Node->Right.get(), right, MaxLength);
      if (leftMixed || rightMixed) return true;
      // A comparison between columns is what links two tables, so a.x = b.y answers "A;B" but does
      // not count as mixed. Joined by AND with b.z = 1 it still is not, because "B" is contained
      // in "A;B".
      if (IsComparison(*Node) && ContainsColumn(Node->Left.get()) && ContainsColumn(Node->Right.get())) {
        MergeTableNames(left, right, MaxLength, Names);
        return false;
      }
      return MergeTableNames(left, right, MaxLength, Names);
    }
    case ekPredicate:
    case ekFunction: {
      // A subselect test counts as mixed without looking at its arguments, which makes
      // TJoinSplitter move it to the record condition.
      if (Node->Operator == opInSubSelect || Node->Operator == opNotInSubSelect) return true;
      std::string first;
      for (const TExpTokenHolder& argument : Node->Arguments) {
        std::string own;
        if (TablesOfCondition(argument.get(), own, MaxLength)) return true;
        if (own.empty()) continue;
        // Arguments that read no table are passed over. Each later one is merged with the first
        // that does, kept apart from Names because MergeTableNames clears its result first.
        if (first.empty()) {
          first = own;
          Names = own;
          continue;
        }
        if (MergeTableNames(first, own, MaxLength, Names)) return true;
      }
      return false;
    }
    case ekColumn: {
      auto* owner = dynamic_cast<TDataQuery*>(Node->Query);
      // A column owned by another query, an IN subselect that is not live, adds no table here.
      if (owner != nullptr && owner != this && owner->SubQueryRole == srInSubSelect && !owner->Live) return false;
      // A column not yet bound is resolved now, since its Source is needed for the name.
      if (Node->Source == nullptr && owner != nullptr) owner->ResolveColumn(*Node);
      if (const auto* table = dynamic_cast<const TSourceTable*>(Node->Source)) Names = table->CorrelationName;
      return false;
    }
    default:
      return false;
  }
}

// Finds a comparison whose two sides read different tables. TablesOfCondition answers false for
// such a comparison, so the sides are collected separately and merged here: a.x = b.y answers
// true, a.x = a.y false.
bool TDataQuery::ContainsJoinComparison(TExpToken* Node) {
  if (Node == nullptr) return false;
  if (IsJunction(*Node)) return ContainsJoinComparison(Node->Left.get()) || ContainsJoinComparison(Node->Right.get());
  if (Node->Kind == ekUnary) return ContainsJoinComparison(Node->Left.get());
  if (!IsComparison(*Node) || !ContainsColumn(Node->Left.get()) || !ContainsColumn(Node->Right.get())) return false;
  std::string left;
  std::string right;
  std::string merged;
  TablesOfCondition(Node->Left.get(), left);
  TablesOfCondition(Node->Right.get(), right);
  return MergeTableNames(left, right, 255, merged);
}

// ---- TJoin ------------------------------------------------------------------------------------

void TJoin::AddCondition(std::uint8_t Kind, TExpTokenHolder Added) {
  // An empty condition leaves JoinKind unchanged as well.
  if (Added == nullptr) return;
  JoinKind = Kind;
  AddAndCondition(Condition, std::move(Added));
}

namespace {

// The split of one join's condition; answers true for a node that was moved
// out (its slot is then empty).
class TJoinSplitter {
 public:
  explicit TJoinSplitter(TJoin& Join) : Join_(Join), Query_(*Join.ToTable->Query) {}

  // Slot must not be empty. True tells the caller that the node went elsewhere and must be
  // unlinked. InsideOr stays set for everything below an OR: moving one alternative to WHERE by
  // itself would turn it into a requirement.
  bool Split(TExpTokenHolder& Slot, bool InsideOr) {
    TExpToken& node = *Slot;
    // A NOT is moved or kept whole and never entered, because splitting the parts under it would
    // change its meaning.
    if (node.Kind == ekUnary && node.Operator == opNot) {
      std::string names;
      if (Query_.TablesOfCondition(&node, names)) return ToRecordCondition(Slot);
      if (Inner() && !InsideOr) return ToWhere(Slot);
      return false;
    }
    if (IsJunction(node)) {
      std::string names;
      // A mixed OR goes as a whole. Mixing in a branch makes the OR mixed too, so the branches
      // entered further down have nothing for the record condition.
      if (node.Operator == opOr && Query_.TablesOfCondition(&node, names)) return ToRecordCondition(Slot);
      // Without a comparison linking tables, an inner join's junction can go to WHERE in one
      // piece. With "a.id = b.id and b.x = 5" the left side links tables, so the AND is entered:
      // b.x = 5 moves to WHERE and a.id = b.id remains.
      if (Inner() && !InsideOr && !Query_.ContainsJoinComparison(node.Left.get()) &&
          !Query_.ContainsJoinComparison(node.Right.get())) {
        return ToWhere(Slot);
      }
      const bool insideOr = InsideOr || node.Operator == opOr;
      const bool leftMoved = Split(node.Left, insideOr);
      const bool rightMoved = Split(node.Right, insideOr);
      if (leftMoved && rightMoved) {
        Slot.reset();
        return true;
      }
      if (leftMoved != rightMoved) {
        // The remaining side takes the junction's place. It is moved out and given the junction's
        // parent first, because assigning Slot destroys the junction that node refers to.
        TExpTokenHolder kept = std::move(leftMoved ? node.Right : node.Left);
        kept->Parent = node.Parent;
        Slot = std::move(kept);
      }
      return false;
    }
    if (IsComparison(node)) {
      const bool leftColumn = ContainsColumn(node.Left.get());
      const bool rightColumn = ContainsColumn(node.Right.get());
      std::string names;
      if (leftColumn && rightColumn) {
        return Query_.TablesOfCondition(&node, names) ? ToRecordCondition(Slot) : false;
      }
      // A comparison without columns stays in the join's condition.
      if (!leftColumn && !rightColumn) return false;
      // Only the right side has a column here, as in 5 < b.x; the comparison is turned round
      // before it is placed.
      if (rightColumn) ReverseComparison(node);
      return SingleTablePart(Slot, InsideOr);
    }
    if (node.Kind == ekPredicate || node.Kind == ekFunction) return SingleTablePart(Slot, InsideOr);
    return false;
  }

 private:
  bool Inner() const { return Join_.JoinKind == jkInner; }

  // For a part that does not link tables by a column comparison. Unless mixed, it moves only for
  // an inner join outside any OR; an outer join keeps it, since in WHERE it would also drop the
  // unmatched rows.
  bool SingleTablePart(TExpTokenHolder& Slot, bool InsideOr) {
    std::string names;
    if (Query_.TablesOfCondition(Slot.get(), names)) return ToRecordCondition(Slot);
    if (Inner() && !InsideOr) return ToWhere(Slot);
    return false;
  }

  bool ToRecordCondition(TExpTokenHolder& Slot) {
    Join_.ToTable->AddRecordCondition(std::move(Slot));
    return true;
  }

  bool ToWhere(TExpTokenHolder& Slot) {
    AddAndCondition(Query_.WhereCondition, std::move(Slot));
    // Set together with WhereCondition, so that the query is marked as having a WHERE even if it
    // was written without one.
    Query_.HasWhere = true;
    return true;
  }

  TJoin& Join_;
  TDataQuery& Query_;
};

// Turns round each comparison reached through unary and binary nodes, without entering a
// comparison's own operands.
void ReverseComparisonsIn(TExpToken* Node) {
  if (Node == nullptr) return;
  if (IsComparison(*Node)) {
    ReverseComparison(*Node);
    return;
  }
  if (Node->Kind == ekUnary) ReverseComparisonsIn(Node->Left.get());
  if (Node->Kind == ekBinary) {
    ReverseComparisonsIn(Node->Left.get());
    ReverseComparisonsIn(Node->Right.get());
  }
}

// A side is judged by the first column found in it alone, and that column must already be bound to
// its Source.
bool SideReads(const TExpToken* Side, const TSourceTable* Table) {
  const TExpToken* column = FindFirstColumn(const_cast<TExpToken*>(Side));
  return column != nullptr && column->Source == Table;
}

// Only comparisons count, reached through unary nodes, AND and OR; a predicate or function answers
// false.
bool ConditionReferences(const TExpToken* Node, const TSourceTable* Table) {
  if (Node == nullptr) return false;
  if (IsComparison(*Node)) return SideReads(Node->Left.get(), Table) || SideReads(Node->Right.get(), Table);
  if (Node->Kind == ekUnary) return ConditionReferences(Node->Left.get(), Table);
  if (IsJunction(*Node)) {
    return ConditionReferences(Node->Left.get(), Table) || ConditionReferences(Node->Right.get(), Table);
  }
  return false;
}

}  // namespace

void TJoin::SplitJoinCondition() {
  if (Condition == nullptr) return;
  TJoinSplitter splitter(*this);
  // True means that the whole condition was moved out, so the join is left without one.
  if (splitter.Split(Condition, false)) Condition.reset();
}

void TJoin::ReverseJoinComparisons() { ReverseComparisonsIn(Condition.get()); }

// Looks beyond its own condition into the joins that hang from the joined table, at any depth.
bool TJoin::ReferencesTable(const TSourceTable* Table) const {
  if (ConditionReferences(Condition.get(), Table)) return true;
  for (const auto& join : ToTable->Joins) {
    if (join->ReferencesTable(Table)) return true;
  }
  return false;
}

}  // namespace orvane
