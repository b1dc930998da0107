/*
 * Collects the choices for an identity on a chain of wizard pages and stores them in two steps.
 * nextId picks the path from the controls, validateCurrentPage holds back a page whose input does
 * not pass, and whichever way a data folder is chosen it ends up in the DatabaseFolder box, from
 * which accept takes it. accept only registers a new identity in the list; ApplySettings is a
 * separate call that finds the identity there by name, so it has to come after a successful
 * Finish. The folder search runs on the main thread and keeps the window alive by processing
 * events, which is why it can be interrupted.
 */
#include "shell/settings_wizard_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWizardPage>

#include "datalayer/db_descr3.h"
#include "datalayer/doc_dm.h"
#include "foundation/file_routines.h"
#include "foundation/identities.h"
#include "foundation/known_folders.h"
#include "foundation/velmo_ini.h"
#include "shell/main_form.h"

namespace vl {

namespace {

// How deep the search for data folders goes below the folder it starts in.
constexpr int kMaxSearchDepth = 6;

// The page is registered under its TPage number, the same number that nextId returns and the
// switches on currentId() compare with. setPage makes the wizard the page's owner.
QWizardPage* NewPage(QWizard* Wizard, int Id, const QString& Title) {
  auto* page = new QWizardPage(Wizard);
  page->setTitle(Title);
  Wizard->setPage(Id, page);
  return page;
}


}  // namespace

// Builds all the pages at once, including those that nextId will pass over, so ApplySettings and
// the checks can read a control whether or not its page was visited; an unvisited page simply
// contributes its initial values.
TSettingsWizardDlg::TSettingsWizardDlg(TVlMainForm& Main, TVlIdentityList& Identities, TDocDM* Doc,
                                       bool ExistingIdentity, QWidget* Parent)
    : QWizard(Parent), FExistingIdentity(ExistingIdentity), Main_(Main), Identities_(Identities), Doc_(Doc) {
  setObjectName(QStringLiteral("SettingsWizardDlg"));
  setWindowTitle(QStringLiteral("Kreator ustawień"));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage);
  setButtonText(QWizard::BackButton, QStringLiteral("< Wstecz"));
  setButtonText(QWizard::NextButton, QStringLiteral("Dalej >"));
  setButtonText(QWizard::FinishButton, QStringLiteral("Zakończ"));
  setButtonText(QWizard::CancelButton, QStringLiteral("Anuluj"));
  // Set before the pages are built, because the folder and agent pages take their initial state
  // from it.
  Portable = Identities.RelativePaths;

  QWizardPage* welcome = NewPage(this, WelcomePage, QStringLiteral("Witamy w programie\nVelmo Radevadiv!"));
  auto* welcomeLayout = new QVBoxLayout(welcome);
  auto* welcomeText = new QLabel(
      QStringLiteral("Kreator ten poprowadzi Państwa przez proces konfiguracji nowej tożsamości programu."), welcome);
  welcomeText->setWordWrap(true);
  welcomeLayout->addWidget(welcomeText);

  QWizardPage* user = NewPage(this, UserPage, QStringLiteral("Dane użytkownika"));
  auto* userLayout = new QFormLayout(user);
  IdentityNameEdit = new QLineEdit(user);
  IdentityNameEdit->setObjectName(QStringLiteral("IdentityNameEdit"));
  UserNameEdit = new QLineEdit(GetCurrentUserName(), user);
  CompanyEdit = new QLineEdit(user);
  UserAddressMemo = new QPlainTextEdit(user);
  userLayout->addRow(QStringLiteral("&Tożsamość"), IdentityNameEdit);
  userLayout->addRow(QStringLiteral("&Nazwa"), UserNameEdit);
  userLayout->addRow(QStringLiteral("&Firma"), CompanyEdit);
  userLayout->addRow(QStringLiteral("&Adres"), UserAddressMemo);

