// Running INSERT, UPDATE and DELETE: values assigned to the target record,
// the row loops, and the statement transaction around them
// (statement_transaction.h).
//
// UPDATE and DELETE walk the target in physical order over the filters the
// WHERE condition made before the first change; those filters are not
// brought up to date while the statement runs (the cursors on the target do
// not refresh), so every row is judged as the table stood at the start and a
// changed key never brings a record round again.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/quietly.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/statement_transaction.h"
#include "dbengine/tables/batched_key_removal.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/record_area_locks.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {

namespace {

bool ConditionHolds(TExpToken* Condition, TDataQuery& Query) {
  if (Condition == nullptr) return true;
  EvaluateExpression(Condition, nullptr, &Query, &TDataQuery::ReadSourceColumn, Query.Locale());
  return !Condition->IsNull && StoredValueIsTrue(*Condition);
}

// The value as a text for a message.
std::string ValueText(const TExpToken& Value) {
  if (Value.DataType == dtString) {
    return std::string(reinterpret_cast<const char*>(Value.Value()),
                       strnlen(reinterpret_cast<const char*>(Value.Value()), Value.Size));
  }
  std::vector<std::uint8_t> buffer(kConversionBufferSize + 1, 0);
  std::memcpy(buffer.data(), Value.Value(), std::min<std::size_t>(Value.Size, kConversionBufferSize));
  if (Value.DataType != dtBlob &&
      ConvertFieldValue(Value.DataType, Value.Size, Value.Scale, dtString, kConversionBufferSize, 0,
                        std::span(buffer.data(), kConversionBufferSize))) {
    return std::string(reinterpret_cast<const char*>(buffer.data()));
  }
  return Value.Text;
}

// False when an integer value does not fit the integer Type (the engine's
// conversion would keep its low bits).
bool FitsIntegerType(TDataType Type, const TExpToken& Value) {
  if (!IsIntegerFamily(Type) || Type == dtLargeInt || Value.DataType == dtBoolean) return true;
  if (!IsNumericFamily(Value.DataType) && Value.DataType != dtString) return true;
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(Value.Size, 8) + 1, 0);
  std::memcpy(buffer.data(), Value.Value(), Value.Size);
  if (!ConvertFieldValue(Value.DataType, Value.Size, Value.Scale, dtLargeInt, 8, 0, std::span(buffer))) return false;
  std::int64_t wide = 0;
  std::memcpy(&wide, buffer.data(), sizeof wide);
  switch (Type) {
    case dtSmallInt: return wide >= INT16_MIN && wide <= INT16_MAX;
    case dtWord: return wide >= 0 && wide <= UINT16_MAX;
    default: return wide >= INT32_MIN && wide <= INT32_MAX;
  }
}

class TValueAssigner {
 public:
  TValueAssigner(TDataQuery& Query, TFilteredCursor& Target, std::string_view StatementName)
      : Query_(Query), Target_(Target), StatementName_(StatementName) {}

  // Stores Value in Column's field of Buffer.
  void Assign(const TUpdateField& Column, const TExpToken& Value, std::uint8_t* Buffer) {
    // A BLOB field changes only through a handle: a record write keeps the
    // stored value of a field without one.  Empty is NULL.
    if (Column.DataType == dtBlob) {
      std::uint32_t size = Value.IsNull ? 0 : Value.Size;
      if ((Value.DataType == dtString || (Value.DataType == dtBlob && Value.SubType == stMemo)) && size > 0) {
        size = static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(Value.Value()), size));
      }
      Target_.OpenBlob(Column.FieldNo, Buffer, kBlobModeWrite, false, true);
      if (size > 0) Target_.PutBlob(Column.FieldNo, Buffer, 0, Value.Value(), size, false);
      Target_.TruncateBlob(Column.FieldNo, Buffer, size, false);
      return;
    }
    if (Value.IsNull) {
      Target_.PutField(Column.FieldNo, Buffer, true, true, nullptr);
      return;
    }
    Slot_.Kind = ekConstant;
    Slot_.DataType = Column.DataType;
    Slot_.SubType = Column.SubType;
    Slot_.Scale = Column.Scale;
    Slot_.SetDataSize(Column.Expression->Size);
    AssignConvertedValue(Slot_, Value);
    if (Slot_.IsNull || !FitsIntegerType(Column.DataType, Value)) {
      Query_.RaiseInternalError("Internal error: type mismatch between column " + Column.ColumnName +
                                " and constant value " + ValueText(Value) + " in " + std::string(StatementName_) +
                                " statement");
    }
    std::vector<std::uint8_t>& value = Value_;
    value.assign(std::max<std::size_t>(Slot_.Size, 8) + 1, 0);
    std::memcpy(value.data(), Slot_.Value(), Slot_.Size);
    Target_.PutField(Column.FieldNo, Buffer, false, true, value.data());
  }

 private:
  TDataQuery& Query_;
  TFilteredCursor& Target_;
  std::string_view StatementName_;
  TExpToken Slot_;
  std::vector<std::uint8_t> Value_;
};

