/*
 * Runs one database of a session: a name-sorted list of shared open tables, the folder's locks,
 * and the cursors and statements registered with it. OpenTable looks a name up by binary search
 * and either shares the object found or builds one under the spelling found on disk; CloseTable
 * frees it when nothing holds it any more. Deleting, renaming and releasing check that the folder
 * is writable, close the table's handles, do the file work and then take the object out of the
 * list. Opening sets up the locks before recovery, and destruction rolls back before it frees
 * tables and locks.
 */
#include "dbengine/sql/database_folders.h"

#include <algorithm>
#include <cstdlib>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/table_services.h"
#include "dbengine/core/temp_files.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/transaction_journal.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_file_swap.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {
namespace {

constexpr std::size_t kDatabaseNameMax = 60;

// Cuts every byte of 32 or below, so tabs and control characters go too. The casts matter: with a
// signed char, letters from 128 up would be negative and be cut as blanks. The result points into
// Text and lives no longer than it.
std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32) Text.remove_suffix(1);
  return Text;
}

// The one order of Tables_. The binary search and the insertion must both use it, or listed tables
// would no longer be found.
int CompareTableNames(std::string_view A, std::string_view B) {
  return AnsiCompareTextShort(TrimBlanks(A), TrimBlanks(B));
}

// Switches the folder's KeepTablesOpen off for one call.
class TKeepOpenOff {
 public:
  // Holds a reference to the live flag, so the guard must not outlive it. The destructor writes
  // back the saved value, not true, and does so on an exception as well.
  explicit TKeepOpenOff(bool& Flag) : Flag_(Flag), Saved_(Flag) { Flag_ = false; }
  ~TKeepOpenOff() { Flag_ = Saved_; }
  TKeepOpenOff(const TKeepOpenOff&) = delete;
  TKeepOpenOff& operator=(const TKeepOpenOff&) = delete;

 private:
  bool& Flag_;
  bool Saved_;
};

}  // namespace

TDataDirectory::TDataDirectory(TEngineSession* Session, std::string_view Name,
                               std::string_view Folder)
    : Session_(Session), Name_(Name.substr(0, kDatabaseNameMax)), Folder_(Folder) {
  // Name_ and Folder_ must be set by now, since IsInMemory and GetLocation read them.
  Locks_ = std::make_unique<TDataDirectoryLocks>(Engine(), Folder_, IsInMemory(), GetLocation());
  Locks_->Open();
  // Must be known before recovery, because a folder without locking is left as it is by the swap
  // recovery below.
  ReadOnly_ = Locks_->LockingDisabled();
  // A swap of table files or a commit that died half way is finished or
  // undone before any table is read.
  if (!IsInMemory() && !ReadOnly_) RecoverTableFileSwaps(Engine(), Folder_, GetLocation());
  RecoverJournal(TTransactionJournal::TJournalLook::ReadContent);
}

TDataDirectory::~TDataDirectory() {
  TriggerDatabase.reset();
  // A running transaction is rolled back whole: its tables leave it and the
  // folder's transaction bytes go, which would otherwise stay locked in this
  // process for every later session on the folder.
  if (InTransaction) Quietly([&] { Rollback(); });
  while (!Statements_.empty()) {
    TSafeObject* statement = Statements_.back();
    // Taken off the list before the delete: a statement that unregisters while it is freed then
    // finds no entry, and the loop never sees a dead pointer.
    Statements_.pop_back();
    delete statement;
  }
  // The cursors belong to their creators: they are closed and let go of
  // this folder, and may only be destroyed from then on.
  while (!Cursors_.empty()) {
    TTableCursor* cursor = Cursors_.back();
    Cursors_.pop_back();
    cursor->LeaveFolder();
  }
  // These are plain pointers to tables that Tables_ owns, so they go before the tables do.
  TransactionTables.clear();
  while (!Tables_.empty()) Tables_.pop_back();
  // The locks outlast the tables, because GetTableMarks reaches through Locks_ and a closing table
  // may still ask for its marks.
  Locks_.reset();
}

// Neither pointer is checked, so the session and its engine must outlive the directory.
TDataEngine& TDataDirectory::Engine() const { return *Session_->Engine(); }

void TDataDirectory::AddCursor(TTableCursor* Cursor) { Cursors_.push_back(Cursor); }

// A cursor that is not listed is ignored; the destructor relies on this, as it pops each entry
// before telling the cursor to leave.
void TDataDirectory::RemoveCursor(TTableCursor* Cursor) {
  const auto it = std::find(Cursors_.begin(), Cursors_.end(), Cursor);
  if (it != Cursors_.end()) Cursors_.erase(it);
}

