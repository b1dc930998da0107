// The canned result table of a SELECT: where it lives, its definition, and
// its end.
//
// An unnamed result is a temporary table in a folder of the process's own
// (result_folder.h), created new and owner-only; a statement that reads an
// encrypted table keeps its result in the in-memory database instead, so no
// clear copy of encrypted rows ever reaches the disk.  SELECT ... INTO names
// the result table, which stays after the statement.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/base_file.h"
#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/quietly.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/result_folder.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/table_creation.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_maintenance.h"

namespace orvane {

namespace {

constexpr std::string_view kMemoryDatabase = "Memory";
constexpr std::size_t kResultNameLength = 60;
// Memory for the index keys of a result gathered before its trees are built;
// past it the keys go in one by one.
constexpr std::size_t kDeferredKeyBudget = 64u << 20;
// The most record bytes a result keeps in the cache only, uncommitted,
// between runs (and never more than the engine gives results in memory);
// a result with BLOB fields keeps at most kHeldBlobResultRows rows.
constexpr std::int64_t kHeldResultBytes = std::int64_t{64} << 10;
constexpr std::int64_t kHeldBlobResultRows = 64;

}  // namespace

TFieldDescriptor TDataQuery::CalculatedColumnField(const TResultField& Column) {
  TFieldDescriptor field;
  field.DataType = Column.DataType;
  field.SubType = Column.SubType;
  field.Scale = Column.Scale;
  if (Column.DataType == dtString) {
    field.Size = static_cast<std::uint16_t>(Column.Size > 0 ? Column.Size - 1 : 0);
  } else if (Column.DataType == dtBytes || Column.DataType == dtVarBytes) {
    field.Size = Column.Size;
  }
  return field;
}

bool TDataQuery::ReadsEncryptedTable() const {
  for (const auto& table : SourceTables) {
    if (table->Cursor != nullptr && table->Cursor->GetEncrypted()) return true;
  }
  for (const auto& query : SubQueries) {
    if (query->ReadsEncryptedTable()) return true;
  }
  for (const auto& query : SetQueries) {
    if (query->ReadsEncryptedTable()) return true;
  }
  return false;
}

void TDataQuery::OpenTarget() {
  TEngineSession& session = *GetSession();
  std::string name = TableName;
  std::replace(name.begin(), name.end(), '/', '\\');
  ResultInOwnFolder_ = false;
  if (name.empty()) {
    ResultIsTemporary_ = true;
    if (ReadsEncryptedTable()) {
      ResultDirectory_ = session.OpenDirectory(kMemoryDatabase, "", false, false);
    } else {
      const std::string folder = ProcessResultFolder(session.GetPrivateDir());
      ResultDirectory_ = session.OpenResultDirectory(folder);
      ResultInOwnFolder_ = true;
    }
    TargetDirectory = ResultDirectory_;
    const std::string file = Statement->TemporaryResultName(*TargetDirectory);
    name = ExtractFileNameNoExt(file, Engine().TableDataExtension);
  } else if (IsDirectoryPath(name)) {
    ResultIsTemporary_ = false;
    const std::size_t cut = name.find_last_of('\\');
    std::string folder = StripTrailingDelimiters(name.substr(0, cut));
    std::replace(folder.begin(), folder.end(), '\\', '/');
    ResultDirectory_ = IsMemoryDatabase(folder) ? session.OpenDirectory(kMemoryDatabase, "", false, false)
                                                : session.OpenDirectory(folder, folder, false, false);
    TargetDirectory = ResultDirectory_;
    name = ExtractFileNameNoExt(name.substr(cut + 1), Engine().TableDataExtension);
  } else {
    ResultIsTemporary_ = false;
    TargetDirectory = GetDirectory();
  }
  ResultCursor_ = std::make_unique<TFilteredCursor>(TargetDirectory);
  RowPlanResult_ = nullptr;  // a new cursor, perhaps where the last one was
  KeptRowPlace_.Record = nullptr;
  ResultCursor_->SetTableName(name);
  if (ResultIsTemporary_) ResultCursor_->SetDisplayName("query (" + ResultCursor_->GetTableName() + ")");
  TargetCursor = ResultCursor_.get();
}

TDataEngine& TDataQuery::Engine() const { return Statement->Engine(); }

void TDataQuery::CreateResultTable() {
  std::vector<TFieldDescriptor> fields;
  fields.reserve(ResultFields.size());
  std::uint32_t blobBlockSize = BlobBlockSize;
  for (const auto& table : SourceTables) blobBlockSize = std::max(blobBlockSize, table->Cursor->GetBlobBlockSize());
  for (const auto& column : ResultFields) {
    TFieldDescriptor field;
    if (!column->IsExpression && column->AggregateKind == akNone && column->SourceTable != nullptr) {
      field = column->SourceTable->Cursor->GetFieldDef(column->FieldNo);
      // The result holds values, not the source's rules.
      field.Required = false;
      field.MinValue.clear();
      field.MaxValue.clear();
      field.DefaultValue.clear();
      field.CharCase = TFieldCharCase::fcNoChange;
      field.Calculated = false;
      field.Description.clear();
      // A set operation may have widened a string or bytes column.
      if (field.DataType == dtString && column->Size > field.Size + 1u) {
        field.Size = static_cast<std::uint16_t>(column->Size - 1u);
      }
      if ((field.DataType == dtBytes || field.DataType == dtVarBytes) && column->Size > field.Size) {
        field.Size = column->Size;
      }
    } else {
      field = CalculatedColumnField(*column);
    }
    field.FieldNo = static_cast<std::int16_t>(column->ColumnNumber);
    field.Hidden = column->HiddenAggregate;
    field.Name = column->ResultName.substr(0, kResultNameLength);
    fields.push_back(std::move(field));
  }
  AddHiddenResultFields(fields);

  // The primary index: an IN sub-query's result in the order of its column,
  // which the IN filter then searches; otherwise the driver's primary key
  // fields that the result shows.  RecordID last.
  TIndexDescriptor primary;
  primary.Unique = true;
  primary.Compression = icFull;
  const TSourceTable* driver = GetFirstSourceTable();
  bool defaultOrder = true;
  ResultOrderedByDriverKey_ = false;
  if (MakeOrderIndex(primary)) {
    defaultOrder = false;
  } else if (SubQueryRole == srInSubSelect && !ResultFields.empty() && ResultFields.front()->DataType != dtBlob) {
    primary.FieldNumbers[primary.FieldCount++] = 1;
    defaultOrder = false;
  } else if (driver != nullptr && !driver->Cursor->IsDefaultPrimaryIndex()) {
    const TIndexDescriptor& key = driver->Cursor->GetIndexDef(0);
    bool wholeKey = key.Unique;
    for (std::size_t k = 0; k < key.FieldCount && primary.FieldCount + 1u < kMaxKeyFields; ++k) {
      bool shown = false;
      for (const auto& column : ResultFields) {
        if (column->IsExpression || column->SourceTable != driver || column->FieldNo != key.FieldNumbers[k]) continue;
        primary.FieldNumbers[primary.FieldCount] = static_cast<std::int16_t>(column->ColumnNumber);
        primary.FieldDescending[primary.FieldCount] = key.FieldDescending[k];
        ++primary.FieldCount;
        defaultOrder = false;
        shown = true;
        break;
      }
      // Past a key field the result does not show, the order is not the key's.
      if (!shown) wholeKey = false;
      if (!wholeKey) break;
    }
    ResultOrderedByDriverKey_ = wholeKey && !defaultOrder;
  }
  primary.FieldNumbers[primary.FieldCount] = -1;
  ++primary.FieldCount;
  std::vector<TIndexDescriptor> indexes;
  AddClauseIndexes(primary, indexes);
  if (Grouped && !ResultIsSingleRow) defaultOrder = false;
  indexes.insert(indexes.begin(), primary);

  TTableHeaderSettings settings;
  settings.LocaleID = LocaleID;
  settings.UserMajorVersion = UserMajorVersion;
  settings.UserMinorVersion = UserMinorVersion;
  settings.BlobBlockSize = blobBlockSize;
  settings.IndexPageSize = IndexPageSize;
  settings.Description = Description;
  settings.Encrypted = Encrypted;
  settings.Password = Password;
  const std::string name = ResultCursor_->GetTableName();
  const bool addedPassword = Encrypted && !GetSession()->HasPassword(Password);
  if (addedPassword) GetSession()->AddPassword(Password);
  try {
    CreateTableFiles(*TargetDirectory, name, settings, std::move(fields), std::move(indexes), {}, ResultIsTemporary_);
    ResultCursor_->Exclusive = true;
    ResultCursor_->Temporary = ResultIsTemporary_;
    ResultCursor_->ResultCursor = true;
    // The engine's own table: its writes run no record events.
    ResultCursor_->NoTriggers = true;
    // A single table's rows keep their RecordIDs under the default order.
    ResultCursor_->KeepRecordID = defaultOrder && SourceTables.size() == 1;
    ResultCursor_->OpenCursor();
    HideHelperColumns();
  } catch (...) {
    if (addedPassword) GetSession()->RemovePassword(Password);
    throw;
  }
  if (addedPassword) GetSession()->RemovePassword(Password);
  ResultBuffer_.assign(ResultCursor_->GetRecordSize(), 0);
}

// A run starts from an empty result: a temporary table, and a named one
// outside a transaction, is emptied in one step; inside a transaction the
// caller started a named one is deleted row by row, so that a rollback
// brings its rows back.
void TDataQuery::EmptyResult() {
  TFilteredCursor& cursor = *ResultCursor_;
  DropResultFilters();
  if (ResultIsTemporary_ || !cursor.GetTable()->GetInTransaction()) {
    EmptyTable(cursor);
    return;
  }
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  for (;;) {
    cursor.SetToBegin();
    if (cursor.GetNextRecord(record.data()) != 0) break;
    cursor.DeleteRecord(record.data(), false);
  }
}

void TDataQuery::DropResultFilters() {
  if (ResultCursor_->FilterCount() > 0) ResultCursor_->DropFilter(nullptr);
  SubQueryFilter_ = nullptr;
}

// Nobody else reads a result while it fills and a crash leaves nothing
// worth keeping, so its rows go in as one transaction of the result table:
// no row pays for a journal commit and a flush of its own.  The rows reach
// the table's files when the run ends, a cancelled run's rows too; a run
// that fails adds none of its rows.  A result table already
// in a transaction (one the caller started) fills inside that one.
//
// A small result filled from empty (ResultMayBeHeld) skips the commit: the
// transaction stays open, its index pages and headers stay in the cache,
// and the next run, or the close, rolls it back to the empty result its
// files still describe, instead of writing it and then emptying the files.
//
// A temporary result that the producer only appends to gathers its index
// keys in memory and builds each tree bottom-up once the rows are in (a
// cancelled run's too), instead of a descent per key.  A result of at most
// one row takes its key at its append: gathering would cost more than the
// one descent into an empty tree.
//
// Emptied inside the fill transaction, a result pays for one flush per run
// instead of two: its empty headers reach the files with the new rows.  The
// emptying cuts the files at once, so a run that fails rolls back to headers
// that still count the old rows: the result is emptied again, outside the
// transaction, before the failure goes on.  Such a run is never held, for
// the same reason.
bool TDataQuery::FillResult(bool EmptyFirst) {
  const auto fill = [this, EmptyFirst] {
    if (EmptyFirst) EmptyResult();
    const bool oneRow = AtMostOneRowSought();
    const bool appendsOnly = ResultFilledByAppendsOnly();
    if (!FillMayRewriteKeptRow(oneRow, appendsOnly)) DropKeptRow();
    if (oneRow || !appendsOnly) {
      const bool completed = ProduceRows();
      // A fill that wrote no row over the kept one leaves the result empty.
      DropKeptRow();
      return completed;
    }
    TDeferredIndexKeys deferred(*ResultCursor_, true, kDeferredKeyBudget);
    const bool completed = ProduceRows();
    deferred.BuildAll();
    return completed;
  };
  if (!EmptyFirst) {
    const bool empty = HeldRowKept_ || ResultCursor_->GetTable()->GetDataFile()->GetRecordCount() == 0;
    return InResultTransaction(fill, empty && ResultMayBeHeld());
  }
  try {
    return InResultTransaction(fill);
  } catch (...) {
    Quietly([&] { EmptyResult(); });
    throw;
  }
}

// An engine that gives results no memory wants every result on disk.
bool TDataQuery::ResultMayBeHeld() const {
  return ResultIsTemporary_ && ResultInOwnFolder_ && SubQueryRole == srOwnStatement && SetOperation == soNone &&
         SetQueries.empty() && Engine().TemporaryFileMemory.Limit() > 0;
}

bool TDataQuery::ResultSmallEnoughToHold() const {
  TFilteredCursor& cursor = *ResultCursor_;
  TSharedTable& table = *cursor.GetTable();
  // The header's count: the cursor's view is brought up to date after the fill.
  const std::int64_t rows = table.GetDataFile()->GetRecordCount();
  if (rows * cursor.GetRecordSize() > std::min(kHeldResultBytes, Engine().TemporaryFileMemory.Limit())) return false;
  const bool blobs = table.HasBlobFields();
  if (blobs && rows > kHeldBlobResultRows) return false;
  // A unit spilled to disk is better written where it belongs.
  for (const TBufferedFile* file : {static_cast<TBufferedFile*>(table.GetDataFile()),
                                    static_cast<TBufferedFile*>(table.GetIndexFile()),
                                    blobs ? static_cast<TBufferedFile*>(table.GetBlobFile()) : nullptr}) {
    if (file != nullptr && !file->SpillFileName().empty()) return false;
  }
  return true;
}

void TDataQuery::ReleaseHeldResult() {
  if (!ResultHeld_) return;
  ResultHeld_ = false;
  HeldEmptied_ = false;
  HeldRowKept_ = false;
  KeptRowPlace_.Record = nullptr;
  DropResultFilters();
  TSharedTable& table = *ResultCursor_->GetTable();
  if (table.GetInTransaction()) table.EndTransaction(HeldFrom_ ? &*HeldFrom_ : nullptr);
  HeldFrom_.reset();
  ResultCursor_->Resync();
}

void TDataQuery::EmptyHeldResult() {
  if (!ResultHeld_ || HeldEmptied_) return;
  TSharedTable& table = *ResultCursor_->GetTable();
  if (!HeldFrom_ || !table.GetInTransaction()) {
    ReleaseHeldResult();
    return;
  }
  DropResultFilters();
  // A one-row result keeps its row for the fill to write over.  A row the
  // last run wrote over a kept one, with nothing changed since, is one the
  // table lets keep.
  HeldRowKept_ = KeptRowPlaceHolds() || HeldRowMayBeKept();
  if constexpr (kEngineChecks) {
    ORVANE_CHECK(!KeptRowPlaceHolds() || HeldRowMayBeKept(), "a row written over the kept one may be kept again");
  }
  if (!HeldRowKept_) table.EmptyInTransaction(*HeldFrom_);
  HeldEmptied_ = true;
  // The cursor's view is left as it was: ExecuteSelect refreshes it once,
  // after the fill, or at once when the run fails before its fill.
}

bool TDataQuery::ResultFilledByAppendsOnly() const {
  // Grouping and DISTINCT look rows up in the result; a TOP over an order
  // the result makes replaces rows.
  return ResultIsTemporary_ && !ResultIsSingleRow && !Grouped && !Distinct && !(Top >= 0 && OrderMadeByResult());
}

bool TDataQuery::AtMostOneRowSought() const {
  if (SourceTables.size() != 1 || HasJoins || !SetQueries.empty()) return false;
  const TSourceTable& driver = *SourceTables.front();
  return driver.SeekingWhere && driver.SeekSlots.size() <= 1;
}

// Only a named result and a set operation's (which looks rows up by their
// hash) read the rows' hashes.
bool TDataQuery::ResultRowsHashed() const { return !ResultIsTemporary_ || !SetQueries.empty(); }

void TDataQuery::AppendResultRow(std::uint8_t* Row) {
  if (HeldRowKept_ && RewriteKeptRow(Row)) return;
  ResultCursor_->AppendRecord(Row, {.KeepAutoInc = true, .SkipUniqueCheck = true, .ComputeHash = ResultRowsHashed()});
}

// A held result emptied in memory fills in the transaction it kept, which
// started from the same empty headers.
bool TDataQuery::InResultTransaction(const std::function<bool()>& Work, bool MayHold) {
  TSharedTable& table = *ResultCursor_->GetTable();
  const bool continuing = HeldEmptied_ && table.GetInTransaction();
  HeldEmptied_ = false;
  ResultHeld_ = false;
  if (!continuing) {
    if (table.GetInTransaction()) return Work();
    table.StartTransaction();
    HeldFrom_.reset();
    if (MayHold) HeldFrom_ = table.WrittenHeaderImages();
    HeldFromLastRecordID_ = table.GetDataFile()->GetLastRecordID();
  }
  bool completed = false;
  try {
    completed = Work();
  } catch (...) {
    HeldFrom_.reset();
    HeldRowKept_ = false;
    KeptRowPlace_.Record = nullptr;
    Quietly([&] { table.EndTransaction(); });
    Quietly([&] { ResultCursor_->Resync(); });
    throw;
  }
  if (MayHold && ResultSmallEnoughToHold()) {
    ResultHeld_ = true;
    return completed;
  }
  HeldFrom_.reset();
  table.CommitTransaction({.EndTransaction = true});
  return completed;
}

void TDataQuery::CloseResult() noexcept {
  SubQueryFilter_ = nullptr;
  if (ResultCursor_ != nullptr) {
    // A table in a transaction would stay open past its close.
    Quietly([&] { ReleaseHeldResult(); });
    const std::string name = ResultCursor_->GetTableName();
    // What the data file was before the close: the engine deletes a
    // temporary file at its last close, and deleting the table after that
    // would only probe each of its files and fail.
    std::string dataFile;
    bool inMemory = false;
    bool goesWithLastClose = false;
    if (ResultCursor_->IsOpen() && ResultCursor_->GetTable() != nullptr) {
      const TEngineFile& data = *ResultCursor_->GetTable()->GetDataFile();
      dataFile = data.FileName;
      inMemory = data.InMemory;
      goesWithLastClose = data.File() != nullptr && data.File()->Temporary();
    }
    Quietly([&] { ResultCursor_->CloseCursor(ResultIsTemporary_); });
    ResultCursor_.reset();
    RowPlanResult_ = nullptr;
    if (ResultIsTemporary_ && !dataFile.empty() && TargetDirectory != nullptr) {
      Quietly([&] {
        TDataEngine& engine = TargetDirectory->Engine();
        int index = 0;
        if (goesWithLastClose && !engine.FindFile(dataFile, inMemory, index)) return;
        if (engine.FileExists(dataFile, inMemory)) TargetDirectory->DeleteTable(name);
      });
    }
  }
  TargetCursor = nullptr;
  if (ResultDirectory_ != nullptr) {
    TEngineSession* session = GetSession();
    TDataDirectory* directory = ResultDirectory_;
    ResultDirectory_ = nullptr;
    Quietly([&] { session->CloseDirectory(directory); });
  }
  TargetDirectory = nullptr;
}

}  // namespace orvane