// The bytes each SET column's field took for its first value, with that
// value: while a column is given an equal value again (a constant, a value
// that repeats) it takes the same bytes without the value being converted
// and put.  A column whose value changed once is assigned from then on.
// Only a stored field other than a BLOB of a table without computed fields
// qualifies: putting a value there writes the field's bytes alone, and they
// follow from the value (type, size, scale and bytes, or NULL) only.
class TRepeatedValues {
 public:
  TRepeatedValues(TFilteredCursor& Target, const std::vector<std::unique_ptr<TUpdateField>>& Columns)
      : Columns_(Columns.size()) {
    if (Target.HasComputedFields()) return;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
      // A field the cursor doesn't know keeps the general path, which reports it.
      const TFieldDescriptor* field = nullptr;
      try {
        field = &Target.GetFieldDef(Columns[i]->FieldNo);
      } catch (const EORVANEEngineError&) {
        continue;
      }
      if (Columns[i]->DataType == dtBlob || field->DataType == dtBlob || field->FieldNo < 0 || field->Calculated ||
          field->Offset + 1u + field->PhysicalSize > Target.GetRecordSize()) {
        continue;
      }
      Columns_[i].Field = field;
    }
  }

  // True when column I took its bytes for a value equal to Value: they are
  // copied into Buffer.
  bool Put(std::size_t I, const TExpToken& Value, std::uint8_t* Buffer) {
    TColumn& column = Columns_[I];
    if (!column.Known) return false;
    if (column.IsNull != Value.IsNull ||
        (!Value.IsNull &&
         (column.DataType != Value.DataType || column.SubType != Value.SubType || column.Scale != Value.Scale ||
          column.Value.size() != Value.Size || std::memcmp(column.Value.data(), Value.Value(), Value.Size) != 0))) {
      column = TColumn{};  // no field: assigned from now on
      return false;
    }
    std::memcpy(Buffer + column.Field->Offset, column.Bytes.data(), column.Bytes.size());
    return true;
  }

  // Notes the bytes column I took in Buffer for its first Value.
  void Note(std::size_t I, const TExpToken& Value, const std::uint8_t* Buffer) {
    TColumn& column = Columns_[I];
    if (column.Field == nullptr || column.Known) return;
    column.IsNull = Value.IsNull;
    column.DataType = Value.DataType;
    column.SubType = Value.SubType;
    column.Scale = Value.Scale;
    column.Value.assign(Value.Value(), Value.Value() + (Value.IsNull ? 0 : Value.Size));
    const std::uint8_t* area = Buffer + column.Field->Offset;
    column.Bytes.assign(area, area + 1u + column.Field->PhysicalSize);
    column.Known = true;
  }

 private:
  struct TColumn {
    const TFieldDescriptor* Field = nullptr;  // nullptr: always assigned
    bool Known = false;
    bool IsNull = false;
    std::uint8_t DataType = 0;
    std::uint8_t SubType = 0;
    std::uint8_t Scale = 0;
    std::vector<std::uint8_t> Value;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<TColumn> Columns_;
};

// The columns of an INSERT ... SELECT whose result field and target field
// hold the same type in the same bytes: such a value is put as it is stored,
// without reading it into an expression and converting it (the conversion
// between equal types changes nothing).  The target's own rules on putting
// a value (text case, cut at the field's end) still apply.
class TStoredColumnCopies {
 public:
  TStoredColumnCopies(TFilteredCursor& Result, TFilteredCursor& Target,
                      const std::vector<std::unique_ptr<TUpdateField>>& Columns,
                      const std::vector<std::unique_ptr<TUpdateValue>>& Values)
      : Columns_(Columns.size()) {
    for (std::size_t i = 0; i < Columns.size() && i < Values.size(); ++i) {
      // The value is a column of the result (its column number).
      const int fromNo = Values[i]->Expression->FieldNo;
      const int toNo = Columns[i]->FieldNo;
      if (fromNo < 1 || toNo < 1 || toNo > Target.GetFieldCount()) continue;
      // A field the cursors don't know keeps the general path, which reports it.
      const TFieldDescriptor* from = nullptr;
      const TFieldDescriptor* to = nullptr;
      try {
        from = &Result.GetColumnFieldDef(fromNo);
        to = &Target.GetFieldDef(toNo);
      } catch (const EORVANEEngineError&) {
        continue;
      }
      if (from != nullptr && to != nullptr && SameStoredForm(*from, *to)) {
        TColumn& column = Columns_[i];
        column.Source = from;
        column.FieldNo = Columns[i]->FieldNo;
        column.Plain = Target.PlainStoredField(toNo);
        column.Direct = Target.DirectlyPutField(toNo);
      }
    }
  }

