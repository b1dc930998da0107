// The producers of grouped, single-row aggregate and distinct results, and
// TOP with the row limit.  Each candidate row of the row loop (SelectRows)
// comes to TakeCandidateRow, which builds it and hands it to the result the
// way the statement needs.
//
// Contract:
// - Groups are found through the result's "GroupBy" index, with the group
//   rows being merged held in memory in front of it (group_row_cache.h), and
//   duplicates through its "Distinct" index (RecordHash, the values compared
//   on a hit), never by sorting; TOP keeps at most TOP rows in the result at
//   any time.
// - A single aggregate row is always exactly one row: COUNT 0 and every other
//   column NULL when no row qualifies.  COUNT(*), MIN and MAX over one table
//   read the record count or one index end at most.
// - A producer returns false when the progress callback cancelled; the rows
//   produced so far stay.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/group_row_cache.h"
#include "dbengine/sql/ordered_row_batch.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/key_order.h"
#include "dbengine/core/data_file.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

namespace {

constexpr std::string_view kGroupByIndex = "GroupBy";
constexpr std::string_view kDistinctIndex = "Distinct";
// Memory for the group rows held in front of the GroupBy index, and for a
// batch of rows appended in ORDER BY order.
std::atomic<std::size_t> rowsInMemoryBudget{64u << 20};

// Zeroes every byte after a text's terminator, so that equal values have
// equal bytes.
void ClearTextTails(TTableCursor& Cursor, std::uint8_t* Row) {
  for (int i = 1; i <= Cursor.GetTable()->GetFieldCount(); ++i) {
    const TFieldDescriptor& field = Cursor.GetPhysicalFieldDef(i);
    if (field.DataType != dtString || field.PhysicalSize == 0) continue;
    auto* text = reinterpret_cast<char*>(Row + field.Offset + 1);
    const std::size_t length = strnlen(text, field.PhysicalSize);
    std::memset(text + length, 0, field.PhysicalSize - length);
  }
}

bool SameFieldBytes(TTableCursor& Cursor, const std::uint8_t* A, const std::uint8_t* B) {
  const std::size_t header = kRecordHeaderSize;
  return std::memcmp(A + header, B + header, Cursor.GetTable()->GetDataFile()->GetRecordSize() - header) == 0;
}

}  // namespace

std::size_t ResultRowsInMemoryBudget() { return rowsInMemoryBudget.load(std::memory_order_relaxed); }

void SetResultRowsInMemoryBudgetForTests(std::size_t Bytes) {
  rowsInMemoryBudget.store(Bytes, std::memory_order_relaxed);
}

bool TDataQuery::ProduceRows() {
  const bool orderFromResult = OrderMadeByResult();
  TopInResult_ = Top >= 0 && SetQueries.empty() && !Grouped && orderFromResult;
  TopBound_.Known = false;
  GroupRowStarted_ = false;
  GroupBuffer_.assign(ResultCursor_->GetRecordSize(), 0);
  if (ResultIsSingleRow) return SelectSingleGroupedRow();
  if (Grouped) return SelectGroupedRows();
  if (Distinct) return SelectDistinctRows();
  // Rows that the primary index must put in order are appended in that
  // order, a batch at a time: the index then grows at its end.  A result
  // that takes runs takes its rows in batches even when they come in
  // order, each batch one run of records.  BLOB values are written
  // through handles tied to the row buffer, so such rows go one by one.
  const bool blobs = std::any_of(ResultFields.begin(), ResultFields.end(),
                                 [](const auto& Column) { return Column->DataType == dtBlob; });
  const bool inRuns = ResultTakesRuns();
  if (TopInResult_ || blobs || !(orderFromResult || inRuns)) return SelectRows();
  TOrderedRowBatch batch(ResultCursor_->GetRecordSize(), ResultRowsInMemoryBudget());
  OrderedBatch_ = &batch;
  bool completed = false;
  try {
    completed = SelectRows();
    AppendOrderedBatch();
  } catch (...) {
    OrderedBatch_ = nullptr;
    throw;
  }
  OrderedBatch_ = nullptr;
  return completed;
}

