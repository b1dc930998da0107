// Planning the join tree of a statement: the chain of tables in FROM order,
// the JOIN clauses attached to it, RIGHT OUTER joins turned round, join
// conditions taken out of WHERE, redundant joins dropped, and the choice of
// the driver table.
//
// The table order is kept as a walk of the tree: every table comes after the
// table it is joined from, and SourceTables[0] is the driver.  Level is the
// 1-based position in that order.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/locale_compare.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

// Turns the tables, JOIN clauses and WHERE of a statement into one join tree, and can then move a
// cheaper table to its top. PlanRowSources runs the steps in a fixed order, each relying on the
// tree the one before has left; OrderJoins works on a tree that is already joined. A table owns
// its outgoing joins, so the way up is found by FindJoinInto searching all tables. Conditions are
// moved, not copied, between WHERE, the joins and ScanExpression. Any step that changes the tree's
// shape must renumber the tables afterwards, because later steps compare Level.
bool IsComparison(const TExpToken& Node) {
  return (Node.Kind == ekBinary || Node.Kind == ekStringCompare) && Node.Operator >= opEqual &&
         Node.Operator <= opLessOrEqual;
}

// Judges a side by its first column only, so a side reading two tables counts as the first one
// met. Null when there is no column or its source is not a table of a statement.
TSourceTable* TableOfSide(TExpToken* Side) {
  TExpToken* column = FindFirstColumn(Side);
  return column != nullptr ? dynamic_cast<TSourceTable*>(column->Source) : nullptr;
}

// Every table a tree reads, in the order met.
void CollectTables(const TExpToken* Node, std::vector<TSourceTable*>& Tables) {
  if (Node == nullptr) return;
  if (Node->Kind == ekColumn) {
    auto* table = dynamic_cast<TSourceTable*>(Node->Source);
    if (table != nullptr && std::find(Tables.begin(), Tables.end(), table) == Tables.end()) Tables.push_back(table);
  }
  CollectTables(Node->Left.get(), Tables);
  CollectTables(Node->Right.get(), Tables);
  for (const TExpTokenHolder& argument : Node->Arguments) CollectTables(argument.get(), Tables);
}

// Puts the comparisons of Node that read Table on their left round, so that
// Table's column stands on the right.
void PutTableOnRight(TExpToken* Node, const TSourceTable* Table) {
  if (Node == nullptr) return;
  if (IsComparison(*Node)) {
    // Both sides must hold a column, so a test against a constant stays as written. For table B,
    // B.id = A.id becomes A.id = B.id.
    if (ContainsColumn(Node->Left.get()) && ContainsColumn(Node->Right.get()) &&
        TableOfSide(Node->Left.get()) == Table && TableOfSide(Node->Right.get()) != Table) {
      ReverseComparison(*Node);
    }
    return;
  }
  if (Node->Kind == ekUnary) PutTableOnRight(Node->Left.get(), Table);
  if (Node->Kind == ekBinary) {
    PutTableOnRight(Node->Left.get(), Table);
    PutTableOnRight(Node->Right.get(), Table);
  }
}

}  // namespace

// Searches the joins of all tables, since a join is stored only with the table it leaves. Among
// joins of equal standing the first in table order is returned; From is set to null when nothing
// leads into Table.
TJoin* TDataQuery::FindJoinInto(TSourceTable* Table, TSourceTable** From) const {
  TJoin* found = nullptr;
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->ToTable != Table) continue;
      // A real join wins over a CARTESIAN one.
      if (found == nullptr || (found->JoinKind == jkNone && join->JoinKind != jkNone)) {
        found = join.get();
      }
    }
  }
  if (From != nullptr) *From = found != nullptr ? found->FromTable : nullptr;
  return found;
}

// Climbs from Table through INNER joins until an outer join, another kind of join or a root is
// met. With A LEFT OUTER B and B INNER C, C counts as a target too, because its join hangs below
// the outer one. The seen set ends the climb if the joins form a cycle.
bool TDataQuery::IsOuterJoinTarget(TSourceTable* Table) const {
  std::set<TSourceTable*> seen;
  for (TSourceTable* at = Table; at != nullptr && seen.insert(at).second;) {
    TSourceTable* from = nullptr;
    TJoin* join = FindJoinInto(at, &from);
    if (join == nullptr) return false;
    if (join->JoinKind == jkLeftOuter || join->JoinKind == jkRightOuter) return true;
    if (join->JoinKind != jkInner) return false;
    at = from;
  }
  return false;
}