  // Puts column I from Row into Buffer when it is copied as stored.
  bool Put(std::size_t I, TFilteredCursor& Target, const std::uint8_t* Row, std::uint8_t* Buffer) const {
    const TColumn& column = Columns_[I];
    if (column.Source == nullptr) return false;
    const std::uint8_t* area = Row + column.Source->Offset;
    if (column.Plain != nullptr) {
      TTableCursor::PutStoredPlain(*column.Plain, Buffer, area);
      return true;
    }
    const std::uint8_t* value = area[0] == 0 ? nullptr : area + 1;
    if (column.Direct != nullptr) {
      Target.PutDirectly(*column.Direct, Buffer, true, value);
    } else {
      Target.PutField(column.FieldNo, Buffer, true, true, value);
    }
    return true;
  }

 private:
  struct TColumn {
    const TFieldDescriptor* Source = nullptr;  // nullptr: assigned
    std::uint16_t FieldNo = 0;
    // The target's field where the put is a plain copy of the stored bytes,
    // and where it writes by the field's rules alone.
    const TFieldDescriptor* Plain = nullptr;
    const TFieldDescriptor* Direct = nullptr;
  };

  static bool SameStoredForm(const TFieldDescriptor& From, const TFieldDescriptor& To) {
    return From.DataType == To.DataType && From.DataType != dtBlob && From.SubType == To.SubType &&
           From.Size == To.Size && From.Scale == To.Scale && From.PhysicalSize == To.PhysicalSize &&
           From.PhysicalScale == To.PhysicalScale && !From.Calculated && !To.Calculated;
  }

  std::vector<TColumn> Columns_;
};

// Switches off the refresh of every statement cursor on the target table
// while the statement changes it, and on again.
class TRefreshPause {
 public:
  TRefreshPause(TDataQuery& Query, const TSourceTable& Target) {
    for (const auto& table : Query.SourceTables) {
      if (table->Cursor == nullptr) continue;
      if (table.get() != &Target && (table->Cursor->GetTable() != Target.Cursor->GetTable())) continue;
      if (!table->Cursor->NoRefresh) {
        table->Cursor->NoRefresh = true;
        Paused_.push_back(table->Cursor);
      }
    }
  }
  ~TRefreshPause() {
    for (TFilteredCursor* cursor : Paused_) cursor->NoRefresh = false;
  }
  TRefreshPause(const TRefreshPause&) = delete;
  TRefreshPause& operator=(const TRefreshPause&) = delete;

 private:
  std::vector<TFilteredCursor*> Paused_;
};

// Progress of a walk: every ProgressStep percent of Total, and 100 at the
// end unless cancelled.  The percentage of Done is Done * 100 / Total (at
// most 100); the first Done that reaches the next report is worked out once
// per report, not per row.
class TProgress {
 public:
  TProgress(TDataQuery& Query, std::uint32_t Total, std::uint16_t Step)
      : Query_(Query), Total_(Total), Step_(std::max<std::uint16_t>(1, Step)), Next_(FirstReaching(Step_)) {}

  // True when Advance(Done) calls the callback.
  bool Reports(std::uint32_t Done) const { return Done >= Next_; }
  // False when the callback asked to stop.
  bool Advance(std::uint32_t Done) {
    if (Done < Next_) return true;
    const int percent = PercentOf(Done);
    Last_ = percent;
    Next_ = FirstReaching(Last_ + Step_);
    bool abort = false;
    Query_.ReportQueryProgress(percent, abort);
    return !abort;
  }
  void Finish() {
    if (Last_ >= 100) return;
    bool abort = false;
    Query_.ReportQueryProgress(100, abort);
  }

 private:
  int PercentOf(std::uint32_t Done) const {
    return Total_ > 0 ? static_cast<int>(std::min<std::uint64_t>(100, std::uint64_t{Done} * 100 / Total_)) : 100;
  }
  // The least Done whose percentage is at least Percent: Done * 100 >=
  // Percent * Total; none past 100.
  std::uint64_t FirstReaching(int Percent) const {
    if (Percent > 100) return std::numeric_limits<std::uint64_t>::max();
    return (std::uint64_t(Percent) * Total_ + 99) / 100;
  }