// Appends the batch's rows in the order of the ORDER BY keys when the
// result makes the order (rows with equal keys in the order they came),
// else in the order they came.  A result that takes runs takes them as one
// run of records written past its cache.
void TDataQuery::AppendOrderedBatch() {
  TFilteredCursor& result = *ResultCursor_;
  TOrderedRowBatch& batch = *OrderedBatch_;
  const std::size_t count = batch.Count();
  std::vector<std::uint32_t> order;
  if (OrderMadeByResult()) {
    const std::size_t keyLength = result.GetKeyLength();
    const std::uint16_t compared = result.PartialKeyLength(static_cast<int>(OrderBy.size()), 0);
    std::vector<std::uint8_t> keys(count * keyLength);
    for (std::size_t i = 0; i < count; ++i) result.BuildKey(batch.Row(i), keys.data() + i * keyLength);
    order = OrderOfKeys(result, keys.data(), keyLength, count, compared);
  } else {
    order.resize(count);
    std::iota(order.begin(), order.end(), 0u);
  }
  if (ResultTakesRuns()) {
    std::vector<const std::uint8_t*> rows(count);
    for (std::size_t i = 0; i < count; ++i) rows[i] = batch.Row(order[i]);
    result.AppendRecordRun(rows.data(), count, ResultRowsHashed());
  } else {
    for (const std::uint32_t i : order) AppendResultRow(batch.Row(i));
  }
  batch.Clear();
}

// A set operation's first rows stay in the cache: merging the members
// reads every one of them again at once.  So does the one row of a seek by
// a unique key: a run written past the cache would be read straight back.
bool TDataQuery::ResultTakesRuns() {
  return SetQueries.empty() && !AtMostOneRowSought() && ResultFilledByAppendsOnly() &&
         ResultCursor_->CanAppendRecordRun();
}

// A distinct row counts toward TOP once, when the result takes it: the
// duplicates after it make no row.
bool TDataQuery::RowLimitReached(std::int64_t Candidates, std::int64_t ResultRows) const {
  if (MaxRowCount >= 0 && Candidates >= MaxRowCount) return true;
  return Top >= 0 && SetQueries.empty() && !HasHaving && !Grouped && !OrderMadeByResult() && ResultRows >= Top;
}

bool TDataQuery::TakeCandidateRow() {
  TFilteredCursor& result = *ResultCursor_;
  std::uint8_t* row = ResultBuffer_.data();
  BuildResultRow(row);
  if (ResultIsSingleRow) {
    if (GroupRowStarted_) {
      MergeAggregates(row, GroupBuffer_.data());
    } else {
      std::memcpy(GroupBuffer_.data(), row, GroupBuffer_.size());
      GroupRowStarted_ = true;
    }
    return false;
  }
  if (Grouped) {
    TKeyBuffer key{};
    result.BuildKey(row, key.data());
    const std::string_view groupKey(reinterpret_cast<const char*>(key.data()), GroupKeyLength_);
    if (std::uint8_t* cached = GroupCache_->Find(groupKey)) {
      MergeAggregates(row, cached);
      return false;
    }
    if (GroupCache_->Full()) WriteBackGroupRows();
    result.ComputeRangeBounds();
    if (result.FindRecord(row, GroupBuffer_.data())) {
      MergeAggregates(row, GroupBuffer_.data());
      GroupCache_->Add(groupKey, GroupBuffer_.data(), true);
      return false;
    }
    GroupCache_->Add(groupKey, row, false);
    return true;
  }
  if (Distinct) {
    ClearTextTails(result, row);
    TTableCursor::SetRecordHash(row, result.ComputeRecordHash(row));
    result.ComputeRangeBounds();
    if (result.FindRecord(row, GroupBuffer_.data())) {
      const TMD5Digest hash = TTableCursor::GetRecordHash(row);
      std::uint8_t* other = GroupBuffer_.data();
      do {
        if (SameFieldBytes(result, row, other)) return false;
      } while (result.GetNextRecord(other) == 0 && DigestsEqual(TTableCursor::GetRecordHash(other), hash));
    }
  }
  if (OrderedBatch_ != nullptr) {
    if (OrderedBatch_->Full()) AppendOrderedBatch();
    OrderedBatch_->Add(row);
  } else if (TopInResult_) {
    InsertWithinTop(row);
  } else {
    AppendResultRow(row);
  }
  return true;
}