// ---- preparation steps ------------------------------------------------------------------------

void TDataQuery::LinkSourceTables() {
  // Written as i + 1 < size so that an empty list does not wrap the unsigned count. Tables A, B, C
  // get the links A to B and B to C.
  for (std::size_t i = 0; i + 1 < SourceTables.size(); ++i) {
    SourceTables[i]->AddJoin(jkNone, nullptr, SourceTables[i + 1].get());
  }
}

void TDataQuery::AttachJoinClauses() {
  TExpressionVerifier& verifier = Statement->Verifier();
  for (auto& clause : JoinExpressions) {
    TSourceTable* table = clause->Table;
    // A table whose clause has no condition keeps just the CARTESIAN link from LinkSourceTables.
    if (clause->Condition == nullptr) continue;
    VerifyCondition(clause->Condition.get(), true);
    std::vector<TSourceTable*> tables;
    CollectTables(clause->Condition.get(), tables);
    TSourceTable* from = nullptr;
    // The first other table the condition reads becomes the source of the join. For A.x = C.x AND
    // B.y = C.y on table C that is A, and the whole condition, B's part included, goes on the join
    // from A to C.
    for (TSourceTable* other : tables) {
      if (other == table) continue;
      from = other;
      break;
    }
    // A condition that reads no table besides its own gives nothing to join from. The code below
    // dereferences from, so it counts on RaiseError not returning.
    if (from == nullptr) {
      verifier.RaiseError(clause->Condition.get(),
                          "JOIN clause expression for table " + table->CorrelationName + " is invalid");
    }
    // A condition may read only its own table and those before it in the statement, by
    // TableNumber.
    for (TSourceTable* other : tables) {
      if (other->TableNumber > table->TableNumber || from->TableNumber > table->TableNumber) {
        verifier.RaiseError(clause->Condition.get(), "Table correlation name " + table->CorrelationName +
                                                         " in JOIN clause expression is invalid");
      }
    }
    // Has to come before the next statement, which moves the condition out of the clause and
    // leaves it null there.
    PutTableOnRight(clause->Condition.get(), table);
    from->AddJoin(clause->JoinKind, std::move(clause->Condition), table);
    HasJoins = true;
  }
}

// Table has just become the top of a reversed chain, so the tables it now
// leads to are joined to it already: a CARTESIAN join from one of them back
// into Table (the FROM-order link to a table after them) would close a cycle.
void TDataQuery::DropCartesianJoinsFromBelow(TSourceTable* Table) {
  std::vector<TSourceTable*> below{Table};
  // Walks by index because the list grows during the loop, and a push_back would invalidate
  // iterators.
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const auto& join : below[i]->Joins) {
      if (std::find(below.begin(), below.end(), join->ToTable) == below.end()) below.push_back(join->ToTable);
    }
  }
  for (TSourceTable* table : below) {
    std::erase_if(table->Joins, [&](const auto& J) { return J->JoinKind == jkNone && J->ToTable == Table; });
  }
}

// Makes Table the top of its chain and returns the old root, or null when there was nothing to
// reverse. With INNER joins A to B to C, reversing to C gives C to B to A and returns A; calling
// it again with A turns the chain back.
TSourceTable* TDataQuery::ReverseChainTo(TSourceTable* Table, bool FromRightJoin) {
  // The joins from the chain's root down to Table: INNER joins, below a
  // RIGHT OUTER join into Table when FromRightJoin.
  std::vector<TJoin*> chain;
  std::set<TSourceTable*> seen{Table};
  TSourceTable* root = Table;
  for (;;) {
    TSourceTable* from = nullptr;
    TJoin* join = FindJoinInto(root, &from);
    if (join == nullptr) break;
    // Just the first join climbed may be the RIGHT OUTER one, and then it must be; all above it
    // have to be INNER. Any other kind ends the chain there.
    const bool wanted = chain.empty() && FromRightJoin ? join->JoinKind == jkRightOuter : join->JoinKind == jkInner;
    if (!wanted) break;
    // Coming back to a table already climbed means a cycle, which would keep this loop running for
    // ever.
    if (!seen.insert(from).second) RaiseInternalError("Internal error: join optimization error");
    chain.push_back(join);
    root = from;
  }
  if (chain.empty()) return nullptr;
  // Whatever led into the root now leads into Table.
  TSourceTable* parent = nullptr;
  // Must be done before the chain is turned: afterwards one of the reversed joins leads into root
  // as well, and FindJoinInto could return that one.
  if (TJoin* into = FindJoinInto(root, &parent); into != nullptr) into->ToTable = Table;
  for (TJoin* join : chain) {
    TSourceTable* from = join->FromTable;
    TSourceTable* to = join->ToTable;
    auto& list = from->Joins;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& J) { return J.get() == join; });
    // Ownership is taken out of the list before the erase, which would otherwise destroy the join.
    std::unique_ptr<TJoin> moved = std::move(*it);
    list.erase(it);
    moved->FromTable = to;
    moved->ToTable = from;
    // A RIGHT OUTER B keeps all rows of B, which is what B LEFT OUTER A does once the ends are
    // swapped.
    if (moved->JoinKind == jkRightOuter) moved->JoinKind = jkLeftOuter;
    moved->ReverseJoinComparisons();
    to->Joins.push_back(std::move(moved));
  }
  // In FROM A RIGHT OUTER JOIN B, A still holds its CARTESIAN link to B while B now leads to A.
  DropCartesianJoinsFromBelow(Table);
  SortAndRenumberTables();
  return root;
}