  TDataQuery& Query_;
  std::uint32_t Total_;
  std::uint16_t Step_;
  int Last_ = 0;
  std::uint64_t Next_;
};

TStatementTransactionSettings TransactionSettings(const TDataQuery& Query) {
  return {.CommitInterval = Query.CommitInterval, .CommitIntervalGiven = Query.CommitIntervalGiven,
          .Flush = Query.CommitFlush};
}

// No records and not one index page: what leaving keys aside asks.
bool TreesEmpty(TFilteredCursor& Target) {
  TSharedTable& table = *Target.GetTable();
  if (table.GetDataFile()->GetRecordCount() != 0) return false;
  const TIndexFile& indexes = *table.GetIndexFile();
  for (int i = 0; i <= indexes.GetIndexCount(); ++i) {
    if (indexes.GetRootPage(i) != 0) return false;
  }
  return true;
}

// Builds the trees of the deferred keys once: a failure on the way ends the
// deferral too.
void BuildDeferredKeys(std::optional<TDeferredIndexKeys>& Deferred) {
  if (!Deferred) return;
  try {
    Deferred->BuildAll();
  } catch (...) {
    Deferred.reset();
    throw;
  }
  Deferred.reset();
}

// After a failure in the caller's transaction, which keeps the rows that
// went in: their deferred keys go into the trees.  A failure on the way
// (the file layer's) leaves the statement's own error to be raised.
void BuildKeysOfKeptRows(std::optional<TDeferredIndexKeys>& Deferred) noexcept {
  try {
    BuildDeferredKeys(Deferred);
  } catch (...) {
    Deferred.reset();
  }
}

TDataDirectory& TargetDirectoryOf(TDataQuery& Query) {
  return Query.ChangeTarget->Directory != nullptr ? *Query.ChangeTarget->Directory : *Query.GetDirectory();
}

}  // namespace

// ---- INSERT -----------------------------------------------------------------------------------

bool TDataQuery::ExecuteInsertValues() {
  RowsAffected = 0;
  if (Statement->ParamCount() > 0) VerifyValues();
  TFilteredCursor& target = *ChangeTarget->Cursor;
  target.Refresh();
  std::vector<std::uint8_t>& record = ChangeTarget->RecordBuffer;
  target.InitRecord(record.data());
  TValueAssigner assigner(*this, target, "INSERT");
  try {
    for (std::size_t i = 0; i < UpdateValues.size(); ++i) {
      TExpToken* value = UpdateValues[i]->Expression.get();
      EvaluateExpression(value, nullptr, this, nullptr, LocaleID);
      assigner.Assign(*UpdateFields[i], *value, record.data());
    }
    target.AppendRecord(record.data());
  } catch (...) {
    target.FreeUnpostedBlobs();
    throw;
  }
  RowsAffected = 1;
  return true;
}

// The most rows an UPDATE builds ahead of their changes.
constexpr std::size_t kRowsBuiltAhead = 16;
// The most rows an INSERT ... SELECT builds ahead of their appends: each
// batch costs a read operation of the source and an append run of the
// target, which this many rows share.
constexpr std::size_t kInsertRowsBuiltAhead = 64;