// The result holds the first TOP rows of the order its primary index makes;
// a row that sorts before the last one takes its place.  Among equal keys
// the rows taken first stay (RecordID breaks the tie).  Once the result is
// full, the last row's key stays in memory (TopBound_) until a row enters,
// so a row that does not enter costs one key built and compared.
void TDataQuery::InsertWithinTop(std::uint8_t* Row) {
  TFilteredCursor& result = *ResultCursor_;
  if (Top == 0) return;
  if (!TopBound_.Known) {
    result.ComputeRangeBounds();
    if (result.GetRecordCount() < static_cast<std::uint32_t>(Top)) {
      AppendResultRow(Row);
      return;
    }
  }
  const int working = result.CurrentIndex().Number;
  if (working != 0) result.SelectIndex(0);
  if (!TopBound_.Known) {
    std::uint8_t* last = GroupBuffer_.data();
    result.SetToEnd();
    if (result.GetPriorRecord(last) == 0) {
      TopBound_.Keys.resize(2 * std::size_t{kMaxKeyLength});
      result.BuildKey(last, TopBound_.Keys.data());
      TopBound_.Compared = result.PartialKeyLength(static_cast<int>(OrderBy.size()), 0);
      TopBound_.Known = true;
    }
  }
  if (TopBound_.Known) {
    std::uint8_t* rowKey = TopBound_.Keys.data() + kMaxKeyLength;
    result.BuildKey(Row, rowKey);
    if (result.CompareKeys(rowKey, TopBound_.Keys.data(), TopBound_.Compared) < 0) {
      std::uint8_t* last = GroupBuffer_.data();
      result.ComputeRangeBounds();
      result.SetToEnd();
      if (result.GetPriorRecord(last) == 0) result.DeleteRecord(last, false);
      AppendResultRow(Row);
      TopBound_.Known = false;
    }
  }
  if (working != 0) result.SelectIndex(working);
}

// ---- the single aggregate row -------------------------------------------------------------------

bool TDataQuery::SelectSingleGroupedRow() {
  TFilteredCursor& result = *ResultCursor_;
  result.SelectIndex(0);
  bool completed = true;
  std::uint8_t* group = GroupBuffer_.data();
  if (AggregateByIndex) {
    TSourceTable& source = *SourceTables.front();
    TFilteredCursor& cursor = *source.Cursor;
    const TResultField& column = *ResultFields.front();
    result.InitRecord(group);
    const TFieldDescriptor& field = result.GetPhysicalFieldDef(column.ColumnNumber);
    if (column.CountStar) {
      const auto count = static_cast<std::int32_t>(cursor.GetRecordCount());
      std::memcpy(group + field.Offset + 1, &count, sizeof count);
      group[field.Offset] = 1;
    } else {
      // The index end that holds the smallest (MIN) or largest (MAX) value.
      cursor.SelectIndex(AggregateIndex);
      const bool descending = cursor.GetIndexDef(AggregateIndex).FieldDescending[0] != 0;
      const bool fromBeginning = (column.AggregateKind == akMin) != descending;
      std::uint8_t* record = source.RecordBuffer.data();
      if (fromBeginning) {
        cursor.SetToBegin();
      } else {
        cursor.SetToEnd();
      }
      const TFieldDescriptor& sourceField = cursor.GetFieldDef(column.FieldNo);
      while ((fromBeginning ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record)) == 0) {
        if (record[sourceField.Offset] == 0) continue;
        StoreContributions(group);
        break;
      }
      cursor.SelectIndex(0);
    }
    GroupRowStarted_ = true;
  } else {
    completed = SelectRows();
  }
  if (!GroupRowStarted_) {
    // No row qualified: COUNT 0, everything else NULL.
    result.InitRecord(group);
    for (const auto& column : ResultFields) {
      if (column->AggregateKind != akCount) continue;
      const TFieldDescriptor& field = result.GetPhysicalFieldDef(column->ColumnNumber);
      const std::int32_t zero = 0;
      std::memcpy(group + field.Offset + 1, &zero, sizeof zero);
      group[field.Offset] = 1;
    }
  }
  if (HasRunSum || HasAvg || HasStdDev || HasAggregateExpression) FinishAggregates(group);
  AppendResultRow(group);
  return completed;
}

// ---- grouped rows -------------------------------------------------------------------------------

