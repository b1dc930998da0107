// TDocDM: the conversion of a 2.0 identity folder to the 3.0 format.
#include <exception>

#include <QFile>
#include <QFileInfo>

#include "datalayer/busy_cursor.h"
#include "datalayer/conversion_progress.h"
#include "datalayer/db_descr2.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/identity_schema.h"
#include "datalayer/schema_upgrade.h"

namespace vl {
namespace {

// Converts a 2.0 folder in place, with the old descriptor file serving as the mark that the work
// is unfinished. UpgradeDatabase reads that descriptor, asks the host for consent, password and
// backup, repairs the tables, upgrades them one by one, writes the new descriptor and last of all
// removes the old one. A step that stops the conversion returns false, and CheckDatabaseVersion
// then refuses the folder.
const QString kOldDescriptorName = QStringLiteral("velmo_db");

// FileName with the extension ".bak" (kept when it has it in any case).
QString BackupArchiveName(const QString& FileName) {
  const QFileInfo info(FileName);
  if (info.suffix().compare(QLatin1String("bak"), Qt::CaseInsensitive) == 0) return FileName;
  // For "dane.zip" the cut is 8 - 3 - 1 = 4 characters, leaving "dane" and so "dane.bak". A name
  // without an extension is kept whole.
  const QString base = info.suffix().isEmpty() ? FileName : FileName.left(FileName.size() - info.suffix().size() - 1);
  return base + QStringLiteral(".bak");
}

}  // namespace

bool TDocDM::UpgradeDatabase(const QString& Folder) {
  const QString folder = WithSlash(Folder);
  QString version, owner, password;
  try {
    TVlDBDescr2 old;
    old.SetFileName(folder + kOldDescriptorName);
    old.SetOpenMode(omReadOnly);
    old.Open();
    version = old.DBVersion();
    owner = old.DBOwner();
    password = old.DBPassword();
    old.Close();
  } catch (const std::exception&) {
    return false;
  }
  // The version message of a refused folder names the old version.
  auto refuse = [this, &version] {
    FDescriptor->Close();
    FDescriptor->SetDBVersion(version);
    return false;
  };
  // The conversion needs the host for its questions, so without one even a 2.0 folder is refused.
  if (version != QLatin1String("2.0") || Host() == nullptr) return refuse();
  bool backup = true;
  if (!Host()->RunUpgradeIdentityDlg(backup)) return refuse();
  if (!password.isEmpty() && !AskIdentityPassword(password)) return refuse();
  if (backup) {
    QString fileName;
    if (Host()->AskBackupFileName(fileName)) {
      // BackupToArchive is not given the folder, so the member has to name it beforehand.
      FDatabaseFolder = folder;
      // Nothing is converted without the backup that was asked for.
      if (!BackupToArchive(BackupArchiveName(fileName), true, true, 2)) return refuse();
    }
  }
  try {
    // The light repair only. An error in it brings a warning, and the conversion is still tried.
    RepairDatabase(folder, password, false);
  } catch (const std::exception&) {
    Host()->ShowMessage(TMessageKind::Warning, QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd."));
  }

  TBusyCursor busy;
  Host()->ShowSplash();
  // One step for each listed table except spam_log, which the loop below skips.
  Host()->SplashSetProgress(QStringLiteral("Konwersja bazy danych..."), kIdentityTableCount - 1, 0);
  bool converted = false;
  try {
    Session->SetActive(true);
    // RepairDatabase removed the passwords from the session when it finished, so this one is added
    // again.
    if (!password.isEmpty()) Session->AddPassword(ToCp1250String(password));
    DocDB->SetDirectory(ToCp1250String(folder));
    auto table = NewMaintenanceTable("safe");
    bool safeOnly = false;
    // An empty password in the descriptor does not mean that nothing is protected: the safe may
    // carry its own, which is picked up here and later written to the new descriptor.
    if (password.isEmpty()) {
      table->Open();
      password = FromCp1250(table->GetEncrypted() ? table->GetPassword() : std::string());
      table->Close();
    }
    if (!password.isEmpty()) {
      // Protected accounts mean a protected identity; otherwise only the
      // safe keeps the password.
      PrepareMaintenanceTable(*table, "accounts");
      table->Open();
      safeOnly = !table->GetEncrypted();
      table->Close();
    }
    PrepareMaintenanceTable(*table, "mail_messages");
    constexpr int kUnreadablePasses = 3;
    bool clean = false;
    for (int pass = 0; pass < kUnreadablePasses && !clean; ++pass) {
      table->Open();
      clean = RemoveUnreadableRecords(*table, "body");
      table->Close();
    }
    const std::string tablePassword = ToCp1250String(password);
    for (const TSchemaTable& schema : IdentityTables()) {
      if (schema.Name == "spam_log") continue;
      PrepareMaintenanceTable(*table, schema.Name);
      // With safeOnly set, only "safe" is given the password and the other tables get an empty
      // string; otherwise all get the same one.
      UpgradeTables(*table, safeOnly && schema.Name != "safe" ? std::string() : tablePassword, Now());
      Host()->SplashStepProgress();
    }
    for (const char* worm : {"worm_attach", "worm_body", "worm_subject"}) {
      PrepareMaintenanceTable(*table, worm);
      if (table->Exists()) table->DeleteTable();
    }
    TConversionProgress("Session", "DocDB").Drop();
    // Set last, so an error in any table or in the drops above leaves it false and the old
    // descriptor in place.
    converted = true;
  } catch (const std::exception&) {
  }
  DocDB->Close();
  if (Session->Active()) Session->RemoveAllPasswords();
  Host()->CloseSplash();
  if (!converted) return refuse();

  // The new descriptor stands whole before the old one goes: until then the
  // folder still reads as 2.0 and the next open runs the conversion again.
  try {
    FDescriptor->Close();
    FDescriptor->SetFileName(folder + QStringLiteral("velmo_db.dat"));
    FDescriptor->SetOpenMode(omExclusive);
    FDescriptor->CreateFile();
    FDescriptor->Open();
    FDescriptor->SetDBOwner(owner);
    FDescriptor->SetDBPassword(password);
    const bool written = FDescriptor->Write();
    FDescriptor->Close();
    // A failed write is reported by the result as well as by exceptions; either way the old
    // descriptor stays.
    if (!written) return refuse();
  } catch (const std::exception&) {
    return refuse();
  }
  // What counts is that the old file is gone, whether or not this call removed it.
  return QFile::remove(folder + kOldDescriptorName) || !QFile::exists(folder + kOldDescriptorName);
}

}  // namespace vl
