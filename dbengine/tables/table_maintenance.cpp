/*
 * Creates, deletes, renames, empties and version-checks whole tables through a cursor that names
 * the table, and supplies the work-table steps a rewriting copy is built from. Each operation
 * first commits the folder's pending transaction, then checks the cursor, and only then touches
 * files. New content never goes straight into the live files: it is built under a work name,
 * closed, and swapped in by ReplaceTableFiles. A copy such as OptimizeTable follows the same path,
 * taking CurrentDefinition, BuildWorkTable, OpenWorkCursor and WriteOutWorkTable in turn before
 * the swap.
 */
#include "dbengine/tables/table_maintenance.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/quietly.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_file_swap.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {

// Declared ahead because EmptyTable calls it before its definition. The cursor must already be
// open.
void EmptyOpenTable(TEditCursor& Cursor);

namespace {

// Indexed by the version byte, so the order is the mapping: byte 3 gives "1.08".
constexpr const char* kVersionTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};

// Callers use this as a guard and carry on below it as if the condition were false, so it must not
// return.
[[noreturn]] void RaiseFor(TEditCursor& Cursor, std::uint16_t Code) {
  EngineErrors().RaiseError(Code, {.DatabaseName = Cursor.GetDirectory()->GetLocation(),
                                   .TableName = Cursor.GetDisplayName()});
}

// Only the data file decides whether a table exists; a leftover index or BLOB file alone does not
// count.
bool DataFileExists(TTableFolder& Folder, const std::string& Table) {
  TDataEngine& engine = Folder.Engine();
  return engine.FileExists(Folder.Folder() + Table + engine.TableDataExtension, Folder.IsInMemory());
}

}  // namespace

// Callers put the folder and each extension around the result themselves, so it has to be a bare
// name.
std::string NewWorkTableName(TTableFolder& Folder) {
  return ExtractFileNameNoExt(Folder.GetTempTableName(), Folder.Engine().TableDataExtension);
}

// Needs an open cursor, since the values come from the open table and its data file.
TTableDefinition CurrentDefinition(TEditCursor& Cursor) {
  TTableDefinition definition;
  TSharedTable& table = *Cursor.GetTable();
  const TDataFile& data = *table.GetDataFile();
  TTableHeaderSettings& header = definition.Header;
  header.LocaleID = data.GetLocaleID();
  header.UserMajorVersion = data.GetUserMajorVersion();
  header.UserMinorVersion = data.GetUserMinorVersion();
  header.LastAutoIncValue = data.GetLastAutoIncValue();
  header.BlobBlockSize = data.GetBlobBlockSize();
  header.IndexPageSize = data.GetIndexPageSize();
  header.Description = Cursor.GetDescription();
  header.Encrypted = Cursor.GetEncrypted();
  if (header.Encrypted) header.Password = Cursor.GetPassword();
  for (int i = 1; i <= table.GetFieldCount(); ++i) definition.Fields.push_back(*table.GetFieldDescriptor(i));
  // Slot 0 is the primary index and GetIndexCount counts the secondary ones, hence the inclusive
  // bound: with two secondary indexes, slots 0, 1 and 2 are taken.
  for (int slot = 0; slot <= Cursor.GetIndexCount(); ++slot) definition.Indexes.push_back(Cursor.GetIndexDef(slot));
  definition.TextIndex = Cursor.GetIndexDef(kTextIndexNumber);
  // This gives the optional a value even when the list is empty, so BuildWorkTable writes the
  // parameters for every definition taken here.
  definition.StopWords = Cursor.GetTextIndexStopWords().Items();
  definition.SpaceChars = Cursor.GetTextIndexSpaceChars();
  definition.IncludeChars = Cursor.GetTextIndexIncludeChars();
  return definition;
}

void OpenWorkCursor(TEditCursor& Target, const std::string& Work, const std::string& DisplayName) {
  Target.SetTableName(Work);
  // Messages about the work table then carry the name the user knows.
  Target.SetDisplayName(DisplayName);
  Target.Exclusive = true;
  Target.KeepRecordID = true;
  Target.NoTriggers = true;
  Target.OpenCursor();
}

namespace {
std::atomic<std::int32_t> workTableBatchRecords{4096};
}  // namespace

// Relaxed order is enough: the number stands alone and guards no other data.
std::int32_t WorkTableBatchRecords() { return workTableBatchRecords.load(std::memory_order_relaxed); }

void SetWorkTableBatchRecordsForTests(std::int32_t Records) {
  // CopyInIndexOrder divides by this number, so 0 or a negative value becomes 1, a write-out after
  // each record.
  workTableBatchRecords.store(std::max(Records, 1), std::memory_order_relaxed);
}

void WriteOutWorkTable(TEditCursor& Work) {
  TSharedTable& table = *Work.GetTable();
  // Written before the buffers are dropped, or the batch would be lost. Unlike the final commit in
  // OptimizeTable, this one asks neither for a forced flush nor for the transaction to end.
  table.CommitTransaction({});
  table.DiscardBuffers({.Trim = true});
}