bool TDataQuery::ExecuteInsertSelect() {
  RowsAffected = 0;
  TDataQuery& source = *SubQueries.front();
  TFilteredCursor& result = *source.TargetCursor;
  TFilteredCursor& target = *ChangeTarget->Cursor;
  target.Refresh();
  WriteTablesInvolved();
  TValueAssigner assigner(*this, target, "INSERT");
  const TStoredColumnCopies stored(result, target, UpdateFields, UpdateValues);
  TStatementTransaction transaction(TargetDirectoryOf(*this), target, TransactionSettings(*this));
  TProgress progress(*this, result.GetRecordCount(), target.GetProgressStep());
  bool cancelled = false;
  std::optional<TDeferredIndexKeys> deferred;
  try {
    transaction.Begin(ChangeTarget->TableName);
    // Into an empty table, the first batch leaves the keys of the
    // non-unique indexes aside and builds their trees from the sorted keys
    // before it commits, or in the caller's transaction before the
    // statement ends, however it ends: every row it leaves has its keys.
    // In a transaction of its own, unless a record-error handler must see
    // the row that repeats a key of a unique index, the unique indexes wait
    // too: the repeated key fails the batch then, with the duplicate-key
    // error, and a rollback takes the records back with the trees.  In the
    // caller's transaction the rows before the one that repeats a key stay,
    // so unique keys go in row by row.
    const auto rowErrorsHandled = [&target] {
      return !target.NoTriggers && static_cast<bool>(target.GetDirectory()->Engine().Hooks().OnTriggerError);
    };
    bool uniqueKeysWait = false;
    if (TreesEmpty(target)) {
      uniqueKeysWait = transaction.Own() && !rowErrorsHandled();
      deferred.emplace(target, uniqueKeysWait, TDeferredIndexKeys::kDefaultBudget, true);
    }
    // Each row becomes a cached unit of the target's data file, and each
    // row of the first batch a key of each deferred index: room for them is
    // made once.
    target.GetTable()->GetDataFile()->ExpectMoreUnits(result.GetRecordCount());
    if (deferred) deferred->Expect(std::min<std::int64_t>(result.GetRecordCount(), transaction.Interval()));
    // Rows are built a few ahead of their appends when nothing can watch in
    // between (no trigger handler, no BLOB field to hold unposted), so that
    // their record hashes are worked out side by side.  Each is appended as
    // before, in order; a row that fails to build or read fails after the
    // rows before it went in.
    const std::size_t ahead = target.TriggerHandlersRun() || target.GetBlobFieldCount() > 0 ? 1 : kInsertRowsBuiltAhead;
    const std::size_t size = target.GetRecordSize();
    std::vector<std::uint8_t> built(ahead * size);
    std::vector<std::uint8_t*> builtRows(ahead);
    std::vector<std::uint32_t> seenAt(ahead);
    std::vector<TMD5Digest> hashes(ahead);
    for (std::size_t j = 0; j < ahead; ++j) builtRows[j] = built.data() + j * size;
    // The rows of one append run: a run ends with a row that commits a
    // batch or reports progress, so that both see the table as after that
    // row, as when each row goes in alone.
    // Of rows in one run only the last can commit a batch or report
    // progress: the rows before it are counted at once.
    const auto countRows = [&](std::size_t First, std::size_t Count) {
      if (Count == 0 || cancelled) return;
      transaction.RowsChanged(static_cast<std::uint32_t>(Count - 1));
      if (deferred && transaction.CommitsAtNextRow()) BuildDeferredKeys(deferred);
      transaction.RowChanged();
      RowsAffected = transaction.Kept();
      cancelled = !progress.Advance(seenAt[First + Count - 1]);
    };
    const auto appendBuilt = [&](std::size_t Count) {
      if (ahead > 1) target.ComputeRecordHashes(builtRows.data(), Count, hashes.data());
      for (std::size_t first = 0; first < Count && !cancelled;) {
        const std::size_t toCommit = transaction.RowsToNextCommit();
        std::size_t run = 1;
        while (first + run < Count && run < toCommit && !progress.Reports(seenAt[first + run - 1])) ++run;
        // A record-error handler registered since the batch began must see
        // each later row that repeats a key as it goes in: the keys held so
        // far go into the trees now.
        if (uniqueKeysWait && deferred && rowErrorsHandled()) BuildDeferredKeys(deferred);
        std::size_t appended = 0;
        try {
          target.AppendRecords(builtRows.data() + first, run, ahead > 1 ? &hashes[first] : nullptr, appended);
        } catch (...) {
          countRows(first, appended);
          throw;
        }
        countRows(first, run);
        first += run;
      }
    };
    std::uint32_t seen = 0;
    bool more = true;
    result.SetToBegin();
    while (more && !cancelled) {
      std::size_t count = 0;
      try {
        // Building a row writes nothing but its own buffer: the rows built
        // ahead are read in one operation of the source, brought up to date
        // with its table once.  A change made while rows go in (by a
        // trigger handler or the progress callback) shows from the next
        // batch on.
        result.HeldOperation([&] {
          // Each row is built from the source's current record, before the
          // next read moves it.
          while (count < ahead && (more = result.GetNextRecord(nullptr) == 0)) {
            ++seen;
            const std::uint8_t* row = result.CurrentRecord();
            if (TTableCursor::GetRecordStatus(row) == 1) continue;
            std::uint8_t* into = built.data() + count * size;
            target.InitRecord(into);
            for (std::size_t i = 0; i < UpdateValues.size(); ++i) {
              if (stored.Put(i, target, row, into)) continue;
              TExpToken& value = *UpdateValues[i]->Expression;
              TTableCursor::ReadColumnForExpression(&result, row, value);
              assigner.Assign(*UpdateFields[i], value, into);
            }
            seenAt[count++] = seen;
          }
        });
      } catch (...) {
        appendBuilt(count);
        throw;
      }
      appendBuilt(count);
    }
    if (!cancelled || !transaction.Own()) BuildDeferredKeys(deferred);
    transaction.Finish(cancelled);
  } catch (...) {
    if (!transaction.Own()) BuildKeysOfKeptRows(deferred);
    deferred.reset();
    target.FreeUnpostedBlobs();
    transaction.Abandon();
    RowsAffected = transaction.Kept();
    target.Resync();
    throw;
  }
  RowsAffected = transaction.Kept();
  target.Resync();
  if (!cancelled) progress.Finish();
  return !cancelled;
}