  QWizardPage* folder = NewPage(this, DBFolderPage, QStringLiteral("Folder przechowywania danych"));
  auto* folderLayout = new QVBoxLayout(folder);
  rbAppDataFolder = new QRadioButton(QStringLiteral("Folder &danych aplikacji"), folder);
  rbPersonalFolder = new QRadioButton(QStringLiteral("Folder &Moje dokumenty"), folder);
  rbInstallFolder = new QRadioButton(QStringLiteral("Folder &instalacyjny"), folder);
  rbFindFolder = new QRadioButton(QStringLiteral("&Znajdź folder z Twoimi danymi na dyskach lokalnych"), folder);
  for (QRadioButton* radio : {rbAppDataFolder, rbPersonalFolder, rbInstallFolder, rbFindFolder}) {
    folderLayout->addWidget(radio);
    // A change of choice toggles two buttons, one off and one on. Only the one going on makes a
    // proposal, so the box is filled once per change.
    connect(radio, &QRadioButton::toggled, this, [this](bool On) {
      if (On) ProposeFolder();
    });
  }
  rbInstallFolder->setEnabled(Portable);
  auto* folderRow = new QHBoxLayout;
  DatabaseFolder = new QLineEdit(folder);
  DatabaseFolder->setObjectName(QStringLiteral("DatabaseFolder"));
  BrowseBtn = new QPushButton(QStringLiteral("Przeglądaj"), folder);
  folderRow->addWidget(DatabaseFolder, 1);
  folderRow->addWidget(BrowseBtn);
  folderLayout->addLayout(folderRow);
  cbRestoreBackup = new QCheckBox(QStringLiteral("Odzyskaj dane z &kopii zapasowej"), folder);
  cbShareDatabase = new QCheckBox(QStringLiteral("Otwieraj tożsamość w trybie &współdzielenia"), folder);
  cbShareDatabase->setVisible(false);
  folderLayout->addWidget(cbRestoreBackup);
  folderLayout->addWidget(cbShareDatabase);
  if (Portable) {
    folderLayout->addWidget(new QLabel(QStringLiteral("Jest to wersja na urządzenia przenośne. \nTwoje dane będą "
                                                      "przechowywane razem \nz programem."),
                                       folder));
    // The hidden buttons still work: CheckUserPage checks rbInstallFolder from code, and its
    // toggled signal fills the folder box.
    for (QRadioButton* radio : {rbAppDataFolder, rbPersonalFolder, rbInstallFolder, rbFindFolder}) radio->setVisible(false);
  }
  // textEdited comes only from the user's typing and not from setText, so the correction does not
  // call this slot again. The loop is needed because one pass may leave a pair behind: "////"
  // becomes "//" and only then "/".
  connect(DatabaseFolder, &QLineEdit::textEdited, this, [this](const QString& Text) {
    QString cleaned = Text;
    while (cleaned.contains(QStringLiteral("//"))) cleaned.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (cleaned != Text) DatabaseFolder->setText(cleaned);
  });
  connect(BrowseBtn, &QPushButton::clicked, this, [this] {
    QString start = DatabaseFolder->text();
    // Climbs to the nearest folder that exists, to open the chooser there. With "/home/u/new/"
    // missing, the end slash is chopped, the last "/" is found before "new", and start becomes
    // "/home/u/". Without the chop the last slash would be the end one and the loop would never
    // move. A text without any slash ends as an empty string, which stops the loop too.
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
      if (start.endsWith(QLatin1Char('/'))) start.chop(1);
      const qsizetype slash = start.lastIndexOf(QLatin1Char('/'));
      start = slash < 0 ? QString() : start.left(slash + 1);
    }
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder przechowywania danych"), start);
    // A cancelled chooser returns an empty string; the folder already in the box is then kept.
    if (!chosen.isEmpty()) DatabaseFolder->setText(chosen);
  });

  QWizardPage* find = NewPage(this, FindResultPage, QStringLiteral("Folder przechowywania danych"));
  auto* findLayout = new QVBoxLayout(find);
  FindResult = new QLabel(QStringLiteral("Wyszukiwanie..."), find);
  DBFolderList = new QListWidget(find);
  findLayout->addWidget(FindResult);
  findLayout->addWidget(DBFolderList);
  connect(DBFolderList, &QListWidget::itemSelectionChanged, this, [this] {
    // A long path may not fit the list's width, so the tool tip repeats it. The current item is
    // null once the list has been cleared.
    DBFolderList->setToolTip(DBFolderList->currentItem() != nullptr ? DBFolderList->currentItem()->text() : QString());
  });

  QWizardPage* restore = NewPage(this, RestoreBakPage, QStringLiteral("Folder przechowywania danych"));
  auto* restoreLayout = new QHBoxLayout(restore);
  BackupFileName = new QLineEdit(restore);
  BackupFileName->setReadOnly(true);
  BackupBrowseBtn = new QPushButton(QStringLiteral("Przeglądaj"), restore);
  restoreLayout->addWidget(BackupFileName, 1);
  restoreLayout->addWidget(BackupBrowseBtn);
  connect(BackupBrowseBtn, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Odzyskaj dane z kopii zapasowej"),
                                                        Main_.Settings().BackupFolder);
    if (!chosen.isEmpty()) BackupFileName->setText(chosen);
  });

  QWizardPage* agent = NewPage(this, AgentPage, QStringLiteral("Velmo Courier"));
  auto* agentLayout = new QVBoxLayout(agent);
  cbRunOnSystemStart = new QCheckBox(QStringLiteral("&Uruchamiaj przy starcie systemu"), agent);
  // Only the default differs for a portable installation; the user can still turn it on.
  cbRunOnSystemStart->setChecked(!Portable);
  cbCheckNewMail = new QCheckBox(QStringLiteral("Sprawdzaj &pocztę"), agent);
  cbCheckNewMail->setChecked(true);
  cbCheckAlarm = new QCheckBox(QStringLiteral("Sprawdzaj &alarmy"), agent);
  cbCheckAlarm->setChecked(true);
  cbTimeSync = new QCheckBox(QStringLiteral("Synchronizuj &czas"), agent);
  for (QCheckBox* box : {cbRunOnSystemStart, cbCheckNewMail, cbCheckAlarm, cbTimeSync}) agentLayout->addWidget(box);

  QWizardPage* phone = NewPage(this, PhonePage, QStringLiteral("Wysyłanie wiadomości SMS"));
  auto* phoneLayout = new QFormLayout(phone);
  UserCellPhoneEdit = new QLineEdit(phone);
  UserCellPhoneEdit->setMaxLength(11);
  phoneLayout->addRow(QStringLiteral("&Telefon :"), UserCellPhoneEdit);

  QWizardPage* mail = NewPage(this, MailPage, QStringLiteral("Obsługa poczty"));
  auto* mailLayout = new QVBoxLayout(mail);
  cbUseAsMailClient = new QCheckBox(QStringLiteral("&Używaj programu jako domyślnego klienta poczty"), mail);
  cbUseAsMailClient->setChecked(true);
  cbAntiSpamActive = new QCheckBox(QStringLiteral("Włącz filtr spamu"), mail);
  cbAntiSpamActive->setChecked(true);
  mailLayout->addWidget(cbUseAsMailClient);
  mailLayout->addWidget(cbAntiSpamActive);

  QWizardPage* skin = NewPage(this, SkinPage, QStringLiteral("Wygląd programu"));
  auto* skinLayout = new QVBoxLayout(skin);
  rbCrayon = new QRadioButton(QStringLiteral("Crayon"), skin);
  rbComic = new QRadioButton(QStringLiteral("Comic"), skin);
  rbModern = new QRadioButton(QStringLiteral("Modern"), skin);
  rbOffice = new QRadioButton(QStringLiteral("Office"), skin);
  rbCrayon->setChecked(true);
  for (QRadioButton* radio : {rbCrayon, rbComic, rbModern, rbOffice}) skinLayout->addWidget(radio);

  QWizardPage* end = NewPage(this, EndPage, QStringLiteral("Zakończenie konfigurowania programu"));
  auto* endLayout = new QVBoxLayout(end);
  auto* endText = new QLabel(QStringLiteral("Konfiguracja została zakończona. Kliknij Zakończ, aby zapisać ustawienia."), end);
  endText->setWordWrap(true);
  endLayout->addWidget(endText);
  end->setFinalPage(true);

  // The open identity's name is locked because ApplySettings looks the identity up by this very
  // text. Its folder is filled in although the folder page is skipped in this mode.
  if (FExistingIdentity && Doc_ != nullptr) {
    IdentityNameEdit->setText(Doc_->IdentityName());
    IdentityNameEdit->setEnabled(false);
    DatabaseFolder->setText(Doc_->DatabaseFolder());
  } else {
    IdentityNameEdit->setText(Identities_.NewIdentityName());
  }
  setStartId(WelcomePage);
}

