// TSettingsWizardDlg ("Kreator ustawień"): sets up an identity: its name,
// its data folder (new, found on the disks or restored from a backup), the
// agent's duties, the phone, mail and spam options and the skin.  Modes: a
// new identity, or the open one (no folder pages, the name fixed).
//
// Contract:
// - Pages are visited in order; a page that does not apply is skipped.  A
//   refused page shows its warning and stays.
// - Finish for a new identity asks the data module to close the open
//   identity (a refusal cancels), adds the identity to the list and saves
//   it; Cancel asks before closing.
// - ApplySettings writes the choices into the identity's settings file
//   through the main window's settings and storage, then detaches them.
#pragma once

#include <QWizard>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vl {

class TDocDM;
class TVlIdentityList;
class TVlMainForm;

class TSettingsWizardDlg : public QWizard {
  Q_OBJECT
 public:
  enum TPage { WelcomePage, UserPage, DBFolderPage, FindResultPage, RestoreBakPage, AgentPage, PhonePage, MailPage,
               SkinPage, EndPage };

  TSettingsWizardDlg(TVlMainForm& Main, TVlIdentityList& Identities, TDocDM* Doc, bool ExistingIdentity,
                     QWidget* Parent = nullptr);

  bool FExistingIdentity = false;
  bool FStopSearch = false;
  bool Portable = false;

  QLineEdit* IdentityNameEdit = nullptr;
  QLineEdit* UserNameEdit = nullptr;
  QLineEdit* CompanyEdit = nullptr;
  QPlainTextEdit* UserAddressMemo = nullptr;
  QRadioButton *rbAppDataFolder = nullptr, *rbPersonalFolder = nullptr, *rbInstallFolder = nullptr,
               *rbFindFolder = nullptr;
  QLineEdit* DatabaseFolder = nullptr;
  QPushButton* BrowseBtn = nullptr;
  QCheckBox* cbRestoreBackup = nullptr;
  QCheckBox* cbShareDatabase = nullptr;
  QLabel* FindResult = nullptr;
  QListWidget* DBFolderList = nullptr;
  QLineEdit* BackupFileName = nullptr;
  QPushButton* BackupBrowseBtn = nullptr;
  QCheckBox *cbRunOnSystemStart = nullptr, *cbCheckNewMail = nullptr, *cbCheckAlarm = nullptr, *cbTimeSync = nullptr;
  QLineEdit* UserCellPhoneEdit = nullptr;
  QCheckBox *cbUseAsMailClient = nullptr, *cbAntiSpamActive = nullptr;
  QRadioButton *rbCrayon = nullptr, *rbComic = nullptr, *rbModern = nullptr, *rbOffice = nullptr;

  int nextId() const override;
  bool validateCurrentPage() override;
  void ApplySettings();
  // The descriptor's version of the database in Folder; raises for an
  // unreadable descriptor.
  static QString GetDescriptorVersion(const QString& Folder);
  bool SearchDataFolders();
  void ScanFolder(const QString& Folder, int Depth);
  // The folder in the box with one trailing "/".
  QString ChosenFolder() const;

 public slots:
  void reject() override;
  void accept() override;

 protected:
  void initializePage(int Id) override;

 private:
  void ProposeFolder();
  bool CheckUserPage();
  bool CheckFolderPage();
  void Warn(const QString& Text);

  TVlMainForm& Main_;
  TVlIdentityList& Identities_;
  TDocDM* Doc_ = nullptr;
};

}  // namespace vl
