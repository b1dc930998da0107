// TDocDM: the identity's database files: the file lists, a new identity
// from the template, compaction, the password change, and the closing of
// the database and of the identity.
#include <cmath>
#include <exception>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datalayer/busy_cursor.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/identity_schema.h"
#include "datalayer/identity_template.h"
#include "datalayer/table_restructure_settings.h"
#include "foundation/resource_folder.h"
#include "foundation/vl_settings.h"

namespace vl {
namespace {

const QString kLockFileName = QStringLiteral("orvane.lck");
const QString kDescriptorFileName = QStringLiteral("velmo_db.dat");

// The names of a file list beside the program, blank lines left out.
QStringList ReadFileList(int Version) {
  // Only version 2 selects the first list; every other number gets the version 3 list. A list that
  // can't be opened gives an empty result, which CheckListedFiles turns into false.
  QFile file(ResourceFilePath(QString::fromLatin1(Version == 2 ? kFileList2Name : kFileList3Name)));
  QStringList names;
  if (!file.open(QIODevice::ReadOnly)) return names;
  for (const QByteArray& line : file.readAll().split('\n')) {
    // Splitting at the line feed leaves a carriage return at the end of lines from a CRLF file;
    // trimming takes it off, so the names still match files on disk.
    const QString name = QString::fromUtf8(line).trimmed();
    if (!name.isEmpty()) names << name;
  }
  return names;
}

}  // namespace

// Works in two passes: the first only looks, so a folder that lacks one listed file is refused
// before any permission has been changed. An empty list also counts as failure, since it would
// otherwise accept any folder.
bool TDocDM::CheckListedFiles(const QString& Folder, int Version) {
  QStringList names = ReadFileList(Version);
  if (names.isEmpty()) return false;
  const QDir folder(Folder);
  for (const QString& name : names) {
    if (!QFileInfo::exists(folder.filePath(name))) return false;
  }
  // The lock file joins the list after the existence pass because it may be absent; it only has to
  // be writable when it is there.
  names << kLockFileName;
  for (const QString& name : names) {
    QFile file(folder.filePath(name));
    if (file.exists() && !(file.permissions() & QFileDevice::WriteOwner)) {
      file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    }
  }
  return true;
}

// Uses a descriptor of its own, opened read-only, so FDescriptor keeps its file name and state.
// Errors pass to the caller.
void TDocDM::ReadFolderPassword(const QString& Folder, QString& Password) {
  TVlDBDescr3 descriptor;
  descriptor.SetFileName(WithSlash(Folder) + kDescriptorFileName);
  descriptor.SetOpenMode(omReadOnly);
  descriptor.Open();
  Password = descriptor.DBPassword();
  descriptor.Close();
}

// Works in stages: folder, descriptor, template files, owner. A failure returns false and leaves
// on disk what the earlier stages made. Files lying directly in an existing Attachments folder are
// deleted at the start, before any later stage can fail.
bool TDocDM::CreateNewDatabase(const QString& Folder) {
  const QString folder = WithSlash(Folder);
  auto show = [this](const QString& Text) {
    if (Host() != nullptr) Host()->ShowMessage(TMessageKind::Error, Text);
  };
  const QString badFolder = QStringLiteral("Niepoprawna nazwa katalogu.");
  if (Folder.isEmpty() || !QDir().mkpath(folder)) {
    show(badFolder);
    return false;
  }
  const QString attachments = folder + QStringLiteral("Attachments/");
  if (QDir(attachments).exists()) {
    for (const QFileInfo& file : QDir(attachments).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
      QFile::remove(file.absoluteFilePath());
    }
  } else if (!QDir().mkpath(attachments)) {
    show(badFolder);
    return false;
  }

  TBusyCursor busy;
  try {
    FDescriptor->Close();
    FDescriptor->SetFileName(folder + kDescriptorFileName);
    FDescriptor->SetOpenMode(omExclusive);
    FDescriptor->CreateFile();
  } catch (const EVelmoError& error) {
    show(error.Message());
    return false;
  } catch (const std::exception& error) {
    show(QString::fromLocal8Bit(error.what()));
    return false;
  }

  try {
    // The archive is opened before the splash is set up, because its file count serves as the
    // range of the progress bar.
    ZipArchive.OpenArchive(ResourceFilePath(QString::fromLatin1(kTemplateArchiveName)));
  } catch (const std::exception&) {
    show(QStringLiteral("Nie można zlokalizować pliku velmo.new.\n\rKonieczne jest przeinstalowanie aplikacji."));
    return false;
  }
  // The flag carries the outcome past the catch, so that the archive and the splash are closed on
  // success and failure alike before the function returns.
  bool extracted = false;
  try {
    if (Host() != nullptr) {
      Host()->ShowSplash();
      Host()->SplashSetProgress(QStringLiteral("Tworzenie nowej bazy danych..."), ZipArchive.FileCount(), 0);
    }
    ZipArchive.BaseDir = folder;
    ZipArchive.OverwriteMode = TZipOverwrite::zoConfirm;
    ZipArchive.ExtractFiles(QStringLiteral("*.*"));
    extracted = true;
  } catch (const std::exception&) {
  }
  ZipArchive.CloseArchive();
  if (Host() != nullptr) Host()->CloseSplash();
  if (!extracted) return false;

  try {
    FDescriptor->Open();
    FDescriptor->SetDBOwner(Settings().UserName);
    FDescriptor->Write();
    FDescriptor->Close();
  } catch (const std::exception&) {
    FDescriptor->Close();
    return false;
  }
  return true;
}

// FCompactBase is 100 for each table already passed, so the third table at 40 percent shows as 200
// + 40 = 240 on a bar of 100 per table.
void TDocDM::CompactProgress(int Percent) {
  if (Host() != nullptr) Host()->SplashSetPosition(FCompactBase + Percent);
}

void TDocDM::CompactTable(TVlTable& Table) {
  Table.OnOptimizeProgress = [this](orvane::TDataSet&, int Percent) { CompactProgress(Percent); };
  Table.OptimizeTable("", false);
}

void TDocDM::CompactDatabase(const QString& Folder) {
  TBusyCursor busy;
  if (Host() != nullptr) {
    Host()->ShowSplash();
    Host()->SplashSetProgress(QStringLiteral("Kompaktowanie bazy danych"), 100 * kIdentityTableCount, 0);
  }
  try {
    Session->SetActive(true);
    QString password;
    ReadFolderPassword(Folder, password);
    // The password has to be in the session before the loop opens the first table, as the tables
    // may be encrypted with it.
    if (!password.isEmpty()) Session->AddPassword(ToCp1250String(password));
    DocDB->SetDirectory(ToCp1250String(WithSlash(Folder)));
    FCompactBase = 0;
    for (const TSchemaTable& schema : IdentityTables()) {
      auto table = TDocDM::NewMaintenanceTable(schema.Name);
      if (table->Exists()) CompactTable(*table);
      // Advances for a table that doesn't exist too, so the later tables keep their places on the
      // bar.
      FCompactBase += 100;
    }
  } catch (...) {
    // The database and the splash are closed here before the error goes on to the caller, just as
    // at the normal end.
    DocDB->Close();
    if (Host() != nullptr) Host()->CloseSplash();
    throw;
  }
  DocDB->Close();
  if (Host() != nullptr) Host()->CloseSplash();
}

void TDocDM::RekeyTable(TVlTable& Table, const QString& Password) {
  ChangeTablePassword(Table, ToCp1250String(Password));
  if (Host() != nullptr) Host()->SplashStepProgress();
}

// Changes all tables or none as far as it can: after an error, the tables already changed get
// their former passwords back and the answer is false. With SafeOnly, the table "safe" gets the
// password and every other table gets an empty one.
bool TDocDM::RekeyDatabase(const QString& Password, bool SafeOnly) {
  // The password as the descriptor will read it back.
  TVlDBDescr3 shape;
  shape.SetDBPassword(Password);
  const QString password = shape.DBPassword();

  TBusyCursor busy;
  if (Host() != nullptr) {
    Host()->ShowSplash();
    Host()->SplashSetProgress(QStringLiteral("Zmiana hasła..."), kIdentityTableCount - 1, 0);
  }
  // The tables changed so far with the password each had before.
  std::vector<std::pair<std::string, std::string>> changed;
  bool done = true;
  try {
    for (const TSchemaTable& schema : IdentityTables()) {
      auto table = TDocDM::NewMaintenanceTable(schema.Name);
      if (!table->Exists()) continue;
      // Read for each table separately, because after a SafeOnly run the tables don't share one
      // password.
      const std::string before = TablePassword(*table);
      RekeyTable(*table, SafeOnly && schema.Name != "safe" ? QString() : password);
      // Recorded only after the change succeeded, so the rollback leaves out the table that
      // failed.
      changed.emplace_back(schema.Name, before);
    }
    if (!SafeOnly && !password.isEmpty()) Session->AddPassword(ToCp1250String(password));
  } catch (...) {
    done = false;
  }
  if (!done) {
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      // Each table has its own try, so one that can't be restored doesn't keep the rest from being
      // restored.
      try {
        auto table = TDocDM::NewMaintenanceTable(it->first);
        ChangeTablePassword(*table, it->second);
      } catch (...) {
      }
    }
  }
  DocDB->Close();
  if (Host() != nullptr) Host()->CloseSplash();
  return done;
}