void TDataQuery::ReverseRightJoins() {
  // The search restarts after each reversal, which reorders SourceTables and the join lists and so
  // would break iterators held across it. Each pass turns one RIGHT OUTER join into a LEFT OUTER
  // one, so the loop ends.
  for (;;) {
    TSourceTable* target = nullptr;
    for (const auto& table : SourceTables) {
      for (const auto& join : table->Joins) {
        if (join->JoinKind == jkRightOuter) {
          target = join->ToTable;
          break;
        }
      }
      if (target != nullptr) break;
    }
    if (target == nullptr) return;
    if (ReverseChainTo(target, true) == nullptr) RaiseInternalError("Internal error: join optimization error");
  }
}

// Orders the tables as a walk of the join tree from the roots in their
// present order, and numbers the positions.
void TDataQuery::SortAndRenumberTables() {
  std::vector<TSourceTable*> order;
  std::set<TSourceTable*> visited;
  std::function<void(TSourceTable*)> visit = [&](TSourceTable* Table) {
    if (!visited.insert(Table).second) return;
    order.push_back(Table);
    // Real joins are followed before CARTESIAN ones, so tables tied by a condition stand ahead of
    // those merely listed next. If A has a CARTESIAN link to B and an INNER join to C, C comes
    // before B.
    for (const auto& join : Table->Joins) {
      if (join->JoinKind != jkNone) visit(join->ToTable);
    }
    for (const auto& join : Table->Joins) {
      if (join->JoinKind == jkNone) visit(join->ToTable);
    }
  };
  for (const auto& table : SourceTables) {
    if (FindJoinInto(table.get()) == nullptr) visit(table.get());
  }
  // Picks up tables no root leads to, such as those in a cycle. A table missing from order would
  // be destroyed when SourceTables is replaced.
  for (const auto& table : SourceTables) visit(table.get());
  std::vector<std::unique_ptr<TSourceTable>> sorted;
  sorted.reserve(SourceTables.size());
  for (TSourceTable* table : order) {
    const auto it = std::find_if(SourceTables.begin(), SourceTables.end(),
                                 [&](const auto& T) { return T.get() == table; });
    sorted.push_back(std::move(*it));
  }
  SourceTables = std::move(sorted);
  for (std::size_t i = 0; i < SourceTables.size(); ++i) SourceTables[i]->Level = static_cast<std::uint16_t>(i + 1);
}

