// TDocDM: the repair of an identity's tables: the engine's check of every
// table, missing tables from the template, rows that are damaged or point
// nowhere, the fixed mail folders, attachment contents moved into files and
// the checked indexes.
#include <exception>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datalayer/blob_files.h"
#include "datalayer/busy_cursor.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/identity_schema.h"
#include "datalayer/identity_template.h"
#include "datalayer/index_check.h"
#include "datalayer/table_restructure_settings.h"
#include "dbengine/core/engine_error.h"
#include "foundation/date_time_value.h"
#include "foundation/resource_folder.h"

namespace vl {
namespace {

// Mends the tables of an identity folder one after another through exclusive maintenance tables.
// RepairDatabase runs the engine's repair on each listed table or unpacks a missing one, and in a
// deep run goes on to indexes, unreadable messages, orphaned contacts, folders and attachments.
// That order matters: the folder list decides which messages move, and the message list decides
// which attachments stay. Errors in single rows are mostly passed over so that one bad row does
// not end the run, while larger errors reach the caller after the clean-up. Notes gather in
// FRepairLog and are written to the folder at the end.
constexpr std::uint16_t kUncompressError = 15002;
const QString kCheckingTable = QStringLiteral("Sprawdzanie tabeli");

// Runs a step and turns a std::exception into false, so that loops over damaged rows can go on.
// Other exception types pass through.
template <typename TStep>
bool Quietly(TStep&& Step) {
  try {
    Step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The keys of the first column of a table.
std::set<std::int32_t> KeysOf(orvane::TDataSet& Table, const char* Field) {
  // A row whose key cannot be read is left out. The table stays open afterwards, and closing it is
  // up to the caller.
  std::set<std::int32_t> keys;
  Table.Open();
  for (Table.First(); !Table.Eof(); Table.Next()) {
    Quietly([&] { keys.insert(Table.FieldByName(Field).AsInteger()); });
  }
  return keys;
}

// Deletes the rows for which Orphan holds; row errors are passed over.
template <typename TOrphan>
void DeleteRowsWhere(orvane::TDataSet& Table, TOrphan&& Orphan) {
  Table.Open();
  Table.First();
  while (!Table.Eof()) {
    // An error while testing leaves this false, so a row that cannot be judged is kept.
    bool orphan = false;
    Quietly([&] { orphan = Orphan(Table); });
    // After a successful delete the cursor already stands on the following row, and calling Next
    // as well would skip it. A row that refuses deletion is stepped over, or the loop would not
    // end.
    if (orphan && Quietly([&] { Table.Delete(); })) continue;
    Table.Next();
  }
}

}  // namespace

// Ties the table to the module's session and database by name. The folder comes from the directory
// set on DocDB, so that has to be set before the table is opened. Exclusive mode is needed for
// work that rewrites the table.
void TDocDM::PrepareMaintenanceTable(TVlTable& Table, const std::string& TableName) {
  Table.SetSessionName("Session");
  Table.SetDatabaseName("DocDB");
  Table.SetExclusive(true);
  Table.SetTableName(TableName);
}

std::unique_ptr<TVlTable> TDocDM::NewMaintenanceTable(const std::string& TableName) {
  auto table = std::make_unique<TVlTable>();
  PrepareMaintenanceTable(*table, TableName);
  return table;
}

// Turns "dane" into "dane/" and leaves "dane/" alone, so file names can simply be appended. An
// empty string becomes "/".
QString TDocDM::WithSlash(const QString& Folder) { return Folder.endsWith(u'/') ? Folder : Folder + u'/'; }

// Shows for example "Weryfikacja bazy danych (accounts - 40%)"; without a host nothing is shown.
void TDocDM::RepairProgress(const std::string& TableName, int Percent) {
  if (Host() == nullptr) return;
  Host()->SplashSetStatus(QStringLiteral("Weryfikacja bazy danych (") + QString::fromStdString(TableName) +
                          QStringLiteral(" - ") + QString::number(Percent) + QStringLiteral("%)"));
  Host()->SplashRefresh();
}

void TDocDM::RepairIdentity(const QString& Folder) {
  // This call also loads the descriptor from which the password on the next line is taken, so it
  // must come first.
  if (!CheckDatabaseVersion(Folder)) throw EVelmoError(VersionMessage());
  RepairDatabase(Folder, FDescriptor->DBPassword(), true);
  // The open-time additions run on the mended tables.
  FDatabaseFolder = WithSlash(Folder);
  // Reads FDatabaseFolder, which is why that was set just before. Its result is not used: the
  // repair counts as done even if these additions fail.
  EnsureLogTables();
}

// Repairs the file structure first and only then looks at rows, since reading them depends on a
// table that opens. It closes the table again and moves the progress bar by two steps, the number
// RepairDatabase reckons with per table.
void TDocDM::CheckTable(TVlTable& Table) {
  Table.RepairTable(true);
  if (Host() != nullptr) {
    Host()->SplashSetStatus(kCheckingTable);
    Host()->SplashStepProgress();
  }
  const bool spamWords = Table.TableName() == "spam_body" || Table.TableName() == "spam_subject";
  Table.Open();
  const orvane::TFieldType keyType = Table.Fields()[0]->DataType();
  const bool integerKey = keyType == orvane::TFieldType::ftInteger || keyType == orvane::TFieldType::ftAutoInc;
  // The word tables are judged by their two counters instead of the key. A row with spam 3 and ham
  // null stays, one with both null or with either below zero goes.
  if (spamWords) {
    DeleteRowsWhere(Table, [](orvane::TDataSet& Row) {
      orvane::TField& spam = Row.FieldByName("spam");
      orvane::TField& ham = Row.FieldByName("ham");
      if (spam.IsNull() && ham.IsNull()) return true;
      return (!spam.IsNull() && spam.AsInteger() < 0) || (!ham.IsNull() && ham.AsInteger() < 0);
    });
  } else if (integerKey) {
    DeleteRowsWhere(Table, [](orvane::TDataSet& Row) {
      orvane::TField& key = *Row.Fields()[0];
      return key.IsNull() || key.AsInteger() < 0;
    });
  }
  Table.Close();
  if (Host() != nullptr) Host()->SplashStepProgress();
}

// Fills in a missing table from the template archive. Errors are swallowed, so a table that cannot
// be unpacked stays missing and the repair moves on to the next one.
void TDocDM::ExtractTemplateTable(const QString& Folder, const std::string& TableName, const QString& Password) {
  const bool extracted = Quietly([&] {
    ZipArchive.OpenArchive(ResourceFilePath(QString::fromLatin1(kTemplateArchiveName)));
    ZipArchive.BaseDir = WithSlash(Folder);
    ZipArchive.OverwriteMode = TZipOverwrite::zoAlways;
    // The pattern takes every file of the table, for "accounts" all that match "accounts.*", and
    // overwrites any that are still there.
    ZipArchive.ExtractFiles(QString::fromStdString(TableName) + QStringLiteral(".*"));
  });
  // Closed outside the first step so that a failed extraction does not leave the archive open.
  Quietly([&] { ZipArchive.CloseArchive(); });
  if (!extracted || Password.isEmpty()) return;
  // A protected identity keeps every table under its password.
  TVlTable table;
  PrepareMaintenanceTable(table, TableName);
  Quietly([&] { ChangeTablePassword(table, ToCp1250String(Password)); });
}

// Reads the field of each row just to see whether it can be read, and deletes the rows that fail
// with kUncompressError. True means the end was reached; false means a delete failed and the table
// was closed and rewritten, so the caller has to open it and start another pass.
bool TDocDM::RemoveUnreadableRecords(TVlTable& Table, const std::string& FieldName) {
  Table.First();
  while (!Table.Eof()) {
    try {
      (void)Table.FieldByName(FieldName).AsString();
    } catch (const orvane::EORVANEEngineError& error) {
      // Any other engine error is no reason to delete, so the row is kept and passed.
      if (error.ErrorCode() != kUncompressError) {
        Table.Next();
        continue;
      }
      try {
        Table.Refresh();
        Table.Delete();
      } catch (const std::exception&) {
        Table.Close();
        Table.OptimizeTable("", false);
        return false;
      }
      // The delete has moved the cursor to the next row, which is tested without calling Next.
      continue;
    }
    Table.Next();
  }
  return true;
}

// Collects the ids of the address book first and then checks the three dependent tables against
// that set. With persons 1 and 2, a connection from 1 to 5 is deleted because one missing end is
// enough. All four tables are left open for the caller to close.
void TDocDM::RemoveOrphanContacts(TVlTable& PersonsTable, TVlTable& ContactsTable, TVlTable& AdditionsTable,
                                  TVlTable& ConnectionsTable) {
  if (Host() != nullptr) Host()->SplashSetStatus(kCheckingTable);
  const std::set<std::int32_t> persons = KeysOf(PersonsTable, "address_id");
  auto missing = [&persons](orvane::TDataSet& Row, const char* Field) {
    return persons.count(Row.FieldByName(Field).AsInteger()) == 0;
  };
  DeleteRowsWhere(ContactsTable, [&](orvane::TDataSet& Row) { return missing(Row, "address_id"); });
  DeleteRowsWhere(AdditionsTable, [&](orvane::TDataSet& Row) { return missing(Row, "address_id"); });
  DeleteRowsWhere(ConnectionsTable,
                  [&](orvane::TDataSet& Row) { return missing(Row, "address1_id") || missing(Row, "address2_id"); });
}

// Works in three passes that build on each other: folders are completed, messages are checked
// against the folders, and attachment rows and files are checked against the messages.
void TDocDM::CheckMailFolders(TVlTable& FoldersTable, TVlTable& Messages, const QString& AttachmentsFolderName,
                              TVlTable& Parts) {
  if (Host() != nullptr) Host()->SplashSetStatus(kCheckingTable);
  const double now = Now();
  FoldersTable.Open();
  struct TFixedFolder {
    std::int32_t Id;
    const char* Name;
    std::int32_t Parent;
    std::int32_t Picture;
  };
  // Parents stand before their children, so a row's parent exists by the time it is added. Folder
  // 1 is the root and gets no name, parent or picture.
  static const TFixedFolder kFixed[] = {{1, nullptr, 0, 0},
                                        {2, "Foldery lokalne", 1, 0},
                                        {3, "Skrzynka odbiorcza", 2, 1},
                                        {4, "Wersje robocze", 2, 2},
                                        {5, "Skrzynka nadawcza", 2, 3},
                                        {6, "Wysłane wiadomości", 2, 4},
                                        {7, "Kosz", 2, 5}};
  std::set<std::int32_t> folders = KeysOf(FoldersTable, "folder_id");
  for (const TFixedFolder& fixed : kFixed) {
    // Only missing ids are added; an existing fixed folder keeps its name and other values.
    if (folders.count(fixed.Id) != 0) continue;
    FoldersTable.Append();
    FoldersTable.FieldByName("folder_id").SetAsInteger(fixed.Id);
    if (fixed.Name != nullptr) {
      FoldersTable.FieldByName("folder_name").SetAsString(ToCp1250String(QString::fromUtf8(fixed.Name)));
      FoldersTable.FieldByName("parent_folder").SetAsInteger(fixed.Parent);
      FoldersTable.FieldByName("picture_id").SetAsInteger(fixed.Picture);
      if (fixed.Id > 2) FoldersTable.FieldByName("folder_type").SetAsString("L");
    }
    FoldersTable.FieldByName("created_on").SetAsFloat(now);
    FoldersTable.FieldByName("last_modify").SetAsFloat(now);
    FoldersTable.Post();
    // Without this, messages lying in a folder that was just restored would be taken for lost and
    // moved to the trash.
    folders.insert(fixed.Id);
  }
  // FindKey searches by the index chosen here, so the order of these two lines is fixed. Folder 2
  // is then hung back under the root if its parent is anything but 1.
  FoldersTable.SetIndexFieldNames("folder_id");
  if (FoldersTable.FindKey({orvane::TVariant(std::int32_t{2})}) && FoldersTable.FieldByName("parent_folder").AsInteger() != 1) {
    FoldersTable.Edit();
    FoldersTable.FieldByName("parent_folder").SetAsInteger(1);
    FoldersTable.Post();
  }
  FoldersTable.Close();

  // A message whose folder row was lost goes to the trash, remembering it.
  Messages.Open();
  std::set<std::int32_t> messages;
  for (Messages.First(); !Messages.Eof(); Messages.Next()) {
    Quietly([&] {
      const std::int32_t folder = Messages.FieldByName("folder_id").AsInteger();
      // A message in missing folder 42 ends up with folder_id 7 and delete_folder 42.
      if (folders.count(folder) == 0) {
        Messages.Edit();
        Messages.FieldByName("delete_folder").SetAsInteger(folder);
        Messages.FieldByName("folder_id").SetAsInteger(7);
        Messages.Post();
      }
    });
    // Kept apart from the move, so that a message which could not be moved is still listed and its
    // attachments are not deleted as orphans.
    Quietly([&] { messages.insert(Messages.FieldByName("mail_msg_id").AsInteger()); });
  }
  Messages.Close();
  if (Host() != nullptr) Host()->SplashStepProgress();

  const QString attachments = WithSlash(AttachmentsFolderName);
  QStringList unlisted;
  if (QDir(attachments).exists()) {
    // Starts with every file in the folder; each row read below strikes its own name off, and what
    // remains belongs to no row.
    unlisted = QDir(attachments).entryList(QDir::Files | QDir::Hidden);
  } else {
    QDir().mkpath(attachments);
  }

  // After any row that could not be read, no file is deleted: its name may
  // be the one that row would have taken off the list.
  bool rowFailed = false;
  Parts.Open();
  Parts.First();
  while (!Parts.Eof()) {
    bool deleted = false;
    const bool read = Quietly([&] {
      const QString fileName = QString::number(Parts.FieldByName("attachment_id").AsInteger()) + QStringLiteral(".dat");
      // The name is struck off before anything else can fail. Attachment 15 owns "15.dat".
      unlisted.removeAll(fileName);
      if (messages.count(Parts.FieldByName("mail_msg_id").AsInteger()) == 0) {
        QFile::remove(attachments + fileName);
        Parts.Delete();
        deleted = true;
        return;
      }
      orvane::TField& blob = Parts.FieldByName("attachment");
      if (!blob.IsNull()) {
        // The content leaves the row only once its file stands.
        SaveBlobToFile(blob, attachments + fileName);
        // Reached only if SaveBlobToFile did not throw, so a failed write leaves the content in
        // the row.
        Parts.Edit();
        blob.Clear();
        Parts.Post();
      }
    });
    if (!read) {
      rowFailed = true;
      // Takes the row out of edit mode when Edit succeeded but a later step failed, before the
      // cursor moves on.
      Quietly([&] { Parts.Cancel(); });
    }
    if (!deleted) Parts.Next();
  }
  Parts.Close();
  if (rowFailed) return;
  for (const QString& name : unlisted) {
    // Other file types in the folder are left alone.
    if (name.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive)) QFile::remove(attachments + name);
  }
}

// Appends, so notes of earlier repairs stay. With no notes no file is made, and a file that cannot
// be opened is passed over in silence.
void TDocDM::WriteRepairLog(const QString& Folder) const {
  if (FRepairLog.isEmpty()) return;
  QFile file(WithSlash(Folder) + QStringLiteral("repair.log"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  for (const QString& line : FRepairLog) file.write(line.toUtf8() + '\n');
}

// Deep selects the second half. UpgradeDatabase leaves it out and removes unreadable messages
// itself; RepairIdentity asks for it.
void TDocDM::RepairDatabase(const QString& Folder, const QString& Password, bool Deep) {
  TBusyCursor busy;
  if (Host() != nullptr) {
    Host()->ShowSplash();
    Host()->SplashSetProgress(QStringLiteral("Weryfikacja bazy danych"), 2 * (kIdentityTableCount + 1), 0);
  }
  FRepairLog.clear();
  // Called on both ways out, so the log is written even when the repair throws. It removes the
  // passwords but leaves the session active, so a caller that goes on must add its password again.
  auto finish = [this, Folder] {
    WriteRepairLog(Folder);
    DocDB->Close();
    if (Session->Active()) Session->RemoveAllPasswords();
    if (Host() != nullptr) Host()->CloseSplash();
  };
  try {
    Session->SetActive(true);
    if (!Password.isEmpty()) Session->AddPassword(ToCp1250String(Password));
    DocDB->SetDirectory(ToCp1250String(WithSlash(Folder)));
    TVlTable table;
    table.OnRepairProgress = [this](orvane::TDataSet& Sender, const std::string&, int Percent) {
      // The cast holds because this handler is set only on the TVlTable declared above.
      RepairProgress(static_cast<TVlTable&>(Sender).TableName(), Percent);
    };
    for (const TSchemaTable& schema : IdentityTables()) {
      PrepareMaintenanceTable(table, schema.Name);
      if (table.Exists()) {
        CheckTable(table);
      } else if (schema.Name != "spam_log") {
        ExtractTemplateTable(Folder, schema.Name, Password);
      }
    }
    if (Deep) {
      PrepareMaintenanceTable(table, "");
      RestoreIndexes(table, true, [this](const std::string& Line) { FRepairLog << FromCp1250(Line); });

      PrepareMaintenanceTable(table, "mail_messages");
      // A row that still cannot be deleted after the table was rewritten
      // must not hold the repair for ever.
      constexpr int kUnreadablePasses = 3;
      bool clean = false;
      // A false result has closed and rewritten the table, so each pass opens it anew. After three
      // failed passes the repair notes it and continues.
      for (int pass = 0; pass < kUnreadablePasses && !clean; ++pass) {
        table.Open();
        clean = RemoveUnreadableRecords(table, "body");
        table.Close();
      }
      if (!clean) FRepairLog << QStringLiteral("mail_messages: unreadable rows remain");

      TVlTable addressBook, contacts, additions, connections;
      PrepareMaintenanceTable(addressBook, "address_book");
      PrepareMaintenanceTable(contacts, "contacts");
      PrepareMaintenanceTable(additions, "additions");
      PrepareMaintenanceTable(connections, "connections");
      RemoveOrphanContacts(addressBook, contacts, additions, connections);
      for (TVlTable* each : {&addressBook, &contacts, &additions, &connections}) each->Close();

      TVlTable folders, messages, parts;
      PrepareMaintenanceTable(folders, "mail_folders");
      PrepareMaintenanceTable(messages, "mail_messages");
      PrepareMaintenanceTable(parts, "message_parts");
      CheckMailFolders(folders, messages, WithSlash(Folder) + QStringLiteral("Attachments/"), parts);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace vl