// Evaluated from the controls as they stand, so a changed choice on the folder page changes the
// path at once. Searching wins over restoring from a backup, and both side pages rejoin the common
// path at AgentPage. The -1 for EndPage tells QWizard that nothing follows.
int TSettingsWizardDlg::nextId() const {
  switch (currentId()) {
    case WelcomePage: return UserPage;
    case UserPage: return FExistingIdentity ? AgentPage : DBFolderPage;
    case DBFolderPage:
      if (rbFindFolder->isChecked()) return FindResultPage;
      return cbRestoreBackup->isChecked() ? RestoreBakPage : AgentPage;
    case FindResultPage: return AgentPage;
    case RestoreBakPage: return AgentPage;
    case AgentPage: return PhonePage;
    case PhonePage: return MailPage;
    case MailPage: return SkinPage;
    case SkinPage: return EndPage;
    default: return -1;
  }
}

void TSettingsWizardDlg::Warn(const QString& Text) { QMessageBox::warning(this, kAppTitle, Text); }

// Writes the folder that belongs to the checked button into the box, replacing what was there. For
// an identity named "Praca" the install folder choice gives the program folder followed by
// "Profiles/Praca". With no button checked the text stays as it is.
void TSettingsWizardDlg::ProposeFolder() {
  const QString name = IdentityNameEdit->text();
  const bool find = rbFindFolder->isChecked();
  if (rbAppDataFolder->isChecked()) {
    DatabaseFolder->setText(GetAppDataDir() + QStringLiteral("/Velmo Radevadiv/Profiles/") + name);
  } else if (rbPersonalFolder->isChecked()) {
    DatabaseFolder->setText(GetPersonalDir() + QStringLiteral("/Velmo Radevadiv/") + name);
  } else if (rbInstallFolder->isChecked()) {
    DatabaseFolder->setText(Main_.Settings().ProgramFolder + QStringLiteral("Profiles/") + name);
  } else if (find) {
    DatabaseFolder->clear();
    cbRestoreBackup->setChecked(false);
  }
  // While searching, the folder comes from the result list, so typing, browsing and the backup
  // option are switched off; any other choice turns them on again.
  DatabaseFolder->setEnabled(!find);
  BrowseBtn->setEnabled(!find);
  cbRestoreBackup->setEnabled(!find);
}