// Asks again after each wrong entry, without limit; only a match or a cancelled prompt ends the
// loop. The comparison is exact, including case.
bool TDocDM::AskIdentityPassword(const QString& Expected) {
  if (Host() == nullptr) return false;
  for (;;) {
    QString typed;
    if (!Host()->AskPassword(FIdentityName, typed)) return false;
    if (typed == Expected) return true;
  }
}

void TDocDM::SetIdentityName(const QString& Name) {
  FIdentityName = Name;
  if (Host() != nullptr) Host()->SetCaption(QStringLiteral("Velmo Radevadiv - ") + Name);
}

// False means that the current section refused to be left, and nothing has been closed by then.
// Silent skips the housekeeping but not that question. FDescriptor stays open, which CloseIdentity
// relies on afterwards.
bool TDocDM::CloseDatabase(bool Silent) {
  if (!FDescriptor->Active()) return true;
  if (Host() != nullptr) {
    if (!Host()->CanLeaveSection()) return false;
    Host()->SetStatusText(0, QStringLiteral("Zamykanie bazy danych..."));
    Host()->SetStatusText(1, QString());
    Host()->CloseSectionViews();
  }
  const bool connected = DocDB->Connected();
  if (Doc->Active() && connected && !Silent) {
    // Each housekeeping step swallows its own errors, so a failed one stops neither the next nor
    // the closing. They run before Doc->Close because they need the open data.
    auto ignoringErrors = [](auto&& Step) {
      try {
        Step();
      } catch (...) {
      }
    };
    const TVlSettings& settings = Settings();
    if (settings.EmptyTrashOnExit) ignoringErrors([this] { EmptyFolder(0, 7, false); });
    if (settings.DeleteSpamAfter) ignoringErrors([this] { PurgeOldSpam(); });
    if (settings.DeleteSpam && settings.LogDeletedSpam) {
      ignoringErrors([this] {
        if (TDocDM::NewMaintenanceTable("spam_log")->Exists()) PurgeSpamLog();
      });
    }
  }
  if (Doc->Active() && connected) {
    try {
      Doc->Close();
    } catch (...) {
    }
  }
  UnreadFolders->Close();
  // The table is deleted only after it was closed, and while DocDB is still open.
  if (UnreadFolders->Exists()) UnreadFolders->DeleteTable();
  DocDB->Close();
  if (Settings().AdvancedLogin && Session->Active()) Session->RemoveAllPasswords();
  FreeSearchProgress();
  if (Host() != nullptr) Host()->SetStatusText(0, QString());
  FDatabaseOpen = false;
  return true;
}

