// Reading a single table's WHERE rows through one index seek instead of
// filter bitmaps.
//
// A filter costs a bitmap over every record slot of the table and a count of
// it on every run, however few records it holds.  When one AND term of the
// WHERE condition is an equality, a list or a range that an index answers
// exactly (index_condition.h), the matching slots come from a descent and a
// walk of the matching keys alone; the driver then reads just those records
// in stored order (the order the filtered view is read in, and one that the
// canned result does not show) and tests each against the whole condition,
// so that a record changed since the seek is judged as it is now.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/equal_key_map_rule.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/source_table.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_condition.h"

namespace orvane {

namespace {

bool IsEquality(const TIndexCondition& Condition) {
  return Condition.Shape == TIndexCondition::TShape::AnyOf ||
         (Condition.Shape == TIndexCondition::TShape::Single && Condition.Conditions[0].Operator == opEqual);
}

// The shapes that pick out a part of the keys; <>, NOT IN and NOT BETWEEN
// take most of them, which the bitmap path reads in one pass.
bool Narrows(const TIndexCondition& Condition) {
  switch (Condition.Shape) {
    case TIndexCondition::TShape::Single: return Condition.Conditions[0].Operator != opNotEqual;
    case TIndexCondition::TShape::AnyOf:
    case TIndexCondition::TShape::Between: return true;
    default: return false;
  }
}

// Whether the conditions analysed from Terms are what analysing them again
// would give, after the tree's folded constants were computed anew in place:
// every term made a condition (a term left out may have been left out for a
// value), and each condition's constants are still NULL or of its column's
// type, the one test of the analysis a new value can change.
bool AnalysisStands(const std::vector<TExpToken*>& Terms, const std::vector<TIndexCondition>& Conditions) {
  if (Terms.size() != Conditions.size()) return false;
  for (const TIndexCondition& condition : Conditions) {
    for (const TKeyCondition& key : condition.Conditions) {
      if (!key.Value->IsNull && key.Value->DataType != condition.Column->DataType) return false;
    }
  }
  return true;
}

// Notes a run whose key seek went through the driver's current index.  A
// prepared statement run again and again seeks its index once per run: the
// runs in a row through the same index of a table that stayed unchanged
// are counted, and at the count that pays for a map of the index's keys
// (RunsBeforeEqualKeyMap) the cursor keeps one (KeepEqualKeyMap), which
// answers the equality seeks of the runs that follow while the table stays
// unchanged.
// A table whose headers are changed but not written (a transaction's
// writes) counts nothing and keeps no map: a rollback takes its change
// counts back, and later writes could bring the same counts to other keys.
// Stood: the mark the seek went through, which tells the table's state
// as it is.
void NoteKeySeekRun(TSourceTable& Driver, const TFilteredCursor::TIndexMark* Stood) {
  TFilteredCursor& cursor = *Driver.Cursor;
  std::uint64_t changes = Stood != nullptr ? Stood->Changes : 0;
  const bool written = Stood != nullptr || cursor.WrittenChanges(changes);
  const int index = Stood != nullptr ? Stood->Index : cursor.CurrentIndex().Number;
  if (!written || index != Driver.KeySeekIndex || changes != Driver.KeySeekChanges) {
    if (Driver.KeySeekRuns >= Driver.KeySeekRunsBeforeMap && Driver.KeySeekRunsBeforeMap > 0) {
      cursor.KeepEqualKeyMap(false);
    }
    Driver.KeySeekRuns = 0;
    Driver.KeySeekRunsBeforeMap = written ? RunsBeforeEqualKeyMap(cursor.GetRecordCount()) : 0;
    Driver.KeySeekIndex = index;
    Driver.KeySeekChanges = changes;
  }
  if (Driver.KeySeekRunsBeforeMap > 0 && ++Driver.KeySeekRuns == Driver.KeySeekRunsBeforeMap) {
    cursor.KeepEqualKeyMap(true);
  }
}

}  // namespace

bool TDataQuery::SeekWhereByKey() {
  if (WhereCondition == nullptr || Live || AggregateByIndex || HasJoins || SourceTables.size() != 1 ||
      PlanEnabled() || !DriverOrderUnseen()) {
    DropKeptWhere();
    return false;
  }
  TSourceTable& driver = *SourceTables.front();
  std::vector<TFoldedConstant> folded;
  const TExpToken* keptRoot = KeptWhere_.get();
  TExpTokenHolder prepared = PreparedWhere(folded);
  // SeekTerms_ and SeekConditions_ hold the analysis of the tree the last
  // run kept; the same tree run again keeps it while it stands.
  std::vector<TExpToken*>& terms = SeekTerms_;
  std::vector<TIndexCondition>& conditions = SeekConditions_;
  if (prepared.get() != keptRoot) JoinScanOnImage_.Clear();
  if (prepared.get() != keptRoot || !AnalysisStands(terms, conditions)) {
    terms.clear();
    SeekIndexMark_ = {};
    AndTermsOf(*prepared, terms);
    std::size_t made = 0;
    for (TExpToken* term : terms) {
      if (made == conditions.size()) conditions.emplace_back();
      TIndexCondition& condition = conditions[made];
      condition.Column = nullptr;
      condition.CaseInsensitiveIndex = false;
      condition.Shape = TIndexCondition::TShape::Single;
      condition.Conditions.clear();
      if (AnalyseIndexCondition(*term, condition) && Narrows(condition)) ++made;
    }
    conditions.resize(made);
    // An equality or a list is sought before any range.
    if (made > 1) std::stable_partition(conditions.begin(), conditions.end(), IsEquality);
  }
  const auto end = conditions.end();
  // The first term an index of the table answers is the one.  The seek and
  // the read of the one record it may find are one operation of the cursor:
  // brought up to date with the table once, the record is the one the index
  // named.  The terms before the one found last found no index then: while
  // the table stands as it did, they find none again.
  TFilteredCursor& cursor = *driver.Cursor;
  bool markStood = false;
  const auto sought = cursor.HeldOperation([&] {
    auto found = end;
    markStood = SeekMarkedCondition_ < conditions.size() &&
                cursor.SeekSlotsThroughMark(SeekIndexMark_, conditions[SeekMarkedCondition_], driver.SeekSlots);
    if (markStood) {
      found = conditions.begin() + static_cast<std::ptrdiff_t>(SeekMarkedCondition_);
    } else {
      found = std::find_if(conditions.begin(), end, [&](const TIndexCondition& Condition) {
        return cursor.SeekSlots(Condition, driver.SeekSlots);
      });
      SeekMarkedCondition_ = static_cast<std::size_t>(found - conditions.begin());
      SeekIndexMark_ = found != end ? cursor.MarkCurrentIndex() : TFilteredCursor::TIndexMark{};
    }
    if (found != end && driver.SeekSlots.size() == 1) {
      driver.SeekSlotStatus = cursor.ReadSlot(driver.SeekSlots.front(), driver.RecordBuffer.data());
      driver.SeekSlotRead = true;
    }
    return found;
  });
  if (sought == end) {
    // The tree goes with this call.
    JoinScanOnImage_.Clear();
    return false;
  }
  NoteKeySeekRun(driver, markStood ? &SeekIndexMark_ : nullptr);
  std::vector<std::int32_t>& slots = driver.SeekSlots;
  if (slots.size() > 1) {
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  }
  driver.SeekingWhere = true;
  driver.SeekNext = 0;
  const TExpToken* root = prepared.get();
  AddAndCondition(JoinScanExpression, std::move(prepared));
  if (!folded.empty() && JoinScanExpression.get() == root) {
    KeptWhereRoot_ = root;
    KeptWhereFolds_ = std::move(folded);
  }
  return true;
}

void TDataQuery::DropKeptWhere() {
  JoinScanOnImage_.Clear();
  KeptWhere_.reset();
  KeptWhereRoot_ = nullptr;
  KeptWhereFolds_.clear();
}

// The WHERE condition prepared for this run: the tree the last run kept,
// with its folded constants computed again from the parameters' new values,
// or a new one.  A new tree is listed in Folded when it may be kept: when
// every parameter of the condition lies in a folded subtree, so that no
// parameter's value was copied into the tree as it stood.
TExpTokenHolder TDataQuery::PreparedWhere(std::vector<TFoldedConstant>& Folded) {
  // A tree not kept lives to the end, so that a new tree never takes its
  // address (the caller tells the kept tree by it).
  TExpTokenHolder kept = std::move(KeptWhere_);
  if (kept != nullptr) {
    std::vector<TFoldedConstant> folds = std::move(KeptWhereFolds_);
    KeptWhereFolds_.clear();
    if (RefoldConstants(folds, this, &TDataQuery::ReadSourceColumn, LocaleID)) {
      Folded = std::move(folds);
      return kept;
    }
  }
  TExpTokenHolder prepared = PrepareExpression(WhereCondition.get(), this, &TDataQuery::ReadSourceColumn, LocaleID,
                                               false, true, &Folded);
  const auto inFold = [&](const TExpToken* Node) {
    return std::any_of(Folded.begin(), Folded.end(), [Node](const TFoldedConstant& F) { return F.Source == Node; });
  };
  const bool stringFolded = std::any_of(Folded.begin(), Folded.end(), [](const TFoldedConstant& F) {
    return F.Constant->DataType == dtString;
  });
  bool keepable = !stringFolded;
  for (const TExpToken* param : Statement->Params()) {
    if (!keepable) break;
    bool covered = false;
    const TExpToken* node = param;
    for (; node->Parent != nullptr; node = node->Parent) covered = covered || inFold(node);
    covered = covered || inFold(node);
    // A parameter of another tree (a column, a sub-query) does not count.
    if (node == WhereCondition.get() && !covered) keepable = false;
  }
  if (!keepable) Folded.clear();
  return prepared;
}

}  // namespace orvane