void TDataQuery::DropRedundantJoins() {
  TExpressionVerifier& verifier = Statement->Verifier();
  for (const auto& table : SourceTables) {
    // Runs from the back so that erasing an entry does not shift those still to be looked at.
    for (std::size_t i = table->Joins.size(); i-- > 0;) {
      TJoin& join = *table->Joins[i];
      bool targetedElsewhere = false;
      for (const auto& other : SourceTables) {
        for (const auto& candidate : other->Joins) {
          // Only real joins count as another way in; a second CARTESIAN link to the same table
          // does not make this one redundant.
          if (candidate.get() != &join && candidate->ToTable == join.ToTable && candidate->JoinKind != jkNone) {
            targetedElsewhere = true;
          }
        }
      }
      if (targetedElsewhere && join.JoinKind != jkNone) {
        verifier.RaiseErrorAt(join.ToTable->Line, join.ToTable->Column,
                              "Table correlation name " + join.ToTable->CorrelationName +
                                  " is the target of multiple join conditions in the WHERE or JOIN clause");
      }
      // A CARTESIAN link goes when a real join reaches the same table, or when it points at the
      // driver, which nothing may precede.
      if (join.JoinKind == jkNone && (targetedElsewhere || join.ToTable == SourceTables.front().get())) {
        table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  SortAndRenumberTables();
}

// Tables joined by commas only, put in an order where each follows a table
// it is linked to by an equality of two tables' columns in WHERE: a walk of
// those links from the first table (unlinked tables start walks of their
// own, in FROM order).  A condition then leads from a table before to one
// after, as a join, and no table is reached twice, which would leave the
// second condition to be tested on the cross product.
void TDataQuery::OrderCommaTablesByLinks() {
  // With two tables a condition can be turned to lead from the first to the second, so reordering
  // gains nothing.
  if (SourceTables.size() < 3 || WhereCondition == nullptr) return;
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->JoinKind != jkNone) return;
    }
  }
  std::vector<TExpToken*> terms;
  AndTermsOf(*WhereCondition, terms);
  std::vector<std::pair<TSourceTable*, TSourceTable*>> links;
  for (TExpToken* term : terms) {
    if (!IsComparison(*term) || term->Operator != opEqual || !ContainsColumn(term->Left.get()) ||
        !ContainsColumn(term->Right.get())) {
      continue;
    }
    std::vector<TSourceTable*> left;
    std::vector<TSourceTable*> right;
    CollectTables(term->Left.get(), left);
    CollectTables(term->Right.get(), right);
    // Each side must read exactly one table: A.x + B.y = C.z makes no link.
    if (left.size() == 1 && right.size() == 1 && left[0] != right[0]) links.emplace_back(left[0], right[0]);
  }
  std::vector<TSourceTable*> order;
  std::set<TSourceTable*> placed;
  for (const auto& start : SourceTables) {
    if (!placed.insert(start.get()).second) continue;
    order.push_back(start.get());
    // order doubles as the queue of the walk, its size read again on each turn. For FROM A, B, C
    // WHERE A.x = C.x AND B.y = C.y, A brings in C and C brings in B, giving A, C, B.
    for (std::size_t next = order.size() - 1; next < order.size(); ++next) {
      for (const auto& [a, b] : links) {
        TSourceTable* other = a == order[next] ? b : b == order[next] ? a : nullptr;
        if (other != nullptr && placed.insert(other).second) order.push_back(other);
      }
    }
  }
  bool same = true;
  for (std::size_t i = 0; i < order.size(); ++i) same = same && order[i] == SourceTables[i].get();
  if (same) return;
  std::vector<std::unique_ptr<TSourceTable>> sorted;
  for (TSourceTable* table : order) {
    const auto it = std::find_if(SourceTables.begin(), SourceTables.end(),
                                 [&](const auto& T) { return T.get() == table; });
    sorted.push_back(std::move(*it));
  }
  SourceTables = std::move(sorted);
  for (std::size_t i = 0; i < SourceTables.size(); ++i) {
    // The old links follow FROM order and have to be rebuilt for the new one. Level is set here as
    // well, because ExtractJoins reads it before the next renumbering.
    SourceTables[i]->Joins.clear();
    SourceTables[i]->Level = static_cast<std::uint16_t>(i + 1);
  }
  LinkSourceTables();
}

// ---- join conditions out of WHERE -------------------------------------------------------------

