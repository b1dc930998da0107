// Start-up in-process: which dialogs come, which identity opens with which
// datasets, the window's state and the exit code, over identity lists and
// arguments.
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QWizard>
#include <QPushButton>
#include <QRadioButton>

#include "dbengine/core/os_files.h"
#include "foundation/controls/tests/modal_answer.h"
#include "shell/login_identity_dlg.h"
#include "shell/repair_identity_dlg.h"
#include "shell/settings_wizard_dlg.h"
#include "shell/tests/shell_fixture.h"

namespace vl::testing {
namespace {

using StartupTest = ShellTest;

// Neither dialog is expected, yet both get an answer: one that came up after all would be rejected
// at once instead of standing until the fixture's watchdog closes it. The repair answer also puts
// the dialog's cause into the failure message.
TEST_F(StartupTest, OneIdentityOpensWithoutADialog) {
  ListIdentities({{QStringLiteral("Jan"), QString()}});
  vl::test::ModalAnswer<TRepairIdentityDlg> repair([](TRepairIdentityDlg& Dialog) {
    ADD_FAILURE() << Dialog.Cause->text().toStdString();
    Dialog.reject();
  });
  vl::test::ModalAnswer<TLoginIdentityDlg> login([](TLoginIdentityDlg& Dialog) { Dialog.reject(); });
  EXPECT_EQ(Start(), -1);
  EXPECT_FALSE(repair.Answered());
  EXPECT_FALSE(login.Answered());
  EXPECT_TRUE(Doc().DatabaseOpen());
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("Velmo Radevadiv - Jan"));
  EXPECT_TRUE(Main().isVisible());
  EXPECT_FALSE(Main().StartingUp);
}


// A wizard driven page by page to its end with the proposals it makes.
void FinishWizard(TSettingsWizardDlg& Wizard) {
  // Pages are passed until the Finish button shows. The limit of 12 ends the loop when a page
  // refuses to go on, which would otherwise spin forever inside the modal dialog.
  for (int page = 0; page < 12 && !Wizard.button(QWizard::FinishButton)->isVisible(); ++page) Wizard.next();
  Wizard.button(QWizard::FinishButton)->click();
}

// No identity list is written here, and that is what brings up the wizard.
TEST_F(StartupTest, TheFirstStartMakesTozsamosc1InTheDocumentsFolder) {
  vl::test::ModalAnswer<TSettingsWizardDlg> wizard([](TSettingsWizardDlg& Wizard) {
    EXPECT_EQ(Wizard.IdentityNameEdit->text(), QStringLiteral("Tożsamość1"));
    FinishWizard(Wizard);
  });
  EXPECT_EQ(Start(), -1);
  EXPECT_TRUE(wizard.Answered());
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("Velmo Radevadiv - Tożsamość1"));
  EXPECT_TRUE(Doc().DatabaseOpen());
  const QString folder = GetPersonalDir() + QStringLiteral("/Velmo Radevadiv/Tożsamość1/");
  EXPECT_EQ(Doc().DatabaseFolder(), folder);
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("velmo_db.dat")));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("velmo_db.xml")));
  ASSERT_EQ(Main().Identities.GetCount(), 1);
  // The list is read again from its file, since the count in the main form alone would not show
  // that it was saved.
  TVlIdentityList stored;
  stored.LoadFromFile(ProfilesFile());
  ASSERT_EQ(stored.GetCount(), 1);
  EXPECT_EQ(stored.GetItem(0)->Name, QStringLiteral("Tożsamość1"));
}

// Rejecting the wizard raises a question box from inside the wizard's own answer, so the answer
// for the box is set up first. After Yes, Start returns 0 and leaves neither a main form nor an
// identity list behind.
TEST_F(StartupTest, ACancelledFirstWizardEndsWithZeroAndNoWindow) {
  vl::test::ModalAnswer<QMessageBox> sure([](QMessageBox& Box) {
    EXPECT_EQ(Box.text(), QStringLiteral("Czy na pewno chcesz zakończyć działanie kreatora?"));
    Box.button(QMessageBox::Yes)->click();
  });
  vl::test::ModalAnswer<TSettingsWizardDlg> wizard([](TSettingsWizardDlg& Wizard) { Wizard.reject(); });
  EXPECT_EQ(Start(), 0);
  EXPECT_TRUE(sure.Answered());
  EXPECT_EQ(Program->MainForm(), nullptr);
  EXPECT_FALSE(QFileInfo::exists(ProfilesFile()));
}