void BuildWorkTable(TTableFolder& Folder, const std::string& Work, const TTableDefinition& Definition) {
  {
    // The block ends this table object before a cursor opens the same files exclusively.
    TSharedTable table(&Folder);
    table.SetTableName(Work);
    table.Temporary = Definition.Temporary;
    table.CreateFiles(Definition.Header, Definition.Fields, Definition.Indexes, &Definition.TextIndex);
    table.Close({});
  }
  // An empty character set counts as not given. With none of the three given, the new table keeps
  // its defaults.
  const bool givenParams = Definition.StopWords.has_value() || Definition.SpaceChars != TCharSet{} ||
                           Definition.IncludeChars != TCharSet{};
  if (!givenParams) return;
  try {
    TEditCursor cursor(&Folder);
    cursor.SetTableName(Work);
    cursor.Exclusive = true;
    cursor.OpenCursor();
    TLocaleStringList words;
    words.SetLocale(Definition.Header.LocaleID);
    // SetTextIndexParams takes all three parameters together, so each one not given is filled from
    // the new table: with only SpaceChars given, the stop words and IncludeChars stay as they are.
    const auto& source = Definition.StopWords ? *Definition.StopWords : cursor.GetTextIndexStopWords().Items();
    for (const std::string& word : source) words.Add(word);
    const TCharSet space =
        Definition.SpaceChars == TCharSet{} ? cursor.GetTextIndexSpaceChars() : Definition.SpaceChars;
    const TCharSet include =
        Definition.IncludeChars == TCharSet{} ? cursor.GetTextIndexIncludeChars() : Definition.IncludeChars;
    cursor.SetTextIndexParams(&words, space, include);
    cursor.CloseCursor(false);
  } catch (...) {
    // The cursor belongs to the try block and is already destroyed here, so it no longer holds the
    // files. Quietly keeps a failed delete from hiding the first error.
    Quietly([&] { Folder.DeleteTableFiles(Work); });
    throw;
  }
}

namespace {

// The header of the closed table: proves it a table of this engine and
// obtains its password.
void ReadTableHeader(TEditCursor& Cursor) {
  std::array<std::uint8_t, kDataHeaderSize> header{};
  // The bytes are dropped; the call is made for the checks that raise.
  Cursor.GetDataHeader(header);
}

}  // namespace

std::string TableVersionText(std::uint8_t Version) {
  // Byte 6 gives "4.00"; 7 and above give the empty text.
  return Version < std::size(kVersionTexts) ? kVersionTexts[Version] : std::string();
}

void CommitPendingTransaction(TEditCursor& Cursor) {
  // Runs ahead of the checks, so an operation that a check then refuses has still committed the
  // transaction.
  if (!Cursor.ResultCursor || Cursor.PhysicalOrder) Cursor.GetDirectory()->CommitIfActive();
}

void ReplaceTableFiles(TEditCursor& Cursor, const std::string& Work, bool Backups) {
  TTableFolder& folder = *Cursor.GetDirectory();
  TDataEngine& engine = folder.Engine();
  const std::string& name = Cursor.GetTableName();
  // Each row pairs a live extension with its backup extension.
  const std::string kinds[3][2] = {{engine.TableDataExtension, engine.TableDataBackupExtension},
                                   {engine.TableIndexExtension, engine.TableIndexBackupExtension},
                                   {engine.TableBlobExtension, engine.TableBlobBackupExtension}};
  TTableFileSwap swap{.Folder = folder.Folder(), .InMemory = folder.IsInMemory(),
                      .Location = folder.GetLocation(), .Table = name, .Files = {}};
  for (const auto& kind : kinds) {
    // A kind the work table lacks gets an empty Source, which is how the swap learns that the old
    // file has no successor.
    const bool made = engine.FileExists(folder.Folder() + Work + kind[0], folder.IsInMemory());
    swap.Files.push_back({.Target = name + kind[0],
                          .Source = made ? Work + kind[0] : std::string(),
                          .Backup = Backups ? name + kind[1] : std::string()});
  }
  // Handles the folder keeps open on the old files must go before those files are moved.
  folder.ReleaseTable(name);
  SwapTableFiles(engine, swap);
}

void CreateTable(TEditCursor& Cursor, TTableDefinition Definition, bool Overwrite) {
  CommitPendingTransaction(Cursor);
  Cursor.CheckExclusive();
  Cursor.CheckWritable();
  TTableFolder& folder = *Cursor.GetDirectory();
  CheckTableDefinition(folder.Engine(), folder.GetLocation(), Cursor.GetDisplayName(), Definition);
  const std::string& name = Cursor.GetTableName();
  if (folder.ReadOnly()) RaiseFor(Cursor, ORVANE_OSEACCES);
  if (DataFileExists(folder, name)) {
    if (!Overwrite) RaiseFor(Cursor, ORVANE_TABLEEXISTS);
    // Runs before anything is released or built, so a declined password costs nothing.
    ReadTableHeader(Cursor);
    // Released already here so that a table in use is refused before the work table is built;
    // ReplaceTableFiles releases it again just before the swap.
    folder.ReleaseTable(name);
  }
  const std::string work = NewWorkTableName(folder);
  // Outside the try block because BuildWorkTable removes its own files on failure.
  BuildWorkTable(folder, work, Definition);
  try {
    ReplaceTableFiles(Cursor, work, false);
  } catch (...) {
    Quietly([&] { folder.DeleteTableFiles(work); });
    throw;
  }
}