void TDataQuery::ExtractJoins() {
  // Returns true when the condition has left Slot, so that the AND above can close the gap. Only
  // ANDs are descended into; an OR is handled as one condition.
  std::function<bool(TExpTokenHolder&)> walk = [&](TExpTokenHolder& Slot) -> bool {
    TExpToken& node = *Slot;
    if (node.Kind == ekBinary && node.Operator == opAnd) {
      const bool leftGone = walk(node.Left);
      const bool rightGone = walk(node.Right);
      if (leftGone && rightGone) {
        Slot.reset();
        return true;
      }
      if (leftGone || rightGone) {
        // The surviving side is moved to a local first: assigning to Slot destroys the AND node
        // that owned it, and node with it. A.x = B.x AND A.y = 5 shrinks to A.y = 5.
        TExpTokenHolder kept = std::move(leftGone ? node.Right : node.Left);
        kept->Parent = node.Parent;
        Slot = std::move(kept);
      }
      return false;
    }
    std::string names;
    const bool mixed = TablesOfCondition(&node, names);
    if (IsComparison(node) && !mixed && names.find(';') != std::string::npos &&
        ContainsColumn(node.Left.get()) && ContainsColumn(node.Right.get())) {
      TSourceTable* left = TableOfSide(node.Left.get());
      TSourceTable* right = TableOfSide(node.Right.get());
      if (left != nullptr && right != nullptr && left != right) {
        // Puts the table that comes earlier on the left, so that the join leads forward in the
        // table order.
        if (left->Level > right->Level) {
          ReverseComparison(node);
          std::swap(left, right);
        }
        const auto toScan = [&] {
          AddAndCondition(ScanExpression, std::move(Slot));
          return true;
        };
        // A right side that includes a constant, as in A.x = B.x + 1, is tested on the joined rows
        // instead of becoming a join condition.
        if (ContainsConstant(node.Right.get())) return toScan();
        const auto joinFrom = [&](TSourceTable* From, TSourceTable* To) {
          From->AddJoin(jkInner, std::move(Slot), To);
          HasJoins = true;
          return true;
        };
        if (left->HasJoinTo(jkInner, right)) return joinFrom(left, right);
        // A WHERE condition filters after an outer join. Inside the join it would merely decide
        // which rows match, and unmatched rows would come back filled with NULLs.
        if (left->HasJoinTo(jkLeftOuter, right) || right->HasJoinTo(jkLeftOuter, left)) return toScan();
        if (right->HasJoinTo(jkInner, left)) {
          ReverseComparison(node);
          return joinFrom(right, left);
        }
        TSourceTable* from = nullptr;
        TJoin* into = FindJoinInto(right, &from);
        // Another table already leads here by a real join, and a second one would make
        // DropRedundantJoins raise its error. The condition becomes a row test instead.
        if (into != nullptr && into->JoinKind != jkNone) return toScan();
        return joinFrom(left, right);
      }
    }
    // Conditions on several tables that could not become joins are tested on the joined rows.
    if (mixed || names.find(';') != std::string::npos) {
      AddAndCondition(ScanExpression, std::move(Slot));
      return true;
    }
    // Puts the column first, so 5 = A.x becomes A.x = 5. The condition stays in WHERE.
    if (IsComparison(node) && !ContainsColumn(node.Left.get()) && ContainsColumn(node.Right.get())) {
      ReverseComparison(node);
    }
    return false;
  };
  if (WhereCondition != nullptr && walk(WhereCondition)) WhereCondition.reset();
  if (WhereCondition == nullptr) HasWhere = false;
}

// ---- the driver table -------------------------------------------------------------------------

namespace {

std::uint8_t CombineLevels(std::uint8_t A, std::uint8_t B) { return A == 2 && B == 2 ? 2 : 1; }

}  // namespace

// Takes the record count and cuts it to a quarter for each AND term of WHERE that reads this table
// alone: 1000 rows with two such terms give 62.5. Outside a SELECT the plain count is used.
double TDataQuery::EstimatedRows(TSourceTable& Table) {
  constexpr double kTermSelectivity = 0.25;
  double rows = Table.Cursor->GetRecordCount();
  std::vector<TExpToken*> terms;
  if (WhereCondition != nullptr && Kind == qkSelect) AndTermsOf(*WhereCondition, terms);
  for (TExpToken* term : terms) {
    std::string names;
    if (!TablesOfCondition(term, names) && !names.empty() && names.find(';') == std::string::npos &&
        FindSourceTable(names) == &Table) {
      rows *= kTermSelectivity;
    }
  }
  return rows;
}