// Force skips the wait for mail, the housekeeping and the automatic backup, yet a section that
// refuses to be left still makes the answer false.
bool TDocDM::CloseIdentity(bool Force) {
  if (!FDescriptor->Active()) return true;
  // Clears FClosing on every way out, including the early returns and an exception.
  struct TClosingFlag {
    bool& Flag;
    explicit TClosingFlag(bool& Value) : Flag(Value) { Flag = true; }
    ~TClosingFlag() { Flag = false; }
  } closing(FClosing);

  if (!Force && Host() != nullptr && Host()->MailRunInProgress() && !Host()->WaitForMailDispatcher()) return false;
  if (!CloseDatabase(Force)) return false;
  if (Session->Active()) {
    Session->RemoveAllPasswords();
    Session->SetActive(false);
  }
  if (Host() != nullptr) Host()->IdentityClosing();
  // Read while the descriptor is still open; the backup decision below needs it after the close.
  const double lastBackup = FDescriptor->LastBackup();
  FDescriptor->Close();
  if (!Force && Settings().BackupType == btOnExit) {
    // Counts calendar days, not hours: a last backup at 100.9 gives 1 at 101.2, so none is made,
    // and 2 at 102.1, so one is.
    const double wholeDays = std::floor(Today()) - std::floor(lastBackup);
    if (wholeDays > 1) {
      try {
        AutoBackup();
      } catch (...) {
      }
    }
  }
  if (Host() != nullptr) {
    Host()->SetNewMailTotal(0);
    Host()->UpdateTrayIcon();
    Host()->RebuildIdentitiesMenu();
  }
  return true;
}

}  // namespace vl