// ---- UPDATE and DELETE ------------------------------------------------------------------------

namespace {

// UPDATE rows built ahead of their changes, where nothing can watch in
// between (the target walked alone in physical order, no sub-query, no
// trigger handler, no BLOB field): Hold builds the walk's current row from
// the row as walked, and Flush works the record hashes of the rows held out
// side by side, then changes them in order as if each alone
// (TEditCursor::ModifyRecordRun).
class TUpdatesAhead {
 public:
  using TBuild = std::function<void(std::uint8_t* Into)>;

  // Build makes the new image of the target's current row (its RecordBuffer)
  // in Into; LastChanged is the slot changed last.
  TUpdatesAhead(TSourceTable& Target, TBuild Build, std::int32_t& LastChanged)
      : Target_(Target),
        Cursor_(*Target.Cursor),
        Build_(std::move(Build)),
        LastChanged_(LastChanged),
        Size_(Cursor_.GetRecordSize()),
        Walked_(kRowsBuiltAhead * Size_),
        Built_(kRowsBuiltAhead * Size_),
        BuiltRows_(kRowsBuiltAhead),
        Slots_(kRowsBuiltAhead),
        Hashes_(kRowsBuiltAhead) {
    for (std::size_t i = 0; i < kRowsBuiltAhead; ++i) BuiltRows_[i] = &Built_[i * Size_];
  }

  std::size_t Held() const { return Held_; }

  // Holds the walk's current row, built; false, holding nothing more, when
  // it is to be changed alone (its build fails, or its slot was changed or
  // held just before).
  bool Hold() {
    if (Held_ == kRowsBuiltAhead) return false;
    const std::uint8_t* row = Target_.RecordBuffer.data();
    const std::int32_t slot = TTableCursor::GetRecordNumber(row);
    if (slot == LastChanged_ || (Held_ > 0 && slot == Slots_[Held_ - 1])) return false;
    try {
      Build_(BuiltRows_[Held_]);
    } catch (...) {
      return false;
    }
    std::memcpy(&Walked_[Held_ * Size_], row, Size_);
    Slots_[Held_++] = slot;
    return true;
  }

  // Changes the rows held in order, Changed() after each.  A row that fails
  // raises its error with the rows before it changed; the rows after it are
  // dropped.  With KeepWalk the walk's current row, which the rows held come
  // before, is stood on and in the target's RecordBuffer again afterwards.
  template <typename TChanged>
  void Flush(bool KeepWalk, const TChanged& Changed) {
    const std::size_t count = std::exchange(Held_, 0);
    if (count == 0) return;
    std::vector<std::uint8_t>& row = Target_.RecordBuffer;
    if (KeepWalk) WalkRow_.assign(row.begin(), row.end());
    Cursor_.ComputeRecordHashes(BuiltRows_.data(), count, Hashes_.data());
    // The rows are counted once changed, also when one fails: nothing reads
    // the count in between, and a run ends with the row that commits a batch.
    std::size_t changed = 0;
    const auto countChanged = [&] {
      for (std::size_t i = 0; i < changed; ++i) {
        LastChanged_ = Slots_[i];
        Changed();
      }
    };
    try {
      Cursor_.ModifyRecordRun(Slots_.data(), Walked_.data(), BuiltRows_.data(), Hashes_.data(), count, row.data(),
                              [&](std::size_t I) { Build_(BuiltRows_[I]); }, changed);
    } catch (...) {
      countChanged();
      throw;
    }
    countChanged();
    if (KeepWalk) {
      Cursor_.StandOnSlot(TTableCursor::GetRecordNumber(WalkRow_.data()));
      std::memcpy(row.data(), WalkRow_.data(), Size_);
    }
  }