void TDataDirectory::AddStatement(TSafeObject* Statement) { Statements_.push_back(Statement); }

void TDataDirectory::RemoveStatement(TSafeObject* Statement) {
  const auto it = std::find(Statements_.begin(), Statements_.end(), Statement);
  if (it != Statements_.end()) Statements_.erase(it);
}

// The name alone decides; Folder_ plays no part.
bool TDataDirectory::IsInMemory() const { return AnsiCompareTextShort(Name_, "Memory") == 0; }

std::string TDataDirectory::GetLocation() const {
  return IsInMemory() ? Name_ : TrimOneTrailingDelimiter(Folder_);
}

void TDataDirectory::GetTableNames(std::vector<std::string>& List) const {
  // The pattern is put together by plain joining, so Folder_ has to end in its delimiter.
  Engine().ListFiles(IsInMemory(), Folder_ + "*" + Engine().TableDataExtension, List, false);
}

std::string TDataDirectory::NameOnDisk(std::string_view Name) const {
  if (IsInMemory()) return std::string(Name);
  TDataEngine& engine = Engine();
  std::size_t index = 0;
  // An open table answers without touching the disk, since its object already carries the spelling
  // it was opened under.
  if (FindOpenTable(ExtractFileNameNoExt(TrimBlanks(Name), engine.TableDataExtension), index)) {
    return Tables_[index]->TableName();
  }
  const std::string& extension = engine.TableDataExtension;
  const std::string fileName = ForceFileExt(TrimBlanks(Name), extension, extension);
  // An exact hit gives Name back just as it came in, not the stem of the file.
  if (engine.FileExists(Folder_ + fileName, false)) return std::string(Name);
  const std::string wanted = ExtractFileNameNoExt(fileName, extension);
  std::vector<std::string> files;
  engine.ListFiles(false, Folder_ + "*" + extension, files, false);
  // Reached only when the exact spelling is missing. With "orders" on disk and "ORDERS" asked for,
  // the loop answers "orders".
  for (const std::string& file : files) {
    std::string stem = ExtractFileNameNoExt(file, extension);
    if (CompareTableNames(stem, wanted) == 0) return stem;
  }
  return std::string(Name);
}