void DeleteTable(TEditCursor& Cursor) {
  CommitPendingTransaction(Cursor);
  Cursor.CheckClosed();
  ReadTableHeader(Cursor);
  Cursor.GetDirectory()->DeleteTableFiles(Cursor.GetTableName());
}

// Only the files are renamed here; the cursor's own table name is not set to NewName.
void RenameTable(TEditCursor& Cursor, std::string_view NewName) {
  CommitPendingTransaction(Cursor);
  Cursor.CheckClosed();
  ReadTableHeader(Cursor);
  Cursor.GetDirectory()->RenameTableFiles(Cursor.GetTableName(), NewName);
}

void EmptyTable(TEditCursor& Cursor) {
  CommitPendingTransaction(Cursor);
  Cursor.CheckExclusive();
  Cursor.CheckWritable();
  // A closed cursor is opened for the call.
  const bool opened = !Cursor.IsOpen();
  if (opened) Cursor.OpenCursor();
  try {
    EmptyOpenTable(Cursor);
  } catch (...) {
    // A cursor the caller had open stays open, on failure as on success.
    if (opened) Quietly([&] { Cursor.CloseCursor(false); });
    throw;
  }
  // Outside the try block, so a close that fails is not tried a second time.
  if (opened) Cursor.CloseCursor(false);
}

void EmptyOpenTable(TEditCursor& Cursor) {
  // The parameters a table stores live in its index file: kept in memory
  // across the emptying and written back.  A table that stores none goes on
  // with the defaults, as it had them.
  const bool stored = Cursor.GetParamRootPage() != 0;
  TLocaleStringList words;
  TCharSet space{};
  TCharSet include{};
  if (stored) {
    words = Cursor.GetTextIndexStopWords();
    space = Cursor.GetTextIndexSpaceChars();
    include = Cursor.GetTextIndexIncludeChars();
  }
  Cursor.FreeAllBlobs(true);
  TSharedTable& table = *Cursor.GetTable();
  // Units of the old content must not stay cached once the files are emptied.
  table.DiscardBuffers({.Trim = true});
  table.Empty();
  table.FlushBuffers({.Headers = {.Data = true, .Index = true, .Blob = true}});
  if (stored) {
    // Only after Empty, which clears the index file these parameters are stored in.
    Cursor.SetTextIndexParams(&words, space, include);
    Cursor.WriteTextIndexParams();
  }
  Cursor.SaveChangeCounters();
  Cursor.Resync();
  // The old position belonged to a record that is gone.
  Cursor.SetToBegin();
}

// Reads the version byte straight from the data file, because the usual header read raises on an
// earlier version before it could be logged.
void UpgradeTable(TEditCursor& Cursor) {
  CommitPendingTransaction(Cursor);
  Cursor.CheckClosed();
  Cursor.CheckExclusive();
  Cursor.CheckWritable();
  TTableFolder& folder = *Cursor.GetDirectory();
  TDataEngine& engine = folder.Engine();
  // The handles a folder keeps open (KeepTablesOpen) are no other user.
  folder.ReleaseTable(Cursor.GetTableName());
  TEngineFile file(&engine);
  file.FileName = folder.Folder() + Cursor.GetTableName() + engine.TableDataExtension;
  file.InMemory = folder.IsInMemory();
  file.Exclusive = true;
  file.Open();
  std::array<std::uint8_t, 127> head{};
  std::int32_t read = 0;
  try {
    file.Seek(kFileSeekFromStart, 0);
    read = file.Read(head.data(), static_cast<std::int32_t>(head.size()), true);
  } catch (...) {
    Quietly([&] { file.Close(); });
    throw;
  }
  // Closed before the version is judged, so none of the exits below leaves the file open.
  file.Close();
  // The count must exceed the offset: a file of exactly Version bytes ends just before the version
  // byte.
  if (read <= static_cast<std::int32_t>(data_header::Version)) RaiseFor(Cursor, ORVANE_BADSIGNATURE);
  const std::uint8_t version = head[data_header::Version];
  const std::string& name = Cursor.GetDisplayName();
  const auto log = [&](const std::string& Text) {
    if (Cursor.OnLog) Cursor.OnLog(Text);
  };
  if (version == kCurrentTableVersion) {
    log(name + " is already at the highest table version of " + TableVersionText(version) +
        ", upgrade aborted");
    return;
  }
  // A newer table is only logged and the call returns normally; an earlier one is logged and then
  // raises.
  if (version > kCurrentTableVersion) {
    log(name + " is already at a higher table version then the current engine version, upgrade aborted");
    return;
  }
  log(name + " is at table version " + TableVersionText(version) + ", upgrade aborted");
  RaiseFor(Cursor, ORVANE_OLDVERSION);
}

}  // namespace orvane