// The cached group rows go to the result table: new ones appended, the
// others changed in place.
void TDataQuery::WriteBackGroupRows() {
  TFilteredCursor& result = *ResultCursor_;
  GroupCache_->ForEach([&](std::uint8_t* Row, bool Stored) {
    if (!Stored) {
      AppendResultRow(Row);
      return;
    }
    result.ComputeRangeBounds();
    if (result.FindRecord(Row, GroupBuffer_.data())) {
      result.ModifyRecord(Row, {.Unlock = false, .SkipUniqueCheck = true, .Reposition = false});
    }
  });
  GroupCache_->Clear();
}

bool TDataQuery::SelectGroupedRows() {
  TFilteredCursor& result = *ResultCursor_;
  result.SetIndexName(kGroupByIndex);
  GroupKeyLength_ = result.PartialKeyLength(static_cast<int>(GroupBy.size()), 0);
  TGroupRowCache cache(result.GetRecordSize(), ResultRowsInMemoryBudget());
  GroupCache_ = &cache;
  bool completed = false;
  try {
    completed = SelectRows();
    WriteBackGroupRows();
  } catch (...) {
    GroupCache_ = nullptr;
    throw;
  }
  GroupCache_ = nullptr;
  if (HasRunSum) ApplyRunningSums();
  if (HasAvg || HasStdDev || HasAggregateExpression) {
    result.SetIndexName(kGroupByIndex);
    ForEachResultRow([&](std::uint8_t* Row) {
      FinishAggregates(Row);
      return TRowChange::Modify;
    });
  }
  if (HavingCondition != nullptr) {
    result.SelectIndex(0);
    ForEachResultRow([&](std::uint8_t* Row) {
      EvaluateExpression(HavingCondition.get(), Row, this, &TDataQuery::ReadResultColumn, LocaleID);
      const bool holds = !HavingCondition->IsNull && StoredValueIsTrue(*HavingCondition);
      return holds ? TRowChange::Keep : TRowChange::Delete;
    });
  }
  result.SelectIndex(0);
  if (Top >= 0 && SetQueries.empty()) DeleteRowsPastTop();
  return completed;
}

// Deletes rows from the end of the primary index until at most TOP remain.
// The cursor's own deletions leave its view's bounds (and so its record
// count) as they were, so they are computed again before each step.
void TDataQuery::DeleteRowsPastTop() {
  TFilteredCursor& result = *ResultCursor_;
  std::vector<std::uint8_t> row(result.GetRecordSize(), 0);
  result.SelectIndex(0);
  for (;;) {
    result.ComputeRangeBounds();
    if (result.GetRecordCount() <= static_cast<std::uint32_t>(Top)) break;
    result.SetToEnd();
    if (result.GetPriorRecord(row.data()) != 0) {
      RaiseInternalError("Internal error: the result table's rows and its record count disagree");
    }
    result.DeleteRecord(row.data(), false);
  }
}

// Visits every result row in the order of the current index.  The rows are
// noted first and visited by bookmark, so that changing or deleting one
// never moves the walk.
void TDataQuery::ForEachResultRow(const std::function<TRowChange(std::uint8_t*)>& Visit) {
  TFilteredCursor& result = *ResultCursor_;
  std::uint8_t* row = GroupBuffer_.data();
  const std::size_t size = result.GetBookmarkSize();
  std::vector<std::uint8_t> bookmarks;
  result.ComputeRangeBounds();
  result.SetToBegin();
  while (result.GetNextRecord(row) == 0) {
    bookmarks.resize(bookmarks.size() + size);
    result.GetBookmark(bookmarks.data() + bookmarks.size() - size);
  }
  for (std::size_t at = 0; at < bookmarks.size(); at += size) {
    if (!result.SetToBookmark(bookmarks.data() + at, false, false) || result.GetCurrentRecord(row, false) != 0) {
      continue;
    }
    switch (Visit(row)) {
      case TRowChange::Modify:
        result.ModifyRecord(row, {.Unlock = false, .SkipUniqueCheck = true, .Reposition = false});
        break;
      case TRowChange::Delete:
        result.DeleteRecord(row, false);
        break;
      case TRowChange::Keep:
        break;
    }
  }
}

// ---- distinct rows ------------------------------------------------------------------------------

bool TDataQuery::SelectDistinctRows() {
  ResultCursor_->SetIndexName(kDistinctIndex);
  return SelectRows();
}

}  // namespace orvane