// Tests a new identity's name from the cheapest condition to the strictest and, once it passes,
// prepares the folder page for it. The name of an existing identity cannot be edited, so it passes
// untested.
bool TSettingsWizardDlg::CheckUserPage() {
  if (FExistingIdentity) return true;
  const QString name = IdentityNameEdit->text();
  if (name.isEmpty()) {
    Warn(QStringLiteral("Wprowadź nazwę tożsamości."));
    IdentityNameEdit->setFocus();
    return false;
  }
  if (Identities_.IndexOf(name) >= 0) {
    Warn(QStringLiteral("Tożsamość %1 istnieje. Wprowadź inną nazwę.").arg(name));
    IdentityNameEdit->setFocus();
    return false;
  }
  // CheckIdentityName reports an unsuitable name by an exception, whose text becomes the warning.
  try {
    Identities_.CheckIdentityName(name);
  } catch (const std::exception& error) {
    Warn(QString::fromUtf8(error.what()));
    IdentityNameEdit->setFocus();
    return false;
  }
  QRadioButton* proposal = Portable ? rbInstallFolder : rbPersonalFolder;
  // setChecked on a button that is already checked emits no toggled signal, so the proposal has to
  // be made directly; otherwise the signal does it. Either way a name changed after going back
  // reaches the path, and a folder picked earlier is replaced by the proposal.
  if (proposal->isChecked()) {
    ProposeFolder();
  } else {
    proposal->setChecked(true);
  }
  return true;
}

// The checks and accept both go through here, so the folder that was tested is spelled the same as
// the one that is saved.
QString TSettingsWizardDlg::ChosenFolder() const { return TDocDM::WithSlash(QDir::fromNativeSeparators(DatabaseFolder->text().trimmed())); }

