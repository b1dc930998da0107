/*
 * Copies an open table's data, index and BLOB files to backup names beside them, and later writes
 * those copies back over the files. Both directions build each name from the folder, the table
 * name and the engine's extensions, so a restore finds a copy only while these are unchanged.
 */
#include "dbengine/tables/table_file_copies.h"

#include <string>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/file_copy.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/quietly.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"

namespace orvane {

namespace {

void CopyOne(TTableFolder& Folder, TEngineFile& Source, const std::string& BackupName) {
  TEngineFile backup(&Folder.Engine());
  backup.FileName = BackupName;
  backup.InMemory = Folder.IsInMemory();
  if (backup.FileExists()) backup.Delete();
  // Creation stands outside the try block, so the clean-up below runs only for a backup this call
  // has created.
  backup.CreateFile();
  try {
    CopyFileContent(Source, backup);
    backup.Flush();
    backup.Close();
  } catch (...) {
    // A partial copy must not stay under the backup name, where a restore would take it for a
    // whole one.
    Quietly([&] {
      backup.Close();
      backup.Delete();
    });
    throw;
  }
}

}  // namespace

void CopyTableFiles(TSharedTable& Table) {
  TTableFolder& folder = *Table.GetFolder();
  const TDataEngine& engine = folder.Engine();
  const std::string base = folder.Folder() + Table.TableName();
  CopyOne(folder, *Table.GetDataFile(), base + engine.TableDataBackupExtension);
  CopyOne(folder, *Table.GetIndexFile(), base + engine.TableIndexBackupExtension);
  if (Table.HasBlobFields()) CopyOne(folder, *Table.GetBlobFile(), base + engine.TableBlobBackupExtension);
}

// The table is closed and can't be asked about BLOB fields, so the caller says; the answer must
// match what CopyTableFiles saw.
void RestoreTableFiles(TTableFolder& Folder, std::string_view TableName, bool WithBlobFile) {
  const TDataEngine& engine = Folder.Engine();
  const std::string base = Folder.Folder() + std::string(TableName);
  const auto restore = [&](const std::string& Extension, const std::string& BackupExtension) {
    TEngineFile file(&Folder.Engine());
    file.FileName = base + Extension;
    file.InMemory = Folder.IsInMemory();
    CopyFromFile(file, base + BackupExtension);
  };
  restore(engine.TableDataExtension, engine.TableDataBackupExtension);
  restore(engine.TableIndexExtension, engine.TableIndexBackupExtension);
  if (WithBlobFile) restore(engine.TableBlobExtension, engine.TableBlobBackupExtension);
}

}  // namespace orvane