// Jan is second in the list, so a dialog that merely selected its first entry would fail here.
TEST_F(StartupTest, WithoutAutomaticLoginTheDefaultIsPreselected) {
  ListIdentities({{QStringLiteral("Ala"), QString()}, {QStringLiteral("Jan"), QString()}}, QStringLiteral("Jan"), false);
  vl::test::ModalAnswer<TLoginIdentityDlg> login([](TLoginIdentityDlg& Dialog) {
    EXPECT_EQ(Dialog.SelectedName(), QStringLiteral("Jan"));
    EXPECT_TRUE(Dialog.OKBtn->isEnabled());
    Dialog.OKBtn->click();
  });
  EXPECT_EQ(Start(), -1);
  EXPECT_TRUE(login.Answered());
  EXPECT_EQ(Doc().IdentityName(), QStringLiteral("Jan"));
  EXPECT_TRUE(Doc().DatabaseOpen());
}

// Each row gives the arguments, then whether the datasets open, which section is current and
// whether the window shows.
TEST_F(StartupTest, SwitchesAtStart) {
  const struct {
    QStringList arguments;
    bool databaseOpen;
    int section;
    bool shown;
  } cases[] = {
      {{}, true, sectSummary, true},
      {{QStringLiteral("/mail")}, true, sectMail, true},
      {{QStringLiteral("/calendar")}, true, sectCalendar, true},
      {{QStringLiteral("/address")}, true, sectAddress, true},
      // The identity opens, its datasets do not, no switch runs, no window shows.
      {{QStringLiteral("/tray"), QStringLiteral("/mail")}, false, sectSummary, false},
      // Switches are compared exactly.
      {{QStringLiteral("/Mail")}, true, sectSummary, true},
  };
  // The identity is made once, and every row opens the same folder.
  ListIdentities({{QStringLiteral("Jan"), QString()}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    ASSERT_EQ(Start(c.arguments), -1);
    // This holds for the /tray row too: the descriptor is active there while DatabaseOpen stays
    // false.
    EXPECT_TRUE(Doc().Descriptor().Active());
    EXPECT_EQ(Doc().DatabaseOpen(), c.databaseOpen);
    EXPECT_EQ(Main().CurrentSection(), c.section);
    EXPECT_EQ(Main().Visible(), c.shown);
    // The program must let go of the identity before the next row. Start builds the new TProgram
    // before it replaces the old one, so without this reset both would exist at once over the same
    // folder.
    Program.reset();
  }
}

TEST_F(StartupTest, ADamagedIdentityShowsItsCauseAndOffersNoRepairWithoutADescriptor) {
  // The folder is made first and passed to the list, so that the test knows the path and can
  // damage it.
  const QString folder = MakeIdentityFolder(QStringLiteral("Jan"));
  ListIdentities({{QStringLiteral("Jan"), folder}});
  // Only the descriptor goes; the table files stay. Without it the repair choice is disabled and
  // restoring is the one preselected.
  QFile::remove(folder + QStringLiteral("velmo_db.dat"));
  vl::test::ModalAnswer<TRepairIdentityDlg> repair([&](TRepairIdentityDlg& Dialog) {
    EXPECT_EQ(Dialog.Identity->text(), QStringLiteral("Jan"));
    EXPECT_EQ(Dialog.Folder->text(), folder);
    EXPECT_FALSE(Dialog.Cause->text().isEmpty());
    EXPECT_FALSE(Dialog.InUse());
    EXPECT_FALSE(Dialog.RepairDatabase->isEnabled());
    EXPECT_TRUE(Dialog.RestoreDatabase->isChecked());
    Dialog.reject();
  });
  // Giving up the repair leads on to the login dialog. Rejecting that as well does not end the
  // program: Start still returns -1, with no identity open and no name in the title.
  vl::test::ModalAnswer<TLoginIdentityDlg> login([](TLoginIdentityDlg& Dialog) { Dialog.reject(); });
  EXPECT_EQ(Start(), -1);
  EXPECT_TRUE(repair.Answered());
  EXPECT_TRUE(login.Answered());
  EXPECT_FALSE(Doc().Descriptor().Active());
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("Velmo Radevadiv"));
  // Without a notification area the window waits minimised.
  EXPECT_TRUE(Main().isMinimized());
}

