// TDocDM: opening an identity and its datasets.
#include <exception>

#include <QDir>
#include <QFileInfo>

#include "datalayer/busy_cursor.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/index_check.h"
#include "datalayer/restore_swap.h"
#include "datalayer/schema_upgrade.h"
#include "foundation/vl_settings.h"

namespace vl {
namespace {

// Opens an identity in two stages. OpenIdentity settles the folder, checks or converts its
// version, completes the log tables, loads the settings, may compact the data and then opens the
// descriptor, the session and, unless shared, the indexes. OpenDatabase afterwards opens the
// datasets and sets FDatabaseOpen. The steps share FDescriptor, Session and DocDB, so the table
// maintenance steps close the database and take their passwords out of the session again. A folder
// that cannot be used ends in an EVelmoError, while a failed login test makes OpenIdentity return
// false.
const QString kOpenFailed =
    QStringLiteral("Nie można otworzyć bazy danych.\n\r(Niepoprawne hasło dostępu lub tożsamość wymaga naprawy)");

}  // namespace

// Takes the number from FDescriptor, so the descriptor must already hold the version of the
// refused folder. UpgradeDatabase stores it there when it refuses, which gives for example "w
// wersji 2.0".
QString TDocDM::VersionMessage() const {
  return QStringLiteral("Ta wersja programu nie obsługuje bazy danych w wersji %1.").arg(FDescriptor->DBVersion()) +
         QStringLiteral(
             "\n\rBazę danych w wersji 1.x należy najpierw przekonwertować programem Velmo Transfer,\n\r"
             "dostępnym na stronie producenta.");
}

bool TDocDM::CheckDatabaseVersion(const QString& Folder) {
  // A converted identity goes on through the 3.0 checks, so that the open
  // brings its log tables in as well.
  if (CheckListedFiles(Folder, 2) && !UpgradeDatabase(Folder)) return false;
  if (!CheckListedFiles(Folder, 3)) return false;
  // The descriptor is opened only long enough to read it. Version, password and large file flag
  // are used after Close, here and by the callers.
  FDescriptor->Close();
  FDescriptor->SetFileName(WithSlash(Folder) + QStringLiteral("velmo_db.dat"));
  FDescriptor->SetOpenMode(omReadOnly);
  FDescriptor->Open();
  FDescriptor->Close();
  orvane::TORVANEEngine& engine = ORVANEEngine();
  // Large file support belongs to the whole engine, so on a difference the database is closed and
  // the engine stopped before the flag changes, then started again.
  if (engine.LargeFileSupport() != FDescriptor->LargeFileSupport()) {
    if (DocDB->Connected()) DocDB->Close();
    engine.SetActive(false);
    engine.SetLargeFileSupport(FDescriptor->LargeFileSupport());
    engine.SetActive(true);
  }
  return FDescriptor->DBVersion() == QLatin1String("3.0");
}

// Works with the session active only for its own run and reports failure by its result. The lines
// after the try run on success and on a caught error alike, so the database is closed, the
// passwords are gone and the old password handler is back.
bool TDocDM::EnsureLogTables() {
  TBusyCursor busy;
  bool done = false;
  const auto passwordEvent = Session->OnPassword;
  Session->OnPassword = [](orvane::TORVANESession&, bool& Continue) { SessionNoPassword(Continue); };
  try {
    Session->SetActive(true);
    DocDB->SetDirectory(ToCp1250String(FDatabaseFolder));
    std::string password;
    // The accounts table shows whether the identity is protected. If it opens without a password,
    // the empty string is passed on; if only the descriptor's password opens it, that one is; if
    // neither works, the string is emptied again.
    auto accounts = NewMaintenanceTable("accounts");
    try {
      accounts->Open();
      accounts->Close();
    } catch (const std::exception&) {
      password = ToCp1250String(FDescriptor->DBPassword());
      Session->AddPassword(password);
      try {
        accounts->Open();
        accounts->Close();
      } catch (const std::exception&) {
        password.clear();
      }
    }
    auto spamLog = NewMaintenanceTable("spam_log");
    EnsureSpamLogTable(*spamLog, password);
    auto sms = NewMaintenanceTable("sms");
    EnsureSMSColumns(*sms, password);
    auto folders = NewMaintenanceTable("mail_folders");
    EnsureFolderNameIndex(*folders, password);
    done = true;
  } catch (const std::exception&) {
  }
  DocDB->Close();
  if (Session->Active()) {
    Session->RemoveAllPasswords();
    Session->SetActive(false);
  }
  Session->OnPassword = passwordEvent;
  return done;
}

bool TDocDM::EnsureIndexes() {
  TBusyCursor busy;
  // The destructor also runs when RestoreIndexes throws. The maintenance table is declared later
  // and so destroyed first, before DocDB closes. Dropping the passwords means the login test in
  // OpenIdentity cannot lean on the one added here.
  struct TCleanUp {
    TDocDM& Module;
    ~TCleanUp() {
      Module.DocDB->Close();
      Module.Session->RemoveAllPasswords();
    }
  } cleanUp{*this};
  const QString password = FDescriptor->DBPassword();
  if (!password.isEmpty()) Session->AddPassword(ToCp1250String(password));
  auto table = NewMaintenanceTable("");
  return RestoreIndexes(*table, false);
}

void TDocDM::OpenDescriptor(const QString& Folder, bool Shared) {
  FDescriptor->Close();
  FDescriptor->SetFileName(WithSlash(Folder) + QStringLiteral("velmo_db.dat"));
  FDescriptor->SetOpenMode(Shared ? omReadOnly : omReadWrite);
  FDescriptor->Open();
}

bool TDocDM::OpenIdentity(const QString& Name, const QString& Folder, bool Interactive) {
  // Starting from a default value keeps the shared mode of a previously opened identity from
  // carrying over when there is no host.
  FIdentity = TVlIdentity();
  if (Host() != nullptr) Host()->FindIdentity(Name, FIdentity);
  if (DocDB->Connected()) DocDB->Close();
  FIdentityName = Name;
  FDatabaseFolder = WithSlash(Folder);
  FAttachmentsFolder = FDatabaseFolder + QStringLiteral("Attachments/");

  // A restore interrupted half-way is finished before anything reads the
  // folder.
  if (!SettleRestoreSwap(FDatabaseFolder)) throw EVelmoError(kOpenFailed);
  if (!CheckDatabaseVersion(FDatabaseFolder)) throw EVelmoError(VersionMessage());
  if (!EnsureLogTables()) throw EVelmoError(kOpenFailed);

  // The settings must be loaded before AutomaticCompact is read, and compaction comes before the
  // descriptor is opened for the session.
  if (Host() != nullptr) Host()->LoadIdentitySettings();
  if (Settings().AutomaticCompact) CompactDatabase(FDatabaseFolder);
  const bool shared = FIdentity.SharedMode;
  OpenDescriptor(FDatabaseFolder, shared);

  Session->SetStrictChangeDetection(shared);
  Session->SetForceBufferFlush(false);
  Session->SetActive(true);
  DocDB->SetDirectory(ToCp1250String(FDatabaseFolder));
  // A shared identity skips the index step, which works on tables opened exclusively.
  if (!shared) {
    bool indexesPresent = false;
    try {
      indexesPresent = EnsureIndexes();
    } catch (const std::exception&) {
    }
    if (!indexesPresent) {
      Session->SetActive(false);
      FDescriptor->Close();
      throw EVelmoError(kOpenFailed);
    }
  }
  // Opening accounts is the login test. Failure closes the identity and returns false instead of
  // throwing, so the caller can tell it from a damaged folder.
  if (!Settings().AdvancedLogin) {
    try {
      Accounts->Open();
      (void)Accounts->GetEncrypted();
      Accounts->Close();
      DocDB->Close();
    } catch (const std::exception&) {
      Accounts->Close();
      CloseIdentity(false);
      return false;
    }
  }
  SetIdentityName(Name);
  if (Host() != nullptr) Host()->IdentityOpened(Interactive);
  return true;
}

void TDocDM::OpenDatabase() {
  if (Host() != nullptr && !Host()->SplashVisible()) Host()->ShowSplash();
  CreateSearchProgress();
  try {
    Doc->Open();
  } catch (...) {
    if (Host() != nullptr) Host()->CloseSplash();
    CloseDatabase(false);
    throw EVelmoError(kOpenFailed);
  }
  if (Host() != nullptr) Host()->CloseSplash();
  // An open that threw nothing may still have left a dataset closed; that counts as a failure too.
  if (!AllDatasetsOpen()) {
    CloseDatabase(false);
    throw EVelmoError(kOpenFailed);
  }
  FDatabaseOpen = true;
  SetCounterAccount(0);
  // The flag is set only after the colours went in, so a failed attempt is repeated by a later
  // open that finds it unset. The failure itself does not stop the open.
  if (!Settings().CategoriesColored) {
    try {
      InitCategoryColors();
      Settings().CategoriesColored = true;
    } catch (...) {
    }
  }
  if (Host() != nullptr) Host()->DatabaseOpened();
}

}  // namespace vl