// Tries the INNER-joined tables as driver, smallest estimate first, by really reversing the chain,
// and turns it back when the result is not acceptable.
void TDataQuery::OrderJoins() {
  const auto joinLevel = [&] {
    // Stays 2 only if each join that has a condition is graded 2 by its target table's cursor; one
    // lower grade makes the whole 1.
    std::uint8_t level = 2;
    for (const auto& table : SourceTables) {
      for (const auto& join : table->Joins) {
        if (join->Condition == nullptr) continue;
        TExpTokenHolder graded = PrepareExpression(join->Condition.get(), this, &TDataQuery::ReadSourceColumn,
                                                   LocaleID, false, true);
        const std::uint8_t own = join->ToTable->Cursor->GetFilterOptimizeLevel(*graded, false);
        level = CombineLevels(level, own == 2 ? 2 : 1);
      }
    }
    return level;
  };
  const auto conditionsInOrder = [&] {
    for (const auto& table : SourceTables) {
      for (const auto& join : table->Joins) {
        std::vector<TSourceTable*> read;
        CollectTables(join->Condition.get(), read);
        for (TSourceTable* other : read) {
          // A join condition is tested when its target's row is read, so it cannot use a table
          // placed later. Needs the Levels that ReverseChainTo has just renewed.
          if (other->Level > join->ToTable->Level) return false;
        }
      }
    }
    return true;
  };
  const std::string before = JoinDescription();
  bool attempted = false;
  bool kept = false;
  const bool anyRecordCondition = std::any_of(SourceTables.begin(), SourceTables.end(),
                                              [](const auto& T) { return T->RecordCondition != nullptr; });
  if (!NoJoinOptimize && !anyRecordCondition) {
    const std::uint8_t oldLevel = joinLevel();
    for (std::size_t attempt = 0; attempt < SourceTables.size() && !kept; ++attempt) {
      TSourceTable* driver = SourceTables.front().get();
      TSourceTable* best = nullptr;
      double bestRows = 0;
      for (const auto& table : SourceTables) {
        TSourceTable* candidate = table.get();
        TSourceTable* from = nullptr;
        TJoin* into = FindJoinInto(candidate, &from);
        // Reversing a join at or below an outer join would change which rows the query returns, so
        // such tables are never candidates.
        if (into == nullptr || into->JoinKind != jkInner || IsOuterJoinTarget(candidate)) continue;
        if (std::find(TriedDrivers.begin(), TriedDrivers.end(), candidate) != TriedDrivers.end()) continue;
        const double rows = EstimatedRows(*candidate);
        if (best == nullptr || rows < bestRows) {
          best = candidate;
          bestRows = rows;
        }
      }
      // Equal estimates keep the present driver; the new one must be strictly smaller.
      if (best == nullptr || bestRows >= EstimatedRows(*driver)) break;
      attempted = true;
      // Noted before the trial, so a rejected table is passed over and the next attempt takes the
      // next smallest.
      TriedDrivers.push_back(best);
      TSourceTable* root = ReverseChainTo(best);
      // The candidate may still not be first, as when its chain hangs below a CARTESIAN join. If
      // all joins were graded 2 before, they must still be; a lower starting grade has nothing to
      // lose.
      if (SourceTables.front().get() == best && (oldLevel < 2 || joinLevel() == 2) && conditionsInOrder()) {
        kept = true;
      } else if (root != nullptr) {
        ReverseChainTo(root);
      }
    }
  }
  WriteJoinOrdering(before, attempted, kept);
}

// The joins, the join conditions taken out of WHERE, the scan expression
// and the table order that the row loop walks.
void TDataQuery::PlanRowSources() {
  LinkSourceTables();
  AttachJoinClauses();
  // Has to run before the reversal, after which no RIGHT OUTER join is left to find.
  if (ChangeTarget != nullptr) RefuseRightJoinIntoTarget();
  // Comes before ExtractJoins, which checks for outer joins by looking for LEFT OUTER ones only.
  ReverseRightJoins();
  VerifyCondition(WhereCondition.get(), true);
  OrderCommaTablesByLinks();
  ExtractJoins();
  // DropRedundantJoins takes the first table for the driver, so the order must reflect the joins
  // just extracted.
  SortAndRenumberTables();
  DropRedundantJoins();
  VerifyCondition(ScanExpression.get(), true);
  for (const auto& table : SourceTables) {
    for (const auto& join : table->Joins) VerifyCondition(join->Condition.get(), true);
    table->SplitJoinConditions();
  }
  // Looks at WHERE again now that the join conditions are split; with no WHERE left it just clears
  // HasWhere.
  ExtractJoins();
  for (const auto& table : SourceTables) {
    // Sets HasJoins from the joins as they finally stand, whichever step gave them a condition.
    if (std::any_of(table->Joins.begin(), table->Joins.end(), [](const auto& J) { return J->Condition != nullptr; })) {
      HasJoins = true;
    }
  }
}

}  // namespace orvane