TEST_F(StartupTest, ANewDatabaseOverTablesAsksAndCancellingLeavesTheFolder) {
  const QString folder = MakeIdentityFolder(QStringLiteral("Jan"));
  ListIdentities({{QStringLiteral("Jan"), folder}});
  QFile::remove(folder + QStringLiteral("velmo_db.dat"));
  // Listed after the descriptor is removed, so the comparison at the end covers only what start-up
  // itself does to the folder.
  const QStringList before = QDir(folder).entryList(QDir::Files);
  int shown = 0;
  std::unique_ptr<vl::test::ModalAnswer<QMessageBox>> confirm;
  std::unique_ptr<vl::test::ModalAnswer<TRepairIdentityDlg>> repair;
  // The repair dialog comes twice, and each showing needs an answer of its own. A std::function is
  // used because the lambda has to call itself, which an auto variable could not do in its own
  // initialiser.
  std::function<void()> expectRepair = [&] {
    repair = std::make_unique<vl::test::ModalAnswer<TRepairIdentityDlg>>([&](TRepairIdentityDlg& Dialog) {
      // The first showing asks for a new database and has the confirmation cancelled; the second
      // gives up, which leads to the login dialog.
      if (++shown == 1) {
        // Table files but no descriptor: a new database still asks first.
        confirm = std::make_unique<vl::test::ModalAnswer<QMessageBox>>([](QMessageBox& Box) {
          EXPECT_TRUE(Box.text().startsWith(QStringLiteral("Utworzenie nowej bazy danych")));
          Box.button(QMessageBox::Cancel)->click();
        });
        expectRepair();
        Dialog.NewDatabase->setChecked(true);
        Dialog.accept();
      } else {
        Dialog.reject();
      }
    });
  };
  expectRepair();
  vl::test::ModalAnswer<TLoginIdentityDlg> login([](TLoginIdentityDlg& Dialog) { Dialog.reject(); });
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(shown, 2);  // back to the opening attempt, which fails again
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(confirm->Answered());
  // The same file names as before: the cancelled request neither removed a table nor left a new
  // descriptor.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
}

// The test plays the other program by holding one table file open exclusively.
TEST_F(StartupTest, AnIdentityAnotherProgramHoldsIsReportedInUseAndRetried) {
  const QString folder = MakeIdentityFolder(QStringLiteral("Jan"));
  ListIdentities({{QStringLiteral("Jan"), folder}});
  orvane::TFileOptions options;
  options.Exclusive = true;
  orvane::TOSHandle held = orvane::OSOpenFile(QFile::encodeName(folder + QStringLiteral("accounts.dat")).toStdString(), options);
  // Without the exclusive hold the identity would simply open and the test would prove nothing.
  ASSERT_NE(held, orvane::kInvalidOSHandle);
  vl::test::ModalAnswer<TRepairIdentityDlg> repair([&](TRepairIdentityDlg& Dialog) {
    EXPECT_TRUE(Dialog.InUse());
    // In use is not damage, so repairing and making a new database are hidden here, not just
    // disabled.
    EXPECT_FALSE(Dialog.RepairDatabase->isVisible());
    EXPECT_FALSE(Dialog.NewDatabase->isVisible());
    // The other program ends; the user tries again.
    orvane::OSCloseFile(held);
    // Marks the file as closed, so that the last line of the test does not close it a second time.
    // That line is for the case where the dialog never came.
    held = orvane::kInvalidOSHandle;
    // OK means another attempt at opening, which now succeeds because the file was released first.
    Dialog.OKBtn->click();
  });
  EXPECT_EQ(Start(), -1);
  EXPECT_TRUE(repair.Answered());
  EXPECT_TRUE(Doc().DatabaseOpen());
  if (held != orvane::kInvalidOSHandle) orvane::OSCloseFile(held);
}

// With no folder given, the name also becomes the folder's name, so the letters ż, ś and ć pass
// through the identity list and through the path of every database file.
TEST_F(StartupTest, AnIdentityInAFolderWithPolishLettersOpens) {
  ListIdentities({{QStringLiteral("Tożsamość1"), QString()}});
  EXPECT_EQ(Start(), -1);
  EXPECT_TRUE(Doc().DatabaseOpen());
}

}  // namespace
}  // namespace vl::testing