// Binary search over the half-open range from low to high. On a miss Index is where the name
// belongs: with a, c, e open and d wanted, middle 1 (c) moves low to 2, middle 2 (e) moves high to
// 2, and Index is 2. InsertSorted depends on that.
bool TDataDirectory::FindOpenTable(std::string_view Name, std::size_t& Index) const {
  std::size_t low = 0;
  std::size_t high = Tables_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareTableNames(Tables_[middle]->TableName(), Name);
    if (order == 0) {
      Index = middle;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  Index = low;
  return false;
}

// Does not refuse a name that is already listed; OpenTable keeps names single by coming here only
// after a miss.
void TDataDirectory::InsertSorted(std::unique_ptr<TSharedTable> Table) {
  std::size_t index = 0;
  FindOpenTable(Table->TableName(), index);
  Tables_.insert(Tables_.begin() + static_cast<std::ptrdiff_t>(index), std::move(Table));
}

// Searches by address, so it also works when the table's name has changed. The caller receives
// ownership: dropping the result frees the table, which CloseTable, ReleaseTable and DeleteTable
// use on purpose.
std::unique_ptr<TSharedTable> TDataDirectory::TakeOut(TSharedTable* Table) {
  const auto it = std::find_if(Tables_.begin(), Tables_.end(),
                               [&](const auto& Entry) { return Entry.get() == Table; });
  if (it == Tables_.end()) return nullptr;
  std::unique_ptr<TSharedTable> taken = std::move(*it);
  Tables_.erase(it);
  return taken;
}

// A transaction over the whole folder also takes in tables opened while it runs. A restricted one
// keeps to its own tables, and tables of result cursors stay out.
void TDataDirectory::JoinCoveringTransaction(TSharedTable& Table, bool ResultCursor) {
  if (InTransaction && !RestrictedTransaction && !ResultCursor) Table.StartTransaction();
}

TSharedTable* TDataDirectory::OpenTable(std::string_view Name, std::string_view DisplayName,
                                        const TTableOpenOptions& Options) {
  std::size_t index = 0;
  if (FindOpenTable(Name, index)) {
    TSharedTable* table = Tables_[index].get();
    // An uncounted opening gets the object as it stands, with no exclusive check and no call of
    // Open.
    if (Options.NotCounted) return table;
    // Kept open by the folder alone (KeepTablesOpen): its handles are no
    // other user of the table.  An exclusive use closes them and opens the
    // table afresh, as if it had not been kept.
    const bool keptOnly = table->CursorCount() == 0 && !table->GetInTransaction();
    // No cursor has a use to give back here, hence SkipCount.
    if (keptOnly && Options.Exclusive) table->Close({.SkipCount = true});
    if (!keptOnly || (KeepTablesOpen && !Options.Exclusive)) {
      // Exclusive use clashes both ways: the object may already be held exclusively, or the new
      // opening may ask for it while cursors are there.
      if ((table->Exclusive || Options.Exclusive) &&
          (table->CursorCount() > 0 || !table->GetInTransaction())) {
        EngineErrors().RaiseError(ORVANE_OSEACCES,
                                  {.DatabaseName = GetLocation(), .TableName = table->GetTableName()});
      }
      table->Open({.VerifyHeaders = Options.VerifyHeaders});
    } else {
      table->Exclusive = Options.Exclusive;
      table->Temporary = Options.Temporary;
      // An object that is still open keeps the mode its files were opened in.
      if (!table->IsOpen()) table->ReadOnly = ReadOnly_;
      table->Open({.VerifyHeaders = Options.VerifyHeaders});
      JoinCoveringTransaction(*table, Options.ResultCursor);
    }
    return table;
  }

  // Owned by this function until Open has succeeded, so an exception frees it before it ever
  // reaches the list.
  auto table = std::make_unique<TSharedTable>(this);
  table->SetTableName(NameOnDisk(Name));
  table->SetDisplayName(DisplayName);
  table->Exclusive = Options.Exclusive;
  table->Temporary = Options.Temporary;
  table->ReadOnly = ReadOnly_;
  table->Open({.SkipCount = Options.NotCounted, .VerifyHeaders = Options.VerifyHeaders});
  JoinCoveringTransaction(*table, Options.ResultCursor);
  TSharedTable* result = table.get();
  InsertSorted(std::move(table));
  return result;
}

void TDataDirectory::CloseTable(TSharedTable* Table, const TTableCloseOptions& Options) {
  const auto it = std::find_if(Tables_.begin(), Tables_.end(),
                               [&](const auto& Entry) { return Entry.get() == Table; });
  // An object this directory does not hold is not looked into.
  if (it == Tables_.end()) EngineErrors().RaiseError(ORVANE_OSENOENT, {.DatabaseName = GetLocation()});
  bool keep = false;
  if (Options.Release) {
    // Release closes without giving a use back, and KeepTablesOpen has no say in whether the
    // object stays.
    Table->Close({.Discard = Options.Discard, .SkipCount = true});
    keep = Table->CursorCount() > 0 || Table->GetInTransaction();
  } else {
    if (Table->CursorCount() > 0) Table->Close({.Discard = Options.Discard});
    keep = Table->CursorCount() > 0 || Table->GetInTransaction() ||
           (KeepTablesOpen && !Table->Exclusive);
  }
  // Frees the object unless it is kept, so the caller's pointer may be dead after CloseTable.
  if (!keep) TakeOut(Table);
}

bool TDataDirectory::TableExists(std::string_view Name, const TLookup& Lookup) const {
  const TDataEngine& engine = Engine();
  const std::string& extension =
      Lookup.Temporary ? engine.TableDataTempExtension : engine.TableDataExtension;
  const std::string fileName = ForceFileExt(Name, engine.TableDataExtension, extension);
  std::size_t index = 0;
  if (FindOpenTable(ExtractFileNameNoExt(fileName, extension), index)) return true;
  if (Lookup.OpenOnly) return false;
  if (Engine().FileExists(Folder_ + fileName, IsInMemory())) return true;
  // NameOnDisk answers something other than Name when a file or open table differs in spelling,
  // which counts as existing. Temporary names get no such search.
  return !Lookup.Temporary && NameOnDisk(Name) != Name;
}

// Tries the numbers 0 to 65535 after the prefix and raises when all are taken. Nothing is
// reserved, so the name is free only until somebody creates it.
std::string TDataDirectory::GetTempTableName() const {
  const std::string prefix = TempNameDigits();
  for (std::uint32_t counter = 0; counter <= 0xFFFF; ++counter) {
    const std::string candidate = prefix + std::to_string(counter) + Engine().TableDataExtension;
    if (!TableExists(candidate, {.Temporary = true})) return candidate;
  }
  EngineErrors().RaiseError(ORVANE_OSEACCES, {.DatabaseName = GetLocation()});
}

void TDataDirectory::CheckWritable(std::string_view Name) const {
  if (ReadOnly_) {
    EngineErrors().RaiseError(ORVANE_OSEACCES, {.DatabaseName = GetLocation(), .TableName = Name});
  }
}

TSharedTable* TDataDirectory::CloseForFileChange(std::string_view Name) {
  std::size_t index = 0;
  if (!FindOpenTable(Name, index)) return nullptr;
  TSharedTable* table = Tables_[index].get();
  if (table->CursorCount() > 0) {
    EngineErrors().RaiseError(ORVANE_OSEACCES,
                              {.DatabaseName = GetLocation(), .TableName = table->GetTableName()});
  }
  // Off for this one Close, so that keeping tables open does not hold on to files about to be
  // changed. The object stays in Tables_; the caller takes it out once the file work is done.
  TKeepOpenOff off(KeepTablesOpen);
  table->Close({});
  return table;
}

void TDataDirectory::ReleaseTable(std::string_view Name) {
  CheckWritable(Name);
  std::size_t index = 0;
  // Checked here because CloseForFileChange looks at cursors only and would let a table in a
  // transaction through.
  if (FindOpenTable(Name, index) && Tables_[index]->GetInTransaction()) {
    EngineErrors().RaiseError(ORVANE_OSEACCES,
                              {.DatabaseName = GetLocation(), .TableName = Tables_[index]->GetTableName()});
  }
  TSharedTable* table = CloseForFileChange(Name);
  if (table != nullptr) TakeOut(table);
}

void TDataDirectory::DeleteTable(std::string_view Name) {
  CheckWritable(Name);
  TSharedTable* table = CloseForFileChange(Name);
  if (table == nullptr) {
    // A table that is not open borrows the file routines of a scratch object that never enters the
    // list. It needs the spelling on disk, or the files would not be found.
    TSharedTable scratch(this);
    scratch.SetTableName(NameOnDisk(Name));
    scratch.DeleteFiles();
    return;
  }
  // The files go first, as TakeOut frees the object; if this raises, the table is still listed.
  table->DeleteFiles();
  TakeOut(table);
}

void TDataDirectory::RenameTable(std::string_view Name, TDataDirectory* TargetDirectory,
                                 bool ToBackup, std::string_view NewName) {
  CheckWritable(Name);
  if (TargetDirectory == nullptr) TargetDirectory = this;
  // Both folders are checked before the table is closed, so a read-only target leaves everything
  // untouched.
  if (TargetDirectory != this) TargetDirectory->CheckWritable(NewName);
  TSharedTable* table = CloseForFileChange(Name);
  if (table == nullptr) {
    TSharedTable scratch(this);
    scratch.SetTableName(NameOnDisk(Name));
    scratch.RenameFiles(TargetDirectory, NewName, ToBackup);
    return;
  }
  table->RenameFiles(TargetDirectory, NewName, ToBackup);
  // Taken out before its name changes, because the list is sorted by name. Unless it is put back
  // below, it is freed at the end of this function.
  std::unique_ptr<TSharedTable> moved = TakeOut(table);
  if (TargetDirectory == this && !ToBackup && moved != nullptr && moved->IsOpen()) {
    // Still held (by a transaction): it follows its files to the new name.
    moved->SetTableName(ExtractFileNameNoExt(NewName, Engine().TableDataExtension));
    InsertSorted(std::move(moved));
  }
}

bool TDataDirectory::JournalLeft() const {
  return !IsInMemory() && !ReadOnly_ && TTransactionJournal::Exists(Folder_);
}

bool TDataDirectory::HoldsTableMarks() const {
  // Slots count from 1 up to and including TableCount, and a slot may have no state.
  for (std::int32_t slot = 1; slot <= static_cast<std::int32_t>(Locks_->TableCount()); ++slot) {
    const TDataTableLocks* state = Locks_->TableLocksAt(slot);
    if (state != nullptr &&
        (state->HasMark(TDataTableLocks::kReadMark) || state->HasMark(TDataTableLocks::kWriteMark))) {
      return true;
    }
  }
  return false;
}

void TDataDirectory::CommitIfActive() {
  if (!InTransaction) return;
  Commit({.ForceFlush = true, .EndTransaction = true});
}

void TDataDirectory::CloseUnusedTables() {
  // Walks from the end, since CloseTable may erase entry i and shift those behind it. The test
  // below covers a close that shortened the list further. Tables held by a transaction or by
  // KeepTablesOpen survive.
  for (std::size_t i = Tables_.size(); i-- > 0;) {
    if (i >= Tables_.size()) continue;
    TSharedTable* table = Tables_[i].get();
    if (table->CursorCount() == 0) CloseTable(table, {});
  }
}

}  // namespace orvane