 private:
  TSourceTable& Target_;
  TFilteredCursor& Cursor_;
  TBuild Build_;
  std::int32_t& LastChanged_;
  std::size_t Size_;
  std::vector<std::uint8_t> Walked_;
  std::vector<std::uint8_t> Built_;
  std::vector<std::uint8_t*> BuiltRows_;
  std::vector<std::int32_t> Slots_;
  std::vector<TMD5Digest> Hashes_;
  std::vector<std::uint8_t> WalkRow_;
  std::size_t Held_ = 0;
};

// The walk both statements share: the rows found as a canned SELECT finds
// them, the statement transaction around Change, which is called for every
// qualifying row and answers whether it moved the walk on itself.  With
// BatchKeyRemovals, deletes remove their index keys batch by batch where
// nothing reads the target by an index meanwhile.  With Ahead, rows are held
// there and changed a few at a time; the rows held are changed before a
// progress report, before a row changed alone and when the walk ends or
// fails, and a run of them ends with a row that commits a batch, so that
// the rows are changed and counted in the walk's order, each seeing the
// table as when each row is changed alone.
template <typename TChange>
bool ChangeRows(TDataQuery& Query, TChange&& Change, bool BatchKeyRemovals = false,
                TUpdatesAhead* Ahead = nullptr) {
  TSourceTable& target = *Query.ChangeTarget;
  TSourceTable& driver = *Query.SourceTables.front();
  TFilteredCursor& cursor = *target.Cursor;
  TRefreshPause pause(Query, target);
  TStatementTransaction transaction(TargetDirectoryOf(Query), cursor, TransactionSettings(Query));
  TExpTokenHolder scan;
  if (Query.ScanExpression != nullptr) {
    scan = PrepareExpression(Query.ScanExpression.get(), &Query, &TDataQuery::ReadSourceColumn, Query.Locale(),
                             false, true);
  }
  TProgress progress(Query, cursor.GetRecordCount(), cursor.GetProgressStep());
  bool cancelled = false;
  try {
    transaction.Begin(target.TableName);
    // The target walked alone changes every row of its view, each locked in
    // turn: a batch's locks are known before its first.
    const bool alone = !cursor.Exclusive && Query.SourceTables.size() == 1 && scan == nullptr &&
                       Query.JoinScanExpression == nullptr;
    const std::int64_t viewRows = alone ? cursor.GetRecordCount() : 0;
    const auto expectBatch = [&] {
      const std::int64_t left = viewRows - transaction.Counted();
      if (left > 0) ExpectRecordLocks(*cursor.GetTable(), std::min<std::int64_t>(left, transaction.Interval()));
    };
    expectBatch();
    // The target walked alone through filters made beforehand, in its own
    // transaction (a failure rolls the batch back), with no trigger and no
    // sub-query that could read it while its keys wait.
    std::optional<TBatchedKeyRemoval> removals;
    if (BatchKeyRemovals && transaction.Own() && Query.SourceTables.size() == 1 && scan == nullptr &&
        Query.JoinScanExpression == nullptr && Query.SubQueries.empty() && !cursor.TriggerHandlersRun()) {
      removals.emplace(cursor);
    }
    const auto counted = [&] {
      const bool batchEnds = transaction.CommitsAtNextRow();
      if (removals && batchEnds) removals->Apply();
      transaction.RowChanged();
      Query.RowsAffected = transaction.Kept();
      if (batchEnds) expectBatch();
    };
    std::uint32_t seen = 0;
    std::int32_t lastSlot = -1;
    try {
      bool more = driver.FirstRow();
      while (more) {
        const std::int32_t slot = TTableCursor::GetRecordNumber(target.RecordBuffer.data());
        if (slot != lastSlot) {
          lastSlot = slot;
          ++seen;
          if (Ahead != nullptr && progress.Reports(seen)) Ahead->Flush(true, counted);
          if (!progress.Advance(seen)) {
            cancelled = true;
            break;
          }
        }
        bool moved = false;
        if (!target.AtEnd && ConditionHolds(scan.get(), Query) &&
            ConditionHolds(Query.JoinScanExpression.get(), Query)) {
          if (Ahead != nullptr && Ahead->Hold()) {
            if (Ahead->Held() >= std::min<std::size_t>(kRowsBuiltAhead, transaction.RowsToNextCommit())) {
              Ahead->Flush(false, counted);
            }
          } else {
            if (Ahead != nullptr) Ahead->Flush(true, counted);
            // Change works on the target cursor's current record: a row a
            // seek read is stood on first.
            if (target.ReadsSeekSlots()) cursor.StandOnRecordOf(target.RecordBuffer.data());
            if (Change(moved)) counted();
          }
        }
        more = moved ? driver.FirstRowFromCurrent() : driver.NextRow();
      }
    } catch (...) {
      if (Ahead != nullptr) Ahead->Flush(false, counted);
      throw;
    }
    if (Ahead != nullptr) Ahead->Flush(false, counted);
    if (removals && !cancelled) removals->Apply();
    transaction.Finish(cancelled);
  } catch (...) {
    transaction.Abandon();
    Query.RowsAffected = transaction.Kept();
    Quietly([&] { cursor.Resync(); });
    throw;
  }
  Query.RowsAffected = transaction.Kept();
  cursor.Resync();
  if (!cancelled) progress.Finish();
  return !cancelled;
}

}  // namespace

