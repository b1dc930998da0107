// Opening an identity: the login loop with its recovery dialog, the repair
// entry, the settings wizard run, the identity's settings file, the skin and
// the identities menu.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolBar>

#include "datalayer/dialogs/upgrade_identity_dlg.h"
#include "datalayer/doc_dm.h"
#include "datalayer/restore_swap.h"
#include "foundation/file_routines.h"
#include "foundation/resource_folder.h"
#include "shell/login_identity_dlg.h"
#include "shell/main_form.h"
#include "shell/repair_identity_dlg.h"
#include "shell/settings_wizard_dlg.h"

namespace vl {

namespace {

// Any answer other than Yes, closing the box included, counts as a refusal.
bool AskWarning(QWidget* Owner, const QString& Text, QMessageBox::StandardButtons Buttons, QMessageBox::StandardButton Yes) {
  return QMessageBox::warning(Owner, kAppTitle, Text, Buttons) == Yes;
}

}  // namespace

bool TVlMainForm::IsOnProgramDrive(const QString& Path) const {
  // Paths here have no drive part: every one is on the program's drive.
  (void)Path;
  return true;
}

// LoginDialog_ points to the dialog on this call's stack while it runs. A second call in that time
// brings that dialog to the front and answers false, which its caller takes as a cancel. Name
// preselects an entry on the way in; Name and Folder change only when the answer is true.
bool TVlMainForm::ChooseIdentity(QString& Name, QString& Folder) {
  if (LoginDialog_ != nullptr) {
    LoginDialog_->raise();
    LoginDialog_->activateWindow();
    return false;
  }
  TLoginIdentityDlg dialog(Identities, GetVisibleHandle());
  LoginDialog_ = &dialog;
  dialog.SelectName(Name);
  dialog.OnNewIdentity = [this] { return RunSettingsWizard(true); };
  const bool accepted = dialog.exec() == QDialog::Accepted;
  LoginDialog_ = nullptr;
  if (!accepted) return false;
  if (dialog.NewIdentityCreated) {
    BuildIdentitiesMenu();
    // The wizard leaves the new identity's name in Doc_, so it is read from there and not from the
    // dialog's list.
    Name = Doc_->IdentityName();
  } else {
    Name = dialog.SelectedName();
  }
  if (dialog.cbSetDefault->isChecked()) {
    Identities.AutoLogin = true;
    Identities.DefaultIdentity = Name;
    Identities.SaveToFile(Identities.FileName);
  }
  const int index = Identities.IndexOf(Name);
  // The folder comes from the list by name; a name not listed gives an empty folder.
  Folder = index >= 0 ? Identities.GetItem(index)->Path : QString();
  return true;
}

// Loops until an identity opens or the user gives up. Name and Folder are copies which the dialogs
// below change, so the next pass tries the new choice. An empty Name means the default identity.
// Giving up in a dialog goes through giveUp, which also closes the program when CloseOnCancel is
// set.
bool TVlMainForm::LoginIdentity(QString Name, QString Folder, bool CloseOnCancel) {
  const auto giveUp = [this, CloseOnCancel] {
    if (CloseOnCancel) CloseAppExecute(false);
    return false;
  };
  if (Name.isEmpty()) {
    int index = Identities.IndexOf(Identities.DefaultIdentity);
    // A sole identity serves as the default when DefaultIdentity names none on the list.
    if (index < 0 && Identities.GetCount() == 1) index = 0;
    if (index >= 0) {
      Name = Identities.GetItem(index)->Name;
      Folder = Identities.GetItem(index)->Path;
    }
    // Without AutoLogin the user is asked even though a default was found; it is then just the
    // preselected entry.
    if (!Identities.AutoLogin || index < 0) {
      if (!ChooseIdentity(Name, Folder)) return giveUp();
    }
  }
  for (;;) {
    QString cause;
    try {
      // A pass may follow a failed open, a repair or another choice, so whatever is still open is
      // closed before the next try.
      Doc_->CloseIdentity(false);
      // Only an existing folder is tested for writing; a missing one goes on to OpenIdentity. This
      // branch returns without giveUp, so the program stays open even with CloseOnCancel.
      if (QFileInfo(Folder).isDir() && !IsDirectoryWritable(Folder)) {
        if (QMessageBox::warning(GetVisibleHandle(), kAppTitle,
                                 QStringLiteral("Brak uprawnień do zapisu danych.\n\rCzy chcesz przenieść tożsamość do "
                                                "innego folderu?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
          return false;
        }
        // Moving a data folder comes with the folder-only wizard.
        return false;
      }
      // The two ways to fail lead to different places: a false answer offers another identity,
      // while an exception goes on to the recovery dialog with its text as the cause.
      if (!Doc_->OpenIdentity(Name, Folder, true)) {
        if (ChooseIdentity(Name, Folder)) continue;
        return giveUp();
      }
      for (QAction* item : miIdentities->actions()) {
        // The separator and the new-identity entry are not checkable, so the name is compared with
        // the identities' items alone.
        if (item->isCheckable()) item->setChecked(item->text() == Name);
      }
      return true;
    } catch (const std::exception& error) {
      cause = QString::fromUtf8(error.what());
    }

    // The recovery dialog: what to do with an identity that did not open.
    QLayout* bar = OutlookBar->layout();
    // With no identity open, the section bar and menu must not offer sections. takeAt hands over
    // the layout item but not its widget, so both are deleted. LoadIdentitySettings fills the bar
    // and the menu again.
    while (QLayoutItem* item = bar->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    miSection->clear();
    TRepairIdentityDlg dialog(GetVisibleHandle());
    dialog.Identity->setText(Name);
    dialog.Folder->setText(Folder);
    dialog.SetCause(cause);
    // The file names below are appended directly, so a folder that is not empty needs its closing
    // slash.
    const QString folder = Folder.isEmpty() ? QString() : TDocDM::WithSlash(Folder);
    dialog.SetInUse(!folder.isEmpty() && !FirstFileInUse(folder).isEmpty());
    // A new database over table files or attachments is asked about even
    // without a descriptor: they are somebody's data.
    const bool hasDescriptor = QFileInfo::exists(folder + QStringLiteral("velmo_db.dat"));
    // One sign of data is enough: a folder that holds nothing but a file in Attachments still
    // counts, and a new database there needs the user's consent.
    const bool hasData = hasDescriptor || QFileInfo::exists(folder + QStringLiteral("velmo_db")) ||
                         !QDir(folder).entryList({QStringLiteral("*.dat")}, QDir::Files).isEmpty() ||
                         !QDir(folder + QStringLiteral("Attachments")).isEmpty();
    // Repair needs the descriptor or velmo_db to work on. With neither, it is disabled and the
    // restore is preselected.
    if (!hasDescriptor && !QFileInfo::exists(folder + QStringLiteral("velmo_db"))) {
      dialog.RepairDatabase->setEnabled(false);
      dialog.RestoreDatabase->setChecked(true);
    }
    if (dialog.exec() != QDialog::Accepted) {
      // Cancelling the recovery leads to the choice of another identity first; cancelling that as
      // well gives up.
      if (ChooseIdentity(Name, Folder)) continue;
      return giveUp();
    }
    // While the files are in use none of the actions below runs; the loop tries to open the
    // identity again.
    if (dialog.InUse()) continue;
    if (dialog.RepairDatabase->isChecked()) {
      try {
        // Whether or not the repair succeeds, the next pass opens the identity again; if that
        // throws, the dialog returns with the new cause.
        Doc_->RepairIdentity(folder);
      } catch (const std::exception&) {
        ShowMessage(TMessageKind::Warning, QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd."));
      }
    } else if (dialog.NewDatabase->isChecked()) {
      if (hasData && !AskWarning(GetVisibleHandle(),
                                 QStringLiteral("Utworzenie nowej bazy danych spowoduje utratę przechowywanych w tej "
                                                "tożsamości danych!\n\rWcześniej należy skorzystać z opcji naprawy "
                                                "tożsamości.\n\rCzy na pewno chcesz kontynuwać?"),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)) {
        continue;
      }
      try {
        if (!Doc_->CreateNewDatabase(folder)) continue;
      } catch (const std::exception&) {
        ShowMessage(TMessageKind::Warning, QStringLiteral("Nie można utworzyć bazy danych."));
      }
    } else if (dialog.RestoreDatabase->isChecked()) {
      const QString file = QFileDialog::getOpenFileName(GetVisibleHandle(), QStringLiteral("Odzyskaj dane z kopii zapasowej"),
                                                        Settings_.BackupFolder);
      // The restore runs only once a file is chosen and the identity has let itself be closed;
      // otherwise the loop starts over with nothing changed.
      if (!file.isEmpty() && Doc_->CloseIdentity(false)) {
        try {
          // The restore goes into the folder the dialog names, which the
          // closed identity no longer tells.
          Doc_->SetIdentityFolder(Name, folder);
          Doc_->RestoreBackup(file);
        } catch (const std::exception&) {
          ShowMessage(TMessageKind::Warning, QStringLiteral("Nie można utworzyć bazy danych."));
        }
      }
    } else if (dialog.SelectDatabase->isChecked()) {
      const QString chosen = QFileDialog::getExistingDirectory(GetVisibleHandle(), QStringLiteral("Folder przechowywania danych"), Folder);
      if (!chosen.isEmpty()) {
        // The next pass opens the identity from this folder. The path is also saved in the
        // identities list, so later starts find it there.
        Folder = TDocDM::WithSlash(chosen);
        const int index = Identities.IndexOf(Name);
        if (index >= 0) {
          Identities.GetItem(index)->Path = Folder;
          Identities.SaveToFile(Identities.FileName);
        }
      }
    }
  }
}

// True means that the repair ran through, not that the identity opened afterwards: the login's
// outcome does not change the answer. TProgram::Start ends the program on false.
bool TVlMainForm::ChooseAndRepairIdentity() {
  if (Locked) return false;
  TLoginIdentityDlg dialog(Identities, GetVisibleHandle());
  dialog.SelectName(Identities.DefaultIdentity);
  if (dialog.exec() != QDialog::Accepted) return false;
  const int index = Identities.IndexOf(dialog.SelectedName());
  if (index < 0) return false;
  const QString name = Identities.GetItem(index)->Name;
  const QString path = Identities.GetItem(index)->Path;
  try {
    // The repair works on a closed identity, so a refusal to close stops here, before the default
    // is changed.
    if (!Doc_->CloseIdentity(false)) return false;
    // Sets the default identity but leaves AutoLogin as it was, unlike ChooseIdentity.
    if (dialog.cbSetDefault->isChecked()) {
      Identities.DefaultIdentity = name;
      Identities.SaveToFile(Identities.FileName);
    }
    // Has its own handler so that a failed repair gives its own warning and never reaches the
    // login; the outer one reports errors from closing, saving or logging in.
    try {
      Doc_->RepairIdentity(path);
    } catch (const std::exception&) {
      ShowMessage(TMessageKind::Warning, QStringLiteral("W trakcie weryfikacji bazy danych wystąpił błąd."));
      return false;
    }
    if (LoginIdentity(name, path, true)) Doc_->OpenDatabase();
    return true;
  } catch (const std::exception& error) {
    ShowMessage(TMessageKind::Error, QString::fromUtf8(error.what()));
    return false;
  }
}

// With NewIdentity it prepares an identity's folder and database and leaves its name and folder in
// Doc_, but does not open it: callers go on to LoginIdentity. Without it, it just applies the
// settings. Exceptions from restoring or creating the database pass to the caller.
bool TVlMainForm::RunSettingsWizard(bool NewIdentity) {
  TSettingsWizardDlg wizard(*this, Identities, Doc_, !NewIdentity, GetVisibleHandle());
  if (wizard.exec() != QDialog::Accepted) return false;
  if (!NewIdentity) {
    wizard.ApplySettings();
    return true;
  }
  const QString folder = wizard.ChosenFolder();
  if (wizard.cbRestoreBackup->isChecked()) {
    // Must come before the restore, which writes into the folder that Doc_ holds.
    Doc_->SetIdentityFolder(wizard.IdentityNameEdit->text(), folder);
    Doc_->RestoreBackup(wizard.BackupFileName->text());
  } else if (!QFileInfo::exists(folder + QStringLiteral("velmo_db.dat"))) {
    // Reached only when the folder has no descriptor; a folder that has one keeps its database and
    // is taken over as it is.
    Doc_->CreateNewDatabase(folder);
  }
  wizard.ApplySettings();
  // ChooseIdentity and the identities menu read the new name, and the menu also the folder, from
  // Doc_ after this.
  Doc_->SetIdentityFolder(wizard.IdentityNameEdit->text(), folder);
  Doc_->SetIdentityName(wizard.IdentityNameEdit->text());
  return true;
}

bool TVlMainForm::RunUpgradeIdentityDlg(bool& Backup) {
  TUpgradeIdentityDlg dialog(GetVisibleHandle());
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Written on cancel too, as false, so the caller never reads a stale value.
  Backup = accepted && dialog.Backup->isChecked();
  return accepted;
}

// FileName keeps its old value when the user cancels.
bool TVlMainForm::AskBackupFileName(QString& FileName) {
  const QString chosen = QFileDialog::getSaveFileName(GetVisibleHandle(), QStringLiteral("Kopia zapasowa"),
                                                      Settings_.BackupFolder, QStringLiteral("*.zip;;*.bak"));
  if (chosen.isEmpty()) return false;
  FileName = chosen;
  return true;
}

QString TVlMainForm::GetSettingsFileName(bool Shared) const {
  return SettingsFileName(Doc_->IdentityName(), Doc_->DatabaseFolder(), Shared);
}

// The order matters: the storage gets its file before Settings_ loads from it, the default
// sections exist before the stored ones are read over them, and the skin is loaded before the menu
// and bar are built, because these take their icons from the image lists handed to it.
void TVlMainForm::LoadIdentitySettings() {
  const QString fileName = GetSettingsFileName(Doc_->Identity().SharedMode);
  // Remembered now, because the answer is needed again at the end, where a first run writes its
  // settings out.
  const bool existed = QFileInfo::exists(fileName);
  if (existed) {
    AppStorage_.SetFileName(QString());
  } else {
    RunSettingsWizard(false);
  }
  AppStorage_.SetFileName(fileName);
  Settings_.Load();
  CreateDefaultSections();
  Sections.LoadFromStorage();
  LoadSkin(Settings_.SkinName, false);
  if (Settings_.Maximized) {
    // Changes the maximised bit alone; other state bits, such as minimised, stay as they are.
    setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    setWindowState(windowState() & ~Qt::WindowMaximized);
  }
  BuildSectionMenu();
  BuildSectionBar();
  ToolBar->setVisible(Settings_.ToolBar);
  statusBar()->setVisible(Settings_.StatusBar);
  if (!existed) SaveWindowSettings();
}

void TVlMainForm::SaveWindowSettings() {
  // Without a storage file there is nowhere to save to, for instance before an identity's settings
  // were loaded.
  if (AppStorage_.FileName().isEmpty()) return;
  Settings_.Maximized = isMaximized();
  Settings_.Save();
  Sections.SaveToStorage();
  AppStorage_.Flush();
}

// "Crayon" gives the configuration Skins/Crayon/Skin.ini under the resource folder. A skin already
// active from the same file is not loaded again unless Force is set. A missing or failing skin
// gives a warning, and the program goes on.
void TVlMainForm::LoadSkin(const QString& Name, bool Force) {
  SkinFolder_ = ResourceFolder() + QStringLiteral("Skins/") + Name + QLatin1Char('/');
  const QString config = SkinFolder_ + QStringLiteral("Skin.ini");
  if (QFileInfo::exists(config)) {
    if (Force || !SkinMgr.Active() || SkinMgr.ConfigFile() != config) {
      // SkinMgr gets the addresses of the window's own image lists, and needs them set before
      // LoadSkin is called.
      SkinMgr.SectionImages = &SectionImages;
      SkinMgr.ToolbarImages = &ToolbarImagesList;
      SkinMgr.MenuImages = &MenuImagesList;
      SkinMgr.MailFolderImages = &MailFolderImagesList;
      SkinMgr.MsgStatusImages = &MailMsgImagesList;
      SkinMgr.ContactImages = &ContactImages;
      SkinMgr.InvitationImages = &InvitationImages;
      SkinMgr.NewMailImages = &NewMailImages;
      SkinMgr.CheckMailImages = &CheckMailImages;
      SkinMgr.MailTaskImages = &MailTaskImages;
      SkinMgr.CalendarImages = &CalendarImages;
      SkinMgr.AnniversImages = &AnniversImages;
      SkinMgr.SafeImages = &SafeImages;
      SkinMgr.SettingsImages = &SettingsImages;
      try {
        SkinMgr.LoadSkin(config);
      } catch (const std::exception& error) {
        ShowMessage(TMessageKind::Warning, QString::fromUtf8(error.what()));
      }
    }
  } else {
    ShowMessage(TMessageKind::Warning,
                QStringLiteral("Wystąpił błąd w trakcie inicjalizacji.\n\rMotyw graficzny %1 nie istnieje lub jest "
                               "niekompletny.\n\rZmień motyw (polecenie Motywy w menu Narzędzia) lub zainstaluj "
                               "program ponownie.")
                    .arg(Name));
  }
}

void TVlMainForm::BuildIdentitiesMenu() {
  miIdentities->clear();
  if (Identities.GetCount() > 0) {
    // An action group is exclusive by default, so checking one identity unchecks the others.
    auto* group = new QActionGroup(miIdentities);
    const bool open = Doc_ != nullptr && Doc_->Descriptor().Active();
    for (int i = 0; i < Identities.GetCount(); ++i) {
      const QString name = Identities.GetItem(i)->Name;
      QAction* item = miIdentities->addAction(name);
      item->setCheckable(true);
      item->setChecked(open && Doc_->IdentityName() == name);
      group->addAction(item);
      // The name is captured rather than the index, which could point to another identity if the
      // list changed before the click.
      connect(item, &QAction::triggered, this, [this, name] {
        if (Doc_->Descriptor().Active() && Doc_->IdentityName() == name) return;
        const int index = Identities.IndexOf(name);
        if (index < 0 || !Doc_->CloseIdentity(false)) return;
        // With the window hidden the identity is opened but its database stays closed.
        if (LoginIdentity(name, Identities.GetItem(index)->Path, true) && isVisible()) Doc_->OpenDatabase();
      });
    }
    miIdentities->addSeparator();
  }
  QAction* newIdentity = miIdentities->addAction(QStringLiteral("&Nowa tożsamość..."));
  connect(newIdentity, &QAction::triggered, this, [this] {
    if (!RunSettingsWizard(true)) return;
    // Rebuilt before the login, so that LoginIdentity finds the new identity's item to check.
    BuildIdentitiesMenu();
    LoginIdentity(Doc_->IdentityName(), Doc_->DatabaseFolder(), true);
    if (Doc_->Descriptor().Active()) Doc_->OpenDatabase();
  });
}

}  // namespace vl