// Some refusals return at once because the later tests would make no sense; others only clear ok
// and let the remaining tests run, so one click can bring several warnings.
bool TSettingsWizardDlg::CheckFolderPage() {
  const QString folder = ChosenFolder();
  DatabaseFolder->setText(folder);
  bool ok = true;
  // Compares the beginning of the path with the program folder's first component: for
  // "/media/stick/app" the sections 0 to 1 are the empty text before the slash and "media", which
  // gives "/media".
  if (Portable && !QDir::cleanPath(folder).startsWith(QDir::cleanPath(Main_.ProgramFolder()).section(QLatin1Char('/'), 0, 1))) {
    Warn(QStringLiteral("Folder przechowywania danych musi się znajdowac na dysku ") +
         QDir::cleanPath(Main_.ProgramFolder()).section(QLatin1Char('/'), 0, 1));
    ok = false;
  }
  // With searching chosen there is no folder yet; leaving here keeps the tests below from creating
  // or opening one.
  if (rbFindFolder->isChecked()) return ok;
  if (folder == QStringLiteral("/")) {
    Warn(QStringLiteral("Niepoprawna nazwa katalogu."));
    return false;
  }
  // cleanPath drops the end slash, so the two paths compare equal however they were written.
  if (QDir::cleanPath(folder).compare(QDir::cleanPath(Main_.ProgramFolder()), Qt::CaseInsensitive) == 0) {
    QMessageBox::critical(this, kAppTitle, QStringLiteral("Ten folder jest niedostępny."));
    return false;
  }
  // The folder is really created here, because the write test below needs it to exist. mkpath also
  // succeeds for a folder that is already there. Nothing removes the folder if a later test
  // refuses it or the wizard is cancelled.
  if (!QDir().mkpath(folder)) {
    Warn(QStringLiteral("Niepoprawna nazwa katalogu."));
    return false;
  }
  // A folder that already holds a database is accepted, provided that its descriptor can be read
  // and gives version 3.0.
  if (QFileInfo::exists(folder + QStringLiteral("velmo_db.dat"))) {
    QString version;
    try {
      version = GetDescriptorVersion(folder);
    } catch (const std::exception& error) {
      Warn(QString::fromUtf8(error.what()));
      return false;
    }
    if (version != QStringLiteral("3.0")) {
      Warn(QStringLiteral("Ta wersja programu nie obsługuje bazy danych w wersji %1.").arg(version));
      ok = false;
    }
  }
  if (!IsDirectoryWritable(folder)) {
    Warn(QStringLiteral("Brak uprawnień do zapisu danych."));
    ok = false;
  }
  // Drops the results of an earlier search, so that initializePage searches afresh if the user
  // comes back and chooses to search after all.
  if (ok) DBFolderList->clear();
  return ok;
}

// QWizard calls this on Next and on Finish; false keeps the current page. Pages without a case
// here accept whatever was entered.
bool TSettingsWizardDlg::validateCurrentPage() {
  switch (currentId()) {
    case UserPage: return CheckUserPage();
    case DBFolderPage: return CheckFolderPage();
    case FindResultPage: {
      // Without a selected folder the page stays, with no message.
      if (DBFolderList->currentItem() == nullptr) return false;
      const QString folder = DBFolderList->currentItem()->text();
      // From here on the found folder is treated like a typed one: accept reads it from this box.
      DatabaseFolder->setText(folder);
      try {
        if (GetDescriptorVersion(folder) != QStringLiteral("3.0")) {
          Warn(QStringLiteral("Ta wersja programu nie obsługuje bazy danych w wersji %1.").arg(GetDescriptorVersion(folder)));
          return false;
        }
      } catch (const std::exception& error) {
        Warn(QString::fromUtf8(error.what()));
        return false;
      }
      return true;
    }
    case RestoreBakPage: return QFileInfo::exists(BackupFileName->text());
    default: return true;
  }
}

// A list that already has entries is shown again without a new search; an empty one, also after a
// search that found nothing, is searched for again.
void TSettingsWizardDlg::initializePage(int Id) {
  QWizard::initializePage(Id);
  if (Id == FindResultPage && DBFolderList->count() == 0) SearchDataFolders();
}

// Opens the descriptor read-only and just long enough to read its version. A failure leaves as an
// exception, so callers wrap the call in try and show the text.
QString TSettingsWizardDlg::GetDescriptorVersion(const QString& Folder) {
  TVlDBDescr3 descriptor;
  descriptor.SetFileName(TDocDM::WithSlash(Folder) + QStringLiteral("velmo_db.dat"));
  descriptor.SetOpenMode(omReadOnly);
  descriptor.Open();
  const QString version = descriptor.DBVersion();
  descriptor.Close();
  return version;
}

// Fills the list before it returns, which can take a while. Next is disabled meanwhile because
// ScanFolder processes events and a click could otherwise leave the page in the middle of the
// search. Returns whether the list holds any folder.
bool TSettingsWizardDlg::SearchDataFolders() {
  FStopSearch = false;
  button(QWizard::NextButton)->setEnabled(false);
  // The user's own folders are what this system's disks hold for him.
  ScanFolder(TDocDM::WithSlash(QDir::homePath()), 0);
  button(QWizard::NextButton)->setEnabled(true);
  FindResult->clear();
  return DBFolderList->count() > 0;
}

