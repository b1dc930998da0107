/*
 * Creates empty identity tables in a scratch folder, packs them into an archive and writes two
 * lists of the file names that make up an identity. The same schema drives all three steps, so a
 * table added there reaches each of them.
 */
#include "datalayer/identity_template.h"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "datalayer/identity_schema.h"
#include "datalayer/previous_schema.h"
#include "datalayer/vl_database.h"
#include "datalayer/zip_archive.h"

namespace vl {
namespace {

constexpr char kScratchFolder[] = "identity-template.tmp";
constexpr char kTemplateDatabase[] = "IdentityTemplate";

void AppendTableFiles(QStringList& List, const TSchemaTable& Table) {
  const QString name = QString::fromStdString(Table.Name);
  List.append(name + QStringLiteral(".dat"));
  List.append(name + QStringLiteral(".idx"));
  // One BLOB column is enough to need the third file, hence the break. black_list has only a
  // string column and gets just .dat and .idx.
  for (const TSchemaColumn& column : Table.Columns) {
    if (!orvane::IsBlobFieldType(column.DataType)) continue;
    List.append(name + QStringLiteral(".blb"));
    break;
  }
}

// QSaveFile replaces the target only on commit, so a failed write leaves an earlier list as it
// was.
void WriteList(const QString& FileName, const QStringList& Names) {
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + FileName.toStdString());
  for (const QString& name : Names) file.write(name.toUtf8() + '\n');
  if (!file.commit()) throw std::runtime_error("cannot write " + FileName.toStdString());
}

}  // namespace

void CreateIdentityTables(const std::string& DatabaseName, const std::string& SessionName) {
  for (const TSchemaTable& schema : IdentityTables()) {
    TVlTable table;
    table.SetSessionName(SessionName);
    table.SetDatabaseName(DatabaseName);
    table.SetTableName(schema.Name);
    // No password is passed, so the tables are created unencrypted.
    CreateSchemaTable(table, schema, IdentityTableSettings());
  }
}

QStringList IdentityFileList(int Version) {
  QStringList names{Version == 2 ? QStringLiteral("velmo_db") : QStringLiteral("velmo_db.dat")};
  for (const TSchemaTable& table : IdentityTables()) {
    if (table.Name == "spam_log") continue;
    if (Version == 2 && (table.Name == "signatures" || table.Name == "safe_categories")) continue;
    // The older layout may have other columns, which decides whether a .blb name is listed.
    AppendTableFiles(names, Version == 2 ? PreviousSchemaTable(table) : table);
  }
  return names;
}

void WriteIdentityTemplate(const QString& OutputFolder) {
  const QString output = QDir(OutputFolder).absolutePath() + u'/';
  const QString scratch = output + QLatin1String(kScratchFolder);
  // Remains of an interrupted run must go first, since creating a table that already exists raises
  // an error.
  QDir(scratch).removeRecursively();
  if (!QDir().mkpath(scratch)) throw std::runtime_error("cannot create " + scratch.toStdString());
  {
    TVlDatabase database;
    database.SetDatabaseName(kTemplateDatabase);
    database.SetDirectory(scratch.toStdString());
    database.Open();
    CreateIdentityTables(kTemplateDatabase, std::string());
    // The database is closed before its files are packed below.
    database.Close();
  }

  const QString archiveName = output + QLatin1String(kTemplateArchiveName);
  QFile::remove(archiveName);
  TVlZipArchive archive;
  archive.CreateArchive(archiveName);
  archive.BaseDir = scratch;
  for (const TSchemaTable& table : IdentityTables()) {
    archive.AddFiles(QString::fromStdString(table.Name) + QStringLiteral(".*"));
  }
  archive.CloseArchive();
  QDir(scratch).removeRecursively();

  WriteList(output + QLatin1String(kFileList3Name), IdentityFileList(3));
  WriteList(output + QLatin1String(kFileList2Name), IdentityFileList(2));
}

}  // namespace vl