// Filters of the WHERE condition and the join order, as a canned SELECT
// makes them; the target walks in physical order.
void TDataQuery::StartChangeWalk() {
  ResetRunState();
  if (Statement->ParamCount() > 0) {
    VerifyCondition(WhereCondition.get(), true);
    VerifyCondition(ScanExpression.get(), true);
    for (const auto& table : SourceTables) {
      for (const auto& join : table->Joins) VerifyCondition(join->Condition.get(), true);
    }
    if (Kind == qkUpdate) VerifyValues();
  }
  for (const auto& table : SourceTables) table->Cursor->Refresh();
  ChangeTarget->Cursor->SelectIndex(kPhysicalOrder);
  WriteTablesInvolved();
  WhereNotesWritten_ = 0;
  ApplyWhere(1);
  if (HasJoins) OrderJoins();
  ApplyWhere(0);
  WriteRowLoopNotes();
}

bool TDataQuery::ExecuteUpdate() {
  RowsAffected = 0;
  StartChangeWalk();
  TSourceTable& target = *ChangeTarget;
  TFilteredCursor& cursor = *target.Cursor;
  TValueAssigner assigner(*this, cursor, "UPDATE");
  TRepeatedValues repeated(cursor, UpdateFields);
  std::vector<std::uint8_t> build(cursor.GetRecordSize(), 0);
  std::int32_t lastChanged = 0;
  const bool joined = SourceTables.size() > 1;
  // The new image of the target's current row, in Into.  Every value reads
  // the row as it was before this change.
  const auto buildRow = [&](std::uint8_t* Into) {
    std::memcpy(Into, target.RecordBuffer.data(), build.size());
    for (std::size_t i = 0; i < UpdateValues.size(); ++i) {
      TExpToken* value = UpdateValues[i]->Expression.get();
      EvaluateExpression(value, nullptr, this, &TDataQuery::ReadSourceColumn, LocaleID);
      if (repeated.Put(i, *value, Into)) continue;
      assigner.Assign(*UpdateFields[i], *value, Into);
      repeated.Note(i, *value, Into);
    }
  };
  std::optional<TUpdatesAhead> ahead;
  if (!joined && SourceTables.front().get() == &target && SubQueries.empty() && ScanExpression == nullptr &&
      JoinScanExpression == nullptr && !target.SeekingWhere && target.SeekingJoin == nullptr &&
      cursor.IsPhysicalOrder() && !cursor.Exclusive && !cursor.TriggerHandlersRun() && cursor.GetBlobFieldCount() == 0) {
    ahead.emplace(target, buildRow, lastChanged);
  }
  return ChangeRows(*this, [&](bool& Moved) {
    Moved = false;
    const std::int32_t slot = TTableCursor::GetRecordNumber(target.RecordBuffer.data());
    if (!joined && slot == lastChanged) return false;
    cursor.CheckResult(cursor.StartEdit(target.RecordBuffer.data()));
    try {
      buildRow(build.data());
      cursor.ModifyRecord(build.data(), {.Reposition = false});
    } catch (...) {
      Quietly([&] { cursor.CancelRecord(); });
      throw;
    }
    std::memcpy(target.RecordBuffer.data(), build.data(), build.size());
    lastChanged = slot;
    return true;
  }, false, ahead ? &*ahead : nullptr);
}

bool TDataQuery::ExecuteDelete() {
  RowsAffected = 0;
  StartChangeWalk();
  TSourceTable& target = *ChangeTarget;
  TFilteredCursor& cursor = *target.Cursor;
  const bool targetDrives = SourceTables.front().get() == &target;
  return ChangeRows(*this, [&](bool& Moved) {
    cursor.DeleteRecord(target.RecordBuffer.data(), false);
    Moved = targetDrives;
    return true;
  }, true);
}

}  // namespace orvane