// Goes through the tree depth first. Folder must end in "/", since the names are appended
// directly: "/home/u/" and "data" make "/home/u/data/". The start has depth 0 and the limit is 6,
// so folders up to six levels below it are examined, while a call with depth 7 returns before
// looking at the disk. A folder with a database is listed and its subfolders are still searched.
// Symbolic links are left out, so a link to a parent cannot lead the search round in circles.
void TSettingsWizardDlg::ScanFolder(const QString& Folder, int Depth) {
  FindResult->setText(Folder);
  QCoreApplication::processEvents();
  // Tested right after the events were processed, since that is when reject may have set
  // FStopSearch or the window may have been closed. Each level of the recursion meets the same
  // test, so the whole search unwinds quickly.
  if (FStopSearch || !isVisible() || Depth > kMaxSearchDepth) return;
  if (QFileInfo::exists(Folder + QStringLiteral("velmo_db.dat"))) DBFolderList->addItem(Folder);
  const QFileInfoList entries = QDir(Folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) ScanFolder(Folder + entry.fileName() + QLatin1Char('/'), Depth + 1);
}

// Can run from inside ScanFolder's event processing. The flag is set only after the user confirms,
// so answering No lets a running search go on.
void TSettingsWizardDlg::reject() {
  if (QMessageBox::warning(this, kAppTitle, QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  FStopSearch = true;
  QWizard::reject();
}

// A new identity is added only after the open one has been closed. An existing identity needs no
// change in the list, so the wizard just closes.
void TSettingsWizardDlg::accept() {
  if (!FExistingIdentity) {
    if (Doc_ != nullptr && !Doc_->CloseIdentity(false)) {
      // Calls done directly instead of reject, which would ask the user to confirm leaving the
      // wizard.
      QWizard::done(QDialog::Rejected);
      return;
    }
    TVlIdentity* identity = Identities_.Add();
    identity->Name = IdentityNameEdit->text();
    identity->Path = ChosenFolder();
    try {
      Identities_.SaveToFile(Identities_.FileName);
    } catch (const std::exception& error) {
      // Takes the entry just added off the end of the list again, so the list in memory matches
      // the file. The wizard stays open and Finish can be tried once more.
      Identities_.Delete(Identities_.GetCount() - 1);
      Warn(QString::fromUtf8(error.what()));
      return;
    }
  }
  QWizard::accept();
}

// Points the main window's shared storage at this identity's file, changes the settings there and
// lets go of the file again. An identity missing from the list, as after a cancelled wizard for a
// new one, changes nothing.
void TSettingsWizardDlg::ApplySettings() {
  const int index = Identities_.IndexOf(IdentityNameEdit->text());
  if (index < 0) return;
  const TVlIdentity* identity = Identities_.GetItem(index);
  const QString fileName = SettingsFileName(identity->Name, identity->Path, identity->SharedMode);
  // The settings file's folder may not exist yet for a new identity.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  TVlXmlStorage& storage = Main_.AppStorage();
  storage.SetFileName(fileName);
  TVlSettings& settings = Main_.Settings();
  // Load has to precede the assignments below, or it would overwrite the user's choices.
  settings.Load();
  Main_.CreateDefaultSections();
  Main_.Sections.LoadFromStorage();
  settings.RunWizard = false;
  settings.UserName = UserNameEdit->text();
  settings.Company = CompanyEdit->text();
  // One list entry per line of the memo; an empty memo gives a list with a single empty string.
  settings.UserAddress = UserAddressMemo->toPlainText().split(QLatin1Char('\n'));
  // The setter is called only for a real change, so an unchanged choice does not touch the startup
  // registration.
  if (settings.GetRunAtStartup() != cbRunOnSystemStart->isChecked()) settings.SetRunAtStartup(cbRunOnSystemStart->isChecked());
  // One check box drives both settings, the check at start and the regular one.
  settings.CheckMailOnStart = cbCheckNewMail->isChecked();
  settings.CheckNewMail = cbCheckNewMail->isChecked();
  settings.CheckAlarm = cbCheckAlarm->isChecked();
  settings.TimeSync = cbTimeSync->isChecked();
  settings.UserCellPhone = UserCellPhoneEdit->text();
  settings.AntiSpamActive = cbAntiSpamActive->isChecked();
  // Crayon is the last branch and so also covers the case of no button being checked.
  settings.SkinName = rbModern->isChecked()   ? QStringLiteral("Modern")
                      : rbOffice->isChecked() ? QStringLiteral("Office")
                      : rbComic->isChecked()  ? QStringLiteral("Comic")
                                              : QStringLiteral("Crayon");
  settings.Save();
  Main_.Sections.SaveToStorage();
  // Flushed while the storage still has its file name, before the next line takes it away.
  storage.Flush();
  storage.SetFileName(QString());
}

}  // namespace vl
